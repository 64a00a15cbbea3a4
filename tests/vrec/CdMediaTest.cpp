// CD-R and CD-RW: blank, appendable and closed discs, session geometry, TOC and ATIP.
#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::MediaKind;
using corvana::vrec::MsfToLba;

class CdTest : public DriveFixture {
protected:
    // Every test starts with a blank CD-R; tests that need other media call Insert again to
    // replace it.
    void SetUp() override {
        DriveFixture::SetUp();
        Insert(MediaKind::CdR);
    }
    // One TAO data track of `blocks` at the next writable address, then the session closed.
    void WriteSession(std::int32_t blocks, std::uint8_t multiSession = 3) {
        // Write type 1 is track at once. multiSession 3 leaves the disc appendable, and 0
        // finalizes it, as ClosingWithMultiSessionZeroFinalizesTheDisc shows.
        ASSERT_TRUE(SetWriteMode(Drive(), 1, multiSession).Good());
        Answer ti = TrackInfo(Drive(), 1, 0xFF);
        ASSERT_TRUE(ti.Good());
        std::int32_t nwa = Nwa(ti);
        // Data goes in chunks of at most 27 blocks; 50000 blocks take 1851 writes of 27 and one of
        // 23.
        for (std::int32_t done = 0; done < blocks;) {
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int32_t>(27, blocks - done));
            ASSERT_TRUE(Write(Drive(), nwa + done, n).Good()) << "at " << nwa + done;
            done += static_cast<std::int32_t>(n);
        }
        // The cache is flushed before the session is closed.
        ASSERT_TRUE(Sync(Drive()).Good());
        ASSERT_TRUE(Close(Drive(), 2).Good());
    }
};

TEST_F(CdTest, BlankDiscAnswersAsAnEmpty80MinuteCdR) {
    Answer di = DiscInfo(Drive());
    ASSERT_TRUE(di.Good());
    // The length field leaves out its own two bytes.
    EXPECT_EQ(di.U16(0), 32);
    EXPECT_EQ(di.data[2], 0x00);  // not erasable, empty session, blank disc
    EXPECT_EQ(Sessions(di), 1);
    EXPECT_EQ(di.data[5], 1);
    EXPECT_EQ(di.data[6], 1);
    EXPECT_EQ(di.data[8], 0xFF);  // disc type undefined until something is closed
    // Lead-in start from the ATIP (97:34:23), last possible lead-out 79:59:74.
    EXPECT_EQ(di.U32(16), 0x00612217u);
    EXPECT_EQ(di.U32(20), 0x004F3B4Au);

    Answer ti = TrackInfo(Drive(), 1, 0xFF);
    ASSERT_TRUE(ti.Good());
    EXPECT_EQ(ti.data[2], 1);
    EXPECT_EQ(ti.data[6] & 0xF0, 0x40);  // blank, not reserved, not packet
    EXPECT_TRUE(NwaValid(ti));
    EXPECT_EQ(Nwa(ti), 0);
    // (79 * 60 + 59) * 75 + 74 = 359999, less the 150-block offset, gives 359849.
    EXPECT_EQ(FreeBlocks(ti), 359849u);
    EXPECT_EQ(TrackSize(ti), 359849u);
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data, ti.data) << "track 1 is the invisible track";

    Answer atip = Toc(Drive(), 4, true);
    ASSERT_TRUE(atip.Good());
    EXPECT_EQ(atip.data.size(), 28u);
    EXPECT_EQ(atip.data[6] & 0xC0, 0x80) << "recordable, not rewritable";
    // (97 * 60 + 34) * 75 + 23 - 450150 = -11077; an address past 90 minutes maps to a negative
    // LBA.
    EXPECT_EQ(MsfToLba(atip.data[8], atip.data[9], atip.data[10]), -11077);
    EXPECT_EQ(MsfToLba(atip.data[12], atip.data[13], atip.data[14]), 359849);

    EXPECT_EQ(Toc(Drive(), 0).SenseText(), "5/24/00") << "a blank disc has no TOC";
    EXPECT_EQ(Toc(Drive(), 1).SenseText(), "5/24/00");
    EXPECT_EQ(Capacity(Drive()).U32(0), 0u);
    EXPECT_EQ(Read(Drive(), 0, 1).SenseText(), "5/21/00");
    Answer rfc = FormatCapacities(Drive());
    ASSERT_TRUE(rfc.Good());
    EXPECT_EQ(rfc.data[3], 8) << "the current descriptor only";
    EXPECT_EQ(rfc.U32(4), 359849u);
    EXPECT_EQ(rfc.data[8] & 3, 1) << "blank";
    // Profile 0009h is CD-R.
    EXPECT_EQ(Configuration(Drive(), 1).U16(6), 0x0009);
    EXPECT_EQ(Configuration(Drive(), 2, 0x002D).data[10] & 1, 1) << "track at once is current";
}

TEST_F(CdTest, OpenSessionIsIncompleteWithTheTrackInProgress) {
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    ASSERT_TRUE(Write(Drive(), 0, 100).Good());
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x05);  // incomplete session, appendable disc
    Answer ti = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(ti.data[6] & 0xF0, 0x00) << "incomplete track: written, not blank";
    EXPECT_EQ(Nwa(ti), 100);
    EXPECT_EQ(FreeBlocks(ti), 359849u - 100);
    EXPECT_TRUE(ti.data[7] & 2) << "last recorded address valid";
    // Blocks 0 to 99 were written, so the last recorded address is 99.
    EXPECT_EQ(ti.U32(28), 99u);
    EXPECT_EQ(Toc(Drive(), 0).SenseText(), "5/24/00") << "tracks of an open session are not in the TOC";
}

TEST_F(CdTest, TwoSessionsStartWhereARealCdRPutsThem) {
    WriteSession(50000);
    // Track 1 was padded by its 2 run-out blocks; the lead-out starts at 50002,
    // session 2 after lead-out (6750), lead-in (4500) and pre-gap (150).
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x01) << "empty last session, appendable";
    EXPECT_EQ(Sessions(di), 2);
    EXPECT_EQ(di.data[5], 2);
    EXPECT_EQ(di.data[6], 2);
    EXPECT_EQ(di.data[8], 0x00);
    // The next lead-in starts after the 6750-block lead-out: 50002 + 6750 = 56752, packed as
    // minute, second and frame.
    EXPECT_EQ(di.U32(16), [] {
        corvana::vrec::Msf m = corvana::vrec::LbaToMsf(50002 + 6750);
        return std::uint32_t(m.minute << 16 | m.second << 8 | m.frame);
    }());
    Answer t1 = TrackInfo(Drive(), 1, 1);
    EXPECT_EQ(TrackSize(t1), 50002u);
    // A closed track has no next writable address.
    EXPECT_FALSE(NwaValid(t1));
    Answer t2 = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(t2.data[2], 2);
    EXPECT_EQ(t2.data[3], 2);
    EXPECT_EQ(TrackStart(t2), 61402);
    EXPECT_EQ(Nwa(t2), 61402);
    EXPECT_EQ(FreeBlocks(t2), 359849u - 61402);

    WriteSession(10000);
    // Later sessions have a 2250-block lead-out: 71404 + 6900.
    Answer t3 = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(t3.data[2], 3);
    EXPECT_EQ(Nwa(t3), 78304);
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 2)), 10002u);

    Answer toc = Toc(Drive(), 0);
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.data[2], 1);
    EXPECT_EQ(toc.data[3], 2);
    // Three 8-byte descriptors follow the header: track 1, track 2 and the lead-out AAh.
    ASSERT_EQ(toc.data.size(), 4u + 3 * 8);
    // ADR 1 with control 4, a data track.
    EXPECT_EQ(toc.data[5], 0x14);
    EXPECT_EQ(toc.U32(8), 0u);
    EXPECT_EQ(toc.data[14], 2);
    EXPECT_EQ(toc.U32(16), 61402u);
    EXPECT_EQ(toc.data[22], 0xAA);
    // 61402 + 10002 = 71404.
    EXPECT_EQ(toc.U32(24), 71404u);

    Answer msf = Toc(Drive(), 0, true);
    // MSF addresses carry the 150-block offset.
    EXPECT_EQ(msf.U32(8), 0x00000200u) << "LBA 0 is 00:02:00";

    Answer ms = Toc(Drive(), 1);
    ASSERT_TRUE(ms.Good());
    EXPECT_EQ(ms.data.size(), 12u);
    EXPECT_EQ(ms.data[3], 2) << "last complete session";
    EXPECT_EQ(ms.data[6], 2);
    EXPECT_EQ(ms.U32(8), 61402u) << "start of the last session, as multisession readers take it";

    // One below the lead-out at 71404.
    EXPECT_EQ(Capacity(Drive()).U32(0), 71403u);
    // By address: inside track 1, in the gap before session 2 (its pre-gap and
    // lead-in belong to the track that follows), and beyond the disc.
    EXPECT_EQ(TrackInfo(Drive(), 0, 49999).data[2], 1);
    // 55000 lies between the lead-out at 50002 and session 2's start at 61402.
    EXPECT_EQ(TrackInfo(Drive(), 0, 55000).data[2], 2);
    // 80000 is past 78304, in the invisible track 3.
    EXPECT_EQ(TrackInfo(Drive(), 0, 80000).data[2], 3);
    EXPECT_EQ(TrackInfo(Drive(), 0, 400000).SenseText(), "5/21/00");
    EXPECT_EQ(TrackInfo(Drive(), 2, 2).data[2], 2) << "by session: its first track";
    EXPECT_EQ(TrackInfo(Drive(), 1, 4).SenseText(), "5/24/00") << "no such track";
    EXPECT_EQ(TrackInfo(Drive(), 3, 1).SenseText(), "5/24/00");

    // The full TOC: per session A0/A1/A2, the track, B0 (next program area) and, in session 1, C0.
    Answer full = Toc(Drive(), 2);
    ASSERT_TRUE(full.Good());
    std::vector<std::pair<int, int>> points;
    // Full TOC descriptors are 11 bytes each, with the session number at byte 0 and POINT at byte
    // 3.
    for (std::size_t i = 4; i + 11 <= full.data.size(); i += 11) points.push_back({full.data[i], full.data[i + 3]});
    std::vector<std::pair<int, int>> expected{{1, 0xA0}, {1, 0xA1}, {1, 0xA2}, {1, 1}, {1, 0xB0}, {1, 0xC0},
                                              {2, 0xA0}, {2, 0xA1}, {2, 0xA2}, {2, 2}, {2, 0xB0}};
    EXPECT_EQ(points, expected);
    // B0 is session 1's fifth descriptor, at 4 + 4 * 11 = 48; its bytes 4 to 6 hold the MSF.
    std::size_t b0 = 4 + 4 * 11;
    EXPECT_EQ(corvana::vrec::MsfToLba(full.data[b0 + 4], full.data[b0 + 5], full.data[b0 + 6]), 61402)
        << "where session 2 starts";
    EXPECT_TRUE(Read(Drive(), 61402, 1).Good());
    EXPECT_EQ(Read(Drive(), 50000, 1).SenseText(), "5/64/00") << "run-out blocks hold no user data";
}

TEST_F(CdTest, ClosingWithMultiSessionZeroFinalizesTheDisc) {
    WriteSession(1000, 0);
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x0E);  // complete session, complete disc
    EXPECT_EQ(Sessions(di), 1);
    // Both fields are all ones once no further session can be added.
    EXPECT_EQ(di.U32(16), 0xFFFFFFFFu);
    EXPECT_EQ(di.U32(20), 0xFFFFFFFFu);
    EXPECT_EQ(TrackInfo(Drive(), 1, 0xFF).SenseText(), "5/24/00") << "a closed disc has no invisible track";
    // On a finalized disc no address takes data, including this one past the 1002-block track.
    EXPECT_EQ(Write(Drive(), 1152, 16).SenseText(), "5/21/02");
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), 1002u);
}

TEST_F(CdTest, ShortTrackIsPaddedToFourSeconds) {
    WriteSession(20);
    // 20 blocks are padded to 300 (four seconds at 75 blocks a second), plus 2 run-out blocks,
    // giving 302.
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), 302u);
    Answer pad = Read(Drive(), 20, 1);
    ASSERT_TRUE(pad.Good()) << pad.SenseText();
    EXPECT_EQ(pad.data, Bytes(2048, 0)) << "the drive pads with zero data blocks";
    // The next session starts 11400 blocks later, as it does after session 1 in
    // TwoSessionsStartWhereARealCdRPutsThem.
    EXPECT_EQ(Nwa(TrackInfo(Drive(), 1, 0xFF)), 302 + 11400);
}

TEST_F(CdTest, WritesOffTheNextWritableAddressAreRejected) {
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    struct Case {
        std::int32_t lba;
        const char* sense;
    };
    // With the next writable address at 0, each of 1, -150 and 100 misses it.
    for (Case c : {Case{1, "5/21/02"}, Case{-150, "5/21/02"}, Case{100, "5/21/02"}})
        EXPECT_EQ(Write(Drive(), c.lba, 16).SenseText(), c.sense) << "LBA " << c.lba;
    ASSERT_TRUE(Write(Drive(), 0, 16).Good());
    EXPECT_EQ(Write(Drive(), 0, 16).SenseText(), "5/21/02") << "already written";
    EXPECT_EQ(Write(Drive(), 17, 16).SenseText(), "5/21/02") << "a gap";
    EXPECT_TRUE(Write(Drive(), 16, 16).Good());
    Answer sense = Write(Drive(), 5, 1);
    // 0xF0 is the VALID bit together with response code 70h, and the information field in bytes 3
    // to 6 holds the LBA.
    EXPECT_EQ(sense.reply.sense[0], 0xF0) << "VALID with the failing LBA";
    EXPECT_EQ(corvana::vrec::Get32(&sense.reply.sense[3]), 5u);
}

TEST_F(CdTest, WritesPastTheLastPossibleLeadOutAreRejected) {
    // The second argument limits the blank disc to 1000 free blocks.
    Insert(MediaKind::CdR, 1000);
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    EXPECT_EQ(FreeBlocks(TrackInfo(Drive(), 1, 0xFF)), 1000u);
    EXPECT_EQ(Write(Drive(), 0, 1001).SenseText(), "5/21/00");
    EXPECT_TRUE(Write(Drive(), 0, 1000).Good());
    EXPECT_EQ(Write(Drive(), 1000, 1).SenseText(), "5/21/00");
}

TEST_F(CdTest, WrittenDataReadsBack) {
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    ASSERT_TRUE(Write(Drive(), 0, 4, 0x11).Good());
    ASSERT_TRUE(Write(Drive(), 4, 4, 0x22).Good());
    Answer r = Read(Drive(), 2, 4);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data[0], 0x11);
    // Blocks 2 to 5 are read; offset 3 * 2048 is LBA 5, written with 0x22.
    EXPECT_EQ(r.data[3 * 2048], 0x22);
    // Only blocks 0 to 7 exist, so a read of 6 to 9 runs past them.
    EXPECT_EQ(Read(Drive(), 6, 4).SenseText(), "5/21/00") << "beyond what was written";
}

TEST_F(CdTest, TestWriteRecordsNothing) {
    // The last argument selects test write.
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3, 4, 8, true).Good());
    ASSERT_TRUE(Write(Drive(), 0, 300).Good());
    ASSERT_TRUE(Write(Drive(), 300, 300).Good()) << "the simulation follows its own addresses";
    EXPECT_EQ(Nwa(TrackInfo(Drive(), 1, 0xFF)), 0) << "the disc itself is untouched";
    ASSERT_TRUE(Sync(Drive()).Good());
    ASSERT_TRUE(Close(Drive(), 2).Good());
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x00) << "still blank after a simulated session";
    EXPECT_EQ(Read(Drive(), 0, 1).SenseText(), "5/21/00");
}

TEST_F(CdTest, ModePageWithUnsupportedWriteTypeIsRejectedForCd) {
    // This recorder writes CD data track at once and session at once (whose
    // cue sheet says what the tracks hold); RAW, packets and audio are refused.
    struct Case {
        std::uint8_t writeType, trackMode, dbt;
        const char* sense;
    };
    // Write type 2 is session at once, 3 raw, 0 packet and 1 track at once. For track at once,
    // mode 4 with block type 8 or 10 is accepted, while mode 0 with type 0 is refused.
    for (Case c : {Case{2, 4, 8, "GOOD"}, Case{2, 0, 0, "GOOD"}, Case{3, 4, 1, "5/26/00"}, Case{0, 5, 8, "5/26/00"},
                   Case{1, 0, 0, "5/26/00"}, Case{1, 4, 8, "GOOD"}, Case{1, 4, 10, "GOOD"}})
        EXPECT_EQ(SetWriteMode(Drive(), c.writeType, 3, c.trackMode, c.dbt).SenseText(), c.sense)
            << "write type " << int(c.writeType) << " dbt " << int(c.dbt);
}

TEST_F(CdTest, ReservedTrackMustBeFilledBeforeTheSessionCloses) {
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    ASSERT_TRUE(Reserve(Drive(), 1000).Good());
    Answer t1 = TrackInfo(Drive(), 1, 1);
    EXPECT_EQ(t1.data[6] & 0xF0, 0xC0) << "reserved, blank";
    EXPECT_EQ(FreeBlocks(t1), 1000u);
    Answer t2 = TrackInfo(Drive(), 1, 2);
    // 1000 reserved blocks, plus 2 run-out and 150 pre-gap, put track 2 at 1152.
    EXPECT_EQ(TrackStart(t2), 1000 + 2 + 150);
    ASSERT_TRUE(Write(Drive(), 0, 500).Good());
    // With 500 of the 1000 blocks written, both the track close and the session close are refused.
    EXPECT_EQ(Close(Drive(), 1, 1).SenseText(), "5/72/04");
    EXPECT_EQ(Close(Drive(), 2).SenseText(), "5/72/04");
    ASSERT_TRUE(Write(Drive(), 500, 500).Good());
    // LBA 1000 is past the reservation.
    EXPECT_EQ(Write(Drive(), 1000, 1).SenseText(), "5/21/02");
    ASSERT_TRUE(Close(Drive(), 1, 1).Good());
    ASSERT_TRUE(Close(Drive(), 2).Good());
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x01);
}

TEST_F(CdTest, CdRwIsErasableAndBlanksWithProgress) {
    Insert(MediaKind::CdRw);
    WriteSession(300);
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x11) << "erasable, appendable";
    EXPECT_EQ(Toc(Drive(), 4, true).data[6] & 0x40, 0x40) << "ATIP says rewritable";

    // Blank type 1 with the immediate bit set.
    ASSERT_TRUE(Blank(Drive(), 1, true).Good());
    // Instant mode: busy for three polls with a rising progress indication.
    std::vector<std::uint16_t> progress;
    for (int i = 0; i < 3; ++i) {
        Answer rs = RequestSense(Drive());
        ASSERT_TRUE(rs.Good());
        // Sense key 2 with 04/07; the SKSV bit 0x80 in byte 15 marks bytes 16 and 17 as a progress
        // count.
        EXPECT_EQ(rs.data[2] & 0x0F, 2);
        EXPECT_EQ(rs.data[12], 0x04);
        EXPECT_EQ(rs.data[13], 0x07);
        EXPECT_EQ(rs.data[15], 0x80) << "SKSV";
        progress.push_back(static_cast<std::uint16_t>(rs.data[16] << 8 | rs.data[17]));
    }
    EXPECT_LT(progress[0], progress[1]);
    EXPECT_LT(progress[1], progress[2]);
    // After the three polls the unit reports ready.
    EXPECT_TRUE(Tur(Drive()).Good());
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x10) << "erasable, blank";
    EXPECT_EQ(Read(Drive(), 0, 1).SenseText(), "5/21/00");
}

TEST_F(CdTest, BlankingACdRIsRefused) {
    EXPECT_EQ(Blank(Drive(), 0, false).SenseText(), "5/30/06");
    Insert(MediaKind::CdRw);
    // On a CD-RW, blank type 5 is refused as an invalid CDB field rather than as wrong media.
    EXPECT_EQ(Blank(Drive(), 5, false).SenseText(), "5/24/00");
}

}  // namespace
}  // namespace vrectest
