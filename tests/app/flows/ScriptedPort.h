// A front end whose answers are scripted and whose output is recorded.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <functional>

#include "app/flows/FlowContext.h"
#include "app/flows/FlowPort.h"

namespace corvana::app::testing {

// One recorded call to ShowMessage: the text and whether it was shown as an error.
struct Message {
    QString text;
    bool error;
};

// Stands in for the user interface: each question is answered from the public fields set before a
// flow runs, and each call a flow makes is appended to the recording fields, so a test can script
// the user first and check the vectors afterwards.
class ScriptedPort : public FlowPort {
public:
    // Answers, taken in order; an empty queue answers no / cancel.
    std::deque<bool> yesNo;
    std::deque<bool> okCancel;
    QString saveFile;  // empty: the user cancels
    QString openFile;
    QString folder;
    // Runs the scripted edit on the dialog the flow passes in. The default leaves the dialog as it
    // is and accepts.
    std::function<bool(BurnDialog&)> burnOptions = [](BurnDialog&) { return true; };
    EraseChoice eraseChoice = EraseChoice::Quick;
    bool imageSpeedOk = true;
    std::function<bool()> cancelWhen;  // asked at every CancelRequested
    int cancelAfterChanges = -1;       // >= 0: the cancel button is pressed after that many updates

    // Filled in call order by ShowMessage; HasMessage searches it by text only.
    std::vector<Message> messages;
    // Every question text passed to Take, in order, including those that found the answer queue
    // empty.
    std::vector<QString> questions;
    std::vector<QString> statuses;
    std::vector<QString> titles;
    std::vector<ProgressState> opened;
    // Each progress update, in order. Its size is what cancelAfterChanges is compared against.
    std::vector<ProgressState> changes;
    // Counts OperationClosed calls. Comparing it with opened.size() shows whether every opened
    // operation was closed.
    int closed = 0;
    // Overwritten on every file dialog, so only the most recent request of each kind is kept.
    FileDialogRequest lastSaveRequest;
    FileDialogRequest lastOpenRequest;
    BurnDialog lastBurnDialog;
    QString lastErrorList;

    void ShowMessage(const QString& text, bool error) override { messages.push_back({text, error}); }
    bool AskYesNo(const QString& text, bool) override { return Take(yesNo, text); }
    bool AskOkCancel(const QString& text) override { return Take(okCancel, text); }
    void SetStatus(const QString& text) override { statuses.push_back(text); }
    // The latest status, or an empty string before any SetStatus call.
    QString Status() const override { return statuses.empty() ? QString() : statuses.back(); }
    bool ChooseOpenFile(const FileDialogRequest& request, QString& path) override {
        lastOpenRequest = request;
        path = openFile;
        // An empty scripted path reports a cancelled dialog, as the comment on saveFile says.
        return !path.isEmpty();
    }
    // The multi-file dialog always reports a cancel and leaves the list untouched.
    bool ChooseOpenFiles(const FileDialogRequest&, QStringList&) override { return false; }
    bool ChooseSaveFile(const FileDialogRequest& request, QString& path) override {
        lastSaveRequest = request;
        path = saveFile;
        return !path.isEmpty();
    }
    bool ChooseFolder(const QString&, const QString&, QString& chosen) override {
        chosen = folder;
        return !chosen.isEmpty();
    }
    void ShowErrorList(const QString& text) override { lastErrorList = text; }
    void SetTitle(const QString& title) override { titles.push_back(title); }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    bool CancelRequested() override {
        // Either condition cancels. For example, with cancelAfterChanges 2 the answer turns true
        // once two OperationChanged calls have been recorded, and stays true after that.
        return (cancelWhen && cancelWhen()) || (cancelAfterChanges >= 0 && int(changes.size()) >= cancelAfterChanges);
    }
    bool EditBurnOptions(BurnDialog& dialog) override {
        const bool ok = burnOptions(dialog);
        // Copied after the callback runs, so lastBurnDialog holds the options as the scripted user
        // left them.
        lastBurnDialog = dialog;
        return ok;
    }
    EraseChoice ChooseEraseMode(const QStringList&, int&) override { return eraseChoice; }
    bool ChooseImageSpeed(const QStringList&, const QString&, int&) override { return imageSpeedOk; }
    void OperationOpened(const ProgressState& state) override { opened.push_back(state); }
    void OperationChanged(const ProgressState& state) override { changes.push_back(state); }
    void OperationClosed() override { ++closed; }

    bool HasMessage(const QString& text) const {
        return std::any_of(messages.begin(), messages.end(), [&](const Message& m) { return m.text == text; });
    }

private:
    // Records the question first, so a test can count questions even when the queue is empty and
    // the answer falls back to false.
    bool Take(std::deque<bool>& answers, const QString& question) {
        questions.push_back(question);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Project double: it returns settable values and counts the calls that change the disc, so a test
// can check what a flow asked of the project.
class FakeProject : public ProjectSource {
public:
    bool ownChild = true;
    QString volume = QStringLiteral("Backup");
    bool showCD = false;
    // Returned by every ReloadCD call. reloads counts those calls.
    bool reloadResult = true;
    QString lastFolder;
    int refreshes = 0;
    int reloads = 0;
    int addCalls = 0;

    bool HasOwnChild() override { return ownChild; }
    QString VolumeName() override { return volume; }
    void AddFilesToCD(RecorderDevice&) override { ++addCalls; }
    bool ReloadCD(bool) override {
        ++reloads;
        return reloadResult;
    }
    void RefreshIndicator() override { ++refreshes; }
    QString LastFolder() override { return lastFolder; }
    void SetLastFolder(const QString& folder) override { lastFolder = folder; }
    bool ShowCD() override { return showCD; }
    void SetShowCD(bool show) override { showCD = show; }
};

// QtCore needs an application object for event loops and timers.
inline void EnsureCoreApplication() {
    // Static because QCoreApplication requires argc and argv to stay valid for as long as the
    // application object exists.
    static int argc = 1;
    static char name[] = "app_flows_tests";
    static char* argv[] = {name, nullptr};
    // Creates the application only once per process. Later calls find the instance and skip this
    // step.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    // The temporary floppy image lives in the temporary folder; a folder of
    // this process keeps test programs that run side by side apart.
    static QTemporaryDir* tmp = [] {
        // Allocated once by this static initializer and never deleted, so the folder lasts for the
        // whole process.
        auto* dir = new QTemporaryDir();
        // On Unix, QDir::tempPath reads TMPDIR, so the temporary paths the flows build fall inside
        // this folder.
        qputenv("TMPDIR", QFile::encodeName(dir->path()));
        return dir;
    }();
    (void)tmp;
}

}  // namespace corvana::app::testing
