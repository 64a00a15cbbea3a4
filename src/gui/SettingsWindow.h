// The settings window (TForm8): the identifiers written into the image's
// volume descriptor, the read check's retries and the Send To entry. Its
// controls edit the settings directly, so a change takes effect at once.
#pragma once

#include <QDialog>

#include <functional>

#include "app/Settings.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace corvana::gui {

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(app::AppSettings& settings, QWidget* parent = nullptr);

    // Shows the settings' current values in the controls.
    void Load();
    // cSendTo's click handler creates or removes the entry.
    void SetSendToHandler(std::function<void(bool)> handler) { sendTo_ = std::move(handler); }
    // Checks cSendTo as a click would (its handler runs).
    void SetSendToChecked(bool checked);
    bool SendToChecked() const;

private:
    void cSendToClick(bool checked);

    app::AppSettings& settings_;
    std::function<void(bool)> sendTo_;
    QLineEdit* ePreparer_;
    QLineEdit* ePublisher_;
    QLineEdit* eCopyright_;
    QSpinBox* spinEdit1_;
    QCheckBox* cSendTo_;
};

}  // namespace corvana::gui
