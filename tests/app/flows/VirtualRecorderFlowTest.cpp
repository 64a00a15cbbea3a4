// The flows on the real recording component and the virtual recorder (its
// ASPI-manager plugin, instant mode): a project written through the write
// command, checked, and shown again as disc content; then the disc's sessions
// read back by the disc information and the session browser.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "ScriptedPort.h"
#include "app/ProjectTree.h"
#include "app/flows/BriselRecorder.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/DiscCommands.h"
#include "app/flows/ProjectBinding.h"
#include "app/flows/SessionBrowser.h"
#include "recorder/Brisel.h"
#include "transport/DriveClaim.h"
#include "transport/EngineClock.h"

namespace corvana::app {
namespace {

using testing::EnsureCoreApplication;

void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(FlowsOnTheVirtualRecorder, WriteCheckReloadAndBrowse) {
    EnsureCoreApplication();
    QTemporaryDir dir;
    ::setenv("CORVANA_VREC_DIR", QFile::encodeName(dir.filePath(QStringLiteral("vrec"))).constData(), 1);
    ManualClock clock;
    ScopedClock scoped(clock);

    TBrisel brisel;
    QtMainThreadInvoker invoker;
    brisel.SetMainThreadInvoker(&invoker);
    ASSERT_TRUE(brisel.InitializeTransport(false, CORVANA_BINARY_DIR "/lib/libwnaspi32.so"));
    ASSERT_FALSE(brisel.DeviceList.empty());
    brisel.SelectDevice(brisel.DeviceList[0]);
    brisel.ResetImageTree(600000, 20000);
    brisel.SetReplaceFile(true);

    BriselRecorder recorder(brisel);
    testing::ScriptedPort port;
    ProjectTree tree(&port);
    RecorderDiscContent content(recorder);
    tree.SetDiscSource(&content);
    tree.SetShowCD(true);
    ProjectTreeSource project(tree);
    AppSettings settings;  // read check after writing, 10 retries
    FlowContext ctx(recorder, port, project, settings);
    BurnFlow burn(ctx);

    QByteArray big(100000, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    Write(dir.filePath(QStringLiteral("src/Docs/big.bin")), big);
    Write(dir.filePath(QStringLiteral("src/Docs/note.txt")), "first");
    tree.AddFiles({dir.filePath(QStringLiteral("src/Docs"))});
    tree.SetVolumeName(QStringLiteral("First"));

    ASSERT_EQ(burn.BurnExecute(), Outcome::Done) << port.Status().toStdString();
    EXPECT_EQ(port.lastBurnDialog.options.mode, SessionMode::New);
    EXPECT_FALSE(port.lastBurnDialog.speeds.isEmpty());
    EXPECT_NE(std::find(port.statuses.begin(), port.statuses.end(), QStringLiteral("Запись успешно завершена")),
              port.statuses.end());
    EXPECT_TRUE(ctx.lastReadCheckRan);
    EXPECT_EQ(ctx.lastReadCheck, 0);
    EXPECT_EQ(port.Status(), QStringLiteral("Проверка успешно завершена."));
    // The disc content is shown again: the written folder as a disc node.
    EXPECT_TRUE(tree.ShowCD());
    ASSERT_GE(tree.Root()->ChildCount(), 2);
    EXPECT_TRUE(tree.Root()->Child(0)->IsDisc());
    EXPECT_EQ(tree.Root()->Child(0)->Text(), QStringLiteral("Docs"));

    // A second session that continues the first.
    tree.mClearAllClick(false);
    Write(dir.filePath(QStringLiteral("src/more.txt")), "second");
    tree.AddFiles({dir.filePath(QStringLiteral("src/more.txt"))});
    tree.SetVolumeName(QStringLiteral("Second"));
    ASSERT_EQ(burn.BurnExecute(), Outcome::Done) << port.Status().toStdString();
    EXPECT_EQ(port.lastBurnDialog.options.mode, SessionMode::Continue);

    DiscInformation info;
    ASSERT_TRUE(ReadDiscInformation(ctx, info));
    ASSERT_EQ(info.sessions.size(), 2u);
    EXPECT_TRUE(info.sessions[0].nodeText.startsWith(QStringLiteral("Сессия 001 - ")));
    EXPECT_TRUE(info.sessions[1].nodeText.startsWith(QStringLiteral("Сессия 002 - ")));
    EXPECT_EQ(info.sessions[0].info.volume, QStringLiteral("FIRST"));
    // What is left for a third session is what the drive reports for it: the
    // sessions and the lead-outs, lead-ins and pre-gaps between them are taken.
    EXPECT_EQ(info.freeBlocks, ctx.recorder.GetFreeBlocks());
    EXPECT_LT(info.freeBlocks, info.capacity - info.sessions[0].size - info.sessions[1].size);

    SessionBrowser browser(ctx, info);
    browser.FillSessions();
    EXPECT_EQ(browser.Sessions()[0].record.info.fileCount, 2u);
    EXPECT_EQ(browser.Sessions()[1].record.info.fileCount, 3u);  // the first session's files too
    port.folder = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(port.folder);
    const ExtractResult extracted = browser.Extract(1, {QStringLiteral("Docs"), QStringLiteral("big.bin")});
    EXPECT_EQ(extracted.outcome, Outcome::Done);
    QFile out(dir.filePath(QStringLiteral("out/big.bin")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll() == big);

    // A copy of the whole disc holds both sessions' sectors.
    const QString copy = dir.filePath(QStringLiteral("copy.iso"));
    const qint64 unreadable = CreateISO(ctx, copy);
    EXPECT_GE(unreadable, 0);
    EXPECT_EQ(QFileInfo(copy).size() % 2048, 0);
}

// A file truncated or grown after it was added to the project: the write is
// refused before anything reaches the disc or the image path, with the file
// named; the disc stays blank and no image appears.
// A check run inside a write claims the drive again; letting that claim go
// must leave the write's claim in place.
TEST(FlowsOnTheVirtualRecorder, AClaimTakenAgainKeepsTheFirst) {
    EnsureCoreApplication();
    QTemporaryDir dir;
    ::setenv("CORVANA_VREC_DIR", QFile::encodeName(dir.filePath(QStringLiteral("vrec"))).constData(), 1);
    TBrisel brisel;
    ASSERT_TRUE(brisel.InitializeTransport(false, CORVANA_BINARY_DIR "/lib/libwnaspi32.so"));
    ASSERT_FALSE(brisel.DeviceList.empty());
    brisel.SelectDevice(brisel.DeviceList[0]);
    BriselRecorder recorder(brisel);
    const std::string key = DriveKey(DeviceAddress{brisel.Adapter, brisel.Target, brisel.Lun});
    ASSERT_FALSE(key.empty());

    ASSERT_EQ(recorder.ClaimDrive(), RecorderDevice::Claim::Held);
    ASSERT_EQ(recorder.ClaimDrive(), RecorderDevice::Claim::Held);
    recorder.ReleaseDrive();
    EXPECT_TRUE(DriveClaimHeldHere(key));
    recorder.ReleaseDrive();
    EXPECT_FALSE(DriveClaimHeldHere(key));
}

TEST(FlowsOnTheVirtualRecorder, AFileChangedAfterItWasAddedStopsTheWriteBeforeAnythingIsWritten) {
    EnsureCoreApplication();
    QTemporaryDir dir;
    ::setenv("CORVANA_VREC_DIR", QFile::encodeName(dir.filePath(QStringLiteral("vrec"))).constData(), 1);
    ManualClock clock;
    ScopedClock scoped(clock);

    TBrisel brisel;
    QtMainThreadInvoker invoker;
    brisel.SetMainThreadInvoker(&invoker);
    ASSERT_TRUE(brisel.InitializeTransport(false, CORVANA_BINARY_DIR "/lib/libwnaspi32.so"));
    ASSERT_FALSE(brisel.DeviceList.empty());
    brisel.SelectDevice(brisel.DeviceList[0]);
    BriselRecorder recorder(brisel);
    testing::ScriptedPort port;
    ProjectTree tree(&port);
    ProjectTreeSource project(tree);
    AppSettings settings;
    settings.TestCD = false;
    FlowContext ctx(recorder, port, project, settings);

    // The plugin keeps its disc for the whole test program: count what is there.
    const auto sessions = [&ctx] {
        DiscInformation info;
        return ReadDiscInformation(ctx, info) ? int(info.sessions.size()) : -1;
    };
    const int before = sessions();
    struct Case {
        const char* what;
        qint64 newSize;
        bool toImage;
    };
    for (const Case& c : {Case{"truncated, disc", 10, false}, Case{"grown, disc", 300000, false},
                          Case{"truncated, image", 0, true}, Case{"grown, image", 200001, true}}) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("src/Docs/data.bin"));
        Write(path, QByteArray(200000, 'x'));
        Write(dir.filePath(QStringLiteral("src/Docs/other.txt")), "other");
        tree.mClearAllClick(false);
        tree.AddFiles({dir.filePath(QStringLiteral("src/Docs"))});
        QFile file(path);
        ASSERT_TRUE(file.resize(c.newSize));

        const QString image = dir.filePath(QStringLiteral("out.iso"));
        port.saveFile = c.toImage ? image : QString();
        port.burnOptions = [&c](BurnDialog& dialog) {
            if (c.toImage) dialog.options.mode = SessionMode::ImageFile;
            return true;
        };
        port.messages.clear();
        BurnFlow burn(ctx);
        EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
        const QString text = QStringLiteral("Размер файла \"%1\" изменился после добавления в проект").arg(path);
        EXPECT_TRUE(port.HasMessage(text)) << port.Status().toStdString();
        EXPECT_EQ(sessions(), before) << "nothing was written to the disc";
        EXPECT_FALSE(QFileInfo::exists(image));
    }
}

}  // namespace
}  // namespace corvana::app
