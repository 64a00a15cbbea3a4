// The recording component's properties, setters and small operations.
#include "RecorderTestSupport.h"

#include "recorder/MediaTables.h"
#include "recorder/WriteTexts.h"

#include <thread>

using namespace corvana;
using namespace corvana::testing;

TEST(Brisel, ConstructionLeavesThePublishedDefaults) {
    TBrisel b;
    EXPECT_TRUE(b.UnderrunProtection);
    EXPECT_TRUE(b.FinalizeTrack);
    EXPECT_TRUE(b.JolietFileSystem);
    EXPECT_TRUE(b.WritePostGap);
    EXPECT_FALSE(b.DoDebug);
    EXPECT_FALSE(b.TestWrite);
    EXPECT_FALSE(b.FinalizeDisc);
    EXPECT_FALSE(b.PerformOPC);
    EXPECT_FALSE(b.ReplaceFile());
    EXPECT_FALSE(b.Erasing);
    EXPECT_EQ(b.CacheSize(), 4194304);
    EXPECT_EQ(b.Version(), "1.23");
    EXPECT_EQ(b.ReadSpeed, 0);
    EXPECT_EQ(b.WriteSpeed, 0);
    EXPECT_EQ(b.DeviceBufferSize, 0u);
    EXPECT_TRUE(b.IdVolume.empty());
    EXPECT_EQ(b.DateCreation, 0.0);
    EXPECT_EQ(b.Adapter, kNoDevice);
    // The image tree starts with its root and the component's limits.
    ASSERT_NE(b.Tree().RootDir(), nullptr);
    EXPECT_EQ(b.Tree().MaxFiles(), 65535u);
    EXPECT_EQ(b.Tree().MaxDirs(), 8191u);
    EXPECT_TRUE(b.ImageHead().empty());
    EXPECT_EQ(b.EraseProgress(), 0);
}

TEST(Brisel, SettersKeepTheirRules) {
    TBrisel b;
    struct Case {
        std::int32_t set, get;
    };
    for (const Case c : {Case{1000000, 2097152}, Case{5000000, 4999168}, Case{2097152, 2097152}, Case{-5, 2097152},
                         Case{8388609, 8388608}}) {
        b.SetCacheSize(c.set);
        EXPECT_EQ(b.CacheSize(), c.get) << c.set;
    }
    b.SetVersion("2.0");
    EXPECT_EQ(b.Version(), "1.23");
    b.SetReplaceFile(true);
    EXPECT_TRUE(b.ReplaceFile());
    EXPECT_TRUE(b.Tree().ReplaceFile);
}

TEST(Brisel, SmallOperations) {
    EXPECT_EQ(TBrisel::IntToStrPad(5, "0", 42), "00042");
    EXPECT_EQ(TBrisel::IntToStrPad(2, "0", 123), "123");
    std::uint8_t m = 0, s = 0, f = 0;
    TBrisel::LBAToMSF(4650, m, s, f);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(TBrisel::MSFToLBA(0, 1, 2, 0), 4650u);
    EXPECT_EQ(TBrisel::MSFToLBA(1, 0, 0, 1), 270001u);

    TBrisel b;
    b.ImageSectors = 120;
    EXPECT_EQ(b.GetImageSectors(), 300);
    b.WritePostGap = false;
    EXPECT_EQ(b.GetImageSectors(), 120);
    b.ImageSectors = 5000;
    b.WritePostGap = true;
    EXPECT_EQ(b.GetImageSectors(), 5000);

    EXPECT_FALSE(b.Operation().CancelRequest);
    b.CancelOperation();
    EXPECT_TRUE(b.Operation().CancelRequest);
}

TEST(Brisel, EventsOfTheTreeComeFromTheComponent) {
    TBrisel b;
    int files = 0;
    b.OnAddFile = [&](TBrisel* sender, const std::string& fullPath, std::string& longName, std::string&, DateTime&, int,
                      std::int64_t size, bool& skip) {
        EXPECT_EQ(sender, &b);
        EXPECT_EQ(fullPath, "/src/a.txt");
        EXPECT_EQ(size, 10);
        longName = "renamed.txt";
        skip = false;
        ++files;
    };
    SearchRecord record;
    record.Name = "a.txt";
    record.Size = 10;
    record.Attributes = 0x20;
    ASSERT_TRUE(b.Tree().AddFile(b.Tree().RootDir(), record, 0, "/src/a.txt"));
    EXPECT_EQ(files, 1);
    EXPECT_NE(b.Tree().FindChild(b.Tree().RootDir(), "renamed.txt"), nullptr);
}

TEST(Brisel, MainThreadInvokerCarriesCallsOver) {
    TBrisel b;
    // Without an invoker the call runs where it was raised.
    std::thread::id ranOn;
    std::thread([&] { b.InvokeInMainThread([&] { ranOn = std::this_thread::get_id(); }); }).join();
    EXPECT_NE(ranOn, std::this_thread::get_id());

    QueuedInvoker queue;
    b.SetMainThreadInvoker(&queue);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        b.InvokeInMainThread([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    queue.RunUntil([&] { return returned.load(); });
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

namespace {
class BriselOnDrive : public RecorderFixture {};
}  // namespace

TEST_F(BriselOnDrive, WriteSpeedIsSentBeforeItIsStored) {
    B().ReadSpeed = 4234;
    B().SetWriteSpeed(2822);
    EXPECT_EQ(B().WriteSpeed, 2822);
    const auto speeds = Tap().SentWith(0xBB);
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(Be16(speeds[0].cdb.data() + 2), 4234);
    EXPECT_EQ(Be16(speeds[0].cdb.data() + 4), 2822);
    B().ReadSpeed = 0;
    B().SetWriteSpeed(0);  // 0 asks for the drive's maximum
    EXPECT_EQ(Be16(Tap().SentWith(0xBB).back().cdb.data() + 2), 0xFFFF);
    EXPECT_EQ(Be16(Tap().SentWith(0xBB).back().cdb.data() + 4), 0xFFFF);
    EXPECT_TRUE(B().ASPIInitialized());
}

TEST_F(BriselOnDrive, LayoutForADiscStartsAtTheNextSession) {
    Insert(vrec::MediaKind::CdR);
    WriteSession(1000, false);
    B().IdVolume = "VOLUME";
    B().DoDebug = true;
    ASSERT_TRUE(B().ComputeLayout(0, /*forWrite=*/true));
    EXPECT_EQ(B().SessionStart, 1002u + 11400u);
    EXPECT_EQ(B().Layout().SessionStart, B().SessionStart);
    EXPECT_EQ(B().Operation().MediaTypeCode.load(), kMediaCdR);
    EXPECT_GT(B().ImageSectors, 0);
    EXPECT_TRUE(B().DoDebug);  // the layout turns the trace off only while it queries
    ASSERT_TRUE(B().BuildImageHead(0));
    EXPECT_EQ(B().ImageHead().size() % 2048, 0u);
    // For an image file the session starts at 0 whatever the disc says.
    ASSERT_TRUE(B().ComputeLayout(1));
    EXPECT_EQ(B().SessionStart, 0u);
}

// A new session that would start inside the files the tree keeps from the
// disc (a stale or damaged volume size at the start of an overwritable disc)
// would overwrite them: the layout for the write fails and says where.
TEST_F(BriselOnDrive, SessionStartInsideTheKeptFilesFailsTheLayout) {
    Insert(vrec::MediaKind::DvdRam);
    WriteVolumeDescriptor(100);
    SearchRecord record;
    record.Name = "OLD.BIN";
    record.Size = 10 * 2048;
    ASSERT_TRUE(B().Tree().AddFile(B().Tree().RootDir(), record, 150, std::string()));
    EXPECT_FALSE(B().ComputeLayout(0, true));
    EXPECT_EQ(B().LayoutError, write_texts::SessionStartInsideData(100, 160));
    EXPECT_EQ(B().LayoutError, "Начало новой сессии (сектор 100) лежит внутри данных диска (до сектора 160)");

    // Behind the kept files it is fine.
    WriteVolumeDescriptor(160);
    EXPECT_TRUE(B().ComputeLayout(0, true));
    EXPECT_EQ(B().SessionStart, 160u);
    EXPECT_EQ(B().LayoutError, "");
}

// A start that cannot be found fails the layout for a write: sector 0 would
// overwrite the disc's start.
TEST_F(BriselOnDrive, FailedSessionStartIsReported) {
    std::string error;
    ASSERT_TRUE(Drive().RemoveDisc(&error)) << error;
    EXPECT_FALSE(B().ComputeLayout(0, true));
    EXPECT_EQ(B().LayoutError, write_texts::kNoSessionStart);
    EXPECT_EQ(B().SessionStart, 0u);
    // Sizing a project asks the drive nothing and never fails for it.
    EXPECT_TRUE(B().ComputeLayout(0));
    EXPECT_EQ(B().LayoutError, "");
    bool reported = false;
    for (const TraceLine& line : Trace())
        if (line.text == ">>> Ошибка получения следующего адреса записи" && line.type == 0) reported = true;
    EXPECT_TRUE(reported);
}

// One READ asks for as many sectors as the drive's host adapter takes in one
// transfer: the kernel's limit for sr0 (on adapter 1, where adapter 0 has no
// drive and so the safe 64 KiB), through the pass-through layer.
class ReadRunTest : public RecorderFixture {};

TEST_F(ReadRunTest, SectorsPerReadFollowTheAdapterOfTheDrive) {
    struct Case {
        std::uint32_t queueLimit, sectors;
    } const cases[] = {
        {0, 32},                  // limits unreadable: 64 KiB
        {120 * 1024, 60},         // a USB bridge
        {512 * 1024, 256},        // the virtual recorder's default
        {16 * 1024 * 1024, 512},  // capped at 1 MiB
        {1000, 1},                // less than a sector: one at a time
    };
    for (const Case& c : cases) {
        system_.queueLimit = c.queueLimit;
        Start(vrec::DriveConfig{});
        ASSERT_EQ(B().Adapter, 1);
        EXPECT_EQ(B().ReadRunSectors(), c.sectors) << c.queueLimit;
    }
    // No drive selected, no adapter's word: 64 KiB.
    EXPECT_EQ(TBrisel().ReadRunSectors(), 32u);
}

// A long READ gets the time a drive reading a CD at single speed needs for
// it (a command that times out makes the kernel reset the drive); short
// ones keep ten seconds.
TEST_F(ReadRunTest, LongReadsGetLongerTimeouts) {
    Insert(vrec::MediaKind::DvdPlusRw);
    std::vector<std::uint8_t> buffer(512 * 2048);
    const std::pair<std::uint16_t, unsigned> cases[] = {{1, 10000}, {32, 10000}, {256, 10240}, {512, 20480}};
    for (const auto& [sectors, timeoutMs] : cases) {
        B().ReadSectors(0, sectors, buffer.data(), sectors * 2048u);
        EXPECT_EQ(system_.lastTimeoutMs.load(), timeoutMs) << sectors;
    }
}
