// Commands common to every medium: identification, sense and unit attention,
// tray, mode pages, features, speeds and the faults a test can arm.
#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::DriveConfig;
using corvana::vrec::Faults;
using corvana::vrec::MediaKind;

class CommandTest : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        Insert(MediaKind::CdR);
    }
    // Copies the recorder's current config, lets the caller change it and applies the result, so
    // each test changes only the fields it names.
    void Configure(const std::function<void(DriveConfig&)>& change) {
        DriveConfig c = Rec().State().config;
        change(c);
        ASSERT_TRUE(Rec().Configure(c));
    }
    // Offset of the first page behind the mode parameter header.
    static std::size_t PageOffset(const Answer& a) { return 8 + a.U16(6); }
};

TEST_F(CommandTest, InquiryReportsTheConfiguredIdentity) {
    Configure([](DriveConfig& c) {
        c.vendor = "PIONEER";
        c.product = "DVD-RW  DVR-104";
        c.revision = "1.2";
    });
    Answer a = Inquiry(Drive());
    ASSERT_TRUE(a.Good());
    // 96 bytes is the additional length 91 in byte 4 plus the 5 bytes up to and including it.
    ASSERT_EQ(a.data.size(), 96u);
    // Byte 0 05h is peripheral device type 5, an MMC device. Byte 1 bit 7 (RMB) marks removable
    // media.
    EXPECT_EQ(a.data[0], 0x05);
    EXPECT_EQ(a.data[1], 0x80);
    EXPECT_EQ(a.data[4], 91);
    // Bytes 8 to 35 hold vendor (8 bytes), product (16) and revision (4), padded with spaces, so
    // "PIONEER" and "1.2" each gain one space.
    EXPECT_EQ(std::string(a.data.begin() + 8, a.data.begin() + 36), "PIONEER DVD-RW  DVR-104 1.2 ");
    // Allocation length 36 in CDB byte 4 caps the transfer below the 128-byte buffer.
    Answer shortOne = Exec(Drive(), {0x12, 0, 0, 0, 36}, 128);
    EXPECT_EQ(shortOne.data.size(), 36u) << "only the allocation length";
    EXPECT_EQ(shortOne.data[4], 91) << "the length field still tells the whole";
    // A page code in byte 2 while EVPD (byte 1 bit 0) is clear is an invalid field in the CDB.
    EXPECT_EQ(Exec(Drive(), {0x12, 0, 0x80, 0, 36}, 36).SenseText(), "5/24/00") << "page code without EVPD";
    // EVPD page 80h is the unit serial number, its text from byte 4 on.
    Answer serial = Exec(Drive(), {0x12, 1, 0x80, 0, 64}, 64);
    ASSERT_TRUE(serial.Good());
    EXPECT_EQ(std::string(serial.data.begin() + 4, serial.data.end()), "VREC0000");
    EXPECT_EQ(Exec(Drive(), {0x12, 1, 0x83, 0, 64}, 64).SenseText(), "5/24/00");
}

TEST_F(CommandTest, UnitAttentionAfterADiscChangeIsReportedOnce) {
    ASSERT_TRUE(Rec().InsertBlank(MediaKind::DvdPlusR));
    EXPECT_TRUE(Inquiry(Drive()).Good()) << "INQUIRY neither reports nor clears it";
    // Bytes 6-7 of the header are the current profile. 001Bh is DVD+R, so the new disc already
    // shows.
    EXPECT_EQ(Configuration(Drive(), 1).U16(6), 0x001B) << "nor does GET CONFIGURATION";
    // The first MODE SENSE reports the unit attention (key 6, ASC 28h) and uses it up, so the same
    // command then succeeds.
    EXPECT_EQ(ModeSense(Drive(), 0x2A).SenseText(), "6/28/00");
    EXPECT_TRUE(ModeSense(Drive(), 0x2A).Good());

    ASSERT_TRUE(Rec().InsertBlank(MediaKind::DvdR));
    Answer rs = RequestSense(Drive());
    ASSERT_TRUE(rs.Good()) << "REQUEST SENSE hands it over with GOOD status";
    // Fixed-format sense: byte 2 is the key and byte 12 the ASC.
    EXPECT_EQ(rs.data[2], 6);
    EXPECT_EQ(rs.data[12], 0x28);
    // REQUEST SENSE took the pending attention away, so TEST UNIT READY passes.
    EXPECT_TRUE(Tur(Drive()).Good());
    EXPECT_EQ(RequestSense(Drive()).data[12], 0) << "nothing pending any more";
}

TEST_F(CommandTest, AnotherProcessSeesTheChangeAsUnitAttentionButANewOneDoesNot) {
    std::string error;
    // A second Host on the same state directory stands for another process. Its insert is what
    // this process's Drive() must notice.
    auto tool = corvana::vrec::Host::Create(dir_.Path() + "/vrec", {}, &error);
    ASSERT_TRUE(tool) << error;
    ASSERT_TRUE(tool->RecorderAt(0).InsertBlank(MediaKind::CdRw));
    EXPECT_EQ(Tur(Drive()).SenseText(), "6/28/00");
    EXPECT_TRUE(Tur(Drive()).Good());
    // Byte 2 bit 4 is Erasable with disc status 00b (empty): a blank CD-RW.
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x10) << "this process reloaded the state: a CD-RW";
    auto later = corvana::vrec::Host::Create(dir_.Path() + "/vrec", {}, &error);
    EXPECT_TRUE(Tur(later->Drive(0)).Good()) << "a program started afterwards has nothing to be told";
}

TEST_F(CommandTest, UnknownAndUnofferedCommandsAreInvalidOpcodes) {
    // FFh is no command. 1Ah and 15h are MODE SENSE(6) and MODE SELECT(6), BEh is READ CD and 2Eh
    // WRITE AND VERIFY, and none of them is answered.
    for (std::uint8_t op : {0xFF, 0x1A, 0x15, 0xBE, 0x2E})
        EXPECT_EQ(Exec(Drive(), {op}).SenseText(), "5/20/00") << std::hex << int(op);
}

TEST_F(CommandTest, AReaderOffersNoWritingAndRejectsWritingCommands) {
    Configure([](DriveConfig& c) { c.writer = false; });
    // MODE SENSE(10) with DBD set for page 2Ah, allocation length 256 in bytes 7-8.
    Answer caps = Exec(Drive(), {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x01, 0x00}, 256);
    ASSERT_TRUE(caps.Good());
    const std::size_t at = PageOffset(caps);
    // In page 2Ah, byte 2 holds the read abilities, byte 3 the write abilities and bytes 18-19 the
    // maximum write speed.
    EXPECT_EQ(caps.data[at + 3], 0) << "no CD-R, CD-RW, DVD-R or DVD-RAM writing";
    EXPECT_NE(caps.data[at + 2], 0) << "reading stays";
    EXPECT_EQ(caps.U16(at + 18), 0) << "no write speed";
    Answer dvdMinus = Configuration(Drive(), 2, 0x002F);
    ASSERT_TRUE(dvdMinus.Good());
    // Only the 8-byte header comes back, with no feature descriptor.
    EXPECT_LT(dvdMinus.data.size(), 12u) << "no DVD-R write feature";
    // WRITE(10), WRITE(12), BLANK, CLOSE TRACK/SESSION, FORMAT UNIT and RESERVE TRACK, each sent
    // as a 10-byte CDB with byte 8 set to 1.
    for (std::uint8_t op : {0x2A, 0xAA, 0xA1, 0x5B, 0x04, 0x53})
        EXPECT_EQ(Exec(Drive(), {op, 0, 0, 0, 0, 0, 0, 0, 1, 0}).SenseText(), "5/20/00") << std::hex << int(op);
}

TEST_F(CommandTest, NoDiscAndOpenTray) {
    ASSERT_TRUE(Rec().RemoveDisc());
    // Key 2 (NOT READY), ASC 3Ah (medium not present), ASCQ 01 for a closed tray. ASCQ 02, further
    // down, means the tray is open.
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/3A/01");
    EXPECT_EQ(DiscInfo(Drive()).SenseText(), "2/3A/01");
    EXPECT_EQ(RequestSense(Drive()).data[12], 0x3A);
    EXPECT_TRUE(Inquiry(Drive()).Good());
    EXPECT_TRUE(ModeSense(Drive(), 0x2A).Good());
    EXPECT_TRUE(Exec(Drive(), {0x5C, 0, 0, 0, 0, 0, 0, 0, 12}, 12).Good());
    Answer config = Configuration(Drive(), 0);
    ASSERT_TRUE(config.Good());
    EXPECT_EQ(config.U16(6), 0) << "no current profile";
    // Profile descriptors start at byte 12, after the 8-byte header and the 4-byte feature header.
    // Byte 11 gives their total length at 4 bytes each, and bit 0 of each one's byte 2 is
    // CurrentP.
    for (std::size_t i = 12; i < 12u + config.data[11]; i += 4)
        EXPECT_EQ(config.data[i + 2] & 1, 0) << "no CurrentP without a disc";

    // START STOP UNIT with byte 4 at 02h (LoEj without Start) ejects. 03h loads.
    ASSERT_TRUE(Exec(Drive(), {0x1B, 0, 0, 0, 0x02}).Good());
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/3A/02");
    ASSERT_TRUE(Rec().InsertBlank(MediaKind::CdR));
    // Uses up the unit attention from the insert, so the next check sees the tray.
    Tur(Drive());
    ASSERT_TRUE(Exec(Drive(), {0x1B, 0, 0, 0, 0x02}).Good()) << "eject";
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/3A/02");
    ASSERT_TRUE(Exec(Drive(), {0x1B, 0, 0, 0, 0x03}).Good()) << "load";
    EXPECT_EQ(Tur(Drive()).SenseText(), "6/28/00") << "the disc is new to the host";
    EXPECT_TRUE(Tur(Drive()).Good());
}

TEST_F(CommandTest, PreventedRemovalRefusesEject) {
    // PREVENT ALLOW MEDIUM REMOVAL with byte 4 at 1 prevents removal, and 0 allows it again.
    ASSERT_TRUE(Exec(Drive(), {0x1E, 0, 0, 0, 1}).Good());
    EXPECT_EQ(Exec(Drive(), {0x1B, 0, 0, 0, 0x02}).SenseText(), "5/53/02");
    EXPECT_FALSE(Rec().OpenTray()) << "the eject button too";
    Answer caps = ModeSense(Drive(), 0x2A);
    // Capabilities byte 6 bit 1 is Lock state.
    EXPECT_EQ(caps.data[PageOffset(caps) + 6] & 0x02, 0x02) << "lock state";
    ASSERT_TRUE(Exec(Drive(), {0x1E, 0, 0, 0, 0}).Good());
    EXPECT_TRUE(Exec(Drive(), {0x1B, 0, 0, 0, 0x02}).Good());
}

TEST_F(CommandTest, CapabilitiesPageSitsAtOffset8OrBehindABlockDescriptor) {
    Answer plain = ModeSense(Drive(), 0x2A);
    ASSERT_TRUE(plain.Good());
    EXPECT_EQ(plain.data[8], 0x2A);
    // The mode data length counts everything after its own 2 bytes.
    EXPECT_EQ(plain.U16(0), plain.data.size() - 2);
    // Bytes 30-31 of the page count its 4-byte write speed descriptors, so the page length byte is
    // 30 + 4n.
    std::size_t n = plain.U16(8 + 30);
    EXPECT_EQ(plain.data[9], 30 + 4 * n) << "full MMC-3 page with its write speed descriptors";
    // Byte 3 bits: 01h CD-R, 02h CD-RW, 04h test write, 10h DVD-R, 20h DVD-RAM.
    EXPECT_EQ(plain.data[8 + 3] & 0x37, 0x37) << "writes CD-R, CD-RW, DVD-R, DVD-RAM, test write";
    EXPECT_EQ(plain.data[8 + 4] & 0x80, 0x80) << "underrun protection";
    EXPECT_EQ(plain.U16(8 + 12), 2048u) << "buffer KiB";

    Configure([](DriveConfig& c) { c.blockDescriptor = true; });
    Answer withBd = ModeSense(Drive(), 0x2A);
    // A block descriptor length of 8 moves the page from offset 8 to 16. The descriptor's last 3
    // bytes (13 to 15) hold the block length.
    EXPECT_EQ(withBd.U16(6), 8u);
    EXPECT_EQ(withBd.data[16], 0x2A);
    EXPECT_EQ(corvana::vrec::Get24(&withBd.data[13]), 2048u) << "block length";
    Answer dbd = ModeSense(Drive(), 0x2A, 0, true);
    EXPECT_EQ(dbd.data[8], 0x2A) << "DBD suppresses the descriptor";

    Configure([](DriveConfig& c) {
        c.blockDescriptor = false;
        c.capabilitiesPageLength = 0x18;
    });
    Answer mmc2 = ModeSense(Drive(), 0x2A);
    EXPECT_EQ(mmc2.data[9], 0x18);
    // The 8-byte header, the 2-byte page header and 18h (24) page bytes make 34.
    EXPECT_EQ(mmc2.data.size(), 8u + 26);
}

TEST_F(CommandTest, ModeSensePageControlAndErrors) {
    // Page control 3 asks for saved values.
    EXPECT_EQ(ModeSense(Drive(), 0x2A, 3).SenseText(), "5/39/00") << "no saved values";
    EXPECT_EQ(ModeSense(Drive(), 0x0E).SenseText(), "5/24/00");
    EXPECT_EQ(ModeSense(Drive(), 0x30).SenseText(), "5/24/00") << "no vendor page 30h on this model";
    // Page control 1 returns masks of the bits that can be changed.
    Answer changeable = ModeSense(Drive(), 0x05, 1);
    ASSERT_TRUE(changeable.Good());
    EXPECT_EQ(changeable.data[8 + 2], 0x7F);
    EXPECT_EQ(changeable.data[8 + 6], 0x00) << "reserved byte";
    Answer caps = ModeSense(Drive(), 0x2A, 1);
    for (std::size_t i = 10; i < caps.data.size(); ++i)
        EXPECT_EQ(caps.data[i], 0) << "page 2Ah is read-only, byte " << i;
    Answer defaults = ModeSense(Drive(), 0x05, 2);
    // Page control 2 gives defaults. Byte 2 41h is BUFE (40h) with write type 1, track at once.
    EXPECT_EQ(defaults.data[8 + 2], 0x41);
    // Page code 3Fh returns every page in order: page 01h at 8 (12 bytes), 05h at 20 (52 bytes)
    // and 2Ah at 72.
    Answer all = ModeSense(Drive(), 0x3F, 0, false, 1024);
    ASSERT_TRUE(all.Good());
    EXPECT_EQ(all.data[8], 0x01);
    EXPECT_EQ(all.data[8 + 12], 0x05);
    EXPECT_EQ(all.data[8 + 12 + 52], 0x2A);
    Answer truncated = ModeSense(Drive(), 0x2A, 0, false, 10);
    EXPECT_EQ(truncated.data.size(), 10u);
    // Cut to 10 bytes, the header still gives the full 2Ah answer's length: the all-pages length
    // less pages 01h and 05h.
    EXPECT_EQ(truncated.U16(0), all.U16(0) - 12 - 52) << "the full length in the header";
    Configure([](DriveConfig& c) { c.vendorPage30 = true; });
    EXPECT_TRUE(ModeSense(Drive(), 0x30).Good());
}

TEST_F(CommandTest, ADriveWithoutUnderrunProtectionTakesItsOwnWritePageBack) {
    Configure([](DriveConfig& c) { c.bufe = false; });
    Bytes page = WritePage(Drive());
    EXPECT_EQ(page[2] & 0x40, 0) << "BUFE cannot be on where it cannot be changed";
    // The page as read, with BUFE clear, is accepted back.
    EXPECT_TRUE(ModeSelect(Drive(), page).Good());
    page[2] |= 0x40;
    EXPECT_EQ(ModeSelect(Drive(), page).SenseText(), "5/26/00");
}

TEST_F(CommandTest, ModeSelectChecksTheParameterList) {
    Bytes page = WritePage(Drive());
    Bytes good = page;
    // Byte 2 41h is BUFE with track at once. Byte 3 C4h is multi-session 11b with track mode 4.
    good[2] = 0x41;
    good[3] = 0xC4;
    ASSERT_TRUE(ModeSelect(Drive(), good).Good());
    EXPECT_EQ(WritePage(Drive())[3], 0xC4) << "the new value is current";

    Bytes wrongLength = page;
    // A page length of 36h, with the list grown to 2 + 36h bytes to match, is still refused,
    // because page 05h is 32h long.
    wrongLength[1] = 0x36;
    wrongLength.resize(0x38, 0);
    EXPECT_EQ(ModeSelect(Drive(), wrongLength).SenseText(), "5/26/00");
    Bytes savable = page;
    // 85h sets PS (bit 7) on page 05h.
    savable[0] = 0x85;
    EXPECT_EQ(ModeSelect(Drive(), savable).SenseText(), "5/26/00");
    Bytes reserved = page;
    // Byte 6 is reserved, and its changeable mask is 00h.
    reserved[6] = 1;
    EXPECT_EQ(ModeSelect(Drive(), reserved).SenseText(), "5/26/00");
    // A list of 20 bytes is shorter than the page it claims, which draws a length error rather
    // than a field error.
    Bytes cut(page.begin(), page.begin() + 20);
    EXPECT_EQ(ModeSelect(Drive(), cut).SenseText(), "5/1A/00");
    Answer caps = ModeSense(Drive(), 0x2A);
    // Without a block descriptor the capabilities page starts at byte 8.
    Bytes capsPage(caps.data.begin() + 8, caps.data.end());
    EXPECT_TRUE(ModeSelect(Drive(), capsPage).Good()) << "unchanged values of a read-only page are fine";
    // Byte 12 is the high byte of the buffer size. Changing a read-only value is refused.
    capsPage[12] ^= 0xFF;
    EXPECT_EQ(ModeSelect(Drive(), capsPage).SenseText(), "5/26/00");
    // An 8-byte zero header plus the page, sent with MODE SELECT(10) whose byte 1 leaves PF (10h)
    // clear.
    Bytes list(8, 0);
    list.insert(list.end(), page.begin(), page.end());
    EXPECT_EQ(
        Exec(Drive(), {0x55, 0x00, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(list.size())}, 0, list).SenseText(),
        "5/24/00")
        << "without PF";
    EXPECT_EQ(WritePage(Drive())[3], 0xC4) << "a rejected list changes nothing";
}

TEST_F(CommandTest, ChangedWritePageDecidesTheRecording) {
    Insert(MediaKind::DvdR);
    ASSERT_TRUE(SetDvdIncremental(Drive()).Good());
    // Track information byte 6: Blank (40h) plus Packet (20h).
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xF0, 0x60) << "incremental, variable packets";
    Bytes p = WritePage(Drive());
    // Write type 2 with track mode 4, and data block type (byte 5) and byte 13 both 0.
    p[2] = 0x02;
    p[3] = 0x04;
    p[5] = 0;
    p[13] = 0;
    ASSERT_TRUE(ModeSelect(Drive(), p).Good());
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xF0, 0x40) << "now disc at once";
    EXPECT_EQ(Write(Drive(), 0, 16).SenseText(), "5/2C/00");
    p[2] = 0x01;  // track at once is no DVD-R write type
    EXPECT_EQ(ModeSelect(Drive(), p).SenseText(), "5/26/00");
}

TEST_F(CommandTest, GetConfigurationRequestTypes) {
    Answer all = Configuration(Drive(), 0);
    ASSERT_TRUE(all.Good());
    // The data length counts all after its own 4 bytes. Bytes 6-7 give the current profile, 0009h
    // (CD-R).
    EXPECT_EQ(all.U32(0), all.data.size() - 4);
    EXPECT_EQ(all.U16(6), 0x0009);
    std::vector<std::uint16_t> codes;
    // Descriptors start at byte 8, each a 4-byte header plus the additional length in its byte 3.
    for (std::size_t i = 8; i < all.data.size(); i += 4 + all.data[i + 3])
        codes.push_back(static_cast<std::uint16_t>(all.U16(i)));
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    for (std::uint16_t f :
         {0x0000, 0x0001, 0x0003, 0x001F, 0x002A, 0x002B, 0x002D, 0x002E, 0x002F, 0x003B, 0x0040, 0x0041, 0x0107})
        EXPECT_NE(std::find(codes.begin(), codes.end(), f), codes.end()) << std::hex << f;
    // Profile list: highest first (a BD writer: BD-RE), the CD-R current.
    ASSERT_EQ(all.U16(8), 0x0000);
    // The first profile, at byte 12, is 0043h (BD-RE).
    EXPECT_EQ(all.U16(12), 0x0043);
    bool cdrCurrent = false;
    for (std::size_t i = 12; i < 12u + all.data[11]; i += 4)
        if (all.U16(i) == 0x0009) cdrCurrent = all.data[i + 2] & 1;
    EXPECT_TRUE(cdrCurrent);

    Answer current = Configuration(Drive(), 1);
    // Request type 1 returns only current features, each with byte 2 bit 0 set.
    for (std::size_t i = 8; i < current.data.size(); i += 4 + current.data[i + 3])
        EXPECT_EQ(current.data[i + 2] & 1, 1) << "feature " << std::hex << current.U16(i);
    Answer fromTao = Configuration(Drive(), 1, 0x002D);
    EXPECT_EQ(fromTao.U16(8), 0x002D) << "starting feature number";
    // Byte 12 is the first data byte of feature 2Dh: 40h is BUF, 04h test write, 02h CD-RW.
    EXPECT_EQ(fromTao.data[12] & 0x46, 0x46) << "BUF, test write, CD-RW";

    Answer one = Configuration(Drive(), 2, 0x002F);
    // Request type 2 returns the 8-byte header plus one 8-byte descriptor.
    EXPECT_EQ(one.data.size(), 8u + 8) << "exactly one descriptor";
    EXPECT_EQ(one.data[10] & 1, 0) << "DVD-R write is not current for a CD-R";
    Answer none = Configuration(Drive(), 2, 0x0030);
    EXPECT_EQ(none.data.size(), 8u) << "header only for a feature the drive lacks";
    // Allocation length 16 cuts the answer, but the length field stays that of the whole answer.
    Answer shortOne = Configuration(Drive(), 0, 0, 16);
    EXPECT_EQ(shortOne.data.size(), 16u);
    EXPECT_EQ(shortOne.U32(0), all.U32(0));
    EXPECT_EQ(Configuration(Drive(), 3).SenseText(), "5/24/00");

    Configure([](DriveConfig& c) { c.getConfiguration = false; });
    // With GET CONFIGURATION turned off, its opcode is unknown.
    EXPECT_EQ(Configuration(Drive(), 0).SenseText(), "5/20/00");
}

TEST_F(CommandTest, CdRecorderImpersonation) {
    Configure([](DriveConfig& c) {
        c.product = "CD-RW  CRX800E";
        c.dvd = false;
        c.testWrite = false;
    });
    Answer all = Configuration(Drive(), 0);
    // Byte 11 at 12 means three 4-byte profile descriptors.
    EXPECT_EQ(all.data[11], 12) << "three CD profiles";
    Answer caps = ModeSense(Drive(), 0x2A);
    EXPECT_EQ(caps.data[8 + 3], 0x03) << "writes CD-R and CD-RW only";
    // Byte 2 bit 4 of the write parameters page is test write.
    EXPECT_EQ(ModeSense(Drive(), 0x05, 1).data[8 + 2] & 0x10, 0) << "test write is not changeable";
    ASSERT_TRUE(Rec().InsertBlank(MediaKind::DvdPlusR));
    // Uses up the unit attention from the insert.
    Tur(Drive());
    // Key 2, ASC 30h: a medium this drive cannot use.
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/30/00");
    EXPECT_EQ(Configuration(Drive(), 0).U16(6), 0);
}

TEST_F(CommandTest, SpeedsFollowSetCdSpeedAndSetStreaming) {
    auto currentWrite = [&] {
        Answer caps = ModeSense(Drive(), 0x2A);
        // Bytes 28-29 of page 2Ah are the write speed now selected.
        return caps.U16(8 + 28);
    };
    EXPECT_EQ(currentWrite(), 8467u) << "48x";
    // SET CD SPEED: bytes 2-3 are the read speed (FFFFh) and bytes 4-5 the write speed, 1B90h.
    ASSERT_TRUE(Exec(Drive(), {0xBB, 0, 0xFF, 0xFF, 0x1B, 0x90}).Good());  // 7056 kB/s
    EXPECT_EQ(currentWrite(), 7056u);
    // Bytes 20-21 carry the selected write speed as well.
    EXPECT_EQ(ModeSense(Drive(), 0x2A).U16(8 + 20), 7056u);
    // 1000h (4096) lies between the offered 2822 and 7056.
    ASSERT_TRUE(Exec(Drive(), {0xBB, 0, 0xFF, 0xFF, 0x10, 0x00}).Good());  // 4096: not offered
    EXPECT_EQ(currentWrite(), 2822u) << "the fastest speed not above the request";
    // 0002h is 2 kB/s.
    ASSERT_TRUE(Exec(Drive(), {0xBB, 0, 0xFF, 0xFF, 0x00, 0x02}).Good());
    EXPECT_EQ(currentWrite(), 706u) << "below the slowest: the slowest";
    // Byte 1 set to 02h is refused as an invalid field.
    EXPECT_EQ(Exec(Drive(), {0xBB, 0x02}).SenseText(), "5/24/00");

    Insert(MediaKind::DvdPlusR);
    // One 28-byte performance descriptor: end LBA at byte 8, read size at 12, read time at 16,
    // write size at 20, write time at 24. 11080 kB per 1000 ms is 11080 kB/s.
    Bytes perf(28, 0);
    corvana::vrec::Put32(&perf[8], 2295103);
    corvana::vrec::Put32(&perf[12], 11080);
    corvana::vrec::Put32(&perf[16], 1000);
    corvana::vrec::Put32(&perf[20], 11080);
    corvana::vrec::Put32(&perf[24], 1000);
    // SET STREAMING with the list length 28 in byte 10.
    ASSERT_TRUE(Exec(Drive(), {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28}, 0, perf).Good());
    EXPECT_EQ(currentWrite(), 11080u) << "8x DVD";
    // GET PERFORMANCE with type 03h (write speed) in byte 10 and at most 8 descriptors (bytes
    // 8-9). Each descriptor is 16 bytes after an 8-byte header, with the write speed at its byte
    // 12.
    Answer speeds = Exec(Drive(), {0xAC, 0x04, 0, 0, 0, 0, 0, 0, 0, 8, 0x03}, 8 + 8 * 16);
    ASSERT_TRUE(speeds.Good());
    // 22160 is twice 11080.
    EXPECT_EQ(speeds.U32(8 + 12), 22160u) << "fastest first";
    // A write time of zero is refused.
    corvana::vrec::Put32(&perf[24], 0);
    EXPECT_EQ(Exec(Drive(), {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28}, 0, perf).SenseText(), "5/26/00");
    // A length of 20 ends before the write fields, which draws a length error.
    EXPECT_EQ(Exec(Drive(), {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20}, 0, perf).SenseText(), "5/1A/00");
}

TEST_F(CommandTest, BufferCapacityInBytesAndBlocks) {
    Answer bytes = Exec(Drive(), {0x5C, 0, 0, 0, 0, 0, 0, 0, 12}, 12);
    ASSERT_TRUE(bytes.Good());
    // Bytes 0-1 hold the data length 10, bytes 4-7 the buffer length and bytes 8-11 the blank
    // length, here all 2 MiB.
    EXPECT_EQ(bytes.U16(0), 10u);
    EXPECT_EQ(bytes.U32(4), 2048u * 1024);
    EXPECT_EQ(bytes.U32(8), 2048u * 1024) << "empty in instant mode";
    // Byte 1 bit 0 (Block) reports in 2048-byte blocks, so 2 MiB is 1024 blocks. Byte 3 bit 0
    // echoes the unit.
    Answer blocks = Exec(Drive(), {0x5C, 1, 0, 0, 0, 0, 0, 0, 12}, 12);
    EXPECT_EQ(blocks.data[3] & 1, 1);
    EXPECT_EQ(blocks.U32(8), 1024u);
}

TEST_F(CommandTest, AllocationLengthZeroTransfersNothing) {
    // DISC INFORMATION with allocation length zero in bytes 7-8.
    Answer a = Exec(Drive(), {0x51, 0, 0, 0, 0, 0, 0, 0, 0}, 34);
    EXPECT_TRUE(a.Good());
    EXPECT_TRUE(a.data.empty());
    EXPECT_EQ(Exec(Drive(), {0x51, 3, 0, 0, 0, 0, 0, 0, 34}, 34).SenseText(), "5/24/00") << "data type 3";
}

TEST_F(CommandTest, WriteBusyFaultRefusesEveryNthWriteForAFewPolls) {
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    Faults f;
    // Trace: writes 1 and 2 pass. Write 3 is refused for two polls, then passes. Writes 4 and 5
    // pass, and write 6 is refused twice. Retries are not counted, so six successes take lba to
    // 96. Sense 2/04/08 is "not ready, long write in progress".
    f.writeBusyEvery = 3;
    f.writeBusyPolls = 2;
    ASSERT_TRUE(Rec().SetFaults(f));
    std::vector<std::string> answers;
    std::int32_t lba = 0;
    while (lba < 6 * 16) {
        Answer a = Write(Drive(), lba, 16);
        answers.push_back(a.SenseText());
        if (a.Good()) lba += 16;
    }
    std::vector<std::string> expected{"GOOD", "GOOD", "2/04/08", "2/04/08", "GOOD",
                                      "GOOD", "GOOD", "2/04/08", "2/04/08", "GOOD"};
    EXPECT_EQ(answers, expected);

    // The busy write now ends with BUSY status instead of sense, and with one poll the retry
    // passes.
    f.writeBusyStatus = true;
    f.writeBusyEvery = 1;
    f.writeBusyPolls = 1;
    ASSERT_TRUE(Rec().SetFaults(f));
    Answer busy = Write(Drive(), lba, 16);
    EXPECT_EQ(busy.reply.status, 0x08) << "BUSY status";
    EXPECT_TRUE(Write(Drive(), lba, 16).Good());
}

TEST_F(CommandTest, ChosenCommandFailsWithChosenSense) {
    Faults f;
    // For opcode 51h: sense 3/0C/00, no hang, one command let through, then two failed. The
    // used-up entry is then removed.
    f.commands.push_back({0x51, {3, 0x0C, 0x00}, false, 1, 2});
    ASSERT_TRUE(Rec().SetFaults(f));
    EXPECT_TRUE(DiscInfo(Drive()).Good()) << "skipped once";
    EXPECT_EQ(DiscInfo(Drive()).SenseText(), "3/0C/00");
    EXPECT_EQ(DiscInfo(Drive()).SenseText(), "3/0C/00");
    EXPECT_TRUE(DiscInfo(Drive()).Good()) << "count used up";
    EXPECT_TRUE(Rec().GetFaults().commands.empty());
}

TEST_F(CommandTest, NotReadyWindowAndReportedTrayFaults) {
    Faults f;
    f.notReadyPolls = 2;
    ASSERT_TRUE(Rec().SetFaults(f));
    // INQUIRY passes without using a poll. TEST UNIT READY and DISC INFORMATION each use one.
    EXPECT_TRUE(Inquiry(Drive()).Good());
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/04/01");
    EXPECT_EQ(DiscInfo(Drive()).SenseText(), "2/04/01");
    EXPECT_TRUE(Tur(Drive()).Good());

    f = Faults{};
    // trayOpen and noDisc change only what is reported, not the disc the recorder holds.
    f.trayOpen = true;
    ASSERT_TRUE(Rec().SetFaults(f));
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/3A/02");
    f.trayOpen = false;
    f.noDisc = true;
    ASSERT_TRUE(Rec().SetFaults(f));
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/3A/01");
    ASSERT_TRUE(Rec().SetFaults(Faults{}));
    EXPECT_TRUE(Tur(Drive()).Good()) << "the disc was kept";

    // A drive just switched on: INQUIRY and REQUEST SENSE pass, the next
    // command answers POWER ON, RESET once, then BECOMING READY for a while.
    f = Faults{};
    f.powerOnReset = true;
    f.notReadyPolls = 1;
    ASSERT_TRUE(Rec().SetFaults(f));
    EXPECT_TRUE(Inquiry(Drive()).Good());
    EXPECT_EQ(DiscInfo(Drive()).SenseText(), "6/29/00");
    EXPECT_EQ(Tur(Drive()).SenseText(), "2/04/01");
    EXPECT_TRUE(Tur(Drive()).Good());
    EXPECT_FALSE(Rec().GetFaults().Any());
}

TEST_F(CommandTest, UnreadableSectorsFailWithMediumError) {
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    ASSERT_TRUE(Write(Drive(), 0, 32).Good());
    Faults f;
    f.unreadable.push_back({10, 11});
    ASSERT_TRUE(Rec().SetFaults(f));
    // Reading 8 to 11 stops at block 10. The sense information bytes 3-6 hold that LBA, and blocks
    // 8 and 9 still arrive.
    Answer r = Read(Drive(), 8, 4);
    EXPECT_EQ(r.SenseText(), "3/11/00");
    EXPECT_EQ(corvana::vrec::Get32(&r.reply.sense[3]), 10u) << "the failing block";
    EXPECT_EQ(r.data.size(), 2u * 2048) << "the blocks before it were transferred";
    // Blocks 12 to 15 lie outside the unreadable ones.
    EXPECT_TRUE(Read(Drive(), 12, 4).Good());
}

TEST_F(CommandTest, WrongDataIsStoredAndReadsBackWithoutError) {
    Faults f;
    f.wrongData.push_back({10, 11});
    ASSERT_TRUE(Rec().SetFaults(f));
    ASSERT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
    // The fault is armed before the WRITE, so the altered data is stored and later read back with
    // GOOD status.
    ASSERT_TRUE(Write(Drive(), 0, 32, 0x5A).Good());
    Answer r = Read(Drive(), 8, 6);
    ASSERT_TRUE(r.Good()) << r.SenseText();
    ASSERT_EQ(r.data.size(), 6u * 2048);
    for (std::size_t s = 0; s < 6; ++s) {
        const bool altered = s == 2 || s == 3;  // blocks 10 and 11
        // Samples bytes 0, 511, 1022, 1533 and 2044 of each block.
        for (std::size_t b = 0; b < 2048; b += 511)
            EXPECT_EQ(r.data[s * 2048 + b] != 0x5A, altered) << "block " << 8 + s << " byte " << b;
    }
}

TEST_F(CommandTest, HangFaultSwallowsTheCommand) {
    Faults f;
    // Opcode 00h (TEST UNIT READY), set to hang, for one command.
    f.commands.push_back({0x00, {}, true, 0, 1});
    ASSERT_TRUE(Rec().SetFaults(f));
    // The swallowed command returns with the hang flag. The entry is then used up, so the next one
    // passes.
    EXPECT_TRUE(Tur(Drive()).reply.hang);
    EXPECT_TRUE(Tur(Drive()).Good());
}

TEST_F(CommandTest, CommandLogKeepsEveryBlock) {
    // Clearing first leaves exactly the two commands below in the log.
    Rec().ClearCommandLog();
    Tur(Drive());
    Exec(Drive(), {0xFF});
    auto log = Rec().CommandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].cdb[0], 0x00);
    // Status 2 is CHECK CONDITION.
    EXPECT_EQ(log[1].status, 2);
    EXPECT_EQ(log[1].sense, (corvana::vrec::Sense{5, 0x20, 0}));
    // substr drops the leading sequence number, one or two digits, and the character after it, so
    // only the formatted CDB, length and outcome are compared.
    EXPECT_EQ(corvana::vrec::FormatLoggedCommand(log[1]).substr(log[1].sequence > 9 ? 3 : 2),
              "FF 00 00 00 00 00 00 00 00 00 00 00 len=0 -> CHECK 5/20/00");
}

}  // namespace
}  // namespace vrectest
