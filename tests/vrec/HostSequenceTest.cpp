// Whole recordings as a burning program sends them, byte for byte: write
// parameters read, changed and sent back, speed and OPC, the data at the next
// writable address, the flush, the closing and the polling for readiness.
#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::MediaKind;

// Each test drives the fixture's drive with raw CDBs through Exec or the fixture's helpers, and
// checks the Answer's status, its sense text or the returned bytes.
class HostSequenceTest : public DriveFixture {
protected:
    // MODE SENSE page 05h (allocation 512), page found at 16 or 8, bytes 2-5
    // and the packet size changed, sent back as an 8-byte zero header and 52 page bytes.
    Answer SendWritePage(std::uint8_t b2, std::uint8_t b3, std::uint8_t linkSize, std::uint32_t packetSize) {
        // MODE SENSE (10) for page 05h. CDB bytes 7-8 give an allocation of 0200h, 512 bytes,
        // which is room for the header, any block descriptors and the page.
        Answer sense = Exec(Drive(), {0x5A, 0, 0x05, 0, 0, 0, 0, 0x02, 0x00}, 512);
        EXPECT_TRUE(sense.Good());
        // The page is taken from offset 16 only when the answer reaches past it and byte 16 holds
        // page code 05h. Otherwise it is taken to follow the 8-byte header directly.
        std::size_t at = sense.data.size() > 16 && sense.data[16] == 0x05 ? 16 : 8;
        Bytes page(sense.data.begin() + static_cast<std::ptrdiff_t>(at),
                   sense.data.begin() + static_cast<std::ptrdiff_t>(at) + 52);
        // A page length of 50 makes the page 52 bytes, the 2 header bytes plus 50, which matches
        // the span copied above.
        page[1] = 50;
        page[2] = b2;
        page[3] = b3;
        page[4] = 8;
        page[5] = linkSize;
        page[6] = page[7] = page[8] = page[9] = 0;
        corvana::vrec::Put32(&page[10], packetSize);
        page[14] = 0;
        page[15] = 150;
        // The MODE SELECT (10) list is an 8-byte zero header followed by the 52 page bytes, 60 in
        // all. That is the length in CDB byte 8, and byte 1's 10h is the PF bit.
        Bytes list(8, 0);
        list.insert(list.end(), page.begin(), page.end());
        return Exec(Drive(), {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60}, 0, list);
    }
    // Polls READ DISC INFORMATION until the drive answers (a bounded number of tries).
    int PollDiscInfo() {
        // Every failed try must fail with ASC 04h (not ready), so any other error is reported.
        // After 100 tries the loop gives up and returns -1.
        for (int i = 1; i <= 100; ++i) {
            Answer a = DiscInfo(Drive());
            // Returns the number of the try that succeeded. The tests' expected 4 therefore means
            // three not-ready answers before the drive was ready.
            if (a.Good()) return i;
            EXPECT_EQ(a.reply.Asc(), 0x04) << a.SenseText();
        }
        return -1;
    }
    void StreamAt(std::int32_t start, std::int32_t sectors, std::uint32_t perWrite) {
        // Every WRITE carries exactly perWrite sectors from start+done. All callers pass a
        // multiple of perWrite: 27*40 in 27-sector writes is 40 writes covering sectors 0-1079.
        for (std::int32_t done = 0; done < sectors; done += static_cast<std::int32_t>(perWrite)) {
            Answer a = Write(Drive(), start + done, perWrite);
            ASSERT_TRUE(a.Good()) << a.SenseText() << " at " << start + done;
        }
    }
};

TEST_F(HostSequenceTest, CdRSessionWithImmediateClose) {
    // READ BUFFER CAPACITY (32-byte allocation), then START STOP UNIT with LoEj and Start set,
    // then REZERO UNIT. Each only has to succeed.
    ASSERT_TRUE(Exec(Drive(), {0x5C, 0, 0, 0, 0, 0, 0, 0, 32}, 32).Good());
    ASSERT_TRUE(Exec(Drive(), {0x1B, 0, 0, 0, 0x03}).Good());
    ASSERT_TRUE(Exec(Drive(), {0x01}).Good());
    // SET CD SPEED with read speed FFFFh and write speed 1B90h (7056).
    ASSERT_TRUE(Exec(Drive(), {0xBB, 0, 0xFF, 0xFF, 0x1B, 0x90}).Good());
    ASSERT_TRUE(SendWritePage(0x41, 0x04 | 0xC0, 0, 0).Good());  // TAO, BUFE, multi-session open
    // SEND OPC INFORMATION with the DoOpc bit set.
    ASSERT_TRUE(Exec(Drive(), {0x54, 0x01}).Good()) << "OPC";
    // On the blank disc the first track's next writable address must be 0, where the 1080 streamed
    // sectors begin.
    std::int32_t start = Nwa(TrackInfo(Drive(), 1, 1));
    ASSERT_EQ(start, 0);
    StreamAt(start, 27 * 40, 27);
    // The cache is flushed, then the same page is sent again before CLOSE TRACK/SESSION.
    ASSERT_TRUE(Sync(Drive()).Good());
    ASSERT_TRUE(SendWritePage(0x41, 0x04 | 0xC0, 0, 0).Good());
    // Byte 1 bit 0 is the immediate bit. The close therefore returns at once, and the drive
    // answers not ready while it works, which PollDiscInfo counts.
    ASSERT_TRUE(Exec(Drive(), {0x5B, 0x01, 0x02}).Good()) << "close session, immediate";
    EXPECT_EQ(PollDiscInfo(), 4) << "three polls busy";
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x01);
    // The second track's next writable address lies behind the closed session. The test expects
    // 1082 + 11400.
    EXPECT_EQ(Nwa(TrackInfo(Drive(), 1, 2)), 1082 + 11400);
    // The drive reset afterwards: TAO Mode 1 without BUFE, slowest write speed.
    ASSERT_TRUE(SendWritePage(0x01, 0x04, 0, 0).Good());
    // SET CD SPEED, then PREVENT ALLOW MEDIUM REMOVAL with prevent cleared. After both, TEST UNIT
    // READY must succeed.
    ASSERT_TRUE(Exec(Drive(), {0xBB, 0, 0x21, 0x13, 0x00, 0x02}).Good());
    ASSERT_TRUE(Exec(Drive(), {0x1E, 0, 0, 0, 0}).Good());
    EXPECT_TRUE(Tur(Drive()).Good());
}

TEST_F(HostSequenceTest, WriteTypeProbesOnACd) {
    // RAW with raw+PQ blocks and track at once with audio blocks are refused;
    // session at once is taken (its cue sheet decides the tracks).
    for (std::uint8_t wt : {3, 1, 2}) {
        // Each pass rereads page 05h, so a refused MODE SELECT leaves the next pass starting from
        // the unchanged page. Here the page is taken at offset 8, right after the header.
        Answer sense = Exec(Drive(), {0x5A, 0, 0x05, 0, 0, 0, 0, 0x02, 0x00}, 512);
        Bytes page(sense.data.begin() + 8, sense.data.begin() + 8 + 52);
        // Only RAW (write type 3) gets a link size byte of 1. Assigning the write type to byte 2
        // whole clears that byte's other bits.
        page[4] = wt == 3 ? 1 : 0;
        page[2] = wt;
        page[3] = 0;
        page[8] = page[9] = 0;
        page[15] = 150;
        Bytes list(8, 0);
        list.insert(list.end(), page.begin(), page.end());
        // Only write type 2 must be accepted. Types 3 and 1 fail with 5/26/00, illegal request
        // with an invalid field in the parameter list.
        EXPECT_EQ(Exec(Drive(), {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60}, 0, list).SenseText(), wt == 2 ? "GOOD" : "5/26/00")
            << int(wt);
        if (wt != 2) {
            EXPECT_EQ(WritePage(Drive())[2] & 0x0F, 1) << "the page stays as it was";
        }
    }
    // After the loop, the page holds the accepted write type 2.
    EXPECT_EQ(WritePage(Drive())[2] & 0x0F, 2);
}

TEST_F(HostSequenceTest, BlankDvdPlusRwFormattedAfterTheFirstWriteFails) {
    Insert(MediaKind::DvdPlusRw);
    ASSERT_TRUE(SendWritePage(0x22, 0x04, 16, 0).Good()) << "page 05h is accepted and ignored on DVD+RW";
    // The first WRITE on the blank disc must fail with ASC 30h. That refusal is what the FORMAT
    // UNIT below answers.
    Answer head = Write(Drive(), 0, 32);
    ASSERT_EQ(head.reply.Asc(), 0x30);
    Bytes list{0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
    // FORMAT UNIT with FmtData set in byte 1, so the 12-byte list is sent with it.
    ASSERT_TRUE(Exec(Drive(), {0x04, 0x11}, 0, list).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    // Two separate extents are written, sectors 0-95 and 5000-5319, and each write must succeed.
    StreamAt(0, 32 * 3, 32);
    StreamAt(5000, 32 * 10, 32);
    ASSERT_TRUE(Sync(Drive()).Good());
    ASSERT_TRUE(Close(Drive(), 3, 0xFF).Good());
    Answer di = DiscInfo(Drive());
    // After the close, byte 2 of the disc information is expected to be 1Eh, with the low two bits
    // of byte 7 both set.
    EXPECT_EQ(di.data[2], 0x1E);
    EXPECT_EQ(di.data[7] & 3, 3);
}

TEST_F(HostSequenceTest, DvdMinusRWithStreamingTimeStampReservationAndClosing) {
    Insert(MediaKind::DvdR);
    // Link size 16 and packet size 16 for the DVD-R stream.
    ASSERT_TRUE(SendWritePage(0x60, 0xE5, 16, 16).Good());
    Bytes perf(28, 0);
    // SET STREAMING list of 28 bytes, the length given in CDB byte 10. Bytes 0-7 stay zero, and
    // bytes 8-27 carry five 32-bit values.
    corvana::vrec::Put32(&perf[8], 0x0023127F);
    corvana::vrec::Put32(&perf[12], 0xABBD);
    corvana::vrec::Put32(&perf[16], 1000);
    corvana::vrec::Put32(&perf[20], 0x058A);
    corvana::vrec::Put32(&perf[24], 1000);
    ASSERT_TRUE(Exec(Drive(), {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28}, 0, perf).Good());
    // The length field 0014h (20) counts the bytes after itself: 6 more header bytes plus the 14
    // characters. That makes 22 in all, the length in CDB bytes 8-9, and CDB byte 7 (0Fh) selects
    // the structure.
    Bytes stamp{0x00, 0x14, 0, 0, 0, 0, 0, 0};
    for (char ch : std::string("20240229235959")) stamp.push_back(static_cast<std::uint8_t>(ch));
    ASSERT_TRUE(Exec(Drive(), {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22}, 0, stamp).Good());
    // The recorder's disc state keeps the characters exactly as sent.
    EXPECT_EQ(Rec().State().disc->timestamp, "20240229235959");
    // A 1000-sector image: 1024 reserved, 32 writes of 32 sectors.
    std::int32_t start = Nwa(TrackInfo(Drive(), 1, 1));
    ASSERT_TRUE(Reserve(Drive(), 1024).Good());
    StreamAt(start, 1024, 32);
    ASSERT_TRUE(Sync(Drive(), true).Good());
    // The immediate flush and each of the three immediate closes are followed by three not-ready
    // polls before the drive answers.
    EXPECT_EQ(PollDiscInfo(), 4);
    ASSERT_TRUE(Close(Drive(), 1, 1, true).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    ASSERT_TRUE(Close(Drive(), 1, 2, true).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    ASSERT_TRUE(Close(Drive(), 2, 3, true).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x01) << "a second border can follow";
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), 1024u);
    Answer toc = Toc(Drive(), 0);
    ASSERT_TRUE(toc.Good());
    // TOC format 0 has a 4-byte header, then an 8-byte descriptor for track 1, then the lead-out
    // descriptor, whose address is at offset 16. It must equal 1024, the reserved size.
    EXPECT_EQ(toc.U32(16), 1024u);

    Bytes badStamp = stamp;
    // The characters begin at byte 8, so index 10 is the third one. A non-digit there is refused
    // with 5/26/00.
    badStamp[10] = 'x';
    EXPECT_EQ(Exec(Drive(), {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22}, 0, badStamp).SenseText(), "5/26/00");
    // Declaring 10 bytes instead of 22 gives 5/1A/00, a parameter list length error.
    EXPECT_EQ(Exec(Drive(), {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 10}, 0, stamp).SenseText(), "5/1A/00");
}

TEST_F(HostSequenceTest, DvdRwQuickFormattedThenWrittenAndClosed) {
    Insert(MediaKind::DvdRw, 0, true);
    Bytes quick{0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
    ASSERT_TRUE(Exec(Drive(), {0x04, 0x11}, 0, quick).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    ASSERT_TRUE(SendWritePage(0x20, 0xC5, 16, 0).Good());
    Answer t1 = TrackInfo(Drive(), 1, 1);
    // The address is used only when the track information marks it valid, otherwise 0. Either way
    // the test requires 0.
    std::int32_t start = NwaValid(t1) ? Nwa(t1) : 0;
    ASSERT_EQ(start, 0);
    StreamAt(start, 32 * 8, 32);
    ASSERT_TRUE(Sync(Drive(), true).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    ASSERT_TRUE(Close(Drive(), 2, 0, true).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    // 256 is the 8 writes of 32 sectors made above.
    EXPECT_EQ(Nwa(TrackInfo(Drive(), 1, 1)), 256) << "the next session goes behind the first";

    // Formatting again with growing (first try) keeps it; the second session follows.
    Bytes grow{0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
    // The NWA is still 256 after this second FORMAT UNIT, so the written session survives it.
    ASSERT_TRUE(Exec(Drive(), {0x04, 0x11}, 0, grow).Good());
    EXPECT_EQ(PollDiscInfo(), 4);
    EXPECT_EQ(Nwa(TrackInfo(Drive(), 1, 1)), 256);
}

TEST_F(HostSequenceTest, DvdRamBlankingByFormatAndByOverwriting) {
    Insert(MediaKind::DvdRam);
    Bytes full{0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
    ASSERT_TRUE(Exec(Drive(), {0x04, 0x11}, 0, full).Good());
    // FORMAT UNIT returns at once. The next three TEST UNIT READY commands answer 2/04/04 (not
    // ready, format in progress), and the fourth succeeds.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Tur(Drive()).SenseText(), "2/04/04");
    EXPECT_TRUE(Tur(Drive()).Good());
    // Eleven writes of 32 sectors at 0, 32, …, 320 cover sectors 0-351 of the formatted disc.
    for (std::int32_t lba = 0; lba <= 320; lba += 32) ASSERT_TRUE(Write(Drive(), lba, 32, 0).Good());
    ASSERT_TRUE(Sync(Drive()).Good());
}

TEST_F(HostSequenceTest, RequestSenseAfterAFailureReturnsItsSense) {
    // A write at sector 100 on the fixture's default medium is refused with 5/21/02.
    EXPECT_EQ(Write(Drive(), 100, 1).SenseText(), "5/21/02");
    // Fixed-format sense data: the sense key is in byte 2, the ASC in byte 12 and the ASCQ in byte
    // 13.
    Answer rs = RequestSense(Drive());
    ASSERT_TRUE(rs.Good());
    EXPECT_EQ(rs.data[2], 5);
    EXPECT_EQ(rs.data[12], 0x21);
    EXPECT_EQ(rs.data[13], 0x02);
    // Reading the sense clears it, so a second REQUEST SENSE carries ASC 0.
    EXPECT_EQ(RequestSense(Drive()).data[12], 0) << "reported once";
    // Byte 1 bit 0 is the DESC bit, which requests descriptor-format sense.
    EXPECT_EQ(Exec(Drive(), {0x03, 1, 0, 0, 18}, 18).SenseText(), "5/24/00") << "no descriptor format";
}

TEST_F(HostSequenceTest, MediaEventsThroughGetEventStatusNotification) {
    // GET EVENT STATUS NOTIFICATION with the polled bit set, class request 10h (media) and an
    // 8-byte allocation.
    Answer a = Exec(Drive(), {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}, 8);
    ASSERT_TRUE(a.Good());
    // Byte 2 is the class of the returned event (04h, media), and byte 5 holds the media status.
    EXPECT_EQ(a.data[2], 0x04);
    EXPECT_EQ(a.data[5], 0x02) << "medium present, tray closed";
    // With the polled bit clear, the request asks for asynchronous notification.
    EXPECT_EQ(Exec(Drive(), {0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8}, 8).SenseText(), "5/24/00") << "asynchronous mode";
    // START STOP UNIT with LoEj set and Start clear opens the tray, and the media status then
    // becomes 01h.
    ASSERT_TRUE(Exec(Drive(), {0x1B, 0, 0, 0, 0x02}).Good());
    EXPECT_EQ(Exec(Drive(), {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}, 8).data[5], 0x01) << "tray open";
}

}  // namespace
}  // namespace vrectest
