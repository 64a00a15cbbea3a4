/*
 * Exercises the in-memory image tree through a gtest fixture. Each test resets the tree, adds
 * folders and files with AddFolder/AddFile or their disc-session variants, and checks the
 * resulting names, links, lookups, limits and reported messages. The fixture routes ReportMessage
 * into a Messages collector, so tests can count reports and read their text and level. The helper
 * File builds a SearchRecord with a fixed DOS timestamp so that decoded dates can be traced. A
 * seeded random test cross-checks FindChild and FindDirectory against linear scans, and the last
 * test builds SearchRecords from real files in a temporary directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <utility>

#include "TestSupport.h"
#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "isofs/Names.h"

namespace corvana {
namespace {

// Builds a listing record. The size defaults to 10, so tests that ignore size still pass a nonzero
// value.
SearchRecord File(const std::string& name, std::uint64_t size = 10) {
    SearchRecord r;
    r.Name = name;
    r.Size = size;
    // DOS packing: years since 1980 in bits 25-31 (24 gives 2004), month in bits 21-24, day in
    // 16-20, hour in 11-15, minute in 5-10, and seconds divided by two in bits 0-4 (4 gives 8 s).
    // DatesFromTheListing decodes exactly these fields.
    r.DosDateTime = (24u << 25) | (3u << 21) | (7u << 16) | (14u << 11) | (5u << 5) | 4u;  // 2004-03-07 14:05:08
    return r;
}

// Records every report as a (text, level) pair in arrival order. Tests assert the count and expect
// level 3 for refusals.
struct Messages {
    std::vector<std::pair<std::string, int>> lines;
    ReportHook Hook() {
        // The lambda captures this, so the collector must outlive every use of the hook. In the
        // fixture, the hook and the tree belong to the same test object.
        return [this](const std::string& t, int k) { lines.emplace_back(t, k); };
    }
};

class ImageTreeTest : public ::testing::Test {
protected:
    // The hook is installed before the reset. The limits are 600000 files and 20000 directories,
    // in the argument order that FileLimit and DirectoryLimitCountsTheRoot rely on. Both limits
    // are far above what these tests add.
    void SetUp() override {
        tree.ReportMessage = messages.Hook();
        tree.ResetImageTree(600000, 20000);
    }
    ImageTree tree;
    Messages messages;
};

TEST_F(ImageTreeTest, ResetLeavesOnlyTheRoot) {
    tree.AddFolder(tree.RootDir(), "Docs", kAttrDirectory);
    tree.AddFile(tree.RootDir(), File("a.txt"), 0, "/x/a.txt");
    // Resetting with tiny limits must discard the folder and file added above and leave a single
    // root record.
    tree.ResetImageTree(10, 5);
    ASSERT_EQ(tree.DirTable.size(), 1u);
    EXPECT_TRUE(tree.FileTable.empty());
    DirEntry* root = tree.RootDir();
    EXPECT_EQ(root->PathKey, "\\");
    EXPECT_EQ(root->ShortName, "CD_ROOT");
    EXPECT_EQ(root->LongName, "CD Root Directory");
    // The root is its own parent. Upward walks, such as PathOf in the import tests, stop on
    // exactly this condition.
    EXPECT_EQ(root->Parent, root);
    EXPECT_EQ(root->FirstChild, nullptr);
    // Both the empty path and a lone backslash resolve to the root.
    EXPECT_EQ(tree.FindDirectory(""), root);
    EXPECT_EQ(tree.FindDirectory("\\"), root);
    EXPECT_EQ(tree.FindDirectory("\\DOCS"), nullptr);
    EXPECT_EQ(tree.FindChild(root, "a.txt"), nullptr);
}

// Re-adding a folder name in any letter case returns the existing DirEntry instead of creating a
// second one.
TEST_F(ImageTreeTest, SameDirectoryTwiceAtAnyDepthIsFoundAgain) {
    DirEntry* docs = tree.AddFolder(tree.RootDir(), "Docs", kAttrDirectory);
    DirEntry* sub = tree.AddFolder(docs, "Sub", kAttrDirectory);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(docs->PathKey, "\\DOCS");
    EXPECT_EQ(sub->PathKey, "\\DOCS\\SUB");
    EXPECT_EQ(ImageTree::DirPathKey(sub), "\\DOCS\\SUB");
    EXPECT_EQ(tree.AddFolder(tree.RootDir(), "DOCS", kAttrDirectory), docs);
    EXPECT_EQ(tree.AddFolder(docs, "sub", kAttrDirectory), sub);
    // Three DirEntries (the root, Docs and Sub) but only two FileEntries. A directory gets a
    // record in its parent's child list, and the root has no parent list to be in.
    EXPECT_EQ(tree.DirTable.size(), 3u);
    EXPECT_EQ(tree.FileTable.size(), 2u);
    // Lookup ignores letter case and a trailing backslash.
    EXPECT_EQ(tree.FindDirectory("\\docs\\Sub\\"), sub);
    EXPECT_EQ(tree.FindDirectory("\\Docs"), docs);
    // Both records of a directory, linked both ways.
    EXPECT_EQ(sub->Parent, docs);
    ASSERT_NE(docs->FirstChild, nullptr);
    EXPECT_EQ(docs->FirstChild->Dir, sub);
    EXPECT_EQ(docs->FirstChild->Attributes, kAttrDirectory);
}

// The long name keeps the text without surrounding backslashes. The short name upper-cases ASCII
// and turns each space, non-ASCII or disallowed character into one underscore, so nine Cyrillic
// letters become nine underscores. It is then cut to 13 characters, for example "VERY_LONG_FOL".
TEST_F(ImageTreeTest, FolderNames) {
    struct Case {
        std::string name, longName, shortName;
    } cases[] = {
        {"\\Photos\\", "Photos", "PHOTOS"},
        {"My files", "My files", "MY_FILES"},
        {"Документы", "Документы", "_________"},
        {"a{b}|~c", "a{b}|~c", "A_B___C"},
        {"very long folder name", "very long folder name", "VERY_LONG_FOL"},
    };
    for (const auto& c : cases) {
        DirEntry* d = tree.AddFolder(tree.RootDir(), c.name, kAttrDirectory);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->LongName, c.longName);
        EXPECT_EQ(d->ShortName, c.shortName);
        // The same short name must also appear on the child-list record reached through Entry.
        EXPECT_EQ(d->Entry->ShortName, c.shortName);
    }
}

// A file name without a dot gets one in both names. Names with a dot are stored as given.
TEST_F(ImageTreeTest, FileNamesGetADot) {
    ASSERT_TRUE(tree.AddFile(tree.RootDir(), File("README"), 0, "/src/README"));
    ASSERT_TRUE(tree.AddFile(tree.RootDir(), File("a.b"), 0, "/src/a.b"));
    ASSERT_TRUE(tree.AddFile(tree.RootDir(), File("Отчёт.doc"), 0, "/src/r"));
    // FindChild compares without regard to ASCII case, so "readme." finds "README.".
    FileEntry* readme = tree.FindChild(tree.RootDir(), "readme.");
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->LongName, "README.");
    EXPECT_EQ(readme->ShortName, "README.");
    FileEntry* ab = tree.FindChild(tree.RootDir(), "A.B");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->LongName, "a.b");
    EXPECT_EQ(ab->ShortName, "A.B");
    FileEntry* report = tree.FindChild(tree.RootDir(), "Отчёт.DOC");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->ShortName, "Отчёт.DOC");  // only ASCII letters are upper-cased
    EXPECT_EQ(report->SourcePath(), "/src/r");
    // A file added with location 0 and a source path belongs to the project, not to the disc.
    EXPECT_FALSE(report->OnDisc);
    // A name from an 8.3 listing is kept as given.
    SearchRecord withAlt = File("long name.text");
    withAlt.AlternateName = "LONGNA~1";
    ASSERT_TRUE(tree.AddFile(tree.RootDir(), withAlt, 0, "/src/l"));
    EXPECT_EQ(tree.FileTable.back()->ShortName, "LONGNA~1.");
}

// Every way a source path relates to the entry's name reads back whole, and
// the files of one folder keep the folder's path once between them.
TEST_F(ImageTreeTest, SourcePathsKeepTheirFolderOnce) {
    // For every case, SourcePath must give back exactly the string passed, including the empty
    // one. HasSource is true only for a nonempty path.
    DirEntry* root = tree.RootDir();
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"a.txt", "/src/a.txt"},           // the name as it is
        {"README", "/src/README"},         // the name got a dot
        {"b.txt", "/src/other-name.txt"},  // another name
        {"c.txt", "c.txt"},                // no folder
        {"d.", "/src/d."},                 // a dot of its own
        {"e", "/src/e."},                  // another name again
        {"f.txt", ""},                     // none
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tree.AddFile(root, File(c.name), 0, c.path)) << c.name;
        EXPECT_EQ(tree.FileTable.back()->SourcePath(), c.path) << c.name;
        EXPECT_EQ(tree.FileTable.back()->HasSource(), *c.path != 0) << c.name;
    }
    // Pointer equality: files from the same folder share one Source object, which holds "/src/".
    EXPECT_EQ(tree.FileTable[0]->Source, tree.FileTable[1]->Source);
    EXPECT_EQ(*tree.FileTable[0]->Source, "/src/");
    // A file moved by a replace takes its new source.
    tree.ReplaceFile = true;
    ASSERT_TRUE(tree.AddFile(root, File("A.TXT"), 0, "/new/A.TXT"));
    EXPECT_EQ(tree.FileTable[0]->SourcePath(), "/new/A.TXT");
    EXPECT_EQ(tree.FileTable[1]->SourcePath(), "/src/README");
}

// Without ReplaceFile, a case-insensitive duplicate is refused and the old entry stays untouched.
TEST_F(ImageTreeTest, ReplaceFileOverwritesInPlace) {
    DirEntry* root = tree.RootDir();
    ASSERT_TRUE(tree.AddFile(root, File("one.txt", 1), 0, "/a/one.txt"));
    ASSERT_TRUE(tree.AddFile(root, File("Two.txt", 2), 0, "/a/Two.txt"));
    ASSERT_TRUE(tree.AddFile(root, File("three.txt", 3), 0, "/a/three.txt"));
    FileEntry* two = tree.FileTable[1];

    EXPECT_FALSE(tree.AddFile(root, File("TWO.TXT", 20), 0, "/b/TWO.TXT"));
    EXPECT_EQ(two->Size, 2u);

    // With ReplaceFile, the same FileEntry object is overwritten in place. It keeps its slot in
    // FileTable and its links in the child list, and takes the new long name, size and source.
    tree.ReplaceFile = true;
    ASSERT_TRUE(tree.AddFile(root, File("TWO.TXT", 20), 0, "/b/TWO.TXT"));
    ASSERT_EQ(tree.FileTable.size(), 3u);
    EXPECT_EQ(tree.FileTable[1], two);
    EXPECT_EQ(root->FirstChild->Next, two);
    EXPECT_EQ(two->Next, tree.FileTable[2]);
    EXPECT_EQ(two->LongName, "TWO.TXT");
    EXPECT_EQ(two->Size, 20u);
    EXPECT_EQ(two->SourcePath(), "/b/TWO.TXT");
    // An imported file replaced by a project file is no longer on the disc.
    ASSERT_TRUE(tree.AddFile(root, File("old.txt", 5), 777, ""));
    EXPECT_TRUE(tree.FileTable.back()->OnDisc);
    EXPECT_EQ(tree.FileTable.back()->IsoLocation, 777u);
    // Replacing that entry with a project file clears OnDisc.
    ASSERT_TRUE(tree.AddFile(root, File("OLD.txt", 6), 0, "/new/OLD.txt"));
    EXPECT_FALSE(tree.FileTable.back()->OnDisc);
}

// The trailing true keeps names that differ only in case as separate entries. Exact repeats are
// still refused with SameName, or return the existing folder.
TEST_F(ImageTreeTest, LocalNamesThatDifferOnlyInCaseAreBothKeptWhenAskedFor) {
    DirEntry* root = tree.RootDir();
    ASSERT_TRUE(tree.AddFile(root, File("readme.txt", 1), 0, "/a/readme.txt", true));
    ASSERT_TRUE(tree.AddFile(root, File("README.TXT", 2), 0, "/a/README.TXT", true));
    EXPECT_FALSE(tree.AddFile(root, File("readme.txt", 3), 0, "/b/readme.txt", true));  // the same name
    EXPECT_EQ(tree.LastRefusal(), AddRefusal::SameName);
    EXPECT_FALSE(tree.AddFile(root, File("README.TXT", 3), 0, "/b/README.TXT", true));
    DirEntry* upper = tree.AddFolder(root, "Docs", kAttrDirectory, true);
    DirEntry* lower = tree.AddFolder(root, "docs", kAttrDirectory, true);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(tree.AddFolder(root, "docs", kAttrDirectory, true), lower);
    EXPECT_EQ(tree.AddFolder(root, "Docs", kAttrDirectory, true), upper);
    // Content of the second folder goes into it, not into its namesake.
    DirEntry* innerLower = tree.AddFolder(lower, "x", kAttrDirectory, true);
    DirEntry* innerUpper = tree.AddFolder(upper, "x", kAttrDirectory, true);
    EXPECT_NE(innerLower, innerUpper);
    EXPECT_EQ(innerUpper->Parent, upper);
    EXPECT_EQ(innerLower->Parent, lower);
    EXPECT_EQ(tree.AddFolder(lower, "x", kAttrDirectory, true), innerLower);

    // A file of the previous session is matched without regard to case.
    ASSERT_TRUE(tree.AddFile(root, File("OLD.TXT", 5), 777, ""));
    EXPECT_FALSE(tree.AddFile(root, File("old.txt", 6), 0, "/new/old.txt", true));
    // As the program runs: project files replace the previous session's, but
    // never each other.
    tree.ReplaceFile = true;
    // With ReplaceFile, the disc's "OLD.TXT" is replaced by "Old.txt". The local "readme.txt" is
    // not replaced by "Readme.txt", which becomes a new entry instead.
    ASSERT_TRUE(tree.AddFile(root, File("Old.txt", 6), 0, "/new/Old.txt", true));
    EXPECT_EQ(tree.FindChild(root, "OLD.TXT")->SourcePath(), "/new/Old.txt");
    ASSERT_TRUE(tree.AddFile(root, File("Readme.txt", 8), 0, "/d/Readme.txt", true));
    EXPECT_EQ(tree.FindChild(root, "readme.txt")->SourcePath(), "/a/readme.txt");
    tree.ReplaceFile = false;
    // Without the flag names are matched as ever.
    EXPECT_FALSE(tree.AddFile(root, File("ReadMe.txt", 7), 0, "/c/ReadMe.txt"));
    EXPECT_EQ(tree.AddFolder(root, "DOCS", kAttrDirectory), upper);

    // After numbering, all six root entries (two readme files, Docs, docs, OLD.TXT and Readme.txt)
    // must have distinct ISO short names. A failed set insert would reveal a clash.
    NumberDirectories(tree);
    std::set<std::string> isoNames;
    for (FileEntry* e = root->FirstChild; e; e = e->Next) EXPECT_TRUE(isoNames.insert(e->ShortName).second);
    EXPECT_EQ(isoNames.size(), 6u);
}

// A file whose name matches an existing folder is refused even with ReplaceFile, and the folder's
// record still points to its DirEntry.
TEST_F(ImageTreeTest, FolderIsNeverReplacedByAFile) {
    tree.ReplaceFile = true;
    DirEntry* dir = tree.AddFolder(tree.RootDir(), "data.bin", kAttrDirectory);
    ASSERT_NE(dir, nullptr);
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File("data.bin"), 0, "/x/data.bin"));
    EXPECT_EQ(dir->Entry->Dir, dir);
    EXPECT_TRUE(dir->Entry->IsDirectory());
}

// The long-name limit is 108 characters and includes the added dot. 104 plus ".txt" passes, 105
// plus ".txt" fails, 107 letters plus a dot passes, and 108 letters fail. Characters are counted,
// not bytes, and these refusals report nothing.
TEST_F(ImageTreeTest, LongNameLimitAndHandler) {
    const std::string name108 = std::string(104, 'n') + ".txt";
    const std::string name109 = std::string(105, 'n') + ".txt";
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File(name108), 0, "/p"));
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File(name109), 0, "/p"));
    // 107 characters and the added dot.
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File(std::string(107, 'm')), 0, "/p"));
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File(std::string(108, 'k')), 0, "/p"));
    // 108 Cyrillic characters are 108 characters, not 216 bytes.
    std::string cyr;
    for (int i = 0; i < 104; ++i) cyr += "ж";
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File(cyr + ".txt"), 0, "/p"));
    EXPECT_TRUE(messages.lines.empty());

    bool sawSkip = false;
    // The handler receives skip already set for the 109-character name. Clearing it overrides the
    // 108 rule, but the Joliet record check still refuses the name and reports one message.
    tree.OnAddFile = [&](const std::string&, std::string&, std::string&, DateTime&, std::uint32_t, std::int64_t,
                         bool& skip) {
        sawSkip = skip;
        skip = false;
    };
    // The handler's word is final for the 108-character rule, but 109
    // characters and ";1" no longer fit a Joliet record (34 + 2 x 111 > 255).
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File(name109), 0, "/p"));
    EXPECT_TRUE(sawSkip);
    EXPECT_EQ(messages.lines.size(), 1u);
    tree.ReplaceFile = false;
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File(name108), 0, "/p"));  // taken
    // The handler renames a short name to 109 characters. The size check runs on the renamed
    // value, so the file is refused and a second message is reported.
    tree.OnAddFile = [&](const std::string&, std::string& longName, std::string&, DateTime&, std::uint32_t,
                         std::int64_t, bool& skip) {
        skip = false;
        longName = std::string(105, 'q') + ".txt";
    };
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File("z.txt"), 0, "/p"));
    EXPECT_EQ(messages.lines.size(), 2u);
}

// A name of the disc's session is another program's: it keeps what a POSIX
// name holds (255 bytes of UTF-8, as Rock Ridge writes it), whatever Joliet
// can spell; a name the user adds keeps the 108-character rule.
TEST_F(ImageTreeTest, DiscNamesKeepWhatAPosixNameHolds) {
    // 116 two-byte letters plus ".txt" make 120 characters in 236 bytes.
    std::string cyrillic;  // 120 characters, 236 bytes
    for (int i = 0; i < 116; ++i) cyrillic += "Ж";
    cyrillic += ".txt";
    struct Case {
        const char* what;
        std::string name;
        bool folder;
        bool fromDisc;
        bool added;
    };
    // Disc entries are limited only by 255 UTF-8 bytes: 255 passes, 256 is refused with
    // NameTooLong, and the limit is the same for files and folders. User entries keep the
    // character limits, so the same 120 characters are refused.
    const Case cases[] = {
        {"200 bytes of the disc", std::string(196, 'a') + ".txt", false, true, true},
        {"120 Cyrillic characters of the disc", cyrillic, false, true, true},
        {"255 bytes without a dot", std::string(255, 'b'), false, true, true},
        {"256 bytes", std::string(252, 'c') + ".txt", false, true, false},
        {"a folder of 255 bytes", std::string(255, 'd'), true, true, true},
        {"a folder of 256 bytes", std::string(256, 'e'), true, true, false},
        {"the user's 120 Cyrillic characters", cyrillic, false, false, false},
        {"the user's folder of 111 characters", std::string(111, 'f'), true, false, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh tree so that earlier names cannot collide.
        tree.ResetImageTree(100, 100);
        SearchRecord record = File(c.name);
        record.AlternateName = MakeShortName(c.name);  // as the import makes it
        if (c.folder) record.Attributes = kAttrDirectory;
        const bool added = c.folder     ? (c.fromDisc ? tree.AddDiscDirectory(tree.RootDir(), record, true)
                                                      : tree.AddFolder(tree.RootDir(), c.name, kAttrDirectory)) != nullptr
                           : c.fromDisc ? tree.AddDiscFile(tree.RootDir(), record, 500, true)
                                        : tree.AddFile(tree.RootDir(), record, 0, "/p/" + c.name);
        EXPECT_EQ(added, c.added) << c.what;
        if (!added) {
            EXPECT_EQ(tree.LastRefusal(), AddRefusal::NameTooLong) << c.what;
            continue;
        }
        // Dotless file names are stored with a dot appended; folder names are stored unchanged.
        const std::string stored = c.name.find('.') == std::string::npos && !c.folder ? c.name + "." : c.name;
        const FileEntry* e = tree.FindChild(tree.RootDir(), stored);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->LongName, stored) << c.what;
        if (!c.folder) {
            // AddDiscFile with location 500 marks the file as on the disc.
            EXPECT_TRUE(e->OnDisc) << c.what;
        }
    }
}

// The Joliet size rule in practice: a 110-character folder fits, while a 111-character one is
// refused with a level-3 message that contains the name. DirTable then holds only the root and the
// accepted folder.
TEST_F(ImageTreeTest, NamesThatNoRecordHoldsAreRefused) {
    // Joliet records hold 110 UTF-16 units at most: 34 + 2 x 110 = 254.
    EXPECT_NE(tree.AddFolder(tree.RootDir(), std::string(110, 'd'), kAttrDirectory), nullptr);
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(tree.AddFolder(tree.RootDir(), std::string(111, 'e'), kAttrDirectory), nullptr);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0].second, 3);
    EXPECT_NE(messages.lines[0].first.find(std::string(111, 'e')), std::string::npos);
    EXPECT_EQ(tree.DirTable.size(), 2u);

    // A handler that lets a long name through: 120 characters + ";1" overflow.
    tree.OnAddFile = [&](const std::string&, std::string&, std::string&, DateTime&, std::uint32_t, std::int64_t,
                         bool& skip) { skip = false; };
    // 116 letters plus ".txt" make 120 characters; with ";1" that is 122 UTF-16 units, and 34 +
    // 244 exceeds 255 bytes.
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File(std::string(116, 'f') + ".txt"), 0, "/long"));
    EXPECT_EQ(messages.lines.size(), 2u);
    // ... and one that renames to something longer than any record.
    tree.OnAddFile = [&](const std::string&, std::string& longName, std::string& shortName, DateTime&, std::uint32_t,
                         std::int64_t, bool&) { shortName = std::string(230, 'S'); };
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File("short.txt"), 0, "/short"));
    EXPECT_EQ(messages.lines.size(), 3u);
    // Three-byte characters make the ISO identifier too long before the Joliet one.
    tree.OnAddFile = nullptr;
    // 80 three-byte characters plus ".txt" make 244 bytes of ISO identifier, which overflows. The
    // Joliet form, at 84 units plus ";1", would still fit.
    std::string cjk;
    for (int i = 0; i < 80; ++i) cjk += "字";
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File(cjk + ".txt"), 0, "/cjk"));
    EXPECT_EQ(messages.lines.size(), 4u);
    EXPECT_EQ(tree.FileTable.size(), 1u);  // only the folder's entry
}

// Sizes at and above 2^32 are kept as 64-bit values, with no report.
TEST_F(ImageTreeTest, FilesOf4GiBAndMoreAreTaken) {
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File("max.bin", 0xFFFFFFFFull), 0, "/max.bin"));
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File("big.bin", 0x100000000ull), 0, "/big.bin"));
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File("huge.bin", 0x2345678900ull), 0, "/huge.bin"));
    EXPECT_TRUE(messages.lines.empty());
    ASSERT_EQ(tree.FileTable.size(), 3u);
    EXPECT_EQ(tree.FileTable[2]->Size, 0x2345678900ull);
}

// The directory limit counts the root: 8190 added folders fill 8191 slots. The next folder is
// refused with a level-3 message, and FileTable holds one record per added folder.
TEST_F(ImageTreeTest, DirectoryLimitCountsTheRoot) {
    tree.ResetImageTree(65535, 8191);
    for (int i = 1; i < 8191; ++i)
        ASSERT_NE(tree.AddFolder(tree.RootDir(), "d" + std::to_string(i), kAttrDirectory), nullptr) << i;
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(tree.DirTable.size(), 8191u);
    EXPECT_EQ(tree.AddFolder(tree.RootDir(), "one more", kAttrDirectory), nullptr);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0].first, ">>> Максимальное количество каталогов - 8191");
    EXPECT_EQ(messages.lines[0].second, 3);
    EXPECT_EQ(tree.FileTable.size(), 8190u);
}

// The file limit of 3 counts folder records too: d, a and b fill it, so c is refused. Folder e
// would need both a DirEntry and a FileEntry, so neither is added. Each refusal reports one
// message.
TEST_F(ImageTreeTest, FileLimit) {
    tree.ResetImageTree(3, 10);
    EXPECT_NE(tree.AddFolder(tree.RootDir(), "d", kAttrDirectory), nullptr);
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File("a"), 0, "/a"));
    EXPECT_TRUE(tree.AddFile(tree.RootDir(), File("b"), 0, "/b"));
    EXPECT_FALSE(tree.AddFile(tree.RootDir(), File("c"), 0, "/c"));
    // A directory needs both records: none is taken.
    EXPECT_EQ(tree.AddFolder(tree.RootDir(), "e", kAttrDirectory), nullptr);
    EXPECT_EQ(tree.DirTable.size(), 2u);
    ASSERT_EQ(messages.lines.size(), 2u);
    EXPECT_EQ(messages.lines[0].first, "Максимальное количество файлов - 3");
    EXPECT_EQ(messages.lines[0].second, 3);
}

// The duplicate check runs before OnAddFile, so renaming to a taken name stores a second
// "taken.txt". The handler sees the source path and the size.
TEST_F(ImageTreeTest, HandlerChangesWhatIsStoredAfterTheDuplicateCheck) {
    DirEntry* root = tree.RootDir();
    ASSERT_TRUE(tree.AddFile(root, File("taken.txt"), 0, "/taken"));
    std::string seenPath;
    std::int64_t seenSize = -1;
    tree.OnAddFile = [&](const std::string& path, std::string& longName, std::string& shortName, DateTime& date,
                         std::uint32_t, std::int64_t size, bool&) {
        seenPath = path;
        seenSize = size;
        longName = "taken.txt";
        shortName = "taken.txt";
        // DateTime is a fractional day count, and the handler's value is stored as given.
        date = 12345.5;
    };
    ASSERT_TRUE(tree.AddFile(root, File("fresh.txt", 77), 0, "/fresh"));
    EXPECT_EQ(seenPath, "/fresh");
    EXPECT_EQ(seenSize, 77);
    FileEntry* stored = tree.FileTable.back();
    EXPECT_EQ(stored->LongName, "taken.txt");
    // The handler's lower-case short name is still upper-cased after the handler returns.
    EXPECT_EQ(stored->ShortName, "TAKEN.TXT");
    EXPECT_EQ(stored->Date, 12345.5);
    // Duplicates are possible now; the first of the child list is the one found.
    EXPECT_EQ(tree.FindChild(root, "TAKEN.TXT"), tree.FileTable.front());
}

TEST_F(ImageTreeTest, DatesFromTheListing) {
    // Now is fixed so that the fallback date can be compared exactly.
    tree.Now = [] { return 40000.25; };
    ASSERT_TRUE(tree.AddFile(tree.RootDir(), File("dated.txt"), 0, "/d"));
    DateParts p = DecodeDateTime(tree.FileTable.back()->Date);
    EXPECT_EQ(p.Year, 2004);
    EXPECT_EQ(p.Month, 3);
    EXPECT_EQ(p.Day, 7);
    EXPECT_EQ(p.Hour, 14);
    EXPECT_EQ(p.Minute, 5);
    EXPECT_EQ(p.Second, 8);
    SearchRecord bad = File("bad.txt");
    // A zero stamp decodes to month 0, which does not convert, so the entry takes Now.
    bad.DosDateTime = 0;  // month 0 does not convert
    ASSERT_TRUE(tree.AddFile(tree.RootDir(), bad, 0, "/b"));
    EXPECT_EQ(tree.FileTable.back()->Date, 40000.25);
}

// The indexes must answer exactly as linear scans would.
TEST_F(ImageTreeTest, LookupsMatchLinearScans) {
    // Seed 7 makes the 2000 steps repeatable. The names include ASCII case pairs and a Cyrillic
    // pair, which AsciiUpper does not fold, so the Cyrillic pair stays distinct.
    std::mt19937 rng(7);
    const char* names[] = {"a", "A", "b.txt", "B.TXT", "c", "Ж", "ж", "long name", "x.y"};
    tree.ReplaceFile = false;
    std::uniform_int_distribution<int> pick(0, 8);
    for (int step = 0; step < 2000; ++step) {
        DirEntry* parent = tree.DirTable[rng() % tree.DirTable.size()];
        const std::string name = names[pick(rng)];
        // A roll of 0 adds a folder, 1 adds a plain file, and 2 or 3 add a file through a renaming
        // handler.
        switch (rng() % 4) {
        case 0:
            tree.AddFolder(parent, name, kAttrDirectory);
            break;
        case 1:
            tree.ReplaceFile = rng() % 2;
            tree.AddFile(parent, File(name), 0, "/" + name);
            break;
        default: {
            // A handler that renames to a possibly taken name makes duplicates.
            const std::string other = names[pick(rng)];
            tree.ReplaceFile = rng() % 2;
            // The handler captures other by reference, so it is cleared before other goes out of
            // scope.
            tree.OnAddFile = [&](const std::string&, std::string& l, std::string&, DateTime&, std::uint32_t,
                                 std::int64_t, bool&) { l = other; };
            tree.AddFile(parent, File(name), 0, "/" + name);
            tree.OnAddFile = nullptr;
        }
        }
        // Checks run at steps 399, 799, 1199, 1599 and 1999.
        if (step % 400 != 399) continue;
        for (DirEntry* d : tree.DirTable) {
            for (const char* n : names) {
                FileEntry* expect = nullptr;
                // The expected answer is the first child, in list order, whose upper-cased long
                // name matches. This is the first-wins rule seen in
                // HandlerChangesWhatIsStoredAfterTheDuplicateCheck.
                for (FileEntry* e = d->FirstChild; e && !expect; e = e->Next)
                    if (AsciiUpper(e->LongName) == AsciiUpper(n)) expect = e;
                ASSERT_EQ(tree.FindChild(d, n), expect) << step << " " << n;
            }
            DirEntry* expectDir = nullptr;
            // The scan starts at index 1 to skip the root, which is also excluded from the check
            // below.
            for (std::size_t i = 1; i < tree.DirTable.size() && !expectDir; ++i)
                if (tree.DirTable[i]->PathKey == AsciiUpper(d->PathKey)) expectDir = tree.DirTable[i];
            if (d != tree.RootDir()) {
                ASSERT_EQ(tree.FindDirectory(d->PathKey), expectDir);
            }
        }
    }
}

TEST(SearchRecordTest, FromTheLocalFileSystem) {
    // In POSIX TZ notation, "UTC-3" means three hours east of UTC, so local time is UTC+3.
    setenv("TZ", "UTC-3", 1);
    tzset();
    test::TempDir dir;
    test::WriteFile(dir / "plain.txt", std::string(5000, 'x'));
    test::WriteFile(dir / ".hidden", "h");
    test::WriteFile(dir / "locked", "r");
    test::MakeDirs(dir / "folder");
    // Mode 0444 should map to kAttrReadOnly, and the leading dot of ".hidden" to kAttrHidden.
    chmod((dir / "locked").c_str(), 0444);
    // 2004-03-07 11:05:08 UTC is 14:05:08 at UTC+3.
    std::tm tm{};
    tm.tm_year = 104;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = 11;
    tm.tm_min = 5;
    tm.tm_sec = 8;
    // timegm reads tm as UTC. Access and modification times are both set to 11:05:08.
    const timeval times[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
    utimes((dir / "plain.txt").c_str(), times);

    SearchRecord r;
    ASSERT_TRUE(MakeSearchRecord(dir / "plain.txt", r));
    EXPECT_EQ(r.Name, "plain.txt");
    EXPECT_TRUE(r.AlternateName.empty());
    EXPECT_EQ(r.Attributes, 0u);
    EXPECT_EQ(r.Size, 5000u);
    // The DOS stamp uses local time, so 11:05:08 UTC appears as 14:05:08. That is the same packed
    // value that File uses.
    EXPECT_EQ(r.DosDateTime, (24u << 25) | (3u << 21) | (7u << 16) | (14u << 11) | (5u << 5) | 4u);
    ASSERT_TRUE(MakeSearchRecord(dir / ".hidden", r));
    EXPECT_EQ(r.Attributes, kAttrHidden);
    ASSERT_TRUE(MakeSearchRecord(dir / "locked", r));
    EXPECT_EQ(r.Attributes, kAttrReadOnly);
    ASSERT_TRUE(MakeSearchRecord(dir / "folder", r));
    EXPECT_EQ(r.Attributes, kAttrDirectory);
    EXPECT_EQ(r.Size, 0u);
    // A missing path makes MakeSearchRecord return false.
    EXPECT_FALSE(MakeSearchRecord(dir / "missing", r));

    std::vector<SearchRecord> items;
    ASSERT_TRUE(ListDirectory(dir.Path(), items));
    // All four created entries are listed, including the hidden file and the folder.
    EXPECT_EQ(items.size(), 4u);
}

}  // namespace
}  // namespace corvana
