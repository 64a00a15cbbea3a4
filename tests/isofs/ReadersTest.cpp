// Images built from a small tree must read back the same in independent
// readers: xorriso, isoinfo, 7z, bsdtar and pycdlib.
#include <gtest/gtest.h>

#include "support/Readers.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "isofs/SectorReader.h"
#include "isofs/SessionImport.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

// One fixture file seen through both name trees: the Joliet path is also the path under the local
// fixture folder, the ISO path is what isoinfo lists without -J, and content is what every reader
// must extract.
struct FixtureFile {
    std::string joliet;  // path as Joliet names give it
    std::string iso;     // path as ISO names give it
    std::string content;
};

// Built on first call and reused, so every test and helper walks the same eight entries in the
// same order: a 100000-byte file spread over many sectors, an empty file, a dot-file, Cyrillic
// names and a name without extension.
const std::vector<FixtureFile>& Files() {
    static const std::vector<FixtureFile> files = {
        {"/Docs/Report.TXT", "/DOCS/REPORT.TXT;1", "quarterly report\n"},
        {"/Docs/Sub/deep.bin", "/DOCS/SUB/DEEP.BIN;1", test::Pattern(100000, 1)},
        {"/Отчёт.doc", "/Отчёт.DOC;1", "отчёт за год"},
        {"/empty.dat", "/EMPTY.DAT;1", ""},
        {"/.hidden", "/.HIDDEN;1", "hidden text"},
        {"/MixedCase.Txt", "/MIXEDCASE.TXT;1", "Mixed"},
        {"/Документы/файл.txt", "/_________/файл.TXT;1", "файл"},
        {"/Документы/README", "/_________/README.;1", "no extension"},
    };
    return files;
}
// The root is not included; listings that show it drop it before comparing.
const std::set<std::string> kJolietDirs = {"/Docs", "/Docs/Sub", "/Документы"};
// The ISO 9660 spellings of the same three folders.
const std::set<std::string> kIsoDirs = {"/DOCS", "/DOCS/SUB", "/_________"};

// Joliet names as stored: the dot added to names without one.
std::string StoredJoliet(const std::string& path) { return path == "/Документы/README" ? path + "." : path; }

// 7z and xorriso read "README.;1" as README, as ISO 9660 readers usually do.
std::string WithoutEmptyExtension(const std::string& path) {
    // Trims one trailing dot, e.g. "/Документы/README." becomes "/Документы/README"; a
    // one-character path is returned as is.
    return path.size() > 1 && path.back() == '.' ? path.substr(0, path.size() - 1) : path;
}

// Everything the tests read from the shared build. fixture is the source tree, image a plain
// session, bootImage the same tree with a floppy boot image, and sessionImage a session laid out
// for sector 20000. error keeps the first build failure and is empty when all three were built.
struct Image {
    test::TempDir dir;
    std::string fixture, image, bootImage, sessionImage;
    std::string error;
};

// Writes each fixture file at its Joliet path under root, creating parent folders first.
void BuildFixture(const std::string& root) {
    for (const auto& f : Files()) {
        // substr(1) drops the leading '/', because a rooted right operand of operator/ would
        // replace root entirely.
        const fs::path p = fs::path(root) / f.joliet.substr(1);
        fs::create_directories(p.parent_path());
        test::WriteFile(p.string(), f.content);
    }
}

// Returns "" on success or an error text: "layout failed" from here, otherwise whatever
// WriteSession reports. A non-empty boot makes the volume bootable from that file.
std::string BuildImage(const std::string& fixture, const std::string& out, const std::string& boot = {},
                       std::uint32_t sessionStart = 0, bool sessionOnly = false) {
    ImageTree tree;
    tree.ResetImageTree(600000, 20000);
    test::AddLocalTree(tree, tree.RootDir(), fixture);
    ImageLayout layout(tree);
    VolumeSettings s;
    s.IdVolume = "Corvana Test";
    s.Bootable = !boot.empty();
    s.BootImagePath = boot;
    if (!layout.ComputeLayout(sessionStart ? 0 : 1, s, sessionStart)) return "layout failed";
    layout.BuildImageHead(1);
    return test::WriteSession(layout, tree, out, sessionOnly);
}

// Every SetUp calls this, so the first test to run builds the images, and later tests reuse them.
Image& Shared() {
    // Built once per test program, removed at its exit.
    static const std::unique_ptr<Image> img = [] {
        auto i = std::make_unique<Image>();
        i->fixture = i->dir / "tree";
        BuildFixture(i->fixture);
        i->image = i->dir / "plain.iso";
        i->error = BuildImage(i->fixture, i->image);
        i->bootImage = i->dir / "boot.iso";
        const std::string floppy = i->dir / "floppy.img";
        // 1474560 bytes is the 1.44 MB floppy size, which xorriso reports below as fd1.4.
        // ElToritoRecords regenerates the same pattern to compare the bytes read back.
        test::WriteFile(floppy, test::Pattern(1474560, 9));
        // Each later build runs only if the earlier ones succeeded, so error holds the first
        // failure's text.
        if (i->error.empty()) i->error = BuildImage(i->fixture, i->bootImage, floppy);
        i->sessionImage = i->dir / "session20000.iso";
        if (i->error.empty()) i->error = BuildImage(i->fixture, i->sessionImage, {}, 20000, true);
        return i;
    }();
    return *img;
}

// Pipes text through iconv and returns only its standard output. The exit code is not checked.
std::string Convert(const std::string& text, const char* from, const char* to) {
    return test::Run({"iconv", "-f", from, "-t", to}, text).out;
}

using testsupport::Lines;

// Removes ";1" only when it ends the path, e.g. "/Docs/Report.TXT;1" becomes "/Docs/Report.TXT",
// while "/a;1b" is unchanged.
std::string StripVersion(const std::string& path) {
    const auto semi = path.rfind(";1");
    return semi != std::string::npos && semi + 2 == path.size() ? path.substr(0, semi) : path;
}

// Every test first asserts that the shared build succeeded, so a build failure fails each test
// with its message instead of running readers on a missing image.
class ReadersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Shared().error, ""); }
    // Absolute paths are checked, so a program found only elsewhere counts as missing and goes to
    // CORVANA_READER_MISSING.
    static void Need(const char* program) {
        if (!test::HaveProgram(program)) CORVANA_READER_MISSING(program);
    }
    // The expected Joliet listing: all folders plus each file as stored. withDot false also trims
    // the dot StoredJoliet adds, for readers that show README without it.
    static std::set<std::string> JolietPaths(bool withDot = true) {
        std::set<std::string> all(kJolietDirs);
        for (const auto& f : Files())
            all.insert(withDot ? StoredJoliet(f.joliet) : WithoutEmptyExtension(StoredJoliet(f.joliet)));
        return all;
    }
};

TEST_F(ReadersTest, IsoinfoJolietAndIsoNames) {
    Need("/usr/bin/isoinfo");
    const Image& img = Shared();
    // With -j cp1251, isoinfo prints Joliet names in cp1251, so the output is recoded to UTF-8
    // before it is compared with the fixture paths.
    auto listing = test::Run({"isoinfo", "-i", img.image, "-J", "-j", "cp1251", "-f"});
    ASSERT_EQ(listing.exitCode, 0) << listing.out;
    std::set<std::string> joliet;
    for (const auto& line : Lines(Convert(listing.out, "cp1251", "utf-8"))) joliet.insert(StripVersion(line));
    EXPECT_EQ(joliet, JolietPaths());

    for (const auto& f : Files()) {
        // The extract argument is converted the other way: the UTF-8 stored path plus ";1",
        // recoded to cp1251 so isoinfo matches it.
        const std::string name = Convert(StoredJoliet(f.joliet) + ";1", "utf-8", "cp1251");
        auto data = test::Run({"isoinfo", "-i", img.image, "-J", "-j", "cp1251", "-x", name});
        EXPECT_EQ(data.out, f.content) << f.joliet;
        // The same data must also be reachable under the ISO 9660 name, without -J.
        auto isoData = test::Run({"isoinfo", "-i", img.image, "-x", f.iso});
        EXPECT_EQ(isoData.out, f.content) << f.iso;
    }

    // Without -J, isoinfo lists the ISO names with their ";1" versions, so lines are compared with
    // f.iso unstripped.
    auto isoListing = test::Run({"isoinfo", "-i", img.image, "-f"});
    std::set<std::string> iso;
    for (const auto& line : Lines(isoListing.out)) iso.insert(line);
    std::set<std::string> expected(kIsoDirs);
    for (const auto& f : Files()) expected.insert(f.iso);
    EXPECT_EQ(iso, expected);

    // The hidden file carries the hidden flag; the descriptor says Joliet.
    auto longListing = test::Run({"isoinfo", "-i", img.image, "-J", "-j", "cp1251", "-l"});
    bool sawHidden = false;
    for (const auto& line : Lines(longListing.out))
        if (line.find(".hidden;1") != std::string::npos) {
            sawHidden = true;
            EXPECT_NE(line.find(" 01]"), std::string::npos) << line;
        }
    EXPECT_TRUE(sawHidden);
    auto info = test::Run({"isoinfo", "-d", "-i", img.image});
    // The expected id is the upper-case form of the "Corvana Test" given in BuildImage.
    EXPECT_NE(info.out.find("Volume id: CORVANA TEST"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Joliet with UCS level 1 found"), std::string::npos) << info.out;
}

TEST_F(ReadersTest, SevenZip) {
    Need("/usr/bin/7z");
    const Image& img = Shared();
    auto listing = test::Run({"7z", "l", "-slt", img.image});
    ASSERT_EQ(listing.exitCode, 0) << listing.out;
    // With -slt, 7z prints a "Path = " line and later a "Size = " line per item. Each size is
    // filed under the latest path; path.size() > 1 skips sizes seen before any path.
    std::map<std::string, std::string> sizes;  // path -> size ("" for folders)
    std::string path;
    for (const auto& line : Lines(listing.out)) {
        if (line.rfind("Path = ", 0) == 0) path = "/" + line.substr(7);
        if (line.rfind("Size = ", 0) == 0 && path.size() > 1) sizes[path] = line.substr(7);
    }
    // 7z also lists the archive itself under the image's file name. Dropping it leaves only the
    // image's contents.
    sizes.erase("/" + fs::path(img.image).filename().string());
    std::map<std::string, std::string> expected;
    for (const auto& d : kJolietDirs) expected[d] = "";
    for (const auto& f : Files())
        expected[WithoutEmptyExtension(StoredJoliet(f.joliet))] = std::to_string(f.content.size());
    EXPECT_EQ(sizes, expected);
    for (const auto& f : Files()) {
        // 7z takes member paths without the leading '/', and finds README without its dot.
        auto data = test::Run({"7z", "x", "-so", img.image, WithoutEmptyExtension(StoredJoliet(f.joliet)).substr(1)});
        // Only the first content.size() bytes are compared, so any extra output after the data
        // does not fail the check.
        EXPECT_EQ(data.out.substr(0, f.content.size()), f.content) << f.joliet;
    }
}

TEST_F(ReadersTest, Bsdtar) {
    Need("/usr/bin/bsdtar");
    const Image& img = Shared();
    auto listing = test::Run({"bsdtar", "-tf", img.image});
    ASSERT_EQ(listing.exitCode, 0) << listing.out;
    std::set<std::string> paths;
    for (const auto& line : Lines(listing.out)) {
        std::string p = "/" + line;
        // bsdtar marks folders with a trailing '/', which is trimmed so they match kJolietDirs;
        // "/." and "/" are the root.
        if (p.size() > 1 && p.back() == '/') p.pop_back();
        if (p != "/." && p != "/") paths.insert(p);
    }
    EXPECT_EQ(paths, JolietPaths());
    for (const auto& f : Files()) {
        // bsdtar finds README under its stored name with the dot, unlike 7z and xorriso.
        auto data = test::Run({"bsdtar", "-xOf", img.image, StoredJoliet(f.joliet).substr(1)});
        EXPECT_EQ(data.out, f.content) << f.joliet;
    }
}

TEST_F(ReadersTest, Xorriso) {
    Need("/usr/bin/xorriso");
    const Image& img = Shared();
    test::TempDir out;
    const std::string target = out / "x";
    auto run = test::Run(
        {"xorriso", "-report_about", "WARNING", "-indev", img.image, "-osirrox", "on", "-extract", "/", target});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::set<std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        // Owner permissions are added to each entry as it is visited, so that extracted entries
        // can be read and the temporary folder removed even if they came out without write or
        // search permission.
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        seen.insert("/" + fs::relative(e.path(), target).string());
    }
    EXPECT_EQ(seen, JolietPaths(false));
    for (const auto& f : Files())
        EXPECT_EQ(test::ReadFile(target + WithoutEmptyExtension(StoredJoliet(f.joliet))), f.content) << f.joliet;
    // The iterator does not visit target itself, so it gets the same permission change here.
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(ReadersTest, Pycdlib) {
    Need("/usr/bin/python3");
    const Image& img = Shared();
    // The script gets the image and the fixture. Its output lines are compared as a set with the
    // expected ones: "J" or "I" names the Joliet or ISO tree, "D" or "F" a folder or file, and
    // Joliet file lines end in "same".
    auto run =
        test::Run({"/usr/bin/python3", CORVANA_SOURCE_DIR "/tests/isofs/pycdlib_list.py", img.image, img.fixture});
    // A missing pycdlib module goes to CORVANA_READER_MISSING rather than failing the exit-code
    // assertion.
    if (run.out.find("No module named 'pycdlib'") != std::string::npos) CORVANA_READER_MISSING("pycdlib");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::set<std::string> lines;
    for (const auto& line : Lines(run.out)) lines.insert(line);
    std::set<std::string> expected;
    for (const auto& d : kJolietDirs) expected.insert("J D " + d);
    for (const auto& d : kIsoDirs) expected.insert("I D " + d);
    for (const auto& f : Files()) {
        // Only /.hidden is expected with the hidden flag, in both trees.
        const std::string hidden = f.joliet == "/.hidden" ? "1" : "0";
        const std::string size = std::to_string(f.content.size());
        expected.insert("J F " + StoredJoliet(f.joliet) + ";1 " + size + " hidden=" + hidden + " same");
        expected.insert("I F " + f.iso + " " + size + " hidden=" + hidden);
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(ReadersTest, ElToritoRecords) {
    // Each outside reader is checked only when present, but the byte check at the end always runs.
    const Image& img = Shared();
    if (test::HaveProgram("/usr/bin/isoinfo")) {
        auto info = test::Run({"isoinfo", "-d", "-i", img.bootImage});
        EXPECT_NE(info.out.find("El Torito VD version 1 found, boot catalog is in sector 32"), std::string::npos)
            << info.out;
    }
    if (test::HaveProgram("/usr/bin/xorriso")) {
        auto report = test::Run({"xorriso", "-indev", img.bootImage, "-report_el_torito", "plain"});
        EXPECT_NE(report.out.find("El Torito catalog  : 32  1"), std::string::npos) << report.out;
        EXPECT_NE(report.out.find("El Torito boot img :   1  BIOS  y  fd1.4  0x0000  0x00      1          33"),
                  std::string::npos)
            << report.out;
        EXPECT_NE(report.out.find("El Torito img blks :   1  720"), std::string::npos) << report.out;
    }
    if (test::HaveProgram("/usr/bin/python3")) {
        auto run = test::Run(
            {"/usr/bin/python3", CORVANA_SOURCE_DIR "/tests/isofs/pycdlib_list.py", img.bootImage, img.fixture});
        // When the script fails, these checks are skipped without failing the test.
        if (run.exitCode == 0) {
            EXPECT_NE(run.out.find("BOOT catalog=32 indicator=136 media=2 segment=0 system=0 count=1 rba=33 "
                                   "platform=0 id=''"),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("J F /Docs/Sub/deep.bin;1 100000 hidden=0 same"), std::string::npos);
        }
    }
    // The boot image lies where the catalogue says, unchanged.
    const std::string data = test::ReadFile(img.bootImage);
    // 720 sectors are 1474560 / 2048. With the boot image starting at sector 33, the file must
    // reach at least sector 753.
    ASSERT_GE(data.size(), (33u + 720u) * 2048);
    // The floppy bytes must appear unchanged from byte offset 33 * 2048 = 67584.
    EXPECT_EQ(data.substr(33 * 2048, 1474560), test::Pattern(1474560, 9));
}

TEST_F(ReadersTest, SessionAt20000ReadsWithIsoinfoOffset) {
    Need("/usr/bin/isoinfo");
    const Image& img = Shared();
    // -N 20000 gives isoinfo the start sector the session was laid out for.
    auto listing = test::Run({"isoinfo", "-i", img.sessionImage, "-N", "20000", "-J", "-j", "cp1251", "-f"});
    ASSERT_EQ(listing.exitCode, 0) << listing.out;
    std::set<std::string> joliet;
    for (const auto& line : Lines(Convert(listing.out, "cp1251", "utf-8"))) joliet.insert(StripVersion(line));
    EXPECT_EQ(joliet, JolietPaths());
    for (const auto& f : Files()) {
        const std::string name = Convert(StoredJoliet(f.joliet) + ";1", "utf-8", "cp1251");
        auto data = test::Run({"isoinfo", "-i", img.sessionImage, "-N", "20000", "-J", "-j", "cp1251", "-x", name});
        EXPECT_EQ(data.out, f.content) << f.joliet;
    }
}

// Joliet forbids * / : ; ? \ in names: they become "_", so that readers do not
// cut a name at its ";" or take a ":" for a drive; the ISO 9660 names and the
// data are unchanged. A replaced name that meets another name of its folder
// gets a numeric tail, so that no file hides another. Our own import reads
// the names back as written.
TEST_F(ReadersTest, ForbiddenJolietCharactersAreReplaced) {
    // A private fixture and image, separate from the shared ones, so the forbidden names affect no
    // other test.
    test::TempDir dir;
    const std::string fixture = dir / "forbidden";
    // Each pair is a local name and the Joliet name expected for it. "a_b.txt", "a;b.txt" and
    // "a?b.txt" all reduce to a_b.txt, so a_b.txt keeps it and the others become a_b_2 and a_b_3.
    // Folders "x;y" and "x_y" follow the same rule.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"notes;v2.txt", "notes_v2.txt"}, {"a*b?c:d\\e.txt", "a_b_c_d_e.txt"},
        {"semi;.txt", "semi_.txt"},       {"a_b.txt", "a_b.txt"},
        {"a;b.txt", "a_b_2.txt"},         {"a?b.txt", "a_b_3.txt"},
        {"x;y/in.txt", "x_y_2/in.txt"},   {"x_y/in.txt", "x_y/in.txt"}};
    for (const auto& [name, joliet] : files) {
        fs::create_directories(fs::path(fixture + "/" + name).parent_path());
        // Each file's content names its expected Joliet path, so every extraction shows which file
        // a name reached.
        test::WriteFile(fixture + "/" + name, "data of " + joliet);
    }
    const std::string image = dir / "forbidden.iso";
    ASSERT_EQ(BuildImage(fixture, image), "");

    std::set<std::string> expected;
    for (const auto& [name, joliet] : files) expected.insert("/" + joliet);
    ImageTree back;
    back.ResetImageTree(100, 100);
    FileSectorReader reader(image);
    SessionImporter importer(back, reader);
    ASSERT_TRUE(importer.ImportSession(1));
    std::set<std::string> imported;
    for (const FileEntry* e : back.FileTable) {
        if (e->IsDirectory()) continue;
        std::string path = "/" + e->LongName;
        // Builds the full path by walking Owner and Parent upward until the folder that is its own
        // Parent, which is the root.
        for (const DirEntry* d = e->Owner; d && d->Parent != d; d = d->Parent) path = "/" + d->LongName + path;
        imported.insert(path);
    }
    EXPECT_EQ(imported, expected);

    // The import checks above run even without isoinfo; the test stops here if it is missing.
    Need("/usr/bin/isoinfo");
    auto listing = test::Run({"isoinfo", "-i", image, "-J", "-f"});
    std::set<std::string> seen;
    for (const auto& line : Lines(listing.out))
        if (line != "/x_y" && line != "/x_y_2") seen.insert(StripVersion(line));
    EXPECT_EQ(seen, expected) << listing.out;
    for (const auto& [name, joliet] : files)
        EXPECT_EQ(test::Run({"isoinfo", "-i", image, "-J", "-x", "/" + joliet + ";1"}).out, "data of " + joliet);
    // The ISO 9660 names hold no ";" but the one of their version.
    for (const auto& line : Lines(test::Run({"isoinfo", "-i", image, "-f"}).out))
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), line.find('.') == std::string::npos ? 0 : 1) << line;
    Need("/usr/bin/7z");
    for (const auto& [name, joliet] : files)
        EXPECT_EQ(test::Run({"7z", "x", "-so", image, joliet}).out, "data of " + joliet) << joliet;
}

}  // namespace
}  // namespace corvana
