// DVD media: sequential (+R, +R DL, -R, -RW), overwritable (+RW, -RW restricted
// overwrite, RAM) and pressed discs.
#include <sys/stat.h>

#include <fstream>

#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::MediaKind;

class DvdTest : public DriveFixture {};

TEST_F(DvdTest, BlankDvdPlusR) {
    Insert(MediaKind::DvdPlusR);
    EXPECT_EQ(CurrentProfile(Drive()), 0x001B);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x002B), 1);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x002A), 0);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x002D), 0) << "CD track at once is not current for a DVD";
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x00);
    EXPECT_EQ(Sessions(di), 1);
    EXPECT_EQ(di.data[8], 0x00);
    EXPECT_EQ(di.U32(16), 0u);
    EXPECT_EQ(di.U32(20), 2295104u) << "lead-out field holds the capacity as an LBA";
    Answer ti = TrackInfo(Drive(), 1, 0xFF);
    ASSERT_TRUE(ti.Good());
    EXPECT_EQ(ti.data[5] & 0x0F, 4);
    EXPECT_EQ(ti.data[6], 0x41) << "blank, data mode 1";
    EXPECT_EQ(Nwa(ti), 0);
    EXPECT_EQ(FreeBlocks(ti), 2295104u);
    EXPECT_EQ(Capacity(Drive()).U32(0), 0u);
    EXPECT_EQ(Toc(Drive(), 0).SenseText(), "5/24/00");
    EXPECT_EQ(Toc(Drive(), 4).SenseText(), "5/24/00") << "no ATIP on DVD";
    EXPECT_EQ(Toc(Drive(), 2).SenseText(), "5/24/00") << "no full TOC on DVD";
}

// Streaming 1000 blocks from LBA 0 leaves the disc appendable with an incomplete session, so byte
// 2 of DISC INFORMATION reads 0x05 (session state bits 3–2 = 1, disc status bits 1–0 = 1).
TEST_F(DvdTest, DvdPlusRSessionsAndFinalizing) {
    Insert(MediaKind::DvdPlusR);
    StreamBlocks(Drive(), 0, 1000);
    Answer open = DiscInfo(Drive());
    EXPECT_EQ(open.data[2], 0x05);
    Answer ti = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(Nwa(ti), 1000);
    EXPECT_FALSE(ti.data[7] & 2) << "DVD+R reports no last recorded address";
    // The track is closed before the session. Closing pads it from 1000 up to the next multiple of
    // 16, so 63 × 16 = 1008.
    ASSERT_TRUE(Close(Drive(), 1, 1).Good());
    ASSERT_TRUE(Close(Drive(), 2, 0xFF).Good());
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), 1008u) << "padded to the 16-block ECC unit";
    Answer di = DiscInfo(Drive());
    // After the session close, byte 2 reads 0x01: the new last session is empty and the disc is
    // still appendable.
    EXPECT_EQ(di.data[2], 0x01);
    EXPECT_EQ(Sessions(di), 2);
    EXPECT_EQ(di.data[5], 2);
    EXPECT_EQ(di.data[6], 2);
    Answer next = TrackInfo(Drive(), 1, 0xFF);
    // The next invisible track starts 2048 blocks behind the closed session, 1008 + 2048 = 3056,
    // which matches the next-session field at byte 16.
    EXPECT_EQ(TrackStart(next), 1008 + 2048);
    EXPECT_EQ(di.U32(16), 1008u + 2048) << "where the next session starts";
    Answer toc = Toc(Drive(), 0);
    ASSERT_TRUE(toc.Good());
    // The TOC is readable now that a session is closed. Byte 5 is track 1's control byte, and the
    // lead-out entry at offset 16 sits where session 1 ends.
    EXPECT_EQ(toc.data[5], 0x14);
    EXPECT_EQ(toc.U32(16), 1008u) << "lead-out of the closed session";
    // READ CAPACITY gives the last recorded LBA of the closed session, 1008 − 1.
    EXPECT_EQ(Capacity(Drive()).U32(0), 1007u);

    // The second session must start exactly at 3056, the start computed above. Close function 6
    // then completes the disc (0x0E) and leaves the session count at 2.
    StreamBlocks(Drive(), 3056, 64);
    ASSERT_TRUE(Close(Drive(), 1, 2).Good());
    ASSERT_TRUE(Close(Drive(), 6).Good());
    Answer closed = DiscInfo(Drive());
    EXPECT_EQ(closed.data[2], 0x0E);
    EXPECT_EQ(Sessions(closed), 2);
    // TOC format 1 reports the first track of the last session, which starts at 3056.
    EXPECT_EQ(Toc(Drive(), 1).U32(8), 3056u);
}

TEST_F(DvdTest, DvdPlusRFragmentsByReservation) {
    Insert(MediaKind::DvdPlusR);
    // A 100-block reservation is rounded up to 7 × 16 = 112 blocks, and the invisible track
    // becomes track 2 directly behind it.
    ASSERT_TRUE(Reserve(Drive(), 100).Good());
    Answer t1 = TrackInfo(Drive(), 1, 1);
    EXPECT_EQ(t1.data[6] & 0xC0, 0xC0) << "reserved and blank";
    EXPECT_EQ(TrackSize(t1), 112u);
    Answer t2 = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(t2.data[2], 2);
    EXPECT_EQ(TrackStart(t2), 112) << "fragments follow each other without a gap";
    // Up to 15 open fragments in a session.
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(Reserve(Drive(), 16).Good()) << i;
    // With the first fragment and 14 more in place, 15 fragments are open, so one more reservation
    // is refused.
    EXPECT_EQ(Reserve(Drive(), 16).SenseText(), "5/72/05");
    // Each open fragment takes data at its own next writable address.
    std::int32_t invisible = TrackStart(TrackInfo(Drive(), 1, 0xFF));
    // The invisible fragment starts behind the 14 sixteen-block reservations: 112 + 14 × 16 = 336.
    EXPECT_EQ(invisible, 112 + 14 * 16);
    // Writes may go to fragments in any order, as long as each starts at that fragment's own next
    // writable address: fragment 2 at 112, fragment 1 at 0 and the invisible one at 336.
    EXPECT_TRUE(Write(Drive(), 112, 16).Good());
    EXPECT_TRUE(Write(Drive(), 0, 112).Good());
    EXPECT_TRUE(Write(Drive(), invisible, 16).Good());
    // Fragment 2 spans 112..127 and is now full, so a second write at 112 fails. Fragment 3 at 128
    // holds only 16 blocks, so a 32-block write overruns it.
    EXPECT_EQ(Write(Drive(), 112, 16).SenseText(), "5/21/02") << "that fragment is full";
    EXPECT_EQ(Write(Drive(), 128, 32).SenseText(), "5/63/00") << "longer than the fragment";
}

TEST_F(DvdTest, DvdPlusRDualLayer) {
    Insert(MediaKind::DvdPlusRDl);
    EXPECT_EQ(CurrentProfile(Drive()), 0x002B);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x003B), 1);
    // Request type 2 returns only feature 003Bh. Byte 12 is the first data byte after the 8-byte
    // header and the 4-byte descriptor header.
    Answer f = Configuration(Drive(), 2, 0x003B);
    EXPECT_EQ(f.data[12], 1) << "DVD+R DL write";
    // The dual-layer disc offers twice the layer-0 size as free blocks: 2 × 2086912 = 4173824.
    EXPECT_EQ(FreeBlocks(TrackInfo(Drive(), 1, 0xFF)), 4173824u);
    StreamBlocks(Drive(), 0, 64);
    ASSERT_TRUE(Close(Drive(), 1, 1).Good());
    // Closing the session with function 2 and no track number leaves the disc appendable. Close
    // function 7 is refused as an invalid field.
    ASSERT_TRUE(Close(Drive(), 2).Good());
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x01);
    EXPECT_EQ(Close(Drive(), 7).SenseText(), "5/24/00");
}

TEST_F(DvdTest, DvdMinusRIncrementalWithReservationAsHostsDoIt) {
    Insert(MediaKind::DvdR);
    EXPECT_EQ(CurrentProfile(Drive()), 0x0011);
    // Incremental recording is selected through the write parameters page, and only after that are
    // features 0021h and 002Fh reported current.
    ASSERT_TRUE(SetDvdIncremental(Drive()).Good());
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0021), 1);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x002F), 1);
    // DVD-R has no invisible-track number, so every later query addresses RZones by track number.
    EXPECT_EQ(TrackInfo(Drive(), 1, 0xFF).SenseText(), "5/24/00") << "no invisible-track number on DVD-R";
    Answer blank = TrackInfo(Drive(), 1, 1);
    // Hosts send FP = 1 for DVD-R; the RZone is still variable-packet incremental.
    EXPECT_EQ(blank.data[6] & 0xF0, 0x60) << "blank incremental RZone, FP = 0";
    EXPECT_EQ(FreeBlocks(blank), 2298496u);

    // The 1000-block reservation rounds up to 1008. The next RZone starts 16 blocks further on,
    // because a 16-block link separates RZones: 1008 + 16 = 1024.
    ASSERT_TRUE(Reserve(Drive(), 1000).Good());
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), 1008u);
    EXPECT_EQ(TrackStart(TrackInfo(Drive(), 1, 2)), 1008 + 16) << "the next RZone after the link";
    StreamBlocks(Drive(), 0, 1008);
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xF0, 0xA0) << "reserved incremental, partially recorded, FP = 0";
    // Each immediate close keeps the drive busy for a few polls; hosts wait
    // for it before the next command.
    auto waitReady = [&] {
        int busy = 0;
        while (busy < 10 && DiscInfo(Drive()).SenseText() == "2/04/07") ++busy;
        return busy;
    };
    ASSERT_TRUE(Close(Drive(), 1, 1, true).Good());
    EXPECT_EQ(waitReady(), 3) << "closing the RZone keeps the drive busy";
    ASSERT_TRUE(Close(Drive(), 1, 2, true).Good()) << "closing the empty RZone does nothing";
    // The count is ignored here. Only the drive being ready before the session close matters.
    waitReady();
    // Closing the session (the border) is polled inline, three busy answers, so the next DISC
    // INFORMATION must already succeed.
    ASSERT_TRUE(Close(Drive(), 2, 3, true).Good());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(DiscInfo(Drive()).SenseText(), "2/04/07") << "closing the border keeps the drive busy";
    Answer di = DiscInfo(Drive());
    ASSERT_TRUE(di.Good());
    EXPECT_EQ(di.data[2], 0x01);
    EXPECT_EQ(Sessions(di), 2);
    EXPECT_EQ(di.data[6], 2);
    Answer next = TrackInfo(Drive(), 1, 2);
    // The border takes 28688 blocks, so the next RZone starts at 1008 + 28688 = 29696.
    EXPECT_EQ(TrackStart(next), 1008 + 28688) << "after the border";
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xF0, 0x20) << "complete incremental: appending hosts need FP = 0";
    EXPECT_EQ(next.data[6] & 0xF0, 0x60) << "invisible incremental";
    // Capacity covers only the first session's RZone: 1008 − 1.
    EXPECT_EQ(Capacity(Drive()).U32(0), 1007u);
}

TEST_F(DvdTest, DvdMinusRDiscAtOnceNeedsItsReservation) {
    Insert(MediaKind::DvdR);
    // The write page is switched to disc at once and its bytes 5 and 13 are cleared. Track 1
    // reports awaiting disc at once only after MODE SELECT accepts the page.
    Bytes p = WritePage(Drive());
    p[2] = 0x02;  // DAO
    p[3] = 0x04;
    p[5] = 0;
    p[13] = 0;
    ASSERT_TRUE(ModeSelect(Drive(), p).Good());
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xF0, 0x40) << "blank, awaiting disc at once";
    // Disc at once needs the size up front, so data sent before any reservation is a command
    // sequence error.
    EXPECT_EQ(Write(Drive(), 0, 16).SenseText(), "5/2C/00");
    // 512 is a multiple of 16, so the reservation is filled exactly by the 512 streamed blocks.
    ASSERT_TRUE(Reserve(Drive(), 512).Good());
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xF0, 0xC0);
    EXPECT_EQ(TrackInfo(Drive(), 1, 2).SenseText(), "5/24/00") << "a disc-at-once disc holds one track";
    StreamBlocks(Drive(), 0, 512);
    // SYNCHRONIZE CACHE after the last block lets the drive finish the disc. After that, any
    // further write at 512 is refused.
    ASSERT_TRUE(Sync(Drive()).Good());
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x0E) << "the drive closes the disc after the last block";
    EXPECT_EQ(Write(Drive(), 512, 16).SenseText(), "5/21/02");
}

// Disc at once as burning programs run it on DVD-R and on a sequential DVD-RW
// blanked minimally: RESERVE TRACK of exactly the image size, the data from
// LBA 0, SYNCHRONIZE CACHE (the drive writes the lead-out), then the closes
// some hosts send anyway. What was written is a complete, readable disc.
TEST_F(DvdTest, DiscAtOnceRecordsWhatItWasSent) {
    // minimallyBlanked marks the DVD-RW case, which is inserted sequential and blanked minimally
    // (type 1) before the write page is set. DVD-R needs neither step.
    struct Case {
        MediaKind kind;
        bool minimallyBlanked;
    };
    for (Case c : {Case{MediaKind::DvdR, false}, Case{MediaKind::DvdRw, true}}) {
        SCOPED_TRACE(std::string(corvana::vrec::MediaName(c.kind)));
        Insert(c.kind, 0, c.minimallyBlanked);
        if (c.minimallyBlanked) {
            ASSERT_TRUE(Blank(Drive(), 1, false).Good());
        }
        Bytes p = WritePage(Drive());
        p[2] = 0x40 | 0x02;  // BUFE, disc at once
        p[3] = 0x04;         // single session, data track
        p[4] = 8;
        p[5] = 0;
        p[10] = p[11] = p[12] = p[13] = 0;
        ASSERT_TRUE(ModeSelect(Drive(), p).Good());
        const std::uint32_t blocks = 1000;  // not a whole number of ECC blocks
        // Unlike an incremental reservation, which would round 1000 up to 1008, disc at once keeps
        // the size exactly.
        ASSERT_TRUE(Reserve(Drive(), blocks).Good());
        EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), blocks) << "reserved exactly";
        StreamBlocks(Drive(), 0, static_cast<std::int32_t>(blocks));
        // The disc status bits are 1, meaning appendable, while the blocks are still in the cache
        // before SYNCHRONIZE CACHE.
        EXPECT_EQ(DiscInfo(Drive()).data[2] & 3, 1) << "recording: no longer blank";
        ASSERT_TRUE(Sync(Drive()).Good());
        EXPECT_TRUE(Close(Drive(), 1, 1).Good()) << "closing the complete track is harmless";
        EXPECT_TRUE(Close(Drive(), 2).Good());
        Answer di = DiscInfo(Drive());
        EXPECT_EQ(DiscStatus(di), 2) << "complete";
        EXPECT_EQ(LastSessionState(di), 3);
        EXPECT_EQ(Sessions(di), 1);
        Answer toc = Toc(Drive(), 0);
        ASSERT_TRUE(toc.Good()) << "a TOC to read";
        EXPECT_EQ(toc.U32(8), 0u) << "track 1 at 0";
        EXPECT_EQ(toc.U32(16), blocks) << "lead-out right behind the data";
        // The last readable LBA is 999. Reading it back returns the 0x5A fill byte that
        // StreamBlocks wrote.
        EXPECT_EQ(Capacity(Drive()).U32(0), blocks - 1);
        Answer back = Read(Drive(), static_cast<std::int32_t>(blocks) - 1, 1);
        ASSERT_TRUE(back.Good());
        EXPECT_EQ(back.data[0], 0x5A);
    }
}

TEST_F(DvdTest, DvdMinusRClosingWithoutMultiSessionFinalizes) {
    Insert(MediaKind::DvdR);
    // With multi-session off, the 100 blocks close into a 112-block track, and the session close
    // finalizes the disc to 0x0E instead of leaving it appendable (0x01).
    ASSERT_TRUE(SetDvdIncremental(Drive(), false).Good());
    StreamBlocks(Drive(), 0, 100);
    ASSERT_TRUE(Close(Drive(), 1, 1).Good());
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), 112u);
    ASSERT_TRUE(Close(Drive(), 2).Good());
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x0E);
}

TEST_F(DvdTest, DvdRwSequentialFormatsToRestrictedOverwrite) {
    Insert(MediaKind::DvdRw, 0, true);
    // A minimally blanked DVD-RW is sequential (0x0014). Byte 2 of disc information is 0x10:
    // erasable, with empty session and disc fields.
    EXPECT_EQ(CurrentProfile(Drive()), 0x0014);
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x10);
    Answer rfc = FormatCapacities(Drive());
    ASSERT_TRUE(rfc.Good());
    // Byte 3 is the list length: 32 bytes are four 8-byte descriptors, the current one at 4..11
    // and formattable ones at 12, 20 and 28. Each descriptor's type sits in the top six bits of
    // its byte 4.
    EXPECT_EQ(rfc.data[3], 32) << "current descriptor and three formats";
    EXPECT_EQ(rfc.data[8] & 3, 1) << "unformatted";
    EXPECT_EQ(rfc.data[12 + 4] >> 2, 0x00);
    EXPECT_EQ(rfc.data[20 + 4] >> 2, 0x10);
    EXPECT_EQ(rfc.data[28 + 4] >> 2, 0x15);

    // Format 13h is refused on a sequential disc with invalid field in parameter list.
    EXPECT_EQ(Format(Drive(), 0x13, 0, 16, false).SenseText(), "5/26/00") << "growing needs restricted overwrite";
    // An immediate format 15h answers format in progress (2/04/04) to three TEST UNIT READY, then
    // ready, and the profile changes to restricted overwrite.
    ASSERT_TRUE(Format(Drive(), 0x15, 1000, 16, true).Good());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Tur(Drive()).SenseText(), "2/04/04");
    EXPECT_TRUE(Tur(Drive()).Good());
    EXPECT_EQ(CurrentProfile(Drive()), 0x0013);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0026), 1);
    // Writes must start and end on 16-block boundaries: LBA 8 is misaligned and 8 blocks is a
    // partial unit. LBA 3200 = 200 × 16 with 32 blocks passes.
    EXPECT_EQ(Write(Drive(), 8, 16).SenseText(), "5/21/02") << "restricted overwrite takes whole ECC blocks";
    EXPECT_EQ(Write(Drive(), 16, 8).SenseText(), "5/21/02");
    ASSERT_TRUE(Write(Drive(), 3200, 32).Good());
    ASSERT_TRUE(Write(Drive(), 0, 32).Good());
    Answer ti = TrackInfo(Drive(), 1, 1);
    EXPECT_EQ(ti.data[6] & 0xF0, 0x30) << "packet, fixed";
    EXPECT_TRUE(NwaValid(ti));
    // The next writable address follows the highest write, 3200 + 32 = 3232, not the later write
    // at LBA 0.
    EXPECT_EQ(Nwa(ti), 3232) << "behind what is written";
    EXPECT_TRUE(Read(Drive(), 100, 4).Good()) << "the formatted area reads";
    // After the close, format 13h is accepted and the earlier block at 3200 still reads 0x5A.
    EXPECT_TRUE(Close(Drive(), 2, 0).Good());
    EXPECT_TRUE(Format(Drive(), 0x13, 0, 16, false).Good()) << "growing keeps the data";
    EXPECT_EQ(Read(Drive(), 3200, 1).data[0], 0x5A);
}

TEST_F(DvdTest, DvdRwBlanking) {
    Insert(MediaKind::DvdRw);
    EXPECT_EQ(CurrentProfile(Drive()), 0x0013);
    // Without the third Insert argument the DVD-RW starts as restricted overwrite, so 16 aligned
    // blocks at LBA 0 are accepted.
    ASSERT_TRUE(Write(Drive(), 0, 16).Good());
    ASSERT_TRUE(Blank(Drive(), 0, false).Good());
    EXPECT_EQ(CurrentProfile(Drive()), 0x0014) << "a full blank leaves a sequential disc";
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0021), 1);
    // After the full blank nothing is recorded, so LBA 0 is out of range.
    EXPECT_EQ(Read(Drive(), 0, 1).SenseText(), "5/21/00");
    // A minimal blank also drops the incremental feature. Only disc at once remains, as the track
    // state 0x40 shows.
    ASSERT_TRUE(Blank(Drive(), 1, false).Good());
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0021), 0) << "after a minimal blank only disc at once";
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xF0, 0x40) << "blank, awaiting disc at once";
    // Real drives take the incremental page (tools send it before blanking or
    // formatting) but record nothing incremental on such a disc.
    ASSERT_TRUE(SetDvdIncremental(Drive()).Good());
    // The page is accepted, but data without a disc-at-once reservation is still a command
    // sequence error.
    EXPECT_EQ(Write(Drive(), 0, 16).SenseText(), "5/2C/00");
}

// A blanking or formatting tool prepares the write page from what READ TRACK
// INFORMATION says about track 1 (track mode, data mode, FP and packet size),
// with incremental recording, BUFE, link size 16 and multi-session, then blanks
// minimally (and formats to restricted overwrite). Each step is accepted, also on
// a disc that was blanked minimally before.
TEST_F(DvdTest, DvdRwSequentialPreparedFromItsTrackInformation) {
    Insert(MediaKind::DvdRw, 0, true);
    // The second round repeats every step on a disc that the first round already blanked
    // minimally.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Answer ti = TrackInfo(Drive(), 1, 1);
        ASSERT_TRUE(ti.Good());
        EXPECT_EQ(ti.data[6] & 0x10, 0) << "a sequential track has no fixed packets";
        EXPECT_EQ(ti.data[6] & 0x0F, 1) << "Mode 1";
        Bytes p = WritePage(Drive());
        p[2] = static_cast<std::uint8_t>(0x40 | 0x20 | 0x00);  // BUFE, LS_V, incremental
        // Byte 3 combines the multi-session bits 0xC0 with the track mode copied from bits 3–0 of
        // track information byte 5, as the tool described above builds it.
        p[3] = static_cast<std::uint8_t>(0xC0 | (ti.data[5] & 0x0F));
        p[4] = 8;
        p[5] = 16;
        p[10] = p[11] = p[12] = p[13] = 0;
        // Compared as text so that a failing MODE SELECT prints its sense.
        ASSERT_EQ(ModeSelect(Drive(), p).SenseText(), "GOOD");
        ASSERT_TRUE(Blank(Drive(), 1, true).Good());
        // Waits without a bound until the immediate blank finishes.
        while (!Tur(Drive()).Good()) {}
        EXPECT_EQ(CurrentProfile(Drive()), 0x0014);
    }
    // Format 15h is run with 0 blocks and not immediate, so the profile can be checked at once.
    ASSERT_TRUE(Format(Drive(), 0x15, 0, 16, false).Good());
    EXPECT_EQ(CurrentProfile(Drive()), 0x0013) << "restricted overwrite";
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0x30, 0x30) << "now a fixed-packet track";
}

TEST_F(DvdTest, UnformattedDvdPlusRwNeedsFormattingFirst) {
    Insert(MediaKind::DvdPlusRw);
    EXPECT_EQ(CurrentProfile(Drive()), 0x001A);
    Answer di = DiscInfo(Drive());
    // The 0x10 byte and the background-format bits show a blank, erasable disc that has never been
    // formatted.
    EXPECT_EQ(di.data[2], 0x10) << "erasable, blank";
    EXPECT_EQ(di.data[7] & 3, 0) << "never formatted";
    // Writing before any format answers not ready, medium not formatted.
    EXPECT_EQ(Write(Drive(), 0, 32).SenseText(), "2/30/10");
    Answer rfc = FormatCapacities(Drive());
    // The current capacity is the full 2295104 blocks. The single formattable descriptor at offset
    // 12 offers type 26h for the same count, with byte 16 = 0x26 << 2.
    EXPECT_EQ(rfc.U32(4), 2295104u);
    EXPECT_EQ(rfc.data[8] & 3, 1) << "unformatted";
    EXPECT_EQ(rfc.data[16], 0x26 << 2);
    EXPECT_EQ(rfc.U32(12), 2295104u);
    // Only the exact offered count is accepted, so 1000 blocks is refused. A 1 in the fourth
    // argument is refused too, since no format has been started that could be resumed.
    EXPECT_EQ(Format(Drive(), 0x26, 1000, 0, true).SenseText(), "5/26/00") << "only the offered size";
    EXPECT_EQ(Format(Drive(), 0x26, 2295104, 1, true).SenseText(), "5/26/00") << "nothing to resume";

    ASSERT_TRUE(Format(Drive(), 0x26, 2295104, 0, true).Good());
    // The immediate format keeps disc information busy for three polls.
    for (int i = 0; i < 3; ++i) {
        Answer busy = DiscInfo(Drive());
        EXPECT_EQ(busy.SenseText(), "2/04/04");
    }
    di = DiscInfo(Drive());
    ASSERT_TRUE(di.Good());
    // 0x1E is erasable with a complete session and disc, and background-format state 2 means still
    // running.
    EXPECT_EQ(di.data[2], 0x1E);
    EXPECT_EQ(di.data[7] & 3, 2) << "background format running";
    // Writes are accepted anywhere while the background format runs. Unwritten LBA 200000 reads as
    // 2 × 2048 = 4096 zero bytes.
    ASSERT_TRUE(Write(Drive(), 100000, 32).Good());
    ASSERT_TRUE(Write(Drive(), 0, 32).Good());
    Answer zeros = Read(Drive(), 200000, 2);
    ASSERT_TRUE(zeros.Good());
    EXPECT_EQ(zeros.data, Bytes(4096, 0));
    EXPECT_EQ(Capacity(Drive()).U32(0), 2295103u);
    Answer ti = TrackInfo(Drive(), 1, 1);
    // A random-writable track reports data mode nibble 0 and no valid next writable address.
    EXPECT_EQ(ti.data[6] & 0xF0, 0x00);
    EXPECT_FALSE(NwaValid(ti));
    // Close function 3 stops the background format, which moves its state to 3. The TOC lead-out
    // then sits at the full capacity.
    ASSERT_TRUE(Close(Drive(), 3, 0xFF).Good());
    EXPECT_EQ(DiscInfo(Drive()).data[7] & 3, 3);
    Answer toc = Toc(Drive(), 0);
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.U32(16), 2295104u);
    // A formatted DVD+RW refuses BLANK.
    EXPECT_EQ(Blank(Drive(), 0, false).SenseText(), "5/30/06");
}

TEST_F(DvdTest, ZeroBlocksKeepTheSectorFileSparse) {
    Insert(MediaKind::DvdPlusRw);
    // The format is not immediate, so writes can follow without polling.
    ASSERT_TRUE(Format(Drive(), 0x26, 2295104, 0, false).Good());
    // Blocks 0..31 are written 0x5A and 16..47 are then written with zeros. Block 15 keeps 0x5A
    // while block 16 reads zero, so zero writes still replace earlier data.
    ASSERT_TRUE(Write(Drive(), 0, 32, 0x5A).Good());
    ASSERT_TRUE(Write(Drive(), 16, 32, 0x00).Good()) << "overwriting with zeros";
    EXPECT_EQ(Read(Drive(), 15, 1).data[0], 0x5A);
    EXPECT_EQ(Read(Drive(), 16, 1).data, Bytes(2048, 0));
    // 200 writes of 32 zero blocks are 6400 × 2048 = 13107200 bytes. Taking st_blocks as 512-byte
    // units, the image's allocated size must stay under 1 MiB.
    for (std::int32_t lba = 100000; lba < 100000 + 32 * 200; lba += 32)
        ASSERT_TRUE(Write(Drive(), lba, 32, 0x00).Good());
    struct stat st {};
    ASSERT_EQ(stat(Rec().ImagePath().c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1024 * 1024) << "13 MB of zeros take no room";
}

TEST_F(DvdTest, DvdRamIsWritableEverywhere) {
    Insert(MediaKind::DvdRam);
    // The DVD-RAM profile, with feature 0020h current.
    EXPECT_EQ(CurrentProfile(Drive()), 0x0012);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0020), 1);
    // As real DVD-RAM drives answer: erasable, disc status "other", last
    // session complete; one session holding track 1.
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x1F);
    EXPECT_EQ(Sessions(di), 1);
    EXPECT_EQ(di.data[3], 1);
    EXPECT_EQ(di.data[5], 1);
    EXPECT_EQ(di.data[6], 1);
    // Block 5 is rewritten in place with 0x77 and reads back the new byte.
    ASSERT_TRUE(Write(Drive(), 5, 3).Good());
    ASSERT_TRUE(Write(Drive(), 5, 1, 0x77).Good());
    EXPECT_EQ(Read(Drive(), 5, 1).data[0], 0x77);
    // A 2-block write starting at the last LBA, 2236703, crosses the end of the medium and is out
    // of range.
    EXPECT_EQ(Write(Drive(), 2236704 - 1, 2).SenseText(), "5/21/00");
    EXPECT_EQ(Capacity(Drive()).U32(0), 2236703u);
    EXPECT_EQ(FormatCapacities(Drive()).U32(4), 2236704u);
    // A full format (type 0, block length 2048) clears user data, so block 5 reads back zero.
    EXPECT_TRUE(Format(Drive(), 0x00, 2236704, 2048, false).Good());
    EXPECT_EQ(Read(Drive(), 5, 1).data[0], 0x00) << "a full format erases";
}

TEST_F(DvdTest, PressedDiscsCarryTheirImage) {
    // The image holds 20 blocks of 'A' and then the four bytes "tail": 20 × 2048 + 4 = 40964
    // bytes.
    std::string image = dir_.Path() + "/image.iso";
    {
        std::ofstream out(image, std::ios::binary);
        std::string block(2048, 'A');
        for (int i = 0; i < 20; ++i) out << block;
        out << "tail";
    }
    struct Case {
        MediaKind kind;
        std::uint16_t profile;
    };
    // One image is inserted as a DVD-ROM and then as a CD-ROM, and each case expects its own
    // current profile.
    for (Case c : {Case{MediaKind::DvdRom, 0x0010}, Case{MediaKind::CdRom, 0x0008}}) {
        std::string error;
        ASSERT_TRUE(Rec().InsertImage(image, c.kind, &error)) << error;
        // Sent once after insertion; its answer is not checked.
        Tur(Drive());
        EXPECT_EQ(CurrentProfile(Drive()), c.profile);
        Answer di = DiscInfo(Drive());
        EXPECT_EQ(di.data[2], 0x0E);
        EXPECT_EQ(Capacity(Drive()).U32(0), 20u) << "21 blocks, the last one partial";
        Answer r = Read(Drive(), 20, 1);
        ASSERT_TRUE(r.Good());
        // Block 20 holds "tail" followed by zero padding, LBA 21 is past the end, and writing is
        // refused.
        EXPECT_EQ(std::string(r.data.begin(), r.data.begin() + 4), "tail");
        EXPECT_EQ(r.data[4], 0);
        EXPECT_EQ(Read(Drive(), 21, 1).SenseText(), "5/21/00");
        EXPECT_EQ(Write(Drive(), 21, 1).SenseText(), "5/30/05");
        Answer toc = Toc(Drive(), 0);
        ASSERT_TRUE(toc.Good());
        // The TOC lead-out is the block count, 21.
        EXPECT_EQ(toc.U32(16), 21u);
        EXPECT_EQ(Toc(Drive(), 4).SenseText(), "5/24/00") << "no ATIP on a pressed disc";
    }
}

}  // namespace
}  // namespace vrectest
