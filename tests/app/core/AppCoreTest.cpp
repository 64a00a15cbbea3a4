// The application core on the recording component and the virtual recorder:
// the drive list and selection, the operation guard, and closing the program
// in the middle of a real-time write.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedPort.h"
#include "app/ProjectTree.h"
#include "app/core/AppCore.h"
#include "app/flows/BriselRecorder.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/FlowContext.h"
#include "recorder/Brisel.h"
#include "transport/EngineClock.h"

namespace corvana::app {
namespace {

using testing::EnsureCoreApplication;
using testing::ScriptedPort;

// A state folder of the virtual recorder for one test, driven through its tool.
class VrecBox {
public:
    VrecBox() {
        EnsureCoreApplication();
        vrecDir_ = dir_.filePath(QStringLiteral("vrec"));
        ::setenv("CORVANA_VREC_DIR", QFile::encodeName(vrecDir_).constData(), 1);
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Runs corvana-vrec; its standard output. A plain fork and exec, not
    // QProcess: Qt starts programs with vfork, whose child runs on this
    // process's memory and leaves ThreadSanitizer's state of the main thread
    // changed (its locks are no longer seen).
    QString Vrec(const QStringList& args, int* status = nullptr) const {
        std::vector<std::string> argv{CORVANA_BINARY_DIR "/bin/corvana-vrec", "--dir", vrecDir_.toStdString()};
        for (const QString& a : args) argv.push_back(a.toStdString());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
        ::close(fds[0]);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        return QString::fromStdString(out);
    }
    static QString Plugin() { return QStringLiteral(CORVANA_BINARY_DIR "/lib/libwnaspi32.so"); }

private:
    QTemporaryDir dir_;
    QString vrecDir_;
};

TEST(DriveCaption, TextAfterTheFirstCommaWithSpacesMadeOne) {
    const struct {
        const char* entry;
        const char* caption;
    } cases[] = {
        {"0:1:0,E: HL-DT-ST  DVDRAM   GH24  1.00", "E: HL-DT-ST DVDRAM GH24 1.00"},
        {"no comma   here", "no comma here"},
        {"1:0:0,/dev/sr0,  TSST", "/dev/sr0, TSST"},
        {"2:0:0,", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DriveCaption(c.entry), QString::fromUtf8(c.caption)) << c.entry;
}

TEST(AppCoreDrives, ListStartDriveAndSelection) {
    VrecBox box;
    ManualClock clock;
    ScopedClock scoped(clock);
    // Two recorders; the second without underrun protection.
    box.Vrec({QStringLiteral("status")});
    int status = -1;
    box.Vrec({QStringLiteral("add-drive"), QStringLiteral("--vendor"), QStringLiteral("SECOND"),
              QStringLiteral("--bufe"), QStringLiteral("off")},
             &status);
    ASSERT_EQ(status, 0);

    struct Case {
        int lastDrive;
        int start;
    } cases[] = {{-1, 0}, {1, 1}, {5, -1}, {-7, -1}};
    for (const Case& c : cases) {
        ScriptedPort port;
        AppCore core(port);
        core.Settings().LastDrive = c.lastDrive;
        QSignalSpy listed(&core, &AppCore::drivesChanged);
        ASSERT_TRUE(core.InitializeTransport(VrecBox::Plugin()));
        EXPECT_EQ(listed.count(), 1);
        ASSERT_EQ(core.Drives().size(), 2u);
        for (const DriveEntry& d : core.Drives()) {
            EXPECT_TRUE(d.recorder && d.enabled);
            EXPECT_FALSE(d.checked);
            EXPECT_EQ(d.caption, DriveCaption(d.device));
        }
        EXPECT_EQ(core.StartDrive(), c.start) << c.lastDrive;
        EXPECT_EQ(core.SelectStartDrive(), c.start >= 0);
        EXPECT_EQ(core.CurrentDrive(), c.start);
        if (c.start < 0) {
            // Nothing chosen: nothing checked, the status line stays empty.
            EXPECT_TRUE(port.statuses.empty());
            EXPECT_EQ(core.Settings().LastDrive, c.lastDrive);
        }
    }

    ScriptedPort port;
    AppCore core(port);
    ASSERT_TRUE(core.InitializeTransport(VrecBox::Plugin()));
    QSignalSpy selected(&core, &AppCore::driveSelected);
    ASSERT_TRUE(core.SelectDrive(1));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_FALSE(core.Drives()[0].checked);
    EXPECT_TRUE(core.Drives()[1].checked);
    EXPECT_EQ(core.Settings().LastDrive, 1);
    EXPECT_EQ(port.Status(), QStringLiteral("Привод  ") + core.Drives()[1].caption);
    EXPECT_TRUE(core.Drives()[1].caption.contains(QStringLiteral("SECOND")));
    EXPECT_EQ(core.Brisel().SelectedDevice, core.Drives()[1].device);
    EXPECT_FALSE(core.Brisel().UnderrunProtection);
    ASSERT_TRUE(core.SelectDrive(0));
    EXPECT_TRUE(core.Brisel().UnderrunProtection);
    EXPECT_TRUE(core.Drives()[0].checked);
    EXPECT_FALSE(core.Drives()[1].checked);
    EXPECT_FALSE(core.SelectDrive(2));
    EXPECT_FALSE(core.SelectDrive(-1));
    EXPECT_EQ(core.CurrentDrive(), 0);
}

TEST(AppCoreSettings, LoadedAppliedAndSaved) {
    VrecBox box;
    const QString ini = box.Path(QStringLiteral("corvana.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SETTING]\r\nPerformOPC=0\r\nLastDrive=0\r\nReadRetry=3\r\n");
    }
    ScriptedPort port;
    AppCore core(port);
    EXPECT_TRUE(core.Brisel().PerformOPC);  // the default until settings are read
    core.LoadSettingsFrom(ini);
    EXPECT_FALSE(core.Brisel().PerformOPC);
    EXPECT_EQ(core.Settings().ReadRetry, 3);
    // The flows read the same settings object.
    EXPECT_EQ(&core.Context().settings, &core.Settings());
    core.Settings().PerformOPC = true;
    core.ApplySettings();
    EXPECT_TRUE(core.Brisel().PerformOPC);

    ASSERT_TRUE(core.InitializeTransport(VrecBox::Plugin()));
    ASSERT_TRUE(core.SelectStartDrive());
    core.Settings().LastDrive = 0;
    ASSERT_TRUE(core.SaveSettings());
    EXPECT_EQ(LoadSettings(ini).LastDrive, 0);
    EXPECT_TRUE(LoadSettings(ini).PerformOPC);
}

TEST(AppCoreOperations, OneAtATimeWithStartAndEndSignals) {
    VrecBox box;
    ScriptedPort port;
    AppCore core(port);
    ASSERT_TRUE(core.InitializeTransport(VrecBox::Plugin()));
    ASSERT_TRUE(core.SelectStartDrive());
    QSignalSpy started(&core, &AppCore::operationStarted);
    QSignalSpy finished(&core, &AppCore::operationFinished);
    QSignalSpy busy(&core, &AppCore::busyChanged);
    {
        OperationGuard burn(core, OperationKind::Burn);
        ASSERT_TRUE(burn);
        EXPECT_TRUE(core.Busy());
        EXPECT_EQ(core.RunningOperation(), OperationKind::Burn);
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started[0][0].value<OperationKind>(), OperationKind::Burn);
        // A second command, and the drive menu, are refused with a message.
        {
            OperationGuard blank(core, OperationKind::Blank);
            EXPECT_FALSE(blank);
        }
        EXPECT_FALSE(core.SelectDrive(0));
        ASSERT_EQ(port.messages.size(), 2u);
        for (const testing::Message& m : port.messages) {
            EXPECT_EQ(m.text, AppCore::RefusalText(OperationKind::Burn));
            EXPECT_FALSE(m.error);
        }
        EXPECT_TRUE(port.messages[0].text.contains(QStringLiteral("Запись диска")));
        EXPECT_EQ(started.count(), 1);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(core.RunningOperation(), OperationKind::Burn);
    }
    EXPECT_FALSE(core.Busy());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].value<OperationKind>(), OperationKind::Burn);
    ASSERT_EQ(busy.count(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());

    // Closing with nothing running closes at once; afterwards nothing starts.
    EXPECT_TRUE(core.RequestQuit());
    EXPECT_TRUE(core.Context().CancelRequested());
    OperationGuard late(core, OperationKind::Verify);
    EXPECT_FALSE(late);
}

// The engine's end event waits for the main thread; the main thread, closing
// without running its loop again, must not wait for the engine in turn.
TEST(AppCoreQuit, DestroyedWhileTheEngineDeliversItsEnd) {
    VrecBox box;
    ManualClock clock;
    ScopedClock scoped(clock);
    QFile file(box.Path(QStringLiteral("data.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024, 'x'));
    file.close();

    ScriptedPort port;
    auto core = std::make_unique<AppCore>(port);
    ASSERT_TRUE(core->InitializeTransport(VrecBox::Plugin()));
    ASSERT_TRUE(core->SelectStartDrive());
    core->Tree().AddFiles({file.fileName()});
    core->Project().AddFilesToCD(core->Recorder());
    ASSERT_TRUE(core->Recorder().WriteProjectToDisc());
    // The end of the write is queued for the main thread, which never runs
    // its loop again before the core goes.
    core.reset();
}

// Closing in the middle of a real-time write: the write is cancelled, the
// front end learns when it may close, and the disc keeps an open track.
TEST(AppCoreQuit, InTheMiddleOfARealTimeBurn) {
    VrecBox box;
    int status = -1;
    box.Vrec({QStringLiteral("time"), QStringLiteral("realtime")}, &status);
    ASSERT_EQ(status, 0);
    QFile file(box.Path(QStringLiteral("large.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(20 * 1024 * 1024));
    file.close();

    ScriptedPort port;
    // The slowest speed: the write would take minutes.
    port.burnOptions = [](BurnDialog& d) {
        d.speedIndex = int(d.speeds.size()) - 1;
        return true;
    };
    auto core = std::make_unique<AppCore>(port);
    core->SetForcedExit([] { ADD_FAILURE() << "the write did not end within the quit timeout"; });
    core->Settings().TestCD = false;
    ASSERT_TRUE(core->InitializeTransport(VrecBox::Plugin()));
    ASSERT_TRUE(core->SelectStartDrive());
    core->Tree().AddFiles({file.fileName()});

    QSignalSpy quitReady(core.get(), &AppCore::quitReady);
    bool secondRefused = false;
    bool quitAtOnce = true;
    QElapsedTimer sinceQuit;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (core->Brisel().BytesWritten.load() < 2 * 1024 * 1024) return;
        poll.stop();
        // A second command from the window while the progress loop runs.
        OperationGuard second(*core, OperationKind::Blank);
        secondRefused = !second;
        sinceQuit.start();
        quitAtOnce = core->RequestQuit();
    });
    poll.start();
    Outcome outcome;
    {
        OperationGuard burn(*core, OperationKind::Burn);
        ASSERT_TRUE(burn);
        outcome = BurnFlow(core->Context()).BurnExecute();
    }
    EXPECT_TRUE(secondRefused);
    EXPECT_FALSE(quitAtOnce);
    EXPECT_EQ(outcome, Outcome::Cancelled);
    EXPECT_TRUE(quitReady.wait(5000));
    EXPECT_LT(sinceQuit.elapsed(), 5000);
    core.reset();
    EXPECT_LT(sinceQuit.elapsed(), 8000);

    // The state file is whole and the session stays open for another try.
    const QString state = box.Vrec({QStringLiteral("status")}, &status);
    EXPECT_EQ(status, 0) << state.toStdString();
    EXPECT_TRUE(state.contains(QStringLiteral("CD-R"), Qt::CaseInsensitive)) << state.toStdString();
    EXPECT_FALSE(state.contains(QStringLiteral("session 1: closed"))) << state.toStdString();
    // And the tray was unlocked on the way out.
    box.Vrec({QStringLiteral("eject")}, &status);
    EXPECT_EQ(status, 0);
}

// A main window's timer polls the drive while the engine writes in real
// time: the drive commands are refused until the write ends, the progress
// figures are read throughout; run under ThreadSanitizer this is a race check.
TEST(AppCoreDrive, PolledFromTheMainThreadDuringARealTimeWrite) {
    VrecBox box;
    int status = -1;
    box.Vrec({QStringLiteral("time"), QStringLiteral("realtime")}, &status);
    ASSERT_EQ(status, 0);
    QFile file(box.Path(QStringLiteral("large.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(20 * 1024 * 1024));
    file.close();

    ScriptedPort port;
    AppCore core(port);
    core.Settings().TestCD = false;
    ASSERT_TRUE(core.InitializeTransport(VrecBox::Plugin()));
    ASSERT_TRUE(core.SelectStartDrive());
    core.Tree().AddFiles({file.fileName()});

    int polls = 0, refused = 0;
    qint64 lastWritten = 0;
    bool progressWentBack = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        RecorderDevice& recorder = core.Recorder();
        const bool busy = core.DriveBusy();
        const bool ready = recorder.TestUnitReady(1000);
        const DiscSummary disc = recorder.GetDiscInfo();
        const std::uint32_t free = recorder.GetFreeBlocks();
        const qint64 written = recorder.BytesWritten();
        recorder.DriveBufferFill();
        recorder.CurrentFile();
        ++polls;
        if (busy) {
            ++refused;
            EXPECT_FALSE(ready);
            EXPECT_FALSE(disc.ready);
            EXPECT_EQ(free, 0u);
            progressWentBack |= written < lastWritten;
            lastWritten = written;
            // Enough: the cancel button.
            if (refused >= 20 && written >= 1024 * 1024) port.cancelAfterChanges = 0;
        }
    });
    poll.start();
    Outcome outcome;
    {
        OperationGuard burn(core, OperationKind::Burn);
        ASSERT_TRUE(burn);
        outcome = BurnFlow(core.Context()).BurnExecute();
    }
    poll.stop();
    EXPECT_EQ(outcome, Outcome::Cancelled) << port.Status().toStdString();
    EXPECT_GE(refused, 20) << polls;
    EXPECT_GE(lastWritten, 1024 * 1024);
    EXPECT_FALSE(progressWentBack);
    EXPECT_FALSE(core.DriveBusy());
    // Once the write has ended the drive answers again.
    EXPECT_TRUE(core.Recorder().TestUnitReady(1000));
    EXPECT_TRUE(core.Recorder().GetDiscInfo().ready);
}

// The front end closes without waiting while a real-time write runs: the
// write ends on its own thread, and nothing of the flows or the windows runs
// there (their end-of-write handler belongs to the main thread).
TEST(AppCoreClosedWithoutWaiting, TheFlowsHearNothingOfAWriteThatEndsAfterIt) {
    VrecBox box;
    int status = -1;
    box.Vrec({QStringLiteral("time"), QStringLiteral("realtime")}, &status);
    ASSERT_EQ(status, 0);
    QFile file(box.Path(QStringLiteral("large.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(20 * 1024 * 1024));
    file.close();

    ScriptedPort port;
    auto core = std::make_unique<AppCore>(port);
    ASSERT_TRUE(core->InitializeTransport(VrecBox::Plugin()));
    ASSERT_TRUE(core->SelectStartDrive());
    core->Tree().AddFiles({file.fileName()});
    core->Project().AddFilesToCD(core->Recorder());
    std::atomic<int> endsOffTheMainThread{0};
    QObject* mainThreadObject = core.get();
    QObject::connect(
        &core->Context(), &FlowContext::OperationEnded, mainThreadObject,
        [&] {
            if (QThread::currentThread() != mainThreadObject->thread()) ++endsOffTheMainThread;
        },
        Qt::DirectConnection);
    ASSERT_TRUE(core->Recorder().WriteProjectToDisc());
    QElapsedTimer started;
    started.start();
    while (core->Brisel().BytesWritten.load() < 1024 * 1024 && started.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    core.reset();
    EXPECT_EQ(endsOffTheMainThread.load(), 0);
    // The tray was unlocked on the way out.
    box.Vrec({QStringLiteral("eject")}, &status);
    EXPECT_EQ(status, 0);
}

// The front end closes without waiting while the drive blanks: the blanking
// thread is followed to its end before the events it raises are cleared
// (under ThreadSanitizer a race otherwise), the tray is unlocked, and the
// next start finds a blank disc.
TEST(AppCoreClosedWithoutWaiting, WhileBlankingTheBlankingThreadIsWaitedFor) {
    VrecBox box;
    int status = -1;
    box.Vrec({QStringLiteral("insert"), QStringLiteral("cd-rw")}, &status);
    ASSERT_EQ(status, 0);
    // The blanking lasts a number of commands, which its thread polls.
    box.Vrec({QStringLiteral("time"), QStringLiteral("instant"), QStringLiteral("--polls"), QStringLiteral("40")},
             &status);
    ASSERT_EQ(status, 0);
    ManualClock clock;
    ScopedClock scoped(clock);
    {
        ScriptedPort port;
        auto core = std::make_unique<AppCore>(port);
        ASSERT_TRUE(core->InitializeTransport(VrecBox::Plugin()));
        ASSERT_TRUE(core->SelectStartDrive());
        std::atomic<int> ends{0};
        RecorderEvents events;
        events.eraseDone = [&](bool) { ++ends; };
        core->Recorder().SetEvents(events);
        ASSERT_TRUE(core->Recorder().EraseDisc(1));
        EXPECT_TRUE(core->DriveBusy());
        core.reset();
        EXPECT_EQ(ends.load(), 0);
    }
    ScriptedPort port;
    AppCore next(port);
    ASSERT_TRUE(next.InitializeTransport(VrecBox::Plugin()));
    ASSERT_TRUE(next.SelectStartDrive());
    EXPECT_TRUE(next.Recorder().TestUnitReady(1000));
    EXPECT_EQ(next.Recorder().GetSessionCount(), 0);
    box.Vrec({QStringLiteral("eject")}, &status);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace corvana::app
