#include <gtest/gtest.h>

#include "support/MultiExtentImage.h"
#include "support/Readers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "TestSupport.h"
#include "isofs/ImageLayout.h"
#include "isofs/Names.h"
#include "isofs/SessionImport.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

std::string PathOf(const DirEntry* d) {
    std::string p;
    for (; d->Parent != d; d = d->Parent) p = "/" + d->LongName + p;
    return p;
}

// path -> size for files ("dir" for directories) of an imported tree.
std::map<std::string, std::string> Listing(const ImageTree& tree) {
    std::map<std::string, std::string> out;
    for (const FileEntry* e : tree.FileTable) {
        const std::string path = PathOf(e->Owner) + "/" + e->LongName;
        out[path] = e->Dir ? "dir" : std::to_string(e->Size);
    }
    return out;
}

// File contents read from the disc at each imported file's extent.
std::map<std::string, std::string> Contents(const ImageTree& tree, const std::string& image) {
    std::map<std::string, std::string> out;
    const std::string data = test::ReadFile(image);
    for (const FileEntry* e : tree.FileTable) {
        if (e->Dir) continue;
        const std::uint64_t offset = std::uint64_t{e->IsoLocation} * 2048;
        out[PathOf(e->Owner) + "/" + e->LongName] = e->Size == 0 ? "" : data.substr(offset, e->Size);
    }
    return out;
}

struct Messages {
    std::vector<std::pair<std::string, int>> lines;
    void Attach(ImageTree& tree) {
        tree.ReportMessage = [this](const std::string& t, int k) { lines.emplace_back(t, k); };
    }
};

// A fixture tree with long, Cyrillic and mixed-case names and a folder whose
// records take several sectors.
struct LocalTree {
    test::TempDir dir;
    std::map<std::string, std::string> files;  // path -> content
    LocalTree() {
        Add("/Docs/Report.TXT", "report");
        Add("/Docs/Sub/deep.bin", test::Pattern(100000, 4));
        Add("/Отчёт.doc", "отчёт");
        Add("/empty.dat", "");
        Add("/Документы/файл.txt", "файл");
        for (int i = 0; i < 60; ++i)
            Add("/Many/a fairly long file name number " + std::to_string(i) + ".text", "n" + std::to_string(i));
    }
    void Add(const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(dir.Path() + path).parent_path());
        test::WriteFile(dir.Path() + path, content);
        files[path] = content;
    }
};

class ImportTest : public ::testing::Test {
protected:
    // Builds a session of the local tree (after importing older sessions when
    // given) and writes it into the flat file at its start.
    ImageLayout* Session(const std::string& image, std::uint32_t start, const std::string& localDir, bool joliet = true,
                         std::vector<std::uint32_t> older = {}) {
        tree.ResetImageTree(600000, 20000);
        tree.ReplaceFile = true;
        if (!older.empty()) {
            FileSectorReader disc(image, older);
            SessionImporter importer(tree, disc);
            EXPECT_TRUE(importer.ImportSession(0xFF));
        }
        if (!localDir.empty()) test::AddLocalTree(tree, tree.RootDir(), localDir);
        layout = std::make_unique<ImageLayout>(tree);
        VolumeSettings s;
        s.JolietFileSystem = joliet;
        EXPECT_TRUE(layout->ComputeLayout(0, s, start));
        layout->BuildImageHead(0);
        EXPECT_EQ(test::WriteSession(*layout, tree, image), "");
        return layout.get();
    }
    bool Import(const std::string& image, std::vector<std::uint32_t> starts = {}, std::uint8_t session = 0xFF) {
        tree.ResetImageTree(65535, 8191);
        FileSectorReader disc(image, std::move(starts));
        SessionImporter importer(tree, disc);
        return importer.ImportSession(session);
    }
    static std::map<std::string, std::string> Expected(const LocalTree& local) {
        std::map<std::string, std::string> out;
        for (const auto& [path, content] : local.files) {
            std::string p = path;
            if (fs::path(p).filename().string().find('.') == std::string::npos) p += '.';
            out[p] = std::to_string(content.size());
            for (auto slash = p.rfind('/'); slash > 0; slash = p.rfind('/', slash - 1)) out[p.substr(0, slash)] = "dir";
        }
        return out;
    }

    test::TempDir tmp;
    ImageTree tree;
    std::unique_ptr<ImageLayout> layout;
    Messages messages;
};

TEST_F(ImportTest, ReadsBackOurOwnSession) {
    LocalTree local;
    const std::string image = tmp / "own.iso";
    Session(image, 0, local.dir.Path());
    messages.Attach(tree);
    ASSERT_TRUE(Import(image));
    EXPECT_EQ(Listing(tree), Expected(local));
    auto contents = Contents(tree, image);
    for (const auto& [path, content] : local.files) EXPECT_EQ(contents[path], content) << path;
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], std::make_pair(std::string(">>> Импорт сессии # 1"), 1));
    // Imported entries: on the disc, no source, new short names.
    FileEntry* report = tree.FindChild(tree.RootDir(), "Отчёт.doc");
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->OnDisc);
    EXPECT_TRUE(report->SourcePath().empty());
    EXPECT_EQ(report->ShortName, "_____.DOC");
    DirEntry* many = tree.FindDirectory("\\MANY");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->ChildCount, 60u);  // spread over several sectors
}

TEST_F(ImportTest, ReadsThePrimaryTreeWithoutJoliet) {
    LocalTree local;
    const std::string image = tmp / "iso-only.iso";
    Session(image, 0, local.dir.Path(), false);
    ASSERT_TRUE(Import(image));
    // ISO names: the upper-cased long names of the build.
    EXPECT_NE(tree.FindDirectory("\\DOCS\\SUB"), nullptr);
    FileEntry* deep = tree.FindChild(tree.FindDirectory("\\DOCS\\SUB"), "DEEP.BIN");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->LongName, "DEEP.BIN");
    EXPECT_EQ(deep->Size, 100000u);
    EXPECT_EQ(Contents(tree, image)["/DOCS/SUB/DEEP.BIN"], local.files["/Docs/Sub/deep.bin"]);
    EXPECT_NE(tree.FindChild(tree.RootDir(), "Отчёт.DOC"), nullptr);
    EXPECT_EQ(tree.FileTable.size(), Expected(local).size());
}

TEST_F(ImportTest, MultiSessionPicksTheSessionAndKeepsOldExtents) {
    const std::string image = tmp / "multi.iso";
    test::TempDir s1, s2, s3;
    test::WriteFile(s1 / "first.txt", "one");
    test::WriteFile(s1 / "shared.txt", "old shared");
    test::WriteFile(s2 / "second.txt", "two");
    test::WriteFile(s2 / "shared.txt", "new shared");
    test::WriteFile(s3 / "third.txt", "three");
    Session(image, 0, s1.Path());
    const std::uint32_t firstExtent = layout->FirstFileSector;  // first.txt
    Session(image, 400, s2.Path(), true, {0});
    EXPECT_EQ(layout->FirstFileSector, 400u + 25);
    Session(image, 800, s3.Path(), true, {0, 400});

    ASSERT_TRUE(Import(image, {0, 400, 800}, 0xFF));
    auto contents = Contents(tree, image);
    EXPECT_EQ(contents.size(), 4u);
    EXPECT_EQ(contents["/first.txt"], "one");
    EXPECT_EQ(contents["/second.txt"], "two");
    EXPECT_EQ(contents["/shared.txt"], "new shared");
    EXPECT_EQ(contents["/third.txt"], "three");
    EXPECT_EQ(tree.FindChild(tree.RootDir(), "first.txt")->IsoLocation, firstExtent);

    ASSERT_TRUE(Import(image, {0, 400, 800}, 9));
    EXPECT_EQ(Contents(tree, image).size(), 4u);
    ASSERT_TRUE(Import(image, {0, 400, 800}, 2));
    contents = Contents(tree, image);
    EXPECT_EQ(contents.size(), 3u);
    EXPECT_EQ(contents["/shared.txt"], "new shared");
    ASSERT_TRUE(Import(image, {0, 400, 800}, 1));
    contents = Contents(tree, image);
    EXPECT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents["/shared.txt"], "old shared");

    // The third session reads in isoinfo from its own start as well.
    if (test::HaveProgram("/usr/bin/isoinfo")) {
        auto run = test::Run({"isoinfo", "-i", image, "-T", "800", "-J", "-f"});
        EXPECT_NE(run.out.find("/first.txt;1"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("/third.txt;1"), std::string::npos) << run.out;
        auto data = test::Run({"isoinfo", "-i", image, "-T", "800", "-J", "-x", "/first.txt;1"});
        EXPECT_EQ(data.out, "one");
    }
}

TEST_F(ImportTest, MessagesAndFailures) {
    messages.Attach(tree);
    // No session at all.
    {
        MemorySectorReader empty(nullptr, 0, {});
        struct NoSessions : MemorySectorReader {
            using MemorySectorReader::MemorySectorReader;
            int GetSessionCount() override { return 0; }
        } none(nullptr, 0);
        SessionImporter importer(tree, none);
        EXPECT_FALSE(importer.ImportSession(0xFF));
        SessionImporter zero(tree, empty);
        EXPECT_FALSE(zero.ImportSession(0));
        EXPECT_TRUE(messages.lines.empty());
    }
    // Track information that cannot be read.
    {
        struct NoTrack : MemorySectorReader {
            using MemorySectorReader::MemorySectorReader;
            bool GetTrackStart(int, std::uint32_t&) override { return false; }
        } disc(nullptr, 0, {0, 500});
        SessionImporter importer(tree, disc);
        EXPECT_FALSE(importer.ImportSession(0xFF));
        ASSERT_EQ(messages.lines.size(), 2u);
        EXPECT_EQ(messages.lines[0], std::make_pair(std::string(">>> Импорт сессии # 2"), 1));
        EXPECT_EQ(messages.lines[1], std::make_pair(std::string(">>> Ошибка импорта сессии # 2"), 4));
    }
    // Sectors without any descriptor.
    {
        std::vector<std::uint8_t> blank(40 * 2048);
        MemorySectorReader disc(blank.data(), blank.size());
        SessionImporter importer(tree, disc);
        EXPECT_FALSE(importer.ImportSession(1));
        ASSERT_EQ(messages.lines.size(), 4u);
        EXPECT_EQ(messages.lines[3], std::make_pair(std::string(">>> Ошибка импорта сессии 1 (ISO не найден)"), 4));
    }
}

// Hand-made discs for the rules of the reader and for damaged input.
class CraftedDisc {
public:
    explicit CraftedDisc(std::size_t sectors = 64) : bytes_(sectors * 2048) {}
    std::uint8_t* Sector(std::uint32_t n) { return bytes_.data() + std::size_t{n} * 2048; }
    void Descriptor(std::uint32_t sector, std::uint8_t type, std::uint32_t rootExtent, std::uint32_t rootLength) {
        std::uint8_t* p = Sector(sector);
        p[0] = type;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        if (type == 2) std::memcpy(p + 88, "\x25\x2F\x45", 3);
        Put32(p + 156 + 2, rootExtent);
        Put32(p + 156 + 10, rootLength);
    }
    // Appends a record at pos of the sector; returns the next position.
    std::size_t Record(std::uint32_t sector, std::size_t pos, const std::string& id, std::uint32_t extent,
                       std::uint32_t length, std::uint8_t flags,
                       std::vector<std::uint8_t> date = {104, 3, 7, 14, 5, 8, 0}, int lengthOverride = -1,
                       int idLengthOverride = -1) {
        std::uint8_t* r = Sector(sector) + pos;
        const std::size_t len = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        r[0] = static_cast<std::uint8_t>(lengthOverride >= 0 ? lengthOverride : static_cast<int>(len));
        Put32(r + 2, extent);
        Put32(r + 10, length);
        std::memcpy(r + 18, date.data(), 7);
        r[25] = flags;
        r[32] = static_cast<std::uint8_t>(idLengthOverride >= 0 ? idLengthOverride : static_cast<int>(id.size()));
        std::memcpy(r + 33, id.data(), std::min<std::size_t>(id.size(), 2048 - pos - 33));
        return pos + len;
    }
    std::size_t Dots(std::uint32_t sector, std::uint32_t parent) {
        std::size_t pos = Record(sector, 0, std::string(1, '\0'), sector, 2048, 2);
        return Record(sector, pos, std::string(1, '\1'), parent, 2048, 2);
    }
    // The identifier bytes as they stand, ";" and all (other writers leave it).
    static std::string Ucs2(const std::string& utf8) {
        std::string out;
        for (char16_t u : Utf8ToUtf16(utf8)) {
            out += static_cast<char>(u >> 8);
            out += static_cast<char>(u & 0xFF);
        }
        return out;
    }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    static void Put32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    }
    std::vector<std::uint8_t> bytes_;
};

class CraftedImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.ResetImageTree(65535, 8191);
        tree.Now = [] { return 45000.5; };
        messages.Attach(tree);
    }
    bool Import(std::uint8_t session = 0xFF) {
        MemorySectorReader reader(disc.Bytes().data(), disc.Bytes().size());
        SessionImporter importer(tree, reader);
        return importer.ImportSession(session);
    }
    ImageTree tree;
    CraftedDisc disc;
    Messages messages;
};

TEST_F(CraftedImportTest, PrefersJolietAndConvertsNames) {
    disc.Descriptor(16, 1, 20, 2048);
    disc.Descriptor(17, 2, 21, 2048);
    disc.Descriptor(18, 0xFF, 0, 0);
    std::size_t pos = disc.Dots(20, 20);
    disc.Record(20, pos, "ISONAME.TXT;1", 30, 5, 0);
    pos = disc.Dots(21, 21);
    pos = disc.Record(21, pos, CraftedDisc::Ucs2("Отчёт.doc;1"), 30, 5, 0);
    pos = disc.Record(21, pos, CraftedDisc::Ucs2("README;1"), 31, 6, 1);
    disc.Record(21, pos, CraftedDisc::Ucs2(";;odd;1"), 32, 7, 0);
    ASSERT_TRUE(Import());
    ASSERT_EQ(tree.FileTable.size(), 3u);
    const FileEntry* report = tree.FileTable[0];
    EXPECT_EQ(report->LongName, "Отчёт.doc");
    EXPECT_EQ(report->ShortName, "_____.DOC");
    EXPECT_EQ(report->IsoLocation, 30u);
    EXPECT_TRUE(report->OnDisc);
    EXPECT_EQ(report->Size, 5u);
    const FileEntry* readme = tree.FileTable[1];
    EXPECT_EQ(readme->LongName, "README.");
    EXPECT_EQ(readme->ShortName, "README.");
    EXPECT_EQ(readme->Attributes, kAttrHidden);
    // The cut at ";" looks from the third character on.
    EXPECT_EQ(tree.FileTable[2]->LongName, ";;odd.");
    const DateParts date = DecodeDateTime(report->Date);
    EXPECT_EQ(date.Year, 2004);
    EXPECT_EQ(date.Hour, 14);
    EXPECT_EQ(date.Second, 8);
}

TEST_F(CraftedImportTest, PrimaryTreeRules) {
    disc.Descriptor(16, 1, 20, 4096);
    disc.Descriptor(17, 0xFF, 0, 0);
    disc.Descriptor(18, 2, 40, 2048);  // after the terminator: not seen
    std::size_t pos = disc.Dots(20, 20);
    pos = disc.Record(20, pos, "A", 22, 2048, 2);               // a one-letter directory
    pos = disc.Record(20, pos, std::string(1, '\1'), 0, 0, 2);  // ".." again: skipped wherever it is
    // A CD-ROM XA system-use block at the walk position is stepped over.
    std::uint8_t* xa = disc.Sector(20) + pos;
    std::memcpy(xa, "\0\0\0\0\x8dUXA", 8);
    pos += 14;
    disc.Record(20, pos, "B.TXT;1", 33, 100, 0);
    // The second sector of the root is walked from its start.
    disc.Record(21, 0, "SECOND.TXT;1", 34, 10, 0);
    pos = disc.Dots(22, 20);
    disc.Record(22, pos, "INNER.DAT;1", 35, 1, 0);
    ASSERT_TRUE(Import());
    DirEntry* a = tree.FindDirectory("\\A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ShortName, "A");
    ASSERT_NE(tree.FindChild(a, "INNER.DAT"), nullptr);
    EXPECT_NE(tree.FindChild(tree.RootDir(), "B.TXT"), nullptr);
    EXPECT_NE(tree.FindChild(tree.RootDir(), "SECOND.TXT"), nullptr);
    EXPECT_EQ(tree.FileTable.size(), 4u);
}

TEST_F(CraftedImportTest, LoopsAndSharedExtentsAreReadOnce) {
    disc.Descriptor(16, 1, 20, 2048);
    disc.Descriptor(17, 0xFF, 0, 0);
    std::size_t pos = disc.Dots(20, 20);
    pos = disc.Record(20, pos, "SELF", 20, 2048, 2);  // the root again
    pos = disc.Record(20, pos, "LOOP", 21, 2048, 2);
    disc.Record(20, pos, "TWIN", 21, 2048, 2);  // the same extent once more
    pos = disc.Dots(21, 20);
    pos = disc.Record(21, pos, "BACK", 20, 2048, 2);  // an ancestor
    pos = disc.Record(21, pos, "ME", 21, 2048, 2);    // itself
    disc.Record(21, pos, "F.TXT;1", 30, 1, 0);
    ASSERT_TRUE(Import());
    EXPECT_NE(tree.FindDirectory("\\SELF"), nullptr);
    EXPECT_NE(tree.FindDirectory("\\LOOP\\BACK"), nullptr);
    EXPECT_NE(tree.FindDirectory("\\LOOP\\ME"), nullptr);
    EXPECT_EQ(tree.FindDirectory("\\LOOP\\BACK\\SELF"), nullptr);
    EXPECT_NE(tree.FindChild(tree.FindDirectory("\\LOOP"), "F.TXT"), nullptr);
    EXPECT_EQ(tree.FindDirectory("\\TWIN")->FirstChild, nullptr);
    EXPECT_EQ(tree.DirTable.size(), 6u);
}

TEST_F(CraftedImportTest, DeepChainsAreBounded) {
    CraftedDisc deep(1200);
    deep.Descriptor(16, 1, 20, 2048);
    deep.Descriptor(17, 0xFF, 0, 0);
    for (std::uint32_t s = 20; s < 1190; ++s) {
        std::size_t pos = deep.Dots(s, s - 1);
        deep.Record(s, pos, "D", s + 1, 2048, 2);
    }
    MemorySectorReader reader(deep.Bytes().data(), deep.Bytes().size());
    SessionImporter importer(tree, reader);
    importer.MaxDepth = 100;
    ASSERT_TRUE(importer.ImportSession(1));
    EXPECT_EQ(tree.DirTable.size(), 102u);
}

TEST_F(CraftedImportTest, DamagedRecordsAreNotTrusted) {
    disc.Descriptor(16, 1, 20, 0xFFFFFFFFu);  // a root that claims the whole 32-bit range
    disc.Descriptor(17, 0xFF, 0, 0);
    std::size_t pos = disc.Dots(20, 20);
    pos = disc.Record(20, pos, "GOOD.TXT;1", 30, 3, 0);
    // Identifier longer than its record: skipped, the walk goes on.
    pos = disc.Record(20, pos, "SHORT.TXT;1", 31, 3, 0, {104, 3, 7, 14, 5, 8, 0}, 44, 120);
    // Impossible dates: month 13, day 0, hour 25.
    pos = disc.Record(20, pos, "MONTH.TXT;1", 32, 3, 0, {104, 13, 7, 14, 5, 8, 0});
    pos = disc.Record(20, pos, "DAY.TXT;1", 33, 3, 0, {104, 2, 30, 14, 5, 8, 0});
    pos = disc.Record(20, pos, "HOUR.TXT;1", 34, 3, 0, {104, 2, 3, 25, 61, 99, 0});
    // A file "at sector 0" with data is no file.
    pos = disc.Record(20, pos, "ZERO.TXT;1", 0, 300, 0);
    // A record that runs past the end of the sector ends it.
    disc.Record(20, 2000, "PAST.TXT;1", 35, 3, 0, {104, 3, 7, 14, 5, 8, 0}, 200);
    // Directories whose extents lie past the end of the disc stay empty.
    disc.Record(21, 0, "FAR", 0xFFFFFFF0u, 0xFFFFFFFFu, 2);
    ASSERT_TRUE(Import());
    std::vector<std::string> names;
    for (const FileEntry* e : tree.FileTable) names.push_back(e->LongName);
    EXPECT_EQ(names, (std::vector<std::string>{"GOOD.TXT", "MONTH.TXT", "DAY.TXT", "HOUR.TXT", "FAR"}));
    // An impossible date makes the date part 1899-12-30, which no DOS
    // date-time holds, so the tree takes "now"; an impossible time of day
    // becomes midnight of a good date.
    for (const char* name : {"MONTH.TXT", "DAY.TXT"})
        EXPECT_EQ(tree.FindChild(tree.RootDir(), name)->Date, 45000.5) << name;
    DateTime midnight = 0;
    EncodeDate(2004, 2, 3, midnight);
    EXPECT_EQ(tree.FindChild(tree.RootDir(), "HOUR.TXT")->Date, midnight);
    EXPECT_NE(tree.FindChild(tree.RootDir(), "GOOD.TXT")->Date, 45000.5);
}

TEST_F(CraftedImportTest, OverlongIdentifiersAreReported) {
    disc.Descriptor(16, 1, 20, 2048);
    disc.Descriptor(17, 2, 21, 2048);
    disc.Descriptor(18, 0xFF, 0, 0);
    disc.Dots(20, 20);
    std::size_t pos = disc.Dots(21, 21);
    std::string name = std::string(106, 'x') + ";1";  // 216 bytes in UCS-2
    pos = disc.Record(21, pos, CraftedDisc::Ucs2(name), 30, 1, 0);
    disc.Record(21, pos, CraftedDisc::Ucs2(std::string(105, 'y') + ";1"), 31, 1, 0);  // 214 bytes: fine
    ASSERT_TRUE(Import());
    ASSERT_EQ(messages.lines.size(), 2u);
    // UCS-2 of ASCII starts with a zero byte, so the text ends right there.
    EXPECT_EQ(messages.lines[1],
              std::make_pair(std::string("Ошибка импорта сессии. Длинна имени файла превышает 120 символов\n\r"), 4));
    // The 105-character name is imported; AddFile's own rules take it from there.
    EXPECT_EQ(tree.FileTable.size(), 1u);

    // The primary tree refuses 240 bytes and more.
    CraftedDisc iso;
    iso.Descriptor(16, 1, 20, 2048);
    iso.Descriptor(17, 0xFF, 0, 0);
    pos = iso.Dots(20, 20);
    // No record can hold 240 bytes: a damaged one says so with a length of 255.
    pos = iso.Record(20, pos, std::string(221, 'K'), 31, 1, 0);
    iso.Record(20, pos, std::string(240, 'L'), 30, 1, 0, {104, 3, 7, 14, 5, 8, 0}, 255);
    tree.ResetImageTree(100, 100);
    messages.lines.clear();
    MemorySectorReader reader(iso.Bytes().data(), iso.Bytes().size());
    SessionImporter importer(tree, reader);
    ASSERT_TRUE(importer.ImportSession(1));
    // The walk goes on inside the damaged name, where "records" of 'L' bytes
    // point far past the end of the disc: refused, not listed.
    ASSERT_EQ(messages.lines.size(), 3u);
    EXPECT_EQ(messages.lines[1].first,
              "Ошибка импорта сессии. Длинна имени файла превышает 120 символов\n\r" + std::string(240, 'L'));
    EXPECT_EQ(messages.lines[2].first.rfind("Файл за пределами диска пропущен: ", 0), 0u);
    // The 221-byte name is another program's: kept whole.
    ASSERT_EQ(tree.FileTable.size(), 1u);
    EXPECT_EQ(tree.FileTable[0]->LongName, std::string(221, 'K') + ".");
}

TEST_F(CraftedImportTest, DirectoryLimitDropsTheRest) {
    tree.ResetImageTree(100, 2);
    disc.Descriptor(16, 1, 20, 2048);
    disc.Descriptor(17, 0xFF, 0, 0);
    std::size_t pos = disc.Dots(20, 20);
    pos = disc.Record(20, pos, "ONE", 21, 2048, 2);
    disc.Record(20, pos, "TWO", 22, 2048, 2);
    pos = disc.Dots(21, 20);
    disc.Record(21, pos, "IN1.TXT;1", 30, 1, 0);
    pos = disc.Dots(22, 20);
    disc.Record(22, pos, "IN2.TXT;1", 31, 1, 0);
    ASSERT_TRUE(Import());
    EXPECT_EQ(tree.DirTable.size(), 2u);
    EXPECT_EQ(tree.FileTable.size(), 2u);  // ONE and its file
    ASSERT_EQ(messages.lines.size(), 2u);
    EXPECT_EQ(messages.lines[1].first, ">>> Максимальное количество каталогов - 2");
}

// Other writers may leave a ";" inside a Joliet name: only a trailing
// version (";" and digits) of a file is removed, never what follows the
// first ";", and a folder keeps its name whole.
TEST_F(CraftedImportTest, JolietNamesAreCutOnlyAtTheirVersion) {
    disc.Descriptor(16, 1, 20, 2048);
    disc.Descriptor(17, 2, 21, 2048);
    disc.Descriptor(18, 0xFF, 0, 0);
    disc.Dots(20, 20);
    std::size_t pos = disc.Dots(21, 21);
    pos = disc.Record(21, pos, CraftedDisc::Ucs2("notes;v2.txt;1"), 30, 1, 0);
    pos = disc.Record(21, pos, CraftedDisc::Ucs2("report;draft.txt"), 31, 1, 0);
    pos = disc.Record(21, pos, CraftedDisc::Ucs2("data;7.bin;32767"), 32, 1, 0);
    pos = disc.Record(21, pos, CraftedDisc::Ucs2("odd.txt;123456"), 33, 1, 0);
    disc.Record(21, pos, CraftedDisc::Ucs2("dir;1"), 22, 2048, 2);
    disc.Dots(22, 21);
    ASSERT_TRUE(Import());
    std::vector<std::string> names;
    for (const FileEntry* e : tree.FileTable) names.push_back(e->LongName);
    EXPECT_EQ(names,
              (std::vector<std::string>{"notes;v2.txt", "report;draft.txt", "data;7.bin", "odd.txt;123456", "dir;1"}));
}

// A root that does not read is no tree: a Joliet one gives way to the ISO
// 9660 tree of the same session, an ISO 9660 one to the Joliet tree (whose
// names come without the POSIX attributes, which is said), and without a
// readable root at all the import fails instead of passing for an empty
// session.
TEST_F(CraftedImportTest, UnreadableRootsFallBackOrFail) {
    struct Case {
        const char* what;
        std::uint32_t jolietRoot;  // 0: no Joliet descriptor
        std::uint32_t isoRoot;
        bool imported;
        bool fallback;    // to the ISO 9660 tree
        bool jolietOnly;  // to the Joliet tree
    };
    const Case cases[] = {
        {"Joliet root past the end", 100, 20, true, true, false},
        {"Joliet root without its dot records", 23, 20, true, true, false},
        {"both roots past the end", 100, 200, false, true, false},
        {"primary root past the end", 0, 100, false, false, false},
        {"primary root of zeros", 0, 23, false, false, false},
        {"both whole", 21, 20, true, false, false},
        {"primary root past the end, Joliet whole", 21, 100, true, false, true},
        {"primary root of zeros, Joliet whole", 21, 23, true, false, true},
    };
    for (const Case& c : cases) {
        CraftedDisc d;
        d.Descriptor(16, 1, c.isoRoot, 2048);
        if (c.jolietRoot) d.Descriptor(17, 2, c.jolietRoot, 2048);
        d.Descriptor(18, 0xFF, 0, 0);
        d.Record(20, d.Dots(20, 20), "OLD.TXT;1", 30, 1, 0);
        d.Record(21, d.Dots(21, 21), CraftedDisc::Ucs2("old file.txt;1"), 30, 1, 0);
        tree.ResetImageTree(100, 100);
        messages.lines.clear();
        MemorySectorReader reader(d.Bytes().data(), d.Bytes().size());
        SessionImporter importer(tree, reader);
        EXPECT_EQ(importer.ImportSession(1), c.imported) << c.what;
        EXPECT_EQ(importer.Gaps().jolietUnreadable, c.fallback) << c.what;
        EXPECT_EQ(importer.Gaps().isoUnreadable, c.jolietOnly) << c.what;
        EXPECT_EQ(importer.Gaps().Entries(), 0u) << c.what;
        const auto said = std::count(
            messages.lines.begin(), messages.lines.end(),
            std::pair<std::string, int>(">>> Корневой каталог ISO 9660 сессии 1 не читается: читается дерево Joliet, "
                                        "права доступа, времена и ссылки файлов теряются",
                                        3));
        EXPECT_EQ(said, c.jolietOnly ? 1 : 0) << c.what;
        if (!c.imported) continue;
        ASSERT_EQ(tree.FileTable.size(), 1u) << c.what;
        EXPECT_EQ(tree.FileTable[0]->LongName, c.fallback ? "OLD.TXT" : "old file.txt") << c.what;
        EXPECT_EQ(importer.Gaps().Any(), c.fallback || c.jolietOnly) << c.what;
    }
}

// Each reason for leaving an entry out is counted, so that a cut tree is
// never taken for the whole session.
TEST_F(CraftedImportTest, WhatIsLeftOutIsCountedByReason) {
    struct Case {
        const char* what;
        std::function<void(CraftedDisc&, std::size_t)> records;  // into the root sector 20, after the dots
        std::uint32_t ImportGaps::*field;
        const char* place;  // where the gap is noted
        std::uint32_t files = 65535;
    };
    const std::vector<Case> cases = {
        {"a folder whose sector is past the end",
         [](CraftedDisc& d, std::size_t pos) { d.Record(20, pos, "FAR", 100, 2048, 2); },
         &ImportGaps::unreadableSectors, "/FAR"},
        {"a folder pointing at the root",
         [](CraftedDisc& d, std::size_t pos) { d.Record(20, pos, "SELF", 20, 2048, 2); }, &ImportGaps::repeatedFolders,
         "/SELF"},
        {"an identifier overrunning its record",
         [](CraftedDisc& d, std::size_t pos) {
             d.Record(20, pos, "SHORT.TXT;1", 31, 3, 0, {104, 3, 7, 14, 5, 8, 0}, 44, 120);
         },
         &ImportGaps::damagedRecords, "/"},
        {"data at sector 0", [](CraftedDisc& d, std::size_t pos) { d.Record(20, pos, "ZERO.TXT;1", 0, 300, 0); },
         &ImportGaps::damagedRecords, "/ZERO.TXT"},
        {"4 GiB claimed on a 64-sector disc",
         [](CraftedDisc& d, std::size_t pos) { d.Record(20, pos, "HUGE.BIN;1", 40, 0xFFFFFFFFu, 0); },
         &ImportGaps::pastEnd, "/HUGE.BIN"},
        {"one sector past the end",
         [](CraftedDisc& d, std::size_t pos) { d.Record(20, pos, "EDGE.BIN;1", 63, 2049, 0); }, &ImportGaps::pastEnd,
         "/EDGE.BIN"},
        {"two records of one name",
         [](CraftedDisc& d, std::size_t pos) {
             pos = d.Record(20, pos, "SAME.TXT;1", 30, 1, 0);
             d.Record(20, pos, "SAME.TXT;1", 31, 1, 0);
         },
         &ImportGaps::sameNames, "/SAME.TXT"},
        {"more files than the limit",
         [](CraftedDisc& d, std::size_t pos) {
             pos = d.Record(20, pos, "ONE.TXT;1", 30, 1, 0);
             d.Record(20, pos, "TWO.TXT;1", 31, 1, 0);
         },
         &ImportGaps::overLimit, "/TWO.TXT", 1},
    };
    for (const Case& c : cases) {
        CraftedDisc d;
        d.Descriptor(16, 1, 20, 2048);
        d.Descriptor(17, 0xFF, 0, 0);
        c.records(d, d.Dots(20, 20));
        tree.ResetImageTree(c.files, 100);
        MemorySectorReader reader(d.Bytes().data(), d.Bytes().size());
        SessionImporter importer(tree, reader);
        EXPECT_TRUE(importer.ImportSession(1)) << c.what;
        EXPECT_EQ(importer.Gaps().*c.field, 1u) << c.what;
        EXPECT_EQ(importer.Gaps().Entries(), 1u) << c.what;
        ASSERT_EQ(importer.Gaps().places.size(), 1u) << c.what;
        EXPECT_EQ(importer.Gaps().places[0].path, c.place) << c.what;
    }

    // A whole tree has no gaps; a file that ends exactly at the end is whole.
    CraftedDisc d;
    d.Descriptor(16, 1, 20, 2048);
    d.Descriptor(17, 0xFF, 0, 0);
    d.Record(20, d.Dots(20, 20), "LAST.BIN;1", 63, 2048, 0);
    tree.ResetImageTree(100, 100);
    MemorySectorReader reader(d.Bytes().data(), d.Bytes().size());
    SessionImporter importer(tree, reader);
    ASSERT_TRUE(importer.ImportSession(1));
    EXPECT_FALSE(importer.Gaps().Any());
    EXPECT_EQ(tree.FileTable.size(), 1u);

    // A cancel stops the reading and says so.
    tree.ResetImageTree(100, 100);
    importer.Cancelled = [] { return true; };
    importer.ImportSession(1);
    EXPECT_TRUE(importer.Gaps().cancelled);
    EXPECT_TRUE(importer.Gaps().Any());
    EXPECT_TRUE(tree.FileTable.empty());
}

// A file recorded in several extents is one file: its size the sum, its data
// the extents one after the other; in the ISO 9660 tree and in Joliet. The
// readers of the field agree on the fixture.
TEST(MultiExtentImport, ExtentsJoinIntoOneFile) {
    test::TempDir tmp;
    for (const bool joliet : {false, true}) {
        SCOPED_TRACE(joliet ? "Joliet" : "ISO 9660");
        std::vector<testsupport::ExtentFile> files = {
            {"BIG.BIN;1", {2048, 4096, 1000}, {}}, {"ONE.TXT;1", {10}, {}}, {"EVEN.BIN;1", {2048, 2048}, {}}};
        const std::string image = tmp / "multi.iso";
        ASSERT_TRUE(testsupport::MakeMultiExtentImage(image, files, joliet));
        ImageTree tree;
        tree.ResetImageTree(100, 10);
        FileSectorReader disc(image);
        SessionImporter importer(tree, disc);
        ASSERT_TRUE(importer.ImportSession(0xFF));
        EXPECT_FALSE(importer.Gaps().Any());
        const auto contents = Contents(tree, image);
        EXPECT_EQ(contents.size(), 3u);
        EXPECT_EQ(contents.at("/BIG.BIN"), files[0].content);
        EXPECT_EQ(contents.at("/BIG.BIN").size(), 7144u);
        EXPECT_EQ(contents.at("/ONE.TXT"), files[1].content);
        EXPECT_EQ(contents.at("/EVEN.BIN"), files[2].content);
        EXPECT_EQ(ImportedDataEnd(tree), 30u + 4 + 1 + 2);
    }
    // xorriso reads the fixture the same way.
    if (!test::HaveProgram("/usr/bin/xorriso")) CORVANA_READER_MISSING("xorriso");
    std::vector<testsupport::ExtentFile> files = {{"BIG.BIN;1", {2048, 4096, 1000}, {}}};
    const std::string image = tmp / "check.iso";
    ASSERT_TRUE(testsupport::MakeMultiExtentImage(image, files));
    const std::string out = tmp / "big.out";
    auto run = test::Run(
        {"xorriso", "-report_about", "FAILURE", "-indev", image, "-osirrox", "on", "-extract", "/BIG.BIN", out});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(test::ReadFile(out), files[0].content);
}

// Extents that do not make one file are not taken for one: a gap between
// them, a part that is not whole sectors, a last part that never comes, a
// file that ends before the next begins. What follows is read as usual.
TEST_F(CraftedImportTest, BrokenExtentChainsAreLeftOutAndCounted) {
    struct Part {
        std::string id;
        std::uint32_t extent, size;
        std::uint8_t flags;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"gap", {{"A;1", 40, 2048, 0x80}, {"A;1", 42, 100, 0}, {"B;1", 45, 5, 0}}, {"/B."}},
        {"part sector", {{"A;1", 40, 1000, 0x80}, {"A;1", 41, 100, 0}, {"B;1", 45, 5, 0}}, {"/B."}},
        {"no last part", {{"A;1", 40, 2048, 0x80}, {"B;1", 45, 5, 0}}, {"/B."}},
        {"never ends", {{"B;1", 45, 5, 0}, {"A;1", 40, 2048, 0x80}, {"A;1", 41, 2048, 0x80}}, {"/B."}},
        {"then one", {{"A;1", 40, 2048, 0x80}, {"A;1", 42, 2048, 0x80}, {"A;1", 43, 5, 0}, {"B;1", 45, 5, 0}}, {"/B."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disc = CraftedDisc();
        tree.ResetImageTree(65535, 8191);
        disc.Descriptor(16, 1, 20, 2048);
        disc.Descriptor(17, 0xFF, 0, 0);
        std::size_t pos = disc.Dots(20, 20);
        for (const Part& p : c.parts) pos = disc.Record(20, pos, p.id, p.extent, p.size, p.flags);
        MemorySectorReader reader(disc.Bytes().data(), disc.Bytes().size());
        SessionImporter importer(tree, reader);
        ASSERT_TRUE(importer.ImportSession(0xFF));
        std::vector<std::string> kept;
        for (const auto& [path, size] : Listing(tree)) kept.push_back(path);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(importer.Gaps().damagedRecords, 1u);
        ASSERT_EQ(importer.Gaps().places.size(), 1u);
        EXPECT_EQ(importer.Gaps().places[0].path, "/A");
    }
}

// Sessions made by other programs.
class ForeignImageTest : public ImportTest {
protected:
    void Check(const std::vector<std::string>& tool, bool joliet) {
        if (!test::HaveProgram(tool[0])) CORVANA_READER_MISSING(tool[0]);
        LocalTree local;
        const std::string image = tmp / "foreign.iso";
        std::vector<std::string> argv = tool;
        for (auto& a : argv) {
            if (a == "@OUT") a = image;
            if (a == "@IN") a = local.dir.Path();
        }
        auto run = test::Run(argv);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        ASSERT_TRUE(Import(image));
        auto contents = Contents(tree, image);
        if (joliet) {
            EXPECT_EQ(Listing(tree), Expected(local));
            for (const auto& [path, content] : local.files) EXPECT_EQ(contents[path], content) << path;
        } else {
            // Names follow the other program's ISO rules; the data must match.
            std::multiset<std::string> expected, seen;
            for (const auto& [path, content] : local.files) expected.insert(content);
            for (const auto& [path, content] : contents) seen.insert(content);
            EXPECT_EQ(seen, expected);
            EXPECT_NE(tree.FindDirectory("\\DOCS\\SUB"), nullptr);
        }
    }
};

TEST_F(ForeignImageTest, GenisoimageWithJoliet) {
    Check({"/usr/bin/genisoimage", "-quiet", "-J", "-joliet-long", "-input-charset", "utf-8", "-o", "@OUT", "@IN"},
          true);
}

TEST_F(ForeignImageTest, GenisoimageWithoutJoliet) {
    Check({"/usr/bin/genisoimage", "-quiet", "-input-charset", "utf-8", "-o", "@OUT", "@IN"}, false);
}

TEST_F(ForeignImageTest, XorrisoWithJoliet) {
    Check({"/usr/bin/xorriso", "-report_about", "FAILURE", "-outdev", "@OUT", "-joliet", "on", "-map", "@IN", "/"},
          true);
}

TEST_F(ForeignImageTest, XorrisoWithoutJoliet) {
    Check({"/usr/bin/xorriso", "-report_about", "FAILURE", "-outdev", "@OUT", "-rockridge", "off", "-map", "@IN", "/"},
          false);
}

}  // namespace
}  // namespace corvana
