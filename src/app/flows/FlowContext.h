// What every command flow shares: the recording component, the front end, the
// project, the settings, the status line fed by the component's messages, and
// the progress window in which long operations run.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/Texts.h"
#include "app/flows/FlowPort.h"
#include "app/flows/RecorderDevice.h"

namespace corvana::app {

// The project as the flows see it.
class ProjectSource {
public:
    virtual ~ProjectSource() = default;
    // The root has at least one own child (disc nodes do not count).
    virtual bool HasOwnChild() = 0;
    virtual QString VolumeName() = 0;
    virtual void SetVolumeName(const QString& name) { (void)name; }
    // Copies the project into the recording component's image file tree.
    virtual void AddFilesToCD(RecorderDevice& recorder) = 0;
    // What the project leaves out: what adding left out and what the freshly
    // reset image file tree refuses when the project is copied into it.
    virtual LeftOutList LeftOutOf(RecorderDevice& recorder) {
        (void)recorder;
        return {};
    }
    // Re-reads the disc content shown in the tree; true when it is shown.
    virtual bool ReloadCD(bool show) = 0;
    virtual void RefreshIndicator() = 0;
    virtual QString LastFolder() = 0;
    virtual void SetLastFolder(const QString& folder) = 0;
    // The option to show the disc content in the tree (aShowCD).
    virtual bool ShowCD() = 0;
    virtual void SetShowCD(bool show) = 0;
};

// How a command ended, for callers that need more than the messages shown.
enum class Outcome { Done, Failed, Cancelled };

// Operation codes of the progress window.
enum Operation {
    kQuickBlank = 1,
    kFullBlank = 2,
    kWriteProject = 3,
    kWriteImageFile = 4,
    kProjectToImageFile = 5,
    kReadFloppy = 6,
};

// What the progress window returns when it closes.
struct OperationResult {
    bool started = false;
    QString error;             // write operations: the text that ended it
    bool eraseFailed = false;  // blanking operations
    bool cancelRequested = false;
    bool floppyComplete = false;  // the floppy image was read and written whole
};

class FlowContext : public QObject {
    Q_OBJECT
public:
    FlowContext(RecorderDevice& recorder, FlowPort& port, ProjectSource& project, AppSettings& settings);
    ~FlowContext() override;

    RecorderDevice& recorder;
    FlowPort& port;
    ProjectSource& project;
    AppSettings& settings;

    // Runs one operation in the progress window until it ends. gaugeMaximum
    // and speedFactor prepare the window; fileName is the image file of
    // operations 4 and 5 and the floppy image of operation 6.
    OperationResult RunOperation(int operation, qint64 gaugeMaximum, double speedFactor, const QString& fileName = {});

    // The temporary floppy boot image in the temporary folder.
    static QString FloppyImagePath();

    void SetStatus(const QString& text) { port.SetStatus(text); }
    // The cancel button of the running operation, or the program closing:
    // what the flows poll.
    bool CancelRequested() { return quitting_ || port.CancelRequested(); }
    // Set when the program closes: from then on every operation sees its
    // cancel button pressed; a running write is cancelled at once.
    void SetQuitting(bool quitting);
    // The session browser keeps the component's messages off the status line.
    void SetBrowserVisible(bool visible) { browserVisible_ = visible; }
    // The last read check: 0 all read, -1 cancelled, N > 0 first bad sector + 1.
    // Set by the read check; the write command's caller looks at it.
    qint64 lastReadCheck = 0;
    bool lastReadCheckRan = false;

signals:
    void OperationEnded();

private slots:
    void OnFinalizing();
    void OnDebugMessage(const QString& text);

private:
    void Tick();
    void ForwardCancel();
    // Events of the engine's threads wait here for the main thread, which
    // takes them on every tick of an operation and before its end.
    struct EngineEvent {
        bool finalizing = false;
        std::string message;
    };
    void PostEngineEvent(EngineEvent event);
    void DeliverEngineEvents();
    bool ReadFloppyInWindow(const QString& fileName);

    ProgressState progress_;
    double speedFactor_ = 0;
    bool running_ = false;
    bool finished_ = false;
    bool browserVisible_ = false;
    bool quitting_ = false;
    std::atomic<bool> alive_{true};
    std::mutex engineEventsMutex_;
    std::deque<EngineEvent> engineEvents_;
    OperationResult result_;
};

// Holds the drive for one write, image write or blanking, and says at once
// when another program holds it (the message is shown, Held() is false).
class DriveWriteClaim {
public:
    explicit DriveWriteClaim(FlowContext& context);
    ~DriveWriteClaim();
    DriveWriteClaim(const DriveWriteClaim&) = delete;
    DriveWriteClaim& operator=(const DriveWriteClaim&) = delete;
    bool Held() const { return held_; }

private:
    FlowContext& ctx_;
    bool held_ = false;
};

inline QString DriveBusyText() { return Texts::tr("Привод занят: другая программа уже записывает на него диск."); }

}  // namespace corvana::app
