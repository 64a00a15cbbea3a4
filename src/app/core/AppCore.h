// The application core that every front end (the windows, corvana-cli) is
// built on. It owns, for the whole run:
//   - the recording component (TBrisel) with its Qt main-thread invoker,
//   - the recorder adapter the flows use (BriselRecorder), the disc content
//     shown in the project tree, the project tree and the flow context,
//   - the settings (corvana.ini) and what of them is applied to the drive,
//   - the drive list of the drive menu and the drive selection,
//   - the one running operation (the operation guard) and the safe quit.
// A front end gives the core its port (FlowPort) and then only asks, shows
// and parses; the commands themselves are the flows of app/flows, run on
// Context().
//
// Typical start of a front end:
//
//     app::AppCore core(myPort);
//     core.LoadSettings();                        // corvana.ini (or LoadSettingsFrom)
//     if (!core.InitializeTransport()) {          // lists the drives
//         myPort.ShowMessage(app::AppCore::TransportErrorText(), true);
//         ...                                     // no drive menu, commands off
//     }
//     core.SelectStartDrive();                    // LastDrive or the first recorder
//     // drive menu: core.Drives(), core.SelectDrive(i), signal drivesChanged
//     // a command:
//     app::OperationGuard guard(core, app::OperationKind::Burn);
//     if (guard) app::BurnFlow(core.Context()).BurnExecute();
//     // closing: if (!core.RequestQuit()) wait for quitReady, then close;
//     // core.SaveSettings(); the core's destructor shuts everything down.
//
// Threads: every member function is for the main (Qt) thread only. The
// engine's own threads reach the front end only through the flow context,
// which hands their events to the main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/Sizes.h"
#include "app/flows/FlowPort.h"

namespace corvana {
class TBrisel;
}

namespace corvana::app {

class BriselRecorder;
class FlowContext;
class ProjectSource;
class ProjectTree;
class QtMainThreadInvoker;
class RecorderDiscContent;

// What a front end runs as one operation. Only one runs at a time.
enum class OperationKind {
    Burn,        // write the project to a disc or into an image file
    Blank,       // blank a rewritable disc
    WriteImage,  // write an image file to a disc
    Copy,        // copy the disc into an image file
    Verify,      // read check of the last session
    Browse,      // session browser: reading the disc's sessions
    Extract,     // extracting files of a session
    FloppyRead,  // reading a floppy into a boot image
    DiscQuery,   // a short disc command (disc information, eject, load)
    AddFiles,    // adding files and folders to the project (a long walk of the disk)
};

// The operation's name as the user reads it (Russian), for messages.
QString OperationName(OperationKind kind);

// One entry of the drive menu, in DeviceList order.
struct DriveEntry {
    std::string device;     // the DeviceList entry, as SelectDevice takes it
    QString caption;        // the menu text: after the first comma, runs of spaces made one
    bool recorder = false;  // writes CD-R, DVD-R or DVD-RAM media
    bool enabled = false;   // the menu entry can be chosen (recorders only)
    bool checked = false;   // the current drive (at most one)
    // It did not become ready while it was examined: selecting it does not
    // wait for it again.
    bool neverReady = false;
};

// The caption of a DeviceList entry in the drive menu.
QString DriveCaption(const std::string& deviceListEntry);

class AppCore : public QObject {
    Q_OBJECT
public:
    // The core keeps a reference to port for its whole life; the port must
    // outlive the core. Creates the component, the project tree (with its
    // root) and the flow context; no transport yet.
    explicit AppCore(FlowPort& port, QObject* parent = nullptr);
    // Shutdown(), then releases everything in order.
    ~AppCore() override;

    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // ---- Parts, for the flows and the front end --------------------------
    corvana::TBrisel& Brisel();
    BriselRecorder& Recorder();
    ProjectTree& Tree();
    // The project as the flows see it (bound to Tree()).
    ProjectSource& Project();
    // What every flow takes: BurnFlow(core.Context()), EraseExecute(core.Context()), ...
    FlowContext& Context();
    FlowPort& Port() { return port_; }
    // How long a drive that is becoming ready is waited for at selection.
    std::uint32_t BecomingReadyLimitSeconds();

    // ---- Settings ----------------------------------------------------------
    // Reads corvana.ini (DefaultSettingsFilePath) or the given file, then
    // applies the settings to the drive (ApplySettings). A missing file
    // gives the defaults.
    void LoadSettings();
    void LoadSettingsFrom(const QString& path);
    // Writes the settings to the file they were read from. Errors are
    // swallowed (false is returned); closing goes on.
    bool SaveSettings();
    QString SettingsPath() const { return settingsPath_; }
    // The settings the flows use. Change them on the main thread between
    // operations; call ApplySettings after changing PerformOPC.
    AppSettings& Settings() { return settings_; }
    // Puts the settings that belong to the component on it (PerformOPC).
    void ApplySettings();

    // The command trace (DoDebug) and a tap that sees every trace line as it
    // is raised, on whichever thread raises it (the tap must be thread-safe).
    void SetDebug(bool on);
    void SetTraceTap(std::function<void(const std::string&, int)> tap);

    // ---- Transport and drive list ------------------------------------------
    // Initialises the SCSI transport and lists the drives. aspiLibrary empty:
    // the pass-through layer first (the ASPI-manager plugin found on its own
    // when it finds no drive); else that ASPI-manager library (a relative
    // path is taken from the current folder). Every drive is opened once to
    // learn whether it records. False when the transport cannot be used;
    // the front end then shows TransportErrorText() as an error.
    bool InitializeTransport(const QString& aspiLibrary = {});
    bool TransportReady() const;
    static QString TransportErrorText();
    // Why no ASPI manager was loaded, naming the library (a named library
    // that does not load, or none in the program's own folder); may be empty.
    static QString TransportLoadError();

    // The drive menu: one entry per DeviceList entry.
    const std::vector<DriveEntry>& Drives() const { return drives_; }
    // The checked entry, or -1.
    int CurrentDrive() const { return current_; }
    // The start drive: the recorder at LastDrive; with LastDrive -1 the first
    // recorder; otherwise (LastDrive no recorder, or out of range) none: -1.
    int StartDrive() const;
    // Selects StartDrive() when there is one (as SelectDrive); false if none.
    bool SelectStartDrive();
    // The drive of a command without a drive named (corvana-cli): the start
    // drive, else the first recorder; for a command that only reads, with no
    // recorder at all, the first drive. -1 when none fits.
    int CommandDrive(bool readsOnly) const;
    // No drive: the drive object closes its device, and the commands find none.
    void SelectNoDrive();
    // The drive selection of the drive menu: empties the image tree, makes
    // index the LastDrive of the settings, opens the drive, sets
    // UnderrunProtection from its capabilities, puts "Привод  " + caption on
    // the status line and checks its entry (unchecking the others). Any entry
    // may be selected here (a front end that reads only may pick a reader);
    // the menu offers only the enabled ones. Refused (false, with the
    // operation message) while an operation runs; false for a bad index.
    // statusLine false leaves the status line alone (corvana-cli, whose
    // status lines are its output).
    bool SelectDrive(int index, bool statusLine = true);

    // ---- The one running operation -----------------------------------------
    // Begins an operation: false (with a message through the port) when one
    // runs already or the program is closing. Pair with EndOperation;
    // OperationGuard does both.
    bool BeginOperation(OperationKind kind);
    void EndOperation();
    bool Busy() const { return running_.has_value(); }
    std::optional<OperationKind> RunningOperation() const { return running_; }
    // A write or blanking runs on the engine's thread. Until its end the
    // recorder adapter refuses drive commands (they answer as a drive that is
    // not ready, without reaching the drive): a window's timer that polls the
    // drive (media change, indicator) skips its poll while this holds.
    bool DriveBusy() const;
    // The disc figures of the size indicator: asked of the current drive only
    // between operations (meanwhile the last answer stands), with questions
    // only. Nothing is asked without a transport or a drive.
    DiscFigures IndicatorDisc();

    // The message shown when kind is refused because another operation runs.
    static QString RefusalText(OperationKind running);

    // ---- Closing -------------------------------------------------------------
    // The front end is asked to close (window closed, Ctrl-C, SIGTERM).
    // Nothing running: returns true and the front end closes at once.
    // Otherwise: cancels the running operation (blanking cannot be cancelled
    // in the drive and is waited for), returns false, and emits quitReady
    // once the operation has ended; the front end then closes. While closing
    // the flows see the cancel button pressed (FlowContext::CancelRequested),
    // whatever the port answers. A port should not open modal boxes while
    // Quitting() holds (the status line is the place for a message then).
    // When the operation has not ended within QuitTimeout the process ends
    // at once (ForcedExit), tray still locked: waiting longer could hang the
    // program on a dead drive.
    bool RequestQuit();
    bool Quitting() const { return quitting_; }
    void SetQuitTimeout(std::chrono::milliseconds timeout) { quitTimeout_ = timeout; }
    std::chrono::milliseconds QuitTimeout() const { return quitTimeout_; }
    // What ends the process when the quit timeout passes; by default it
    // flushes standard output and error and calls _Exit(1).
    void SetForcedExit(std::function<void()> exit) { forcedExit_ = std::move(exit); }
    // Polls interrupted (every 100 ms, from the event loop) and calls
    // RequestQuit once it returns true: for front ends whose signal handlers
    // only set a flag.
    void WatchInterrupt(std::function<bool()> interrupted);

    // Unlocks the drive's tray and releases the transport's hold. The flows
    // are unhooked from the engine's events first; the engine's calls into
    // the main thread run directly from then on, so that joining the
    // engine's threads can never wait for the main thread. A write still
    // running is cancelled and its thread joined, a blanking still running
    // is waited for. Called by the destructor; safe to call more than once.
    // Meant for when nothing runs (after quitReady, or when RequestQuit
    // returned true).
    void Shutdown();

signals:
    // The drive list was rebuilt (InitializeTransport).
    void drivesChanged();
    // A drive was selected (the checked entry changed).
    void driveSelected(int index);
    // An operation began / ended: a main window disables and enables its
    // commands here.
    void operationStarted(corvana::app::OperationKind kind);
    void operationFinished(corvana::app::OperationKind kind);
    void busyChanged(bool busy);
    // Closing was requested while an operation ran, and it has ended now.
    void quitReady();

private:
    void OnQuitTimeout();
    // Selects a device on the drive object; a wait for a drive becoming ready
    // (when wait) shows progress, hidden again here. True when the drive was
    // waited for and still did not answer.
    bool SelectDeviceWaiting(const std::string& device, bool wait);

    FlowPort& port_;
    QString settingsPath_;
    AppSettings settings_;
    std::unique_ptr<QtMainThreadInvoker> invoker_;
    std::unique_ptr<corvana::TBrisel> brisel_;
    std::unique_ptr<BriselRecorder> recorder_;
    std::unique_ptr<RecorderDiscContent> discContent_;
    std::unique_ptr<ProjectTree> tree_;
    std::unique_ptr<ProjectSource> project_;
    std::unique_ptr<FlowContext> ctx_;

    DiscFigures lastDisc_;
    std::vector<DriveEntry> drives_;
    int current_ = -1;
    bool waitedForDrive_ = false;
    std::optional<OperationKind> running_;
    bool quitting_ = false;
    bool shutDown_ = false;
    std::chrono::milliseconds quitTimeout_{10000};
    std::function<void()> forcedExit_;
    QTimer quitTimer_;
    QTimer interruptTimer_;
    std::function<bool()> interrupted_;
};

// Begins an operation for as long as it lives; converts to false when the
// core refused it (the refusal was shown already).
class OperationGuard {
public:
    OperationGuard(AppCore& core, OperationKind kind) : core_(core), acquired_(core.BeginOperation(kind)) {}
    ~OperationGuard() {
        if (acquired_) core_.EndOperation();
    }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    explicit operator bool() const { return acquired_; }

private:
    AppCore& core_;
    bool acquired_;
};

}  // namespace corvana::app
