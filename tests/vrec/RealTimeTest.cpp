// Real-time mode with a manual clock: writes paced by the speed, the drive
// buffer, underruns with and without BUFE, long operations that last their time.
#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::HostSettings;
using corvana::vrec::MediaKind;
using corvana::vrec::TimeMode;

// Exactly 32 writes of 32 blocks: 32 × 32 × 2048 = 2,097,152 bytes, which is why the tests fill
// the buffer with 32 WriteNext calls.
constexpr std::uint64_t kBuffer = 2048 * 1024;
constexpr std::uint64_t kDvd8x = 11080;  // kB/s

class RealTimeTest : public DriveFixture {
protected:
    // Each test starts with a DVD-R in incremental mode with BUFE set, real-time pacing and 8x
    // writing; a test that changes the disc sets up the write page and the speed again itself.
    void SetUp() override {
        DriveFixture::SetUp();
        HostSettings s;
        s.time = TimeMode::RealTime;
        ASSERT_TRUE(host_->SetSettings(s));
        Insert(MediaKind::DvdR);
        ASSERT_TRUE(SetDvdIncremental(Drive()).Good());
        SetSpeed(kDvd8x);
    }
    // SET STREAMING descriptor: bytes 12-15 and 20-23 are sizes in kB, bytes 16-19 and 24-27 times
    // in ms, so kbs per 1000 ms gives kbs kB/s for both reading and writing; the 28 in the CDB is
    // the length of this list.
    void SetSpeed(std::uint32_t kbs) {
        Bytes perf(28, 0);
        corvana::vrec::Put32(&perf[12], kbs);
        corvana::vrec::Put32(&perf[16], 1000);
        corvana::vrec::Put32(&perf[20], kbs);
        corvana::vrec::Put32(&perf[24], 1000);
        ASSERT_TRUE(Exec(Drive(), {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28}, 0, perf).Good());
    }
    // READ BUFFER CAPACITY: bytes 8-11 of the 12-byte reply hold the free space in bytes, which
    // the tests compare with kBuffer.
    std::uint32_t FreeBuffer() { return Exec(Drive(), {0x5C, 0, 0, 0, 0, 0, 0, 0, 12}, 12).U32(8); }
    void ClearBufe() {
        Bytes p = WritePage(Drive());
        // Bit 6 of byte 2 of page 05h is BUFE; with it cleared, an underrun fails the next write.
        p[2] &= ~0x40;
        ASSERT_TRUE(ModeSelect(Drive(), p).Good());
    }
    std::int32_t lba_ = 0;
    // lba_ advances only on a GOOD reply, so after a failed write the next call retries the same
    // address.
    Answer WriteNext() {
        Answer a = Write(Drive(), lba_, 32);
        if (a.Good()) lba_ += 32;
        return a;
    }
};

TEST_F(RealTimeTest, WritesArePacedByTheWriteSpeedOnceTheBufferIsFull) {
    std::uint64_t start = clock_.SleptUs();
    for (int i = 0; i < 32; ++i)  // 2 MiB: fills the buffer without waiting
        ASSERT_TRUE(WriteNext().Good());
    EXPECT_EQ(clock_.SleptUs(), start) << "the host is faster than the disc until the buffer is full";
    EXPECT_EQ(FreeBuffer(), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(WriteNext().Good());
    // Each write is 32 × 2048 = 65,536 bytes, so 100 paced writes at 11,080,000 B/s wait 6,553,600
    // / 11,080,000 s ≈ 591,480 µs; the 1% margin is about 5,915 µs.
    double expected = 100.0 * 65536 / (kDvd8x * 1000.0) * 1e6;
    EXPECT_NEAR(double(clock_.SleptUs() - start), expected, expected * 0.01);
    EXPECT_EQ(Rec().State().underruns, 0u);
}

TEST_F(RealTimeTest, TheBufferDrainsWhileTheHostWaits) {
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(WriteNext().Good());
    clock_.Advance(100'000);  // 100 ms at 8x records about 1.1 MB
    std::uint32_t free = FreeBuffer();
    // 100 ms at 11,080 kB/s frees 1,108,000 bytes; the margin of 2048 allows one block of
    // rounding.
    EXPECT_NEAR(free, kDvd8x * 100.0, 2048.0);
    ASSERT_TRUE(Sync(Drive()).Good());
    EXPECT_EQ(FreeBuffer(), kBuffer) << "the flush recorded the rest";
}

TEST_F(RealTimeTest, UnderrunWithBufeIsCountedAndRecovered) {
    // Forty writes are 2.5 MiB: 32 fill the buffer and 8 more are paced, so the buffer is full
    // when the stall begins.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(WriteNext().Good());
    clock_.Advance(1'000'000);  // the host stalls for a second: the buffer runs dry
    Answer next = WriteNext();
    EXPECT_TRUE(next.Good()) << next.SenseText();
    EXPECT_EQ(Rec().State().underruns, 1u);
    EXPECT_EQ(Rec().State().fatalUnderruns, 0u);
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[5] & 0x20, 0) << "not damaged";
}

TEST_F(RealTimeTest, UnderrunWithoutBufeFailsTheNextWrite) {
    ClearBufe();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(WriteNext().Good());
    clock_.Advance(1'000'000);
    Answer next = WriteNext();
    EXPECT_EQ(next.SenseText(), "3/0C/09") << "loss of streaming";
    EXPECT_EQ(Rec().State().underruns, 1u);
    EXPECT_EQ(Rec().State().fatalUnderruns, 1u);
    Answer ti = TrackInfo(Drive(), 1, 1);
    EXPECT_EQ(ti.data[5] & 0x20, 0x20) << "the track is damaged";
    EXPECT_TRUE(NwaValid(ti)) << "writing may resume at the next writable address";
}

TEST_F(RealTimeTest, UnderrunNoticedByABufferQueryFailsTheNextWrite) {
    ClearBufe();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(WriteNext().Good());
    clock_.Advance(1'000'000);
    // With BUFE cleared, the buffer query alone registers the fatal underrun, before any write is
    // sent.
    EXPECT_EQ(FreeBuffer(), kBuffer) << "the drive has recorded everything";
    EXPECT_EQ(Rec().State().fatalUnderruns, 1u);
    EXPECT_EQ(WriteNext().SenseText(), "3/0C/09");
    // WriteNext kept lba_ after the failure, so this write goes to the same address and succeeds.
    EXPECT_TRUE(WriteNext().Good()) << "only the next write fails";
}

TEST_F(RealTimeTest, DvdPlusMediaLinkLosslesslyEvenWithoutBufe) {
    // The new disc replaces the DVD-R of SetUp, so BUFE is cleared and the speed set again for the
    // DVD+R.
    Insert(MediaKind::DvdPlusR);
    ClearBufe();
    SetSpeed(kDvd8x);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(WriteNext().Good());
    clock_.Advance(1'000'000);
    EXPECT_TRUE(WriteNext().Good());
    EXPECT_EQ(Rec().State().underruns, 1u);
    EXPECT_EQ(Rec().State().fatalUnderruns, 0u);
}

TEST_F(RealTimeTest, ImmediateBlankLastsItsTimeWithProgress) {
    Insert(MediaKind::CdRw);
    ASSERT_TRUE(Blank(Drive(), 0, true).Good());
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/04/07");
    // A full blank at 24x (4234 kB/s) of an 80-minute CD-RW: 359849 blocks.
    double seconds = 359849.0 * 2048 / (4234.0 * 1000 * 2048 / 2352);
    // 359849 blocks × 2352 raw bytes / 4,234,000 B/s ≈ 199.9 s (the 2048/2352 factor turns the raw
    // rate into a user-data rate); this advances half of it, about 99.95 s.
    clock_.Advance(static_cast<std::uint64_t>(seconds * 1e6 / 2));
    Answer half = RequestSense(Drive());
    ASSERT_EQ(half.data[12], 0x04);
    // Byte 12 is the ASC of the fixed sense data and bytes 16-17 the progress out of 65536, so
    // half done reads about 8000h.
    double progress = (half.data[16] << 8 | half.data[17]) / 65536.0;
    EXPECT_NEAR(progress, 0.5, 0.01);
    // The extra 1 ms covers the microseconds dropped when each half was cut to an integer.
    clock_.Advance(static_cast<std::uint64_t>(seconds * 1e6 / 2) + 1000);
    EXPECT_TRUE(Tur(Drive()).Good());
    EXPECT_EQ(clock_.SleptUs(), 0u) << "immediate: the command itself did not wait";
}

TEST_F(RealTimeTest, InstantModeNeverSleeps) {
    HostSettings s;
    // A default HostSettings replaces the real-time setting made in SetUp, so the final check can
    // require that nothing waited.
    ASSERT_TRUE(host_->SetSettings(s));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(WriteNext().Good());
    ASSERT_TRUE(Sync(Drive()).Good());
    ASSERT_TRUE(Close(Drive(), 1, 1).Good());
    ASSERT_TRUE(Close(Drive(), 2).Good());
    EXPECT_EQ(clock_.SleptUs(), 0u);
}

}  // namespace
}  // namespace vrectest
