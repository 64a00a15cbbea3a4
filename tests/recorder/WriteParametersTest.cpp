/*
 * Exercises the pure builders that turn a drive's current write parameters page and a
 * WriteParametersRequest into the page and MODE SELECT list to send. It also covers the DVD-R
 * performance descriptor, the time stamp list and the speed text lines. Every page test starts
 * from the same DrivePage, so each expected byte shows whether the builder rewrote a field or
 * carried it over.
 */
#include "recorder/DiscResponses.h"
#include "recorder/SetupLists.h"
#include "recorder/SpeedText.h"
#include "recorder/WriteParameters.h"

#include <gtest/gtest.h>

using namespace corvana;

namespace {

// What a drive typically returns before anything was set: SAO, no multi-session,
// some MCN/ISRC bytes that must survive.
WriteParamsPage DrivePage() {
    // Every byte checked later starts at a value the builder must change: byte 4 (0x0A) comes out
    // 8, byte 5 (7) comes out 0 or 16, byte 8 (0x20) comes out 0 and the packet size (32) comes
    // out 0 or 16.
    WriteParamsPage p{};
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = 0x52;
    p[3] = 0xC4;
    p[4] = 0x0A;
    p[5] = 7;
    p[8] = 0x20;
    PutBe32(p.data() + 10, 32);
    // Bytes 16 to 51 hold their own index, so p[16] == 16 and p[51] == 51 prove the MCN/ISRC area
    // passed through unchanged; bytes 52 and 53 get values of their own so that they can be told
    // apart in the parameter list.
    for (int i = 16; i < 52; ++i) p[i] = static_cast<std::uint8_t>(i);
    p[52] = 0xAA;
    p[53] = 0xBB;
    return p;
}

// Bytes 10 to 13 of the page, read big-endian.
std::uint32_t PacketSize(const WriteParamsPage& p) { return Be32(p.data() + 10); }

}  // namespace

// Each row gives a media type code, the closeDisc flag and the expected bytes 2, 3 and 5 and
// packet size; code 12 is listed twice because only there does closeDisc turn byte 3 from 0x04
// into 0xC4.
TEST(WriteParameters, PagePerMediaType) {
    struct Case {
        unsigned media;
        bool closeDisc;
        std::uint8_t b2, b3, b5;
        std::uint32_t packet;
    };
    // Plain request: no test write, no underrun protection, disc left open.
    const Case cases[] = {
        {0, false, 0x01, 0xC4, 0, 0},   {1, false, 0x01, 0xC4, 0, 0},   {2, false, 0x01, 0xC4, 0, 0},
        {3, false, 0x01, 0xC4, 0, 0},   {4, false, 0x01, 0xC4, 0, 0},   {5, false, 0x20, 0xE5, 16, 16},
        {7, false, 0x01, 0xE4, 0, 0},   {8, false, 0x20, 0xC5, 16, 0},  {9, false, 0x20, 0xC5, 16, 0},
        {10, false, 0x22, 0x04, 16, 0}, {11, false, 0x22, 0xC4, 0, 16}, {12, false, 0x22, 0x04, 0, 0},
        {12, true, 0x22, 0xC4, 0, 0},   {13, false, 0x01, 0xC4, 0, 0},  {15, false, 0x01, 0xC4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "media " << c.media << " close " << c.closeDisc);
        WriteParametersRequest r;
        r.mediaType = static_cast<std::uint8_t>(c.media);
        r.closeDisc = c.closeDisc;
        const WriteParamsPage p = BuildWriteParametersPage(DrivePage(), r);
        EXPECT_EQ(p[0], 0x05);
        EXPECT_EQ(p[1], 50);
        EXPECT_EQ(p[2], c.b2);
        EXPECT_EQ(p[3], c.b3);
        EXPECT_EQ(p[4], 8);
        EXPECT_EQ(p[5], c.b5);
        // Byte 8 had 0x20 in DrivePage, so this also checks that bytes 6 to 9 are cleared rather
        // than kept.
        EXPECT_EQ(p[6] | p[7] | p[8] | p[9], 0);
        EXPECT_EQ(PacketSize(p), c.packet);
        // In every row bytes 14 and 15 carry 150, whatever the drive page held there.
        EXPECT_EQ(Be16(p.data() + 14), 150);
        EXPECT_EQ(p[16], 16);  // MCN/ISRC kept
        EXPECT_EQ(p[51], 51);
    }
}

// Byte 3 keeps 0xC4 only when neither test write nor finalize is asked for; either one clears the
// top two bits, giving 0x04.
TEST(WriteParameters, CdMultiSessionFollowsTestWriteAndFinalize) {
    for (int t = 0; t < 2; ++t)
        for (int f = 0; f < 2; ++f) {
            WriteParametersRequest r;
            r.mediaType = 2;
            r.testWrite = t;
            r.finalizeDisc = f;
            const auto p = BuildWriteParametersPage(DrivePage(), r);
            EXPECT_EQ(p[3], (!t && !f) ? 0xC4 : 0x04) << "test " << t << " finalize " << f;
        }
}

// Every row requests both test write and underrun protection, and the drive flags decide which
// bits survive: 0x40 for BUFE and 0x10 for test write, ORed over the media's base byte.
TEST(WriteParameters, BufeAndTestWriteOnlyWhenTheDriveCan) {
    struct Case {
        unsigned media;
        bool canBufe, canTest, capsBufe;
        std::uint8_t b2;
    };
    // Traces: code 2 with both flags gives 0x01|0x40|0x10 = 0x51, and it gives 0x51 again without
    // canUnderrunProtect once capabilitiesBufe is set; code 12 with capabilitiesBufe but no
    // canUnderrunProtect stays 0x22.
    const Case cases[] = {
        {2, true, true, false, 0x51},
        {2, false, false, false, 0x01},
        {2, false, true, true, 0x51},
        {5, true, true, false, 0x70},
        {5, false, false, false, 0x20},
        // DVD-RW keeps only the test-write bit, BUFE comes back through the capabilities bit
        {9, true, true, false, 0x30},
        {9, true, true, true, 0x70},
        {11, true, false, false, 0x62},
        {12, true, true, false, 0x72},
        {12, false, false, true, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "media " << c.media);
        WriteParametersRequest r;
        r.mediaType = static_cast<std::uint8_t>(c.media);
        r.testWrite = true;
        r.underrunProtection = true;
        r.canUnderrunProtect = c.canBufe;
        r.canTestWrite = c.canTest;
        r.capabilitiesBufe = c.capsBufe;
        EXPECT_EQ(BuildWriteParametersPage(DrivePage(), r)[2], c.b2);
    }
}

// The quirk ORs 0x20 into byte 2, so CD-R's 0x01 becomes 0x21.
TEST(WriteParameters, LinkSizeQuirkAndParameterList) {
    WriteParametersRequest r;
    r.mediaType = 2;
    r.linkSizeValidQuirk = true;
    const auto p = BuildWriteParametersPage(DrivePage(), r);
    EXPECT_EQ(p[2], 0x21);
    // The list is an 8-byte zero header followed by page bytes 0 to 51, so list[10] is page[2] and
    // list[59] is page[51].
    const auto list = WriteParametersList(p);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], 0);
    EXPECT_EQ(list[8], 0x05);
    EXPECT_EQ(list[10], 0x21);
    EXPECT_EQ(list[59], 51);  // page bytes 52-53 are not sent
}

// The no-argument descriptor is the fixed one; passing a speed changes only bytes 20 to 23.
TEST(SetupLists, PerformanceTimeStampAndSizes) {
    const auto d = DvdRPerformanceDescriptor();
    EXPECT_EQ(Be32(d.data() + 8), 2298495u);
    EXPECT_EQ(Be32(d.data() + 12), 43965u);
    EXPECT_EQ(Be32(d.data() + 20), 1418u);
    EXPECT_EQ(Be32(d.data() + 24), 1000u);
    // The chosen speed's write size, the other fields unchanged; 1X and
    // below (the lowest DVD speed) keep the fixed descriptor.
    const auto fast = DvdRPerformanceDescriptor(22160);
    // Bytes 20 to 23 take the streaming size for 22160, and every other field is copied from the
    // fixed descriptor.
    EXPECT_EQ(Be32(fast.data() + 20), StreamingSizeForSpeed(22160));
    for (int at : {4, 8, 12, 16, 24}) EXPECT_EQ(Be32(fast.data() + at), Be32(d.data() + at)) << at;
    EXPECT_EQ(DvdRPerformanceDescriptor(1385), d);
    EXPECT_EQ(DvdRPerformanceDescriptor(706), d);
    // Worked values from these tests: 5540 gives 5761, 11080 gives 11522 and 22160 gives 23044; a
    // speed of 0 gives 0.
    EXPECT_EQ(StreamingSizeForSpeed(11080), 11522u);
    EXPECT_EQ(StreamingSizeForSpeed(0), 0u);
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from zero, so 2 appears as "03" in the text.
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 3;
    const auto ts = MakeTimeStampList(t);
    EXPECT_EQ(Be16(ts.data()), 20);
    // The header's big-endian length is 20 for a list of 22 bytes, and from byte 8 on the text is
    // the fourteen-digit year, month, day, hour, minute and second.
    EXPECT_EQ(std::string(ts.begin() + 8, ts.end()), "20240309070503");
}

// The media code decides the divisor and the format: 2822 under code 2 prints a whole 16X, while
// 11080 under code 11 prints one decimal (11080 / 1385 = 8.0).
TEST(SpeedText, StartLinesOfWriteAndBlanking) {
    EXPECT_EQ(WriteSpeedText(2, 2822), "16X (2,822 KB/s)");
    EXPECT_EQ(WriteSpeedText(11, 11080), "8.0X (11,080 KB/s)");
    EXPECT_EQ(WriteSpeedText(12, 5540), "4.0X (5,540 KB/s)");
    EXPECT_EQ(WriteSpeedText(1, 0), "0X (0 KB/s)");
    // The erase line differs from the write line only by the missing space before the parenthesis.
    EXPECT_EQ(EraseSpeedText(3, 2822), "16X(2,822 KB/s)");
    EXPECT_EQ(EraseSpeedText(10, 2770), "2.0X(2,770 KB/s)");
    // 1234567 / 1385 ≈ 891.4, and the kB/s figure gets a comma every three digits.
    EXPECT_EQ(EraseSpeedText(6, 1234567), "891.4X(1,234,567 KB/s)");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(1000), "1,000");
}
