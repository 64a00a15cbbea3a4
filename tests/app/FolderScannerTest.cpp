// The folder scanner, through the add command: what it takes and what it leaves out.
#include "ProjectTreeFixture.h"

#include "app/FolderScanner.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>

using namespace corvana::app;
using namespace corvana::app::testing;

namespace {

// The superuser reads every folder: for its life this thread gives up the
// capabilities that let it (they stay permitted and come back at the end).
class WithoutReadOverride {
public:
    // Reads this thread's capabilities into saved_. If that read fails the constructor returns
    // with dropped_ false, so the destructor does nothing and the test runs with whatever rights
    // it had.
    WithoutReadOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // With version 3 the capabilities come as two 32-bit words, and both bits cleared here sit
        // in the first. Only the effective set changes; the permitted set keeps them, which is
        // what lets the destructor's capset bring them back.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutReadOverride() {
        // Restores only after a successful drop, so a failed capset is never followed by a
        // restore.
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would run the restore twice, so copying is forbidden.
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    // A pid of 0 in the header means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// Besides the ordinary file and folders, the folder holds a dangling link, a link to itself, a
// link from Sub to its parent, a named pipe and a file whose name is not UTF-8, and none of these
// may appear in the project.
TEST_F(ProjectTreeTest, WhatAFolderScanLeavesOut) {
    const QString top = MakeDir(QStringLiteral("Top"));
    MakeFile(QStringLiteral("Top/real.txt"), 4);
    MakeFile(QStringLiteral("Top/.hidden"), 1);
    MakeFile(QStringLiteral("Top/RECYCLED/x"), 1);  // no system attribute here: an ordinary folder
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(top + "/link.txt").constData()), 0);
    ASSERT_EQ(::symlink("missing", QFile::encodeName(top + "/dangling").constData()), 0);
    MakeDir(QStringLiteral("Top/Sub"));
    ASSERT_EQ(::symlink(".", QFile::encodeName(top + "/self").constData()), 0);       // to itself
    ASSERT_EQ(::symlink("..", QFile::encodeName(top + "/Sub/back").constData()), 0);  // to an ancestor
    ASSERT_EQ(::mkfifo(QFile::encodeName(top + "/pipe").constData(), 0600), 0);
    const QByteArray latin1Name = QFile::encodeName(top) + "/caf\xe9.txt";  // not UTF-8
    { QFile f(QFile::decodeName(latin1Name)); }
    FILE* raw = std::fopen(latin1Name.constData(), "w");
    ASSERT_NE(raw, nullptr);
    std::fclose(raw);

    tree_->AddFiles({top});
    // Folders come before files, each group in name order. The dangling link, the self link, the
    // pipe and the Latin-1 name are absent, and link.txt is followed to its target.
    EXPECT_EQ(Children(Node("Top")), (QStringList{"RECYCLED", "Sub", ".hidden", "link.txt", "real.txt"}));
    // Sub is empty because its only entry is a link to an ancestor, which would loop.
    EXPECT_EQ(Node("Top/Sub")->ChildCount(), 0);
    EXPECT_EQ(Node("Top/.hidden")->Cat().FileInfo.Attributes & kAttrHidden, kAttrHidden);
    EXPECT_EQ(Node("Top/real.txt")->Cat().FileInfo.Attributes & kAttrHidden, 0u);
    // A followed link takes its target's size: 4 bytes, as real.txt.
    EXPECT_EQ(Node("Top/link.txt")->Cat().FileInfo.Size, 4);
    // 3 folders (Top, RECYCLED, Sub), 4 files (real.txt, .hidden, RECYCLED/x, link.txt) and 4 + 1
    // + 1 + 4 = 10 bytes.
    ExpectCounters(3, 4, 10);
    // The file whose name is not UTF-8 is named in one warning.
    ASSERT_EQ(port_.messages.size(), 1u);
    EXPECT_FALSE(port_.messages[0].error);
    EXPECT_TRUE(port_.messages[0].text.contains(QStringLiteral("UTF-8")));
}

// A project keeps one string per source folder, not a full path per file:
// the paths are whole, and the files of one folder share their folder's text.
TEST_F(ProjectTreeTest, FilesOfOneFolderShareTheFolderPath) {
    const QString top = MakeDir(QStringLiteral("Top"));
    MakeFile(QStringLiteral("Top/a.txt"), 1);
    MakeFile(QStringLiteral("Top/b.txt"), 2);
    MakeFile(QStringLiteral("Top/Sub/c.txt"), 3);
    const QString single = MakeFile(QStringLiteral("alone.txt"), 4);

    tree_->AddFiles({top, single});
    const PCat& a = Node("Top/a.txt")->Cat();
    const PCat& b = Node("Top/b.txt")->Cat();
    EXPECT_EQ(a.SourcePath(), top + "/a.txt");
    EXPECT_EQ(b.SourcePath(), top + "/b.txt");
    EXPECT_EQ(Node("Top/Sub/c.txt")->Cat().SourcePath(), top + "/Sub/c.txt");
    EXPECT_EQ(Node("alone.txt")->Cat().SourcePath(), single);
    // Equal data pointers show that the two files share one folder string. The pointer for the
    // file in Sub differs, so each folder has its own string.
    EXPECT_EQ(a.SourceFolder.constData(), b.SourceFolder.constData());
    EXPECT_NE(a.SourceFolder.constData(), Node("Top/Sub/c.txt")->Cat().SourceFolder.constData());
}

// 0xFFFFFFFF is the largest size that fits in 32 bits and 0x100000000 is one past it. Both must be
// taken whole, from inside a folder and as a path added by itself.
TEST_F(ProjectTreeTest, FilesOf4GiBAndMoreAreTaken) {
    const QString small = MakeFile(QStringLiteral("Big/small.txt"), 3);
    for (const auto& [name, size] : {std::pair{"Big/limit.bin", 0xFFFFFFFFLL}, std::pair{"Big/huge.bin", 0x100000000LL},
                                     std::pair{"huge2.bin", 0x100000000LL}}) {
        QFile f(dir_.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));  // sparse: no space is used
    }
    tree_->AddFiles({dir_.filePath("Big"), dir_.filePath("huge2.bin")});
    EXPECT_EQ(Children(Node("Big")), (QStringList{"huge.bin", "limit.bin", "small.txt"}));
    ASSERT_NE(Node("huge2.bin"), nullptr);
    EXPECT_EQ(Node("huge2.bin")->Cat().FileInfo.Size, 0x100000000LL);
    EXPECT_EQ(Node("Big/small.txt")->Cat().SourcePath(), small);
    // One folder (Big), four files (small, limit, huge, huge2), and their sizes summed in 64 bits
    // without wrapping.
    ExpectCounters(1, 4, 0xFFFFFFFFLL + 3 + 2 * 0x100000000LL);
    EXPECT_TRUE(port_.messages.empty());
    EXPECT_TRUE(tree_->LeftOut().empty());
}

TEST_F(ProjectTreeTest, MissingPathsAddNothingSilently) {
    // A missing path, an empty path and a missing path with a trailing slash are all passed; none
    // adds a node or a message.
    tree_->AddFiles({dir_.filePath(QStringLiteral("nope")), QString(), dir_.filePath(QStringLiteral("nope/"))});
    EXPECT_EQ(tree_->Root()->ChildCount(), 0);
    EXPECT_TRUE(port_.messages.empty());
}

TEST_F(ProjectTreeTest, FileRecordOfAnAddedFile) {
    const QString path = MakeFile(QStringLiteral("ro.txt"), 7);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    const QDateTime when(QDate(2023, 6, 1), QTime(10, 20, 31));
    QFile f(path);
    // The file is opened read-only because its write permission is already removed.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();

    tree_->AddFiles({path});
    const FileRecord& r = Node("ro.txt")->Cat().FileInfo;
    EXPECT_EQ(r.Name, "ro.txt");
    // A file readable only by its owner maps to the read-only attribute and no other.
    EXPECT_EQ(r.Attributes, kAttrReadOnly);
    EXPECT_EQ(r.Size, 7);
    // The time was set to 10:20:31 and comes back as 10:20:30, because the DOS format stores
    // seconds in steps of two.
    EXPECT_EQ(LocalFromDosDateTime(r.DosDateTime), QDateTime(QDate(2023, 6, 1), QTime(10, 20, 30)));
}

// Every reason an item is left out, with its path, in the list the burn shows.
TEST_F(ProjectTreeTest, LeftOutListPerReason) {
    const QString top = MakeDir(QStringLiteral("Top"));
    MakeFile(QStringLiteral("Top/ok.txt"), 2);
    struct Row {
        QString relative;
        LeftOutReason reason;
    };
    std::vector<Row> rows;
    const QByteArray latin1Name = QFile::encodeName(top) + "/caf\xe9.txt";
    FILE* raw = std::fopen(latin1Name.constData(), "w");
    ASSERT_NE(raw, nullptr);
    std::fclose(raw);
    // The expected path is the decoded name relative to the temporary folder: its prefix and the
    // slash after it are cut off.
    rows.push_back({QFile::decodeName(latin1Name).mid(dir_.path().size() + 1), LeftOutReason::NameEncoding});
    // 116 letters plus ".txt" make a 120-character name, to be left out as too long.
    const QString longFile = QString(116, QLatin1Char('f')) + QStringLiteral(".txt");
    MakeFile(QStringLiteral("Top/") + longFile, 1);
    rows.push_back({QStringLiteral("Top/") + longFile, LeftOutReason::NameTooLong});
    const QString longFolder = QString(120, QLatin1Char('d'));
    MakeFile(QStringLiteral("Top/Sub/") + longFolder + QStringLiteral("/inside.txt"), 1);
    // The overlong folder is listed itself, not the file inside it, and Sub is left with no
    // children.
    rows.push_back({QStringLiteral("Top/Sub/") + longFolder, LeftOutReason::NameTooLong});
    // The superuser reads everything: no row of unreadable items for him.
    if (::geteuid() != 0) {
        const QString locked = MakeFile(QStringLiteral("Top/locked.txt"), 1);
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        rows.push_back({QStringLiteral("Top/locked.txt"), LeftOutReason::Unreadable});
        const QString closed = MakeDir(QStringLiteral("Top/Closed"));
        MakeFile(QStringLiteral("Top/Closed/secret.txt"), 1);
        ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::Permissions()));
        rows.push_back({QStringLiteral("Top/Closed"), LeftOutReason::Unreadable});
    }

    tree_->AddFiles({top});
    std::set<std::pair<QString, int>> expected, found;
    // Reasons are compared as ints inside sets, so the order of the list does not matter, only
    // each path with its reason.
    for (const Row& row : rows) expected.insert({dir_.filePath(row.relative), int(row.reason)});
    for (const LeftOutEntry& entry : tree_->LeftOut()) found.insert({entry.path, int(entry.reason)});
    EXPECT_EQ(found, expected);
    EXPECT_NE(Node("Top/ok.txt"), nullptr);
    EXPECT_EQ(Node("Top/Sub")->ChildCount(), 0);
    // What is left out is not in the project, not even as an empty folder.
    EXPECT_EQ(Node("Top/Closed"), nullptr);
    EXPECT_EQ(Node("Top/locked.txt"), nullptr);
    // The add itself tells of each one.
    ASSERT_EQ(port_.messages.size(), 1u);
    for (const Row& row : rows) EXPECT_TRUE(port_.messages[0].text.contains(dir_.filePath(row.relative)));
    // The folder gets its permissions back so the temporary folder can be removed.
    QFile::setPermissions(top + QStringLiteral("/Closed"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ::unlink(latin1Name.constData());  // a name the temporary folder's clean-up cannot spell
}

// An unreadable folder added by itself, or as the content of a folder of
// the project, adds nothing and is listed as left out.
TEST_F(ProjectTreeTest, AnUnreadableFolderIsNotAddedEmpty) {
    // Drops the read override for the whole test, so a closed folder is unreadable even for the
    // superuser.
    WithoutReadOverride asUser;
    const QString closed = MakeDir(QStringLiteral("Closed"));
    MakeFile(QStringLiteral("Closed/secret.txt"), 1);
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::Permissions()));
    tree_->AddFiles({closed});
    EXPECT_EQ(tree_->Root()->ChildCount(), 0);
    // Nothing is counted, not even the folder itself.
    ExpectCounters(0, 0, 0);
    ASSERT_EQ(tree_->LeftOut().size(), 1u);
    EXPECT_EQ(tree_->LeftOut()[0].path, closed);
    EXPECT_EQ(tree_->LeftOut()[0].reason, LeftOutReason::Unreadable);
    ASSERT_EQ(port_.messages.size(), 1u);
    EXPECT_TRUE(port_.messages[0].text.contains(closed));
    // The folder gets its permissions back so the temporary folder can be removed.
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ProjectTreeTest, TheListForgetsWhatIsNoLongerInTheProject) {
    MakeFile(QStringLiteral("A/ok.txt"), 1);
    // Each folder gets one name of 120 characters, so each adds one entry to the left-out list.
    MakeFile(QStringLiteral("A/") + QString(120, QLatin1Char('a')), 1);
    MakeFile(QStringLiteral("B/ok.txt"), 1);
    MakeFile(QStringLiteral("B/") + QString(120, QLatin1Char('b')), 1);
    tree_->AddFiles({dir_.filePath("A"), dir_.filePath("B")});
    ASSERT_EQ(tree_->LeftOut().size(), 2u);
    tree_->Select(Node("A"));
    tree_->mRemoveClick();
    // Removing A drops its entry and keeps only the one under B.
    ASSERT_EQ(tree_->LeftOut().size(), 1u);
    EXPECT_TRUE(tree_->LeftOut()[0].path.startsWith(dir_.filePath("B/")));
    tree_->mClearAllClick(false);
    // Clearing the project empties the list.
    EXPECT_TRUE(tree_->LeftOut().empty());
}

TEST_F(ProjectTreeTest, NamesThatDifferOnlyInCaseAreBothAdded) {
    MakeFile(QStringLiteral("Top/readme.txt"), 1);
    MakeFile(QStringLiteral("Top/README.TXT"), 2);
    MakeFile(QStringLiteral("Top/Docs/x"), 3);
    MakeFile(QStringLiteral("Top/docs/x"), 4);
    tree_->AddFiles({dir_.filePath("Top")});
    // On a case-sensitive file system both spellings are separate entries. In each group the
    // capitalized name sorts first.
    EXPECT_EQ(Children(Node("Top")), (QStringList{"Docs", "docs", "README.TXT", "readme.txt"}));
    // 3 folders (Top, Docs, docs), 4 files and 1 + 2 + 3 + 4 = 10 bytes.
    ExpectCounters(3, 4, 10);
    EXPECT_TRUE(tree_->LeftOut().empty());
}

// The limits: a scan takes what fits and names the rest.
TEST(FolderScannerTest, FilesAndFoldersPastTheLimits) {
    QTemporaryDir dir;
    for (int i = 0; i < 5; ++i) QFile(dir.filePath(QStringLiteral("f%1").arg(i))).open(QIODevice::WriteOnly);
    // A limit of 3 entries over a folder of five empty files.
    FolderScanner::Room room;
    room.entries = 3;
    FolderScanner files(room, {});
    ProjectNode into;
    // The folder path is passed with a trailing slash, together with its stat and the node its
    // content goes into.
    files.AddContent(dir.path() + QLatin1Char('/'), StatPath(dir.path()), &into, {});
    EXPECT_EQ(into.ChildCount(), 3);
    EXPECT_EQ(files.Added().fileCount, 3);
    ASSERT_EQ(files.LeftOut().size(), 2u);
    // The two files past the limit are each listed with the file-limit reason.
    for (const auto& at : files.LeftOut()) EXPECT_EQ(at.entry.reason, LeftOutReason::FileLimit);

    QTemporaryDir folders;
    for (int i = 0; i < 3; ++i) QDir().mkpath(folders.filePath(QStringLiteral("d%1/inner").arg(i)));
    // The room is reset to its defaults before the folder limit is set, so the entry limit of 3 no
    // longer applies.
    room = FolderScanner::Room();
    room.folders = 4;
    FolderScanner scanner(room, {});
    ProjectNode top;
    scanner.AddContent(folders.path() + QLatin1Char('/'), StatPath(folders.path()), &top, {});
    // Three folders each hold one inner folder, six in all. A limit of 4 takes d0 and d1 with
    // their inner folders, and the top folder passed in is not counted.
    EXPECT_EQ(scanner.Added().folderCount, 4);
    // Two whole folders and one left out with its content (one entry).
    ASSERT_EQ(scanner.LeftOut().size(), 1u);
    EXPECT_EQ(scanner.LeftOut()[0].entry.reason, LeftOutReason::FolderLimit);
}

// A scan cancelled midway adds nothing: not the paths before it, not half a folder.
TEST_F(ProjectTreeTest, ACancelledAddLeavesTheProjectAsItWas) {
    // kept.txt is added before the cancelled add and must still be there after it.
    MakeFile(QStringLiteral("kept.txt"), 1);
    tree_->AddFiles({dir_.filePath("kept.txt")});
    for (int i = 0; i < 40; ++i) MakeFile(QStringLiteral("Small/s%1").arg(i), 1);
    // 400 files spread 50 per folder over the 8 folders d0 to d7.
    for (int i = 0; i < 400; ++i) MakeFile(QStringLiteral("Large/d%1/l%2").arg(i / 50).arg(i), 1);
    MakeFile(QStringLiteral("Large/") + QString(120, QLatin1Char('x')), 1);  // would be left out
    const ProjectCounters before = tree_->Counters();
    QSignalSpy inserted(tree_.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(tree_.get(), &QAbstractItemModel::modelReset);
    std::vector<qint64> seen;
    tree_->SetScanHook([&](const ScanProgress& progress) {
        seen.push_back(progress.entries);
        // Returning false once 200 entries are seen cancels the scan.
        return progress.entries < 200;
    });
    // A cancelled add returns false.
    EXPECT_FALSE(tree_->AddFiles({dir_.filePath("Small"), dir_.filePath("Large")}));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LT(seen.front(), seen.back());
    EXPECT_GE(seen.back(), 200);
    // Small and Large hold 451 files and folders in all; a last count under 460 shows the scan
    // stopped before it finished.
    EXPECT_LT(seen.back(), 460);
    EXPECT_EQ(Children(tree_->Root()), QStringList{"kept.txt"});
    ExpectCounters(before.folderCount, before.fileCount, before.totalBytes);
    EXPECT_TRUE(tree_->LeftOut().empty());
    // No rows were inserted and the model was not reset, so views never saw any part of the
    // cancelled add.
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(port_.messages.empty());

    // Without the cancel the same add goes through whole.
    tree_->SetScanHook({});
    EXPECT_TRUE(tree_->AddFiles({dir_.filePath("Small"), dir_.filePath("Large")}));
    // 10 folders (Small, Large and d0 to d7), 440 files of one byte each, and the overlong name as
    // the one left-out entry.
    ExpectCounters(before.folderCount + 10, before.fileCount + 440, before.totalBytes + 440);
    EXPECT_EQ(tree_->LeftOut().size(), 1u);
}

}  // namespace
