/*
 * Tests for ImageLayout, which places and writes the head of an ISO 9660 image: the system area,
 * the volume descriptors, the path tables, the directory extents and the El Torito records, with
 * optional Joliet and Rock Ridge trees. Each fixture test fills an ImageTree, sets VolumeSettings,
 * and calls ComputeLayout and then BuildImageHead through Build. It then reads fields back out of
 * ImageHead by absolute sector number. BuildImageHead needs a ComputeLayout of the current tree
 * first, and the layout keeps a reference to that tree. Further tests check directory numbering
 * and the boot media type chosen from an image's size.
 */
#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "TestSupport.h"
#include "common/ByteOrder.h"
#include "isofs/ElTorito.h"
#include "isofs/ImageLayout.h"
#include "isofs/Names.h"

namespace corvana {
namespace {

// Both byte orders hold the same value.
std::uint32_t Both32(const std::uint8_t* p) {
    // ISO 9660 stores many numbers twice, little-endian in the first four bytes and big-endian in
    // the next four. A mismatch is only a non-fatal failure, and the little-endian value is
    // returned either way.
    EXPECT_EQ(Le32(p), Be32(p + 4));
    return Le32(p);
}

// Fields of one parsed directory record. The length comes from byte 0, the extent from byte 2 and
// the data size from byte 10, all both-endian. The 7 date bytes are 18 to 24, the flags are byte
// 25, and the identifier starts at byte 33 with its length in byte 32.
struct Record {
    std::size_t offset, length;
    std::uint32_t extent, size;
    std::vector<std::uint8_t> date;
    std::uint8_t flags;
    std::string id;
};

// The records of a directory extent, with their offsets inside it.
std::vector<Record> Records(const std::uint8_t* extent, std::size_t bytes) {
    std::vector<Record> out;
    // Each 2048-byte sector is walked on its own, because a record never spans two sectors. A zero
    // length byte means the rest of that sector is padding. In a full sector the walk ends when
    // pos reaches sector + 2048.
    for (std::size_t sector = 0; sector < bytes; sector += 2048) {
        std::size_t pos = sector;
        while (pos < sector + 2048 && extent[pos] != 0) {
            const std::uint8_t* r = extent + pos;
            Record rec{pos,
                       r[0],
                       Both32(r + 2),
                       Both32(r + 10),
                       {r + 18, r + 25},
                       r[25],
                       std::string(reinterpret_cast<const char*>(r + 33), r[32])};
            out.push_back(rec);
            // A record's own length byte gives the start of the next record. A zero length ends
            // the inner loop before this line runs, so the walk cannot stall.
            pos += r[0];
        }
    }
    return out;
}

// Copies exactly n raw bytes, embedded zeros included, so padded fields can be compared whole.
std::string Text(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In POSIX TZ notation "UTC-3" means three hours east of UTC. That is +12 quarter-hours,
        // the offset DatesAndTimeZone expects.
        setenv("TZ", "UTC-3", 1);
        tzset();
        tree.ResetImageTree(600000, 20000);
        // Fixed build time 2004-03-07 14:05:09.370. Its 370 milliseconds appear as hundredths "37"
        // in the descriptor dates.
        EncodeDateTime(DateParts{2004, 3, 7, 14, 5, 9, 370}, buildTime);
        // The layout and the tree share one clock that returns the fixed build time, so every
        // written date is the same on each run.
        layout.Now = [this] { return buildTime; };
        tree.Now = layout.Now;
    }
    SearchRecord Rec(const std::string& name, std::uint64_t size) {
        SearchRecord r;
        r.Name = name;
        r.Size = size;
        r.DosDateTime = DateTimeToDosDateTime(buildTime);
        return r;
    }
    // Mode 1 builds an image file and mode 0 uses the session start (SessionAt20000 shows both).
    // An ASSERT in this void helper only returns from the helper, so the test keeps running after
    // a failed build.
    void Build(int mode = 1, std::uint32_t start = 0) {
        ASSERT_TRUE(layout.ComputeLayout(mode, settings, start));
        ASSERT_TRUE(layout.BuildImageHead(mode));
    }
    const std::uint8_t* Sector(std::uint32_t lba) const {
        // ImageHead begins at SessionStart. With SessionStart 20000, sector 20016 lies at offset
        // 16 × 2048. The subtraction is unsigned, so lba must not be below SessionStart.
        return layout.ImageHead.data() + std::size_t(lba - layout.SessionStart) * 2048;
    }
    std::vector<Record> IsoDir(const DirEntry* d) const {
        // IsoSector is counted from IsoDirStart, and IsoSize bytes cover all sectors of the
        // extent.
        return Records(Sector(layout.IsoDirStart + d->IsoSector), d->IsoSize);
    }
    std::vector<Record> JolietDir(const DirEntry* d) const {
        return Records(Sector(layout.JolietDirStart + d->JolietSector), d->JolietSize);
    }
    std::string BootFile(std::size_t bytes) {
        // The size is part of the name, so boot images of different sizes in one test don't
        // overwrite each other.
        const std::string path = tmp / ("boot" + std::to_string(bytes) + ".img");
        test::WriteFile(path, test::Pattern(bytes, 3));
        return path;
    }

    test::TempDir tmp;
    // tree is declared before layout, so it exists when layout is constructed with a reference to
    // it.
    ImageTree tree;
    ImageLayout layout{tree};
    VolumeSettings settings;
    DateTime buildTime = 0;
};

// One 1000-byte file in a first session. The system area takes sectors 0 to 15, then come the PVD
// at 16, the Joliet SVD at 17 and the terminator at 18. The four path tables take one sector each
// (19 to 22), and the two root extents take 23 and 24. That leaves 125 pad sectors up to 150. The
// file fills sector 150, so the volume ends at 151.
TEST_F(LayoutTest, FirstSessionWithJoliet) {
    tree.AddFile(tree.RootDir(), Rec("file.txt", 1000), 0, "/src/file.txt");
    Build();
    EXPECT_EQ(layout.PrimarySector, 16u);
    EXPECT_EQ(layout.JolietSector, 17u);
    EXPECT_EQ(layout.TerminatorSector, 18u);
    EXPECT_EQ(layout.IsoPathTableL, 19u);
    EXPECT_EQ(layout.IsoPathTableM, 20u);
    EXPECT_EQ(layout.JolietPathTableL, 21u);
    EXPECT_EQ(layout.JolietPathTableM, 22u);
    EXPECT_EQ(layout.IsoDirStart, 23u);
    EXPECT_EQ(layout.JolietDirStart, 24u);
    EXPECT_EQ(layout.MetadataEnd, 25u);
    EXPECT_EQ(layout.PadSectors, 125);
    EXPECT_EQ(layout.FirstFileSector, 150u);
    EXPECT_EQ(layout.VolumeEnd, 151);
    EXPECT_EQ(layout.ImageSectors, 151);
    // The head stops at the first file sector. File data is not part of it.
    EXPECT_EQ(layout.ImageHead.size(), 150u * 2048);
    // The system area and the pad from sector 25 to 149 must be all zeros.
    for (std::size_t i = 0; i < 16 * 2048; ++i) ASSERT_EQ(layout.ImageHead[i], 0) << i;
    for (std::size_t i = 25 * 2048; i < 150 * 2048; ++i) ASSERT_EQ(layout.ImageHead[i], 0) << i;

    const std::uint8_t* pvd = Sector(16);
    EXPECT_EQ(pvd[0], 1);
    EXPECT_EQ(Text(pvd + 1, 5), "CD001");
    // Offset 80 holds the volume space size in sectors.
    EXPECT_EQ(Both32(pvd + 80), 151u);
    EXPECT_EQ(Le32(pvd + 140), 19u);
    EXPECT_EQ(Be32(pvd + 148), 20u);
    // A path table with only the root is 10 bytes: an 8-byte header, a 1-byte identifier and 1 pad
    // byte to even length.
    EXPECT_EQ(Both32(pvd + 132), 10u);
    // The root directory record sits inside the descriptor at offset 156. Its extent and size are
    // at +2 and +10.
    EXPECT_EQ(Both32(pvd + 156 + 2), 23u);
    EXPECT_EQ(Both32(pvd + 156 + 10), 2048u);
    const std::uint8_t* svd = Sector(17);
    EXPECT_EQ(svd[0], 2);
    EXPECT_EQ(Le32(svd + 140), 21u);
    EXPECT_EQ(Be32(svd + 148), 22u);
    EXPECT_EQ(Both32(svd + 156 + 2), 24u);
    EXPECT_EQ(Sector(18)[0], 0xFF);
    EXPECT_EQ(Text(Sector(18) + 1, 5), "CD001");

    // Each root holds ".", ".." and the file. The ISO name is upper-cased and gets the version
    // suffix ";1".
    for (const auto& records : {IsoDir(tree.RootDir()), JolietDir(tree.RootDir())}) {
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[2].extent, 150u);
        EXPECT_EQ(records[2].size, 1000u);
        EXPECT_EQ(records[2].flags, 0);
    }
    EXPECT_EQ(IsoDir(tree.RootDir())[2].id, "FILE.TXT;1");
}

TEST_F(LayoutTest, FirstSessionWithoutJoliet) {
    settings.JolietFileSystem = false;
    tree.AddFile(tree.RootDir(), Rec("file.txt", 1000), 0, "/src/file.txt");
    Build();
    // Without Joliet every later structure moves up: two path tables and one root extent fewer.
    // The pad grows to 129 = 150 − 21.
    EXPECT_EQ(layout.TerminatorSector, 17u);
    EXPECT_EQ(layout.IsoPathTableL, 18u);
    EXPECT_EQ(layout.IsoPathTableM, 19u);
    EXPECT_EQ(layout.IsoDirStart, 20u);
    EXPECT_EQ(layout.PadSectors, 129);
    EXPECT_EQ(layout.FirstFileSector, 150u);
    EXPECT_EQ(Sector(17)[0], 0xFF);
    EXPECT_EQ(IsoDir(tree.RootDir())[2].extent, 150u);
    // The descriptor copy runs through the terminator, sectors 0 to 17.
    EXPECT_EQ(layout.DescriptorCopyLength, 18u * 2048);
}

// In a later session everything is placed from sector 20000 on. The root ISO extent is at 20023,
// Docs at 20024, and the Joliet root and Docs at 20025 and 20026. a.txt takes 5000 bytes = 3
// sectors, from 20027 to 20029. There is no pad, since the session already lies past sector 150.
TEST_F(LayoutTest, SessionAt20000) {
    DirEntry* docs = tree.AddFolder(tree.RootDir(), "Docs", kAttrDirectory);
    tree.AddFile(docs, Rec("a.txt", 5000), 0, "/a");
    // The third argument, 345, is an extent on the disc. This file keeps it and takes no new
    // sector.
    tree.AddFile(tree.RootDir(), Rec("old.txt", 3000), 345, "");
    Build(0, 20000);
    EXPECT_EQ(layout.SessionStart, 20000u);
    EXPECT_EQ(layout.PrimarySector, 20016u);
    EXPECT_LE(layout.PadSectors, 0);
    EXPECT_EQ(layout.IsoPathTableL, 20019u);
    EXPECT_EQ(layout.IsoDirStart, 20023u);
    EXPECT_EQ(layout.JolietDirStart, 20025u);
    EXPECT_EQ(layout.FirstFileSector, 20027u);
    EXPECT_EQ(layout.VolumeEnd, 20030);
    EXPECT_EQ(layout.ImageSectors, 30);
    // 27 sectors, from the session start up to the first file sector. ImageSectors (30) also
    // counts the 3 file sectors.
    EXPECT_EQ(layout.ImageHead.size(), 27u * 2048);
    EXPECT_EQ(Both32(Sector(20016) + 80), 20030u);
    EXPECT_EQ(Le32(Sector(20016) + 140), 20019u);
    const auto root = IsoDir(tree.RootDir());
    EXPECT_EQ(root[0].extent, 20023u);
    EXPECT_EQ(root[2].extent, 20024u);  // Docs
    EXPECT_EQ(root[3].extent, 345u);    // an old file keeps its extent
    EXPECT_EQ(IsoDir(docs)[2].extent, 20027u);
    EXPECT_EQ(JolietDir(docs)[1].extent, 20025u);  // ".." is the Joliet root
    // Path tables point into the same range.
    const std::uint8_t* pt = Sector(20019);
    // A path table record holds its extent at +2. The root record is 10 bytes, so the second
    // record (Docs) starts at +10.
    EXPECT_EQ(Le32(pt + 2), 20023u);
    EXPECT_EQ(Le32(pt + 10 + 2), 20024u);
    // An image file ignores the session start.
    Build(1, 20000);
    EXPECT_EQ(layout.SessionStart, 0u);
    EXPECT_EQ(layout.FirstFileSector, 150u);
    // A start the drive could not give is taken as 0.
    Build(0, 0xFF000001u);
    EXPECT_EQ(layout.SessionStart, 0u);
}

// 1474560 bytes are 720 sectors of 2048 bytes. The boot record at 17 pushes Joliet to 18 and the
// terminator to 19. The path tables take 20 to 23 and the root extents 24 and 25, then come the
// catalog at 26 and the image at 27 through 746. The file lands at 747, and no pad is needed.
TEST_F(LayoutTest, BootableWithFloppyImage) {
    settings.Bootable = true;
    settings.BootImagePath = BootFile(1474560);
    tree.AddFile(tree.RootDir(), Rec("file.txt", 10), 0, "/f");
    Build();
    ASSERT_TRUE(layout.Bootable);
    EXPECT_EQ(layout.BootRecordSector, 17u);
    EXPECT_EQ(layout.JolietSector, 18u);
    EXPECT_EQ(layout.TerminatorSector, 19u);
    EXPECT_EQ(layout.BootCatalogSector, 26u);
    EXPECT_EQ(layout.BootImageSector, 27u);
    EXPECT_EQ(layout.BootImageSectors, 720u);
    EXPECT_LE(layout.PadSectors, 0);
    EXPECT_EQ(layout.FirstFileSector, 747u);
    EXPECT_EQ(layout.ImageHead.size(), 27u * 2048);
    const std::uint8_t* br = Sector(17);
    EXPECT_EQ(br[0], 0);
    EXPECT_EQ(Text(br + 1, 5), "CD001");
    // The boot record's system identifier is padded with zeros to 32 bytes, and offset 71 holds
    // the catalog sector, little-endian.
    EXPECT_EQ(Text(br + 7, 32), std::string("EL TORITO SPECIFICATION") + std::string(9, '\0'));
    EXPECT_EQ(Le32(br + 71), 26u);
    const std::uint8_t* cat = Sector(26);
    // The validation entry of the catalog has header byte 1, and its 24-byte id field stays zero
    // here. The default entry starts at 32: 0x88 marks it bootable, 2 is the media type that
    // matches the 720-sector size, and the load segment and system type are 0. The entry loads 1
    // sector, starting at sector 27.
    EXPECT_EQ(cat[0], 1);
    EXPECT_EQ(Text(cat + 4, 24), std::string(24, '\0'));
    EXPECT_EQ(cat[32], 0x88);
    EXPECT_EQ(cat[33], 2);
    EXPECT_EQ(Le16(cat + 34), 0);
    EXPECT_EQ(cat[36], 0);
    EXPECT_EQ(Le16(cat + 38), 1);
    EXPECT_EQ(Le32(cat + 40), 27u);
    EXPECT_EQ(IsoDir(tree.RootDir())[2].extent, 747u);
    EXPECT_EQ(layout.DescriptorCopyLength, 20u * 2048);
    // The descriptor copy repeats sectors 0 to 19 of the head. Its 65537 bytes end in 0xFF, and
    // the byte right after the copied descriptors is 0xFF as well.
    EXPECT_EQ(std::memcmp(layout.DescriptorCopy.data(), layout.ImageHead.data(), 20 * 2048), 0);
    EXPECT_EQ(layout.DescriptorCopy.size(), 65537u);
    EXPECT_EQ(layout.DescriptorCopy[20 * 2048], 0xFF);
    EXPECT_EQ(layout.DescriptorCopy.back(), 0xFF);
}

// A one-sector image is placed at 149, right before sector 150, so the 122 pad sectors (150 − 28)
// lie between the catalog and the image. Files still start at 150.
TEST_F(LayoutTest, BootableWithOneSector) {
    settings.Bootable = true;
    settings.BootImagePath = BootFile(2048);
    tree.AddFile(tree.RootDir(), Rec("file.txt", 10), 0, "/f");
    Build();
    EXPECT_EQ(layout.BootCatalogSector, 26u);
    EXPECT_EQ(layout.BootImageSector, 149u);
    EXPECT_EQ(layout.PadSectors, 150 - 28);
    EXPECT_EQ(layout.FirstFileSector, 150u);
    EXPECT_EQ(layout.ImageHead.size(), 149u * 2048);  // the pad lies before the boot image
    const std::uint8_t* cat = Sector(26);
    EXPECT_EQ(Text(cat + 4, 24), std::string("Tevko Boot Record") + std::string(7, '\0'));
    // With media type 0 the load segment is 0x07C0, the system type is 6, and the count is 4 units
    // of 512 bytes, which covers the 2048-byte image.
    EXPECT_EQ(cat[33], 0);
    EXPECT_EQ(Le16(cat + 34), 0x07C0);
    EXPECT_EQ(cat[36], 6);
    EXPECT_EQ(Le16(cat + 38), 4);
    EXPECT_EQ(Le32(cat + 40), 149u);
}

TEST_F(LayoutTest, BootMediaTypes) {
    // Hard-disk emulation only for an image with a one-partition master boot
    // record: anything else of no floppy size boots without emulation.
    struct Case {
        std::size_t bytes;
        int partitions;  // -1: no boot record at all
        int media;
        int count;
    } cases[] = {{1228800, -1, 1, 1},
                 {2949120, -1, 3, 1},
                 {10 * 1024 * 1024, 1, 4, 1},
                 {10 * 1024 * 1024, -1, 0, 4},
                 {10 * 1024 * 1024, 2, 0, 4},
                 {10 * 1024 * 1024, 0, 0, 4},
                 {1474560, -1, 2, 1},
                 {512, -1, 0, 4},
                 {3000, -1, 0, 4}};
    for (const auto& c : cases) {
        std::string bytes = test::Pattern(c.bytes, 3);
        // Builds a master boot record: four 16-byte partition entries from offset 446, the first
        // marked active with 0x80. The first c.partitions entries get type 0x0C. The 0x55 0xAA
        // signature goes at 510. With 0 partitions the signature is present but no entry has a
        // type.
        if (c.partitions >= 0) {
            for (int i = 0; i < 4; ++i) {
                bytes[446 + 16 * i] = i == 0 ? '\x80' : '\0';
                bytes[446 + 16 * i + 4] = i < c.partitions ? '\x0C' : '\0';
            }
            bytes[510] = '\x55';
            bytes[511] = '\xAA';
        }
        const std::string path = tmp / ("boot" + std::to_string(c.bytes) + "-" + std::to_string(c.partitions) + ".img");
        test::WriteFile(path, bytes);
        settings.Bootable = true;
        settings.BootImagePath = path;
        Build();
        const std::uint8_t* cat = Sector(layout.BootCatalogSector);
        EXPECT_EQ(cat[33], c.media) << c.bytes << " " << c.partitions;
        EXPECT_EQ(Le16(cat + 38), c.count) << c.bytes << " " << c.partitions;
        std::uint16_t sum = 0;
        // The 16 little-endian words of the validation entry must add up to 0 modulo 65536. The
        // key bytes 0x55 0xAA close that entry at offsets 30 and 31.
        for (int i = 0; i < 32; i += 2) sum = static_cast<std::uint16_t>(sum + Le16(cat + i));
        EXPECT_EQ(sum, 0) << c.bytes;
        EXPECT_EQ(cat[30], 0x55);
        EXPECT_EQ(cat[31], 0xAA);
    }
}

TEST_F(LayoutTest, MissingOrEmptyBootImageMakesNoBootRecord) {
    // An empty path, a file that does not exist and a zero-byte file all give a plain layout.
    // There is no boot record, Joliet stays at sector 17, and files start at 150.
    for (const std::string& path : {std::string(), tmp / "nothing.img", BootFile(0)}) {
        settings.Bootable = true;
        settings.BootImagePath = path;
        Build();
        EXPECT_FALSE(layout.Bootable) << path;
        EXPECT_EQ(Sector(17)[0], 2) << path;  // the primary descriptor is followed by Joliet's
        EXPECT_EQ(layout.FirstFileSector, 150u);
        EXPECT_EQ(layout.ImageHead.size(), 150u * 2048);
    }
}

// An ISO record is 33 bytes plus the identifier, padded to even. "F0000.TXT;1" is 11 characters,
// giving 44 bytes. "." and ".." take 34 bytes each, so 2048 − 68 = 1980 = 45 × 44, and the sector
// is exactly full.
TEST_F(LayoutTest, SectorFillingDirectories) {
    settings.JolietFileSystem = false;
    // 45 records of 44 bytes fill the 1980 bytes after "." and "..".
    DirEntry* full = tree.AddFolder(tree.RootDir(), "FULL", kAttrDirectory);
    for (int i = 0; i < 45; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        tree.AddFile(full, Rec(name, 1), 0, "/x");
    }
    DirEntry* next = tree.AddFolder(tree.RootDir(), "NEXT", kAttrDirectory);
    // 46 records: the last one starts the second sector.
    DirEntry* over = tree.AddFolder(tree.RootDir(), "OVER", kAttrDirectory);
    for (int i = 0; i < 46; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "G%04d.TXT", i);
        tree.AddFile(over, Rec(name, 1), 0, "/x");
    }
    Build();
    EXPECT_EQ(full->IsoSize, 2048u);
    // FULL takes exactly one sector, so the next directory's extent follows it directly.
    EXPECT_EQ(next->IsoSector, full->IsoSector + 1);
    EXPECT_EQ(over->IsoSize, 4096u);
    const auto fullRecords = IsoDir(full);
    ASSERT_EQ(fullRecords.size(), 47u);
    EXPECT_EQ(fullRecords.back().offset + fullRecords.back().length, 2048u);
    const auto overRecords = IsoDir(over);
    ASSERT_EQ(overRecords.size(), 48u);
    EXPECT_EQ(overRecords.back().offset, 2048u);
    EXPECT_EQ(overRecords.back().id, "G0045.TXT;1");
    // A record that does not fit the rest of a sector starts the next one.
    DirEntry* cross = tree.AddFolder(tree.RootDir(), "CROSS", kAttrDirectory);
    for (int i = 0; i < 44; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "H%04d.TXT", i);
        tree.AddFile(cross, Rec(name, 1), 0, "/x");
    }
    // "LONGER_NAME_THAN_THE_REST.TXT;1" is 31 characters, and 33 + 31 = 64 bytes. After 68 + 44 ×
    // 44 = 2004 bytes only 44 remain, so the record moves to offset 2048.
    tree.AddFile(cross, Rec("LONGER_NAME_THAN_THE_REST.TXT", 1), 0, "/x");  // 64 bytes, 44 left
    // Builds again with FULL, NEXT and OVER still in the tree. Only CROSS is checked here.
    Build();
    const auto crossRecords = IsoDir(cross);
    EXPECT_EQ(cross->IsoSize, 4096u);
    EXPECT_EQ(crossRecords.back().offset, 2048u);
    EXPECT_EQ(crossRecords.back().length, 64u);
}

// A path table record is 8 bytes plus the name, padded to even. The root is 10 bytes, "D0000000"
// gives 16 and "E00000" gives 14, so the L table fills exactly two sectors and the next table
// starts two sectors later.
TEST_F(LayoutTest, PathTableOfExactlyTwoSectors) {
    // 10 + 251 x 16 + 5 x 14 = 4096 bytes.
    for (int i = 0; i < 251; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%07d", i);
        ASSERT_NE(tree.AddFolder(tree.RootDir(), name, kAttrDirectory), nullptr);
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(tree.AddFolder(tree.RootDir(), "E0000" + std::to_string(i), kAttrDirectory), nullptr);
    Build();
    EXPECT_EQ(layout.IsoPathTableSize, 4096u);
    EXPECT_EQ(layout.IsoPathTableM, layout.IsoPathTableL + 2);
    EXPECT_EQ(layout.JolietPathTableL, layout.IsoPathTableM + 2);
    // The last record ends the second sector: the last directory, E00004.
    const std::uint8_t* table = Sector(layout.IsoPathTableL);
    // Records are in name order, so E00004 comes last. Its 14-byte record starts at 4096 − 14,
    // with the name length in its first byte.
    EXPECT_EQ(Text(table + 4096 - 6, 6), "E00004");
    EXPECT_EQ(table[4096 - 14], 6);
    const std::uint8_t* tableM = Sector(layout.IsoPathTableM);
    EXPECT_EQ(Text(tableM + 4096 - 6, 6), "E00004");
    // In the M table the parent number at +6 is big-endian. 1 is the root.
    EXPECT_EQ(Be16(tableM + 4096 - 14 + 6), 1);
}

// A 3000-byte file takes 2 sectors (150 and 151). An empty file gets extent 0 and size 0 and uses
// no sector, so the next file lands at 152.
TEST_F(LayoutTest, EmptyFilesTakeNoSector) {
    tree.AddFile(tree.RootDir(), Rec("before.txt", 3000), 0, "/b");
    tree.AddFile(tree.RootDir(), Rec("empty.txt", 0), 0, "/e");
    tree.AddFile(tree.RootDir(), Rec("after.txt", 1), 0, "/a");
    Build();
    EXPECT_EQ(layout.FileDataSectors, 3);
    for (const auto& records : {IsoDir(tree.RootDir()), JolietDir(tree.RootDir())}) {
        EXPECT_EQ(records[2].extent, 150u);
        EXPECT_EQ(records[3].extent, 0u);
        EXPECT_EQ(records[3].size, 0u);
        EXPECT_EQ(records[4].extent, 152u);
    }
    EXPECT_EQ(layout.VolumeEnd, 153);
}

TEST_F(LayoutTest, DatesAndTimeZone) {
    settings.DateCreation = buildTime;
    tree.AddFile(tree.RootDir(), Rec("dated.txt", 1), 0, "/d");
    tree.FileTable.back()->Date = buildTime;
    Build();
    // The zone offset is in quarter-hours: UTC+3 gives 12.
    EXPECT_EQ(tree.TimeZoneOffset, 12);
    const std::uint8_t* pvd = Sector(16);
    // Descriptor dates are 16 digits with hundredths, and here their 17th byte is 0. The fields
    // are creation at 813, modification at 830, expiration at 847 and effective at 864. The last
    // two are all zero digits.
    EXPECT_EQ(Text(pvd + 813, 17), std::string("2004030714050937") + '\0');
    EXPECT_EQ(Text(pvd + 830, 17), std::string("2004030714050937") + '\0');
    EXPECT_EQ(Text(pvd + 847, 17), std::string("0000000000000000") + '\0');
    EXPECT_EQ(Text(pvd + 864, 17), std::string("0000000000000000") + '\0');
    const std::uint8_t* svd = Sector(17);
    EXPECT_EQ(Text(svd + 813, 17), std::string("2004030714050937") + '\0');
    // DateModification left at 0.
    EXPECT_EQ(Text(svd + 830, 17), std::string("1899123000000000") + '\0');
    // Record dates are 7 bytes: the year minus 1900 (104), the month, day, hour, minute and
    // second, then the offset in quarter-hours.
    const std::vector<std::uint8_t> expected = {104, 3, 7, 14, 5, 9, 12};
    EXPECT_EQ(IsoDir(tree.RootDir())[2].date, expected);
    EXPECT_EQ(IsoDir(tree.RootDir())[0].date, expected);  // "." carries the build time
    EXPECT_EQ(JolietDir(tree.RootDir())[2].date, expected);
    // The root record inside the descriptor has no date.
    EXPECT_EQ(Text(pvd + 156 + 18, 7), std::string(7, '\0'));

    // West of Greenwich the byte is negative; daylight saving is not applied.
    setenv("TZ", "EST5EDT", 1);
    tzset();
    tree.ResetImageTree(10, 10);
    // EST5EDT gives −5 hours = −20 quarter-hours, with daylight saving ignored. IST-5:30 gives
    // +5.5 hours = 22.
    EXPECT_EQ(tree.TimeZoneOffset, -20);
    setenv("TZ", "IST-5:30", 1);
    tzset();
    tree.ResetImageTree(10, 10);
    EXPECT_EQ(tree.TimeZoneOffset, 22);
}

// The 60-character names fit Joliet but are shortened for ISO, so the two trees size the same
// directory differently. Each "." record and the parent's record carry the size of their own tree.
// Flag 2 marks a directory.
TEST_F(LayoutTest, JolietDotCarriesTheJolietSize) {
    DirEntry* d = tree.AddFolder(tree.RootDir(), "Long", kAttrDirectory);
    for (int i = 0; i < 30; ++i) tree.AddFile(d, Rec(std::string(60, 'a') + std::to_string(i) + ".txt", 1), 0, "/x");
    Build();
    ASSERT_EQ(d->IsoSize, 4096u);  // ISO: 30 x ~100 bytes
    ASSERT_GT(d->JolietSize, d->IsoSize);
    const auto joliet = JolietDir(d);
    EXPECT_EQ(joliet[0].size, d->JolietSize);
    EXPECT_EQ(IsoDir(d)[0].size, d->IsoSize);
    // The parent's record of it carries the size of each tree too.
    EXPECT_EQ(JolietDir(tree.RootDir())[2].size, d->JolietSize);
    EXPECT_EQ(IsoDir(tree.RootDir())[2].size, d->IsoSize);
    EXPECT_EQ(JolietDir(tree.RootDir())[2].flags, 2);
}

TEST_F(LayoutTest, VolumeDescriptorFields) {
    settings.IdVolume = "My Disc";
    settings.IdSystem = "win32";
    settings.IdPublisher = std::string(200, 'p');
    settings.IdPreparer = "Подготовил";
    settings.FileCopyright = "copyright.txt";
    Build();
    const std::uint8_t* pvd = Sector(16);
    EXPECT_EQ(Text(pvd + 8, 32), "WIN32" + std::string(27, ' '));
    EXPECT_EQ(Text(pvd + 40, 32), "MY DISC" + std::string(25, ' '));
    EXPECT_EQ(Text(pvd + 318, 128), std::string(128, 'P'));
    // The ten Cyrillic letters take 20 UTF-8 bytes and are copied without case change.
    EXPECT_EQ(Text(pvd + 446, 20), "Подготовил");  // UTF-8 bytes, not upper-cased
    EXPECT_EQ(Text(pvd + 702, 37), "COPYRIGHT.TXT" + std::string(24, ' '));
    EXPECT_EQ(Text(pvd + 190, 128), std::string(128, ' '));
    EXPECT_EQ(pvd[881], 1);
    EXPECT_EQ(Text(pvd + 1024, 9), std::string(8, ' ') + '\0');
    // The volume set size and the sequence number are both-endian 16-bit fields at 120 and 124.
    // Both hold 1, so each 4-byte group reads 01 00 00 01 and Both32 agrees in both byte orders.
    EXPECT_EQ(Both32(pvd + 120) & 0xFFFF, 1u);
    EXPECT_EQ(Le16(pvd + 128), 2048);
    EXPECT_EQ(Be16(pvd + 130), 2048);
    const std::uint8_t* svd = Sector(17);
    EXPECT_EQ(svd[7], 0);
    // "%/@" is the Joliet escape sequence for UCS-2 level 1.
    EXPECT_EQ(Text(svd + 88, 3), "\x25\x2F\x40");
    // Joliet text is big-endian UCS-2 and is not upper-cased. The 32-byte volume id holds 16
    // characters, padded with 0x0020.
    EXPECT_EQ(Text(svd + 40, 16), std::string("\0M\0y\0 \0D\0i\0s\0c\0 ", 16));
    EXPECT_EQ(Be16(svd + 40 + 30), 0x20);
    EXPECT_EQ(Be16(svd + 446), 0x041F);     // П
    EXPECT_EQ(Be16(svd + 318 + 126), 'p');  // 64 characters of 200
    EXPECT_EQ(Be16(svd + 702 + 34), 0x20);  // 18 characters, the 37th byte stays 0
    EXPECT_EQ(svd[702 + 36], 0);
    EXPECT_EQ(Text(svd + 1024, 8), std::string(8, ' '));
}

TEST_F(LayoutTest, NamesInRecordsAndPathTables) {
    tree.AddFile(tree.RootDir(), Rec("README", 1), 0, "/r");
    DirEntry* photos = tree.AddFolder(tree.RootDir(), "Photos", kAttrDirectory);
    DirEntry* docs1 = tree.AddFolder(tree.RootDir(), "Docs1", kAttrDirectory);
    tree.AddFile(tree.RootDir(), Rec("z.txt", 1), 0, "/z");
    tree.AddFile(tree.RootDir(), Rec("a.txt", 1), 0, "/a");
    tree.AddFile(tree.RootDir(), Rec("Архив.txt", 1), 0, "/c");
    Build();
    const auto iso = IsoDir(tree.RootDir());
    const auto joliet = JolietDir(tree.RootDir());
    ASSERT_EQ(iso.size(), 8u);
    // A name without a dot gets "." before ";1". "README.;1" is 9 characters, so the record is 33
    // + 9 = 42 bytes.
    EXPECT_EQ(iso[2].id, "README.;1");
    EXPECT_EQ(iso[2].length, 42u);
    EXPECT_EQ(joliet[2].id, JolietIdentifier("README.", true));
    // The Joliet identifier is 9 UCS-2 characters = 18 bytes. 33 + 18 = 51 is padded to 52.
    EXPECT_EQ(joliet[2].id.size(), 18u);
    EXPECT_EQ(joliet[2].length, 52u);
    EXPECT_EQ(iso[3].id, "PHOTOS");
    EXPECT_EQ(iso[3].length, 40u);
    EXPECT_EQ(iso[3].flags, 2);
    EXPECT_EQ(iso[4].id, "DOCS1");
    EXPECT_EQ(iso[4].length, 38u);
    // Insertion order, not name order.
    EXPECT_EQ(iso[5].id, "Z.TXT;1");
    EXPECT_EQ(iso[6].id, "A.TXT;1");
    EXPECT_EQ(joliet[7].id.substr(0, 2), std::string("\x04\x10"));  // А
    // "." and ".." are the one-byte identifiers 0 and 1, in 34-byte records.
    EXPECT_EQ(iso[0].id, std::string(1, '\0'));
    EXPECT_EQ(iso[1].id, std::string(1, '\1'));
    EXPECT_EQ(iso[0].length, 34u);
    // Path table: root (10), DOCS1 (14), PHOTOS (14).
    const std::uint8_t* pt = Sector(layout.IsoPathTableL);
    // The path table is in name order, with DOCS1 before PHOTOS, which sets their numbers 2 and 3.
    // Records of 10 + 14 + 14 bytes give 38.
    EXPECT_EQ(layout.IsoPathTableSize, 38u);
    EXPECT_EQ(pt[10], 5);
    EXPECT_EQ(Text(pt + 18, 5), "DOCS1");
    EXPECT_EQ(pt[24], 6);
    EXPECT_EQ(Text(pt + 32, 6), "PHOTOS");
    EXPECT_EQ(Le32(pt + 24 + 2), layout.IsoDirStart + photos->IsoSector);
    EXPECT_EQ(docs1->Number, 2u);
    EXPECT_EQ(photos->Number, 3u);
    const std::uint8_t* jpt = Sector(layout.JolietPathTableL);
    // Joliet names are stored as UCS-2: "Docs1" takes 10 bytes and "Photos" takes 12, each after
    // an 8-byte header.
    EXPECT_EQ(layout.JolietPathTableSize, 10u + 8 + 10 + 8 + 12);
    EXPECT_EQ(jpt[10], 10);
    EXPECT_EQ(Text(jpt + 18, 10), JolietIdentifier("Docs1", false));
}

// Names are cut to 13 characters, so three folders become ABCDEFGHIJKLM before Build. The layout
// gives the later ones tails that replace trailing characters. _2 is already taken by another
// folder, so B gets _3 and C gets _4.
TEST_F(LayoutTest, FolderNamesCutToOneNameGetNumericTails) {
    // The 13-character cut makes three folders one name; a folder already
    // named like the first tail keeps its name.
    DirEntry* a = tree.AddFolder(tree.RootDir(), "abcdefghijklmA", kAttrDirectory);
    DirEntry* taken = tree.AddFolder(tree.RootDir(), "ABCDEFGHIJK_2", kAttrDirectory);
    DirEntry* b = tree.AddFolder(tree.RootDir(), "abcdefghijklmB", kAttrDirectory);
    DirEntry* c = tree.AddFolder(tree.RootDir(), "abcdefghijklmC", kAttrDirectory);
    DirEntry* other = tree.AddFolder(tree.RootDir(), "Photos", kAttrDirectory);
    tree.AddFile(b, Rec("in-b.txt", 3), 0, "");
    tree.AddFile(tree.RootDir(), Rec("same.txt", 1), 0, "");
    EXPECT_EQ(a->ShortName, b->ShortName);  // the clash as the names are made
    settings.JolietFileSystem = false;
    const std::string source = tmp / "in-b.txt";
    test::WriteFile(source, "bbb");
    tree.SetSource(tree.FindChild(b, "in-b.txt"), source);
    const std::string same = tmp / "same.txt";
    test::WriteFile(same, "s");
    tree.SetSource(tree.FindChild(tree.RootDir(), "same.txt"), same);
    Build();
    EXPECT_EQ(a->ShortName, "ABCDEFGHIJKLM");
    EXPECT_EQ(taken->ShortName, "ABCDEFGHIJK_2");
    EXPECT_EQ(b->ShortName, "ABCDEFGHIJK_3");
    EXPECT_EQ(c->ShortName, "ABCDEFGHIJK_4");
    EXPECT_EQ(other->ShortName, "PHOTOS");
    std::set<std::string> ids;
    // Every identifier in the root must be unique after Build.
    for (const Record& r : IsoDir(tree.RootDir())) EXPECT_TRUE(ids.insert(r.id).second) << r.id;

    // An independent reader sees five folders and the file in the right one.
    if (!test::HaveProgram("/usr/bin/isoinfo")) GTEST_SKIP() << "isoinfo is not installed";
    const std::string image = tmp / "clash.iso";
    ASSERT_EQ(test::WriteSession(layout, tree, image, true), "");
    // isoinfo -f lists every path on its own line, and -x extracts one file's bytes.
    const auto listing = test::Run({"/usr/bin/isoinfo", "-f", "-i", image});
    for (const char* path : {"/ABCDEFGHIJKLM", "/ABCDEFGHIJK_2", "/ABCDEFGHIJK_3", "/ABCDEFGHIJK_4", "/PHOTOS",
                             "/ABCDEFGHIJK_3/IN-B.TXT;1"})
        EXPECT_NE(listing.out.find(std::string(path) + "\n"), std::string::npos) << path << "\n" << listing.out;
    const auto content = test::Run({"/usr/bin/isoinfo", "-i", image, "-x", "/ABCDEFGHIJK_3/IN-B.TXT;1"});
    EXPECT_EQ(content.out, "bbb");
}

// Entries of another program's session keep POSIX names longer than a Joliet
// record holds: their Joliet names are cut to fit (a file's extension kept,
// whole characters), and a cut name that meets another name of the folder
// gets a numeric tail; the Rock Ridge name stays whole.
TEST_F(LayoutTest, LongNamesOfTheDiscGetJolietNamesThatFit) {
    // Each expected file name is 108 characters plus ";1", and the folder name is 110, so each
    // identifier is 220 bytes of UCS-2. Cutting a104 + "x.txt" keeps ".txt" and gives the user's
    // name a104 + ".txt", so it takes tail _2. The second cut gives the same name and takes _3. Ж
    // is two UTF-8 bytes, which is why substr takes 104 × 2 bytes.
    std::string cyrillic;
    for (int i = 0; i < 116; ++i) cyrillic += "Ж";
    const std::string a104 = std::string(104, 'a');
    struct Case {
        std::string name;
        bool folder;
        std::string joliet;
    };
    const Case cases[] = {
        {a104 + "x.txt", false, std::string(102, 'a') + "_2.txt"},  // cut, it meets the user's file
        {a104 + std::string(92, 'y') + ".txt", false, std::string(102, 'a') + "_3.txt"},
        {cyrillic + ".txt", false, cyrillic.substr(0, 104 * 2) + ".txt"},
        {std::string(255, 'b'), false, std::string(107, 'b') + "."},
        {std::string(255, 'd'), true, std::string(110, 'd')},
        {std::string(40, 'e') + "." + std::string(80, 'x'), false,
         std::string(40, 'e') + "." + std::string(67, 'x')},  // no extension of 81 characters is kept
    };
    tree.AddFile(tree.RootDir(), Rec(a104 + ".txt", 0), 0, "");  // the user's, named like the first cut
    for (const Case& c : cases) {
        SearchRecord r = Rec(c.name, c.folder ? 0 : 1);
        r.AlternateName = MakeShortName(c.name);
        if (c.folder) {
            r.Attributes = kAttrDirectory;
            ASSERT_NE(tree.AddDiscDirectory(tree.RootDir(), r, true), nullptr);
        } else {
            ASSERT_TRUE(tree.AddDiscFile(tree.RootDir(), r, 40, true));
        }
    }
    settings.RockRidge = true;
    Build();
    std::set<std::string> written;
    for (const Record& r : JolietDir(tree.RootDir())) {
        // No Joliet record may pass the 255-byte limit of a record's length byte.
        EXPECT_LE(r.length, 255u);
        written.insert(r.id);
    }
    EXPECT_TRUE(written.count(JolietIdentifier(a104 + ".txt", true)));
    for (const Case& c : cases) {
        const FileEntry* e =
            tree.FindChild(tree.RootDir(), c.folder || c.name.find('.') != std::string::npos ? c.name : c.name + ".");
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(tree.JolietName(e), c.joliet) << c.name;
        if (c.folder) {
            EXPECT_EQ(tree.JolietName(e->Dir), c.joliet);
        }
        EXPECT_TRUE(written.count(JolietIdentifier(c.joliet, !c.folder))) << c.joliet;
    }
    const std::uint8_t* pt = Sector(layout.JolietPathTableL);
    // The first record after the root in the Joliet path table is the only folder, named with 110
    // characters.
    EXPECT_EQ(Text(pt + 18, pt[10]), JolietIdentifier(std::string(110, 'd'), false));

    // isoinfo reads the cut Joliet names and the whole Rock Ridge ones.
    if (!test::HaveProgram("/usr/bin/isoinfo")) GTEST_SKIP() << "isoinfo is not installed";
    const std::string image = tmp / "long.iso";
    ASSERT_EQ(test::WriteSession(layout, tree, image, true), "");
    // isoinfo spells Joliet names in an 8-bit character set: Ж is B6h in ISO 8859-5.
    const auto joliet = test::Run({"/usr/bin/isoinfo", "-J", "-j", "iso8859-5", "-f", "-i", image});
    const auto rockRidge = test::Run({"/usr/bin/isoinfo", "-R", "-f", "-i", image});
    for (const Case& c : cases) {
        std::string spelled = c.joliet;
        for (std::size_t at; (at = spelled.find("Ж")) != std::string::npos;) spelled.replace(at, 2, "\xB6");
        const std::string version = c.folder ? "" : ";1";
        EXPECT_NE(joliet.out.find("/" + spelled + version + "\n"), std::string::npos) << c.joliet << joliet.out;
        EXPECT_NE(rockRidge.out.find("/" + c.name + "\n"), std::string::npos) << c.name << rockRidge.out;
    }
}

TEST_F(LayoutTest, ControlCharactersNeverReachTheImage) {
    // Control characters are replaced by '_': ESC, BEL and newline each become one '_'.
    settings.IdVolume = "Vol\x1b]0;owned\x07\n";
    settings.IdPublisher = "pub\r\x9b";
    DirEntry* dir = tree.AddFolder(tree.RootDir(), "d\x1b[2J", kAttrDirectory);
    tree.AddFile(dir, Rec("f\n\x07.txt", 1), 0, "");
    Build();
    // For UCS-2 only the low byte of each big-endian pair is checked, and only when the high byte
    // is 0. Any character with a nonzero high byte passes.
    const auto noControls = [](const std::string& bytes, bool ucs2) {
        for (std::size_t i = ucs2 ? 1 : 0; i < bytes.size(); i += ucs2 ? 2 : 1) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            const bool high = ucs2 && bytes[i - 1] != 0;
            if (!high && (c < 0x20 || c == 0x7F)) return false;
        }
        return true;
    };
    const std::uint8_t* pvd = Sector(16);
    EXPECT_EQ(Text(pvd + 40, 32), "VOL_]0;OWNED__" + std::string(18, ' '));
    EXPECT_TRUE(noControls(Text(pvd + 318, 128), false));
    const std::uint8_t* svd = Sector(17);
    EXPECT_TRUE(noControls(Text(svd + 40, 32), true));
    EXPECT_TRUE(noControls(Text(svd + 318, 128), true));
    // One-byte identifiers are "." and "..", whose bytes 0 and 1 are below 0x20 by design.
    for (const Record& r : IsoDir(dir)) EXPECT_TRUE(r.id.size() == 1 || noControls(r.id, false)) << r.id;
    for (const Record& r : JolietDir(dir)) EXPECT_TRUE(r.id.size() == 1 || noControls(r.id, true));
    for (const Record& r : JolietDir(tree.RootDir())) EXPECT_TRUE(r.id.size() == 1 || noControls(r.id, true));
    for (const Record& r : IsoDir(tree.RootDir())) EXPECT_TRUE(r.id.size() == 1 || noControls(r.id, false)) << r.id;
}

// Hidden maps to flag 1 and directory to 2, so the hidden folder gets 3. Read-only adds no flag.
TEST_F(LayoutTest, HiddenFlagOnly) {
    SearchRecord hidden = Rec(".secret", 1);
    hidden.Attributes = kAttrHidden | kAttrReadOnly;
    tree.AddFile(tree.RootDir(), hidden, 0, "/h");
    tree.AddFolder(tree.RootDir(), ".dir", kAttrDirectory | kAttrHidden);
    Build();
    EXPECT_EQ(IsoDir(tree.RootDir())[2].flags, 1);
    EXPECT_EQ(IsoDir(tree.RootDir())[3].flags, 3);
}

TEST_F(LayoutTest, ImageHeadNeedsACurrentLayout) {
    // Fails before any ComputeLayout.
    EXPECT_FALSE(layout.BuildImageHead(1));
    tree.AddFile(tree.RootDir(), Rec("a.txt", 10), 0, "/a");
    ASSERT_TRUE(layout.ComputeLayout(1, settings));
    // A file added after the layout would not fit the sized extents.
    for (int i = 0; i < 100; ++i) tree.AddFile(tree.RootDir(), Rec("late" + std::to_string(i) + ".txt", 10), 0, "/l");
    // The 100 added files would not fit the extents sized earlier, so the build fails and leaves
    // ImageHead empty.
    EXPECT_FALSE(layout.BuildImageHead(1));
    EXPECT_TRUE(layout.ImageHead.empty());
    ASSERT_TRUE(layout.ComputeLayout(1, settings));
    EXPECT_TRUE(layout.BuildImageHead(1));
    // One layout serves more than one build, even with a different mode.
    EXPECT_TRUE(layout.BuildImageHead(0));  // again, from the same layout
}

// A write takes the head in pieces, none much larger than one directory's
// records, and they make the same bytes as the whole head: with Rock Ridge names long
// enough for continuation areas, a boot image and the pad before sector 150.
TEST_F(LayoutTest, TheHeadInPiecesIsTheWholeHead) {
    struct Case {
        const char* name;
        bool joliet, rockRidge, boot;
    };
    for (const Case c : {Case{"joliet", true, false, false}, Case{"rock ridge", true, true, true},
                         Case{"iso only, rock ridge", false, true, false}}) {
        SCOPED_TRACE(c.name);
        // The tree and the settings are reset for each case, so nothing from the previous case
        // remains.
        tree.ResetImageTree(600000, 20000);
        for (int d = 0; d < 40; ++d) {
            DirEntry* dir = tree.AddFolder(tree.RootDir(), "folder" + std::to_string(d), kAttrDirectory);
            ASSERT_NE(dir, nullptr);
            for (int f = 0; f < 100; ++f)
                tree.AddFile(dir, Rec(std::string(f == 0 ? 200 : 10, char('a' + f % 26)) + std::to_string(f), 100), 0,
                             "/src/x");
        }
        settings = VolumeSettings{};
        settings.JolietFileSystem = c.joliet;
        settings.RockRidge = c.rockRidge;
        settings.Bootable = c.boot;
        if (c.boot) settings.BootImagePath = BootFile(2048);
        Build();
        const std::vector<std::uint8_t> whole = layout.ImageHead;
        if (c.rockRidge) {
            EXPECT_GT(layout.ContinuationSectors, 0u);
        }

        std::vector<std::uint8_t> joined, piece;
        // BeginImageHead puts the first piece into joined. NextImageHeadPiece then yields pieces
        // until it returns false, and keeps returning false afterward.
        ASSERT_TRUE(layout.BeginImageHead(1, joined));
        // The first piece is the system area, descriptors and path tables.
        std::size_t largest = 0;
        while (layout.NextImageHeadPiece(piece)) {
            EXPECT_EQ(piece.size() % 2048, 0u);
            largest = std::max(largest, piece.size());
            joined.insert(joined.end(), piece.begin(), piece.end());
        }
        EXPECT_TRUE(joined == whole);
        // No piece may come near the whole head: each stays under a tenth of it.
        EXPECT_LT(largest * 10, whole.size());
        EXPECT_FALSE(layout.NextImageHeadPiece(piece));
    }
}

// There are 328 parents under the root, each with up to 199 children, so 65536 directories
// counting the root. A path table's parent number is 16-bit, so ComputeLayout refuses.
TEST_F(LayoutTest, TooManyDirectoriesForThePathTables) {
    tree.ResetImageTree(70000, 70000);
    DirEntry* parent = nullptr;
    for (int i = 0; i < 65535; ++i) {
        if (i % 200 == 0)
            parent = tree.AddFolder(tree.RootDir(), "P" + std::to_string(i), kAttrDirectory);
        else
            tree.AddFolder(parent, "C" + std::to_string(i), kAttrDirectory);
    }
    ASSERT_EQ(tree.DirTable.size(), 65536u);
    EXPECT_FALSE(layout.ComputeLayout(1, settings));
}

// Numbers go breadth first, and siblings are sorted by short name. Root 1, then A 2 and B 3, then
// A's child D 4 and B's child C 5. DirTable keeps creation order.
TEST(NumberingTest, BreadthFirstByShortName) {
    ImageTree tree;
    DirEntry* b = tree.AddFolder(tree.RootDir(), "B", kAttrDirectory);
    DirEntry* a = tree.AddFolder(tree.RootDir(), "A", kAttrDirectory);
    DirEntry* c = tree.AddFolder(b, "C", kAttrDirectory);
    DirEntry* d = tree.AddFolder(a, "D", kAttrDirectory);
    NumberDirectories(tree);
    EXPECT_EQ(tree.RootDir()->Number, 1u);
    EXPECT_EQ(a->Number, 2u);
    EXPECT_EQ(b->Number, 3u);
    EXPECT_EQ(d->Number, 4u);
    EXPECT_EQ(c->Number, 5u);
    EXPECT_EQ(tree.IsoDirOrder, tree.JolietDirOrder);
    EXPECT_EQ(tree.IsoDirOrder[4], c);
    EXPECT_EQ(tree.DirTable[1], b);  // creation order stays
}

// Sorting parents by number as text would put 10000 before 9999. 7 is coprime to 120, so each
// level-1 folder gets 90 subfolders. 1 + 120 + 10800 + 360 gives 11281 directories.
TEST(NumberingTest, ManyDirectoriesCompareNumbersAsNumbers) {
    ImageTree tree;
    tree.ResetImageTree(600000, 20000);
    // Deep and wide enough that parents numbered 9999 and 10000 both have children.
    std::vector<DirEntry*> level1;
    for (int i = 0; i < 120; ++i)
        level1.push_back(tree.AddFolder(tree.RootDir(), "L" + std::to_string(i), kAttrDirectory));
    for (int i = 0; i < 120; ++i)
        for (int j = 0; j < 90; ++j) {
            DirEntry* sub = tree.AddFolder(level1[(i * 7) % 120], "S" + std::to_string(j), kAttrDirectory);
            if (j % 30 == 0) tree.AddFolder(sub, "deep" + std::to_string(i), kAttrDirectory);
        }
    ASSERT_GT(tree.DirTable.size(), 10000u);
    NumberDirectories(tree);
    const auto& order = tree.IsoDirOrder;
    ASSERT_EQ(order.size(), tree.DirTable.size());
    EXPECT_EQ(order[0], tree.RootDir());
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i]->Number, i + 1);
    // Starts at 2 so the root is never x. For every later pair, parent numbers never go down,
    // siblings are ordered by short name, and each parent is numbered before its child.
    for (std::size_t i = 2; i < order.size(); ++i) {
        const auto* x = order[i - 1];
        const auto* y = order[i];
        ASSERT_LE(x->Parent->Number, y->Parent->Number) << i;
        if (x->Parent == y->Parent) {
            ASSERT_LE(x->ShortName, y->ShortName) << i;
        }
        ASSERT_LT(y->Parent->Number, y->Number);
    }
}

TEST(ElToritoTest, MediaTypeBySize) {
    // The argument is a count of 2048-byte sectors. 600, 720 and 1440 are the 1.2, 1.44 and 2.88
    // MB floppies. A count of 0 and a count of 5120 both give 4, and 1 gives 0. In a full layout a
    // type-4 image without a one-partition boot record still ends up as 0, as BootMediaTypes
    // shows.
    EXPECT_EQ(BootMediaType(1), 0);
    EXPECT_EQ(BootMediaType(600), 1);
    EXPECT_EQ(BootMediaType(720), 2);
    EXPECT_EQ(BootMediaType(1440), 3);
    EXPECT_EQ(BootMediaType(0), 4);
    EXPECT_EQ(BootMediaType(5120), 4);
}

}  // namespace
}  // namespace corvana
