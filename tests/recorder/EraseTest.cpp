// Blanking of rewritable discs on the virtual recorder: the command sent, the
// waiting thread with its progress, the one OnEraseDone in the main thread.
#include "RecorderTestSupport.h"

#include "recorder/EraseThread.h"
#include "recorder/MediaTables.h"

#include <thread>

using namespace corvana;
using namespace corvana::testing;
using vrec::MediaKind;

namespace {

// Hands the end of a blanking to the test's thread, noting the progress the
// component shows at that moment.
class EndProbe : public MainThreadInvoker {
public:
    explicit EndProbe(TBrisel*& component) : component_(component) {}
    void Invoke(const std::function<void()>& call) override {
        progressAtEnd = component_->EraseProgress();
        erasingAtEnd = component_->Erasing.load();
        queue.Invoke(call);
    }
    QueuedInvoker queue;
    std::atomic<int> progressAtEnd{-1};
    std::atomic<bool> erasingAtEnd{false};

private:
    TBrisel*& component_;
};

class Erase : public RecorderFixture {
protected:
    void SetUp() override {
        RecorderFixture::SetUp();
        Attach();
    }

    void Attach() {
        component_ = brisel_.get();
        B().SetMainThreadInvoker(&probe_);
        mainThread_ = std::this_thread::get_id();
        B().OnEraseDone = [this](TSCSIDevice* sender, bool withError) {
            EXPECT_EQ(sender, component_);
            EXPECT_EQ(std::this_thread::get_id(), mainThread_);
            EXPECT_FALSE(component_->Erasing);
            ++events_;
            withError_ = withError;
        };
        clock_.onSleep = [this] {
            if (std::this_thread::get_id() == mainThread_) return;
            std::lock_guard lock(samplesMutex_);
            samples_.push_back(component_->EraseProgress());
        };
    }

    void TearDown() override {
        clock_.onSleep = nullptr;
        RecorderFixture::TearDown();
    }

    // Runs the main loop until the blanking has delivered its end.
    void WaitForEnd() {
        probe_.queue.RunUntil([this] { return !B().Erasing.load(); });
        B().WaitForErase();
    }

    void ResetObservations() {
        std::lock_guard lock(samplesMutex_);
        samples_.clear();
        events_ = 0;
        withError_ = false;
        probe_.progressAtEnd = -1;
    }

    std::vector<int> Samples() {
        std::lock_guard lock(samplesMutex_);
        return samples_;
    }

    // Progress never falls and never shows more than 100; the end shows 100.
    void ExpectProgressRoseTo100() {
        // A drive that is ready at once gives no samples: the display jumps to 100.
        const std::vector<int> samples = Samples();
        for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_LE(samples[i - 1], samples[i]) << i;
        for (int s : samples) EXPECT_LE(s, 100);
        EXPECT_EQ(probe_.progressAtEnd.load(), 100);
        EXPECT_TRUE(probe_.erasingAtEnd.load());
    }

    void ExpectStartLine(const std::string& media) {
        bool found = false;
        for (const TraceLine& line : Trace())
            if (line.text.rfind(">>> Стирание диска " + media + " на ", 0) == 0) {
                found = true;
                EXPECT_EQ(line.type, 1);
                EXPECT_NE(line.text.find(" KB/s)"), std::string::npos) << line.text;
            }
        EXPECT_TRUE(found) << media;
    }

    TBrisel* component_ = nullptr;
    EndProbe probe_{component_};
    std::thread::id mainThread_;
    std::atomic<int> events_{0};
    std::atomic<bool> withError_{false};
    std::mutex samplesMutex_;
    std::vector<int> samples_;
};

}  // namespace

TEST_F(Erase, CdRwQuickAndFull) {
    for (std::uint8_t type : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(type));
        Insert(MediaKind::CdRw);
        WriteSession(300, false);
        ASSERT_EQ(B().GetSessionCount(), 1);
        ResetObservations();
        Tap().Clear();
        ASSERT_TRUE(B().EraseDisc(type));
        WaitForEnd();
        EXPECT_EQ(events_.load(), 1);
        EXPECT_FALSE(withError_.load());
        ExpectProgressRoseTo100();
        const auto blanks = Tap().SentWith(0xA1);
        ASSERT_EQ(blanks.size(), 1u);
        EXPECT_EQ(blanks[0].cdb[1], 0x10 + type);
        EXPECT_EQ(B().BlankingType, type);
        EXPECT_EQ(B().GetDiscStatus(), 0);
        EXPECT_EQ(B().GetSessionCount(), 0);
        ExpectStartLine("CD-RW");
        EXPECT_EQ(B().EraseProgress(), 0);
    }
}

TEST_F(Erase, DvdRw) {
    Insert(MediaKind::DvdRw, 0, /*sequential=*/true);
    WriteSession(1000, false);
    ASSERT_GE(B().GetSessionCount(), 1);
    ASSERT_TRUE(B().EraseDisc(0));
    WaitForEnd();
    EXPECT_EQ(events_.load(), 1);
    EXPECT_FALSE(withError_.load());
    ExpectProgressRoseTo100();
    EXPECT_EQ(Tap().SentWith(0xA1).at(0).cdb[1], 0x10);
    EXPECT_EQ(B().GetDiscStatus(), 0);
    ExpectStartLine("DVD-RW");
}

TEST_F(Erase, DvdPlusRwBothTypes) {
    struct Case {
        std::uint8_t type;
        std::uint32_t writes;
    };
    // A small disc, so that the full type's overwrite stays short here.
    const std::int32_t capacity = 8192;
    for (const Case c : {Case{1, 65}, Case{0, capacity / 32}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Insert(MediaKind::DvdPlusRw, capacity);
        ASSERT_TRUE(B().FormatBlankDvdPlusRw());
        WriteVolumeDescriptor(5000);
        ASSERT_EQ(B().FindFileSystemSize(), 5000u);
        ResetObservations();
        Tap().Clear();
        ASSERT_TRUE(B().EraseDisc(c.type));
        WaitForEnd();
        EXPECT_EQ(events_.load(), 1);
        EXPECT_FALSE(withError_.load());
        ExpectProgressRoseTo100();
        const auto formats = Tap().SentWith(0x04);
        ASSERT_EQ(formats.size(), 1u);
        // The list of a 12 cm disc, with the size this disc offers.
        EXPECT_EQ(formats[0].dataOut,
                  (std::vector<std::uint8_t>{0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x20, 0x00, 0x98, 0, 0, 0}));
        const auto writes = Tap().SentWith(0x2A);
        ASSERT_EQ(writes.size(), c.writes);
        EXPECT_EQ(Be32(writes.back().cdb.data() + 2), (c.writes - 1) * 32);
        const auto closes = Tap().SentWith(0x5B);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].cdb[2], 3);
        EXPECT_EQ(B().FindFileSystemSize(), 0u);
        ExpectStartLine("DVD+RW");
    }
}

// A BD-RE is blanked by formatting it again: quick keeps its spare areas
// (30h subtype 00b), full certifies (subtype 10b); the file system is gone.
TEST_F(Erase, BdReIsFormattedAgain) {
    for (const std::uint8_t type : {std::uint8_t{1}, std::uint8_t{0}}) {
        SCOPED_TRACE(static_cast<int>(type));
        Insert(MediaKind::BdRe);
        ASSERT_TRUE(B().FormatBdRe(false));
        WriteVolumeDescriptor(5000);
        ASSERT_EQ(B().FindFileSystemSize(), 5000u);
        ResetObservations();
        Tap().Clear();
        ASSERT_TRUE(B().EraseDisc(type));
        WaitForEnd();
        EXPECT_EQ(events_.load(), 1);
        EXPECT_FALSE(withError_.load());
        const auto formats = Tap().SentWith(0x04);
        ASSERT_EQ(formats.size(), 1u);
        ASSERT_EQ(formats[0].dataOut.size(), 12u);
        EXPECT_EQ(formats[0].dataOut[8], (0x30 << 2) | (type == 1 ? 0 : 2));
        EXPECT_EQ(B().FindFileSystemSize(), 0u);
        ExpectStartLine("BD-RE");
    }
}

TEST_F(Erase, DvdPlusRwFormatIsRetriedOnce) {
    Insert(MediaKind::DvdPlusRw, 4096);
    vrec::Faults faults;
    faults.commands.push_back({0x04, vrec::Sense{3, 0x31, 0x01}, false, 0, 1});
    SetFaults(faults);
    ASSERT_TRUE(B().EraseDisc(1));
    WaitForEnd();
    EXPECT_FALSE(withError_.load());
    const auto ops = Tap().Ops();
    const auto first = std::find(ops.begin(), ops.end(), 0x04);
    ASSERT_NE(first, ops.end());
    ASSERT_LT(first + 2, ops.end());
    EXPECT_EQ(first[1], 0x01);  // REZERO UNIT between the two
    EXPECT_EQ(first[2], 0x04);
    EXPECT_EQ(Tap().Count(0x04), 2u);

    // A second refusal ends the blanking at once, as an error.
    Insert(MediaKind::DvdPlusRw, 4096);
    faults.commands[0].count = 2;
    SetFaults(faults);
    ResetObservations();
    EXPECT_FALSE(B().EraseDisc(1));
    EXPECT_EQ(events_.load(), 1);
    EXPECT_TRUE(withError_.load());
    EXPECT_FALSE(B().Erasing);
}

TEST_F(Erase, DvdRamBothTypes) {
    for (std::uint8_t type : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(type));
        Insert(MediaKind::DvdRam);
        WriteVolumeDescriptor(3000);
        ASSERT_EQ(B().FindFileSystemSize(), 3000u);
        ResetObservations();
        Tap().Clear();
        ASSERT_TRUE(B().EraseDisc(type));
        WaitForEnd();
        EXPECT_EQ(events_.load(), 1);
        EXPECT_FALSE(withError_.load());
        ExpectProgressRoseTo100();
        EXPECT_EQ(Tap().Count(0xA1), 0u);
        if (type == 1) {
            EXPECT_EQ(Tap().Count(0x04), 0u);
            EXPECT_EQ(Tap().Count(0x2A), 11u + 65u);
        } else {
            const auto formats = Tap().SentWith(0x04);
            ASSERT_EQ(formats.size(), 1u);
            EXPECT_EQ(formats[0].dataOut, (std::vector<std::uint8_t>{0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20,
                                                                     0x00, 0x00, 0x08, 0x00}));
        }
        EXPECT_EQ(B().FindFileSystemSize(), 0u);
        ExpectStartLine("DVD-RAM");
    }
}

// A quick blank of DVD-RAM is a row of WRITEs: any one refused leaves the old
// file system readable, and the blanking is an error, whether the refusal
// comes before the blanking thread starts or while it runs.
// The zeros that hide the old file system must reach the disc: a refused
// flush ends the blanking as an error.
TEST_F(Erase, DvdPlusRwWithARefusedFlushIsAnError) {
    Insert(MediaKind::DvdPlusRw, 4096);
    vrec::Faults faults;
    faults.commands.push_back({0x35, vrec::Sense{3, 0x0C, 0x00}, false, 0, 1});
    SetFaults(faults);
    ASSERT_TRUE(B().EraseDisc(1));
    WaitForEnd();
    EXPECT_EQ(events_.load(), 1);
    EXPECT_TRUE(withError_.load());
    EXPECT_EQ(Tap().Count(0x5B), 0u);
}

TEST_F(Erase, DvdRamQuickBlankWithARefusedWriteIsAnError) {
    for (std::uint32_t skip : {0u, 5u, 11u, 40u}) {
        SCOPED_TRACE(skip);
        Insert(MediaKind::DvdRam);
        WriteVolumeDescriptor(3000);
        vrec::Faults faults;
        faults.commands.push_back({0x2A, vrec::Sense{3, 0x0C, 0x00}, false, skip, 0});
        SetFaults(faults);
        ResetObservations();
        Tap().Clear();
        const bool started = B().EraseDisc(1);
        if (started) WaitForEnd();
        EXPECT_EQ(started, skip >= 11) << "the first 11 blocks are written before the thread starts";
        EXPECT_EQ(events_.load(), 1);
        EXPECT_TRUE(withError_.load());
        EXPECT_FALSE(B().Erasing);
        // No WRITE after the refused one.
        EXPECT_EQ(Tap().Count(0x2A), skip + 1);
        SetFaults(vrec::Faults{});
    }
}

// The blanking thread must not rebuild the drive table: that could renumber
// the drives under the component that is using one.
TEST_F(Erase, TheBlankingThreadDoesNotScanTheDrives) {
    Insert(MediaKind::CdRw);
    WriteSession(300, false);
    const int scans = system_.listings.load();
    const std::uint8_t adapter = B().Adapter, target = B().Target, lun = B().Lun;
    ASSERT_TRUE(B().EraseDisc(1));
    WaitForEnd();
    EXPECT_FALSE(withError_.load());
    EXPECT_EQ(system_.listings.load(), scans);
    EXPECT_EQ(B().Adapter, adapter);
    EXPECT_EQ(B().Target, target);
    EXPECT_EQ(B().Lun, lun);
}

TEST_F(Erase, DriveThatStaysBusyIsReportedAsAnError) {
    Insert(MediaKind::CdRw);
    WriteSession(300, false);
    SetLongOpPolls(1000000);
    ASSERT_TRUE(B().EraseDisc(0));
    WaitForEnd();
    EXPECT_EQ(events_.load(), 1);
    EXPECT_TRUE(withError_.load());
    ExpectProgressRoseTo100();
}

TEST_F(Erase, DvdPlusRwThatNeverStartsFormattingEndsWithinItsBound) {
    Insert(MediaKind::DvdPlusRw, 4096);
    SetLongOpPolls(1000000);
    const std::uint64_t before = clock_.SleptMs();
    ASSERT_TRUE(B().EraseDisc(1));
    WaitForEnd();
    EXPECT_EQ(events_.load(), 1);
    EXPECT_TRUE(withError_.load());
    ExpectProgressRoseTo100();  // a busy drive never shows more than 100
    EXPECT_EQ(Tap().Count(0x2A), 0u);
    EXPECT_LT(clock_.SleptMs() - before, 2 * kFormatWaitLimitMs);
}

TEST_F(Erase, NotReadyDriveStartsNothing) {
    Insert(MediaKind::CdRw);
    vrec::Faults faults;
    faults.notReadyPolls = 1000000;
    SetFaults(faults);
    EXPECT_FALSE(B().EraseDisc(1));
    EXPECT_FALSE(B().Erasing);
    EXPECT_EQ(Tap().Count(0xA1), 0u);
    probe_.queue.RunPending();
    EXPECT_EQ(events_.load(), 0);
}

TEST_F(Erase, RefusedBlankReportsAtOnce) {
    Insert(MediaKind::CdR);
    EXPECT_FALSE(B().EraseDisc(1));
    EXPECT_EQ(Tap().Count(0xA1), 1u);
    EXPECT_EQ(events_.load(), 1);  // on this thread, before EraseDisc returned
    EXPECT_TRUE(withError_.load());
    EXPECT_FALSE(B().Erasing);
    EXPECT_FALSE(B().LastErrorText().empty());
}

TEST(EraseEstimates, ProgressUnitsPerMediaAndType) {
    EXPECT_EQ(TEraseThread::EstimateTime(kMediaCdRw, 1), 150);
    EXPECT_EQ(TEraseThread::EstimateTime(kMediaCdRw, 0), 4500);
    EXPECT_EQ(TEraseThread::EstimateTime(kMediaDvdRwSequential, 1), 600);
    EXPECT_EQ(TEraseThread::EstimateTime(kMediaDvdRw, 1), 180);
    EXPECT_EQ(TEraseThread::EstimateTime(kMediaDvdPlusRw, 0), 4440);
    EXPECT_EQ(TEraseThread::EstimateTime(kMediaCdRw, 7), 4500);
    EXPECT_EQ(TEraseThread::EstimateTime(kMediaDvdRam, 7), 8880);
}
