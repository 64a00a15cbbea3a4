// The flows on the real recording component and the virtual recorder (its
// ASPI-manager plugin, instant mode): a project written through the write
// command, checked, and shown again as disc content; then the disc's sessions
// read back by the disc information and the session browser.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>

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
#include "vrec/Host.h"
#include "vrec/Recorder.h"

namespace corvana::app {
namespace {

using testing::EnsureCoreApplication;

void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The first virtual drive through the plugin, as the programs open it.
::testing::AssertionResult OpenFirstDrive(TBrisel& brisel, QtMainThreadInvoker* invoker = nullptr) {
    if (invoker) brisel.SetMainThreadInvoker(invoker);
    if (!brisel.InitializeTransport(false, CORVANA_BINARY_DIR "/lib/libwnaspi32.so"))
        return ::testing::AssertionFailure() << "the plugin did not load";
    if (brisel.DeviceList.empty()) return ::testing::AssertionFailure() << "no drive";
    brisel.SelectDevice(brisel.DeviceList[0]);
    return ::testing::AssertionSuccess();
}

// What the programs build around the drive to run a flow.
struct FlowRig {
    explicit FlowRig(TBrisel& brisel) : recorder(brisel) {}
    BriselRecorder recorder;
    testing::ScriptedPort port;
    ProjectTree tree{&port};
    ProjectTreeSource project{tree};
    AppSettings settings;
    FlowContext ctx{recorder, port, project, settings};
};

TEST(FlowsOnTheVirtualRecorder, WriteCheckReloadAndBrowse) {
    EnsureCoreApplication();
    QTemporaryDir dir;
    ::setenv("CORVANA_VREC_DIR", QFile::encodeName(dir.filePath(QStringLiteral("vrec"))).constData(), 1);
    ManualClock clock;
    ScopedClock scoped(clock);

    TBrisel brisel;
    QtMainThreadInvoker invoker;
    ASSERT_TRUE(OpenFirstDrive(brisel, &invoker));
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

// The bytes of every READ (10) in a drive's command log file.
std::vector<std::uint32_t> ReadLengths(const std::string& logPath) {
    std::vector<std::uint32_t> lengths;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string sequence, opcode;
        fields >> sequence >> opcode;
        const std::size_t len = line.find(" len=");
        if (opcode == "28" && len != std::string::npos)
            lengths.push_back(std::uint32_t(std::stoul(line.substr(len + 5))));
    }
    return lengths;
}

// The disc copy and the read check ask for as many sectors per READ as the
// host adapter takes, and no more: the virtual recorder's adapter refuses a
// larger transfer as the kernel does, which would leave only single sectors
// in the log. The copy is the disc, byte for byte.
TEST(FlowsOnTheVirtualRecorder, ReadsAreAsLargeAsTheHostAdapterTakes) {
    EnsureCoreApplication();
    QTemporaryDir dir;
    const std::string vrecDir = QFile::encodeName(dir.filePath(QStringLiteral("vrec"))).toStdString();
    ::setenv("CORVANA_VREC_DIR", vrecDir.c_str(), 1);
    ManualClock clock;
    ScopedClock scoped(clock);

    // A pressed DVD of 1300 sectors, each with bytes of its own.
    constexpr int kSectors = 1300;
    QByteArray disc(kSectors * 2048, '\0');
    for (int i = 0; i < disc.size(); ++i) disc[i] = char((i / 2048) * 31 + i * 7);
    const QString discPath = dir.filePath(QStringLiteral("disc.bin"));
    Write(discPath, disc);
    std::string error;
    auto host = vrec::Host::Create(vrecDir, {}, &error);
    ASSERT_TRUE(host) << error;
    vrec::Recorder& drive = host->RecorderAt(0);
    ASSERT_TRUE(drive.InsertImage(QFile::encodeName(discPath).toStdString(), vrec::MediaKind::DvdRom, &error)) << error;

    struct Case {
        const char* what;
        std::uint32_t limitKib;
        std::uint32_t runSectors;
    } const cases[] = {
        {"USB bridge", 120, 60},
        {"the default", vrec::HostSettings::kDefaultMaxTransferKib, 256},
        {"more than the largest run", 4096, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vrec::HostSettings settings = host->Settings();
        settings.maxTransferKib = c.limitKib;
        ASSERT_TRUE(host->SetSettings(settings, &error)) << error;
        std::remove(drive.LogPath().c_str());
        ASSERT_TRUE(drive.SetLogToFile(true, &error)) << error;
        {
            TBrisel brisel;
            QtMainThreadInvoker invoker;
            ASSERT_TRUE(OpenFirstDrive(brisel, &invoker));
            FlowRig rig(brisel);
            FlowContext& ctx = rig.ctx;
            EXPECT_EQ(rig.recorder.ReadRunSectors(), c.runSectors);

            const QString copy = dir.filePath(QStringLiteral("copy.iso"));
            CopyCounts counts;
            EXPECT_EQ(CreateISO(ctx, copy, nullptr, &counts), 0);
            EXPECT_EQ(counts.read, std::uint64_t(kSectors));
            QFile copied(copy);
            ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
            EXPECT_TRUE(copied.readAll() == disc);

            const ReadCheckResult check = TestRead(ctx);
            EXPECT_TRUE(check.ran);
            EXPECT_EQ(check.tag, 0);
        }
        ASSERT_TRUE(drive.SetLogToFile(false, &error)) << error;
        const std::vector<std::uint32_t> lengths = ReadLengths(drive.LogPath());
        ASSERT_FALSE(lengths.empty());
        EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), c.runSectors * 2048);
        // The copy and the check each read the whole disc in full runs.
        const auto fullRuns = std::count(lengths.begin(), lengths.end(), c.runSectors * 2048);
        EXPECT_EQ(fullRuns, 2 * (kSectors / c.runSectors));
    }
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
    ASSERT_TRUE(OpenFirstDrive(brisel));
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
    ASSERT_TRUE(OpenFirstDrive(brisel, &invoker));
    FlowRig rig(brisel);
    rig.settings.TestCD = false;
    FlowContext& ctx = rig.ctx;
    testing::ScriptedPort& port = rig.port;
    ProjectTree& tree = rig.tree;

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
