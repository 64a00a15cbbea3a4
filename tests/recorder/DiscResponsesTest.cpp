/*
 * Tests of the pure helpers that turn raw drive and disc bytes into values: MSF and LBA
 * arithmetic, number padding, the profile table, and parsers for track information, disc
 * information, format capacities, buffer capacity, ATIP, ISO 9660 volume descriptors and mode
 * pages. Each test builds a byte buffer by hand with PutBe32 or direct stores and checks one
 * parser, without any drive.
 */
#include "recorder/DiscResponses.h"
#include "recorder/DiscTime.h"
#include "recorder/MediaTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace corvana;

TEST(DiscTime, MsfConversionsAndPaddedNumbers) {
    // 1 minute 2 seconds at 75 frames a second and 60 seconds a minute: 4500 + 150 = 4650 frames.
    EXPECT_EQ(MsfToFrames(0, 1, 2, 0), 4650u);
    EXPECT_EQ(MsfToFrames(0, 79, 59, 74), 359999u);
    const Msf m = FramesToMsf(4650);
    EXPECT_EQ(m.minutes, 1);
    EXPECT_EQ(m.seconds, 2);
    EXPECT_EQ(m.frames, 0);
    // An absolute address counts from MSF 00:02:00, so 359999 frames minus the 150 before LBA 0
    // gives 359849.
    EXPECT_EQ(AbsoluteMsfToLba(79, 59, 74), 359849u);
    EXPECT_EQ(AbsoluteMsfToLba(0, 2, 0), 0u);
    // Addresses before LBA 0 are clamped to 0 rather than wrapping below it.
    EXPECT_EQ(AbsoluteMsfToLba(0, 1, 74), 0u) << "inside the pre-gap of track 1";
    const Msf last = FramesToMsf(359849);
    EXPECT_EQ(MsfToFrames(0, last.minutes, last.seconds, last.frames), 359849u);
    EXPECT_EQ(PadNumber(5, "0", 42), "00042");
    EXPECT_EQ(PadNumber(2, "0", 123), "123");
    // Each missing digit adds one whole copy of the pad string: 7 needs three more characters to
    // reach width 4, and each is "ab".
    EXPECT_EQ(PadNumber(4, "ab", 7), "ababab7");
    // The minus sign counts toward the width, so "-5" gets two pad characters.
    EXPECT_EQ(PadNumber(4, " ", -5), "  -5");
}

TEST(MediaTables, ProfilesMapToCodesAndTexts) {
    struct Case {
        std::uint16_t profile;
        unsigned code;
        const char* text;
        bool erasable;
    };
    const Case cases[] = {
        {0x0008, 1, "CD-ROM", false},
        {0x0009, 2, "CD-R", false},
        {0x000A, 3, "CD-RW", true},
        {0x0010, 4, "DVD-ROM", false},
        {0x0011, 5, "DVD-R", false},
        {0x0012, 6, "DVD-RAM", false},
        {0x0013, 8, "DVD-RW Restricted Overwrite", true},
        {0x0014, 9, "DVD-RW Sequential Recording", true},
        {0x001A, 10, "DVD+RW", true},
        {0x001B, 11, "DVD+R", false},
        {0x002B, 12, "???????", false},
        {0x0020, 13, "DDCD-ROM", false},
        {0x0021, 14, "DDCD-R", false},
        {0x0022, 15, "DDCD-RW", true},
        {0x0000, 0, "???????", false},
        {0x0003, 0, "MO Eraseable", true},
        {0x0040, 16, "BD-ROM", false},
        {0x0041, 17, "BD-R Sequential Recording", false},
        {0x0042, 0, "BD-R Random Recording", false},  // not written: no code
        {0x0043, 18, "BD-RE", true},
        {0x0050, 0, "???????", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        EXPECT_EQ(MediaTypeFromProfile(c.profile), c.code);
        EXPECT_STREQ(DescribeProfile(c.profile).text, c.text);
        EXPECT_EQ(DescribeProfile(c.profile).erasable, c.erasable);
    }
}

TEST(DiscResponses, TrackInformationFieldsAreBigEndian) {
    std::array<std::uint8_t, 40> raw{};
    raw[1] = 0x22;
    raw[2] = 2;
    raw[3] = 2;
    // Bytes 5 to 7 hold flags set only to show that they do not spill into the 32-bit fields
    // parsed after them.
    raw[5] = 0x04;
    raw[6] = 0x41;
    raw[7] = 0x01;
    PutBe32(raw.data() + 8, 61402);
    PutBe32(raw.data() + 12, 61402);
    PutBe32(raw.data() + 16, 298447);
    // The no-address value must come through as it is, not be treated as a size.
    PutBe32(raw.data() + 24, kNoAddress);
    const TrackInformation t = TrackInformation::Parse(raw.data());
    EXPECT_EQ(t.dataLength, 0x22);
    EXPECT_EQ(t.trackNumber, 2);
    EXPECT_EQ(t.trackStart, 61402u);
    EXPECT_EQ(t.nextWritable, 61402u);
    EXPECT_EQ(t.freeBlocks, 298447u);
    EXPECT_EQ(t.trackSize, kNoAddress);
}

TEST(DiscResponses, DiscInformationCountsUseBothBytes) {
    DiscInformation d;
    // In byte 2, bit 4 is the erasable flag, bits 2 and 3 give LastSessionState 3, and bits 0 and
    // 1 give DiscStatus 1.
    d.bytes[2] = 0x1D;  // erasable, last session incomplete, appendable
    d.bytes[4] = 0x02;
    d.bytes[9] = 0x01;
    d.bytes[6] = 0x05;
    EXPECT_TRUE(d.Erasable());
    EXPECT_EQ(d.LastSessionState(), 3);
    EXPECT_EQ(d.DiscStatus(), 1);
    // Byte 9 is the high byte and byte 4 the low one: 0x01 × 256 + 0x02 = 258.
    EXPECT_EQ(d.SessionCount(), 258u);
    EXPECT_EQ(d.LastTrackInLastSession(), 5u);
}

TEST(DiscResponses, FormatCapacitiesPicksThe2048ByteDescriptor) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t blocks;
    };
    auto answer = [](std::uint32_t current, std::uint8_t curType, std::uint32_t first, std::uint8_t firstType,
                     std::uint32_t firstParam, std::uint32_t second, std::uint8_t secondType) {
        // The reply has three 8-byte descriptors, as the list length of 24 at byte 3 says, at
        // offsets 4, 12 and 20.
        std::vector<std::uint8_t> a(248, 0);
        a[3] = 24;
        PutBe32(a.data() + 4, current);
        PutBe32(a.data() + 8, 0x800);
        // The type is stored over the top byte of the 32-bit field that follows each count, so the
        // field keeps its 24-bit block length or parameter.
        a[8] = curType;
        PutBe32(a.data() + 12, first);
        PutBe32(a.data() + 16, firstParam);
        a[16] = firstType;
        PutBe32(a.data() + 20, second);
        PutBe32(a.data() + 24, 0x800);
        a[24] = secondType;
        return a;
    };
    // The current capacity is used when its type byte is 0, otherwise the first descriptor of type
    // 0 with parameter 2048, a type 0x98 descriptor (the DVD+RW case) even with parameter 0,
    // otherwise the current capacity.
    const Case cases[] = {
        {"formatted current capacity", answer(2236704, 0x00, 1, 0x04, 0x800, 2, 0x04), 2236704},
        {"unformatted, first descriptor 2048", answer(100, 0x01, 2295104, 0x00, 0x800, 7, 0x04), 2295104},
        {"unformatted, DVD+RW full format", answer(100, 0x03, 2295104, 0x98, 0, 7, 0x04), 2295104},
        {"second descriptor", answer(100, 0x01, 5, 0x54, 16, 2297888, 0x00), 2297888},
        {"nothing matches", answer(12345, 0x01, 5, 0x54, 16, 7, 0x54), 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatCapacityBlocks(c.bytes.data()), c.blocks);
    }
}

TEST(DiscResponses, BufferCapacityAndAtip) {
    std::array<std::uint8_t, 32> buf{};
    // A free length of all ones is replaced by the total length at byte 4, so the first read
    // yields 0x200000.
    PutBe32(buf.data() + 4, 0x200000);
    PutBe32(buf.data() + 8, 0xFFFFFFFF);
    EXPECT_EQ(BufferCapacity::Parse(buf.data()).freeLength, 0x200000u);
    PutBe32(buf.data() + 8, 0x1000);
    EXPECT_EQ(BufferCapacity::Parse(buf.data()).freeLength, 0x1000u);

    std::array<std::uint8_t, 28> atip{};
    atip[6] = 0xC0;
    atip[12] = 79;
    atip[13] = 59;
    atip[14] = 74;
    // Bits 7 and 6 of byte 6 give recordable and rewritable; the lead-out MSF 79:59:74 comes from
    // bytes 12 to 14 as 359999 frames.
    AtipInformation a = AtipInformation::Parse(atip.data());
    EXPECT_TRUE(a.recordable);
    EXPECT_TRUE(a.rewritable);
    EXPECT_EQ(a.leadOutFrames, 359999u);
    atip[6] = 0x40;  // the rewritable bit means nothing without the recordable one
    a = AtipInformation::Parse(atip.data());
    EXPECT_FALSE(a.recordable);
    EXPECT_FALSE(a.rewritable);
}

TEST(DiscResponses, VolumeSpaceSizeOfPrimaryAndSupplementaryDescriptors) {
    std::vector<std::uint8_t> sector(2048, 0);
    std::memcpy(sector.data() + 1, "CD001", 5);
    sector[80] = 0xA0;
    sector[81] = 0x86;
    // Bytes 80 to 82 hold the little-endian part of the volume space size: 0x0186A0 is 100000.
    sector[82] = 0x01;  // 100000
    // Both primary (1) and supplementary (2) descriptors give the size.
    for (std::uint8_t type : {1, 2}) {
        sector[0] = type;
        EXPECT_EQ(VolumeSpaceSize(sector.data()).value_or(0), 100000u);
    }
    sector[0] = 0xFF;  // set terminator
    EXPECT_FALSE(VolumeSpaceSize(sector.data()));
    sector[0] = 1;
    sector[3] = 'X';
    // A broken "CD001" identifier rejects the sector even when its type is valid.
    EXPECT_FALSE(VolumeSpaceSize(sector.data()));
}

TEST(DiscResponses, ModePageIsFoundBehindAnyHeader) {
    std::array<std::uint8_t, 64> a{};
    a[16] = 0x05;
    a[7] = 8;  // 8-byte block descriptor announced
    // The 8-byte header plus the 8-byte block descriptor announced at byte 7 puts the page at
    // offset 16.
    EXPECT_EQ(FindModePage(a.data(), a.size(), 0x05), 16u);
    a.fill(0);
    a[8] = 0x85;  // saveable page: the PS bit does not hide it
    EXPECT_EQ(FindModePage(a.data(), a.size(), 0x05), 8u);
    a.fill(0);
    a[7] = 0x05;  // short header of an odd drive
    // The page code is found at 7 because an 8-byte header would miss it there.
    EXPECT_EQ(FindModePage(a.data(), a.size(), 0x05), 7u);
    a.fill(0);
    // When no page matches, the search still returns the offset just behind the 8-byte header.
    EXPECT_EQ(FindModePage(a.data(), a.size(), 0x05), 8u);
}
