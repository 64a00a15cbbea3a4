/*
 * Tests how a ProjectTree and its ProjectOptions are saved as project text and loaded back.
 * ProjectFileText writes CRLF lines: the header, the volume name in brackets, the option lines,
 * then one line per node. A node line starts with 0 for a folder or 1 for a file, followed by one
 * tab per level below the top. LoadProjectFile parses such text into the tree and options and
 * reports read, header, skipped and limit. The fixture drives the open and save commands through a
 * ScriptedAppPort, which records messages and dialogs and returns scripted file answers. Every
 * file a project line names is first created under a temporary folder.
 */
#include "app/ProjectFile.h"

#include "app/ProjectTree.h"
#include "support/ScriptedAppPort.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

using namespace corvana::app;
using corvana::app::testing::ScriptedAppPort;

namespace {

// This is the fixed ending of the warning shown after a load skipped lines, so tests compare the
// whole message as the count text followed by this tail.
const QString kWarningTail = QStringLiteral(".\nВозможно они были удалены или перемещены.");

// This disc source always reports one session holding a single entry, so ReloadCD has disc nodes
// to add. Both Shape and the saved text are expected to leave those nodes out.
class FakeDisc : public DiscContentSource {
public:
    bool ReadLastSession(DiscContent& out) override {
        out.mediaName = QStringLiteral("CD-R");
        DiscEntry e;
        e.longName = QStringLiteral("old.txt");
        e.isoName = QStringLiteral("OLD.TXT");
        out.entries = {e};
        return true;
    }
};

class ProjectFileTest : public ::testing::Test {
protected:
    // The locale and today's date are fixed before CreateFirst runs. That is why a rejected volume
    // line leaves the volume named "07 Jan 2025".
    void SetUp() override {
        tree_ = std::make_unique<ProjectTree>(&port_);
        tree_->SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        tree_->SetToday([] { return QDate(2025, 1, 7); });
        tree_->CreateFirst();
    }

    // Writes size bytes of 'x' and creates any missing parent folders. The size written is what
    // TotalBytes and FileInfo.Size are later checked against.
    QString MakeFile(const QString& relative, qint64 size = 10) {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return path;
    }

    // Writes the text as UTF-8 and overwrites any earlier project of the same name, so repeated
    // calls in one test reuse p.cvp.
    QString WriteProject(const QString& text, const QString& name = QStringLiteral("p.cvp")) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return path;
    }

    // A project must have exactly this as its first line to be loaded.
    static QString Header() { return QStringLiteral("=Corvana project=\r\n"); }

    // The project as "Kind:depth:text" per node, disc nodes left out.
    QStringList Shape() const {
        QStringList out;
        // The walk is depth-first, with each parent listed before its children, so the list
        // follows tree order. Level counts from 1 for children of the root, so a file inside one
        // top-level folder gives "1:2:name".
        std::function<void(const ProjectNode*)> walk = [&](const ProjectNode* node) {
            for (int i = 0; i < node->ChildCount(); ++i) {
                const ProjectNode* c = node->Child(i);
                // A disc node is skipped together with its whole subtree, because walk is never
                // called on it.
                if (c->IsDisc()) continue;
                out << QStringLiteral("%1:%2:%3").arg(c->Kind()).arg(c->Level()).arg(c->Text());
                walk(c);
            }
        };
        walk(tree_->Root());
        return out;
    }

    // dir_ is declared first, so it is destroyed last, after the tree that names files inside it.
    QTemporaryDir dir_;
    ScriptedAppPort port_;
    std::unique_ptr<ProjectTree> tree_;
};

// Each node line comes in tree order. Folder A has no tab, its file b has one tab, and the
// top-level file c follows with no tab.
TEST_F(ProjectFileTest, SavedLinesOfAFolderAndTwoFiles) {
    const QString b = MakeFile(QStringLiteral("x/b.txt"));
    const QString c = MakeFile(QStringLiteral("y/c.txt"));
    // mCreateFoldClick returns the new folder. Selecting it makes the next AddFiles put b inside
    // it.
    tree_->Select(tree_->mCreateFoldClick());
    tree_->TreeView1Edited(tree_->Selected(), QStringLiteral("A"));
    tree_->AddFiles({b});
    tree_->Select(tree_->Root());
    tree_->AddFiles({c});
    // Renaming the root sets the volume name, which is written in brackets on the second line.
    tree_->TreeView1Edited(tree_->Root(), QStringLiteral("Том 1"));
    // Disc content shown at the same time is not saved.
    FakeDisc disc;
    tree_->SetDiscSource(&disc);
    // The disc entry shown now still gets no line in the expected text.
    ASSERT_TRUE(tree_->ReloadCD(true));

    ProjectOptions options;
    options.finalize = true;
    // Apart from finalize these are the default options. The boot source is written as A:\, which
    // loading reads back as booting from a floppy.
    const QByteArray text = ProjectFileText(*tree_, options);
    const QString expected = QStringLiteral(
                                 "=Corvana project=\r\n[Том 1]\r\nISO9660 = False\r\nFinalize = True\r\n"
                                 "BootCD = False\r\nBootImage = A:\\\r\nRockRidge = True\r\nOwners = Portable\r\n"
                                 "SpareAreas = False\r\nLinks = Follow\r\n0A\r\n1\t%1\r\n1%2\r\n")
                                 .arg(b, c);
    EXPECT_EQ(QString::fromUtf8(text), expected);

    options.iso9660Only = true;
    options.boot = true;
    options.bootFromFloppy = false;
    options.bootImagePath = QStringLiteral("/boot/floppy.img");
    // After splitting on CRLF, index 0 is the header and index 1 the volume line, so indices 2 to
    // 5 are the first four option lines. With bootFromFloppy off, BootImage carries the image
    // path.
    const QStringList lines = QString::fromUtf8(ProjectFileText(*tree_, options)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.mid(2, 4),
              (QStringList{"ISO9660 = True", "Finalize = True", "BootCD = True", "BootImage = /boot/floppy.img"}));

    // Rock Ridge off and owners as on the disk are kept, and read back.
    options.rockRidge = false;
    options.portableOwners = false;
    options.keepLinks = true;
    const QByteArray withRockRidge = ProjectFileText(*tree_, options);
    // Indices 6 to 9 are the later options, and each maps a bool to a word pair: False/True,
    // Disk/Portable, Keep/Follow.
    EXPECT_EQ(QString::fromUtf8(withRockRidge).split(QStringLiteral("\r\n")).mid(6, 4),
              (QStringList{"RockRidge = False", "Owners = Disk", "SpareAreas = False", "Links = Keep"}));
    ProjectOptions back;
    // Loading into the same tree replaces its nodes; only the options read back are checked here.
    ASSERT_TRUE(LoadProjectFile(WriteProject(QString::fromUtf8(withRockRidge)), *tree_, back).header);
    EXPECT_FALSE(back.rockRidge);
    EXPECT_FALSE(back.portableOwners);
    EXPECT_TRUE(back.keepLinks);
    // A file of a version before Rock Ridge: on, portable.
    ProjectOptions old;
    // The file has only the ISO9660 line, and the four later options come out with the values
    // checked below.
    ASSERT_TRUE(
        LoadProjectFile(WriteProject(Header() + QStringLiteral("[Old]\r\nISO9660 = False\r\n")), *tree_, old).header);
    EXPECT_TRUE(old.rockRidge);
    EXPECT_TRUE(old.portableOwners);
    EXPECT_FALSE(old.bdrSpareAreas);
    EXPECT_FALSE(old.keepLinks);
}

TEST_F(ProjectFileTest, RoundTripKeepsTreeOrderAndOptions) {
    const QString one = MakeFile(QStringLiteral("src/one.bin"), 100);
    const QString two = MakeFile(QStringLiteral("src/deep/two.bin"), 200);
    // At 1474560 bytes, the boot image is not in the tree. TotalBytes therefore sums only the two
    // project files: 100 + 200 = 300.
    const QString boot = MakeFile(QStringLiteral("boot.img"), 1474560);
    // Unsorted on purpose: loading keeps the file's order.
    const QString text =
        Header() + QStringLiteral(
                       "[Архив 2025]\r\nISO9660 = True\r\nFinalize = False\r\nBootCD = True\r\n"
                       "BootImage = %1\r\nRockRidge = True\r\nOwners = Portable\r\n"
                       "SpareAreas = True\r\nLinks = Follow\r\n0Zeta\r\n0\tInner\r\n1\t\t%2\r\n1%3\r\n0Alpha\r\n")
                       .arg(boot, two, one);
    // In tree terms, Zeta has no tab and Inner one tab below it. two.bin has two tabs, placing it
    // in Inner. one.bin returns to the top level and Alpha follows, giving levels 1, 2, 3, 1, 1.
    ProjectOptions options;
    const ProjectLoad load = LoadProjectFile(WriteProject(text), *tree_, options);
    EXPECT_TRUE(load.read);
    EXPECT_TRUE(load.header);
    EXPECT_EQ(load.skipped, 0);
    EXPECT_EQ(tree_->VolumeName(), "Архив 2025");
    EXPECT_EQ(Shape(), (QStringList{"0:1:Zeta", "0:2:Inner", "1:3:two.bin", "1:1:one.bin", "0:1:Alpha"}));
    // There are three folders (Zeta, Inner, Alpha) and two files.
    EXPECT_EQ(tree_->FolderCount(), 3);
    EXPECT_EQ(tree_->FileCount(), 2);
    EXPECT_EQ(tree_->TotalBytes(), 300);
    EXPECT_TRUE(options.iso9660Only);
    EXPECT_FALSE(options.finalize);
    EXPECT_TRUE(options.boot);
    EXPECT_FALSE(options.bootFromFloppy);
    EXPECT_EQ(options.bootImagePath, boot);
    EXPECT_TRUE(options.bdrSpareAreas);
    // FindNode takes a slash-separated path of node texts starting below the root.
    EXPECT_EQ(tree_->FindNode("Zeta/Inner/two.bin")->Cat().FileInfo.Size, 200);

    // Writing again gives the input byte for byte, so the order of the lines and every option line
    // survive the round trip.
    EXPECT_EQ(QString::fromUtf8(ProjectFileText(*tree_, options)), text);

    // Loaded: collapsed below the root, the root selected.
    EXPECT_EQ(tree_->Selected(), tree_->Root());
    EXPECT_FALSE(tree_->FindNode("Zeta")->Expanded());

    // Saved through the command and read back.
    port_.fileAnswers = {{dir_.filePath(QStringLiteral("saved/again.cvp"))}};
    QDir().mkpath(dir_.filePath(QStringLiteral("saved")));
    aSavePrtExecute(*tree_, options);
    // This tree has no port, yet it loads the saved file into the same text.
    ProjectTree copy;
    ProjectOptions copyOptions;
    ASSERT_TRUE(LoadProjectFile(dir_.filePath(QStringLiteral("saved/again.cvp")), copy, copyOptions).header);
    EXPECT_EQ(ProjectFileText(copy, copyOptions), ProjectFileText(*tree_, options));
}

TEST_F(ProjectFileTest, LoadedFilesOfOneFolderShareTheFolderPath) {
    const QString one = MakeFile(QStringLiteral("src/one.bin"), 1);
    const QString two = MakeFile(QStringLiteral("src/two.bin"), 2);
    const QString three = MakeFile(QStringLiteral("other/three.bin"), 3);
    ProjectOptions options;
    const QString text = Header() + QStringLiteral("[v]\r\n1%1\r\n1%2\r\n1%3\r\n").arg(one, two, three);
    ASSERT_TRUE(LoadProjectFile(WriteProject(text), *tree_, options).header);
    const PCat& a = tree_->FindNode("one.bin")->Cat();
    const PCat& b = tree_->FindNode("two.bin")->Cat();
    EXPECT_EQ(a.SourcePath(), one);
    EXPECT_EQ(b.SourcePath(), two);
    EXPECT_EQ(tree_->FindNode("three.bin")->Cat().SourcePath(), three);
    // Equal constData pointers show that the two files from src share one folder string buffer.
    EXPECT_EQ(a.SourceFolder.constData(), b.SourceFolder.constData());
}

TEST_F(ProjectFileTest, LoadingOptionLines) {
    const QString boot = MakeFile(QStringLiteral("b.img"));
    struct Case {
        QString lines;
        bool iso, finalize, bootCd, floppy;
        QString path;  // expected boot image path afterwards (starts as "/old.img")
    } cases[] = {
        {"ISO9660 = yes\r\nFinalize = TRUE\r\nBootCD = 1", false, true, true, false, "/old.img"},
        {"ISO9660 = -2\r\nFinalize = 0\r\nBootCD = false", true, false, false, false, "/old.img"},
        {"ISO9660 = 2.5\r\nFinalize =\r\nBootCD = True", true, false, true, false, "/old.img"},
        {"BootImage = A:\\", false, false, false, true, "/old.img"},
        {"BootImage = " + boot, false, false, false, false, boot},
        {"BootImage = " + dir_.filePath("missing.img"), false, false, false, false, "/old.img"},
        {"BootImage =", false, false, false, false, "/old.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        ProjectOptions options;
        options.bootFromFloppy = false;
        options.bootImagePath = QStringLiteral("/old.img");
        const ProjectLoad load =
            LoadProjectFile(WriteProject(Header() + "[v]\r\n" + c.lines + "\r\n"), *tree_, options);
        EXPECT_EQ(load.skipped, 0);
        EXPECT_EQ(options.iso9660Only, c.iso);
        EXPECT_EQ(options.finalize, c.finalize);
        EXPECT_EQ(options.boot, c.bootCd);
        EXPECT_EQ(options.bootFromFloppy, c.floppy);
        EXPECT_EQ(options.bootImagePath, c.path);
    }
    // ProjectBoolValue on its own does not accept "yes" either; it matches the words true and
    // false in any case.
    EXPECT_FALSE(ProjectBoolValue(QStringLiteral("yes")));
    EXPECT_TRUE(ProjectBoolValue(QStringLiteral("fAlSe")) == false && ProjectBoolValue(QStringLiteral("tRuE")));
}

TEST_F(ProjectFileTest, MovedFilesAreSkippedAndCounted) {
    const QString kept = MakeFile(QStringLiteral("kept.txt"), 7);
    // Two of the three file lines name paths that were never created. Sub follows a skipped line
    // but is still made, one tab deep and so inside Docs.
    const QString text = Header() + QStringLiteral("[Vol]\r\n0Docs\r\n1\t%1\r\n1\t%2\r\n0\tSub\r\n1%3\r\n")
                                        .arg(dir_.filePath("gone1.txt"), kept, dir_.filePath("gone2.txt"));
    ProjectOptions options;
    aOpenPrtExecute(*tree_, options, false, WriteProject(text));
    EXPECT_EQ(Shape(), (QStringList{"0:1:Docs", "1:2:kept.txt", "0:2:Sub"}));
    EXPECT_EQ(tree_->FileCount(), 1);
    EXPECT_EQ(tree_->TotalBytes(), 7);
    EXPECT_EQ(tree_->FolderCount(), 2);
    ASSERT_EQ(port_.messages.size(), 1u);
    // A single notice counts both skipped lines, and it is a warning, not an error.
    EXPECT_EQ(port_.messages[0].text, QStringLiteral("Пропущено файлов: 2") + kWarningTail);
    EXPECT_FALSE(port_.messages[0].error);
    // LastFolder becomes the folder that holds the opened project file.
    EXPECT_EQ(tree_->LastFolder(), dir_.path());
}

TEST_F(ProjectFileTest, FileLinesThatNameNoWritableFileAreSkipped) {
    const QString huge = dir_.filePath(QStringLiteral("huge.bin"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This makes a sparse file of 0x100000000 bytes, one more than the largest 32-bit value,
        // so a size cut to 32 bits would show.
        ASSERT_TRUE(f.resize(0x100000000LL));
    }
    QDir().mkpath(dir_.filePath(QStringLiteral("folder")));
    // The folder and /dev/null are the two skipped lines, so only huge.bin becomes a node.
    const QString text =
        Header() + QStringLiteral("[v]\r\n1%1\r\n1%2\r\n1/dev/null\r\n").arg(huge, dir_.filePath("folder"));
    ProjectOptions options;
    aOpenPrtExecute(*tree_, options, false, WriteProject(text));
    // A file of 4 GiB and more is taken like any other.
    ASSERT_EQ(tree_->Root()->ChildCount(), 1);
    EXPECT_EQ(tree_->Root()->Child(0)->Cat().FileInfo.Size, 0x100000000LL);
    ASSERT_EQ(port_.messages.size(), 1u);
    EXPECT_EQ(port_.messages[0].text, QStringLiteral("Пропущено файлов: 2") + kWarningTail);
}

TEST_F(ProjectFileTest, AVolumeNameWithABracketInsideIsANodeLine) {
    ProjectOptions options;
    // The text inside the outer brackets holds a bracket, so the line is handled as a node line.
    // That line is skipped and counted, and the volume keeps the name made from the fixed date.
    aOpenPrtExecute(*tree_, options, false, WriteProject(Header() + "[a]b]\r\n"));
    EXPECT_EQ(tree_->VolumeName(), "07 Jan 2025");
    ASSERT_EQ(port_.messages.size(), 1u);
    EXPECT_EQ(port_.messages[0].text, QStringLiteral("Пропущено файлов: 1") + kWarningTail);

    // A volume line anywhere but second is a node line too.
    port_.messages.clear();
    // The option line takes the second place, so "[late]" is handled as a node line and is not
    // taken as the volume name.
    aOpenPrtExecute(*tree_, options, false, WriteProject(Header() + "ISO9660 = 1\r\n[late]\r\n"));
    EXPECT_EQ(tree_->VolumeName(), "07 Jan 2025");
    EXPECT_EQ(port_.messages.size(), 1u);
}

TEST_F(ProjectFileTest, WithoutTheHeaderNothingIsLoadedAndTheProjectStays) {
    // A file that is no project is named; the project the user had is kept.
    const QString f = MakeFile(QStringLiteral("f.txt"));
    tree_->AddFiles({f});
    // None of these four texts has the exact header as its first line. They hold another header, a
    // blank line before the header, other text, and nothing at all.
    for (const QString& text :
         {QStringLiteral("=Other project=\r\n[v]\r\n1") + f, QStringLiteral("\r\n=Corvana project=\r\n[v]\r\n1") + f,
          QStringLiteral("x\r\n[v]\r\n1") + f, QString()}) {
        port_.messages.clear();
        ProjectOptions options;
        const QString path = WriteProject(text);
        aOpenPrtExecute(*tree_, options, false, path);
        // The tree still holds only the file added before the loop.
        EXPECT_EQ(tree_->Root()->ChildCount(), 1);
        EXPECT_EQ(tree_->FileCount(), 1);
        ASSERT_EQ(port_.messages.size(), 1u);
        EXPECT_TRUE(port_.messages[0].text.contains(QStringLiteral("не является проектом Corvana")));
        EXPECT_FALSE(port_.messages[0].error);
    }
}

TEST_F(ProjectFileTest, LineEndsBlanksAndNesting) {
    const QString a = MakeFile(QStringLiteral("a.txt"), 1);
    const QString b = MakeFile(QStringLiteral("b.txt"), 2);
    // CR only and LF only, blanks around lines, short lines ignored, a node
    // nested below a file (it goes beside the file), folder names that hold
    // characters no folder name may have.
    const QString text = QStringLiteral(
                             "  =Corvana project=  \r[ V ]\n\n0\r  0F  \n1\t%1\n0\t\tBelowFile\n1\t\t\t%2  \n"
                             "0a/b:c\n")
                             .arg(a, b);
    // The outer blanks around the header and the brackets are dropped, while the blanks inside the
    // brackets stay. A bare "0" is dropped without being counted. Three tabs under BelowFile still
    // give only one level below it, and the trailing blanks after the path of b are dropped.
    ProjectOptions options;
    const ProjectLoad load = LoadProjectFile(WriteProject(text), *tree_, options);
    EXPECT_EQ(load.skipped, 0);
    EXPECT_EQ(tree_->VolumeName(), " V ");
    // Slash and colon in a folder name each become an underscore.
    EXPECT_EQ(Shape(), (QStringList{"0:1:F", "1:2:a.txt", "0:2:BelowFile", "1:3:b.txt", "0:1:a_b_c"}));
    EXPECT_EQ(tree_->FolderCount(), 3);
    EXPECT_EQ(tree_->FileCount(), 2);
}

TEST_F(ProjectFileTest, FolderNamesThatAreNoNamesAreCleaned) {
    // "." and ".." would be records readers take for the folder itself or its
    // parent; control characters would reach every reader's screen.
    const QString a = MakeFile(QStringLiteral("a.txt"), 1);
    const QString text = QStringLiteral(
                             "=Corvana project=\r\n[V]\r\n0..\r\n1\t%1\r\n0.\r\n0\t..\r\n"
                             "0 \x1b]0;x\x07\r\n")
                             .arg(a);
    ProjectOptions options;
    LoadProjectFile(WriteProject(text), *tree_, options);
    // A name made only of dots becomes as many underscores. The last line loses its leading blank
    // and its control characters, ending up as "_]0;x".
    EXPECT_EQ(Shape(), (QStringList{"0:1:__", "1:2:a.txt", "0:1:_", "0:2:__", "0:1:_]0;x"}));
    for (const QString& bad : {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a\nb")})
        EXPECT_FALSE(ProjectTree::IsValidName(bad)) << bad.toStdString();
    // Three dots is an ordinary name.
    EXPECT_TRUE(ProjectTree::IsValidName(QStringLiteral("...")));
}

TEST_F(ProjectFileTest, LoadingClearsAndKeepsTheDiscContent) {
    FakeDisc disc;
    tree_->SetDiscSource(&disc);
    tree_->SetShowCD(true);
    tree_->AddFiles({MakeFile(QStringLiteral("before.txt"))});
    ASSERT_TRUE(tree_->ReloadCD(true));
    ProjectOptions options;
    const ProjectLoad load = LoadProjectFile(WriteProject(Header() + "[New]\r\n0Only\r\n"), *tree_, options);
    EXPECT_TRUE(load.header);
    EXPECT_EQ(tree_->VolumeName(), "New");
    // The disc node stays first, and the loaded folder follows it.
    ASSERT_EQ(tree_->Root()->ChildCount(), 2);
    EXPECT_TRUE(tree_->Root()->Child(0)->IsDisc());
    EXPECT_EQ(Shape(), QStringList{"0:1:Only"});
    // before.txt is gone: loading replaced the project nodes but kept the disc content.
    EXPECT_EQ(tree_->FileCount(), 0);
    EXPECT_EQ(tree_->FolderCount(), 1);
}

TEST_F(ProjectFileTest, OpenDialogAndReadErrors) {
    tree_->SetLastFolder(QStringLiteral("/start"));
    ProjectOptions options;
    // With the third argument true the command asks through a dialog. No answer is scripted, so it
    // is cancelled and nothing changes, LastFolder included.
    aOpenPrtExecute(*tree_, options, true);  // cancelled
    ASSERT_EQ(port_.dialogs.size(), 1u);
    EXPECT_EQ(port_.dialogs[0].title, "Открытие проекта");
    EXPECT_EQ(port_.dialogs[0].filter, "Файлы проекта (*.cvp)|*.cvp");
    EXPECT_EQ(port_.dialogs[0].folder, "/start");
    EXPECT_TRUE(port_.dialogs[0].fileName.isEmpty());
    EXPECT_EQ(tree_->LastFolder(), "/start");

    // A file that cannot be read: one error, the project as it was.
    const QString f = MakeFile(QStringLiteral("keep.txt"));
    tree_->AddFiles({f});
    // The dialog answers with a path that does not exist. Reading fails, which gives an error
    // rather than a warning and keeps the one file.
    port_.fileAnswers = {{dir_.filePath(QStringLiteral("none.cvp"))}};
    aOpenPrtExecute(*tree_, options, true);
    ASSERT_EQ(port_.messages.size(), 1u);
    EXPECT_TRUE(port_.messages[0].error);
    EXPECT_TRUE(port_.messages[0].text.contains(QStringLiteral("none.cvp")));
    EXPECT_EQ(tree_->Root()->ChildCount(), 1);
    // LastFolder has moved to the chosen file's folder even though reading failed.
    EXPECT_EQ(tree_->LastFolder(), dir_.path());
}

TEST_F(ProjectFileTest, SaveDialogAndWriteErrors) {
    ProjectOptions options;
    aSavePrtExecute(*tree_, options);  // only the root: nothing, not even a dialog
    EXPECT_TRUE(port_.dialogs.empty());

    tree_->mCreateFoldClick();
    // The suggested file name is the volume name with the slash replaced by an underscore:
    // Disc_One.cvp.
    tree_->TreeView1Edited(tree_->Root(), QStringLiteral("Disc/One"));
    tree_->SetLastFolder(dir_.path());
    aSavePrtExecute(*tree_, options);  // cancelled
    ASSERT_EQ(port_.dialogs.size(), 1u);
    EXPECT_EQ(port_.dialogs[0].title, "Сохранение проекта");
    EXPECT_EQ(port_.dialogs[0].filter, "Файлы проекта (*.cvp)|*.cvp");
    EXPECT_EQ(port_.dialogs[0].defaultExtension, "cvp");
    EXPECT_EQ(port_.dialogs[0].fileName, "Disc_One.cvp");
    EXPECT_EQ(port_.dialogs[0].folder, dir_.path());

    const QString target = dir_.filePath(QStringLiteral("out/p.cvp"));
    QDir().mkpath(dir_.filePath(QStringLiteral("out")));
    port_.fileAnswers = {{target}};
    aSavePrtExecute(*tree_, options);
    // A successful save moves LastFolder to the target's folder and shows no message. The file
    // holds exactly what ProjectFileText gives.
    EXPECT_EQ(tree_->LastFolder(), dir_.filePath(QStringLiteral("out")));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), ProjectFileText(*tree_, options));
    EXPECT_TRUE(port_.messages.empty());

    // A folder that does not exist: the error names the file.
    port_.fileAnswers = {{dir_.filePath(QStringLiteral("no/such/p.cvp"))}};
    aSavePrtExecute(*tree_, options);
    ASSERT_EQ(port_.messages.size(), 1u);
    EXPECT_TRUE(port_.messages[0].error);
    // The error message names the file.
    EXPECT_TRUE(port_.messages[0].text.contains(QStringLiteral("p.cvp")));
}

}  // namespace

// Names a plain line cannot carry (line breaks, tabs, blanks at either end)
// are written so that they read back as the same names; nothing of such a
// name becomes a line of its own.
TEST_F(ProjectFileTest, NamesAPlainLineCannotCarryReadBackTheSame) {
    MakeFile(QStringLiteral("secret.txt"));  // what a broken line would name
    // The first name holds a CRLF followed by what looks like a file line for secret.txt. Written
    // plainly, it would add a node line of its own.
    const QStringList names = {
        QStringLiteral("evil\r\n1\tsecret.txt"),
        QStringLiteral("tab\tname"),
        QStringLiteral("trailing "),
        QStringLiteral(" leading"),
        QStringLiteral("50% off"),
        QStringLiteral("plain.txt"),
    };
    QStringList paths;
    for (const QString& name : names) paths << MakeFile(QStringLiteral("src/") + name);
    // This folder name has blanks at both ends, which the line trimming seen in
    // LineEndsBlanksAndNesting would drop from a plain line.
    ProjectNode* folder = tree_->AppendFolder(tree_->Root(), QStringLiteral(" spaced folder "));
    for (const QString& path : paths) ASSERT_NE(tree_->AppendFile(folder, path), nullptr) << path.toStdString();
    const QStringList before = Shape();

    const QByteArray text = ProjectFileText(*tree_, ProjectOptions());
    // A plain name stays plain, readable by every version.
    EXPECT_TRUE(text.contains(("1\t" + dir_.filePath(QStringLiteral("src/plain.txt")) + "\r\n").toUtf8()));
    // A '%' alone does not make a name take the special form.
    EXPECT_TRUE(text.contains(("1\t" + dir_.filePath(QStringLiteral("src/50% off")) + "\r\n").toUtf8()));
    EXPECT_FALSE(text.contains("\n1\tsecret.txt"));
    // Ten lines cover the header, the volume and the eight options, plus one line for the folder
    // and one per file, so every name takes exactly one line.
    EXPECT_EQ(text.count('\n'), 10 + 1 + int(names.size()));

    ProjectOptions options;
    aOpenPrtExecute(*tree_, options, false, WriteProject(QString::fromUtf8(text)));
    EXPECT_EQ(Shape(), before);
    EXPECT_TRUE(tree_->LeftOut().empty());
    EXPECT_TRUE(port_.messages.empty());
    // Each source path, the odd ones included, is found on some node after the reload.
    for (const QString& path : paths) {
        bool found = false;
        std::function<void(const ProjectNode*)> walk = [&](const ProjectNode* n) {
            for (int i = 0; i < n->ChildCount(); ++i) {
                found = found || n->Child(i)->Cat().SourcePath() == path;
                walk(n->Child(i));
            }
        };
        walk(tree_->Root());
        EXPECT_TRUE(found) << path.toStdString();
    }
}

// What a project file names but the project cannot take is left out with
// its reason, and a write asks about it like about anything else left out.
TEST_F(ProjectFileTest, EntriesNotTakenJoinTheLeftOutListWithTheirReason) {
    MakeFile(QStringLiteral("secret.txt"));
    QDir().mkpath(dir_.filePath(QStringLiteral("folder")));
    const QString kept = MakeFile(QStringLiteral("kept.txt"));
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir_.path());  // a relative line must not find the opener's own file here
    // Cases are listed in the order they are written, which is also the order expected in LeftOut.
    // A relative name is NotFound even though secret.txt exists in the current folder.
    const struct {
        QString line;
        QString path;
        LeftOutReason reason;
    } cases[] = {
        {dir_.filePath(QStringLiteral("gone.txt")), dir_.filePath(QStringLiteral("gone.txt")), LeftOutReason::NotFound},
        {QStringLiteral("secret.txt"), QStringLiteral("secret.txt"), LeftOutReason::NotFound},
        {dir_.filePath(QStringLiteral("folder")), dir_.filePath(QStringLiteral("folder")), LeftOutReason::NotRegular},
        {QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), LeftOutReason::NotRegular},
        {QStringLiteral("/proc/self/status"), QStringLiteral("/proc/self/status"), LeftOutReason::PseudoFile},
    };
    QString text = Header() + QStringLiteral("[v]\r\n0Docs\r\n1\t") + kept + QStringLiteral("\r\n");
    for (const auto& c : cases) text += QStringLiteral("1\t") + c.line + QStringLiteral("\r\n");
    ProjectOptions options;
    aOpenPrtExecute(*tree_, options, false, WriteProject(text));
    // The current folder is restored before any ASSERT could return from the test.
    QDir::setCurrent(before);

    EXPECT_EQ(Shape(), (QStringList{"0:1:Docs", "1:2:kept.txt"}));
    LeftOutList expected;
    for (const auto& c : cases) expected.push_back({c.path, c.reason});
    // LeftOut keeps each path as written on its line, without resolving it against any folder.
    EXPECT_EQ(tree_->LeftOut(), expected);
    ASSERT_EQ(port_.messages.size(), 1u);
    EXPECT_EQ(port_.messages[0].text, QStringLiteral("Пропущено файлов: 5") + kWarningTail);
}

// Only regular files are read, and no more of them than the project's limits
// take: a device or a pipe never blocks or fills the memory.
TEST_F(ProjectFileTest, ReadingIsBoundedAndTakesOnlyRegularFiles) {
    const QString fifo = dir_.filePath(QStringLiteral("fifo.cvp"));
    // Opening a named pipe for reading would block until a writer comes, so it must be refused
    // before any read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString keep = MakeFile(QStringLiteral("keep.txt"));
    tree_->AddFiles({keep});
    // Each of these is refused: read is false, the error names the native path, and the tree keeps
    // its one file.
    for (const QString& notRegular : {QStringLiteral("/dev/zero"), fifo, dir_.path()}) {
        ProjectOptions options;
        const ProjectLoad load = LoadProjectFile(notRegular, *tree_, options);
        EXPECT_FALSE(load.read) << notRegular.toStdString();
        EXPECT_TRUE(load.error.contains(QDir::toNativeSeparators(notRegular))) << load.error.toStdString();
        EXPECT_EQ(tree_->Root()->ChildCount(), 1);  // the project as it was
    }

    // More folder lines than the project holds: reading stops at the limit.
    QByteArray many = Header().toUtf8() + "[v]\r\n";
    // The file holds 5000 more folder lines than kProjectMaxFolders allows.
    for (std::uint32_t i = 0; i < kProjectMaxFolders + 5000; ++i) many += "0f" + QByteArray::number(i) + "\r\n";
    const QString path = WriteProject(QString::fromUtf8(many), QStringLiteral("many.cvp"));
    ProjectOptions options;
    const ProjectLoad load = LoadProjectFile(path, *tree_, options);
    EXPECT_TRUE(load.read && load.header);
    EXPECT_EQ(load.limit, LeftOutReason::FolderLimit);
    EXPECT_EQ(tree_->FolderCount(), int(kProjectMaxFolders));
    // The limit is recorded once, against the project file's path, not once per dropped line.
    EXPECT_EQ(tree_->LeftOut(), (LeftOutList{{path, LeftOutReason::FolderLimit}}));
    EXPECT_TRUE(ProjectLoadNotice(load).contains(LeftOutReasonText(LeftOutReason::FolderLimit)));

    // A line longer than any project line is passed over, not read whole.
    QByteArray longLine = Header().toUtf8() + "[v]\r\n0" + QByteArray(1 << 20, 'x') + "\r\n0after\r\n";
    const ProjectLoad withLong =
        LoadProjectFile(WriteProject(QString::fromUtf8(longLine), QStringLiteral("long.cvp")), *tree_, options);
    EXPECT_TRUE(withLong.read && withLong.header);
    // Only "after" remains, because this load replaced the many folders loaded before.
    EXPECT_EQ(Shape(), (QStringList{"0:1:after"}));
}
