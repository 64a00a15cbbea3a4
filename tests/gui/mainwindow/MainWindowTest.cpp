// The main window end to end on the virtual recorder: start-up with two drives
// (one a reader), the drive menu, the project edited with the mouse and the
// keyboard, project files, settings saved on closing, the indicator, the
// hand-off from a second process, and a project burned from the window's
// command through the operation windows and read back.
#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <optional>

#include "OperationWindowsSupport.h"
#include "app/IniFile.h"
#include "app/Language.h"
#include "app/core/AppCore.h"
#include "gui/AboutWindow.h"
#include "gui/AddProgress.h"
#include "gui/MainWindow.h"
#include "gui/ProjectTreeView.h"
#include "gui/SingleInstance.h"
#include "transport/Transport.h"
#include "vrec/DriveConfig.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace corvana::gui::testing {
namespace {

// Extracts one file from an ISO 9660 image by running isoinfo. The -J flag reads the Joliet names,
// -x writes the file's data to standard output, and ";1" is the version suffix ISO 9660 puts on
// file names. If isoinfo does not finish within 30 seconds, or never starts (waitForFinished then
// also returns false), a marker text is returned, so a comparison with the expected content fails
// with a readable value rather than an empty one.
QByteArray IsoFile(const QString& image, const QString& path) {
    QProcess p;
    p.start(QStringLiteral("isoinfo"),
            {QStringLiteral("-i"), image, QStringLiteral("-J"), QStringLiteral("-x"), path + QStringLiteral(";1")});
    if (!p.waitForFinished(30000)) return "<isoinfo did not end>";
    return p.readAllStandardOutput();
}

// Fixture that drives the real main window against the virtual recorder host. Each test gets no
// saved settings, a host in instant time with a blank CD-R in drive 0 and a reader as drive 1, and
// a temporary directory for sources and projects. Every window the form opens (message boxes, file
// dialogs, operation windows) goes to script, whose queued expectations must all be used by the
// end.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        // Without the file each test starts with no saved drive, window place or options, unless
        // it writes its own through WriteSettings before Start.
        QFile::remove(SettingsPath());
        host_ = vrec::Host::Create(QString::fromLocal8Bit(qgetenv("CORVANA_VREC_DIR")).toStdString());
        ASSERT_NE(host_, nullptr);
        vrec::HostSettings settings = host_->Settings();
        // Instant time lets a burn or blanking finish without a real drive's delays; the tests
        // read the status line right after triggering a command. QuitDuringOperation switches to
        // RealTime for one case and back.
        settings.time = vrec::TimeMode::Instant;
        ASSERT_TRUE(host_->SetSettings(settings));
        // An empty fault list clears any faults left on drive 0, and the fresh blank CD-R replaces
        // whatever disc the last test wrote.
        ASSERT_TRUE(host_->RecorderAt(0).SetFaults({}));
        ASSERT_TRUE(host_->RecorderAt(0).InsertBlank(vrec::MediaKind::CdR));
        // The drive list carries over from one test to the next (ChoosingADrive restores drive 1
        // for the other tests), so the reader is only added when missing, and it must then land at
        // index 1.
        if (host_->DriveCount() < 2) {
            vrec::DriveConfig reader;
            reader.vendor = "ACME";
            reader.product = "DVD-ROM";
            reader.writer = false;
            ASSERT_EQ(host_->AddDrive(reader), 1u);
        }
    }

    // A test that leaves the window open still has it closed, and its settings saved, before the
    // script check. Done fails when a queued window never appeared, with Report as the message.
    void TearDown() override {
        if (form_) Close();
        EXPECT_TRUE(script.Done()) << script.Report().toStdString();
    }

    // The same path is removed in SetUp, written by WriteSettings and read by SavedSettings; it
    // depends on XDG_CONFIG_HOME being set for the test run.
    static QString SettingsPath() {
        return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/corvana/corvana.ini");
    }

    // Writes raw bytes, so a test can plant malformed lines; the directory is created first
    // because it may not exist on a first run.
    void WriteSettings(const QByteArray& text) {
        QDir().mkpath(QFileInfo(SettingsPath()).absolutePath());
        QFile f(SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The window as the program makes it, started as when it is first shown.
    void Start(const QStringList& arguments = {},
               const QString& aspi = QStringLiteral(CORVANA_BINARY_DIR "/lib/libwnaspi32.so"), bool sized = true) {
        // Hooks, library and paths are set before show() and FormShow(), since the start-up work
        // happens there: the ASPI error box appears during Start, and startup arguments are
        // already in the project when it returns.
        form_ = std::make_unique<TForm1>();
        // Non-native dialogs are ordinary Qt widgets, so the window hook below can see them and
        // script can answer them.
        form_->Port().SetNativeDialogs(false);
        form_->Port().SetWindowHook([this](QWidget* w) { script.Handle(w); });
        form_->SetAspiLibrary(aspi);
        form_->SetSendToPath(dir_.filePath(QStringLiteral("sendto/corvana.desktop")));
        form_->SetStartupArguments(arguments);
        // A fixed 800x600 keeps indicator widths comparable between tests;
        // FirstWindowIsWideEnoughForItsToolBar passes false to see the size the window picks
        // itself.
        if (sized) form_->resize(800, 600);
        form_->show();
        form_->FormShow();
    }

    // close() runs the window's close handling, which saves the settings the tests read back,
    // before reset destroys it; form_ is then null, so TearDown does not close it again.
    void Close() {
        form_->close();
        form_.reset();
    }

    // Creates parent folders and writes content, "data\n" (5 bytes) by default, and returns the
    // absolute path; whether open succeeded is not checked.
    QString MakeFile(const QString& relative, const QByteArray& content = "data\n") {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

    TForm1& Form() { return *form_; }
    app::ProjectTree& Tree() { return form_->Project(); }
    ProjectTreeView& View() { return form_->TreeView(); }
    // Actions and labels are looked up by object name; a wrong name gives null and the test
    // crashes at its first use.
    QAction* Action(const char* name) { return form_->Action(QString::fromLatin1(name)); }
    QLabel* Label(const char* name) { return form_->findChild<QLabel*>(QString::fromLatin1(name)); }
    QModelIndex Index(const QString& path) { return Tree().IndexOf(Tree().FindNode(path)); }

    // Sends drag-enter, drag-move and drop in the order a real drag delivers them, all
    // synchronously through sendEvent, so a file manager drop is reproduced without a drag loop.
    // The stack QMimeData outlives all three events because each sendEvent returns only after it
    // has been handled.
    void DropUrls(QWidget* target, const QPoint& pos, const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // Makes the node the only selected row and the current index, as a click would, so actions
    // that depend on the selection see exactly this one node.
    void SelectOnly(const QString& path) {
        View().selectionModel()->setCurrentIndex(Index(path),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Reads the file the window wrote on closing into a fresh IniFile; call it after Close.
    app::IniFile SavedSettings() {
        app::IniFile ini;
        ini.Load(SettingsPath());
        return ini;
    }

    // ScopedClock installs this manual clock for the fixture's whole life.
    ManualClock clock_;
    ScopedClock scopedClock_{clock_};
    // Holds sources, project files and the send-to path; it is removed when the fixture ends.
    QTemporaryDir dir_;
    std::unique_ptr<vrec::Host> host_;
    // Members are destroyed in reverse order, so form_ goes before host_, dir_ and the clock it
    // may still use, and after script.
    std::unique_ptr<TForm1> form_;
    WindowScript script;
};

TEST_F(MainWindowTest, StartsOnTheFirstRecorderAndListsTheReaderDisabled) {
    Start();
    const QList<QAction*> drives = Form().DriveActions();
    // Two drives from SetUp: the blank CD-R recorder, which start-up selects, and the reader,
    // listed but disabled.
    ASSERT_EQ(drives.size(), 2);
    EXPECT_TRUE(drives[0]->isEnabled());
    EXPECT_TRUE(drives[0]->isChecked());
    EXPECT_FALSE(drives[1]->isEnabled());
    EXPECT_FALSE(drives[1]->isChecked());
    // The caption is the entry after its first comma, runs of spaces made one.
    EXPECT_TRUE(drives[1]->text().endsWith(QStringLiteral("ACME DVD-ROM 1.00"))) << drives[1]->text().toStdString();
    EXPECT_FALSE(drives[0]->text().contains(QStringLiteral("  ")));
    // The status line is "Привод", two spaces, then the selected drive's caption.
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Привод  ") + drives[0]->text());
    // The third menu's first entry holds the drives.
    const QList<QAction*> menus = Form().menuBar()->actions();
    ASSERT_GE(menus.size(), 3);
    ASSERT_NE(menus[2]->menu(), nullptr);
    // The drive actions listed there must be the same objects as DriveActions(), in the same
    // order.
    EXPECT_EQ(menus[2]->menu()->actions().first()->menu()->actions(), drives);
    // A blank CD-R: capacity known, the lamp green.
    EXPECT_NE(Label("Label19")->text(), QStringLiteral("?"));
    Close();
    // The default -9 tells a missing key apart from the stored index 0.
    EXPECT_EQ(SavedSettings().ReadInteger(QStringLiteral("SETTING"), QStringLiteral("LastDrive"), -9), 0);
}

// Under CORVANA_LANG=en the windows speak English: menus, actions, the status
// line the application core writes, the indicator and the about window.
TEST_F(MainWindowTest, EnglishWhenTheUserAsksForIt) {
    // The destructor runs on every exit, including an ASSERT that returns early, so the
    // environment variable and the Russian translation are restored for the tests after this one.
    struct Russian {
        ~Russian() {
            qunsetenv("CORVANA_LANG");
            app::InstallTranslation(app::Language::Russian);
        }
    } restore;
    qputenv("CORVANA_LANG", "en");
    // With CORVANA_LANG=en the language chooser must pick English before the window is built.
    ASSERT_EQ(app::ChooseLanguage(), app::Language::English);
    ASSERT_TRUE(app::InstallTranslation(app::ChooseLanguage()));
    Start();
    QStringList menus;
    for (QAction* menu : Form().menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus.mid(0, 4), (QStringList{QStringLiteral("&Project"), QStringLiteral("&Edit"),
                                            QStringLiteral("&Disc"), QStringLiteral("&Tools")}));
    EXPECT_EQ(Action("aOpenPrt")->text(), QStringLiteral("Open project..."));
    EXPECT_EQ(Action("aRemove")->text(), QStringLiteral("Remove from the project"));
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Drive  ") + Form().DriveActions().first()->text());
    EXPECT_EQ(Label("Label18")->text(), QStringLiteral("MB"));
    // The about window is built on its own here, outside the main window.
    TForm5 about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_TRUE(
        about.findChild<QLabel*>(QStringLiteral("Label1"))->text().startsWith(QStringLiteral("Corvana\nversion ")));
}

TEST_F(MainWindowTest, LastDriveThatIsNoRecorderSelectsNothing) {
    // "5" is past the end of the drive list and "1" is the reader; neither is a recorder, so
    // start-up must select nothing.
    for (const char* last : {"5", "1"}) {
        WriteSettings(QByteArray("[SETTING]\r\nLastDrive=") + last + "\r\n");
        Start();
        for (QAction* drive : Form().DriveActions()) EXPECT_FALSE(drive->isChecked()) << last;
        // With no drive selected the status line stays empty.
        EXPECT_EQ(Form().StatusText(), QString()) << last;
        // Closing saves settings; the next pass overwrites the file again before its Start.
        Close();
    }
}

TEST_F(MainWindowTest, ChoosingADriveFromTheMenuChecksItAndIsRemembered) {
    // Drive 1 is reconfigured before Start as a recorder named SECOND WRITER; the enabled
    // assertion below checks that it is one.
    host_->RecorderAt(1).Configure([] {
        vrec::DriveConfig c;
        c.vendor = "ACME";
        c.product = "SECOND WRITER";
        return c;
    }());
    Start();
    QList<QAction*> drives = Form().DriveActions();
    ASSERT_EQ(drives.size(), 2);
    ASSERT_TRUE(drives[1]->isEnabled());
    drives[1]->trigger();
    EXPECT_FALSE(drives[0]->isChecked());
    EXPECT_TRUE(drives[1]->isChecked());
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Привод  ") + drives[1]->text());
    Close();
    // The menu choice is what was saved: index 1 instead of the start-up default 0.
    EXPECT_EQ(SavedSettings().ReadInteger(QStringLiteral("SETTING"), QStringLiteral("LastDrive"), -9), 1);
    // Back to a reader for the other tests.
    vrec::DriveConfig reader;
    reader.vendor = "ACME";
    reader.product = "DVD-ROM";
    reader.writer = false;
    host_->RecorderAt(1).Configure(reader);
}

TEST_F(MainWindowTest, ProjectIsBuiltWithDropsRenamedMovedRemovedSavedAndLoaded) {
    Start();
    // The Cyrillic folder and file names run non-ASCII paths through drop URLs, renaming and the
    // project file.
    const QString photos = dir_.filePath(QStringLiteral("src/Фото"));
    MakeFile(QStringLiteral("src/Фото/a.jpg"), QByteArray(3000, 'a'));
    MakeFile(QStringLiteral("src/Фото/b.jpg"), QByteArray(5000, 'b'));
    const QString notes = MakeFile(QStringLiteral("src/notes.txt"));
    // This path is never created, so the drop must name it in a message box while still adding the
    // folder next to it.
    const QString vanished = dir_.filePath(QStringLiteral("src/vanished.txt"));

    // A drop from a file manager onto the tree; a path that vanished meanwhile is named.
    script.Expect(QStringLiteral("MessageBox"), [&](QWidget* w) {
        EXPECT_TRUE(static_cast<QMessageBox*>(w)->text().contains(vanished));
        static_cast<QMessageBox*>(w)->accept();
    });
    // The drop lands on the centre of the root's row, so the folder is added under the root.
    DropUrls(View().viewport(), View().visualRect(Tree().IndexOf(Tree().Root())).center(), {photos, vanished});
    // A drop onto the window outside the tree.
    DropUrls(&Form(), Label("Label10")->geometry().center(), {notes});
    ASSERT_NE(Tree().FindNode(QStringLiteral("Фото/a.jpg")), nullptr);
    ASSERT_NE(Tree().FindNode(QStringLiteral("notes.txt")), nullptr);
    // Label12 counts files: a.jpg, b.jpg and notes.txt make 3; the vanished path adds none.
    EXPECT_EQ(Label("Label12")->text(), QStringLiteral("3"));

    // F2 renames the selected folder in place.
    SelectOnly(QStringLiteral("Фото"));
    QTest::keyClick(&View(), Qt::Key_F2);
    // After F2 the view's inline editor is the index widget of the folder's row; null means
    // editing did not start.
    auto* editor = qobject_cast<QLineEdit*>(View().indexWidget(Index(QStringLiteral("Фото"))));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Photos"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits the edit; processing events lets the commit reach the model before the rename
    // is checked.
    QCoreApplication::processEvents();
    ASSERT_NE(Tree().FindNode(QStringLiteral("Photos/b.jpg")), nullptr);

    // The file information panel follows the selection.
    SelectOnly(QStringLiteral("Photos/b.jpg"));
    // Label17 shows the file's source folder on disk, still named Фото, since the rename changed
    // only the name in the project.
    EXPECT_EQ(Label("Label17")->text(), photos);
    EXPECT_EQ(Label("Label17")->toolTip(), photos);
    EXPECT_FALSE(Label("Label15")->text().isEmpty());

    // notes.txt is dragged into the folder.
    SelectOnly(QStringLiteral("notes.txt"));
    // The drag data comes from the model itself, as the view builds it for an internal drag, and
    // the move action makes the drop move the node rather than copy it.
    std::unique_ptr<QMimeData> drag(Tree().mimeData(View().selectionModel()->selectedRows()));
    const QPoint onFolder = View().visualRect(Index(QStringLiteral("Photos"))).center();
    QDragEnterEvent enter(onFolder, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View().viewport(), &enter);
    QDragMoveEvent move(onFolder, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View().viewport(), &move);
    QDropEvent drop(onFolder, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View().viewport(), &drop);
    ASSERT_NE(Tree().FindNode(QStringLiteral("Photos/notes.txt")), nullptr);

    // Delete removes the selection; the counters follow.
    SelectOnly(QStringLiteral("Photos/a.jpg"));
    // Delete acts on the selection set just above; the counter falls from 3 to 2.
    QTest::keyClick(&View(), Qt::Key_Delete);
    EXPECT_EQ(Tree().FindNode(QStringLiteral("Photos/a.jpg")), nullptr);
    EXPECT_EQ(Label("Label12")->text(), QStringLiteral("2"));

    // Ctrl+S saves, Ctrl+O loads it back into a cleared project.
    const QString project = dir_.filePath(QStringLiteral("Проект.cvp"));
    // script.File supplies the path the save dialog returns; the open below needs its own answer.
    script.File(project);
    QTest::keySequence(&Form(), QKeySequence::Save);
    ASSERT_TRUE(QFile::exists(project));
    // The project is cleared so that the load must bring every node back.
    Tree().mClearAllClick(false);
    EXPECT_EQ(Tree().FindNode(QStringLiteral("Photos")), nullptr);
    // The dialog took the activation; the keyboard goes to the window again.
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    script.File(project);
    QTest::keySequence(&Form(), QKeySequence::Open);
    EXPECT_NE(Tree().FindNode(QStringLiteral("Photos/notes.txt")), nullptr);
    EXPECT_NE(Tree().FindNode(QStringLiteral("Photos/b.jpg")), nullptr);
    // The loaded project has the same two files as the saved one.
    EXPECT_EQ(Label("Label12")->text(), QStringLiteral("2"));
}

TEST_F(MainWindowTest, UnreadableOrForeignProjectFilesAreReportedAndTheProjectStays) {
    // keep.txt, given on the command line, is the project content that failed loads must not
    // touch.
    Start({MakeFile(QStringLiteral("keep.txt"))});
    ASSERT_NE(Tree().FindNode(QStringLiteral("keep.txt")), nullptr);
    // A folder by the name of a project file cannot be read as one; a text
    // file without the header is no project.
    const QString folder = dir_.filePath(QStringLiteral("unreadable.cvp"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString foreign = MakeFile(QStringLiteral("foreign.cvp"), "[Desktop Entry]\nName=x\n");
    // Each file should fail to load with one message box, accepted here, and leave keep.txt in the
    // project.
    for (const QString& project : {folder, foreign}) {
        script.Expect(QStringLiteral("MessageBox"), [](QWidget* w) { static_cast<QMessageBox*>(w)->accept(); });
        Form().OpenProjectFile(project);
        EXPECT_NE(Tree().FindNode(QStringLiteral("keep.txt")), nullptr) << project.toStdString();
    }
    // One message per failed load; the second names the file as no Corvana project.
    ASSERT_EQ(script.messages.size(), 2);
    EXPECT_TRUE(script.messages[1].contains(QStringLiteral("не является проектом Corvana")));
}

TEST_F(MainWindowTest, OneProjectFileOnTheCommandLineIsOpened) {
    const QString file = MakeFile(QStringLiteral("x/a.txt"));
    // As the checks below read it: the header line first, the section name as the volume name,
    // "0Docs" making a folder Docs and the "1" line with a tab putting the file into it. The
    // upper-case .CVP extension must still be recognised.
    const QString project = MakeFile(QStringLiteral("Backup.CVP"),
                                     "=Corvana project=\r\n[Backup]\r\nISO9660 = False\r\nFinalize = True\r\n"
                                     "BootCD = False\r\nBootImage = A:\\\r\n0Docs\r\n1\t" +
                                         file.toUtf8() + "\r\n");
    Start({project});
    // The volume name comes from the section name and is shown in Label10.
    EXPECT_EQ(Tree().VolumeName(), QStringLiteral("Backup"));
    EXPECT_EQ(Label("Label10")->text(), QStringLiteral("Backup"));
    EXPECT_NE(Tree().FindNode(QStringLiteral("Docs/a.txt")), nullptr);
}

// A boot image named by a project file is shown and asked about before
// anything is written, from the window as from corvana-cli; "No" stops.
TEST_F(MainWindowTest, ABootImageNamedByAProjectFileIsAskedAboutBeforeTheWrite) {
    const QString file = MakeFile(QStringLiteral("x/a.txt"));
    // 1474560 bytes is 2880 sectors of 512; bytes 510 and 511 hold the 0x55 0xAA boot-sector
    // signature.
    QByteArray floppy(1474560, '\0');
    floppy[510] = char(0x55);
    floppy[511] = char(0xAA);
    const QString boot = MakeFile(QStringLiteral("boot/floppy.img"), floppy);
    // BootCD = True with BootImage naming the floppy is what must make the burn ask about the
    // image.
    const QString project = MakeFile(QStringLiteral("Boot.cvp"),
                                     "=Corvana project=\r\n[Boot]\r\nISO9660 = False\r\nFinalize = False\r\n"
                                     "BootCD = True\r\nBootImage = " +
                                         boot.toUtf8() + "\r\n0Docs\r\n1\t" + file.toUtf8() + "\r\n");
    Start({project});
    // The write options window opens with the boot option already checked from the project file.
    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
        EXPECT_TRUE(Child<QCheckBox>(w, "cBoot")->isChecked());
        Click(w, "bAll");
    });
    // The question about the boot image is answered No, which must stop the burn before any data
    // reaches the drive.
    script.Answer(QMessageBox::No);
    Action("aBurn")->trigger();
    ASSERT_EQ(script.messages.size(), 1);
    EXPECT_TRUE(script.messages[0].contains(QStringLiteral("Файл проекта указывает загрузочный образ")))
        << script.messages[0].toStdString();
    EXPECT_TRUE(script.messages[0].contains(boot));
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Запись остановлена"));
    // Every track has 0 recorded and the tray is not left locked: the stop came before the write.
    const vrec::DriveState state = host_->RecorderAt(0).State();
    ASSERT_TRUE(state.disc.has_value());
    for (const vrec::Track& track : state.disc->tracks) EXPECT_EQ(track.recorded, 0);
    EXPECT_FALSE(state.preventRemoval);
}

TEST_F(MainWindowTest, ContextMenuEnablesWhatTheSelectionAllows) {
    MakeFile(QStringLiteral("d/f.txt"));
    Start({dir_.filePath(QStringLiteral("d"))});
    // Expected enabling per selected node: the root (empty path) can only be renamed, a folder can
    // also take the disc name, and a file can take the disc name and show its properties.
    const struct {
        QString node;
        bool rename, toDiskName, property;
    } cases[] = {
        {QString(), true, false, false},
        {QStringLiteral("d"), true, true, false},
        {QStringLiteral("d/f.txt"), false, true, true},
    };
    for (const auto& c : cases) {
        SelectOnly(c.node);
        // Runs the enabling the context menu does when it opens, without showing the menu.
        Form().PopupMenu2Popup();
        EXPECT_EQ(Action("aRename")->isEnabled(), c.rename) << c.node.toStdString();
        EXPECT_EQ(Action("aToDiskName")->isEnabled(), c.toDiskName) << c.node.toStdString();
        EXPECT_EQ(Action("aProperty")->isEnabled(), c.property) << c.node.toStdString();
    }
    // The property action is in the menu bar's menu as well as in the context menu.
    EXPECT_TRUE(Form().PopupMenuBar1()->actions().contains(Action("aProperty")));
}

TEST_F(MainWindowTest, SettingsAreEditedInTheirWindowAndSavedOnClosing) {
    // The file holds a non-numeric ReadRetry, EjectCD=1, a line of control bytes without '=', and
    // a second section, which must survive the window's own save.
    WriteSettings("[SETTING]\r\nReadRetry=abc\r\nEjectCD=1\r\n\x01\x02garbage line\r\n[Other]\r\nKeep=me\r\n");
    Start();
    EXPECT_TRUE(Action("aJect")->isChecked());
    // TestSession is absent from the file, so the checked state comes from the window's default.
    EXPECT_TRUE(Action("aTestSession")->isChecked());
    script.Expect(QStringLiteral("TForm8"), [](QWidget* w) {
        auto* retries = Child<QSpinBox>(w, "SpinEdit1");
        EXPECT_EQ(retries->value(), 10);  // "abc" is no number: the default
        retries->setValue(3);
        auto* preparer = Child<QLineEdit>(w, "ePreparer");
        // A 140-character preparer is entered; only ReadRetry, Publisher and EjectCD are checked
        // in the saved file below.
        preparer->setText(QString(140, u'p'));
        QTest::keyClicks(Child<QLineEdit>(w, "ePublisher"), QStringLiteral("ACME"));
        Click(w, "Button1");
    });
    // aDop opens the settings window (TForm8) that the script step above edits and confirms.
    Action("aDop")->trigger();
    // EjectCD was 1, so one trigger unchecks it and 0 is saved.
    Action("aJect")->trigger();  // unchecked
    Close();
    const app::IniFile ini = SavedSettings();
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SETTING"), QStringLiteral("ReadRetry"), -1), 3);
    EXPECT_EQ(ini.ReadString(QStringLiteral("SETTING"), QStringLiteral("Publisher"), {}), QStringLiteral("ACME"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SETTING"), QStringLiteral("EjectCD"), -1), 0);
    // A section the window does not use is kept when the settings are saved.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Keep"), {}), QStringLiteral("me"));
    // The window's place is remembered too.
    EXPECT_FALSE(ini.ReadString(QStringLiteral("Window"), QStringLiteral("Geometry"), {}).isEmpty());
}

TEST_F(MainWindowTest, TransportFailureLeavesADisabledWindowAndIgnoresTheCommandLine) {
    script.Expect(QStringLiteral("MessageBox"), [](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        EXPECT_EQ(box->text(), QStringLiteral("Ошибка инициализации ASPI."));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->accept();
    });
    // A library without the ASPI entry points: the transport cannot start.
    // (The transport is the process's: earlier tests of this program set it up.)
    ShutdownTransport();
    // a.txt is given on the command line; with the transport down it must not reach the project.
    Start({MakeFile(QStringLiteral("a.txt"))},
          QStringLiteral(CORVANA_BINARY_DIR "/tests/transport/fixtures/libaspi_missing_entry.so"));
    // Panel1 is disabled, no drive is listed and burning is off, while exit still works.
    EXPECT_FALSE(Form().findChild<QWidget*>(QStringLiteral("Panel1"))->isEnabled());
    EXPECT_TRUE(Form().DriveActions().isEmpty());
    EXPECT_EQ(Tree().FileCount(), 0);
    EXPECT_FALSE(Action("aBurn")->isEnabled());
    EXPECT_TRUE(Action("aExit")->isEnabled());
    Close();
    // Shut down again, so the next test does not start with this failed transport.
    ShutdownTransport();
}

TEST_F(MainWindowTest, ASecondStartHandsItsPathsOverAndEnds) {
    Start();
    QTemporaryDir runtime;
    // The socket lives in a private temporary folder, so the hand-off cannot reach another running
    // copy.
    SingleInstance instance(runtime.filePath(QStringLiteral("corvana.socket")));
    // With no listener on the socket, this instance becomes the first; its empty list adds
    // nothing.
    ASSERT_EQ(instance.Start({}), SingleInstance::Role::First);
    QObject::connect(&instance, &SingleInstance::PathsReceived, &Form(), &TForm1::ReceiveHandOff);

    const QString a = MakeFile(QStringLiteral("h/a b.txt"));
    // A project file with only its header: the check below makes sure the hand-off adds it as a
    // plain file instead of opening it.
    const QString project = MakeFile(QStringLiteral("h/p.cvp"), "=Corvana project=\r\n");
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second process gets the same runtime folder, so it finds the socket the instance above
    // listens on.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    // One start hands over two paths, one with a space in its name; the other hands over none and
    // must still exit with 0.
    for (const QStringList& args : {QStringList{a, project}, QStringList{}}) {
        second.start(QStringLiteral(CORVANA_BINARY_DIR "/bin/corvana"), args);
        ASSERT_TRUE(second.waitForStarted(30000));
        // The running copy serves the hand-off from its event loop.
        QElapsedTimer waited;
        waited.start();
        // This process's event loop is kept running so the instance can serve the hand-off,
        // polling the child every 20 ms for up to 60 seconds.
        while (second.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            second.waitForFinished(20);
        }
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    }
    // Both paths were added; the project file as a plain file, not opened.
    EXPECT_NE(Tree().FindNode(QStringLiteral("a b.txt")), nullptr);
    EXPECT_NE(Tree().FindNode(QStringLiteral("p.cvp")), nullptr);
    // Exactly two files: the run without arguments added nothing.
    EXPECT_EQ(Tree().FileCount(), 2);
}

TEST_F(MainWindowTest, BurnsTheProjectThroughTheOperationWindowsAndTheDiscReadsBack) {
    MakeFile(QStringLiteral("src/docs/a.txt"), "from the main window\n");
    Start({dir_.filePath(QStringLiteral("src/docs"))});
    // The volume name WINDOW is set in the project before the burn.
    Tree().SetVolumeName(QStringLiteral("WINDOW"));
    const int oldWidth = Form().findChild<QFrame*>(QStringLiteral("pOld"))->width();
    // A blank disc has no old data, so that part of the bar has no width.
    EXPECT_EQ(oldWidth, 0);

    QSignalSpy started(&Form().Core(), &app::AppCore::operationStarted);
    bool disabledDuringWrite = false;
    // Runs when the operation window opens, in the middle of the write; burn and erase must both
    // be disabled at that moment.
    QObject::connect(&Form().Port(), &GuiPort::operationOpened, [&](const app::ProgressState&) {
        disabledDuringWrite = !Action("aBurn")->isEnabled() && !Action("aErase")->isEnabled();
    });
    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
        EXPECT_TRUE(Child<QRadioButton>(w, "rsNew")->isChecked());
        Click(w, "bAll");
    });
    // In instant time the whole burn, including the final check, is over when trigger returns; the
    // assertions after it rely on this.
    Action("aBurn")->trigger();
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(disabledDuringWrite);
    EXPECT_TRUE(Action("aBurn")->isEnabled());
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Проверка успешно завершена."));
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Corvana"));
    // The file is read back from the drive's disc image, so the data reached the disc, not just
    // the project.
    EXPECT_EQ(IsoFile(QString::fromStdString(host_->RecorderAt(0).ImagePath()), QStringLiteral("/docs/a.txt")),
              "from the main window\n");

    // The indicator shows the disc's session as old data.
    EXPECT_GT(Form().findChild<QFrame*>(QStringLiteral("pOld"))->width(), 0);
    EXPECT_EQ(Form().findChild<QFrame*>(QStringLiteral("iErr"))->palette().color(QPalette::Window), QColor(Qt::green));

    // With the disc's content shown, the session appears greyed in the tree.
    Action("aShowCD")->trigger();
    EXPECT_TRUE(Action("aShowCD")->isChecked());
    ASSERT_GT(Tree().Root()->ChildCount(), 0);
    EXPECT_TRUE(Tree().Root()->Child(0)->IsDisc());
}

// The size indicator: the project's part of the bar keeps its share of the
// disc when the window is resized, a refresh never widens the window, another
// drive refreshes the bar, and a refresh only asks the drive (no MODE SELECT).
TEST_F(MainWindowTest, IndicatorFollowsTheWindowAndTheDriveAndOnlyAsks) {
    const QString big = MakeFile(QStringLiteral("src/big.bin"));
    // 30 << 20 is 31457280 bytes, 15360 sectors of 2048; the bounds 0.02 to 0.07 leave room around
    // the expected share.
    ASSERT_TRUE(QFile::resize(big, 30 << 20));  // about 4% of a CD-R
    Start({big});
    QApplication::processEvents();
    auto* bar = Form().findChild<QFrame*>(QStringLiteral("Panel14"));
    auto* pNew = Form().findChild<QFrame*>(QStringLiteral("pNew"));
    auto* pOld = Form().findChild<QFrame*>(QStringLiteral("pOld"));
    auto* pFree = Form().findChild<QFrame*>(QStringLiteral("pFree"));
    ASSERT_TRUE(bar && pNew && pOld && pFree);
    // The project's part as a fraction of the bar's inner width, which must stay about the same
    // when the window is resized.
    auto share = [&] { return double(pNew->width()) / double(bar->contentsRect().width()); };
    Form().RefreshIndicator();
    QApplication::processEvents();
    const double before = share();
    EXPECT_GT(before, 0.02);
    EXPECT_LT(before, 0.07);

    Form().resize(1200, 600);
    QApplication::processEvents();
    EXPECT_NEAR(share(), before, 0.01);
    // The old, new and free parts together fill the bar's inner width exactly, with no pixel lost
    // to rounding.
    EXPECT_EQ(pOld->width() + pNew->width() + pFree->width(), bar->contentsRect().width());
    Form().resize(700, 600);
    QApplication::processEvents();
    EXPECT_NEAR(share(), before, 0.01);

    const int width = Form().width();
    // F5 refreshes the indicator; five refreshes must leave the window's width as it was.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(&Form(), Qt::Key_F5);
        QApplication::processEvents();
    }
    EXPECT_EQ(Form().width(), width);

    // A refresh asks; it does not set the drive's write mode to do so.
    vrec::Recorder& drive = host_->RecorderAt(0);
    ASSERT_TRUE(drive.SetLogToFile(true));
    // The old log is removed, so the log holds only the commands of the one refresh below.
    QFile::remove(QString::fromStdString(drive.LogPath()));
    Form().RefreshIndicator();
    ASSERT_TRUE(drive.SetLogToFile(false));
    QFile log(QString::fromStdString(drive.LogPath()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray commands = log.readAll();
    EXPECT_FALSE(commands.isEmpty());
    // Each logged line is searched for the byte 55 between spaces, the MODE SELECT (10) opcode the
    // comment above rules out.
    for (const QByteArray& line : commands.split('\n')) EXPECT_FALSE(line.contains(" 55 ")) << line.toStdString();

    // Another drive (the reader, empty): the bar shows its disc at once.
    EXPECT_NE(Label("Label19")->text(), QStringLiteral("?"));
    // With the reader's disc removed and the reader selected through the core directly, the
    // capacity turns to "?" at once.
    ASSERT_TRUE(host_->RecorderAt(1).RemoveDisc());
    ASSERT_TRUE(Form().Core().SelectDrive(1));
    EXPECT_EQ(Label("Label19")->text(), QStringLiteral("?"));
}

// BD media on the size indicator: the disc's capacity (MB) and the
// project's share of the bar on the 25 GB and 50 GB scales.
TEST_F(MainWindowTest, IndicatorShowsBdCapacities) {
    const QString big = MakeFile(QStringLiteral("src/big.bin"));
    // 1 << 30 bytes is 524288 sectors of 2048.
    ASSERT_TRUE(QFile::resize(big, qint64(1) << 30));  // 524288 sectors
    Start({big});
    QApplication::processEvents();
    auto* bar = Form().findChild<QFrame*>(QStringLiteral("Panel14"));
    auto* pNew = Form().findChild<QFrame*>(QStringLiteral("pNew"));
    ASSERT_TRUE(bar && pNew);
    struct Case {
        vrec::MediaKind kind;
        const char* capacity;
        double sectors;
    };
    // The capacity in MB is the sector count divided by 512 (2048-byte sectors): 12219392 / 512 =
    // 23866. The project's share on BD-R is then 524288 / 12219392, about 0.043, and about 0.021
    // on the 47732 MB disc.
    for (const Case& c :
         {Case{vrec::MediaKind::BdR, "23866", 12219392}, Case{vrec::MediaKind::BdRDl, "47732", 24438784},
          Case{vrec::MediaKind::BdRe, "23098", 11826176}}) {
        SCOPED_TRACE(c.capacity);
        ASSERT_TRUE(host_->RecorderAt(0).InsertBlank(c.kind));
        // The new medium is only noticed once a TEST UNIT READY reports it, as the drive polling
        // would.
        Form().Core().Recorder().TestUnitReady(0);  // the change of medium, as the polling sees it
        Form().RefreshIndicator();
        QApplication::processEvents();
        EXPECT_EQ(Label("Label19")->text(), QString::fromLatin1(c.capacity));
        EXPECT_NEAR(double(pNew->width()) / double(bar->contentsRect().width()), 524288.0 / c.sectors, 0.006);
        EXPECT_EQ(Form().findChild<QFrame*>(QStringLiteral("iErr"))->palette().color(QPalette::Window),
                  QColor(Qt::green));
    }
}

// The first window (no saved place) shows its whole tool bar.
TEST_F(MainWindowTest, FirstWindowIsWideEnoughForItsToolBar) {
    // Unsized and with no saved place, the window picks its own first size.
    Start({}, QStringLiteral(CORVANA_BINARY_DIR "/lib/libwnaspi32.so"), false);
    auto* tools = Form().findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    ASSERT_NE(tools, nullptr);
    const int room = Form().screen()->availableGeometry().width();
    // Wide enough for the whole tool bar, unless the screen is narrower; and at least 400 pixels
    // high, unless the screen is lower.
    EXPECT_GE(Form().width(), std::min(tools->sizeHint().width(), room));
    EXPECT_GE(Form().height(), std::min(400, Form().screen()->availableGeometry().height()));
}

TEST_F(MainWindowTest, WhatTheBurnLeavesOutIsAskedFirstAndNoWritesNothing) {
    MakeFile(QStringLiteral("src/docs/ok.txt"), "kept\n");
    // 116 letters plus ".txt" give a 120-character name, which the add reports as too long and
    // leaves out.
    const QString longName = QString(116, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString tooLong = MakeFile(QStringLiteral("src/docs/") + longName, "left out\n");
    // The add tells at once.
    script.Expect(QStringLiteral("MessageBox"), [&](QWidget* w) {
        EXPECT_TRUE(static_cast<QMessageBox*>(w)->text().contains(tooLong));
        static_cast<QMessageBox*>(w)->accept();
    });
    Start({dir_.filePath(QStringLiteral("src/docs"))});
    // The command log is cleared after start-up, so the check below sees only what the refused
    // burn sent.
    host_->RecorderAt(0).ClearCommandLog();

    // Queues the two windows of one burn: the write options, confirmed with bAll, and the left-out
    // question, answered as given. No must be its default button, and its details must name the
    // long file.
    auto expectQuestion = [&](QMessageBox::StandardButton answer) {
        script.Expect(QStringLiteral("TForm4"), [](QWidget* w) { Click(w, "bAll"); });
        script.Expect(QStringLiteral("LeftOutBox"), [answer, tooLong](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            EXPECT_TRUE(box->text().contains(QStringLiteral("Записать без них?"))) << box->text().toStdString();
            EXPECT_TRUE(box->detailedText().contains(tooLong + QStringLiteral(": слишком длинное имя")));
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            box->button(answer)->click();
        });
    };
    expectQuestion(QMessageBox::No);
    Action("aBurn")->trigger();
    EXPECT_TRUE(script.Done()) << script.Report().toStdString();
    for (const vrec::LoggedCommand& c : host_->RecorderAt(0).CommandLog())
        EXPECT_TRUE(c.cdb.empty() || (c.cdb[0] != 0x2A && c.cdb[0] != 0x5D)) << "a write was sent";
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Запись остановлена"));
    EXPECT_TRUE(Action("aBurn")->isEnabled());

    // With Yes the burn goes ahead without the long name, and ok.txt reads back from the image.
    expectQuestion(QMessageBox::Yes);
    Action("aBurn")->trigger();
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Проверка успешно завершена."));
    const QString image = QString::fromStdString(host_->RecorderAt(0).ImagePath());
    EXPECT_EQ(IsoFile(image, QStringLiteral("/docs/ok.txt")), "kept\n");
}

// Adding a large folder: the status line counts, the window's commands wait,
// and a cancel midway leaves the project as it was before the add.
TEST_F(MainWindowTest, AddingAFolderShowsProgressAndACancelMidwayChangesNothing) {
    MakeFile(QStringLiteral("first.txt"));
    // 1200 files in big/d0 to big/d11, 100 in each; with big itself these are 13 folders.
    for (int i = 0; i < 1200; ++i) MakeFile(QStringLiteral("big/d%1/f%2.txt").arg(i / 100).arg(i));
    Start({dir_.filePath(QStringLiteral("first.txt"))});
    ASSERT_EQ(Tree().FileCount(), 1);
    Form().findChild<AddProgress*>(QStringLiteral("AddProgress"))->SetSliceMs(0);
    const QString before = Form().StatusText();

    // The cancel arrives with the third progress report, by the Esc key or
    // by the status line's button.
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Esc" : "button");
        QStringList reports;
        bool commandsWaited = false;
        // No rows may be inserted at all during a cancelled add, so the model never shows part of
        // the folder.
        QSignalSpy inserted(&Tree(), &QAbstractItemModel::rowsInserted);
        const auto connection =
            QObject::connect(&Form().Port(), &GuiPort::statusChanged, &Form(), [&](const QString& text) {
                if (!text.startsWith(QStringLiteral("Добавление в проект: "))) return;
                reports << text;
                // Each report records whether burn and remove were disabled at that moment; the
                // last value is checked after the add.
                commandsWaited = !Action("aBurn")->isEnabled() && !Action("aRemove")->isEnabled();
                if (reports.size() != 3) return;
                if (byKey)
                    QTest::keyClick(&Form(), Qt::Key_Escape);
                else
                    Child<QToolButton>(&Form(), "bAddCancel")->click();
            });
        // AddExternalPaths returns only when the add is over, cancelled or finished, so the checks
        // below see its final result.
        Form().AddExternalPaths({dir_.filePath(QStringLiteral("big"))});
        QObject::disconnect(connection);
        EXPECT_GE(reports.size(), 3) << reports.join(u'\n').toStdString();
        EXPECT_TRUE(commandsWaited);
        EXPECT_EQ(Tree().FileCount(), 1);
        EXPECT_EQ(Tree().FolderCount(), 0);
        // Only first.txt remains under the root, as before the add.
        EXPECT_EQ(Tree().Root()->ChildCount(), 1);
        EXPECT_EQ(inserted.count(), 0);
        // The cancel is reported on the status line, and its button is hidden again.
        EXPECT_EQ(Form().StatusText(), QStringLiteral("Добавление отменено: проект не изменён"));
        EXPECT_TRUE(Action("aBurn")->isEnabled());
        EXPECT_FALSE(Child<QToolButton>(&Form(), "bAddCancel")->isVisible());
    }

    // Without a cancel the whole folder comes in, and the status line is as before.
    QStringList reports;
    const auto connection = QObject::connect(&Form().Port(), &GuiPort::statusChanged, &Form(), [&](const QString& t) {
        if (t.startsWith(QStringLiteral("Добавление в проект: "))) reports << t;
    });
    Form().AddExternalPaths({dir_.filePath(QStringLiteral("big"))});
    QObject::disconnect(connection);
    EXPECT_GT(reports.size(), 10);
    // 1200 added files plus first.txt make 1201; big and its 12 subfolders make 13 folders.
    EXPECT_EQ(Tree().FileCount(), 1201);
    EXPECT_EQ(Tree().FolderCount(), 13);
    // After a full add the status line returns to its text from before the add.
    EXPECT_EQ(Form().StatusText(), before);
}

}  // namespace
}  // namespace corvana::gui::testing

namespace corvana::gui::testing {
namespace {

// Closing the main window while an operation runs, in each of its phases:
// the user confirms, the operation is cancelled (blanking runs to its end),
// the window closes once it has ended, the tray is unlocked, and the next
// start of the program writes a disc.
struct QuitCase {
    // Used as the test name suffix and printed by PrintTo.
    const char* name;
    // Inserted blank into drive 0 before the window starts.
    vrec::MediaKind media;
    bool blank;     // a blanking, else a write
    bool realTime;  // the drive takes the time a real one takes
    // The phase in which the window is closed.
    std::function<bool(const app::ProgressState&)> when;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringOperation : public MainWindowTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringOperation, EndsUnlockedAndTheNextStartWorks) {
    const QuitCase& c = GetParam();
    ASSERT_TRUE(host_->RecorderAt(0).InsertBlank(c.media));
    const QString big = MakeFile(QStringLiteral("src/big.bin"));
    // 24 << 20 is 25165824 bytes, 12288 sectors of 2048.
    ASSERT_TRUE(QFile::resize(big, 24 << 20));
    Start({big});
    FormatGateClock gate(Form().Core().Brisel());
    std::optional<SwappedClock> swapped;
    // The swap is held in an optional so it can be undone before the window is destroyed below.
    swapped.emplace(gate, clock_);
    if (c.realTime) {
        vrec::HostSettings settings = host_->Settings();
        settings.time = vrec::TimeMode::RealTime;
        ASSERT_TRUE(host_->SetSettings(settings));
    }
    // No test write and no eject, so the disc stays in the drive for the second start.
    Form().Core().Settings().TestCD = false;
    Form().Core().Settings().EjectCD = false;
    // Called if the operation does not end within the quit timeout; that ends the test with a
    // failure.
    Form().Core().SetForcedExit([] { ADD_FAILURE() << "the operation did not end within the quit timeout"; });

    bool closed = false;
    // Closes the window once, at the first progress update of the chosen phase; the flag stops
    // further closes from later updates.
    QObject::connect(&Form().Port(), &GuiPort::operationChanged, &Form(), [&](const app::ProgressState& s) {
        if (closed || !c.when(s)) return;
        closed = true;
        Form().close();
    });
    QSignalSpy quitReady(&Form().Core(), &app::AppCore::quitReady);
    // Every question containing this text is answered Yes, confirming the quit while the operation
    // runs.
    script.Standing(QStringLiteral("Прервать её и закрыть программу"), QMessageBox::Yes);
    if (c.blank) {
        script.Expect(QStringLiteral("TForm9"), [](QWidget* w) { Click(w, "Button1"); });
        Action("aErase")->trigger();
    } else {
        script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
            Click(w, "rsNew");
            Click(w, "bAll");
        });
        Action("aBurn")->trigger();
    }
    EXPECT_TRUE(closed);
    // The core signals quitReady once the operation has ended, waited for up to 5 seconds.
    EXPECT_TRUE(quitReady.wait(5000));
    QApplication::processEvents();
    EXPECT_FALSE(Form().isVisible());
    vrec::HostSettings settings = host_->Settings();
    // Back to instant time before the second start, so its burn is quick.
    settings.time = vrec::TimeMode::Instant;
    ASSERT_TRUE(host_->SetSettings(settings));
    // The swapped clock is undone before the window goes, so the clock in use is clock_ again.
    swapped.reset();
    form_.reset();
    // Closing in the middle of the operation must still leave the tray unlocked.
    EXPECT_FALSE(host_->RecorderAt(0).State().preventRemoval);

    // The next start: a project written to the disc, whatever the last run left.
    script.steps.clear();
    // The disc may hold an open session or need blanking, depending on the phase the first run was
    // stopped in; both questions are answered Yes.
    script.Standing(QStringLiteral("незакрытая сессия"), QMessageBox::Yes);
    script.Standing(QStringLiteral("Очистить этот диск"), QMessageBox::Yes);
    const QString small = MakeFile(QStringLiteral("src/next.txt"), "next\n");
    Start({small});
    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
        // rsNew is clicked only when the disc allows a new session.
        if (Child<QRadioButton>(w, "rsNew")->isEnabled()) Click(w, "rsNew");
        Click(w, "bAll");
    });
    Action("aBurn")->trigger();
    EXPECT_FALSE(host_->RecorderAt(0).State().preventRemoval);
    const vrec::DriveState state = host_->RecorderAt(0).State();
    ASSERT_TRUE(state.disc.has_value());
    // Written track after track, or overwritten in place (a DVD-RW).
    std::int32_t recorded = state.disc->writtenEnd;
    for (const vrec::Track& track : state.disc->tracks) recorded += track.recorded;
    EXPECT_GT(recorded, 0) << Form().StatusText().toStdString();
}

// Four phases: formatting a DVD-RW before its write, writing a CD-R in real time once data has
// gone out, finalizing a CD-R, and quick-blanking a CD-RW.
INSTANTIATE_TEST_SUITE_P(
    Phases, QuitDuringOperation,
    ::testing::Values(QuitCase{"WhileTheDiscFormatsBeforeTheWrite", vrec::MediaKind::DvdRw, false, false,
                               [](const app::ProgressState& s) {
                                   return s.step == QStringLiteral("Форматирование диска...");
                               }},
                      QuitCase{"WhileWriting", vrec::MediaKind::CdR, false, true,
                               [](const app::ProgressState& s) {
                                   // Only this case runs in real time; it fires on the first
                                   // update past position 0 that is not finalizing.
                                   return s.operation == app::kWriteProject && s.position > 0 && !s.finalizing;
                               }},
                      QuitCase{"WhileFinalizing", vrec::MediaKind::CdR, false, false,
                               [](const app::ProgressState& s) { return s.finalizing; }},
                      QuitCase{"WhileBlanking", vrec::MediaKind::CdRw, true, false,
                               [](const app::ProgressState& s) { return s.operation == app::kQuickBlank; }}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvana::gui::testing
