// Folders deeper than ISO 9660's eight levels with Rock Ridge: moved in the
// ISO 9660 tree into the relocation folder (CL/PL/RE), read in their true
// place by the readers that follow Rock Ridge relocation (xorriso, bsdtar,
// pycdlib, our import), in the Joliet tree where they are (7z, isoinfo -J);
// the plain ISO 9660 tree is eight levels deep at most, its path tables
// agree with its directories; a continued session relocates again without
// a second relocation folder; without Rock Ridge nothing moves.
#include <gtest/gtest.h>

#include "support/Readers.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "common/ByteOrder.h"
#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "isofs/IsoBytes.h"
#include "isofs/SectorReader.h"
#include "isofs/SessionImport.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

// A chain of 16 folders (moved twice: at levels 9 and 15), a folder of the
// same name as the first moved one moved from elsewhere, and the user's own
// folder named like the relocation folder.
std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    std::string path;
    for (int i = 1; i <= 16; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "lev%02d", i);
        path += "/" + std::string(name);
        files[path + "/f" + std::to_string(i) + ".txt"] = "level " + std::to_string(i) + "\n";
    }
    files["/b/c/d/e/f/g/h/lev08/other.txt"] = "other\n";
    files["/rr_moved/mine.txt"] = "mine\n";
    return files;
}

std::string MakeFixture(const std::string& root) {
    for (const auto& [path, content] : Files()) {
        test::MakeDirs(fs::path(root + path).parent_path());
        test::WriteFile(root + path, content);
    }
    return root;
}

// One session of the tree (after importing the sessions at older) at start.
std::string Session(const std::string& image, std::uint32_t start, const std::string& local, bool rockRidge,
                    std::vector<std::uint32_t> older = {}) {
    ImageTree tree;
    tree.ResetImageTree(1000, 200);
    if (!older.empty()) {
        FileSectorReader disc(image, older);
        SessionImporter importer(tree, disc);
        if (!importer.ImportSession(0xFF) || importer.Gaps().Any()) return "import failed";
    }
    if (!local.empty()) test::AddLocalTree(tree, tree.RootDir(), local);
    ImageLayout layout(tree);
    VolumeSettings s;
    s.IdVolume = "DEEP";
    s.RockRidge = rockRidge;
    if (!layout.ComputeLayout(0, s, start)) return "layout failed";
    if (!layout.BuildImageHead(0)) return "head failed";
    return test::WriteSession(layout, tree, image);
}

using testsupport::Lines;

// The quoted paths of xorriso's output.
std::vector<std::string> Quoted(const std::string& text) {
    std::vector<std::string> paths;
    for (const auto& line : Lines(text))
        if (line.front() == '\'') paths.push_back(line);
    return paths;
}

// Every regular file under dir: path -> content.
std::map<std::string, std::string> Extracted(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files["/" + fs::relative(e.path(), dir).string()] = test::ReadFile(e.path());
    return files;
}

// Paths of the files our import reads from the sessions at starts.
std::map<std::string, std::uint64_t> Imported(const std::string& image, std::vector<std::uint32_t> starts,
                                              std::set<std::string>* folders = nullptr) {
    ImageTree tree;
    tree.ResetImageTree(1000, 200);
    FileSectorReader disc(image, std::move(starts));
    SessionImporter importer(tree, disc);
    EXPECT_TRUE(importer.ImportSession(0xFF));
    EXPECT_FALSE(importer.Gaps().Any());
    const auto pathOf = [](const DirEntry* d) {
        std::string path;
        for (; d->Parent != d; d = d->Parent) path = "/" + d->LongName + path;
        return path;
    };
    std::map<std::string, std::uint64_t> out;
    for (const FileEntry* e : tree.FileTable)
        if (!e->Dir) out[pathOf(e->Owner) + "/" + e->LongName] = e->Size;
    if (folders)
        for (const DirEntry* d : tree.DirTable) folders->insert(pathOf(d));
    return out;
}

class DeepFoldersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        fixture_ = MakeFixture(*dir_ / "tree");
        image_ = *dir_ / "deep.iso";
        ASSERT_EQ(Session(image_, 0, fixture_, true), "");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static void Need(const char* program) {
        if (!test::HaveProgram(program)) CORVANA_READER_MISSING(program);
    }
    static test::TempDir* dir_;
    static std::string fixture_, image_;
};
test::TempDir* DeepFoldersTest::dir_ = nullptr;
std::string DeepFoldersTest::fixture_, DeepFoldersTest::image_;

// Readers that follow Rock Ridge relocation, or read the Joliet tree,
// extract every file at its own path with its content, and nothing else.
TEST_F(DeepFoldersTest, ReadersExtractEveryFileInItsTruePlace) {
    struct Reader {
        const char* name;
        std::vector<std::string> argv;  // @IN the image, @OUT the folder
    };
    const std::vector<Reader> readers = {
        {"/usr/bin/xorriso",
         {"/usr/bin/xorriso", "-report_about", "WARNING", "-osirrox", "on", "-indev", "@IN", "-extract", "/", "@OUT"}},
        {"/usr/bin/bsdtar", {"/usr/bin/bsdtar", "-xf", "@IN", "-C", "@OUT"}},
        {"/usr/bin/7z", {"/usr/bin/7z", "x", "-y", "-o@OUT", "@IN"}},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        Need(reader.name);
        const fs::path out = *dir_ / (fs::path(reader.name).filename().string() + "-out");
        fs::create_directories(out);
        std::vector<std::string> argv = reader.argv;
        for (auto& a : argv) {
            if (a == "@IN") a = image_;
            if (a == "@OUT") a = out;
            if (a == "-o@OUT") a = "-o" + out.string();
        }
        const auto run = test::Run(argv);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(Extracted(out), Files());
    }

    // pycdlib by Rock Ridge paths.
    Need("/usr/bin/python3");
    std::vector<std::string> argv = {"/usr/bin/python3", CORVANA_SOURCE_DIR "/tests/isofs/pycdlib_cat.py", image_};
    for (const auto& [path, content] : Files()) argv.push_back(path);
    const auto run = test::Run(argv);
    if (run.out.find("No module named 'pycdlib'") != std::string::npos) CORVANA_READER_MISSING("pycdlib");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::map<std::string, std::string> seen;
    for (const auto& line : Lines(run.out)) seen[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    for (const auto& [path, content] : Files()) {
        std::string quoted = content;
        quoted.replace(quoted.find('\n'), 1, "\\n");
        EXPECT_EQ(seen[path], "'" + quoted + "'") << path;
    }

    // Our own import: the true shape, the relocation folder gone, the user's kept.
    std::set<std::string> folders;
    const auto files = Imported(image_, {0}, &folders);
    std::map<std::string, std::uint64_t> expected;
    for (const auto& [path, content] : Files()) expected[path] = content.size();
    EXPECT_EQ(files, expected);
    EXPECT_FALSE(folders.count("/.rr_moved"));
}

// The plain ISO 9660 tree (isoinfo -l, no Rock Ridge) is at most eight
// levels deep, the moved folders in RR_MOVED_2 (the user has an RR_MOVED);
// xorriso lists the Rock Ridge tree in its true shape with the hidden
// relocation folder at the root only.
TEST_F(DeepFoldersTest, PlainTreeIsEightLevelsDeep) {
    Need("/usr/bin/isoinfo");
    const auto run = test::Run({"/usr/bin/isoinfo", "-l", "-i", image_});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::set<std::string> dirs;
    for (const auto& line : Lines(run.out)) {
        const std::string head = "Directory listing of ";
        if (line.rfind(head, 0) != 0) continue;
        const std::string path = line.substr(head.size());
        dirs.insert(path);
        EXPECT_LE(std::count(path.begin(), path.end(), '/'), 8) << path;  // "/" and 7 below the root
    }
    EXPECT_TRUE(dirs.count("/RR_MOVED/")) << run.out;
    EXPECT_TRUE(dirs.count("/RR_MOVED_2/LEV08/")) << run.out;
    EXPECT_TRUE(dirs.count("/RR_MOVED_2/LEV08_2/")) << run.out;
    EXPECT_TRUE(dirs.count("/RR_MOVED_2/LEV14/")) << run.out;
    EXPECT_TRUE(dirs.count("/LEV01/LEV02/LEV03/LEV04/LEV05/LEV06/LEV07/")) << run.out;

    Need("/usr/bin/xorriso");
    const auto x = test::Run({"/usr/bin/xorriso", "-report_about", "WARNING", "-indev", image_, "-find", "/", "-type",
                              "d", "-name", "*rr_moved*"});
    ASSERT_EQ(x.exitCode, 0) << x.out;
    EXPECT_EQ(Quoted(x.out), (std::vector<std::string>{"'/.rr_moved'", "'/rr_moved'"})) << x.out;
}

// Both path tables (L and M) list the ISO 9660 tree as its directories hold
// it: each entry's extent starts with its "." record, its parent's number
// names the folder whose extent its ".." record points to, and parents come
// before their children.
TEST_F(DeepFoldersTest, PathTablesFollowTheIsoTree) {
    const auto pvd = test::ReadSector(image_, 16);
    const std::uint32_t size = iso::Le32(pvd.data() + 132);
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "M" : "L");
        const std::uint32_t at = bigEndian ? Be32(pvd.data() + 148) : iso::Le32(pvd.data() + 140);
        std::string table;
        for (std::uint32_t s = 0; s * 2048 < size; ++s) {
            const auto sector = test::ReadSector(image_, at + s);
            table.append(sector.begin(), sector.end());
        }
        std::vector<std::uint32_t> extents;
        std::vector<std::uint32_t> depth;
        for (std::size_t pos = 0; pos < size;) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(table.data() + pos);
            const std::uint32_t extent = bigEndian ? Be32(p + 2) : iso::Le32(p + 2);
            const std::uint16_t parent = bigEndian ? Be16(p + 6) : iso::Le16(p + 6);
            ASSERT_GE(parent, 1);
            ASSERT_LE(parent, extents.size() + (extents.empty() ? 1 : 0));
            const auto dir = test::ReadSector(image_, extent);
            EXPECT_EQ(iso::Le32(dir.data() + 2), extent) << "the \".\" record";
            if (!extents.empty()) {
                const std::uint32_t dotDot = iso::Le32(dir.data() + dir[0] + 2);
                EXPECT_EQ(dotDot, extents[parent - 1]) << std::string(table, pos + 8, p[0]);
                depth.push_back(depth[parent - 1] + 1);
            } else {
                depth.push_back(1);
            }
            EXPECT_LE(depth.back(), 8u);
            extents.push_back(extent);
            pos += 8 + p[0] + (p[0] % 2);
        }
        EXPECT_EQ(extents.size(), 16u + 7u + 1u + 1u + 1u + 1u);  // chain, b..h, lev08, rr_moved, ours, root
    }
}

// A continued session reads the earlier one back in its true shape and moves
// the deep folders again: still one relocation folder, every file in place.
TEST_F(DeepFoldersTest, ContinuedSessionRelocatesAgain) {
    const std::string image = *dir_ / "two.iso";
    ASSERT_EQ(Session(image, 0, fixture_, true), "");
    const std::string added = *dir_ / "added";
    test::MakeDirs(added + "/new");
    test::WriteFile(added + "/new/n.txt", "new\n");
    ASSERT_EQ(Session(image, 600, added, true, {0}), "");

    std::set<std::string> folders;
    auto expected = Files();
    expected["/new/n.txt"] = "new\n";
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& [path, content] : expected) sizes[path] = content.size();
    EXPECT_EQ(Imported(image, {0, 600}, &folders), sizes);
    EXPECT_FALSE(folders.count("/.rr_moved"));

    Need("/usr/bin/xorriso");
    const auto x = test::Run({"/usr/bin/xorriso", "-report_about", "WARNING", "-load", "sbsector", "600", "-indev",
                              image, "-find", "/", "-type", "d", "-name", "*rr_moved*"});
    ASSERT_EQ(x.exitCode, 0) << x.out;
    EXPECT_EQ(Quoted(x.out), (std::vector<std::string>{"'/.rr_moved'", "'/rr_moved'"})) << x.out;
    const fs::path out = *dir_ / "two-out";
    fs::create_directories(out);
    const auto run = test::Run({"/usr/bin/xorriso", "-report_about", "WARNING", "-load", "sbsector", "600", "-osirrox",
                                "on", "-indev", image, "-extract", "/", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Extracted(out), expected);
}

// Without Rock Ridge nothing moves: the ISO 9660 tree keeps the whole depth
// and has no relocation folder.
TEST_F(DeepFoldersTest, WithoutRockRidgeNothingMoves) {
    Need("/usr/bin/isoinfo");
    const std::string image = *dir_ / "plain.iso";
    ASSERT_EQ(Session(image, 0, fixture_, false), "");
    const auto run = test::Run({"/usr/bin/isoinfo", "-f", "-i", image});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("/LEV01/LEV02/LEV03/LEV04/LEV05/LEV06/LEV07/LEV08/LEV09/LEV10/LEV11/LEV12/LEV13/LEV14/LEV15/"
                           "LEV16/F16.TXT;1"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("RR_MOVED_2"), std::string::npos) << run.out;
    EXPECT_EQ(test::ReadFile(image).find("RR_MOVED_2"), std::string::npos);
}

}  // namespace
}  // namespace corvana
