/*
 * Tests how ReadCapabilities turns a model drive's answers into capability bits, raw page words
 * and speeds. The fixture routes one RecorderModel to address 0:0:0. Each test sets the model's
 * default and current capability pages, its feature answers or its failure switches, then reads
 * and checks the result. The page must be found behind headers of different lengths. The bits come
 * from the default page plus the features. Each maximum speed takes the larger of the default and
 * the current value, while the Get* speeds come from the current page alone.
 */
#include "DriveTestSupport.h"
#include "RecorderModel.h"

using namespace corvana;
using namespace corvana::testing;

namespace {

// Selects the drive through SelectAddress, which only sets the three address fields, so no
// identification or write type probe runs. Only the transport's scan comes before each test's own
// commands.
class CapabilitiesTest : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        // The drive is entered before InitializeTransport so that the scan it runs already finds
        // it through the router.
        router.drives[{0, 0, 0}] = &drive;
        ASSERT_TRUE(device.InitializeTransport(true, ""));
        device.SelectAddress(0, 0, 0);
    }
    RecorderModel drive;
    TestDevice device;
};

TEST_F(CapabilitiesTest, ThePageIsFoundBehindTheHeaderWhereverTheDrivePutsIt) {
    // The model's page rows list bytes 2, 3 and 4, then the 16-bit words at page offsets 8, 12,
    // 14, 18 and 20, as the checks below show.
    drive.defaults = {0x3B, 0x37, 0x80, 8467, 2048, 0, 7056, 0};
    drive.current = {0x3B, 0x37, 0x80, 7056, 2048, 1764, 5645, 2822};
    // The page starts 16, 8 or 7 bytes into the reply, and every result must come out the same for
    // each.
    for (int pageAt : {16, 8, 7}) {
        SCOPED_TRACE(pageAt);
        drive.pageAt = pageAt;
        ASSERT_TRUE(device.ReadCapabilities());
        // Byte 0 of the stored copy is the page code 0x2A, so the copy begins at the page and not
        // at the header.
        EXPECT_EQ(device.CapabilitiesPage[0], 0x2A);
        EXPECT_EQ(device.CapabilitiesPage[2], 0x3B);
        // Byte 2 is 0x3B: the bits 0x01, 0x02, 0x08, 0x10 and 0x20 are set, while 0x04 (method 2)
        // is clear. Byte 3 is 0x37: 0x01, 0x02, 0x04, 0x10 and 0x20 are set. Byte 4 is 0x80, which
        // gives underrun protection.
        EXPECT_EQ(device.DeviceCapabilities, CapReadCDR | CapReadCDRW | CapReadDVDROM | CapReadDVDR | CapReadDVDRW |
                                                 CapReadDVDRAM | CapWriteCDR | CapWriteCDRW | CapTestWrite |
                                                 CapWriteDVDR | CapWriteDVDRW | CapWriteDVDRAM | CapUnderrunProtection);
        // The 16-bit fields of the current page, in host order.
        EXPECT_EQ(device.CapabilitiesWord(8), 7056);
        EXPECT_EQ(device.CapabilitiesWord(12), 2048);
        EXPECT_EQ(device.CapabilitiesWord(14), 1764);
        EXPECT_EQ(device.CapabilitiesWord(18), 5645);
        EXPECT_EQ(device.CapabilitiesWord(20), 2822);
        // The larger of the default and the current values.
        EXPECT_EQ(device.DeviceMaxWriteSpeed, 7056);
        EXPECT_EQ(device.DeviceMaxReadSpeed, 8467);
        // These three read the current page only: offset 18 gives 5645, offset 8 gives 7056 and
        // offset 20 gives 2822.
        EXPECT_EQ(device.GetMaxWriteSpeed(), 5645);
        EXPECT_EQ(device.GetMaxReadSpeed(), 7056);
        EXPECT_EQ(device.GetCurrentWriteSpeed(), 2822);
    }
}

// Sets one bit, or one group of bits, in the default page at a time. The groups 0xC0 in byte 2,
// 0x08 in byte 3 and 0x7F in byte 4 must give no capability at all.
TEST_F(CapabilitiesTest, EachPageBitGivesItsCapability) {
    struct Case {
        int byte;
        std::uint8_t bit;
        std::uint32_t caps;
    };
    const Case cases[] = {
        {2, 0x01, CapReadCDR},
        {2, 0x02, CapReadCDRW},
        {2, 0x04, CapReadMethod2},
        {2, 0x08, CapReadDVDROM},
        {2, 0x10, CapReadDVDR | CapReadDVDRW},
        {2, 0x20, CapReadDVDRAM},
        {2, 0xC0, 0},
        {3, 0x01, CapWriteCDR},
        {3, 0x02, CapWriteCDRW},
        {3, 0x04, CapTestWrite},
        {3, 0x08, 0},
        {3, 0x10, CapWriteDVDR | CapWriteDVDRW},
        {3, 0x20, CapWriteDVDRAM},
        {4, 0x80, CapUnderrunProtection},
        {4, 0x7F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte) + "/" + std::to_string(c.bit));
        // The whole default page is cleared each round, so the case's bits are the only ones set.
        drive.defaults = {};
        (c.byte == 2 ? drive.defaults.byte2 : c.byte == 3 ? drive.defaults.byte3 : drive.defaults.byte4) = c.bit;
        ASSERT_TRUE(device.ReadCapabilities());
        EXPECT_EQ(device.DeviceCapabilities, c.caps);
    }
}

// Each case gives the model a set of feature answers with an empty default page, so any bit found
// must come from the features. A value of 1 adds the write bits to the read bits, and 0 adds only
// the read bits.
TEST_F(CapabilitiesTest, FeaturesAddDvdPlusAndDvdDashCapabilities) {
    struct Case {
        std::map<std::uint16_t, std::uint8_t> features;
        std::uint32_t caps;
    };
    const Case cases[] = {
        {{}, 0},
        {{{0x2A, 1}}, CapReadDVDPlusRW | CapReadDVDPlusR | CapWriteDVDPlusRW | CapWriteDVDPlusR},
        {{{0x2A, 0}}, CapReadDVDPlusRW | CapReadDVDPlusR},
        {{{0x3B, 1}}, CapReadDVDPlusRDL | CapWriteDVDPlusRDL},
        {{{0x3B, 0}}, CapReadDVDPlusRDL},
        {{{0x2F, 1}}, CapReadDVDR | CapReadDVDRW | CapWriteDVDR | CapWriteDVDRW},
        {{{0x2F, 0x42}}, CapReadDVDR | CapReadDVDRW},  // only exactly 1 counts as writing
        {{{0x2A, 1}, {0x3B, 1}, {0x2F, 1}},
         CapReadDVDPlusRW | CapReadDVDPlusR | CapWriteDVDPlusRW | CapWriteDVDPlusR | CapReadDVDPlusRDL |
             CapWriteDVDPlusRDL | CapReadDVDR | CapReadDVDRW | CapWriteDVDR | CapWriteDVDRW},
    };
    for (const Case& c : cases) {
        // Assigning replaces the whole map, and each case expects exactly its own bits, so nothing
        // from an earlier read may carry over.
        drive.features = c.features;
        ASSERT_TRUE(device.ReadCapabilities());
        EXPECT_EQ(device.DeviceCapabilities, c.caps);
    }
    // Asked in this order, each with RT 2 for 114 bytes.
    std::vector<std::uint16_t> asked;
    // Each GET CONFIGURATION (0x46) carries its feature number big-endian in CDB bytes 2 and 3.
    for (const SentCommand& cmd : drive.Sent()) {
        if (cmd.cdb[0] == 0x46) asked.push_back(static_cast<std::uint16_t>((cmd.cdb[2] << 8) | cmd.cdb[3]));
    }
    ASSERT_GE(asked.size(), 3u);
    // Only the last three queries are compared, since those are the ones sent by the last case's
    // read.
    EXPECT_EQ(std::vector<std::uint16_t>(asked.end() - 3, asked.end()), (std::vector<std::uint16_t>{0x2A, 0x3B, 0x2F}));
}

// The default page has no speeds at all, and the current page has only the read speed 4234. Both
// write words then read 1385, and so does the write maximum, while the read maximum stays 4234.
TEST_F(CapabilitiesTest, ZeroWriteSpeedsBecome1385) {
    drive.defaults = {0x3F, 0x37, 0, 0, 0, 0, 0, 0};
    drive.current = {0x3F, 0x37, 0, 4234, 0, 0, 0, 0};
    ASSERT_TRUE(device.ReadCapabilities());
    EXPECT_EQ(device.CapabilitiesWord(18), 1385);
    EXPECT_EQ(device.CapabilitiesWord(20), 1385);
    EXPECT_EQ(device.DeviceMaxWriteSpeed, 1385);
    EXPECT_EQ(device.DeviceMaxReadSpeed, 4234);
}

// When the default page cannot be read, no feature query (0x46) is sent, even though the model has
// a feature set. The bits stay 0, and the speeds come from the current page alone: write 2822 and
// read 4234.
TEST_F(CapabilitiesTest, WithoutTheDefaultPageOnlyTheCurrentOneCounts) {
    drive.defaultPageFails = true;
    drive.features = {{0x2A, 1}};
    drive.current = {0x3F, 0x37, 0x80, 4234, 0, 0, 2822, 1411};
    // Clears the model's log so that Count sees only the commands of the read below.
    drive.Clear();
    ASSERT_TRUE(device.ReadCapabilities());
    EXPECT_EQ(device.DeviceCapabilities, 0u);  // bits come from the default page and the features
    EXPECT_EQ(drive.Count(0x46), 0u);
    EXPECT_EQ(device.DeviceMaxWriteSpeed, 2822);
    EXPECT_EQ(device.DeviceMaxReadSpeed, 4234);
    EXPECT_EQ(device.CapabilitiesWord(20), 1411);
}

// The read returns false, yet the bits it took from the default page stay. The maxima stay at 1
// while the Get* speeds give 0, and an error text is left behind.
TEST_F(CapabilitiesTest, WithoutTheCurrentPageTheReadFailsButKeepsWhatItFound) {
    drive.defaults = {0x00, 0x20, 0, 0, 0, 0, 0, 0};  // DVD-RAM writer reporting no speeds
    drive.currentPageFails = true;
    EXPECT_FALSE(device.ReadCapabilities());
    EXPECT_EQ(device.DeviceCapabilities, CapWriteDVDRAM);
    EXPECT_EQ(device.DeviceMaxWriteSpeed, 1);
    EXPECT_EQ(device.DeviceMaxReadSpeed, 1);
    EXPECT_EQ(device.GetMaxWriteSpeed(), 0);
    EXPECT_EQ(device.GetMaxReadSpeed(), 0);
    EXPECT_EQ(device.GetCurrentWriteSpeed(), 0);
    EXPECT_NE(device.LastErrorText(), "");
}

// Underrun protection comes from byte 4, from vendor page 30 wherever that page sits, or from a
// quirk set when a drive is selected.
TEST_F(CapabilitiesTest, UnderrunProtectionFromTheVendorPageOrTheQuirk) {
    drive.defaults = {0x3F, 0x37, 0x00};
    ASSERT_TRUE(device.ReadCapabilities());
    EXPECT_FALSE(device.DeviceCapabilities & CapUnderrunProtection);
    drive.hasPage30 = true;
    for (int pageAt : {16, 8, 7}) {
        drive.pageAt = pageAt;
        ASSERT_TRUE(device.ReadCapabilities());
        EXPECT_TRUE(device.DeviceCapabilities & CapUnderrunProtection) << pageAt;
        EXPECT_TRUE(device.IsVendorPage30Ready());
    }
    drive.hasPage30 = false;
    // IsVendorPage30Ready asks the drive itself, so it turns false as soon as the model drops the
    // page, with no new ReadCapabilities in between.
    EXPECT_FALSE(device.IsVendorPage30Ready());

    drive.inquiry = InquiryAnswer("TEAC", "CD-W512EB", "1.0B");
    // SelectDevice identifies the drive again from its new inquiry answer, and that sets the quirk
    // flag checked next.
    device.SelectDevice("0:0:0,?: ");
    ASSERT_TRUE(device.ForceUnderrunProtection);
    ASSERT_TRUE(device.ReadCapabilities());
    EXPECT_TRUE(device.DeviceCapabilities & CapUnderrunProtection);
}

}  // namespace
