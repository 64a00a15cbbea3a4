// Files longer than one extent: several directory records of consecutive
// extents, all full but the last and all but the last flagged (80h), in both
// trees, with the same Rock Ridge entries. Small files are split into 4 KiB
// extents so that the readers can take them back whole; one sparse file of
// 5 GiB checks the real extent length without writing gigabytes.
#include <gtest/gtest.h>

#include "support/Readers.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "TestSupport.h"
#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "isofs/IsoBytes.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSmallExtent = 4096;

// 184 bytes in 64 characters: the Rock Ridge name continues in a CE area of
// every record, while the Joliet name stays whole for every reader.
std::string LongName() {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "字";
    return s + ".bin";
}

// Relative path -> size; contents are test::Pattern(size, seed of the path).
std::vector<std::pair<std::string, std::size_t>> FixtureFiles() {
    return {
        {"three.bin", 2 * kSmallExtent + 1808},  // 4096 + 4096 + 1808
        {"exact.bin", 2 * kSmallExtent},         // the last extent full: no flag on it
        {"one.bin", kSmallExtent},               // one extent exactly
        {"empty.txt", 0},
        {LongName(), kSmallExtent + 700},
        {"sub/deeper.bin", kSmallExtent + 1},
        {"sub/tail.txt", 5},
    };
}

unsigned Seed(const std::string& path) { return static_cast<unsigned>(std::hash<std::string>{}(path)); }

struct Image {
    std::string path;
    std::uint32_t isoRoot = 0, isoRootSize = 0, jolietRoot = 0, jolietRootSize = 0;
};

struct Built {
    test::TempDir dir;
    std::string fixture;
    Image rockRidge, plain;
    std::string error;
};

std::string BuildImage(const std::string& fixture, const std::string& out, bool rockRidge, Image& image) {
    ImageTree tree;
    tree.ResetImageTree(100, 10);
    test::AddLocalTree(tree, tree.RootDir(), fixture);
    ImageLayout layout(tree);
    VolumeSettings s;
    s.IdVolume = "SPLIT";
    s.RockRidge = rockRidge;
    s.ExtentBytes = kSmallExtent;
    if (!layout.ComputeLayout(1, s) || !layout.BuildImageHead(1)) return "layout failed";
    image.path = out;
    image.isoRoot = layout.IsoDirStart + tree.RootDir()->IsoSector;
    image.isoRootSize = static_cast<std::uint32_t>(tree.RootDir()->IsoSize);
    image.jolietRoot = layout.JolietDirStart + tree.RootDir()->JolietSector;
    image.jolietRootSize = static_cast<std::uint32_t>(tree.RootDir()->JolietSize);
    return test::WriteSession(layout, tree, out, false);
}

Built& Shared() {
    static const std::unique_ptr<Built> b = [] {
        auto b = std::make_unique<Built>();
        b->fixture = b->dir / "tree";
        for (const auto& [path, size] : FixtureFiles()) {
            test::MakeDirs(fs::path(b->fixture + "/" + path).parent_path());
            test::WriteFile(b->fixture + "/" + path, test::Pattern(size, Seed(path)));
        }
        b->error = BuildImage(b->fixture, b->dir / "rr.iso", true, b->rockRidge);
        if (b->error.empty()) b->error = BuildImage(b->fixture, b->dir / "plain.iso", false, b->plain);
        return b;
    }();
    return *b;
}

// One directory record as the image holds it.
struct Record {
    std::string id;
    std::uint32_t extent = 0, length = 0;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;  // Rock Ridge PX, 0 without
};

// The records of the directory extent at sector (size bytes), "." and ".." left out.
std::vector<Record> ReadDirectory(const std::string& image, std::uint32_t sector, std::uint32_t size) {
    std::vector<Record> out;
    for (std::uint32_t s = 0; s < size / kSectorSize; ++s) {
        const std::vector<std::uint8_t> b = test::ReadSector(image, sector + s);
        for (std::size_t p = 0; p + 33 < b.size() && b[p] != 0; p += b[p]) {
            const std::size_t idLen = b[p + 32];
            if (idLen == 1 && (b[p + 33] == 0 || b[p + 33] == 1)) continue;
            Record r;
            r.id.assign(reinterpret_cast<const char*>(&b[p + 33]), idLen);
            r.extent = iso::Le32(&b[p + 2]);
            r.length = iso::Le32(&b[p + 10]);
            r.flags = b[p + 25];
            // System use: after the identifier and its pad byte.
            for (std::size_t u = p + 33 + idLen + (idLen % 2 == 0 ? 1 : 0); u + 4 <= p + b[p] && b[u + 2] >= 4;
                 u += b[u + 2])
                if (b[u] == 'P' && b[u + 1] == 'X' && b[u + 2] >= 44) r.serial = iso::Le32(&b[u + 36]);
            out.push_back(r);
        }
    }
    return out;
}

class MultiExtentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Shared().error, ""); }
    static void Need(const char* program) {
        if (!test::HaveProgram(program)) CORVANA_READER_MISSING(program);
    }
    // Every fixture file in out (extracted by a reader) equals its source.
    static void ExpectWhole(const std::string& out, const std::string& reader) {
        for (const auto& [path, size] : FixtureFiles()) {
            const std::string got = test::ReadFile(out + "/" + path);
            EXPECT_EQ(got.size(), size) << reader << ": " << path;
            EXPECT_TRUE(got == test::Pattern(size, Seed(path))) << reader << ": " << path;
        }
    }
};

// Per file, in both trees, with and without Rock Ridge: one record per 4 KiB
// extent, each extent right after the one before, full but the last, flagged
// but the last; the records of one file carry one serial number, files differ.
TEST_F(MultiExtentTest, RecordsOfConsecutiveExtents) {
    const Built& b = Shared();
    const std::map<std::string, std::size_t> isoSizes = {{"THREE.BIN;1", 2 * kSmallExtent + 1808},
                                                         {"EXACT.BIN;1", 2 * kSmallExtent},
                                                         {"ONE.BIN;1", kSmallExtent},
                                                         {"EMPTY.TXT;1", 0}};
    struct Tree {
        const Image* image;
        bool joliet;
    };
    for (const Tree t : {Tree{&b.rockRidge, false}, Tree{&b.plain, false}, Tree{&b.rockRidge, true}}) {
        const Image& im = *t.image;
        const auto records = t.joliet ? ReadDirectory(im.path, im.jolietRoot, im.jolietRootSize)
                                      : ReadDirectory(im.path, im.isoRoot, im.isoRootSize);
        std::map<std::string, std::vector<Record>> byName;
        for (const Record& r : records) byName[r.id].push_back(r);
        std::set<std::uint32_t> serials;
        for (const auto& [name, size] : isoSizes) {
            std::string id = name;
            if (t.joliet) {
                // UCS-2 of the fixture name.
                std::string lower;
                for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                id.clear();
                for (const char c : lower) id += std::string(1, '\0') + c;
            }
            SCOPED_TRACE(name + (t.joliet ? " joliet" : im.path == b.plain.path ? " plain" : " rock ridge"));
            const std::vector<Record>& recs = byName[id];
            const std::size_t count = size <= kSmallExtent ? 1 : (size + kSmallExtent - 1) / kSmallExtent;
            ASSERT_EQ(recs.size(), count);
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < count; ++i) {
                total += recs[i].length;
                EXPECT_EQ(recs[i].flags, i + 1 < count ? 0x80 : 0) << i;
                if (i + 1 < count) {
                    EXPECT_EQ(recs[i].length, kSmallExtent) << i;
                    EXPECT_EQ(recs[i + 1].extent, recs[i].extent + kSmallExtent / kSectorSize) << i;
                }
                EXPECT_EQ(recs[i].serial, recs[0].serial) << i;
            }
            EXPECT_EQ(total, size);
            if (im.path == b.rockRidge.path && !t.joliet) {
                EXPECT_NE(recs[0].serial, 0u);
                EXPECT_TRUE(serials.insert(recs[0].serial).second) << "serial shared with another file";
            }
        }
    }
}

// Readers that join the extents give every file back whole: xorriso, 7z and
// bsdtar extract the tree, pycdlib compares the Joliet tree's files.
TEST_F(MultiExtentTest, ReadersExtractEveryFileWhole) {
    for (const Image* im : {&Shared().rockRidge, &Shared().plain}) {
        const bool rr = im == &Shared().rockRidge;
        SCOPED_TRACE(rr ? "rock ridge" : "plain");
        {
            Need("/usr/bin/xorriso");
            test::TempDir out;
            // Without Rock Ridge xorriso takes the Joliet names.
            auto run = test::Run({"xorriso", "-report_about", "WARNING", "-indev", im->path, "-osirrox", "on",
                                  "-extract", "/", out / "x"});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            ExpectWhole(out / "x", "xorriso");
        }
        {
            Need("/usr/bin/7z");
            test::TempDir out;
            auto run = test::Run({"7z", "x", "-y", "-o" + (out / "x"), im->path});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            ExpectWhole(out / "x", "7z");
        }
        {
            Need("/usr/bin/bsdtar");
            test::TempDir out;
            test::MakeDirs(out / "x");
            auto run = test::Run({"bsdtar", "-xf", im->path, "-C", out / "x"});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            ExpectWhole(out / "x", "bsdtar");
        }
        {
            Need("/usr/bin/python3");
            auto run = test::Run(
                {"/usr/bin/python3", CORVANA_SOURCE_DIR "/tests/isofs/pycdlib_list.py", im->path, Shared().fixture});
            if (run.out.find("No module named 'pycdlib'") != std::string::npos) CORVANA_READER_MISSING("pycdlib");
            ASSERT_EQ(run.exitCode, 0) << run.out;
            // pycdlib 1.12 links a file's first record to each later one in
            // turn, so that of three or more extents it reads the first and
            // the last only: files of two extents at most are asked of it.
            for (const auto& [path, size] : FixtureFiles()) {
                if (size > 2 * kSmallExtent) continue;
                const auto at = run.out.find("J F /" + path + ";1 ");
                ASSERT_NE(at, std::string::npos) << path << "\n" << run.out;
                EXPECT_EQ(run.out.substr(run.out.find(' ', run.out.find("hidden=", at)) + 1, 4), "same") << path;
            }
        }
    }
}

// isoinfo lists and extracts a split file by its names of each tree.
TEST_F(MultiExtentTest, IsoinfoReadsEachTree) {
    Need("/usr/bin/isoinfo");
    const std::string path = "three.bin";
    const std::string want = test::Pattern(2 * kSmallExtent + 1808, Seed(path));
    struct Case {
        const Image* image;
        std::vector<std::string> how;
        std::string name;
    };
    for (const Case& c :
         {Case{&Shared().rockRidge, {"-R"}, "/three.bin"}, Case{&Shared().rockRidge, {"-J"}, "/three.bin;1"},
          Case{&Shared().plain, {}, "/THREE.BIN;1"}}) {
        std::vector<std::string> argv = {"isoinfo", "-i", c.image->path};
        argv.insert(argv.end(), c.how.begin(), c.how.end());
        argv.push_back("-x");
        argv.push_back(c.name);
        auto run = test::Run(argv);
        EXPECT_TRUE(run.out == want) << c.name << " " << run.out.size();
    }
}

// The real extent length on a file of 5 GiB, sparse on both sides: the image
// holds the head the write engine would write, and holes for the data.
constexpr std::uint64_t kBig = 5ull << 30;
TEST(MultiExtentBigFile, AFileOf5GiBIsOneFileOfTwoRecordsToEveryReader) {
    test::TempDir dir;
    const std::string big = dir / "big.bin";
    test::WriteFile(big, "");
    fs::resize_file(big, kBig);

    ImageTree tree;
    tree.ResetImageTree(100, 10);
    SearchRecord rec;
    ASSERT_TRUE(MakeSearchRecord(big, rec));
    ASSERT_TRUE(tree.AddFile(tree.RootDir(), rec, 0, big));
    ImageLayout layout(tree);
    VolumeSettings s;
    s.IdVolume = "BIG";
    s.RockRidge = true;
    ASSERT_TRUE(layout.ComputeLayout(1, s));
    ASSERT_TRUE(layout.BuildImageHead(1));
    const std::string image = dir / "big.iso";
    test::WriteFile(image, std::string(layout.ImageHead.begin(), layout.ImageHead.end()));
    fs::resize_file(image, static_cast<std::uint64_t>(layout.VolumeEnd) * kSectorSize);
    const FileEntry* entry = tree.FindChild(tree.RootDir(), "big.bin");
    const std::uint32_t first = layout.FirstFileSector + entry->IsoLocation;

    for (const bool joliet : {false, true}) {
        const auto recs =
            joliet ? ReadDirectory(image, layout.JolietDirStart, 2048) : ReadDirectory(image, layout.IsoDirStart, 2048);
        ASSERT_EQ(recs.size(), 2u) << joliet;
        EXPECT_EQ(recs[0].extent, first);
        EXPECT_EQ(recs[0].length, kMaxExtentBytes);
        EXPECT_EQ(recs[0].flags, 0x80);
        EXPECT_EQ(recs[1].extent, first + kMaxExtentBytes / kSectorSize);
        EXPECT_EQ(recs[1].length, kBig - kMaxExtentBytes);
        EXPECT_EQ(recs[1].flags, 0);
    }

    // Every reader lists one file of the whole size. Reading its bytes back
    // would stream gigabytes (xorriso's -extract_cut reads from the start):
    // the small extents above show the data whole.
    if (!test::HaveProgram("/usr/bin/xorriso")) CORVANA_READER_MISSING("xorriso");
    auto xorriso = test::Run({"xorriso", "-report_about", "WARNING", "-indev", image, "-find", "/", "-exec", "lsdl"});
    EXPECT_NE(xorriso.out.find(" " + std::to_string(kBig) + " "), std::string::npos) << xorriso.out;
    if (!test::HaveProgram("/usr/bin/7z")) CORVANA_READER_MISSING("7z");
    auto seven = test::Run({"7z", "l", "-slt", image});
    EXPECT_NE(seven.out.find("Size = " + std::to_string(kBig)), std::string::npos) << seven.out;
    if (!test::HaveProgram("/usr/bin/bsdtar")) CORVANA_READER_MISSING("bsdtar");
    auto bsdtar = test::Run({"bsdtar", "-tvf", image});
    EXPECT_NE(bsdtar.out.find(" " + std::to_string(kBig) + " "), std::string::npos) << bsdtar.out;
}

}  // namespace
}  // namespace corvana
