// Reading a session's Rock Ridge back: POSIX names, modes, times and links
// from our own sessions and other programs', kept unchanged in the session
// that continues the disc.
#include <gtest/gtest.h>

#include "support/Readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "isofs/RockRidge.h"
#include "isofs/SessionImport.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

const std::string kLong = std::string(90, 'n') + ".txt";
const std::string kFolder = "Очень длинное имя папки с документами";
// 204 bytes: its NM continues in a continuation area.
const std::string kCyrillic = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "Ж";
    return s + ".txt";
}();
constexpr std::int64_t k1999 = 928238400;  // 1999-06-01 12:00:00 UTC

void SetTimes(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A Linux user's folder: a script from 1999, a file without an extension, a
// long name, a Cyrillic folder, links relative, absolute and upwards.
void BuildFixture(const std::string& root) {
    test::MakeDirs(root + "/bin");
    test::MakeDirs(root + "/" + kFolder);
    test::WriteFile(root + "/bin/run.sh", "#!/bin/sh\necho hi\n");
    ::chmod((root + "/bin/run.sh").c_str(), 0755);
    SetTimes(root + "/bin/run.sh", k1999);
    test::WriteFile(root + "/README", "plain\n");
    ::chmod((root + "/README").c_str(), 0640);
    test::WriteFile(root + "/" + kLong, "latin\n");
    test::WriteFile(root + "/" + kFolder + "/файл.txt", "cyrillic\n");
    test::WriteFile(root + "/" + kFolder + "/" + kCyrillic, "long cyrillic\n");
    ::chmod((root + "/" + kFolder).c_str(), 0750);
    ASSERT_EQ(::symlink("bin/run.sh", (root + "/latest").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (root + "/abs").c_str()), 0);
    ASSERT_EQ(::symlink("../README", (root + "/bin/up").c_str()), 0);
}

// Adds a folder as the project does with links kept.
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
            DirEntry* sub = tree.AddFolder(parent, name, kAttrDirectory, true);
            ASSERT_NE(sub, nullptr) << path;
            ImageTree::SetDirectoryPosix(sub, rec.Posix);
            AddTree(tree, sub, path);
        } else {
            if (S_ISLNK(st.st_mode)) {
                rec.LinkTarget = fs::read_symlink(path).string();
                rec.Size = 0;
            }
            ASSERT_TRUE(tree.AddFile(parent, rec, 0, path, true)) << path;
        }
    }
}

// What the import made of an entry: the POSIX name (without the dot the tree
// adds), mode, mtime and link target.
struct Seen {
    unsigned mode = 0;
    std::int64_t mtime = 0;
    std::string link;
    std::uint64_t size = 0;
};

std::string PosixName(const FileEntry* e) {
    return e->DotAdded ? e->LongName.substr(0, e->LongName.size() - 1) : e->LongName;
}

std::map<std::string, Seen> Imported(const ImageTree& tree) {
    std::map<std::string, Seen> out;
    for (const FileEntry* e : tree.FileTable) {
        std::string path = "/" + PosixName(e);
        for (const DirEntry* d = e->Owner; d->Parent != d; d = d->Parent) path = "/" + d->LongName + path;
        Seen s;
        s.mode = e->Posix.Mode;
        s.mtime = e->Posix.MTime;
        if (const std::string* link = tree.LinkTarget(e)) s.link = *link;
        s.size = e->Size;
        out[path] = s;
    }
    return out;
}

using testsupport::Lines;

// xorriso's "lsdl" lines of a session, by path.
std::map<std::string, std::string> XorrisoListing(const std::string& image, std::uint32_t session) {
    auto run = test::Run({"xorriso", "-report_about", "WARNING", "-load", "sbsector", std::to_string(session), "-indev",
                          image, "-find", "/", "-exec", "lsdl"});
    std::map<std::string, std::string> lines;
    EXPECT_EQ(run.exitCode, 0) << run.out;
    for (const auto& line : Lines(run.out)) {
        const auto q = line.find('\'');
        if (q == std::string::npos) continue;
        const auto end = line.find('\'', q + 1);
        lines[line.substr(q + 1, end - q - 1)] = line;
    }
    return lines;
}

class RockRidgeImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = tmp / "tree";
        BuildFixture(fixture);
        image = tmp / "disc.iso";
    }
    // A session of the local folder (after importing the session at
    // `older`, when given) at start, with Rock Ridge.
    void Session(std::uint32_t start, const std::string& local, RockRidgeOwners owners,
                 std::vector<std::uint32_t> older = {}) {
        tree.ResetImageTree(1000, 100);
        if (!older.empty()) {
            FileSectorReader disc(image, older);
            SessionImporter importer(tree, disc);
            ASSERT_TRUE(importer.ImportSession(0xFF));
            ASSERT_FALSE(importer.Gaps().Any());
        }
        if (!local.empty()) AddTree(tree, tree.RootDir(), local);
        ImageLayout layout(tree);
        VolumeSettings s;
        s.IdVolume = "RR";
        s.RockRidge = true;
        s.Owners = owners;
        ASSERT_TRUE(layout.ComputeLayout(0, s, start));
        ASSERT_TRUE(layout.BuildImageHead(0));
        ASSERT_EQ(test::WriteSession(layout, tree, image), "");
    }
    bool Import(std::vector<std::uint32_t> starts) {
        tree.ResetImageTree(1000, 100);
        FileSectorReader disc(image, std::move(starts));
        SessionImporter importer(tree, disc);
        const bool ok = importer.ImportSession(0xFF);
        gaps = importer.Gaps();
        return ok;
    }
    unsigned DiskMode(const std::string& path) {
        struct stat st {};
        ::lstat((fixture + path).c_str(), &st);
        return st.st_mode;
    }

    test::TempDir tmp;
    std::string fixture, image;
    ImageTree tree;
    ImportGaps gaps;
};

// Our own session read back: the POSIX names whole (no added dot), modes,
// owners, times and links as written, rather than the Joliet names.
TEST_F(RockRidgeImportTest, ReadsNamesModesTimesAndLinksOfOurSession) {
    Session(0, fixture, RockRidgeOwners::AsOnDisk);
    ASSERT_TRUE(Import({0}));
    EXPECT_FALSE(gaps.Any());
    const auto seen = Imported(tree);
    struct Case {
        std::string path;
        std::string link;
    };
    for (const Case& c : std::vector<Case>{{"/bin", ""},
                                           {"/bin/run.sh", ""},
                                           {"/bin/up", "../README"},
                                           {"/README", ""},
                                           {"/" + kLong, ""},
                                           {"/" + kFolder, ""},
                                           {"/" + kFolder + "/файл.txt", ""},
                                           {"/" + kFolder + "/" + kCyrillic, ""},
                                           {"/latest", "bin/run.sh"},
                                           {"/abs", "/etc/hostname"}}) {
        ASSERT_TRUE(seen.count(c.path)) << c.path;
        const Seen& s = seen.at(c.path);
        EXPECT_EQ(s.mode, DiskMode(c.path)) << c.path;
        EXPECT_EQ(s.link, c.link) << c.path;
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.at("/bin/run.sh").mtime, k1999);
    EXPECT_EQ(seen.at("/bin/run.sh").size, 18u);
    const FileEntry* readme = tree.FindChild(tree.RootDir(), "README.");
    ASSERT_NE(readme, nullptr);
    EXPECT_TRUE(readme->DotAdded);
    EXPECT_EQ(readme->Posix.Uid, ::getuid());
    // The file's date follows its POSIX modification time.
    EXPECT_EQ(DateTimeToDosDateTime(tree.FindChild(tree.FindDirectory("\\bin"), "run.sh")->Date),
              DateTimeToDosDateTime(UnixTimeToLocalDateTime(k1999)));
}

// The session that continues the disc writes the old files back as they were:
// their modes stay those of the disc even when new files are portable, the
// times and links stay, and readers see both sessions' files in the new one.
TEST_F(RockRidgeImportTest, ContinuedSessionKeepsTheOldAttributes) {
    if (!test::HaveProgram("/usr/bin/xorriso")) CORVANA_READER_MISSING("xorriso");
    Session(0, fixture, RockRidgeOwners::AsOnDisk);
    const std::string added = tmp / "added";
    test::MakeDirs(added);
    test::WriteFile(added + "/new.sh", "new\n");
    ::chmod((added + "/new.sh").c_str(), 0700);
    Session(400, added, RockRidgeOwners::Portable, {0});

    auto lines = XorrisoListing(image, 400);
    for (const std::string& path :
         std::vector<std::string>{"/bin/run.sh", "/README", "/bin", "/" + kFolder, "/latest", "/bin/up"}) {
        ASSERT_TRUE(lines.count(path)) << path;
        struct stat st {};
        ::lstat((fixture + path).c_str(), &st);
        std::string mode = S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : "-";
        for (int i = 0; i < 9; ++i) mode += (st.st_mode & (0400 >> i)) ? "rwxrwxrwx"[i] : '-';
        EXPECT_EQ(lines[path].substr(0, 10), mode) << lines[path];
    }
    EXPECT_EQ(lines["/new.sh"].substr(0, 10), "-r-xr-xr-x");  // portable: the new file only
    EXPECT_NE(lines["/bin/run.sh"].find("Jun  1  1999"), std::string::npos) << lines["/bin/run.sh"];
    EXPECT_NE(lines["/latest"].find("-> 'bin/run.sh'"), std::string::npos) << lines["/latest"];
    EXPECT_NE(lines["/abs"].find("-> '/etc/hostname'"), std::string::npos) << lines["/abs"];
    ASSERT_TRUE(lines.count("/" + kLong));

    // And our own import of the new session agrees.
    ASSERT_TRUE(Import({0, 400}));
    EXPECT_FALSE(gaps.Any());
    const auto seen = Imported(tree);
    EXPECT_EQ(seen.at("/bin/run.sh").mode, 0100755u);
    EXPECT_EQ(seen.at("/bin/run.sh").mtime, k1999);
    EXPECT_EQ(seen.at("/new.sh").mode, 0100555u);
    EXPECT_EQ(seen.at("/latest").link, "bin/run.sh");

    // isoinfo -R reads the old names and the links of the new session too.
    if (!test::HaveProgram("/usr/bin/isoinfo")) CORVANA_READER_MISSING("isoinfo");
    auto info = test::Run({"isoinfo", "-R", "-l", "-T", "400", "-i", image});
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find(" " + kLong), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(" latest -> bin/run.sh"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(" README"), std::string::npos) << info.out;
}

// Sessions of other programs: Rock Ridge names longer than their Joliet
// names, modes, links, and folders deeper than eight levels that the
// writer relocated (RE/CL), which appear in their true place.
TEST_F(RockRidgeImportTest, ReadsOtherProgramsRockRidge) {
    const std::string deep = "a/b/c/d/e/f/g/h/i/j";
    test::MakeDirs(fixture + "/" + deep);
    test::WriteFile(fixture + "/" + deep + "/deep.txt", "deep\n");
    const std::string longer = std::string(100, 'x') + ".dat";  // more than Joliet's 64
    test::WriteFile(fixture + "/" + longer, "long\n");
    struct Tool {
        std::vector<std::string> argv;
    };
    for (const Tool& tool :
         {Tool{{"/usr/bin/genisoimage", "-quiet", "-R", "-J", "-input-charset", "utf-8", "-o", "@OUT", "@IN"}},
          Tool{{"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", "@OUT", "@IN"}}}) {
        SCOPED_TRACE(tool.argv[0]);
        if (!test::HaveProgram(tool.argv[0])) CORVANA_READER_MISSING(tool.argv[0]);
        fs::remove(image);
        std::vector<std::string> argv = tool.argv;
        for (auto& a : argv) {
            if (a == "@OUT") a = image;
            if (a == "@IN") a = fixture;
        }
        auto run = test::Run(argv);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        ASSERT_TRUE(Import({0}));
        EXPECT_FALSE(gaps.Any());
        const auto seen = Imported(tree);
        for (const std::string& path :
             std::vector<std::string>{"/bin/run.sh", "/README", "/" + kLong, "/" + kFolder + "/файл.txt"})
            ASSERT_TRUE(seen.count(path)) << path;
        EXPECT_EQ(seen.at("/bin/run.sh").mode & 0777, 0755u);
        EXPECT_EQ(seen.at("/bin/run.sh").mtime, k1999);
        EXPECT_EQ(seen.at("/latest").link, "bin/run.sh");
        EXPECT_EQ(seen.at("/abs").link, "/etc/hostname");
        EXPECT_TRUE(S_ISLNK(seen.at("/bin/up").mode));
        ASSERT_TRUE(seen.count("/" + longer));
        ASSERT_TRUE(seen.count("/" + deep + "/deep.txt"));
        EXPECT_EQ(seen.at("/" + deep + "/deep.txt").size, 5u);
        EXPECT_TRUE(S_ISDIR(seen.at("/" + deep).mode));
        // The folder the writer moved the deep ones into is no folder of the user's.
        std::set<std::string> top;
        for (const auto& [path, s] : seen) top.insert(path.substr(0, path.find('/', 1)));
        EXPECT_EQ(top, (std::set<std::string>{"/README", "/a", "/abs", "/bin", "/latest", "/" + kLong, "/" + longer,
                                              "/" + kFolder}));
    }
}

// Names longer than the user may give them, as another program writes them
// (200 bytes, 120 Cyrillic characters, a folder of 255 bytes): the session
// that continues the disc keeps them whole, with their data, for the readers
// of Rock Ridge, and gives Joliet names cut to fit.
TEST_F(RockRidgeImportTest, LongNamesOfAnotherProgramSurviveTheNextSession) {
    for (const char* tool : {"/usr/bin/xorriso", "/usr/bin/isoinfo"})
        if (!test::HaveProgram(tool)) CORVANA_READER_MISSING(tool);
    std::string cyrillic;
    for (int i = 0; i < 116; ++i) cyrillic += "Ж";
    cyrillic += ".txt";
    const std::string ascii = std::string(196, 'L') + ".txt";
    const std::string folder = std::string(255, 'F');
    const std::map<std::string, std::string> files = {
        {ascii, "two hundred bytes\n"}, {cyrillic, "cyrillic\n"}, {folder + "/in.txt", "inside\n"}};
    const std::string other = tmp / "other";
    for (const auto& [name, content] : files) {
        test::MakeDirs(fs::path(other + "/" + name).parent_path());
        test::WriteFile(other + "/" + name, content);
    }
    auto run = test::Run({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", image, other});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto start = static_cast<std::uint32_t>(fs::file_size(image) / 2048 + 16);
    const std::string added = tmp / "added";
    test::MakeDirs(added);
    test::WriteFile(added + "/new.txt", "new\n");
    Session(start, added, RockRidgeOwners::Portable, {0});

    auto lines = XorrisoListing(image, start);
    for (const std::string& path :
         {"/" + ascii, "/" + cyrillic, "/" + folder, "/" + folder + "/in.txt", std::string("/new.txt")})
        EXPECT_TRUE(lines.count(path)) << path;
    auto info = test::Run({"isoinfo", "-R", "-f", "-T", std::to_string(start), "-i", image});
    const auto rockRidge = Lines(info.out);
    for (const auto& [name, content] : files)
        EXPECT_NE(std::find(rockRidge.begin(), rockRidge.end(), "/" + name), rockRidge.end()) << name << info.out;
    // The Joliet names, cut to fit (isoinfo spells Ж as B6h of ISO 8859-5).
    info = test::Run({"isoinfo", "-J", "-j", "iso8859-5", "-f", "-T", std::to_string(start), "-i", image});
    for (const std::string& path :
         {std::string(104, 'L') + ".txt;1", std::string(104, '\xB6') + ".txt;1", std::string(110, 'F') + "/in.txt;1"})
        EXPECT_NE(info.out.find("/" + path + "\n"), std::string::npos) << path << info.out;

    // xorriso reads the data under the whole names.
    for (const auto& [name, content] : files) {
        const std::string out = tmp / "out.txt";
        run = test::Run({"xorriso", "-report_about", "WARNING", "-load", "sbsector", std::to_string(start), "-indev",
                         image, "-osirrox", "on", "-extract", "/" + name, out});
        ASSERT_EQ(run.exitCode, 0) << name << run.out;
        EXPECT_EQ(test::ReadFile(out), content) << name;
        fs::remove(out);
    }

    // And so does our own import of it.
    ASSERT_TRUE(Import({0, start}));
    EXPECT_FALSE(gaps.Any());
    const auto seen = Imported(tree);
    for (const auto& [name, content] : files) {
        ASSERT_TRUE(seen.count("/" + name)) << name;
        EXPECT_EQ(seen.at("/" + name).size, content.size()) << name;
    }
}

// Hand-made system-use entries, for what writers rarely make and damaged or
// hostile discs do.
using Bytes = std::vector<std::uint8_t>;

Bytes Entry(const char* sig, const Bytes& data) {
    Bytes e{std::uint8_t(sig[0]), std::uint8_t(sig[1]), std::uint8_t(4 + data.size()), 1};
    e.insert(e.end(), data.begin(), data.end());
    return e;
}
Bytes Text(std::uint8_t flags, const std::string& text) {
    Bytes b{flags};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
Bytes Component(std::uint8_t flags, const std::string& text) {
    Bytes b{flags, std::uint8_t(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
Bytes Both32(std::uint32_t v) {
    Bytes b(8);
    for (int i = 0; i < 4; ++i) b[i] = b[7 - i] = std::uint8_t(v >> (8 * i));
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Px(std::uint32_t mode) { return Entry("PX", Cat({Both32(mode), Both32(1), Both32(0), Both32(0), Both32(0)})); }
Bytes Ce(std::uint32_t block, std::uint32_t offset, std::uint32_t length) {
    return Entry("CE", Cat({Both32(block), Both32(offset), Both32(length)}));
}

class CraftedRockRidge {
public:
    CraftedRockRidge() : bytes_(64 * 2048) {
        std::uint8_t* pvd = At(16, 0);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        Put(pvd + 156 + 2, Both32(20));
        Put(pvd + 156 + 10, Both32(2048));
        At(17, 0)[0] = 0xFF;
        std::memcpy(At(17, 1), "CD001", 5);
        const std::string id = "RRIP_1991A";
        const Bytes er = Entry("ER", Cat({Bytes{10, 0, 0, 1}, Bytes(id.begin(), id.end())}));
        pos_ = Record(20, 0, std::string(1, '\0'), 20, 2048, 2, Cat({Entry("SP", {0xBE, 0xEF, 0}), er}));
        pos_ = Record(20, pos_, std::string(1, '\1'), 20, 2048, 2, {});
    }
    // A file record of the root with these entries.
    void File(const std::string& id, std::uint32_t extent, std::uint32_t size, const Bytes& su) {
        pos_ = Record(20, pos_, id, extent, size, 0, su);
    }
    std::uint8_t* At(std::uint32_t sector, std::size_t offset) { return bytes_.data() + sector * 2048 + offset; }
    void Put(std::uint8_t* p, const Bytes& b) { std::memcpy(p, b.data(), b.size()); }
    Bytes& Data() { return bytes_; }

private:
    std::size_t Record(std::uint32_t sector, std::size_t pos, const std::string& id, std::uint32_t extent,
                       std::uint32_t size, std::uint8_t flags, const Bytes& su) {
        std::uint8_t* r = At(sector, pos);
        const std::size_t head = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        const std::size_t len = head + su.size() + (su.size() % 2);
        r[0] = std::uint8_t(len);
        Put(r + 2, Both32(extent));
        Put(r + 10, Both32(size));
        const std::uint8_t date[7] = {120, 1, 2, 3, 4, 5, 0};
        std::memcpy(r + 18, date, 7);
        r[25] = flags;
        r[32] = std::uint8_t(id.size());
        std::memcpy(r + 33, id.data(), id.size());
        if (!su.empty()) std::memcpy(r + head, su.data(), su.size());
        return pos + len;
    }
    Bytes bytes_;
    std::size_t pos_ = 0;
};

// Names continued in a continuation area, links in pieces; and what a
// damaged or hostile disc may hold: a name with "/", a loop of
// continuations, a link without a target, a continuation past the disc.
TEST(RockRidgeCrafted, ContinuationsPiecesAndDamage) {
    CraftedRockRidge disc;
    disc.File("SLASH.TXT;1", 40, 1, Cat({Px(0100600), Entry("NM", Text(0, "a/b"))}));
    disc.File("LONG.TXT;1", 40, 1, Cat({Px(0100600), Entry("NM", Text(1, "lo")), Ce(30, 100, 15)}));
    disc.Put(disc.At(30, 100), Entry("NM", Text(0, "ng.txt")));
    disc.Put(disc.At(30, 111), Bytes(4, 0));
    disc.File("LOOP.TXT;1", 40, 1, Cat({Entry("NM", Text(0, "loop.txt")), Ce(31, 0, 28)}));
    disc.Put(disc.At(31, 0), Ce(31, 0, 28));
    disc.File("NOLINK;1", 40, 1, Cat({Px(0120777), Entry("NM", Text(0, "nolink"))}));
    disc.File("LINK;1", 0, 0,
              Cat({Px(0120777), Entry("NM", Text(0, "link")),
                   Entry("SL", Cat({Bytes{1}, Component(8, ""), Component(0, "etc"), Component(1, "pa")})),
                   Entry("SL", Cat({Bytes{0}, Component(1, "ss"), Component(0, "wd")}))}));
    // A name whose continuation does not read is no name.
    disc.File("HALF.TXT;1", 40, 1, Cat({Entry("NM", Text(1, "ha")), Ce(5001, 0, 20)}));
    disc.File("FAR.TXT;1", 40, 1, Cat({Entry("NM", Text(0, "far.txt")), Ce(5000, 0, 20)}));
    std::memcpy(disc.At(40, 0), "x", 1);

    ImageTree tree;
    tree.ResetImageTree(100, 10);
    MemorySectorReader reader(disc.Data().data(), disc.Data().size());
    SessionImporter importer(tree, reader);
    ASSERT_TRUE(importer.ImportSession(0xFF));
    const auto seen = Imported(tree);
    std::set<std::string> names;
    for (const auto& [path, s] : seen) names.insert(path);
    EXPECT_EQ(names, (std::set<std::string>{"/SLASH.TXT", "/long.txt", "/loop.txt", "/nolink", "/link", "/far.txt",
                                            "/HALF.TXT"}));
    EXPECT_EQ(seen.at("/long.txt").mode, 0100600u);
    EXPECT_EQ(seen.at("/nolink").mode, 0100777u);  // a link without a target is a plain file
    EXPECT_EQ(seen.at("/nolink").size, 1u);
    EXPECT_EQ(seen.at("/link").mode, 0120777u);
    EXPECT_EQ(seen.at("/link").link, "/etc/passwd");
}

}  // namespace
}  // namespace corvana
