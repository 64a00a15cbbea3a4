// The windows as the front end of the application model and the command
// flows: message boxes and questions, file and folder dialogs, the status
// line, the wait cursor, and the operation windows (write options TForm4,
// blanking speed TForm9, image speed TForm6, progress TForm3, read loop TForm7).
//
// The main window creates one GuiPort, gives it itself as the owner of the
// dialogs (SetMainWindow) and connects statusChanged to panel 0 of its status
// bar and titleChanged to its window title. Every window the port shows is
// modal; tests answer them through SetWindowHook, which sees each window once
// it is on screen (find the controls by their object names and click them).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "app/flows/FlowPort.h"

class QWidget;
class QDialog;
class QProgressDialog;

namespace corvana::gui {

class BurnOptionsWindow;
class EraseSpeedWindow;
class ImageSpeedWindow;
class ProgressWindow;
class ReadLoopWindow;

// "ISO-файлы (*.iso)|*.iso|Все файлы (*.*)|*" as a Qt name filter list: each
// description keeps its text, its bracketed pattern list is replaced by the
// real patterns (Qt matches what stands in the brackets).
QStringList QtNameFilters(const QString& filter);

class GuiPort : public QObject, public app::FlowPort {
    Q_OBJECT
public:
    explicit GuiPort(QObject* parent = nullptr);
    ~GuiPort() override;

    // The owner of the dialogs and of the operation windows. Without one they
    // are top-level windows.
    void SetMainWindow(QWidget* window);
    QWidget* MainWindow() const { return mainWindow_; }

    // Called with every window the port shows (message boxes, file dialogs,
    // the option and speed windows, the progress and read loop windows), after
    // it is shown and while it waits for the user. For tests and automation.
    using WindowHook = std::function<void(QWidget* window)>;
    void SetWindowHook(WindowHook hook) { hook_ = std::move(hook); }
    // Runs a modal dialog with the hook; returns its result.
    int RunModal(QDialog& dialog);
    // Tells the hook that a window is on screen and waits for the user (for
    // windows that run their own loop, as the session browser does).
    void NotifyShown(QWidget* window);

    // Platform dialogs (a desktop portal) cannot be driven by the hook; tests
    // and the offscreen platform use Qt's own.
    void SetNativeDialogs(bool native) { nativeDialogs_ = native; }

    // The windows, created on first use and kept for the whole run.
    BurnOptionsWindow& BurnOptions();
    EraseSpeedWindow& EraseSpeed();
    ImageSpeedWindow& ImageSpeed();
    ProgressWindow& Progress();
    ReadLoopWindow& ReadLoop();

    // The window of the running operation (TForm3 or TForm7), or nullptr.
    QWidget* ActiveOperationWindow() const;
    // A status receiver besides the main window's status bar (the session
    // browser shows the status texts in its own status bar while it is open).
    void SetStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }

    QString Title() const { return title_; }

    // While the program closes (the core's Quitting) no modal box opens:
    // messages go to the status line, questions and dialogs answer no.
    void SetQuittingCheck(std::function<bool()> quitting) { quitting_ = std::move(quitting); }

    // ---- AppPort ----------------------------------------------------------
    void ShowMessage(const QString& text, bool error) override;
    bool AskYesNo(const QString& text, bool warning) override;
    bool AskOkCancel(const QString& text) override;
    void SetStatus(const QString& text) override;
    QString Status() const override { return status_; }
    bool ChooseOpenFile(const app::FileDialogRequest& request, QString& path) override;
    bool ChooseOpenFiles(const app::FileDialogRequest& request, QStringList& paths) override;
    bool ChooseSaveFile(const app::FileDialogRequest& request, QString& path) override;
    bool ChooseFolder(const QString& title, const QString& initialFolder, QString& folder) override;
    void SetBusy(bool busy) override;
    void ProcessEvents() override;
    void ShowProgress(const QString& caption, qint64 position, qint64 maximum) override;
    void HideProgress() override;
    bool CancelRequested() override;

    // ---- FlowPort ---------------------------------------------------------
    bool ConfirmLeftOut(const app::LeftOutList& list) override;
    void ShowErrorList(const QString& text) override;
    void ShowCheckResult(const QString& summary, const QStringList& lines) override;
    void SetTitle(const QString& title) override;
    void Beep() override;
    bool EditBurnOptions(app::BurnDialog& dialog) override;
    app::EraseChoice ChooseEraseMode(const QStringList& speeds, int& speedIndex) override;
    bool ChooseImageSpeed(const QStringList& speeds, const QString& label, int& speedIndex) override;
    void OperationOpened(const app::ProgressState& state) override;
    void OperationChanged(const app::ProgressState& state) override;
    void OperationClosed() override;

signals:
    // Panel 0 of the main window's status bar.
    void statusChanged(const QString& text);
    // The application title ("Corvana", "42% - Corvana", "Финализация - Corvana").
    void titleChanged(const QString& title);
    // The busy state (wait cursor) changed; the main window may grey its actions.
    void busyChanged(bool busy);
    // An operation window opened, changed, closed (for the main window's
    // indicator and for tests).
    void operationOpened(const corvana::app::ProgressState& state);
    void operationChanged(const corvana::app::ProgressState& state);
    void operationClosed();

private:
    QWidget* DialogOwner() const;
    bool Quitting() const { return quitting_ && quitting_(); }
    int Ask(const QString& text, int icon, int buttons, int defaultButton);
    template <typename W>
    W& Window(QPointer<W>& slot);

    QPointer<QWidget> mainWindow_;
    WindowHook hook_;
    bool nativeDialogs_ = true;
    QString status_;
    QString title_;
    int busyDepth_ = 0;
    std::function<void(const QString&)> statusSink_;
    std::function<bool()> quitting_;

    QPointer<BurnOptionsWindow> burnOptions_;
    QPointer<EraseSpeedWindow> eraseSpeed_;
    QPointer<ImageSpeedWindow> imageSpeed_;
    QPointer<ProgressWindow> progress_;
    QPointer<ReadLoopWindow> readLoop_;
    QPointer<QProgressDialog> workProgress_;
    int operation_ = 0;  // the code of the open operation window, 0 when none
};

}  // namespace corvana::gui
