/*
 * Runs the long operations of the command flows inside the progress window and routes the
 * recording component's events to the front end. The constructor registers callbacks with the
 * recorder: the two end events mark the operation finished and emit OperationEnded. The finalizing
 * and debug events from the engine's thread go into a mutex-guarded queue, which the main thread
 * drains on each tick and before an operation closes. RunOperation resets the progress state,
 * locks the tray and starts the operation, then spins a local event loop with a 250 ms timer
 * calling Tick until OperationEnded arrives; floppy reading runs directly instead.
 */
#include "app/flows/FlowContext.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "app/EngineText.h"
#include "app/Texts.h"
#include "app/flows/FloppyReader.h"
#include "app/flows/Speeds.h"

namespace corvana::app {

namespace {

const QString kTitle = QStringLiteral("Corvana");

// Any code outside 1..6 gets an empty caption.
QString CaptionOf(int operation) {
    switch (operation) {
    case kQuickBlank:
        return Texts::tr("Быстрая очистка диска");
    case kFullBlank:
        return Texts::tr("Полная очистка диска");
    case kWriteProject:
        return Texts::tr("Запись диска");
    case kWriteImageFile:
        return Texts::tr("Запись ISO-образа");
    case kProjectToImageFile:
        return Texts::tr("Создание ISO-файла");
    case kReadFloppy:
        return Texts::tr("Считывание дискеты");
    default:
        return {};
    }
}

}  // namespace

FlowContext::FlowContext(RecorderDevice& recorderDevice, FlowPort& flowPort, ProjectSource& projectSource,
                         AppSettings& flowSettings)
    : recorder(recorderDevice), port(flowPort), project(projectSource), settings(flowSettings) {
    RecorderEvents events;
    // Both ends are delivered on the main thread by the component, after
    // everything the engine raised before them.
    events.writeDone = [this](const std::string& error) {
        // Draining the queue first keeps every message posted before the end ahead of it on the
        // status line.
        DeliverEngineEvents();
        result_.error = EngineText(error);
        finished_ = true;
        emit OperationEnded();
    };
    events.eraseDone = [this](bool withError) {
        DeliverEngineEvents();
        result_.eraseFailed = withError;
        finished_ = true;
        emit OperationEnded();
    };
    // These two come from the write engine's thread while it works: they are
    // handed over without blocking it, through a queue under a standard
    // mutex that the main thread empties (no Qt object crosses threads).
    events.finalizingTrack = [this] { PostEngineEvent({true, {}}); };
    events.debugMessage = [this](const std::string& text, int) {
        // On the main thread the queue is drained before this message, so it cannot overtake
        // messages the engine thread posted earlier.
        if (QThread::currentThread() != thread()) {
            PostEngineEvent({false, text});
            return;
        }
        DeliverEngineEvents();
        OnDebugMessage(EngineText(text));
    };
    recorder.SetEvents(std::move(events));
}

FlowContext::~FlowContext() {
    // alive_ is cleared before the callbacks are detached, so an engine-thread event arriving
    // meanwhile is dropped rather than queued into an object being destroyed.
    alive_ = false;
    recorder.SetEvents({});
}

void FlowContext::PostEngineEvent(EngineEvent event) {
    if (!alive_) return;
    std::lock_guard lock(engineEventsMutex_);
    engineEvents_.push_back(std::move(event));
}

// Takes one event at a time under the lock and handles it after releasing the lock. The port calls
// therefore never run with the mutex held, and the engine thread is not held up by them.
void FlowContext::DeliverEngineEvents() {
    for (;;) {
        EngineEvent event;
        {
            std::lock_guard lock(engineEventsMutex_);
            if (engineEvents_.empty()) return;
            event = std::move(engineEvents_.front());
            engineEvents_.pop_front();
        }
        if (event.finalizing)
            OnFinalizing();
        else
            OnDebugMessage(EngineText(event.message));
    }
}

QString FlowContext::FloppyImagePath() { return QDir(QDir::tempPath()).filePath(QStringLiteral("flop_tmp.img~")); }

// Lines of the form '>word rest' lose their first word, so '>X writing' becomes 'writing'. A '>'
// line without a space clears the status.
void FlowContext::OnDebugMessage(const QString& text) {
    // The trace of failed commands and the buffer alignment note are for
    // debugging a drive, not for the status line.
    if (text.startsWith(QLatin1String("<<< ")) || text.startsWith(QLatin1String("aaaa"))) {
        port.DebugLine(text);
        return;
    }
    if (browserVisible_) return;
    QString line = text;
    if (line.startsWith(QLatin1Char('>'))) {
        const int space = line.indexOf(QLatin1Char(' '));
        line = space < 0 ? QString() : line.mid(space + 1);
    }
    port.SetStatus(line.trimmed());
}

// Once finalizing is set, Tick stops updating the position, and the cancel button and the
// remaining time are hidden. The event is ignored when no operation runs.
void FlowContext::OnFinalizing() {
    if (!running_) return;
    progress_.finalizing = true;
    progress_.cancelEnabled = false;
    progress_.remainingVisible = false;
    port.SetTitle(Texts::tr("Финализация - ") + kTitle);
    port.OperationChanged(progress_);
}

// Quitting during a running operation forwards the cancel at once rather than waiting for the next
// tick.
void FlowContext::SetQuitting(bool quitting) {
    quitting_ = quitting;
    if (quitting_ && running_ && !finished_) ForwardCancel();
}

void FlowContext::ForwardCancel() {
    // Blanking cannot be stopped once the drive runs it. A write stops at
    // its next step; the request is repeated on every tick until the
    // operation ends.
    if (progress_.operation >= kWriteProject && progress_.operation <= kProjectToImageFile) {
        result_.cancelRequested = true;
        recorder.CancelOperation();
    }
}

// For blanking, the position is the drive's percent clamped to 0..100. Otherwise it is the bytes
// written counted in 2048-byte sectors: 1,048,576 bytes give 512, and against a maximum of 2048
// the title reads '25% - Corvana'. A maximum of 0 shows 0%.
void FlowContext::Tick() {
    DeliverEngineEvents();
    if (!running_ || finished_) return;
    if (CancelRequested()) ForwardCancel();
    if (recorder.Erasing()) {
        progress_.position = std::min(100, std::max(0, recorder.EraseProgress()));
        port.OperationChanged(progress_);
        return;
    }
    if (progress_.finalizing) return;
    progress_.position = recorder.BytesWritten() / 2048;
    progress_.currentFile = QString::fromStdString(recorder.CurrentFile());
    progress_.step = EngineText(recorder.OperationStep());
    if (progress_.operation == kWriteProject || progress_.operation == kWriteImageFile)
        progress_.bufferPercent = recorder.DriveBufferFill();
    const QString remaining =
        RemainingTimeText(progress_.operation, progress_.maximum, progress_.position, speedFactor_);
    if (remaining != progress_.remaining) progress_.remaining = remaining;
    const qint64 percent = progress_.maximum > 0 ? progress_.position * 100 / progress_.maximum : 0;
    port.SetTitle(QString::number(percent) + QStringLiteral("% - ") + kTitle);
    port.OperationChanged(progress_);
}

// Reads synchronously. The progress callback pumps the event loop so the cancel button stays live,
// and both error texts are shown after the read.
bool FlowContext::ReadFloppyInWindow(const QString& fileName) {
    FloppyReader reader(settings.FloppyDevice);
    const bool complete = reader.ReadFlop(fileName, [this](int position, int maximum) {
        progress_.position = position;
        progress_.maximum = maximum;
        port.OperationChanged(progress_);
        port.ProcessEvents();
        return !CancelRequested();
    });
    if (!reader.FileError().isEmpty()) port.ShowMessage(reader.FileError(), true);
    if (!reader.ReadError().isEmpty()) port.ShowMessage(reader.ReadError(), true);
    return complete;
}

OperationResult FlowContext::RunOperation(int operation, qint64 gaugeMaximum, double speedFactor,
                                          const QString& fileName) {
    progress_ = ProgressState{};
    progress_.operation = operation;
    progress_.caption = CaptionOf(operation);
    progress_.maximum = gaugeMaximum;
    // Cancel is offered only for the project write, the image write and the floppy read; blanking
    // and the project-to-image-file operation run without it.
    progress_.cancelEnabled = operation == kWriteProject || operation == kWriteImageFile || operation == kReadFloppy;
    progress_.remainingVisible = operation == kWriteProject || operation == kWriteImageFile;
    speedFactor_ = speedFactor;
    progress_.remaining = RemainingTimeText(operation, gaugeMaximum, 0, speedFactor);
    result_ = OperationResult{};
    finished_ = false;
    running_ = true;

    port.OperationOpened(progress_);
    // The tray stays locked until the operation ends; every path reaches the unlock below.
    recorder.AllowMediumRemoval(false);

    if (operation == kReadFloppy) {
        result_.started = true;
        result_.floppyComplete = ReadFloppyInWindow(fileName);
        finished_ = true;
    } else {
        switch (operation) {
        case kQuickBlank:
        case kFullBlank:
            result_.started = recorder.EraseDisc(operation == kQuickBlank ? 1 : 0);
            // A drive that never became ready refuses blanking without an
            // event; the window must not wait for one.
            if (!result_.started && !finished_) {
                result_.eraseFailed = true;
                finished_ = true;
            }
            break;
        case kWriteProject:
            result_.started = recorder.WriteProjectToDisc();
            break;
        case kWriteImageFile:
            result_.started = recorder.WriteImageFileToDisc(fileName.toStdString());
            progress_.maximum = recorder.GetImageSectors() & 0xFFFFFFFFLL;
            break;
        case kProjectToImageFile:
            // The call's result is not looked at: the operation counts as started and ends only
            // when an end event sets finished_.
            recorder.WriteProjectToImageFile(fileName.toStdString());
            result_.started = true;
            break;
        default:
            finished_ = true;
            break;
        }
        if (!finished_) {
            QEventLoop loop;
            QTimer timer;
            connect(&timer, &QTimer::timeout, this, [this] { Tick(); });
            connect(this, &FlowContext::OperationEnded, &loop, &QEventLoop::quit);
            timer.start(250);
            Tick();
            // Tick may already have seen the end. A quit requested before exec would not stop a
            // later exec, so the loop is entered only while the operation is unfinished.
            if (!finished_) loop.exec();
        }
    }

    // Events still queued are shown before the window closes.
    DeliverEngineEvents();
    running_ = false;
    port.OperationClosed();
    port.SetTitle(kTitle);
    recorder.AllowMediumRemoval(true);
    return result_;
}

// The drive counts as held only when the claim answers Held. Otherwise the busy message is shown
// at once, and the destructor releases nothing.
DriveWriteClaim::DriveWriteClaim(FlowContext& context) : ctx_(context) {
    held_ = ctx_.recorder.ClaimDrive() == RecorderDevice::Claim::Held;
    if (!held_) ctx_.port.ShowMessage(DriveBusyText(), true);
}

DriveWriteClaim::~DriveWriteClaim() {
    if (held_) ctx_.recorder.ReleaseDrive();
}

}  // namespace corvana::app
