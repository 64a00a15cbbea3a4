// The session browser TForm2 on discs of the virtual recorder: three
// sessions browsed and extracted from, a damaged session, and a disc whose
// volume information tries to be markup.
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "OperationWindowsSupport.h"
#include "app/Sizes.h"
#include "gui/SessionBrowserWindow.h"

namespace corvana::gui::testing {
namespace {

// Byte i is (i * 13 + seed) & 0xFF, so seed 1 gives 1, 14, 27, …; different seeds give different
// contents, so an extracted file compared byte for byte against the same call shows it came from
// the right place.
QByteArray Pattern(int size, int seed) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = char((i * 13 + seed) & 0xFF);
    return data;
}

// Gives an empty array when the file cannot be opened, so a file that was never extracted compares
// unequal to any non-empty expected content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks only at direct children and column 0 and returns the first match; a null parent or no
// match gives nullptr.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text) return parent->child(i);
    return nullptr;
}

// Texts in the tree's own order, so comparisons against a list also check the ordering; a null
// parent gives an empty list.
QStringList ChildTexts(QTreeWidgetItem* parent) {
    QStringList texts;
    for (int i = 0; parent && i < parent->childCount(); ++i) texts.append(parent->child(i)->text(0));
    return texts;
}

// An empty string when the window has no label of that name.
QString Text(QWidget* window, const char* label) {
    auto* l = Child<QLabel>(window, label);
    return l ? l->text() : QString();
}

// Fixture whose helpers drive the session browser through its tree and popup menu rather than
// through private members.
class SessionBrowserWindowTest : public GuiFixture {
protected:
    // Three sessions on a CD-R, each continuing the one before.
    void ThreeSessions() {
        // Every burn is asserted Done, so a later test never runs against a disc with fewer
        // sessions than it expects.
        Insert(vrec::MediaKind::CdR);
        Settings().TestCD = false;
        WriteFile(QStringLiteral("src1/docs/a.txt"), "a in the first session\n");
        WriteFile(QStringLiteral("src1/docs/sub/b.txt"), "b\n");
        WriteFile(QStringLiteral("src2/big.bin"), Pattern(100000, 1));
        WriteFile(QStringLiteral("src3/c.txt"), "c\n");
        // Adding the folder src1/docs puts a single "docs" node under the first session.
        Project(QStringLiteral("First"), {QStringLiteral("src1/docs")});
        ASSERT_EQ(Burn(), app::Outcome::Done);
        Project(QStringLiteral("Second"), {QStringLiteral("src2/big.bin")});
        ASSERT_EQ(Burn(), app::Outcome::Done);
        Project(QStringLiteral("Third"), {QStringLiteral("src3/c.txt")});
        ASSERT_EQ(Burn(), app::Outcome::Done);
        // Checked on the recorder itself before any window opens, so a failure here points at
        // burning rather than at the browser.
        ASSERT_EQ(brisel_->GetSessionCount(), 3);
    }

    // Selects the node and chooses "Извлечь ..." as the popup menu offers it.
    static QString Extract(QWidget* window, QTreeWidgetItem* item) {
        // PopupMenu1Popup is called directly so the action's caption and enabled state are
        // computed for the current item without showing the menu; the caption is returned so
        // callers can check the wording chosen for a file, a folder or a session.
        auto* tree = Child<QTreeWidget>(window, "TreeView1");
        tree->setCurrentItem(item);
        auto* browser = static_cast<SessionBrowserWindow*>(window);
        browser->PopupMenu1Popup();
        auto* action = window->findChild<QAction*>(QStringLiteral("mExtract"));
        EXPECT_NE(action, nullptr);
        if (!action) return {};
        const QString caption = action->text();
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        return caption;
    }
};

// The three Folder answers are used in order by the three extractions: big.bin goes to out1, docs
// to out2 and the first session to out3, as the checks after the window closes trace.
TEST_F(SessionBrowserWindowTest, BrowseThreeSessionsAndExtractAFileAFolderAndASession) {
    ThreeSessions();
    const QString out1 = Folder("out1");
    const QString out2 = Folder("out2");
    const QString out3 = Folder("out3");
    script.Expect(QStringLiteral("TForm2"), [&](QWidget* w) {
        auto* tree = Child<QTreeWidget>(w, "TreeView1");
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        // Titles are "Сессия 001 - ", "Сессия 002 - ", "Сессия 003 - " for k = 0..2; the failure
        // message prints the real title.
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(tree->topLevelItem(k)->text(0).startsWith(QStringLiteral("Сессия 00%1 - ").arg(k + 1)))
                << tree->topLevelItem(k)->text(0).toStdString();
        EXPECT_EQ(Text(w, "Label4"), QStringLiteral("CD-R"));
        EXPECT_NE(Text(w, "Label5"), QStringLiteral("-"));
        EXPECT_NE(Text(w, "Label8"), QStringLiteral("-"));
        EXPECT_EQ(Child<QStatusBar>(w, "StatusBar1")->currentMessage(), QStringLiteral("Готово"));

        // The first session has its own files only; the third lists all,
        // folders before files.
        QTreeWidgetItem* first = tree->topLevelItem(0);
        QTreeWidgetItem* third = tree->topLevelItem(2);
        EXPECT_EQ(ChildTexts(first), QStringList{QStringLiteral("docs")});
        // The third session shows docs from the first session and big.bin from the second beside
        // its own c.txt, with the folder ahead of both files.
        EXPECT_EQ(ChildTexts(third),
                  (QStringList{QStringLiteral("docs"), QStringLiteral("big.bin"), QStringLiteral("c.txt")}));

        // The details of the session of the selected node.
        tree->setCurrentItem(ChildNamed(third, QStringLiteral("c.txt")));
        EXPECT_EQ(Text(w, "lSession"), QStringLiteral("Сессия 3"));
        EXPECT_EQ(Text(w, "lVolume"), QStringLiteral("THIRD"));
        EXPECT_EQ(Text(w, "lApplication"), QStringLiteral("CORVANA"));
        // Four files (a.txt, b.txt, big.bin, c.txt) and two folders (docs, sub) in the third
        // session; the first session below has only a.txt and b.txt.
        EXPECT_EQ(Text(w, "lFiles"), QStringLiteral("4"));
        EXPECT_EQ(Text(w, "lFolders"), QStringLiteral("2"));
        EXPECT_FALSE(Text(w, "lDate").isEmpty());
        tree->setCurrentItem(first);
        EXPECT_EQ(Text(w, "lSession"), QStringLiteral("Сессия 1"));
        EXPECT_EQ(Text(w, "lVolume"), QStringLiteral("FIRST"));
        EXPECT_EQ(Text(w, "lFiles"), QStringLiteral("2"));

        // Folders open and close with their picture.
        QTreeWidgetItem* docs = ChildNamed(third, QStringLiteral("docs"));
        tree->expandItem(docs);
        // The picture index is kept in Qt::UserRole of column 0, and expanding or collapsing
        // switches it.
        EXPECT_EQ(docs->data(0, Qt::UserRole).toInt(), SessionBrowserWindow::kFolderOpen);
        tree->collapseItem(docs);
        EXPECT_EQ(docs->data(0, Qt::UserRole).toInt(), SessionBrowserWindow::kFolder);

        // Nothing selected: nothing to extract.
        tree->setCurrentItem(nullptr);
        // With no current item the menu is refreshed again, the extract action is disabled and
        // lSession falls back to the bare word.
        static_cast<SessionBrowserWindow*>(w)->PopupMenu1Popup();
        EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("mExtract"))->isEnabled());
        EXPECT_EQ(Text(w, "lSession"), QStringLiteral("Сессия"));

        EXPECT_EQ(Extract(w, ChildNamed(third, QStringLiteral("big.bin"))), QStringLiteral("Извлечь файл..."));
        EXPECT_EQ(Child<QStatusBar>(w, "StatusBar1")->currentMessage(), QStringLiteral("Извлеченено файлов: 1"));
        EXPECT_EQ(Extract(w, docs), QStringLiteral("Извлечь папку..."));
        EXPECT_EQ(Child<QStatusBar>(w, "StatusBar1")->currentMessage(), QStringLiteral("Извлеченено файлов: 2"));
        // Extracting a whole session is checked through LastExtraction's outcome as well as
        // through the files on disk.
        EXPECT_EQ(Extract(w, first), QStringLiteral("Извлечь сессию..."));
        EXPECT_EQ(static_cast<SessionBrowserWindow*>(w)->LastExtraction().outcome, app::Outcome::Done);
        // The long work of extraction left no progress window behind.
        EXPECT_EQ(QApplication::activeModalWidget(), w);

        // Escape closes the browser, which lets ShowDiscInformation return.
        QTest::keyClick(w, Qt::Key_Escape);
    });
    script.Folder(out1);
    script.Folder(out2);
    script.Folder(out3);
    EXPECT_TRUE(ShowDiscInformation(*ctx, port));
    EXPECT_TRUE(script.Done()) << script.Report().toStdString();

    // out1 holds the file itself, out2 the docs folder with its subfolder, and out3 the session
    // under its volume name FIRST; big.bin is absent there because it was only written in the
    // second session.
    EXPECT_TRUE(ReadAll(out1 + QStringLiteral("/big.bin")) == Pattern(100000, 1));
    EXPECT_EQ(ReadAll(out2 + QStringLiteral("/docs/a.txt")), "a in the first session\n");
    EXPECT_EQ(ReadAll(out2 + QStringLiteral("/docs/sub/b.txt")), "b\n");
    EXPECT_EQ(ReadAll(out3 + QStringLiteral("/FIRST/docs/a.txt")), "a in the first session\n");
    EXPECT_FALSE(QFileInfo::exists(out3 + QStringLiteral("/FIRST/big.bin")));
    // The browser kept the component's messages to itself; the main status
    // line has the last status text, the window is gone.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The start of the second session is read from the disc information so the fault can be placed
// relative to it.
TEST_F(SessionBrowserWindowTest, ADamagedSessionStaysEmptyAndTheOthersWork) {
    ThreeSessions();
    app::DiscInformation info;
    ASSERT_TRUE(app::ReadDiscInformation(*ctx, info));
    ASSERT_EQ(info.sessions.size(), 3u);
    const std::int32_t second = std::int32_t(info.sessions[1].start);
    // The second session's volume descriptors and directories never read.
    ArmFaults([second](vrec::Faults& f) { f.unreadable.push_back({second + 16, second + 40}); });
    const QString out = Folder("out");
    script.Expect(QStringLiteral("TForm2"), [&](QWidget* w) {
        auto* tree = Child<QTreeWidget>(w, "TreeView1");
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_TRUE(tree->topLevelItem(1)->text(0).endsWith(QStringLiteral("????")))
            << tree->topLevelItem(1)->text(0).toStdString();
        EXPECT_EQ(tree->topLevelItem(1)->childCount(), 0);
        EXPECT_EQ(ChildTexts(tree->topLevelItem(0)), QStringList{QStringLiteral("docs")});
        EXPECT_EQ(ChildTexts(tree->topLevelItem(2)).size(), 3);
        tree->setCurrentItem(tree->topLevelItem(1));
        // The damaged session shows an empty volume name.
        EXPECT_EQ(Text(w, "lVolume"), QString());
        // Extraction from a good session goes on as usual.
        Extract(w, ChildNamed(tree->topLevelItem(2), QStringLiteral("c.txt")));
        Click(w, "bClose");
    });
    script.Folder(out);
    EXPECT_TRUE(ShowDiscInformation(*ctx, port));
    // The single Folder answer went to the extraction of c.txt from the third session.
    EXPECT_EQ(ReadAll(out + QStringLiteral("/c.txt")), "c\n");
}

// BD media in the browser: the medium's name, its capacity and speed in BD
// units, two sessions of a BD-R DL with their own files, a file extracted whole.
TEST_F(SessionBrowserWindowTest, TwoSessionsOnABdRDl) {
    Insert(vrec::MediaKind::BdRDl);
    Settings().TestCD = false;
    WriteFile(QStringLiteral("src1/docs/a.txt"), "a on the BD\n");
    WriteFile(QStringLiteral("src2/big.bin"), Pattern(200000, 5));
    Project(QStringLiteral("First"), {QStringLiteral("src1/docs")});
    ASSERT_EQ(Burn(), app::Outcome::Done);
    Project(QStringLiteral("Second"), {QStringLiteral("src2/big.bin")});
    ASSERT_EQ(Burn(), app::Outcome::Done);
    ASSERT_EQ(brisel_->GetSessionCount(), 2);
    const QString out = Folder("out");
    script.Expect(QStringLiteral("TForm2"), [&](QWidget* w) {
        auto* tree = Child<QTreeWidget>(w, "TreeView1");
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        EXPECT_EQ(Text(w, "Label4"), QStringLiteral("BD-R DL"));
        // 24438784 sectors of 2 KB; the drive writes this disc at 12X at most.
        EXPECT_EQ(Text(w, "Label5"), app::FormatSize(24438784.0 * 2, app::SizeUnit::Kilobytes, true));
        // The speed is formatted with the current locale and one decimal, so the expected text is
        // built the same way; trimmed() drops padding around it.
        EXPECT_EQ(Text(w, "Label6").trimmed(), QLocale().toString(12.0, 'f', 1) + QStringLiteral(" X"));
        EXPECT_EQ(ChildTexts(tree->topLevelItem(0)), QStringList{QStringLiteral("docs")});
        // The second session lists docs from the first session and its own big.bin.
        EXPECT_EQ(ChildTexts(tree->topLevelItem(1)), (QStringList{QStringLiteral("docs"), QStringLiteral("big.bin")}));
        tree->setCurrentItem(tree->topLevelItem(1));
        EXPECT_EQ(Text(w, "lVolume"), QStringLiteral("SECOND"));
        Extract(w, ChildNamed(tree->topLevelItem(1), QStringLiteral("big.bin")));
        Click(w, "bClose");
    });
    script.Folder(out);
    EXPECT_TRUE(ShowDiscInformation(*ctx, port));
    EXPECT_TRUE(ReadAll(out + QStringLiteral("/big.bin")) == Pattern(200000, 5));
}

TEST_F(SessionBrowserWindowTest, VolumeInformationFromTheDiscIsShownAsPlainText) {
    Insert(vrec::MediaKind::CdR);
    Settings().TestCD = false;
    WriteFile(QStringLiteral("src/a.txt"), "a\n");
    Project(QStringLiteral("Plain"), {QStringLiteral("src/a.txt")});
    ASSERT_EQ(Burn(), app::Outcome::Done);
    // A pressed disc made from that session with markup in its volume
    // identifier and its publisher.
    QByteArray image = ReadAll(QString::fromStdString(DiscImage()));
    // The image must reach past sector 16, where ISO 9660 keeps the primary volume descriptor in
    // 2048-byte sectors.
    ASSERT_GT(image.size(), 17 * 2048);
    // Padded with spaces to exactly the 32-byte volume identifier field and the 128-byte publisher
    // field, so the replace() calls below keep the image the same size.
    const QByteArray volume = QByteArray("<b>BOLD</b>").leftJustified(32, ' ');
    const QByteArray publisher = QByteArray("<img src=x>&amp;").leftJustified(128, ' ');
    image.replace(16 * 2048 + 40, 32, volume);
    image.replace(16 * 2048 + 318, 128, publisher);
    const QString pressed = WriteFile(QStringLiteral("pressed.iso"), image);
    // Inserted as a pressed CD-ROM; a unit-ready check on drive 0 follows the change of medium.
    ASSERT_TRUE(Drive().InsertImage(pressed.toStdString(), vrec::MediaKind::CdRom));
    recorder_->TestUnitReady(0);

    script.Expect(QStringLiteral("TForm2"), [&](QWidget* w) {
        auto* tree = Child<QTreeWidget>(w, "TreeView1");
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        tree->setCurrentItem(tree->topLevelItem(0));
        // The markup comes back verbatim, and plain-text format keeps the labels from rendering
        // it.
        EXPECT_EQ(Text(w, "lVolume"), QStringLiteral("<b>BOLD</b>"));
        EXPECT_EQ(Text(w, "lPublisher"), QStringLiteral("<img src=x>&amp;"));
        EXPECT_EQ(Child<QLabel>(w, "lVolume")->textFormat(), Qt::PlainText);
        EXPECT_EQ(Child<QLabel>(w, "lPublisher")->textFormat(), Qt::PlainText);
        // A pressed disc cannot be written: no write speed.
        EXPECT_EQ(Text(w, "Label6"), QStringLiteral("-"));
        w->close();
    });
    EXPECT_TRUE(ShowDiscInformation(*ctx, port));
}

// With no disc, the single queued Message answer takes the "disc not ready" box,
// ShowDiscInformation returns false and no browser is opened.
TEST_F(SessionBrowserWindowTest, NoDiscIsSaidAndNoWindowOpens) {
    ASSERT_TRUE(Drive().RemoveDisc());
    script.Message();
    EXPECT_FALSE(ShowDiscInformation(*ctx, port));
    EXPECT_EQ(script.messages.value(0), QStringLiteral("Диск не готов."));
}

}  // namespace
}  // namespace corvana::gui::testing
