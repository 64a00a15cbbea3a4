// READ DVD STRUCTURE (ADh) as MMC defines the structures: the physical format
// information (layer descriptor of ECMA-267 / ECMA-337 / ECMA-364), the DVD+R DL
// layer boundary, the DVD-RAM spare area and the list of structures.
#include "VrecTestSupport.h"

namespace vrectest {
namespace {

using corvana::vrec::MediaKind;

// Builds a 12-byte READ DVD STRUCTURE CDB with the media type in byte 1, the layer in byte 6, the
// format in byte 7 and the allocation length big-endian in bytes 8–9. Exec receives the same
// length as the most data to take; for example, 4096 gives bytes 0x10, 0x00.
Answer DvdStructure(VirtualDrive& d, std::uint8_t format, std::uint16_t alloc = 4096, std::uint8_t layer = 0,
                    std::uint8_t mediaType = 0) {
    return Exec(d,
                {0xAD, mediaType, 0, 0, 0, 0, layer, format, static_cast<std::uint8_t>(alloc >> 8),
                 static_cast<std::uint8_t>(alloc), 0, 0},
                alloc);
}

// Keeps the low 24 bits of the 4-byte field at offset at, because the sector numbers in these
// descriptors are 24-bit.
std::uint32_t Psn(const Answer& a, std::size_t at) { return a.U32(at) & 0xFFFFFF; }

class DvdStructureTest : public DriveFixture {};

TEST_F(DvdStructureTest, PhysicalFormatOfEverySingleLayerMedium) {
    // Each row holds the descriptor values expected for one medium. DVD-RW appears twice,
    // sequential and not, with identical values.
    struct Case {
        MediaKind kind;
        bool sequential;
        std::uint8_t book;       // book type, bits 7-4
        std::uint8_t layerType;  // bit 0 embossed, 1 recordable, 2 rewritable
        std::uint32_t start;     // first physical sector of the data area
        std::uint32_t blocks;    // user blocks of the medium
    };
    const Case cases[] = {
        {MediaKind::DvdR, false, 0x2, 0x2, 0x030000, 2298496},
        {MediaKind::DvdRw, true, 0x3, 0x4, 0x030000, 2297888},
        {MediaKind::DvdRw, false, 0x3, 0x4, 0x030000, 2297888},
        {MediaKind::DvdPlusR, false, 0xA, 0x2, 0x030000, 2295104},
        {MediaKind::DvdPlusRw, false, 0x9, 0x4, 0x030000, 2295104},
        {MediaKind::DvdRam, false, 0x1, 0x4, 0x031000, 2236704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(corvana::vrec::MediaName(c.kind)) + (c.sequential ? " sequential" : ""));
        Insert(c.kind, 0, c.sequential);
        Answer a = DvdStructure(Drive(), 0x00);
        ASSERT_TRUE(a.Good()) << a.SenseText();
        // A 4-byte header plus the 2048-byte layer descriptor. The length field 2050 counts
        // everything after itself.
        ASSERT_EQ(a.data.size(), 4u + 2048);
        EXPECT_EQ(a.U16(0), 2050u);
        EXPECT_EQ(a.data[4] >> 4, c.book);
        EXPECT_EQ(a.data[5] >> 4, 0) << "120 mm";
        EXPECT_EQ((a.data[6] >> 5) & 3, 0) << "one layer";
        EXPECT_EQ(a.data[6] & 0x0F, c.layerType);
        EXPECT_EQ(Psn(a, 8), c.start);
        // The end of the data area is where hosts find the (legacy) lead-out.
        EXPECT_EQ(Psn(a, 12) - Psn(a, 8) + 1, c.blocks);
        EXPECT_EQ(Psn(a, 16), 0u) << "no layer 0 end on a single-layer disc";
        EXPECT_EQ(DvdStructure(Drive(), 0x00, 4096, 1).SenseText(), "5/24/00") << "no layer 1";
        EXPECT_EQ(DvdStructure(Drive(), 0x20).SenseText(), "5/24/00") << "no layer boundary";
        Answer copyright = DvdStructure(Drive(), 0x01);
        ASSERT_TRUE(copyright.Good());
        EXPECT_EQ(copyright.U16(0), 6u);
        EXPECT_EQ(copyright.data[4], 0) << "no copy protection system";
    }
}

TEST_F(DvdStructureTest, PressedDvdAndCd) {
    std::string image = dir_.Path() + "/image.iso";
    {
        // 5000 blocks of 'x', 10240000 bytes, make a DVD-ROM whose data area spans exactly 5000
        // sectors.
        std::vector<char> blocks(2048 * 5000, 'x');
        FILE* f = std::fopen(image.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(blocks.data(), 1, blocks.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(Rec().InsertImage(image, MediaKind::DvdRom));
    // Sent once after insertion; its answer is not checked.
    Tur(Drive());
    Answer a = DvdStructure(Drive(), 0x00);
    ASSERT_TRUE(a.Good()) << a.SenseText();
    EXPECT_EQ(a.data[4] >> 4, 0x0) << "DVD-ROM book";
    EXPECT_EQ(a.data[6] & 0x0F, 0x1) << "embossed";
    EXPECT_EQ(Psn(a, 12) - Psn(a, 8) + 1, 5000u);

    Insert(MediaKind::CdR);
    // A CD answers with its own sense rather than an invalid field.
    EXPECT_EQ(DvdStructure(Drive(), 0x00).SenseText(), "5/30/02") << "no DVD structures on a CD";
    Insert(MediaKind::DvdR);
    // Media type 1 in CDB byte 1 is refused, as are format 0Fh on reading and the unsupported
    // format 42h.
    EXPECT_EQ(DvdStructure(Drive(), 0x00, 4096, 0, 1).SenseText(), "5/24/00") << "BD structures";
    EXPECT_EQ(DvdStructure(Drive(), 0x0F).SenseText(), "5/24/00") << "the time stamp is only sent";
    EXPECT_EQ(DvdStructure(Drive(), 0x42).SenseText(), "5/24/00");
    // A short allocation gets the head of the answer with the full length field.
    Answer head = DvdStructure(Drive(), 0x00, 8);
    ASSERT_TRUE(head.Good());
    ASSERT_EQ(head.data.size(), 8u);
    EXPECT_EQ(head.U16(0), 2050u);
}

TEST_F(DvdStructureTest, DualLayerBoundaryAndOppositeTrackPath) {
    Insert(MediaKind::DvdPlusRDl);
    Answer pf = DvdStructure(Drive(), 0x00);
    ASSERT_TRUE(pf.Good()) << pf.SenseText();
    EXPECT_EQ(pf.data[4] >> 4, 0xE) << "DVD+R DL book";
    EXPECT_EQ((pf.data[6] >> 5) & 3, 1) << "two layers";
    EXPECT_TRUE(pf.data[6] & 0x10) << "opposite track path";
    // Example: the layer-0 end is 0x030000 + 2086912 − 1 = 0x22D7FF, and its complement 0xDD2800
    // is where layer 1 starts. With the data area ending at 0xFCFFFF, layer 1 holds 2086912 blocks
    // and the two layers hold 4173824.
    const std::uint32_t start = Psn(pf, 8);
    const std::uint32_t l0End = Psn(pf, 16);
    EXPECT_EQ(start, 0x030000u);
    EXPECT_EQ(l0End - start + 1, 2086912u);
    // Layer 1 runs from the complement of layer 0's last sector to the end of the data area.
    EXPECT_EQ(Psn(pf, 12) - (0xFFFFFFu - l0End) + 1 + (l0End - start + 1), 4173824u);
    EXPECT_TRUE(DvdStructure(Drive(), 0x00, 4096, 1).Good()) << "layer 1 is there";

    Answer lb = DvdStructure(Drive(), 0x20);
    ASSERT_TRUE(lb.Good()) << lb.SenseText();
    // Length 10 means a 12-byte answer. A clear bit 7 in byte 4 means the boundary is not yet
    // fixed, and bytes 8–11 give layer 0's size in sectors.
    EXPECT_EQ(lb.U16(0), 10u);
    EXPECT_EQ(lb.data[4] & 0x80, 0) << "the boundary can still be set";
    EXPECT_EQ(lb.U32(8), 2086912u);

    // A host moves the boundary (SEND DVD STRUCTURE 20h): it is then fixed.
    Bytes list(12, 0);
    list[1] = 10;
    corvana::vrec::Put32(&list[8], 1500000);
    // tooLarge asks for one 16-block unit past half the disc and is refused as an invalid field in
    // the parameter list.
    Bytes tooLarge = list;
    corvana::vrec::Put32(&tooLarge[8], 2086912 + 16);
    EXPECT_EQ(Exec(Drive(), {0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12}, 0, tooLarge).SenseText(), "5/26/00")
        << "layer 0 holds at most half the disc";
    // 1500000 is accepted and fixes the boundary. The layer-0 end sector moves with it, so end −
    // 0x030000 + 1 = 1500000.
    ASSERT_TRUE(Exec(Drive(), {0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12}, 0, list).Good());
    lb = DvdStructure(Drive(), 0x20);
    EXPECT_EQ(lb.data[4] & 0x80, 0x80) << "can no longer be set";
    EXPECT_EQ(lb.U32(8), 1500000u);
    EXPECT_EQ(Psn(DvdStructure(Drive(), 0x00), 16) - 0x030000 + 1, 1500000u);

    // Recording fixes the default boundary too.
    Insert(MediaKind::DvdPlusRDl);
    ASSERT_TRUE(Write(Drive(), 0, 16).Good());
    EXPECT_EQ(DvdStructure(Drive(), 0x20).data[4] & 0x80, 0x80);
    EXPECT_EQ(Exec(Drive(), {0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12}, 0, list).SenseText(), "5/2C/00");
}

TEST_F(DvdStructureTest, StructureListNamesWhatIsAnswered) {
    struct Case {
        MediaKind kind;
        std::vector<std::uint8_t> formats;  // listed, in order
    };
    const Case cases[] = {
        {MediaKind::DvdPlusR, {0x00, 0x01, 0xFF}},
        {MediaKind::DvdR, {0x00, 0x01, 0x0F, 0xFF}},
        {MediaKind::DvdPlusRDl, {0x00, 0x01, 0x20, 0xFF}},
        {MediaKind::DvdRam, {0x00, 0x01, 0x0A, 0xC0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(corvana::vrec::MediaName(c.kind)));
        Insert(c.kind);
        // Format FFh lists the structures: a 4-byte header and 4 bytes per entry. The length field
        // + 2 equals the total size, so the entry count is (size − 4) / 4.
        Answer list = DvdStructure(Drive(), 0xFF);
        ASSERT_TRUE(list.Good()) << list.SenseText();
        ASSERT_EQ(list.U16(0) + 2u, list.data.size());
        ASSERT_EQ((list.data.size() - 4) / 4, c.formats.size());
        for (std::size_t i = 0; i < c.formats.size(); ++i) {
            // Each entry holds the format code in byte 0, a readable bit in bit 6 of byte 1, and
            // the full answer length in bytes 2–3. For example, format 0 must list 2052, the 4 +
            // 2048 bytes checked above.
            const std::uint8_t* e = &list.data[4 + 4 * i];
            SCOPED_TRACE(static_cast<int>(e[0]));
            EXPECT_EQ(e[0], c.formats[i]);
            bool readable = e[1] & 0x40;
            std::uint32_t length = corvana::vrec::Get16(e + 2);
            // Every listed format is read back, and it must succeed exactly when its readable bit
            // is set. Format 0Fh on DVD-R is listed but not readable.
            Answer s = DvdStructure(Drive(), e[0]);
            EXPECT_EQ(s.Good(), readable) << s.SenseText();
            if (readable) {
                EXPECT_EQ(s.data.size(), length) << "the listed length is the whole answer";
            }
        }
    }
}

TEST_F(DvdStructureTest, DvdRamSpareArea) {
    Insert(MediaKind::DvdRam);
    Answer spare = DvdStructure(Drive(), 0x0A);
    ASSERT_TRUE(spare.Good());
    // Length 14 means a 16-byte answer: the header plus three 4-byte counts.
    EXPECT_EQ(spare.U16(0), 14u);
    EXPECT_EQ(spare.U32(4), 12800u) << "primary spare area, all free";
    // Supplementary spare: what the 2236704-block format keeps of the 2295072-block one.
    EXPECT_EQ(spare.U32(8), 2295072u - 2236704u);
    EXPECT_EQ(spare.U32(12), 2295072u - 2236704u);
    Answer wp = DvdStructure(Drive(), 0xC0);
    ASSERT_TRUE(wp.Good());
    // Format C0h reports write protection. Byte 4 is zero.
    EXPECT_EQ(wp.data[4], 0) << "not write protected";
}

}  // namespace
}  // namespace vrectest
