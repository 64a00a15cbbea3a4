// CD session at once as MMC defines it: write type 2 in page 05h, SEND CUE
// SHEET with the session's layout (8-byte entries: CTL/ADR, TNO, index, data
// form, SCMS, absolute M:S:F with 00:00:00 at LBA -150), WRITEs from the first
// address the host supplies, and the lead-in and lead-out written by the drive.
#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::MediaKind;

constexpr std::uint8_t kData = 0x41;       // CTL 4 (data, uninterrupted), ADR 1
constexpr std::uint8_t kHost = 0x10;       // Mode 1, 2048 bytes from the host
constexpr std::uint8_t kDriveMade = 0x14;  // Mode 1 made up by the drive

// Builds one 8-byte cue sheet entry with the SCMS byte left 0. The address goes through LbaToMsf,
// so LBA 0 becomes 00:02:00, and LBA 1000 becomes 1150 frames, which at 75 frames a second is
// 00:15:25.
Bytes Entry(std::uint8_t ctlAdr, std::uint8_t tno, std::uint8_t index, std::uint8_t form, std::int32_t lba) {
    corvana::vrec::Msf m = corvana::vrec::LbaToMsf(lba);
    return {ctlAdr,
            tno,
            index,
            form,
            0,
            static_cast<std::uint8_t>(m.minute),
            static_cast<std::uint8_t>(m.second),
            static_cast<std::uint8_t>(m.frame)};
}

// One track of a cue sheet. A pregap equal to start means the track has no index 0 entry, and Cue
// leaves that entry out.
struct CueTrack {
    std::int32_t pregap;  // index 0
    std::int32_t start;   // index 1
    std::uint8_t pregapForm = kHost;
};

// Lead-in, the tracks (numbered from `first`), the lead-out.
Bytes Cue(int first, const std::vector<CueTrack>& tracks, std::int32_t leadOut) {
    // The lead-in entry always opens the sheet, with TNO 0 at 00:00:00.
    Bytes sheet = Entry(kData, 0x00, 0, kDriveMade, -150);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        auto tno = static_cast<std::uint8_t>(first + static_cast<int>(i));
        // Example: Cue(1, {{-150, 0}}, 1000) gives the lead-in, index 0 at -150, index 1 at 0 and
        // the lead-out at 1000. That is four entries, 32 bytes.
        if (tracks[i].pregap != tracks[i].start) {
            Bytes e = Entry(kData, tno, 0, tracks[i].pregapForm, tracks[i].pregap);
            sheet.insert(sheet.end(), e.begin(), e.end());
        }
        Bytes e = Entry(kData, tno, 1, kHost, tracks[i].start);
        sheet.insert(sheet.end(), e.begin(), e.end());
    }
    // TNO AAh marks the lead-out. It always closes the sheet, after every track.
    Bytes e = Entry(kData, 0xAA, 1, kDriveMade, leadOut);
    sheet.insert(sheet.end(), e.begin(), e.end());
    return sheet;
}

Answer SendCue(VirtualDrive& d, const Bytes& sheet) {
    // SEND CUE SHEET carries the sheet's byte length as 24 bits in CDB bytes 6 to 8. The 32-byte
    // sheet above sends 00 00 20.
    auto n = static_cast<std::uint32_t>(sheet.size());
    return Exec(d,
                {0x5D, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n)},
                0, sheet);
}

// Writes [from, to) in commands of up to 32 blocks.
void WriteRun(VirtualDrive& d, std::int32_t from, std::int32_t to, std::uint8_t fill = 0x5A) {
    // Example: [-150, 0) is 150 blocks, sent as four WRITEs of 32 blocks and one of 22.
    for (std::int32_t lba = from; lba < to; lba += 32) {
        Answer a = Write(d, lba, static_cast<std::uint32_t>(std::min(32, to - lba)), fill);
        ASSERT_TRUE(a.Good()) << a.SenseText() << " at " << lba;
    }
}

class CdSaoTest : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        Insert(MediaKind::CdR);
    }
    // Write type 2 is session at once. The multi-session field 3 leaves the disc open for a next
    // session, and 0 has the drive close it.
    Answer SessionAtOnce(std::uint8_t multiSession) { return SetWriteMode(Drive(), 2, multiSession); }
};

TEST_F(CdSaoTest, OneTrackSessionLeftOpen) {
    Answer feature = Configuration(Drive(), 2, 0x002E);
    ASSERT_GE(feature.data.size(), 16u);
    // Type 2 returns only feature 2Eh. Byte 10 bit 0 is its Current bit, byte 12 bit 5 is SAO, and
    // bytes 13 to 15 give the maximum cue sheet length, here at least four 8-byte entries.
    EXPECT_EQ(feature.data[10] & 1, 1) << "CD Mastering is current on a CD-R";
    EXPECT_TRUE(feature.data[12] & 0x20) << "SAO";
    EXPECT_GE(corvana::vrec::Get24(&feature.data[13]), 8u * 4) << "room for a cue sheet";

    ASSERT_TRUE(SessionAtOnce(3).Good());
    EXPECT_EQ(Write(Drive(), -150, 16).SenseText(), "5/2C/00") << "no cue sheet yet";
    // Track 1: its pre-gap from 00:00:00 sent by the host, data from 00:02:00, lead-out at LBA 1000.
    ASSERT_TRUE(SendCue(Drive(), Cue(1, {{-150, 0}}, 1000)).Good());
    // The cue sheet puts the next writable address at -150, where the host-sent pregap starts, so
    // a WRITE at 0 is refused.
    EXPECT_EQ(Write(Drive(), 0, 16).SenseText(), "5/21/02") << "the pre-gap comes first";
    // The 150-block pregap is filled with zeros. The data keeps the default fill 5Ah, which the
    // last read checks.
    WriteRun(Drive(), -150, 0, 0x00);
    WriteRun(Drive(), 0, 1000);
    EXPECT_EQ(Write(Drive(), 1000, 1).SenseText(), "5/21/00") << "nothing past the lead-out";
    ASSERT_TRUE(Sync(Drive()).Good());

    Answer di = DiscInfo(Drive());
    // Disc information byte 2: bits 0-1 are the disc status (01b, appendable) and bits 2-3 the
    // state of the last session (00b, empty).
    EXPECT_EQ(di.data[2], 0x01) << "appendable, the next session empty";
    EXPECT_EQ(Sessions(di), 2);
    Answer toc = Toc(Drive(), 0);
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.data[3], 1) << "one track";
    // TOC format 0 has a 4-byte header and 8-byte descriptors. Byte 5 is track 1's ADR/CTL, 14h:
    // the nibbles are swapped against the cue sheet's 41h. U32(8) is its start and U32(16) the
    // address of the lead-out descriptor.
    EXPECT_EQ(toc.data[5], 0x14);
    EXPECT_EQ(toc.U32(8), 0u);
    EXPECT_EQ(toc.U32(16), 1000u) << "lead-out where the cue sheet put it: no run-out in SAO";
    Answer t1 = TrackInfo(Drive(), 1, 1);
    EXPECT_EQ(TrackSize(t1), 1000u);
    // The high nibble of byte 6 holds RT, Blank, Packet and FP, and none of them is set.
    EXPECT_EQ(t1.data[6] & 0xF0, 0x00) << "complete";
    EXPECT_EQ(t1.data[6] & 0x0F, 1) << "Mode 1";
    // After the first session: its lead-out (6750), the next lead-in (4500) and pre-gap (150).
    Answer next = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(TrackStart(next), 1000 + 11400);
    // READ CAPACITY gives the last recorded block: 999 for data in blocks 0 to 999.
    EXPECT_EQ(Capacity(Drive()).U32(0), 999u);
    EXPECT_EQ(Read(Drive(), 999, 1).data.at(0), 0x5A);
    EXPECT_TRUE(Close(Drive(), 2).Good()) << "a close after the drive closed the session does nothing";
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x01);
}

TEST_F(CdSaoTest, TracksWithAPreGapTheDriveMakesAndTheDiscClosed) {
    // Multi-session 0 makes the drive close the whole disc when this session ends.
    ASSERT_TRUE(SessionAtOnce(0).Good());
    // Track 1 without index 0 (the drive makes the 2-second pre-gap); track 2
    // with a pre-gap made by the drive at 5000, its data from 5150.
    ASSERT_TRUE(SendCue(Drive(), Cue(1, {{0, 0}, {5000, 5150, kDriveMade}}, 6000)).Good());
    EXPECT_EQ(Write(Drive(), -150, 1).SenseText(), "5/21/02") << "the host sends no pre-gap here";
    WriteRun(Drive(), 0, 4990);
    // 4990 plus 20 reaches 5010, past 5000 where the drive's pregap begins. The whole command is
    // refused, and the next run can still start at 4990.
    EXPECT_EQ(Write(Drive(), 4990, 20).SenseText(), "5/21/02") << "a WRITE does not run into the drive's pre-gap";
    WriteRun(Drive(), 4990, 5000);
    // With 0 to 4999 written, the next host address is 5150, so 5000 is refused.
    EXPECT_EQ(Write(Drive(), 5000, 1).SenseText(), "5/21/02");
    EXPECT_EQ(Close(Drive(), 2).SenseText(), "5/72/03") << "the session is not all there";
    WriteRun(Drive(), 5150, 6000, 0x77);
    ASSERT_TRUE(Sync(Drive()).Good());

    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x0E) << "multi-session 00b: the disc is closed";
    Answer toc = Toc(Drive(), 0);
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.data[3], 2);
    EXPECT_EQ(toc.U32(8), 0u);
    EXPECT_EQ(toc.U32(16), 5150u) << "track 2 starts at its index 1";
    EXPECT_EQ(toc.U32(24), 6000u);
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 1)), 5000u) << "track 1 ends where track 2's pre-gap begins";
    // 6000 minus 5150 leaves 850 blocks of track 2 data.
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 2)), 850u);
    EXPECT_EQ(Read(Drive(), 5150, 1).data.at(0), 0x77);
    EXPECT_EQ(Read(Drive(), 5000, 1).SenseText(), "5/21/00") << "the pre-gap holds no user data";
}

TEST_F(CdSaoTest, LaterSessionAfterATrackAtOnceSession) {
    // Write type 1 is track at once. This first session ends after 1000 data blocks.
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    WriteRun(Drive(), 0, 1000);
    ASSERT_TRUE(Sync(Drive()).Good());
    ASSERT_TRUE(Close(Drive(), 2).Good());
    // 1000 + 2 + 6750 + 4500 + 150 = 12402.
    const std::int32_t start = 1002 + 11400;  // TAO run-out, lead-out, lead-in, pre-gap
    ASSERT_EQ(Nwa(TrackInfo(Drive(), 1, 0xFF)), start);

    ASSERT_TRUE(SessionAtOnce(3).Good());
    // The disc already holds track 1, so a sheet that numbers its track 1 is refused.
    EXPECT_EQ(SendCue(Drive(), Cue(1, {{start - 150, start}}, start + 500)).SenseText(), "5/26/00")
        << "track numbers go on from the disc's";
    // Here index 0 sits at start - 150 but index 1 at start + 150, so index 1 misses the next
    // writable address.
    EXPECT_EQ(SendCue(Drive(), Cue(2, {{start - 150, start + 150}}, start + 650)).SenseText(), "5/26/00")
        << "the session's first track starts at its next writable address";
    ASSERT_TRUE(SendCue(Drive(), Cue(2, {{start - 150, start}}, start + 500)).Good());
    // One run covers the 150-block pregap and the 500 data blocks up to the lead-out.
    WriteRun(Drive(), start - 150, start + 500);
    ASSERT_TRUE(Sync(Drive()).Good());

    // READ TOC format 1 gives session information: byte 3 is the last complete session, and U32(8)
    // is the start of that session's first track.
    Answer sessions = Toc(Drive(), 1);
    EXPECT_EQ(sessions.data[3], 2) << "two complete sessions";
    EXPECT_EQ(sessions.U32(8), static_cast<std::uint32_t>(start)) << "the last one starts at its track 2";
    Answer toc = Toc(Drive(), 0);
    EXPECT_EQ(toc.data[3], 2);
    // The last 8-byte descriptor of format 0 is the lead-out, with its address in the final 4
    // bytes.
    EXPECT_EQ(toc.U32(toc.data.size() - 4), static_cast<std::uint32_t>(start + 500)) << "lead-out of session 2";
    // A later session's lead-out is 2250 blocks.
    EXPECT_EQ(TrackStart(TrackInfo(Drive(), 1, 0xFF)), start + 500 + 6900);
}

TEST_F(CdSaoTest, CueSheetsTheDriveRefuses) {
    ASSERT_TRUE(SessionAtOnce(3).Good());
    Bytes audio = Cue(1, {{-150, 0}}, 1000);
    // Starting at 8 skips the lead-in entry. Byte 0 of every later entry becomes 01h, which is CTL
    // 0 with ADR 1.
    for (std::size_t at = 8; at < audio.size(); at += 8) audio[at] = 0x01;  // CTL 0: audio
    Bytes raw = Cue(1, {{-150, 0}}, 1000);
    // Byte 3 of the third entry (track 1, index 1) is its data form.
    raw[8 + 8 + 3] = 0x11;  // Mode 1 as raw 2352-byte sectors
    Bytes noLeadOut = Cue(1, {{-150, 0}}, 1000);
    // Dropping the last 8 bytes drops the lead-out entry.
    noLeadOut.resize(noLeadOut.size() - 8);
    // Track 2's index 1 at 1050 lies past the lead-out at 1000.
    Bytes backwards = Cue(1, {{-150, 0}, {900, 1050}}, 1000);
    struct Case {
        const char* what;
        Bytes sheet;
    };
    // Four seconds is 300 blocks, so a lead-out at 299 leaves track 1 one block short. LBA 359849
    // is 359999 frames, 79:59:74, the highest M:S:F. LBA 359850 would need minute 80.
    const Case cases[] = {
        {"audio track", audio},
        {"raw data form", raw},
        {"no lead-out entry", noLeadOut},
        {"addresses going back", backwards},
        {"track 1 not at 00:02:00", Cue(1, {{-150, 150}}, 1000)},
        {"pre-gap of track 1 not 2 seconds", Cue(1, {{-100, 0}}, 1000)},
        {"track shorter than 4 seconds", Cue(1, {{-150, 0}}, 299)},
        {"lead-out past the disc's last possible one", Cue(1, {{-150, 0}}, 359850)},
    };
    // Every case must fail with the same sense, 5/26/00.
    for (const Case& c : cases) EXPECT_EQ(SendCue(Drive(), c.sheet).SenseText(), "5/26/00") << c.what;
    Bytes good = Cue(1, {{-150, 0}}, 359849);
    Bytes ragged = good;
    // Without its last byte the 32-byte sheet is 31 bytes, not a multiple of 8, and it draws a
    // different sense from the field errors above.
    ragged.pop_back();
    EXPECT_EQ(SendCue(Drive(), ragged).SenseText(), "5/1A/00") << "not a whole number of entries";
    EXPECT_TRUE(SendCue(Drive(), good).Good()) << "a lead-out at the last possible start";

    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    EXPECT_EQ(SendCue(Drive(), good).SenseText(), "5/2C/00") << "not in session at once";
    Insert(MediaKind::DvdR);
    EXPECT_EQ(SendCue(Drive(), good).SenseText(), "5/2C/00") << "no cue sheets on a DVD";
}

TEST_F(CdSaoTest, CueSheetOutlivesTheProcessThatSentIt) {
    ASSERT_TRUE(SessionAtOnce(3).Good());
    ASSERT_TRUE(SendCue(Drive(), Cue(1, {{-150, 0}}, 400)).Good());
    WriteRun(Drive(), -150, 100);
    std::string error;
    // A second Host over the same state directory loads the recorder from disk, with the same
    // clock, as another process would.
    auto other = corvana::vrec::Host::Create(dir_.Path() + "/vrec", {&clock_}, &error);
    ASSERT_TRUE(other) << error;
    VirtualDrive& again = other->Drive(0);
    // The run covered -150 to 99, so the saved next address is 100 and 0 is refused.
    EXPECT_EQ(Write(again, 0, 1).SenseText(), "5/21/02") << "the next address is kept with the state";
    WriteRun(again, 100, 400);
    ASSERT_TRUE(Sync(again).Good());
    // Read through the first host's drive, the TOC shows the session that the second host
    // finished.
    EXPECT_EQ(Toc(Drive(), 0).U32(16), 400u);
}

TEST_F(CdSaoTest, TestWriteLeavesTheDiscBlank) {
    // The last argument turns on test write. The other arguments are passed as they stand.
    ASSERT_TRUE(SetWriteMode(Drive(), 2, 3, 4, 8, true).Good());
    ASSERT_TRUE(SendCue(Drive(), Cue(1, {{-150, 0}}, 600)).Good());
    WriteRun(Drive(), -150, 600);
    ASSERT_TRUE(Sync(Drive()).Good());
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x00) << "a simulated session leaves the disc blank";
    // Nothing was recorded, so reading LBA 0 fails.
    EXPECT_EQ(Read(Drive(), 0, 1).SenseText(), "5/21/00");
}

}  // namespace
}  // namespace vrectest
