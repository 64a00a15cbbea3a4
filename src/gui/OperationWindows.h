// The windows in which long operations run. Both are modal while open, are
// opened and closed by the command flows through the port, and never close
// on the user's request: the cancel button (or Esc, or the window's close
// box) only asks the running operation to stop, and the flow closes the
// window when the operation has ended.
//
// TForm3: blanking, writing the project to the disc or into an image file,
// writing an image file, reading the floppy boot image; gauge, remaining
// time, the drive buffer, and the finalising look.
// TForm7: the sector loops of the read check and of the disc copy; its
// caption shows the sector and the retry while a sector is read again.
#pragma once

#include <QDialog>

#include "app/flows/FlowContext.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvana::gui {

class OperationWindow : public QDialog {
    Q_OBJECT
public:
    explicit OperationWindow(QWidget* parent = nullptr);

    // Shows the window for a new operation (cancel flag cleared).
    void Open(const app::ProgressState& state);
    virtual void Change(const app::ProgressState& state);
    void Finish();

    bool CancelRequested() const { return cancelRequested_; }
    // Button1Click: asks the operation to stop.
    void Button1Click();

    // The gauge as shown: a position within 0..maximum, whatever arrives.
    static int GaugeValue(qint64 position, qint64 maximum);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void SetGauge(qint64 position, qint64 maximum);

    QProgressBar* gauge1_;
    QPushButton* button1_;
    bool cancelRequested_ = false;
    bool finishing_ = false;
};

class ProgressWindow : public OperationWindow {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);
    void Change(const app::ProgressState& state) override;

private:
    QLabel* label1_;   // the finalising notice
    QLabel* label2_;   // remaining time
    QLabel* label3_;   // the step of a write's preparation
    QLabel* lFile_;    // the file being written
    QLabel* lBuffer_;  // the drive buffer
    QProgressBar* gauge2_;
};

class ReadLoopWindow : public OperationWindow {
    Q_OBJECT
public:
    explicit ReadLoopWindow(QWidget* parent = nullptr);
    void Change(const app::ProgressState& state) override;

private:
    QLabel* label1_;  // the sector position (the bytes of the check by content)
    QLabel* lFile_;   // the file the check by content reads
    QLabel* label2_;  // its remaining time
};

}  // namespace corvana::gui
