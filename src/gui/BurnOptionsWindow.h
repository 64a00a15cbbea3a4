// The write options window TForm4: speed, session mode (continue the disc,
// new session, image file), and behind SpeedButton1 the further options:
// close the disc, ISO 9660 names only, Rock Ridge, bootable from the floppy
// or a file, test write, spare areas on a blank BD-R.
#pragma once

#include <QDialog>

#include <functional>

#include "app/flows/FlowPort.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace corvana::gui {

class BurnOptionsWindow : public QDialog {
    Q_OBJECT
public:
    explicit BurnOptionsWindow(QWidget* parent = nullptr);

    // Puts the dialog's state on the controls (enabling, session mode, the
    // kept options, the speed list).
    void Load(const app::BurnDialog& dialog);
    // Reads the user's choices back.
    void Store(app::BurnDialog& dialog) const;

    // Chooses the boot image file: true with the full path when the user chose one.
    using BootImageChooser = std::function<bool(QString& path)>;
    void SetBootImageChooser(BootImageChooser chooser) { chooseBootImage_ = std::move(chooser); }

    // SpeedButton1Click: shows or hides Panel20.
    void SpeedButton1Click();
    // cBootClick: Panel2 with cBoot, Edit1 and Button1 with rFile.
    void cBootClick();
    // Button1Click: the boot image file.
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void SetPanel20Visible(bool visible);

    QLabel* label1_;
    QComboBox* cbSpeed_;
    QRadioButton* rsContin_;
    QRadioButton* rsNew_;
    QRadioButton* rsISO_;
    QToolButton* speedButton1_;
    QToolButton* speedButton2_;
    QFrame* panel20_;
    QCheckBox* cFinalize_;
    QCheckBox* cISO9660_;
    QCheckBox* cRockRidge_;
    QCheckBox* cPortableOwners_;
    QCheckBox* cKeepLinks_;
    QCheckBox* cTestWrite_;
    QCheckBox* cSpareAreas_;  // a blank BD-R formatted with spare areas first
    QCheckBox* cOPC_;
    QCheckBox* cVerify_;
    QCheckBox* cVerifyContent_;  // the files compared with their sources
    QCheckBox* cChecksums_;      // SHA256SUMS at the session's root
    QLineEdit* eVolume_;
    QCheckBox* cBoot_;
    QFrame* panel2_;
    QRadioButton* rFlop_;
    QRadioButton* rFile_;
    QLineEdit* edit1_;
    QPushButton* button1_;
    QPushButton* bAll_;
    QPushButton* bCancel_;
    BootImageChooser chooseBootImage_;
};

}  // namespace corvana::gui
