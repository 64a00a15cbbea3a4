// BD media: BD-R sequential recording (several open tracks, sessions, spare
// areas), BD-RE formats and overwriting, the BD structures, speeds and pressed
// BD-ROM discs.
#include <fstream>

#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::HostSettings;
using corvana::vrec::MediaKind;
using corvana::vrec::TimeMode;

// Blocks on a blank single-layer BD-R; every size in these tests is a whole number of 32-block
// clusters.
constexpr std::uint32_t kBdR = 12219392;
constexpr std::uint32_t kBdRDl = 24438784;
// 12219392 - 12288 * 32 = 11826176; in the offers the same 12288 clusters appear as the parameter
// 0x3000.
constexpr std::uint32_t kBdDefaultFormat = 11826176;  // 12288 spare clusters taken away

// Sends READ DISC STRUCTURE with media type BD (byte 1 = 01h), the structure format in byte 7 and
// a big-endian allocation length in bytes 8-9. The default 4100 is a 4-byte header plus 4096
// bytes.
Answer BdStructure(VirtualDrive& d, std::uint8_t format, std::uint16_t alloc = 4100) {
    return Exec(d,
                {0xAD, 0x01, 0, 0, 0, 0, 0, format, static_cast<std::uint8_t>(alloc >> 8),
                 static_cast<std::uint8_t>(alloc), 0, 0},
                alloc);
}

// Write speeds of GET PERFORMANCE type 03h, fastest first.
std::vector<std::uint32_t> WriteSpeeds(VirtualDrive& d) {
    // Asks for up to 16 descriptors of type 03h. The reply has an 8-byte header followed by
    // 16-byte descriptors, each with its write speed at offset 12.
    Answer a = Exec(d, {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0x03, 0}, 8 + 16 * 16);
    std::vector<std::uint32_t> out;
    // Only whole descriptors are read, so a short reply gives a short list instead of a read past
    // the data.
    for (std::size_t at = 8; at + 16 <= a.data.size(); at += 16) out.push_back(a.U32(at + 12));
    return out;
}

// A formattable capacity descriptor: blocks, format type and subtype byte, parameter.
struct Offer {
    std::uint32_t blocks;
    // Holds the whole byte, with the format type in its upper six bits; that is why format 32h is
    // written as 0x32 << 2.
    std::uint8_t type;
    std::uint32_t parameter;
    bool operator==(const Offer&) const = default;
};
std::vector<Offer> Offers(const Answer& a) {
    std::vector<Offer> out;
    // Descriptors start at 12, after the 4-byte header and the 8-byte current capacity descriptor,
    // and byte 3 counts the bytes after the header. For example, four offers give 8 + 4 * 8 = 40,
    // so the loop reads at 12, 20, 28 and 36 and stops at 44. A reply shorter than four bytes
    // makes at() throw.
    for (std::size_t at = 12; at + 8 <= 4u + a.data.at(3); at += 8)
        out.push_back({a.U32(at), a.data[at + 4], corvana::vrec::Get24(&a.data[at + 5])});
    return out;
}

void WaitReady(VirtualDrive& d) {
    // Polls TEST UNIT READY at most 20 times and stops at the first good answer. If the drive
    // stays busy it returns silently, and the checks that follow fail instead.
    for (int i = 0; i < 20 && !Tur(d).Good(); ++i) {}
}

class BdTest : public DriveFixture {};

TEST_F(BdTest, BlankBdR) {
    Insert(MediaKind::BdR);
    EXPECT_EQ(CurrentProfile(Drive()), 0x0041);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0040), 1);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0041), 1);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0023), 1) << "spare areas can still be chosen";
    EXPECT_EQ(FeatureCurrent(Drive(), 0x001F), 0) << "DVD read is not current for a BD";
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0021), 0) << "no DVD-R incremental streaming";
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0024), 0) << "no defect management without spare areas";
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x00);
    EXPECT_EQ(di.U32(20), kBdR);
    Answer ti = TrackInfo(Drive(), 1, 0xFF);
    ASSERT_TRUE(ti.Good()) << "BD-R takes the invisible-track number";
    EXPECT_EQ(ti.data[6], 0x41);
    EXPECT_EQ(Nwa(ti), 0);
    EXPECT_EQ(FreeBlocks(ti), kBdR);
    // READ CAPACITY returns the last readable LBA, which is 0 on a blank disc.
    EXPECT_EQ(Capacity(Drive()).U32(0), 0u);
    Answer caps = FormatCapacities(Drive());
    EXPECT_EQ(caps.U32(4), kBdR);
    EXPECT_EQ(caps.data[8] & 3, 1) << "unformatted";
    // The default format 00h comes first, then 32h with the default spare, the largest spare
    // (0x5000 clusters, 11564032 blocks) and the smallest (0x1000 clusters, 12088320 blocks).
    std::vector<Offer> expected{{kBdDefaultFormat, 0x00, 0x3000},
                                {kBdDefaultFormat, 0x32 << 2, 0x3000},
                                {kBdR - 0x5000 * 32, 0x32 << 2, 0x5000},
                                {kBdR - 0x1000 * 32, 0x32 << 2, 0x1000}};
    EXPECT_EQ(Offers(caps), expected);
    EXPECT_EQ(Blank(Drive(), 0, false).SenseText(), "5/30/06");
}

TEST_F(BdTest, BdRSequentialRecordingWithSeveralOpenTracks) {
    Insert(MediaKind::BdR);
    // Page 05h plays no part on BD: a disc-at-once page does not stop incremental writing.
    ASSERT_TRUE(SetWriteMode(Drive(), 2, 0).Good());
    // 100 blocks round up to four clusters, 128 blocks.
    ASSERT_TRUE(Reserve(Drive(), 100).Good());
    Answer t1 = TrackInfo(Drive(), 1, 1);
    EXPECT_EQ(t1.data[6] & 0xC0, 0xC0) << "reserved and blank";
    EXPECT_EQ(TrackSize(t1), 128u) << "whole clusters";
    // 40 blocks round up to 64, so track 2 spans 128 to 191 and the invisible track 3 starts at
    // 192.
    ASSERT_TRUE(Reserve(Drive(), 40).Good());
    EXPECT_EQ(TrackStart(TrackInfo(Drive(), 1, 2)), 128) << "no link blocks between tracks";
    Answer invisible = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(invisible.data[2], 3);
    EXPECT_EQ(TrackStart(invisible), 192);
    // Each open track takes data at its own next writable address.
    StreamBlocks(Drive(), 192, 32);
    StreamBlocks(Drive(), 128, 32);
    StreamBlocks(Drive(), 0, 100);
    EXPECT_EQ(Write(Drive(), 64, 16).SenseText(), "5/21/02") << "not that track's next writable address";
    ASSERT_TRUE(Close(Drive(), 1, 1).Good());
    EXPECT_EQ(TrackInfo(Drive(), 1, 1).data[6] & 0xC0, 0x00) << "complete";
    // Closing the session closes the tracks still open; the next session
    // starts at the next cluster and the disc stays appendable (page 05h said "closed").
    ASSERT_TRUE(Close(Drive(), 2).Good());
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x01);
    EXPECT_EQ(Sessions(di), 2);
    Answer next = TrackInfo(Drive(), 1, 0xFF);
    EXPECT_EQ(next.data[2], 4);
    // 224 is track 3's start, 192, plus its 32 written blocks; the unwritten half of track 2 is
    // not handed to the new session.
    EXPECT_EQ(TrackStart(next), 224);
    EXPECT_EQ(TrackSize(TrackInfo(Drive(), 1, 3)), 32u);
    Answer toc = Toc(Drive(), 0);
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.data[3], 3);
    // The lead-out descriptor follows three 8-byte track descriptors, at 4 + 3 * 8, and its
    // address sits 4 bytes into it.
    EXPECT_EQ(toc.U32(4 + 3 * 8 + 4), 224u) << "lead-out of the closed session";
    // One below the lead-out at 224.
    EXPECT_EQ(Capacity(Drive()).U32(0), 223u);
    EXPECT_EQ(Toc(Drive(), 1).U32(8), 0u) << "first track of the last closed session";

    // Up to 16 open tracks: 15 reservations and the invisible track.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(Reserve(Drive(), 32).Good()) << i;
    EXPECT_EQ(Reserve(Drive(), 32).SenseText(), "5/72/05");
    StreamBlocks(Drive(), 224, 32);
    // After close function 6 the disc status becomes 0x0E and the session count stays 2.
    ASSERT_TRUE(Close(Drive(), 6).Good());
    Answer closed = DiscInfo(Drive());
    EXPECT_EQ(closed.data[2], 0x0E);
    EXPECT_EQ(Sessions(closed), 2);
    // 224 + 15 * 32 = 704, just past the fifteen reserved tracks.
    EXPECT_EQ(Write(Drive(), 224 + 15 * 32, 32).SenseText(), "5/21/02");
    EXPECT_EQ(Close(Drive(), 5).SenseText(), "5/24/00") << "DVD+R's compatible finalizing is no BD function";
}

TEST_F(BdTest, BdRSpareAreasAreChosenOnABlankDisc) {
    Insert(MediaKind::BdR);
    EXPECT_EQ(Format(Drive(), 0x32, kBdDefaultFormat, 0x3000, false, 2).SenseText(), "5/26/00")
        << "random recording is not offered";
    EXPECT_EQ(Format(Drive(), 0x32, kBdR - 0x2000 * 32, 0x2000, false).SenseText(), "5/26/00")
        << "a spare size not offered";
    EXPECT_EQ(Format(Drive(), 0x31, kBdR, 2048, false).SenseText(), "5/26/00") << "BD-RE only";
    EXPECT_EQ(Format(Drive(), 0x32, kBdR, 0x3000, false).SenseText(), "5/26/00") << "blocks as offered";
    // The immediate format returns at once, and WaitReady waits for the drive to finish.
    ASSERT_TRUE(Format(Drive(), 0x32, kBdDefaultFormat, 0x3000, true).Good());
    WaitReady(Drive());
    EXPECT_EQ(CurrentProfile(Drive()), 0x0041) << "still sequential recording";
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0024), 1) << "defect management";
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0023), 0);
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x00) << "still blank";
    EXPECT_EQ(FreeBlocks(TrackInfo(Drive(), 1, 0xFF)), kBdDefaultFormat);
    Answer caps = FormatCapacities(Drive());
    EXPECT_EQ(caps.U32(4), kBdDefaultFormat);
    EXPECT_EQ(caps.data[8] & 3, 2) << "formatted";
    // Once spare areas exist, a BD-R offers no further formats.
    EXPECT_TRUE(Offers(caps).empty());
    EXPECT_EQ(Format(Drive(), 0x32, kBdDefaultFormat, 0x3000, false).SenseText(), "5/2C/00");
    Answer spare = BdStructure(Drive(), 0x0A, 16);
    ASSERT_TRUE(spare.Good());
    EXPECT_EQ(spare.U32(8), 0x3000u) << "free spare clusters";
    EXPECT_EQ(spare.U32(12), 0x3000u) << "allocated";

    // Inserting a fresh blank BD-R discards the formatted one, so these checks see a disc whose
    // recording has already begun.
    Insert(MediaKind::BdR);
    StreamBlocks(Drive(), 0, 32);
    EXPECT_EQ(Format(Drive(), 0x00, kBdDefaultFormat, 0x3000, false).SenseText(), "5/2C/00")
        << "too late once recording began";
    EXPECT_EQ(BdStructure(Drive(), 0x0A, 16).SenseText(), "5/24/00") << "no spare areas";
}

TEST_F(BdTest, BdReIsFormattedBeforeItsFirstWrite) {
    Insert(MediaKind::BdRe);
    EXPECT_EQ(CurrentProfile(Drive()), 0x0043);
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x10) << "erasable, blank";
    // Before formatting, a BD-RE refuses writes with a not-ready sense and refuses reads as out of
    // range.
    EXPECT_EQ(Write(Drive(), 0, 32).SenseText(), "2/30/10");
    EXPECT_EQ(Read(Drive(), 0, 1).SenseText(), "5/21/00");
    Answer caps = FormatCapacities(Drive());
    EXPECT_EQ(caps.U32(4), kBdDefaultFormat);
    EXPECT_EQ(caps.data[8] & 3, 1);
    // Unlike BD-R, the list adds format 31h, the full kBdR blocks with parameter 2048 and no spare
    // areas.
    std::vector<Offer> expected{{kBdDefaultFormat, 0x00, 0x3000},
                                {kBdDefaultFormat, 0x30 << 2, 0x3000},
                                {kBdR - 0x5000 * 32, 0x30 << 2, 0x5000},
                                {kBdR - 0x1000 * 32, 0x30 << 2, 0x1000},
                                {kBdR, 0x31 << 2, 2048}};
    EXPECT_EQ(Offers(caps), expected);
    EXPECT_EQ(Format(Drive(), 0x30, kBdDefaultFormat, 0x3000, false, 0).SenseText(), "5/26/00")
        << "a quick reformat needs a formatted disc";

    // Asking for 0xFFFFFFFF blocks with format 00h produces the default format of 11826176 blocks,
    // as the disc information shows afterwards.
    ASSERT_TRUE(Format(Drive(), 0x00, 0xFFFFFFFF, 0x3000, true).Good());
    // While the immediate format runs, commands report 2/04/04.
    EXPECT_EQ(DiscInfo(Drive()).SenseText(), "2/04/04") << "formatting";
    WaitReady(Drive());
    Answer di = DiscInfo(Drive());
    EXPECT_EQ(di.data[2], 0x1E);
    EXPECT_EQ(di.U32(20), kBdDefaultFormat);
    // The last LBA is 11826175.
    EXPECT_EQ(Capacity(Drive()).U32(0), kBdDefaultFormat - 1);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0020), 1) << "random writable";
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0024), 1);
    EXPECT_EQ(FormatCapacities(Drive()).data[8] & 3, 2);
    StreamBlocks(Drive(), 1000, 64);
    // Blocks 1000 to 1063 are written first, then LBA 0 twice; the read shows that the second
    // write wins.
    ASSERT_TRUE(Write(Drive(), 0, 16, 0x11).Good()) << "the start is overwritten last";
    ASSERT_TRUE(Write(Drive(), 0, 16, 0x22).Good());
    Answer r = Read(Drive(), 0, 1);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data[0], 0x22);
    // The lead-out follows the single track descriptor, and its address equals the whole formatted
    // size.
    EXPECT_EQ(Toc(Drive(), 0).U32(4 + 8 + 4), kBdDefaultFormat) << "one track up to the end";

    // A quick reformat keeps the spare areas and starts the disc afresh.
    ASSERT_TRUE(Format(Drive(), 0x30, kBdDefaultFormat, 0x3000, false, 0).Good());
    Answer after = Read(Drive(), 1000, 1);
    ASSERT_TRUE(after.Good());
    // LBA 1000 was written with data before the reformat.
    EXPECT_EQ(after.data[0], 0) << "the old content is gone";
    // Without spare areas the whole data zone is the user's.
    ASSERT_TRUE(Format(Drive(), 0x31, kBdR, 2048, false).Good());
    // 12219392 - 1 = 12219391.
    EXPECT_EQ(Capacity(Drive()).U32(0), kBdR - 1);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0024), 0);
    ASSERT_TRUE(Format(Drive(), 0x30, kBdR - 0x5000 * 32, 0x5000, false, 3).Good()) << "quick certification";
    // 11564032 - 1 = 11564031.
    EXPECT_EQ(Capacity(Drive()).U32(0), kBdR - 0x5000 * 32 - 1);
    EXPECT_EQ(Blank(Drive(), 1, false).SenseText(), "5/30/06") << "BD-RE is emptied by formatting";
}

TEST_F(BdTest, DualLayerMediaAndDiscInformation) {
    struct Case {
        MediaKind kind;
        std::uint32_t blocks;  // free on the blank disc, or the default format
        const char* type;
    };
    for (Case c : {Case{MediaKind::BdR, kBdR, "BDR"}, Case{MediaKind::BdRDl, kBdRDl, "BDR"},
                   Case{MediaKind::BdRe, kBdDefaultFormat, "BDW"}, Case{MediaKind::BdReDl, 23652352, "BDW"}}) {
        SCOPED_TRACE(c.type + std::to_string(c.blocks));
        Insert(c.kind);
        EXPECT_EQ(DiscInfo(Drive()).U32(20), c.blocks);
        Answer di = BdStructure(Drive(), 0x00);
        ASSERT_TRUE(di.Good());
        // The length field leaves out its own two bytes: 4100 - 2.
        EXPECT_EQ(di.U16(0), 4098u);
        bool dual = c.blocks > kBdR;
        for (int layer = 0; layer < (dual ? 2 : 1); ++layer) {
            // Each disc information unit is 64 bytes and follows the 4-byte header: layer 0 at 4,
            // layer 1 at 68.
            const std::size_t unit = 4 + 64 * static_cast<std::size_t>(layer);
            EXPECT_EQ(std::string(di.data.begin() + unit, di.data.begin() + unit + 2), "DI");
            EXPECT_EQ(std::string(di.data.begin() + unit + 8, di.data.begin() + unit + 11), c.type);
            // The high nibble counts the layers (0x10 for one, 0x20 for two) and the low nibble is
            // this unit's layer.
            EXPECT_EQ(di.data[unit + 12], (dual ? 0x20 : 0x10) | layer) << "layers, this layer";
        }
        EXPECT_EQ(di.data[4 + 64], dual ? 'D' : 0) << "a second unit only on dual-layer discs";
        // Format FFh lists the structures as 4-byte descriptors; the first names 00h and the
        // second FFh.
        Answer list = BdStructure(Drive(), 0xFF, 16);
        EXPECT_EQ(list.data[4], 0x00);
        EXPECT_EQ(list.data[8], 0xFF);
        EXPECT_EQ(BdStructure(Drive(), 0x01).SenseText(), "5/24/00") << "no DVD copyright structure";
        // The same opcode with media type 0 in byte 1, asking for format 00h with 2052 bytes.
        Answer dvd = Exec(Drive(), {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}, 2052);
        EXPECT_EQ(dvd.SenseText(), "5/30/02") << "DVD structures of a BD";
    }
    // The last disc the loop inserted, an unformatted BD-RE DL, is still in the drive.
    EXPECT_EQ(FreeBlocks(TrackInfo(Drive(), 1, 1)), 23652352u) << "an unformatted BD-RE DL offers its default format";
    Insert(MediaKind::DvdPlusR);
    EXPECT_EQ(BdStructure(Drive(), 0x00).SenseText(), "5/24/00") << "BD structures of a DVD";
}

TEST_F(BdTest, WriteSpeedsInBdUnits) {
    struct Case {
        MediaKind kind;
        std::vector<std::uint32_t> speeds;
    };
    // The speeds are multiples of 4495 kB/s, so 8990 is 2x, 35960 is 8x and 71920 is 16x.
    for (const Case& c : {Case{MediaKind::BdR, {71920, 53940, 35960, 26970, 17980, 8990}},
                          Case{MediaKind::BdRDl, {53940, 35960, 26970, 17980, 8990}},
                          Case{MediaKind::BdRe, {26970, 17980, 8990}}, Case{MediaKind::BdReDl, {8990}}}) {
        SCOPED_TRACE(std::string(corvana::vrec::MediaName(c.kind)));
        Insert(c.kind);
        EXPECT_EQ(WriteSpeeds(Drive()), c.speeds);
    }
    Insert(MediaKind::BdR);
    // Page 2Ah's 16-bit fields cannot hold 16x (71920 kB/s).
    Answer caps = ModeSense(Drive(), 0x2A);
    ASSERT_TRUE(caps.Good());
    // MODE SENSE(10) puts an 8-byte header before the page, and the checked field lies at byte 18
    // of page 2Ah.
    EXPECT_EQ(caps.U16(8 + 18), 0xFFFFu) << "maximum write speed";
    Insert(MediaKind::DvdR);
    // 22160 kB/s is DVD 16x.
    EXPECT_EQ(WriteSpeeds(Drive()).front(), 22160u) << "DVD speeds as before";
}

TEST_F(BdTest, PressedBdRom) {
    std::string image = dir_.Path() + "/movie.iso";
    // The image is 40 blocks of 2048 bytes, each byte 'B'.
    std::ofstream(image, std::ios::binary) << std::string(2048 * 40, 'B');
    std::string error;
    ASSERT_TRUE(Rec().InsertImage(image, MediaKind::BdRom, &error)) << error;
    Tur(Drive());
    EXPECT_EQ(CurrentProfile(Drive()), 0x0040);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0040), 1);
    EXPECT_EQ(FeatureCurrent(Drive(), 0x0041), 0);
    EXPECT_EQ(DiscInfo(Drive()).data[2], 0x0E);
    // 40 blocks make 39 the last LBA.
    EXPECT_EQ(Capacity(Drive()).U32(0), 39u);
    Answer r = Read(Drive(), 39, 1);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data[0], 'B');
    // LBA 40 is one past the end of the pressed disc.
    EXPECT_EQ(Write(Drive(), 40, 1).SenseText(), "5/30/05");
    Answer di = BdStructure(Drive(), 0x00);
    // The disc type sits 8 bytes into the first unit, at 4 + 8.
    EXPECT_EQ(std::string(di.data.begin() + 12, di.data.begin() + 15), "BDO");
}

TEST_F(BdTest, SpareAreasSurviveARestart) {
    Insert(MediaKind::BdReDl);
    // 0x2000 * 32 = 262144, which leaves 24438784 - 262144 = 24176640 blocks.
    ASSERT_TRUE(Format(Drive(), 0x30, kBdRDl - 0x2000 * 32, 0x2000, false, 2).Good()) << "1000h clusters a layer";
    host_.reset();
    std::string error;
    // The new host opens the same directory with the same clock, so the state checked below must
    // come from what the first host left there.
    host_ = corvana::vrec::Host::Create(dir_.Path() + "/vrec", {&clock_}, &error);
    ASSERT_TRUE(host_) << error;
    auto st = Rec().State();
    ASSERT_TRUE(st.disc);
    EXPECT_TRUE(st.disc->formatted);
    EXPECT_EQ(st.disc->spare, 0x2000 * 32);
    EXPECT_EQ(st.disc->capacity, static_cast<std::int32_t>(kBdRDl - 0x2000 * 32));
}

// Real time: BD rates pace the writes; a BD-R with spare areas is verified
// while written, at half the rate.
class BdRealTimeTest : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        HostSettings s;
        s.time = TimeMode::RealTime;
        // Real time is switched on after the fixture's own setup, so only this test class paces
        // writes.
        ASSERT_TRUE(host_->SetSettings(s));
    }
    // Microseconds 100 writes of 64 KiB take once the 2 MiB buffer is full.
    double PacedWrites(std::uint32_t kbs) {
        // A 28-byte SET STREAMING descriptor with a zero LBA range. Read and write each get kbs kB
        // per 1000 ms (sizes at 12 and 20, times at 16 and 24), which is kbs kB/s.
        Bytes perf(28, 0);
        corvana::vrec::Put32(&perf[12], kbs);
        corvana::vrec::Put32(&perf[16], 1000);
        corvana::vrec::Put32(&perf[20], kbs);
        corvana::vrec::Put32(&perf[24], 1000);
        // Byte 10 carries the 28-byte parameter list length.
        EXPECT_TRUE(Exec(Drive(), {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28}, 0, perf).Good());
        std::int32_t lba = 0;
        // 32 writes of 32 blocks make 2 MiB, enough to fill the buffer so that the timed writes
        // are paced.
        for (int i = 0; i < 32; ++i, lba += 32) EXPECT_TRUE(Write(Drive(), lba, 32).Good());
        std::uint64_t start = clock_.SleptUs();
        for (int i = 0; i < 100; ++i, lba += 32) EXPECT_TRUE(Write(Drive(), lba, 32).Good());
        return double(clock_.SleptUs() - start);
    }
};

TEST_F(BdRealTimeTest, WritesFollowTheBdRate) {
    Insert(MediaKind::BdR);
    // 100 * 65536 = 6553600 bytes at 71920000 bytes/s is about 91123 µs, checked to within 1%.
    double at16x = 100.0 * 65536 / (71920 * 1000.0) * 1e6;
    double slept = PacedWrites(71920);
    EXPECT_NEAR(slept, at16x, at16x * 0.01);
    EXPECT_EQ(Rec().State().underruns, 0u);

    Insert(MediaKind::BdR);
    // Formatting with spare areas makes the drive verify while writing.
    ASSERT_TRUE(Format(Drive(), 0x00, kBdDefaultFormat, 0x3000, false).Good());
    // About 182247 µs at 8x, so the verified writes should take about 364494 µs.
    double at8x = 100.0 * 65536 / (35960 * 1000.0) * 1e6;
    double verified = PacedWrites(35960);
    EXPECT_NEAR(verified, 2 * at8x, 2 * at8x * 0.01) << "verify after write halves the rate";
}

}  // namespace
}  // namespace vrectest
