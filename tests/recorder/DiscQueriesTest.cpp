// Disc, session and track queries against the virtual recorder.
#include "RecorderTestSupport.h"

#include "recorder/MediaTables.h"

using namespace corvana;
using namespace corvana::testing;
using vrec::MediaKind;

namespace {

// Each test runs against the fixture's virtual recorder; Insert and WriteSession change the disc
// that B() then queries.
class DiscQueries : public RecorderFixture {};

}  // namespace

TEST_F(DiscQueries, BlankCdR) {
    Insert(MediaKind::CdR);
    EXPECT_EQ(B().GetMediaType(), kMediaCdR);
    EXPECT_EQ(B().GetDiscStatus(), 0);
    EXPECT_EQ(B().GetSessionCount(), 0);
    EXPECT_EQ(B().GetNextWritableAddress(), 0u);
    ASSERT_TRUE(B().ReadTrackInfo(1));
    // On a blank CD-R the first track is the open, invisible one, and its free blocks are all the
    // free space the disc has.
    const std::uint32_t invisibleFree = B().TrackInfo().freeBlocks;
    EXPECT_GT(invisibleFree, 350000u);
    EXPECT_EQ(B().GetFreeBlocks(), invisibleFree);
    EXPECT_FALSE(B().IsDiscErasable());
    // The ATIP's last possible lead-out start, 79:59:74, is LBA 359849 (MSF
    // 00:02:00 is LBA 0): the blocks before it are the capacity.
    EXPECT_EQ(B().GetDiscCapacity(), 359849u);

    const TDisc disc = B().GetDiscInfo();
    EXPECT_TRUE(disc.Ready);
    EXPECT_EQ(disc.Profile, 0x0009);
    EXPECT_EQ(disc.MediaText, "CD-R");
    EXPECT_EQ(disc.DiscStatus, 0);
    EXPECT_EQ(disc.Used, 0u);
    EXPECT_EQ(disc.BlockSize, 2048u);
    EXPECT_FALSE(disc.Erasable);
}

// Finalizing closes the disc, so no track is left open and the free blocks drop to 0.
TEST_F(DiscQueries, ClosedCdHasNoRoomLeft) {
    Insert(MediaKind::CdR);
    WriteSession(1000, /*finalize=*/true);
    EXPECT_EQ(B().GetDiscStatus(), 2);
    EXPECT_EQ(B().GetSessionCount(), 1);
    EXPECT_EQ(B().GetFreeBlocks(), 0u);
    const TDisc disc = B().GetDiscInfo();
    EXPECT_EQ(disc.DiscStatus, 2);
    EXPECT_EQ(disc.FirstSession, 1);
    EXPECT_EQ(disc.LastSession, 1);
    EXPECT_EQ(disc.LastSessionState, 3);
}

TEST_F(DiscQueries, AppendableCdCountsOnlySessionsWithData) {
    Insert(MediaKind::CdR);
    WriteSession(1000, false);
    WriteSession(500, false);
    ASSERT_TRUE(B().ReadDiscInfo());
    // The drive counts the empty session that is open for the next write.
    EXPECT_EQ(B().DiscInfoBuffer().SessionCount(), 3u);
    EXPECT_EQ(B().DiscInfoBuffer().LastSessionState(), 0);
    EXPECT_EQ(B().GetDiscStatus(), 1);
    EXPECT_EQ(B().GetSessionCount(), 2);

    // Session 1: 1000 data blocks + 2 run-out; session 2 starts after lead-out,
    // lead-in and pre-gap, session 3 after the shorter later lead-out.
    const std::uint32_t second = 1002 + 11400;
    // Worked: the second session starts at 1002 + 11400 = 12402, and the third at 12402 + 502 +
    // 6900 = 19804.
    const std::uint32_t third = second + 502 + 6900;
    EXPECT_EQ(B().GetNextWritableAddress(), third);
    ASSERT_TRUE(B().GetNewSessionStart());
    EXPECT_EQ(B().SessionStart, third);
    const TDisc disc = B().GetDiscInfo();
    EXPECT_EQ(disc.FirstSession, 1);
    EXPECT_EQ(disc.LastSession, 2);
    EXPECT_EQ(disc.DiscStatus, 1);
}

// Both overwritable DVD kinds have no sessions to follow, so the next session's start comes from
// the volume size found in the ISO 9660 descriptor.
TEST_F(DiscQueries, OverwritableDvdWithFileSystemGrowsBehindIt) {
    for (MediaKind kind : {MediaKind::DvdPlusRw, MediaKind::DvdRam}) {
        SCOPED_TRACE(std::string(vrec::MediaName(kind)));
        Insert(kind);
        if (kind == MediaKind::DvdPlusRw) {
            ASSERT_TRUE(B().FormatBlankDvdPlusRw());
        }
        WriteVolumeDescriptor(100000);
        const std::uint8_t code = B().GetMediaType();
        EXPECT_EQ(code, kind == MediaKind::DvdPlusRw ? kMediaDvdPlusRw : kMediaDvdRam);
        EXPECT_EQ(B().FindFileSystemSize(), 100000u);
        EXPECT_EQ(B().GetNextWritableAddress(), 100000u);
        ASSERT_TRUE(B().GetNewSessionStart());
        EXPECT_EQ(B().SessionStart, 100000u);
        ASSERT_TRUE(B().ReadDiscInfo());
        ASSERT_TRUE(B().ReadTrackInfo(static_cast<std::uint8_t>(B().DiscInfoBuffer().LastTrackInLastSession())));
        const std::uint32_t trackSize = B().TrackInfo().trackSize;
        EXPECT_GT(trackSize, 100000u);
        // Free space is what lies behind the file system in the last track: trackSize minus the
        // 100000 sectors in use.
        EXPECT_EQ(B().GetFreeBlocks(), trackSize - 100000u);
        EXPECT_TRUE(B().IsDiscErasable());
    }
}

TEST_F(DiscQueries, DvdPlusRwWithoutFileSystemStartsAtZero) {
    Insert(MediaKind::DvdPlusRw);
    ASSERT_TRUE(B().FormatBlankDvdPlusRw());
    EXPECT_EQ(B().FindFileSystemSize(), 0u);
    // The stale 77 proves that GetNewSessionStart writes 0 rather than leaving the old value in
    // place.
    B().SessionStart = 77;
    EXPECT_TRUE(B().GetNewSessionStart());
    EXPECT_EQ(B().SessionStart, 0u);
    EXPECT_EQ(B().GetNextWritableAddress(), 0u);
}

// Sectors 16-32 that do not read say nothing of where the file system ends:
// that is no start at 0 (the new session would overwrite the old files),
// except on a DVD+RW that was never formatted and so holds nothing.
TEST_F(DiscQueries, UnreadableStartOfAnOverwritableDvdIsNoSessionStart) {
    for (MediaKind kind : {MediaKind::DvdPlusRw, MediaKind::DvdRam}) {
        SCOPED_TRACE(std::string(vrec::MediaName(kind)));
        Insert(kind);
        if (kind == MediaKind::DvdPlusRw) {
            ASSERT_TRUE(B().FormatBlankDvdPlusRw());
        }
        WriteVolumeDescriptor(100000);
        vrec::Faults faults;
        faults.unreadable.push_back({16, 32});
        SetFaults(faults);
        B().SessionStart = 77;
        // A false result must not be paired with SessionStart 0, which would overwrite the old
        // files.
        EXPECT_FALSE(B().GetNewSessionStart());
        // One readable sector among them is enough to know.
        faults.unreadable = {{17, 32}};
        SetFaults(faults);
        EXPECT_TRUE(B().GetNewSessionStart());
        EXPECT_EQ(B().SessionStart, 100000u);
        SetFaults(vrec::Faults{});
    }
    // A fresh, unformatted DVD+RW needs no readable sector: it holds nothing, so 0 is a valid
    // start.
    Insert(MediaKind::DvdPlusRw);
    B().SessionStart = 77;
    EXPECT_TRUE(B().GetNewSessionStart());
    EXPECT_EQ(B().SessionStart, 0u);
}

// With GET CONFIGURATION turned off, the media type has to come from the ATIP, which still tells
// CD-RW and CD-R apart.
TEST_F(DiscQueries, DriveWithoutGetConfigurationReadsTheAtip) {
    vrec::DriveConfig config;
    config.getConfiguration = false;
    Start(config);
    Insert(MediaKind::CdRw);
    EXPECT_EQ(B().GetMediaType(), kMediaCdRw);
    Insert(MediaKind::CdR);
    EXPECT_EQ(B().GetMediaType(), kMediaCdR);
    // Without a profile the summary has nothing to name a blank disc by.
    const TDisc disc = B().GetDiscInfo();
    EXPECT_TRUE(disc.Ready);
    EXPECT_EQ(disc.Profile, 0);
    EXPECT_TRUE(disc.MediaText.empty());
    EXPECT_EQ(disc.DiscStatus, 0);
}

TEST_F(DiscQueries, PressedDvd) {
    const std::string image = dir_.Path() + "/pressed.iso";
    {
        // Forty zeroed sectors (81920 bytes) are enough for a pressed disc image, since only the
        // media type and summary are checked.
        std::vector<std::uint8_t> sectors(40 * 2048, 0);
        std::FILE* f = std::fopen(image.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(sectors.data(), 1, sectors.size(), f);
        std::fclose(f);
    }
    std::string error;
    ASSERT_TRUE(Drive().InsertImage(image, MediaKind::DvdRom, &error)) << error;
    // The drive is only asked to settle after the image is swapped in; the test does not check the
    // call's result.
    B().TestUnitReady(5000);
    EXPECT_EQ(B().GetMediaType(), kMediaDvdRom);
    const TDisc disc = B().GetDiscInfo();
    EXPECT_TRUE(disc.Ready);
    EXPECT_EQ(disc.Profile, 0x0010);
    EXPECT_EQ(disc.MediaText, "DVD-ROM");
    EXPECT_FALSE(disc.Erasable);
}

TEST_F(DiscQueries, DvdPlusRDualLayerHasACodeButNoText) {
    Insert(MediaKind::DvdPlusRDl);
    EXPECT_EQ(B().GetMediaType(), kMediaDvdPlusRDl);
    const TDisc disc = B().GetDiscInfo();
    EXPECT_EQ(disc.Profile, 0x002B);
    // The profile maps to a media code, but the text table has no name for it, so the summary
    // shows the unknown-profile text.
    EXPECT_EQ(disc.MediaText, "???????");
    EXPECT_EQ(B().GetNextWritableAddress(), 0u);
    EXPECT_EQ(B().GetDiscCapacity(), 4173824u);
}

TEST_F(DiscQueries, NoDisc) {
    std::string error;
    ASSERT_TRUE(Drive().RemoveDisc(&error)) << error;
    Tap().Clear();
    const std::uint64_t before = clock_.SleptMs();
    const TDisc disc = B().GetDiscInfo();
    EXPECT_FALSE(disc.Ready);
    EXPECT_EQ(disc.Capacity, 0u);
    EXPECT_TRUE(disc.MediaText.empty());
    // Two TEST UNIT READY tries around one short WaitReady, nothing else.
    EXPECT_EQ(Tap().Ops(), (std::vector<std::uint8_t>{0x00, 0x51, 0x00}));
    EXPECT_EQ(clock_.SleptMs() - before, 5000u);

    EXPECT_EQ(B().GetMediaType(), kMediaUnknown);
    EXPECT_EQ(B().GetDiscStatus(), -1);
    EXPECT_EQ(B().GetSessionCount(), 0);
    EXPECT_EQ(B().GetNextWritableAddress(), 0u);
    EXPECT_EQ(B().GetFreeBlocks(), 0u);
    EXPECT_EQ(B().GetDiscCapacity(), 0u);
    // Without a disc, WaitReady uses up its budget and returns false.
    EXPECT_FALSE(B().WaitReady(10000, 500));
}

TEST_F(DiscQueries, SessionCountBeyondATrackNumberGivesNeutralResults) {
    Insert(MediaKind::CdR);
    WriteSession(300, false);
    // A disc that claims 255 complete sessions: the next track number does
    // not fit the command's byte.
    Tap().SetAfter([](const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length, vrec::ScsiReply& reply) {
        if (cdb[0] == 0x51 && reply.status == 0 && length > 9) {
            data[2] = static_cast<std::uint8_t>((data[2] & 0xF0) | 0x0D);  // last session complete, appendable
            // The session count's low byte (4) is 255 and its high byte (9) is 0, so the count is
            // 255; byte 6 is the last track in the last session, so the next track number would be
            // 256, which does not fit in a byte.
            data[4] = 0xFF;
            data[9] = 0x00;
            data[6] = 0xFF;
        }
    });
    Tap().Clear();
    EXPECT_EQ(B().GetSessionCount(), 255);
    EXPECT_EQ(B().GetNextWritableAddress(), 0u);
    // Rather than wrapping around to track 0, the component gives up, leaves SessionStart at 0 and
    // reports failure.
    EXPECT_FALSE(B().GetNewSessionStart());
    EXPECT_EQ(B().SessionStart, 0u);
    // No READ TRACK INFORMATION ever went out with a wrapped-around number.
    for (const SentCommand& c : Tap().SentWith(0x52)) EXPECT_NE(c.cdb[5], 0x00);
}

TEST_F(DiscQueries, FormatCapacitiesAndBufferCapacity) {
    Insert(MediaKind::DvdRam);
    std::uint32_t blocks = 0, size = 0;
    ASSERT_TRUE(B().ReadFormatCapacities(blocks, size));
    // The DVD-RAM's formatted capacity of 2236704 blocks of 2048 bytes is also what
    // GetDiscCapacity reports.
    EXPECT_EQ(blocks, 2236704u);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(B().GetDiscCapacity(), 2236704u);
    ASSERT_TRUE(B().ReadBufferCapacity());
    EXPECT_EQ(B().DeviceBufferSize, 2048u * 1024u);
    EXPECT_EQ(B().DeviceFreeBufferSize, 2048u * 1024u);
    // Only the command ReadBufferCapacity sends is rejected; every other command reaches the
    // drive.
    Tap().SetBefore([](const std::uint8_t* cdb, std::uint8_t*, std::uint32_t, vrec::ScsiReply& reply) {
        if (cdb[0] != 0x5C) return false;
        reply = CheckCondition(5, 0x20, 0);
        return true;
    });
    EXPECT_FALSE(B().ReadBufferCapacity());
    // A failed read must not leave the previous 2 MiB in place as the free buffer size.
    EXPECT_EQ(B().DeviceFreeBufferSize, 0u);
}

TEST_F(DiscQueries, WaitReadyFollowsALongOperation) {
    Insert(MediaKind::CdRw);
    SetLongOpPolls(6);
    const std::uint8_t blank[12] = {0xA1, 0x11};
    // The command is sent straight to the drive, bypassing the component, so the component only
    // sees a drive kept busy for six polls.
    vrec::ScsiReply reply = Drive().Execute(blank, sizeof blank, vrec::Direction::None, nullptr, 0);
    ASSERT_EQ(reply.status, 0);
    // The media code is set by hand because the component sent no query of its own that would have
    // filled it in.
    B().MediaTypeCode = kMediaCdRw;
    EXPECT_TRUE(B().WaitReady(60000, 1000));
    EXPECT_TRUE(B().TestUnitReady(5000));

    reply = Drive().Execute(blank, sizeof blank, vrec::Direction::None, nullptr, 0);
    ASSERT_EQ(reply.status, 0);
    // With polls 1000 ms apart, a 2000 ms budget allows too few polls to outlast the operation.
    EXPECT_FALSE(B().WaitReady(2000, 1000));  // the budget runs out first
}

TEST_F(DiscQueries, BlankDvdPlusRSummary) {
    Insert(MediaKind::DvdPlusR);
    const TDisc disc = B().GetDiscInfo();
    EXPECT_TRUE(disc.Ready);
    EXPECT_EQ(disc.MediaText, "DVD+R");
    EXPECT_EQ(disc.Used, 0u);
    EXPECT_EQ(disc.Capacity, 2295104u);
    EXPECT_EQ(disc.BlockSize, 2048u);
    EXPECT_EQ(B().GetFreeBlocks(), 2295104u);
    EXPECT_EQ(B().GetDiscCapacity(), 2295104u);
    WriteSession(1000, false);
    EXPECT_EQ(B().GetSessionCount(), 1);
    // Written in whole 32-sector blocks; the next session follows the closed one.
    ASSERT_TRUE(B().GetNewSessionStart());
    // 1000 written sectors round up to 1024, 32 blocks of 32, so the next session cannot start
    // earlier.
    EXPECT_GE(B().SessionStart, 1024u);
    EXPECT_EQ(B().GetNextWritableAddress(), B().SessionStart);
}

TEST_F(DiscQueries, ErasableFallsBackToTheMediaType) {
    Insert(MediaKind::DvdPlusRw);
    Tap().SetBefore([](const std::uint8_t* cdb, std::uint8_t*, std::uint32_t, vrec::ScsiReply& reply) {
        if (cdb[0] != 0x51) return false;
        reply = CheckCondition(5, 0x20, 0);
        return true;
    });
    // Clearing the cached code forces IsDiscErasable to fetch the media type again, and the check
    // below shows that it stores what it found.
    B().Operation().MediaTypeCode = 0;
    EXPECT_TRUE(B().IsDiscErasable());
    EXPECT_EQ(B().Operation().MediaTypeCode.load(), kMediaDvdPlusRw);
    // The failed disc information read gives -1 and 0 here, even though the media type is known.
    EXPECT_EQ(B().GetDiscStatus(), -1);
    EXPECT_EQ(B().GetSessionCount(), 0);
}

TEST_F(DiscQueries, SlowDrivesArePolledWithTestUnitReadyFirst) {
    vrec::DriveConfig config;
    config.vendor = "TDK";
    Start(config);
    // The vendor string in the config is what marks this drive as slow to become ready.
    ASSERT_TRUE(B().SlowReadyDrive);
    Insert(MediaKind::CdR);
    const std::uint64_t before = clock_.SleptMs();
    EXPECT_TRUE(B().WaitReady(10000, 500));
    const auto ops = Tap().Ops();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[0], 0x00);  // TEST UNIT READY after the first 1.5 s
    EXPECT_EQ(ops[1], 0x51);
    // The 2000 ms total is the 1500 ms head start before the first TEST UNIT READY plus one 500 ms
    // poll interval.
    EXPECT_EQ(clock_.SleptMs() - before, 1500u + 500u);
}

// A DVD-RAM is one complete session holding one track (real drives report
// disc information byte 2 = 1Fh); some drives report the session state empty
// (13h). Either way the file system on it is found, and none is invented.
TEST_F(DiscQueries, DvdRamSessionCountFollowsItsFileSystemWithEitherAnswer) {
    for (std::uint8_t reported : {std::uint8_t(0x1F), std::uint8_t(0x13)}) {
        SCOPED_TRACE(static_cast<int>(reported));
        Insert(MediaKind::DvdRam);
        Tap().SetAfter(
            [reported](const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length, vrec::ScsiReply& reply) {
                if (cdb[0] == 0x51 && reply.status == 0 && length > 2) data[2] = reported;
            });
        ASSERT_TRUE(B().ReadDiscInfo());
        // Both answers share status bits 3 in byte 2's low two bits, so DiscStatus reads 3 either
        // way.
        EXPECT_EQ(B().DiscInfoBuffer().DiscStatus(), 3);
        EXPECT_EQ(B().GetSessionCount(), 0) << "a formatted DVD-RAM without a file system is empty";
        WriteVolumeDescriptor(5000);
        EXPECT_EQ(B().GetSessionCount(), 1);
        // The hook is cleared so that the next kind inserted in the loop gets the drive's own
        // answer.
        Tap().SetAfter(nullptr);
    }
}
