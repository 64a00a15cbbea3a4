// The about window (TForm5): product and version, created when shown and
// destroyed when closed.
#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;

namespace corvana::gui {

// The version as the about window shows it, from a four-part file version:
// 1.2.3.4 gives 1.23, 2.1.0.0 gives 2.1; fewer than three dots give "1.".
QString ShortVersionText(const QString& fileVersion);
// The program's file version: the build's version, padded to four parts.
QString ProgramFileVersion();

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

protected:
    // A press on the window's body moves the window, as its title bar would.
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Label3Click();
};

}  // namespace corvana::gui
