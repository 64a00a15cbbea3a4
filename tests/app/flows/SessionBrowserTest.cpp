// Session trees, details and extraction, hostile names included; and the
// floppy reading into the temporary boot image.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "FakeRecorder.h"
#include "ScriptedPort.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/FloppyReader.h"
#include "app/flows/SafeNames.h"
#include "app/flows/SessionBrowser.h"

namespace corvana::app {
namespace {

using testing::EnsureCoreApplication;

// Builds a file entry. extent is the sector the fake recorder serves its bytes from, and size is
// the length in bytes. The default date is the value the date check in
// ExtractsAFileInTwoChunksWithItsDate expects.
SessionEntry File(const std::string& name, std::uint32_t extent, std::uint64_t size, double date = 46368.5) {
    SessionEntry e;
    e.name = name;
    e.extent = extent;
    e.size = size;
    e.date = date;
    return e;
}

// Builds a folder entry that owns the given children. Its extent and size stay at their defaults.
SessionEntry Folder(const std::string& name, std::vector<SessionEntry> children) {
    SessionEntry e;
    e.name = name;
    e.isDirectory = true;
    e.children = std::move(children);
    return e;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a fresh fake recorder that holds session 1, a port whose folder choice is the
// temporary dest, and a disc with a single session record.
class SessionBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApplication();
        // 100,000 bytes at sector 100, each sector filled with its number.
        for (std::uint32_t s = 100; s < 149; ++s) rec.sectors[s] = std::vector<std::uint8_t>(2048, std::uint8_t(s));
        // Every small file starts at sector 200, so a 5-byte file reads back as "xxxxx".
        rec.sectors[200] = std::vector<std::uint8_t>(2048, 'x');
        SessionEntry root;
        root.isDirectory = true;
        root.children = {
            File("big.bin", 100, 100000),
            Folder("docs", {File("a.txt", 200, 5), Folder("deep", {File("b.txt", 200, 3)})}),
        };
        rec.sessionTrees[1] = root;
        SessionRecord record;
        record.info.session = 1;
        record.info.volume = QStringLiteral("DISC_ONE");
        record.nodeText = QStringLiteral("Сессия 001 - 1 KБ");
        disc.sessions.push_back(record);
        // Every folder dialog during extraction answers with dest, unless a test changes this
        // field.
        port.folder = dest.path();
    }

    testing::FakeRecorder rec;
    testing::ScriptedPort port;
    testing::FakeProject project;
    AppSettings settings;
    // Declared after rec, port, project and settings, so those members are already constructed
    // when the context takes them.
    FlowContext ctx{rec, port, project, settings};
    DiscInformation disc;
    QTemporaryDir dest;
};

TEST_F(SessionBrowserTest, FillsTheSessionTreeAndItsDetails) {
    SessionBrowser browser(ctx, disc);
    browser.FillSessions();
    const SessionTree& tree = browser.Sessions()[0];
    ASSERT_EQ(tree.children.size(), 2u);
    EXPECT_EQ(tree.children[0].text, QStringLiteral("docs"));  // folders first
    EXPECT_EQ(tree.children[1].text, QStringLiteral("big.bin"));
    // The three files are big.bin, a.txt and b.txt. The two folders are docs and deep. The total
    // size is 100000 + 5 + 3 = 100008.
    EXPECT_EQ(tree.record.info.fileCount, 3u);
    EXPECT_EQ(tree.record.info.folderCount, 2u);
    EXPECT_EQ(tree.record.info.totalSize, 100008u);
    EXPECT_TRUE(rec.Logged("Reset 600000"));
    EXPECT_TRUE(rec.Logged("Import 1"));
    EXPECT_EQ(port.Status(), QStringLiteral("Готово"));
    const SessionDetails details = browser.Details(0);
    EXPECT_EQ(details.session, QStringLiteral("Сессия 1"));
    EXPECT_EQ(details.files, QStringLiteral("3"));
    // An index that names no session yields only the bare caption, with no number.
    EXPECT_EQ(browser.Details(-1).session, QStringLiteral("Сессия"));
    // The caption depends on the level of the selected node: 0 for a session, 1 for a folder, 2
    // for a file.
    EXPECT_EQ(SessionBrowser::ExtractCaption(0), QStringLiteral("Извлечь сессию..."));
    EXPECT_EQ(SessionBrowser::ExtractCaption(1), QStringLiteral("Извлечь папку..."));
    EXPECT_EQ(SessionBrowser::ExtractCaption(2), QStringLiteral("Извлечь файл..."));
}

TEST_F(SessionBrowserTest, ExtractsAFileInTwoChunksWithItsDate) {
    SessionBrowser browser(ctx, disc);
    const ExtractResult result = browser.Extract(0, {QStringLiteral("big.bin")});
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.extracted, 1);
    const QString path = QDir(dest.path()).filePath(QStringLiteral("big.bin"));
    const QByteArray data = ReadAll(path);
    ASSERT_EQ(data.size(), 100000);
    EXPECT_EQ(std::uint8_t(data[0]), 100);
    // Offset 63487 lies in sector index 30, since 63487 / 2048 rounds down to 30, so its byte is
    // 130. Offset 63488 = 31 × 2048 starts sector 131.
    EXPECT_EQ(std::uint8_t(data[63487]), 130);
    EXPECT_EQ(std::uint8_t(data[63488]), 131);
    EXPECT_EQ(std::uint8_t(data[99999]), 148);
    // As many sectors as one READ of the recorder may ask for (32 here), then
    // the 34,464 bytes left (17 sectors).
    ASSERT_EQ(rec.reads.size(), 2u);
    // 32 sectors are 65536 bytes, and 100000 − 65536 = 34464 bytes are left. That rounds up to 17
    // sectors, so the second read starts at sector 132 and ends at 148.
    EXPECT_EQ(rec.reads[0], std::make_pair(100u, 32u));
    EXPECT_EQ(rec.reads[1], std::make_pair(132u, 17u));
    // 46368.5: 2026-12-12 12:00:00 local.
    EXPECT_EQ(QFileInfo(path).lastModified(), QDateTime(QDate(2026, 12, 12), QTime(12, 0, 0)));
    EXPECT_EQ(port.Status(), QStringLiteral("Извлеченено файлов: 1"));
    EXPECT_NE(
        std::find(rec.messages.begin(), rec.messages.end(), ">>> Извлечение файла big.bin в " + path.toStdString()),
        rec.messages.end());
}

TEST_F(SessionBrowserTest, ExtractsAFolderAndASessionOnce) {
    SessionBrowser browser(ctx, disc);
    ExtractResult result = browser.Extract(0, {QStringLiteral("docs")});
    // docs holds a.txt and deep/b.txt. deep is recreated under dest/docs.
    EXPECT_EQ(result.extracted, 2);
    EXPECT_EQ(ReadAll(dest.filePath(QStringLiteral("docs/deep/b.txt"))), QByteArray("xxx"));

    // An empty path list extracts the whole session into a folder named after the session's
    // volume.
    result = browser.Extract(0, {});
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.extracted, 3);
    EXPECT_EQ(ReadAll(dest.filePath(QStringLiteral("DISC_ONE/docs/a.txt"))), QByteArray("xxxxx"));
    EXPECT_EQ(ReadAll(dest.filePath(QStringLiteral("DISC_ONE/big.bin"))).size(), 100000);

    // The session's folder exists now: nothing is extracted.
    result = browser.Extract(0, {});
    EXPECT_TRUE(result.targetExisted);
    EXPECT_EQ(result.extracted, 0);
    EXPECT_EQ(port.Status(), QStringLiteral("Извлеченено файлов: 0"));

    // Cancelled folder choice.
    port.folder.clear();
    EXPECT_EQ(browser.Extract(0, {}).outcome, Outcome::Cancelled);

    // An import that fails extracts nothing.
    port.folder = dest.path();
    // With no tree for session 1, the import fails and the extraction ends as Failed.
    rec.sessionTrees.clear();
    result = browser.Extract(0, {QStringLiteral("big.bin")});
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(port.Status(), QStringLiteral("Извлеченено файлов: 0"));
}

// Each case gives a disc name, the expected local name, and whether the cleaned flag must be set.
// A lone trailing dot is dropped without setting the flag.
TEST(SafeNames, CleanNames) {
    struct Case {
        const char* disc;
        const char* local;
        bool cleaned;
    };
    const Case cases[] = {
        {"report.txt", "report.txt", false},
        {"README.", "README", false},
        {"..", "_", true},
        {".", "_", true},
        {"", "_", true},
        {"...", "_", true},
        {"../../etc/passwd", ".._.._etc_passwd", true},
        {"a\\b", "a_b", true},
        {"tab\there", "tab_here", true},
        {"bell\x07", "bell_", true},
        {"Отчёт.doc", "Отчёт.doc", false},
    };
    for (const Case& c : cases) {
        bool cleaned = false;
        EXPECT_EQ(SafeLocalName(QString::fromUtf8(c.disc), &cleaned), QString::fromUtf8(c.local)) << c.disc;
        EXPECT_EQ(cleaned, c.cleaned) << c.disc;
    }
    bool cleaned = false;
    // Each character above U+07FF takes three UTF-8 bytes, so the name runs to about 604 bytes. It
    // must be shortened to at most 255 bytes while keeping the extension.
    const QString longName = SafeLocalName(QString(200, QChar(0x4E2D)) + QStringLiteral(".txt"), &cleaned);
    EXPECT_TRUE(cleaned);
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".txt")));
}

TEST_F(SessionBrowserTest, HostileNamesStayInsideTheChosenFolder) {
    QTemporaryDir outer;
    const QString inner = QDir(outer.path()).filePath(QStringLiteral("dest"));
    ASSERT_TRUE(QDir().mkpath(inner));
    port.folder = inner;
    // A file the user has, which a cleaned disc name must not replace.
    QFile mine(QDir(inner).filePath(QStringLiteral("a_b")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    // A link placed where a file of the disc goes must not be followed.
    const QString victim = QDir(outer.path()).filePath(QStringLiteral("victim.txt"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("untouched");
    v.close();

    // Each name would escape the folder or become empty if used as it stands. The children are
    // cleaned in order, so later collisions get numbered names.
    SessionEntry root;
    root.isDirectory = true;
    root.children = {
        File("../escape.txt", 200, 5),
        File("a/b", 200, 2),
        File("", 200, 1),
        Folder("..", {File("up.txt", 200, 4)}),
        Folder("/abs", {File("x", 200, 1)}),
    };
    rec.sessionTrees[1] = root;
    SessionBrowser browser(ctx, disc);
    ExtractResult result = browser.Extract(0, {});
    EXPECT_EQ(result.outcome, Outcome::Done);
    // All five files are extracted: escape, a/b, the unnamed one, up.txt and x.
    EXPECT_EQ(result.extracted, 5);
    const QString session = QDir(inner).filePath(QStringLiteral("DISC_ONE"));
    EXPECT_TRUE(QFileInfo::exists(QDir(session).filePath(QStringLiteral(".._escape.txt"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(session).filePath(QStringLiteral("a_b"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(session).filePath(QStringLiteral("_"))));
    // The folder ".." became "_", which the empty file name had taken: a free name.
    EXPECT_EQ(ReadAll(QDir(session).filePath(QStringLiteral("_ (2)/up.txt"))), QByteArray("xxxx"));
    EXPECT_TRUE(QFileInfo::exists(QDir(session).filePath(QStringLiteral("_abs/x"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(outer.path()).filePath(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(outer.path()).filePath(QStringLiteral("up.txt"))));
    // outer must hold only dest and victim.txt, which shows that nothing landed next to the chosen
    // folder.
    EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);

    // Straight into the folder: the cleaned "a/b" does not replace the user's a_b.
    result = browser.Extract(0, {QStringLiteral("a/b")});
    EXPECT_EQ(result.extracted, 1);
    EXPECT_EQ(ReadAll(QDir(inner).filePath(QStringLiteral("a_b"))), QByteArray("mine"));
    EXPECT_EQ(ReadAll(QDir(inner).filePath(QStringLiteral("a_b (2)"))), QByteArray("xx"));

    // A link where the file goes: asked first; refused, nothing changes.
    rec.sessionTrees[1].children.push_back(File("link.txt", 200, 5));
    const QString link = QDir(inner).filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(victim, link));
    result = browser.Extract(0, {QStringLiteral("link.txt")});
    // No answer is queued, so the scripted question returns no. The file is skipped and the path
    // of the link is reported.
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.skipped, QStringList{link});
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(victim), QByteArray("untouched"));
    // Agreed: the link itself is replaced by the file, never written through.
    port.yesNo = {true};
    result = browser.Extract(0, {QStringLiteral("link.txt")});
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(link), QByteArray("xxxxx"));
    EXPECT_EQ(ReadAll(victim), QByteArray("untouched"));
}

// Trailing spaces and dots are removed, so each group of three cleans to one name. The number goes
// before the extension: r (2).txt, not r.txt (2).
TEST_F(SessionBrowserTest, NamesThatCleanToOneNameEachGetTheirOwnFile) {
    rec.sectors[201] = std::vector<std::uint8_t>(2048, '1');
    rec.sectors[202] = std::vector<std::uint8_t>(2048, '2');
    SessionEntry root;
    root.isDirectory = true;
    root.children = {
        File("r.txt", 200, 1),
        File("r.txt ", 201, 1),
        File("r.txt.", 202, 1),
        Folder("Docs", {File("a", 200, 1)}),
        Folder("Docs ", {File("a", 201, 1)}),
        Folder("Docs.", {File("a", 202, 1)}),
    };
    rec.sessionTrees[1] = root;
    SessionBrowser browser(ctx, disc);
    const ExtractResult result = browser.Extract(0, {});
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.extracted, 6);
    const QDir session(dest.filePath(QStringLiteral("DISC_ONE")));
    QByteArray files, folders;
    for (const QString& name : {QStringLiteral("r.txt"), QStringLiteral("r (2).txt"), QStringLiteral("r (3).txt")})
        files += ReadAll(session.filePath(name));
    for (const QString& name : {QStringLiteral("Docs"), QStringLiteral("Docs (2)"), QStringLiteral("Docs (3)")})
        folders += ReadAll(session.filePath(name + QStringLiteral("/a")));
    // "x12" proves the order: the entry from sector 200 keeps the plain name, then sector 201
    // takes (2) and sector 202 takes (3).
    EXPECT_EQ(files, QByteArray("x12"));
    EXPECT_EQ(folders, QByteArray("x12"));
}

TEST_F(SessionBrowserTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    // A hard link to a file outside the folder stands where the file goes.
    QTemporaryDir outside;
    const QString other = outside.filePath(QStringLiteral("other.txt"));
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write("theirs");
    o.close();
    const QString target = dest.filePath(QStringLiteral("a.txt"));
    // A POSIX hard link, so the target and other.txt share one inode. Writing into the existing
    // file in place would change other.txt as well.
    ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(target).constData()), 0);
    rec.sessionTrees[1].children.push_back(File("a.txt", 200, 5));

    SessionBrowser browser(ctx, disc);
    ExtractResult result = browser.Extract(0, {QStringLiteral("a.txt")});
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // Exactly one question is asked, and it names the target path. With no answer queued, the file
    // is kept.
    ASSERT_EQ(port.questions.size(), 1u);
    EXPECT_TRUE(port.questions.back().contains(target));
    EXPECT_EQ(ReadAll(target), QByteArray("theirs"));

    port.yesNo = {true};
    result = browser.Extract(0, {QStringLiteral("a.txt")});
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(ReadAll(target), QByteArray("xxxxx"));
    EXPECT_EQ(ReadAll(other), QByteArray("theirs"));  // not written through the link
    // Nothing else was left in the folder (no temporary file).
    EXPECT_EQ(QDir(dest.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("a.txt")});
}

// Sets the mode and gives all three times the same mtime. A non-empty link turns the entry into a
// link to that target.
SessionEntry WithPosix(SessionEntry e, std::uint32_t mode, std::int64_t mtime, const std::string& link = {}) {
    e.posix.Mode = mode;
    e.posix.MTime = e.posix.ATime = e.posix.CTime = mtime;
    e.linkTarget = link;
    return e;
}

// Mode 0120777 is a symbolic link with all permission bits. dotAdded is set when the first dot is
// the last character, as in "up.", so the shown name drops that dot.
SessionEntry Link(const std::string& name, const std::string& target, std::int64_t mtime = 1000000000) {
    SessionEntry e = WithPosix(File(name, 300, 0), 0120777, mtime, target);
    e.dotAdded = name.find('.') == name.size() - 1;
    return e;
}

// lstat does not follow links, so a link's own mode and time are checked. On failure the structure
// stays zeroed.
struct stat Lstat(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A session with Rock Ridge: the browser shows the POSIX names; extraction
// gives files and folders their permissions (never set-user-ID or
// set-group-ID) and times, folders once their content is in, and makes links
// as links.
TEST_F(SessionBrowserTest, RestoresPosixNamesModesTimesAndLinks) {
    constexpr std::int64_t k1999 = 928238400;
    SessionEntry readme = WithPosix(File("README.", 200, 5), 0100640, k1999 + 60);
    readme.dotAdded = true;
    SessionEntry root;
    root.isDirectory = true;
    root.children = {
        WithPosix(Folder("bin", {WithPosix(File("run.sh", 200, 3), 0106755, k1999), Link("up.", "../README")}), 040750,
                  k1999 + 120),
        WithPosix(Folder("ro", {WithPosix(File("inside.txt", 200, 2), 0100444, k1999)}), 040555, k1999 + 180),
        readme,
        Link("latest.", "bin/run.sh", k1999 + 240),
    };
    rec.sessionTrees[1] = root;
    SessionBrowser browser(ctx, disc);
    browser.FillSessions();
    QStringList shown;
    for (const BrowserNode& node : browser.Sessions()[0].children) shown << node.text;
    // Folders come first, and the dots added to README and latest are not shown.
    EXPECT_EQ(shown, (QStringList{"bin", "ro", "latest", "README"}));

    const ExtractResult result = browser.Extract(0, {});
    EXPECT_EQ(result.outcome, Outcome::Done) << result.errors.join('\n').toStdString();
    const QDir session(dest.filePath(QStringLiteral("DISC_ONE")));
    struct Case {
        const char* path;
        unsigned mode;
        std::int64_t mtime;
        const char* link;
    };
    for (const Case& c : {Case{"bin", 040750, k1999 + 120, ""}, Case{"bin/run.sh", 0100755, k1999, ""},
                          Case{"bin/up", 0120777, 1000000000, "../README"}, Case{"ro", 040555, k1999 + 180, ""},
                          Case{"ro/inside.txt", 0100444, k1999, ""}, Case{"README", 0100640, k1999 + 60, ""},
                          Case{"latest", 0120777, k1999 + 240, "bin/run.sh"}}) {
        const QString path = session.filePath(QString::fromUtf8(c.path));
        const struct stat st = Lstat(path);
        EXPECT_EQ(st.st_mode, c.mode) << c.path;
        EXPECT_EQ(st.st_mtime, c.mtime) << c.path;
        if (*c.link) {
            // symLinkTarget returns an absolute path, so the relative target is resolved against
            // the link's own folder for the comparison.
            EXPECT_EQ(QFile::symLinkTarget(path), QFileInfo(QFileInfo(path).path() + "/" + c.link).absoluteFilePath());
        }
    }
    EXPECT_EQ(ReadAll(session.filePath(QStringLiteral("ro/inside.txt"))), QByteArray("xx"));
    ::chmod(QFile::encodeName(session.filePath(QStringLiteral("ro"))).constData(), 0755);
}

// A hostile session: links that point out of the folder, named like the
// folder or file that follows them. Nothing is written through a link the
// extraction made, nothing lands outside the chosen folder.
TEST_F(SessionBrowserTest, LinksOfTheDiscNeverLeadAWriteOutOfTheFolder) {
    QTemporaryDir outer;
    const QString inner = QDir(outer.path()).filePath(QStringLiteral("dest"));
    const QString outside = QDir(outer.path()).filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(inner));
    ASSERT_TRUE(QDir().mkpath(outside));
    port.folder = inner;
    SessionEntry root;
    root.isDirectory = true;
    root.children = {
        Link("evil.", outside.toStdString()),  // then a folder of that name
        Folder("evil", {File("payload.txt", 200, 5)}),
        Link("up.", "../../outside/x.txt"),  // then a file whose name cleans to it
        WithPosix(File("up..", 200, 4), 0100644, 1000000000),
        Folder("sub",
               {Link("dot.", "."), Folder("dot", {Link("deeper.", "../../../outside")}), File("deeper", 200, 3)}),
    };
    rec.sessionTrees[1] = root;
    SessionBrowser browser(ctx, disc);
    ExtractResult result = browser.Extract(0, {});
    EXPECT_EQ(result.outcome, Outcome::Done) << result.errors.join('\n').toStdString();
    // outside must still be empty, so no link was written through.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const QDir session(QDir(inner).filePath(QStringLiteral("DISC_ONE")));
    EXPECT_TRUE(QFileInfo(session.filePath(QStringLiteral("evil"))).isSymLink());
    EXPECT_EQ(ReadAll(session.filePath(QStringLiteral("evil (2)/payload.txt"))), QByteArray("xxxxx"));
    EXPECT_TRUE(QFileInfo(session.filePath(QStringLiteral("up"))).isSymLink());
    EXPECT_EQ(ReadAll(session.filePath(QStringLiteral("up (2)"))), QByteArray("xxxx"));
    // The file deeper reached sub, not the target of any link named like it.
    EXPECT_EQ(ReadAll(session.filePath(QStringLiteral("sub/deeper"))), QByteArray("xxx"));

    // One link alone into a folder where its name is taken: asked, and the
    // link replaces the entry itself, never what that entry points to.
    const QString victim = QDir(outside).filePath(QStringLiteral("victim.txt"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("untouched");
    v.close();
    // A user link named up, pointing at victim, stands where the disc link up goes.
    ASSERT_TRUE(QFile::link(victim, QDir(inner).filePath(QStringLiteral("up"))));
    port.yesNo = {true};
    result = browser.Extract(0, {QStringLiteral("up")});
    EXPECT_EQ(result.outcome, Outcome::Done);
    // The disc's own relative target now stands in place of the user link, and victim keeps its
    // content.
    EXPECT_EQ(QFile::symLinkTarget(QDir(inner).filePath(QStringLiteral("up"))),
              QFileInfo(QDir(inner).filePath(QStringLiteral("../../outside/x.txt"))).absoluteFilePath());
    EXPECT_EQ(ReadAll(victim), QByteArray("untouched"));
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("victim.txt")});
}

TEST_F(SessionBrowserTest, WhatTheImportLeftOutIsReportedAndFailsTheExtraction) {
    ImportGaps gaps;
    gaps.unreadableSectors = 2;
    gaps.pastEnd = 1;
    rec.importGaps = gaps;
    SessionBrowser browser(ctx, disc);
    browser.FillSession(0);
    // A session with import gaps is not complete, even though its tree was imported.
    EXPECT_FALSE(browser.Sessions()[0].Complete());
    EXPECT_EQ(browser.Problems(0), (QStringList{QStringLiteral("Не прочитано секторов каталогов: 2"),
                                                QStringLiteral("Файлов, выходящих за конец диска: 1")}));
    const ExtractResult result = browser.Extract(0, {});
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // The outcome is Failed, yet all three files of the fixture tree are written.
    EXPECT_EQ(result.extracted, 3);  // what could be read is still extracted
    EXPECT_TRUE(port.lastErrorList.contains(QStringLiteral("Не прочитано секторов каталогов: 2")));

    // A session whose file system cannot be read is no empty session.
    rec.sessionTrees.erase(1);
    // This time the file system is marked unreadable instead of merely missing a tree. The session
    // must report importFailed, not look empty.
    rec.unreadableSessions.insert(1);
    SessionBrowser again(ctx, disc);
    again.FillSession(0);
    EXPECT_TRUE(again.Sessions()[0].importFailed);
    EXPECT_EQ(again.Problems(0), QStringList{QStringLiteral("Файловая система сессии не прочитана")});
    EXPECT_EQ(again.Extract(0, {}).outcome, Outcome::Failed);
}

TEST_F(SessionBrowserTest, ACancelStopsTheExtractionAndRemovesThePartialFile) {
    // The cancel comes while the big file is being written.
    int reads = 0;
    // The first sector read sets reads to 1, after which every CancelRequested answers true.
    rec.onRead = [&] { ++reads; };
    port.cancelWhen = [&] { return reads > 0; };
    SessionBrowser browser(ctx, disc);
    const ExtractResult result = browser.Extract(0, {QStringLiteral("big.bin")});
    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(dest.filePath(QStringLiteral("big.bin"))));
}

TEST_F(SessionBrowserTest, UnreadableSectorsKeepThePartAndSaySo) {
    // Sector 110 is the eleventh sector of big.bin, so its bytes start at offset 10 × 2048 in the
    // output file.
    rec.failures[110] = -1;
    SessionBrowser browser(ctx, disc);
    const ExtractResult result = browser.Extract(0, {QStringLiteral("big.bin")});
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.extracted, 0);
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_EQ(result.errors[0], QStringLiteral("/big.bin - прочитан не полностью, сохранён с нулями вместо "
                                               "нечитаемых секторов"));
    EXPECT_TRUE(port.lastErrorList.startsWith(QStringLiteral("Ошибки при извлечении файлов:\n/big.bin")));
    const QByteArray data = ReadAll(dest.filePath(QStringLiteral("big.bin")));
    ASSERT_EQ(data.size(), 100000);
    EXPECT_EQ(std::uint8_t(data[9 * 2048]), 109);
    EXPECT_EQ(data.mid(10 * 2048, 2048), QByteArray(2048, '\0'));
    // The sectors after the bad one are still read, and the file keeps its full 100000 bytes.
    EXPECT_EQ(std::uint8_t(data[11 * 2048]), 111);  // the rest was still read
}

// The extraction reads in runs of the size the recorder takes; a run with an
// unreadable sector is read again sector by sector.
TEST_F(SessionBrowserTest, ExtractionReadsInTheRecordersRuns) {
    // Each run is 20 sectors, not the 32 used in the earlier test.
    rec.readRunSectors = 20;
    // Sector 125 falls in the run 120–139. That run fails once, then each of its sectors is read
    // alone, and 125 succeeds on the retry.
    rec.failures[125] = 1;  // the run fails once, the sector reads alone
    SessionBrowser browser(ctx, disc);
    const ExtractResult result = browser.Extract(0, {QStringLiteral("big.bin")});
    EXPECT_EQ(result.outcome, Outcome::Done);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{100, 20}, {120, 20}};
    // The run that failed is read again one sector at a time, then the last 9 sectors (140–148)
    // follow as a single run.
    for (std::uint32_t lba = 120; lba < 140; ++lba) expected.push_back({lba, 1});
    expected.push_back({140, 9});
    EXPECT_EQ(rec.reads, expected);
    const QByteArray data = ReadAll(dest.filePath(QStringLiteral("big.bin")));
    ASSERT_EQ(data.size(), 100000);
    for (int sector = 0; sector < 49; ++sector) EXPECT_EQ(std::uint8_t(data[sector * 2048]), 100 + sector) << sector;
}

// ---- floppy ------------------------------------------------------------------

QByteArray FloppyImage(int bytesPerSector, int total, int perTrack, int heads) {
    // The image is always 2880 × 512 bytes, whatever geometry is declared. Each byte after sector
    // 0 holds its sector number cut to a char, so the data shows which sector it came from.
    QByteArray image(512 * 2880, '\0');
    for (int i = 512; i < image.size(); ++i) image[i] = char(i / 512);
    auto put16 = [&](int offset, int value) {
        image[offset] = char(value & 0xFF);
        image[offset + 1] = char(value >> 8);
    };
    // Little-endian boot-sector fields: bytes per sector at 11, total sectors at 19, sectors per
    // track at 24, and heads at 26.
    put16(11, bytesPerSector);
    put16(19, total);
    put16(24, perTrack);
    put16(26, heads);
    // The 0x55 0xAA signature ends the boot sector.
    image[510] = char(0x55);
    image[511] = char(0xAA);
    return image;
}

// Returns the path. The file is closed when f leaves scope, so its content is on disk before the
// reader opens it.
QString WriteTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// 2880 sectors divided by 18 × 2 sectors per cylinder gives 80 cylinders. Progress is reported
// once per cylinder, with 80 as the maximum.
TEST(FloppyReaderTest, ReadsA144MbFloppyByCylinders) {
    QTemporaryDir dir;
    const QByteArray image = FloppyImage(512, 2880, 18, 2);
    FloppyReader reader(WriteTemp(dir, QStringLiteral("fd0"), image));
    std::vector<int> positions;
    const QString out = dir.filePath(QStringLiteral("out.img"));
    ASSERT_TRUE(reader.ReadFlop(out, [&](int position, int maximum) {
        positions.push_back(position);
        EXPECT_EQ(maximum, 80);
        return true;
    }));
    EXPECT_EQ(positions.size(), 80u);
    EXPECT_EQ(reader.Position(), 80);
    EXPECT_EQ(ReadAll(out), image);
}

TEST(FloppyReaderTest, RefusesWhatIsNoFloppy) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.img"));
    struct Case {
        const char* what;
        QString device;
        QString reason;  // in the message, after the device
    };
    const Case cases[] = {
        {"no floppy", dir.filePath(QStringLiteral("missing")), QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"zero sectors per track", WriteTemp(dir, QStringLiteral("a"), FloppyImage(512, 2880, 0, 2)),
         QStringLiteral("нет формата дискеты")},
        {"zero heads", WriteTemp(dir, QStringLiteral("b"), FloppyImage(512, 2880, 18, 0)),
         QStringLiteral("нет формата дискеты")},
        {"256-byte sectors", WriteTemp(dir, QStringLiteral("c"), FloppyImage(256, 2880, 18, 2)),
         QStringLiteral("нет формата дискеты")},
        {"shorter than it says", WriteTemp(dir, QStringLiteral("d"), FloppyImage(512, 2880, 18, 2).left(512 * 100)),
         QStringLiteral("цилиндр 2")},
    };
    for (const Case& c : cases) {
        FloppyReader reader(c.device);
        EXPECT_FALSE(reader.ReadFlop(out, {})) << c.what;
        // A failed read leaves no output file behind.
        EXPECT_FALSE(QFile::exists(out)) << c.what;
        // The failure names the device and the reason.
        EXPECT_TRUE(reader.ReadError().contains(c.device)) << c.what;
        EXPECT_TRUE(reader.ReadError().contains(c.reason)) << c.what << ": " << reader.ReadError().toStdString();
    }
    // Cancelled after three cylinders: no error to show.
    FloppyReader reader(WriteTemp(dir, QStringLiteral("e"), FloppyImage(512, 2880, 18, 2)));
    // The callback returns false when it first gets position 3, so the read stops there. That
    // counts as a cancel, not an error.
    EXPECT_FALSE(reader.ReadFlop(out, [](int position, int) { return position < 3; }));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(reader.Position(), 3);
    EXPECT_TRUE(reader.ReadError().isEmpty());
}

TEST(FloppyBoot, TheWriteCommandReadsTheFloppyIntoTheTemporaryImage) {
    EnsureCoreApplication();
    QTemporaryDir dir;
    testing::FakeRecorder rec;
    testing::ScriptedPort port;
    testing::FakeProject project;
    AppSettings settings;
    // TestCD is off, so the flow goes straight to the write, with no test pass first.
    settings.TestCD = false;
    FlowContext ctx(rec, port, project, settings);
    BurnFlow burn(ctx);
    // The scripted dialog asks for a bootable disc taken from a floppy.
    port.burnOptions = [](BurnDialog& d) {
        d.options.boot = true;
        d.options.bootFromFloppy = true;
        return true;
    };

    // No floppy: the write stops before anything is prepared.
    settings.FloppyDevice = dir.filePath(QStringLiteral("none"));
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_EQ(port.Status(), QStringLiteral("Запись остановлена"));
    // The floppy read runs as its own operation, with 80 cylinders as its maximum.
    EXPECT_EQ(port.opened.back().operation, kReadFloppy);
    EXPECT_EQ(port.opened.back().maximum, 80);
    EXPECT_FALSE(rec.LoggedPrefix("Write"));

    // A floppy: read into flop_tmp.img~, written, then the temporary file removed.
    settings.FloppyDevice = WriteTemp(dir, QStringLiteral("fd0"), FloppyImage(512, 2880, 18, 2));
    project.ownChild = false;  // a bootable disc may be written from an empty project
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    // The fake recorder was handed the temporary floppy image as its boot image.
    EXPECT_TRUE(rec.image.bootable);
    EXPECT_EQ(QString::fromStdString(rec.image.bootImagePath),
              QDir(QDir::tempPath()).filePath(QStringLiteral("flop_tmp.img~")));
    EXPECT_TRUE(rec.Logged("WriteProjectToDisc"));
    // After the write, the temporary image no longer exists.
    EXPECT_FALSE(QFile::exists(FlowContext::FloppyImagePath()));
}

}  // namespace
}  // namespace corvana::app
