// What the application model needs from a front end: the main window of the
// GUI, the terminal of corvana-cli, or a scripted port in tests. The model
// never shows anything itself; it asks the port.
#pragma once

#include <QString>
#include <QStringList>

namespace corvana::app {

// A file dialog. The filter has the "Name (*.ext)|*.ext" form: pairs of a
// description and a pattern list (patterns separated by ";"), all separated
// by "|". The front end turns it into its own filter syntax.
struct FileDialogRequest {
    QString filter;
    QString title;
    QString fileName;          // suggested name (save dialogs)
    QString defaultExtension;  // without the dot, added when the user gives none
    QString folder;            // initial folder
};

class AppPort {
public:
    virtual ~AppPort() = default;

    // The application's message box with the application title as caption:
    // error icon when error is true, warning icon otherwise.
    virtual void ShowMessage(const QString& text, bool error) = 0;
    // Questions with the application title as caption; true for Yes / OK.
    // warning picks the warning icon instead of the question icon.
    virtual bool AskYesNo(const QString& text, bool warning) = 0;
    virtual bool AskOkCancel(const QString& text) = 0;

    // The status line (panel 0 of the main window's status bar).
    virtual void SetStatus(const QString& text) = 0;
    virtual QString Status() const = 0;

    // File and folder choosers; false when the user cancels.
    virtual bool ChooseOpenFile(const FileDialogRequest& request, QString& path) = 0;
    virtual bool ChooseOpenFiles(const FileDialogRequest& request, QStringList& paths) = 0;
    virtual bool ChooseSaveFile(const FileDialogRequest& request, QString& path) = 0;
    virtual bool ChooseFolder(const QString& title, const QString& initialFolder, QString& folder) = 0;

    // Long work on the user-interface thread: the wait cursor, and letting
    // pending events run so that the window stays alive and a cancel request
    // can arrive.
    virtual void SetBusy(bool busy) { (void)busy; }
    virtual void ProcessEvents() {}

    // A simple progress display for long work done by the model itself.
    // Operations of the recording component have their own progress window.
    virtual void ShowProgress(const QString& caption, qint64 position, qint64 maximum) {
        (void)caption, (void)position, (void)maximum;
    }
    virtual void HideProgress() {}
    virtual bool CancelRequested() { return false; }
};

// Shows the wait cursor for as long as it lives.
class BusyScope {
public:
    explicit BusyScope(AppPort* port) : port_(port) {
        if (port_) port_->SetBusy(true);
    }
    ~BusyScope() {
        if (port_) port_->SetBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    AppPort* port_;
};

}  // namespace corvana::app
