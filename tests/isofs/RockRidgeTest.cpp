// Rock Ridge in the ISO 9660 tree: POSIX names, modes, owners, times and
// symbolic links as the independent readers (isoinfo -R, xorriso, bsdtar,
// 7z, pycdlib) see them; the Joliet tree and the plain layout unchanged.
#include <gtest/gtest.h>

#include "support/Readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "isofs/RockRidge.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

const std::string kLongLatin = std::string(90, 'n') + ".txt";
std::string LongCyrillic() {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "Ж";
    return s + ".txt";
}
const std::string kFolder = "Очень длинное имя папки с документами";
const std::string kDeep = "a/b/c/d/e/f/g/h/i/j";
constexpr std::int64_t k1999 = 928238400;  // 1999-06-01 12:00:00 UTC

void SetTimes(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The fixture of a Linux user: a script, a link, long names, a deep folder.
void BuildFixture(const std::string& root) {
    test::MakeDirs(root + "/bin");
    test::MakeDirs(root + "/" + kFolder);
    test::MakeDirs(root + "/" + kDeep);
    test::WriteFile(root + "/bin/run.sh", "#!/bin/sh\necho hi\n");
    ::chmod((root + "/bin/run.sh").c_str(), 0755);
    SetTimes(root + "/bin/run.sh", k1999);
    test::WriteFile(root + "/README", "plain\n");
    ::chmod((root + "/README").c_str(), 0640);
    test::WriteFile(root + "/" + kLongLatin, "latin\n");
    test::WriteFile(root + "/" + kFolder + "/" + LongCyrillic(), "cyrillic\n");
    test::WriteFile(root + "/" + kDeep + "/deep.txt", "deep\n");
    ASSERT_EQ(::symlink("bin/run.sh", (root + "/latest").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (root + "/abs").c_str()), 0);
    ASSERT_EQ(::symlink("../../README", (root + "/bin/up").c_str()), 0);
}

// Adds a folder as the project does with links kept: lstat, folders with
// their attributes, links with their targets.
void AddTree(ImageTree& tree, DirEntry* parent, const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        SearchRecord rec = SearchRecordFromStat(st, name);
        if (S_ISDIR(st.st_mode)) {
            DirEntry* sub = tree.AddFolder(parent, name, kAttrDirectory);
            ASSERT_NE(sub, nullptr) << path;
            ImageTree::SetDirectoryPosix(sub, rec.Posix);
            AddTree(tree, sub, path);
        } else {
            if (S_ISLNK(st.st_mode)) {
                rec.LinkTarget = fs::read_symlink(path).string();
                rec.Size = 0;
            }
            ASSERT_TRUE(tree.AddFile(parent, rec, 0, path)) << path;
        }
    }
}

struct Built {
    test::TempDir dir;
    std::string fixture, portable, asOnDisk, plain;
    std::string error;
};

std::string Build(const std::string& fixture, const std::string& out, bool rockRidge, RockRidgeOwners owners,
                  std::uint32_t* continuationSectors = nullptr) {
    ImageTree tree;
    tree.ResetImageTree(1000, 100);
    AddTree(tree, tree.RootDir(), fixture);
    ImageLayout layout(tree);
    VolumeSettings s;
    s.IdVolume = "RR";
    s.RockRidge = rockRidge;
    s.Owners = owners;
    if (!layout.ComputeLayout(1, s)) return "layout failed";
    if (!layout.BuildImageHead(1)) return "head failed";
    if (continuationSectors) *continuationSectors = layout.ContinuationSectors;
    return test::WriteSession(layout, tree, out, false);
}

Built& Shared() {
    static const std::unique_ptr<Built> b = [] {
        auto b = std::make_unique<Built>();
        b->fixture = b->dir / "tree";
        BuildFixture(b->fixture);
        b->portable = b->dir / "portable.iso";
        b->asOnDisk = b->dir / "asondisk.iso";
        b->plain = b->dir / "plain.iso";
        b->error = Build(b->fixture, b->portable, true, RockRidgeOwners::Portable);
        if (b->error.empty()) b->error = Build(b->fixture, b->asOnDisk, true, RockRidgeOwners::AsOnDisk);
        if (b->error.empty()) b->error = Build(b->fixture, b->plain, false, RockRidgeOwners::Portable);
        return b;
    }();
    return *b;
}

using testsupport::Lines;

// What every reader must see: path -> mode (octal with type) and link target.
struct Expect {
    std::string path;
    unsigned mode;  // as on the disk
    std::string link;
};

std::vector<Expect> Expected() {
    return {
        {"/bin", 040000 | 0, ""},
        {"/bin/run.sh", 0100755, ""},
        {"/bin/up", 0120777, "../../README"},
        {"/README", 0100640, ""},
        {"/" + kLongLatin, 0100644, ""},
        {"/" + kFolder, 040000, ""},
        {"/" + kFolder + "/" + LongCyrillic(), 0100644, ""},
        {"/latest", 0120777, "bin/run.sh"},
        {"/abs", 0120777, "/etc/hostname"},
        {"/" + kDeep + "/deep.txt", 0100644, ""},
    };
}

unsigned PortableMode(unsigned mode) {
    if (S_ISDIR(mode)) return S_IFDIR | 0555;
    if (S_ISLNK(mode)) return S_IFLNK | 0777;
    return S_IFREG | ((mode & 0111) ? 0555 : 0444);
}

class RockRidgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Shared().error, ""); }
    static void Need(const char* program) {
        if (!test::HaveProgram(program)) CORVANA_READER_MISSING(program);
    }
    // Modes of the files on the disk (folders as lstat says).
    static unsigned DiskMode(const std::string& path) {
        struct stat st {};
        ::lstat((Shared().fixture + path).c_str(), &st);
        return st.st_mode;
    }
};

std::string ModeText(unsigned mode) {
    std::string s = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s += (mode & (0400 >> i)) ? rwx[i] : '-';
    return s;
}

// xorriso lists the Rock Ridge tree with modes, owners, dates and link targets.
TEST_F(RockRidgeTest, XorrisoSeesNamesModesOwnersAndLinks) {
    Need("/usr/bin/xorriso");
    for (const bool portable : {true, false}) {
        const std::string image = portable ? Shared().portable : Shared().asOnDisk;
        auto run = test::Run({"xorriso", "-report_about", "WARNING", "-indev", image, "-find", "/", "-exec", "lsdl"});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        std::map<std::string, std::string> lines;  // path -> line
        for (const auto& line : Lines(run.out)) {
            const auto q = line.find('\'');
            if (q == std::string::npos) continue;
            const auto end = line.find('\'', q + 1);
            lines[line.substr(q + 1, end - q - 1)] = line;
        }
        for (const Expect& e : Expected()) {
            ASSERT_TRUE(lines.count(e.path)) << e.path << "\n" << run.out;
            const std::string& line = lines[e.path];
            const unsigned disk = DiskMode(e.path);
            EXPECT_EQ(line.substr(0, 10), ModeText(portable ? PortableMode(disk) : disk)) << line;
            if (!e.link.empty()) {
                EXPECT_NE(line.find("-> '" + e.link + "'"), std::string::npos) << line;
            }
            std::istringstream fields(line);
            std::string mode, links, owner, group;
            fields >> mode >> links >> owner >> group;
            if (portable) {
                EXPECT_EQ(owner, "0") << line;
                EXPECT_EQ(group, "0") << line;
            } else {
                EXPECT_EQ(owner, std::to_string(::getuid())) << line;
                EXPECT_EQ(group, std::to_string(::getgid())) << line;
            }
        }
        EXPECT_NE(lines["/bin/run.sh"].find("Jun  1  1999"), std::string::npos) << lines["/bin/run.sh"];
    }
}

// isoinfo -R: long names whole, modes and the link targets.
TEST_F(RockRidgeTest, IsoinfoReadsRockRidge) {
    Need("/usr/bin/isoinfo");
    auto info = test::Run({"isoinfo", "-d", "-i", Shared().asOnDisk});
    EXPECT_NE(info.out.find("Rock Ridge signatures version 1 found"), std::string::npos) << info.out;
    auto run = test::Run({"isoinfo", "-R", "-l", "-i", Shared().asOnDisk});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    for (const Expect& e : Expected()) {
        const std::string name = fs::path(e.path).filename().string();
        bool seen = false;
        for (std::string line : Lines(run.out)) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            const auto at = line.find(" " + name);
            if (at == std::string::npos || line.size() < at + 1 + name.size()) continue;
            const std::string rest = line.substr(at + 1 + name.size());
            if (!rest.empty() && rest.rfind(" -> ", 0) != 0) continue;
            seen = true;
            EXPECT_EQ(line.substr(0, 10), ModeText(DiskMode(e.path))) << line;
            if (!e.link.empty()) {
                EXPECT_EQ(rest, " -> " + e.link) << line;
            }
        }
        EXPECT_TRUE(seen) << name << "\n" << run.out;
    }
    // The plain layout carries no Rock Ridge.
    auto plain = test::Run({"isoinfo", "-d", "-i", Shared().plain});
    EXPECT_NE(plain.out.find("NO Rock Ridge present"), std::string::npos) << plain.out;
}

// bsdtar (libarchive) reads Rock Ridge before Joliet: modes, links, the data.
TEST_F(RockRidgeTest, BsdtarListsModesAndLinks) {
    Need("/usr/bin/bsdtar");
    auto run = test::Run({"bsdtar", "-tvf", Shared().asOnDisk});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    for (const Expect& e : Expected()) {
        bool seen = false;
        const std::string want = e.path.substr(1) + (e.link.empty() ? "" : " -> " + e.link);
        for (const auto& line : Lines(run.out)) {
            // mode links owner group size month day time name
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 8; ++i) fields >> field;
            std::string name;
            std::getline(fields, name);
            if (!name.empty() && name.back() == '/') name.pop_back();
            if (name != " " + want) continue;
            seen = true;
            EXPECT_EQ(line.substr(0, 10), ModeText(DiskMode(e.path))) << line;
        }
        EXPECT_TRUE(seen) << e.path << "\n" << run.out;
    }
    auto data = test::Run({"bsdtar", "-xOf", Shared().asOnDisk, "bin/run.sh"});
    EXPECT_EQ(data.out, "#!/bin/sh\necho hi\n");
}

// 7z shows the Rock Ridge names of the ISO 9660 tree... when asked for it; by
// default it reads Joliet. The data is the same either way.
TEST_F(RockRidgeTest, SevenZipReadsTheData) {
    Need("/usr/bin/7z");
    auto run = test::Run({"7z", "l", "-slt", Shared().asOnDisk});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Path = " + kFolder + "/" + LongCyrillic()), std::string::npos) << run.out;
    auto data = test::Run({"7z", "x", "-so", Shared().asOnDisk, "bin/run.sh"});
    EXPECT_EQ(data.out, "#!/bin/sh\necho hi\n");
}

// pycdlib: Rock Ridge 1.12, the names, modes and link targets.
TEST_F(RockRidgeTest, PycdlibReadsRockRidge) {
    Need("/usr/bin/python3");
    auto run = test::Run({"/usr/bin/python3", CORVANA_SOURCE_DIR "/tests/isofs/pycdlib_rr.py", Shared().asOnDisk});
    if (run.out.find("No module named 'pycdlib'") != std::string::npos) CORVANA_READER_MISSING("pycdlib");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::map<std::string, std::string> lines;
    for (const auto& line : Lines(run.out)) {
        const auto tab = line.find('\t');
        lines[line.substr(0, tab)] = line.substr(tab + 1);
    }
    EXPECT_EQ(lines["version"], "1.12") << run.out;
    for (const Expect& e : Expected()) {
        // pycdlib's walk shows a relocated folder (here h, at level 9) where
        // its directory is, in the relocation folder, as it does for other
        // writers' images; its Rock Ridge paths find it in its true place
        // (DeepFoldersTest).
        std::string path = e.path;
        if (const std::string moved = "/a/b/c/d/e/f/g/"; path.rfind(moved, 0) == 0)
            path = "/.rr_moved/" + path.substr(moved.size());
        ASSERT_TRUE(lines.count(path)) << path << "\n" << run.out;
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", DiskMode(e.path));
        std::string want = mode;
        if (!e.link.empty()) want += " -> " + e.link;
        EXPECT_EQ(lines[path].substr(0, want.size()), want) << path;
    }
    EXPECT_NE(lines["/bin/run.sh"].find("mtime=" + std::to_string(k1999)), std::string::npos) << lines["/bin/run.sh"];
}

// Off, the layout is the plain one: no continuation area, and the image is
// the same as one made before Rock Ridge existed (no system-use bytes).
TEST_F(RockRidgeTest, OffWritesThePlainLayout) {
    std::uint32_t off = 1, on = 0;
    test::TempDir dir;
    ASSERT_EQ(Build(Shared().fixture, dir / "a.iso", false, RockRidgeOwners::Portable, &off), "");
    ASSERT_EQ(Build(Shared().fixture, dir / "b.iso", true, RockRidgeOwners::Portable, &on), "");
    EXPECT_EQ(off, 0u);
    EXPECT_GT(on, 0u);
    // Every record of the plain ISO tree ends with its identifier.
    const std::string image = test::ReadFile(Shared().plain);
    EXPECT_EQ(image.find("PX"), std::string::npos);
    EXPECT_EQ(image.find("IEEE_P1282"), std::string::npos);
}

// The entries of one record: what fits stays in it; a long name continues
// across the continuation area in NM pieces, a long link in SL entries.
TEST(RockRidgeEntries, LongNamesAndLinksContinue) {
    struct Case {
        std::size_t nameBytes, linkBytes, room;
        bool continued;
    };
    for (const Case& c : std::vector<Case>{
             {10, 0, 200, false}, {120, 0, 150, true}, {255, 0, 220, true}, {20, 600, 220, true}, {20, 0, 28, true}}) {
        const std::string name(c.nameBytes, 'x');
        std::string link;
        while (link.size() < c.linkBytes) link += "dir/";
        RockRidgeRecord r;
        r.posix.Mode = S_IFREG | 0644;
        r.name = name;
        if (c.linkBytes) {
            r.posix.Mode = S_IFLNK | 0777;
            r.link = &link;
        }
        SystemUse use;
        BuildSystemUse(r, c.room, use);
        EXPECT_LE(use.mainLength, c.room);
        EXPECT_EQ(use.mainLength % 2, 0u);
        EXPECT_EQ(use.moreLength > 0, c.continued) << c.nameBytes;
        // The NM pieces give the name back whole, in order.
        std::string back;
        std::size_t slPayload = 0;
        const std::pair<const std::uint8_t*, std::size_t> areas[] = {{use.main.data(), use.mainLength},
                                                                     {use.more.data(), use.moreLength}};
        for (const auto& [area, len] : areas) {
            for (std::size_t p = 0; p + 4 <= len && area[p + 2] >= 4;) {
                const std::string sig(reinterpret_cast<const char*>(area + p), 2);
                const std::size_t l = area[p + 2];
                ASSERT_LE(p + l, len);
                if (sig == "NM") back.append(reinterpret_cast<const char*>(area + p + 5), l - 5);
                if (sig == "SL") slPayload += l - 5;
                p += l;
            }
        }
        EXPECT_EQ(back, name);
        if (c.linkBytes) {
            EXPECT_GT(slPayload, link.size());
        }
    }
}

}  // namespace
}  // namespace corvana
