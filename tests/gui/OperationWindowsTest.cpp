// The operation windows driven as a user drives them, end to end on the
// virtual recorder: the write options window, the speed windows, the progress
// and read loop windows; discs and image files read back by isoinfo and
// xorriso.
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "OperationWindowsSupport.h"
#include "app/flows/ContentCheck.h"
#include "gui/BurnOptionsWindow.h"
#include "gui/GuiApplication.h"
#include "gui/OperationWindows.h"

namespace corvana::gui::testing {
namespace {

struct ToolResult {
    int status = -1;
    QByteArray out;
};

ToolResult Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForFinished(60000)) {
        r.out = "<" + program.toUtf8() + " did not end>";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

// One file of an ISO image through isoinfo (Joliet names), optionally of the
// session that starts at sessionStart.
QByteArray IsoFile(const QString& image, const QString& path, qint64 sessionStart = -1) {
    QStringList args;
    if (sessionStart >= 0) args << QStringLiteral("-T") << QString::number(sessionStart);
    args << QStringLiteral("-i") << image << QStringLiteral("-J") << QStringLiteral("-x")
         << path + QStringLiteral(";1");
    return Tool(QStringLiteral("isoinfo"), args).out;
}

QByteArray ReadAll(const QString& path, qint64 offset = 0, qint64 length = -1) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(offset);
    return length < 0 ? f.readAll() : f.read(length);
}

QByteArray Pattern(int size, int seed) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = char((i * 7 + seed) & 0xFF);
    return data;
}

// A 1.44 MB floppy image: 512-byte sectors, 2880 of them, 18 per track, 2 heads.
QByteArray FloppyImage() {
    QByteArray image = Pattern(512 * 2880, 3);
    auto put16 = [&](int at, int value) {
        image[at] = char(value & 0xFF);
        image[at + 1] = char(value >> 8);
    };
    put16(11, 512);
    put16(19, 2880);
    put16(24, 18);
    put16(26, 2);
    image[510] = char(0x55);
    image[511] = char(0xAA);
    return image;
}

TEST(FileFilters, BecomeQtNameFilters) {
    struct Case {
        const char* filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"ISO-файлы (*.iso)|*.iso", {QStringLiteral("ISO-файлы (*.iso)")}},
        // Qt reads the patterns from the brackets: they come from the pattern part.
        {"Файлы (*.img; *.ima; *.bin; *.bif)|*.img;*.ima;*.bin;*.bif|Все файлы (*.*)|*",
         {QStringLiteral("Файлы (*.img *.ima *.bin *.bif)"), QStringLiteral("Все файлы (*)")}},
        {"Проект|*.cvp", {QStringLiteral("Проект (*.cvp)")}},
        {"", {}},
        {"Без шаблона|", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(QtNameFilters(QString::fromUtf8(c.filter)), c.expected) << c.filter;
}

TEST(GaugeValues, StayWithinTheGauge) {
    EXPECT_EQ(OperationWindow::GaugeValue(0, 0), 0);
    EXPECT_EQ(OperationWindow::GaugeValue(5, 0), 0);
    EXPECT_EQ(OperationWindow::GaugeValue(-3, 100), 0);
    EXPECT_EQ(OperationWindow::GaugeValue(150, 100), 100);
    EXPECT_EQ(OperationWindow::GaugeValue(50, 100), 50);
    // Beyond what a gauge counts: scaled, the end stays the end.
    const qint64 huge = qint64(1) << 40;
    EXPECT_EQ(OperationWindow::GaugeValue(huge, huge), 1 << 30);
    EXPECT_EQ(OperationWindow::GaugeValue(huge / 2, huge), 1 << 29);
}

// ---- the write options window -----------------------------------------------

class WriteOptionsWindow : public GuiFixture {};

TEST_F(WriteOptionsWindow, EnableRulesAndTheFurtherOptions) {
    WriteFile(QStringLiteral("src/a.txt"), "a");
    WriteFile(QStringLiteral("boot/fd.img"), FloppyImage());
    Project(QStringLiteral("Rules"), {QStringLiteral("src/a.txt")});
    // No disc: only the image file target remains, and no speed.
    ASSERT_TRUE(Drive().RemoveDisc());
    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
        EXPECT_FALSE(Child<QComboBox>(w, "cbSpeed")->isEnabled());
        EXPECT_FALSE(Child<QLabel>(w, "Label1")->isEnabled());
        EXPECT_FALSE(Child<QRadioButton>(w, "rsContin")->isEnabled());
        EXPECT_FALSE(Child<QRadioButton>(w, "rsNew")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(w, "rsISO")->isChecked());
        // The further options are folded away until asked for.
        EXPECT_TRUE(Child<QWidget>(w, "Panel20")->isHidden());
        EXPECT_TRUE(Child<QWidget>(w, "SpeedButton1")->isVisible());
        Click(w, "SpeedButton1");
        EXPECT_TRUE(Child<QWidget>(w, "Panel20")->isVisible());
        EXPECT_TRUE(Child<QWidget>(w, "SpeedButton2")->isVisible());
        EXPECT_TRUE(Child<QWidget>(w, "SpeedButton1")->isHidden());
        // The boot source shows with cBoot; the file field works with rFile.
        EXPECT_TRUE(Child<QWidget>(w, "Panel2")->isHidden());
        Click(w, "cBoot");
        EXPECT_TRUE(Child<QWidget>(w, "Panel2")->isVisible());
        EXPECT_TRUE(Child<QRadioButton>(w, "rFlop")->isChecked());
        EXPECT_FALSE(Child<QWidget>(w, "Edit1")->isEnabled());
        EXPECT_FALSE(Child<QWidget>(w, "Button1")->isEnabled());
        Click(w, "rFile");
        EXPECT_TRUE(Child<QWidget>(w, "Edit1")->isEnabled());
        EXPECT_TRUE(Child<QWidget>(w, "Button1")->isEnabled());
        Click(w, "Button1");  // answered by the file dialog below
        EXPECT_EQ(Child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("fd.img"));
        Click(w, "cBoot");
        EXPECT_TRUE(Child<QWidget>(w, "Panel2")->isHidden());
        Click(w, "cFinalize");
        Click(w, "SpeedButton2");
        EXPECT_TRUE(Child<QWidget>(w, "Panel20")->isHidden());
        Click(w, "bAll");
    });
    script.File(FilePath(QStringLiteral("boot/fd.img")));
    // The image file's name is not given: nothing is written, the options stay.
    script.Expect(QStringLiteral("FileDialog"), [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(burn->BurnExecute(), app::Outcome::Cancelled);
    EXPECT_TRUE(script.Done()) << script.Report().toStdString();

    // The next showing keeps the options, and shows the panel that holds a
    // checked one; the session mode is decided anew (a blank disc now).
    Insert(vrec::MediaKind::CdR);
    script.Expect(QStringLiteral("TForm4"), [this](QWidget* w) {
        EXPECT_TRUE(Child<QWidget>(w, "Panel20")->isVisible());
        EXPECT_TRUE(Child<QCheckBox>(w, "cFinalize")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(w, "cBoot")->isChecked());
        EXPECT_TRUE(Child<QRadioButton>(w, "rFile")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(w, "Edit1")->toolTip(), FilePath(QStringLiteral("boot/fd.img")));
        EXPECT_TRUE(Child<QRadioButton>(w, "rsNew")->isChecked());
        EXPECT_TRUE(Child<QComboBox>(w, "cbSpeed")->isEnabled());
        Click(w, "bCancel");
    });
    EXPECT_EQ(burn->BurnExecute(), app::Outcome::Cancelled);
    EXPECT_EQ(brisel_->GetSessionCount(), 0);
}

// The Rock Ridge check boxes: owners and links go with Rock Ridge; links
// kept and owners as on the disk reach the disc.
TEST_F(WriteOptionsWindow, RockRidgeOwnersAndLinksCheckBoxes) {
    Insert(vrec::MediaKind::CdR);
    WriteFile(QStringLiteral("src/real.txt"), "real\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), FilePath(QStringLiteral("src/latest"))));
    Project(QStringLiteral("Links"), {QStringLiteral("src")});
    ASSERT_EQ(Burn([](QWidget* w) {
                  Click(w, "SpeedButton1");
                  auto* rockRidge = Child<QCheckBox>(w, "cRockRidge");
                  auto* owners = Child<QCheckBox>(w, "cPortableOwners");
                  auto* links = Child<QCheckBox>(w, "cKeepLinks");
                  EXPECT_TRUE(rockRidge->isChecked());
                  EXPECT_TRUE(owners->isChecked());
                  EXPECT_FALSE(links->isChecked());
                  EXPECT_TRUE(owners->isEnabled() && links->isEnabled());
                  Click(w, "cRockRidge");
                  EXPECT_FALSE(owners->isEnabled() || links->isEnabled());
                  Click(w, "cRockRidge");
                  EXPECT_TRUE(owners->isEnabled() && links->isEnabled());
                  Click(w, "cKeepLinks");
                  Click(w, "cPortableOwners");
              }),
              app::Outcome::Done);
    const ToolResult list =
        Tool(QStringLiteral("isoinfo"),
             {QStringLiteral("-R"), QStringLiteral("-l"), QStringLiteral("-i"), QString::fromStdString(DiscImage())});
    const QString text = QString::fromUtf8(list.out);
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("^lrwxrwxrwx .* latest -> real.txt"), QRegularExpression::MultilineOption)))
        << list.out.constData();
    // As on the disk: the owner may write.
    EXPECT_TRUE(
        text.contains(QRegularExpression(QStringLiteral("^-rw-.* real.txt"), QRegularExpression::MultilineOption)))
        << list.out.constData();
}

// The volume name, the calibration and the read check as the window sets
// them: the name goes to the project and the disc, the other two count for
// this write only.
TEST_F(WriteOptionsWindow, VolumeNameCalibrationAndCheckForThisWrite) {
    Insert(vrec::MediaKind::CdR);
    WriteFile(QStringLiteral("src/a.txt"), "a\n");
    Project(QStringLiteral("Before"), {QStringLiteral("src/a.txt")});
    Settings().PerformOPC = false;
    Settings().TestCD = true;
    ASSERT_TRUE(Drive().SetLogToFile(true));
    watch.opened.clear();
    ASSERT_EQ(Burn([](QWidget* w) {
                  auto* volume = Child<QLineEdit>(w, "eVolume");
                  EXPECT_EQ(volume->text(), QStringLiteral("Before"));
                  EXPECT_FALSE(Child<QCheckBox>(w, "cOPC")->isChecked());
                  EXPECT_TRUE(Child<QCheckBox>(w, "cVerify")->isChecked());
                  volume->setText(QStringLiteral("Renamed"));
                  Click(w, "cOPC");
                  Click(w, "cVerify");
              }),
              app::Outcome::Done);
    EXPECT_EQ(tree->VolumeName(), QStringLiteral("Renamed"));
    // No read check ran, the calibration was asked of the drive.
    ASSERT_EQ(watch.opened.size(), 1u);
    EXPECT_EQ(watch.opened[0].window, QStringLiteral("TForm3"));
    // The drive's log (the plugin's process writes it): SEND OPC INFORMATION.
    const QString log = QString::fromLatin1(ReadAll(QString::fromStdString(Drive().LogPath())));
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("^\\d+ 54 01 "), QRegularExpression::MultilineOption)))
        << log.toStdString();
    // The settings are what they were.
    EXPECT_FALSE(Settings().PerformOPC);
    EXPECT_TRUE(Settings().TestCD);
    const ToolResult pvd = Tool(QStringLiteral("isoinfo"),
                                {QStringLiteral("-d"), QStringLiteral("-i"), QString::fromStdString(DiscImage())});
    EXPECT_NE(pvd.out.indexOf("Volume id: RENAMED"), -1) << pvd.out.constData();
}

// The check by content and the checksum list, chosen beside the read check
// and kept in the settings. A drive that stored wrong data passes the read
// check; the check by content lists the file in its window. Its own run can
// be cancelled while it reads.
TEST_F(WriteOptionsWindow, ContentCheckListsWhatTheReadCheckCannotSee) {
    Insert(vrec::MediaKind::DvdPlusRw);
    WriteFile(QStringLiteral("src/a.txt"), "a\n");
    WriteFile(QStringLiteral("src/big.bin"), Pattern(1 << 20, 5));
    Project(QStringLiteral("Checked"), {QStringLiteral("src/a.txt"), QStringLiteral("src/big.bin")});
    Settings().TestContent = false;
    Settings().WriteChecksums = false;
    ArmFaults([](vrec::Faults& f) { f.wrongData.push_back({300, 301}); });
    watch.opened.clear();
    QStringList listed;
    script.Expect(QStringLiteral("TFormCheckResult"), [&listed](QWidget* w) {
        auto* list = Child<QListWidget>(w, "lbFiles");
        for (int i = 0; i < list->count(); ++i) listed.append(list->item(i)->text());
        Click(w, "bOK");
    });
    EXPECT_EQ(Burn([](QWidget* w) {
                  EXPECT_TRUE(Child<QCheckBox>(w, "cVerify")->isChecked());
                  EXPECT_FALSE(Child<QCheckBox>(w, "cVerifyContent")->isChecked());
                  EXPECT_FALSE(Child<QCheckBox>(w, "cChecksums")->isChecked());
                  Click(w, "cVerifyContent");
                  Click(w, "cChecksums");
              }),
              app::Outcome::Failed)
        << script.Report().toStdString();
    EXPECT_TRUE(script.Done()) << script.Report().toStdString();
    EXPECT_EQ(listed, QStringList{QStringLiteral("Отличается: big.bin")});
    ASSERT_EQ(watch.opened.size(), 3u);
    EXPECT_EQ(watch.opened[1].operation, 10);
    EXPECT_EQ(watch.opened[2].operation, app::kContentCheck);
    EXPECT_EQ(watch.opened[2].window, QStringLiteral("TForm7"));
    EXPECT_TRUE(watch.opened[2].cancelEnabled);
    EXPECT_TRUE(Settings().TestContent);
    EXPECT_TRUE(Settings().WriteChecksums);
    // The list went to the disc with the digest of what was sent.
    const QByteArray big = Pattern(1 << 20, 5);
    const QByteArray line = QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex() + "  big.bin\n";
    EXPECT_TRUE(ReadAll(QString::fromStdString(DiscImage())).contains(line));

    // Shown checked the next time; a cancel while the files are read stops it.
    ArmFaults([](vrec::Faults& f) { f.wrongData.clear(); });
    Insert(vrec::MediaKind::DvdPlusRw);
    watch.cancelWhen = [](const app::ProgressState& s) { return s.operation == app::kContentCheck; };
    EXPECT_EQ(Burn([](QWidget* w) {
                  EXPECT_TRUE(Child<QCheckBox>(w, "cVerifyContent")->isChecked());
                  EXPECT_TRUE(Child<QCheckBox>(w, "cChecksums")->isChecked());
              }),
              app::Outcome::Cancelled)
        << script.Report().toStdString();
    EXPECT_TRUE(watch.cancelClicked);
    EXPECT_EQ(port.Status(), QStringLiteral("Проверка содержимого остановлена пользователем"));
}

TEST_F(WriteOptionsWindow, EmptyProjectAndAnImageFileThatCannotBeReplaced) {
    Insert(vrec::MediaKind::CdR);
    tree->SetVolumeName(QStringLiteral("Empty"));
    script.Message();
    EXPECT_EQ(Burn(), app::Outcome::Failed) << script.Report().toStdString();
    EXPECT_EQ(script.messages.value(0), QStringLiteral("Нет файлов для записи."));

    // An existing image file is replaced once the user said so.
    WriteFile(QStringLiteral("src/a.txt"), "a");
    Project(QStringLiteral("Replaced"), {QStringLiteral("src/a.txt")});
    const QString target = WriteFile(QStringLiteral("out/Replaced.iso"), "old");
    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
        Click(w, "rsISO");
        Click(w, "bAll");
    });
    script.Expect(QStringLiteral("FileDialog"), [target](QWidget* w) {
        auto* dialog = static_cast<QFileDialog*>(w);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Укажите имя файла для записи"));
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("iso"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("ISO-файлы (*.iso)")});
        // Qt's own question about replacing the file is answered yes.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog->selectFile(target);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // The program's own question before it replaces a file.
    script.Answer(QMessageBox::Yes);
    EXPECT_EQ(burn->BurnExecute(), app::Outcome::Done) << script.Report().toStdString();
    EXPECT_EQ(IsoFile(target, QStringLiteral("/a.txt")), "a");
}

// ---- writing ---------------------------------------------------------------

// Two sessions through the write options window on each medium, the first
// bootable from a file; the disc read back by isoinfo and xorriso.
TEST_F(WriteOptionsWindow, TwoSessionsWithABootImageFromAFile) {
    WriteFile(QStringLiteral("src/docs/a.txt"), "first session\n");
    WriteFile(QStringLiteral("src/b.bin"), Pattern(100000, 1));
    WriteFile(QStringLiteral("boot/fd.img"), FloppyImage());
    for (const vrec::MediaKind media : {vrec::MediaKind::CdR, vrec::MediaKind::DvdPlusRw}) {
        SCOPED_TRACE(int(media));
        Insert(media);
        Project(QStringLiteral("First"), {QStringLiteral("src/docs")});
        watch.opened.clear();
        script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
            EXPECT_TRUE(Child<QRadioButton>(w, "rsNew")->isChecked());
            EXPECT_FALSE(Child<QRadioButton>(w, "rsContin")->isEnabled());
            EXPECT_EQ(Child<QComboBox>(w, "cbSpeed")->currentIndex(), 0);
            if (Child<QWidget>(w, "Panel20")->isHidden()) Click(w, "SpeedButton1");
            if (!Child<QCheckBox>(w, "cBoot")->isChecked()) Click(w, "cBoot");
            Click(w, "rFile");
            Click(w, "Button1");
            Click(w, "bAll");
        });
        script.Expect(QStringLiteral("FileDialog"), [this](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Выбрать загрузочный образ"));
            dialog->selectFile(FilePath(QStringLiteral("boot/fd.img")));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        ASSERT_EQ(burn->BurnExecute(), app::Outcome::Done) << script.Report().toStdString();
        ASSERT_TRUE(script.Done()) << script.Report().toStdString();
        // The write in TForm3, then the read check in TForm7; the tray locked meanwhile.
        ASSERT_GE(watch.opened.size(), 2u);
        EXPECT_EQ(watch.opened[0].window, QStringLiteral("TForm3"));
        EXPECT_EQ(watch.opened[0].caption, QStringLiteral("Запись диска"));
        EXPECT_TRUE(watch.opened[0].cancelEnabled);
        EXPECT_TRUE(watch.opened[0].remainingVisible);
        EXPECT_TRUE(watch.opened[0].trayLocked);
        EXPECT_EQ(watch.opened[1].window, QStringLiteral("TForm7"));
        EXPECT_EQ(watch.opened[1].caption, QStringLiteral("Проверка диска"));
        EXPECT_TRUE(watch.finalizingSeen);
        EXPECT_TRUE(watch.finalizingLookRight);
        EXPECT_FALSE(Drive().State().preventRemoval);
        EXPECT_EQ(port.Title(), QStringLiteral("Corvana"));
        EXPECT_EQ(port.Status(), QStringLiteral("Проверка успешно завершена."));

        const QString image = QString::fromStdString(DiscImage());
        EXPECT_EQ(IsoFile(image, QStringLiteral("/docs/a.txt")), "first session\n");
        const ToolResult boot =
            Tool(QStringLiteral("xorriso"),
                 {QStringLiteral("-indev"), image, QStringLiteral("-report_el_torito"), QStringLiteral("plain")});
        EXPECT_NE(boot.out.indexOf("El Torito boot img :   1  BIOS  y  fd1.4"), -1) << boot.out.constData();

        // The second session continues the first; the boot option is dropped.
        Project(QStringLiteral("Second"), {QStringLiteral("src/b.bin")});
        ASSERT_EQ(Burn([](QWidget* w) {
                      EXPECT_TRUE(Child<QRadioButton>(w, "rsContin")->isEnabled());
                      EXPECT_TRUE(Child<QRadioButton>(w, "rsContin")->isChecked());
                      EXPECT_TRUE(Child<QWidget>(w, "Panel20")->isVisible());
                      Click(w, "cBoot");
                  }),
                  app::Outcome::Done)
            << script.Report().toStdString();
        app::DiscInformation info;
        ASSERT_TRUE(app::ReadDiscInformation(*ctx, info));
        ASSERT_FALSE(info.sessions.empty());
        const qint64 last = info.sessions.back().start;
        EXPECT_TRUE(IsoFile(image, QStringLiteral("/b.bin"), last) == Pattern(100000, 1));
        EXPECT_EQ(IsoFile(image, QStringLiteral("/docs/a.txt"), last), "first session\n");
    }
}

// The operations of the progress window, as the user starts them: what the
// window shows when it opens, and how each ends.
struct OperationCase {
    const char* name;
    vrec::MediaKind media;
    bool written;  // a session is written first
    int operation;
    const char* caption;
    bool cancel;
    bool remaining;
    const char* status;  // the status line at the end
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class ProgressWindowOperations : public GuiFixture, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(ProgressWindowOperations, OpenRunAndEnd) {
    const OperationCase& c = GetParam();
    Insert(c.media);
    WriteFile(QStringLiteral("src/a.txt"), "content\n");
    Project(QStringLiteral("Ops"), {QStringLiteral("src/a.txt")});
    if (c.written) {
        Settings().TestCD = false;
        ASSERT_EQ(Burn(), app::Outcome::Done);
        Settings().TestCD = true;
    }
    watch.opened.clear();
    const QString isoPath = FilePath(QStringLiteral("ops.iso"));
    app::Outcome outcome = app::Outcome::Failed;
    switch (c.operation) {
    case app::kQuickBlank:
    case app::kFullBlank:
        script.Expect(QStringLiteral("TForm9"), [&](QWidget* w) {
            EXPECT_GT(Child<QComboBox>(w, "cbSpeed")->count(), 0);
            Click(w, c.operation == app::kQuickBlank ? "Button1" : "Button2");
        });
        outcome = app::EraseExecute(*ctx);
        EXPECT_EQ(brisel_->GetSessionCount(), 0);
        break;
    case app::kWriteImageFile: {
        // An image made from the project, written to the blank disc.
        script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
            Click(w, "rsISO");
            Click(w, "bAll");
        });
        script.File(isoPath);
        ASSERT_EQ(burn->BurnExecute(), app::Outcome::Done) << script.Report().toStdString();
        watch.opened.clear();
        script.File(isoPath);
        script.Expect(QStringLiteral("TForm6"), [&](QWidget* w) {
            EXPECT_EQ(Child<QLabel>(w, "Label2")->toolTip(),
                      QStringLiteral("Запись из \"") + isoPath + QStringLiteral("\""));
            EXPECT_GT(Child<QComboBox>(w, "cbSpeed")->count(), 0);
            Click(w, "Button1");
        });
        outcome = app::BurnImageFile(*ctx);
        // The disc file is sparse: sectors never written with data read as zeros.
        const QByteArray iso = ReadAll(isoPath);
        const QByteArray disc = ReadAll(QString::fromStdString(DiscImage()), 0, iso.size());
        EXPECT_TRUE(disc.leftJustified(iso.size(), '\0') == iso);
        break;
    }
    case app::kProjectToImageFile:
        script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
            Click(w, "rsISO");
            Click(w, "bAll");
        });
        script.File(isoPath);
        outcome = burn->BurnExecute();
        EXPECT_EQ(IsoFile(isoPath, QStringLiteral("/a.txt")), "content\n");
        break;
    default:
        FAIL();
    }
    EXPECT_EQ(outcome, app::Outcome::Done) << script.Report().toStdString();
    ASSERT_FALSE(watch.opened.empty());
    const OperationWatch::Seen& seen = watch.opened.front();
    EXPECT_EQ(seen.operation, c.operation);
    EXPECT_EQ(seen.window, QStringLiteral("TForm3"));
    EXPECT_EQ(seen.caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(seen.cancelEnabled, c.cancel);
    EXPECT_EQ(seen.remainingVisible, c.remaining);
    EXPECT_TRUE(seen.trayLocked);
    EXPECT_FALSE(Drive().State().preventRemoval);
    EXPECT_FALSE(port.Progress().isVisible());
    EXPECT_EQ(port.Title(), QStringLiteral("Corvana"));
    EXPECT_EQ(port.Status(), QString::fromUtf8(c.status));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ProgressWindowOperations,
    ::testing::Values(OperationCase{"QuickBlankCdRw", vrec::MediaKind::CdRw, true, app::kQuickBlank,
                                    "Быстрая очистка диска", false, false, "Диск очищен"},
                      OperationCase{"FullBlankCdRw", vrec::MediaKind::CdRw, true, app::kFullBlank,
                                    "Полная очистка диска", false, false, "Диск очищен"},
                      OperationCase{"ImageFileToDvdR", vrec::MediaKind::DvdR, false, app::kWriteImageFile,
                                    "Запись ISO-образа", true, true, "Проверка успешно завершена."},
                      OperationCase{"ProjectToImageFile", vrec::MediaKind::CdR, false, app::kProjectToImageFile,
                                    "Создание ISO-файла", false, false, "Запись успешно завершена"}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return std::string(info.param.name); });

// ---- the read loop window ----------------------------------------------------

TEST_F(WriteOptionsWindow, ReadCheckWithAnUnreadableSectorShowsItsRetries) {
    Insert(vrec::MediaKind::CdR);
    WriteFile(QStringLiteral("src/big.bin"), Pattern(200000, 5));
    Project(QStringLiteral("Check"), {QStringLiteral("src/big.bin")});
    Settings().ReadRetry = 3;
    // The write goes through; reading sector 40 back never does.
    ArmFaults([](vrec::Faults& f) { f.unreadable.push_back({40, 40}); });
    watch.opened.clear();
    EXPECT_EQ(Burn(), app::Outcome::Failed);
    ASSERT_EQ(watch.opened.size(), 2u);
    EXPECT_EQ(watch.opened[1].window, QStringLiteral("TForm7"));
    EXPECT_TRUE(watch.opened[1].cancelEnabled);
    for (int retry = 1; retry <= 3; ++retry)
        EXPECT_TRUE(watch.captions.contains(QStringLiteral("Сектор: 40  Повторов: %1").arg(retry)))
            << watch.captions.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(watch.captions.contains(QStringLiteral("Сектор: 40  Повторов: 4")));
    EXPECT_EQ(port.Status(), QStringLiteral("Ошибка чтения сектора 40"));
    EXPECT_FALSE(port.ReadLoop().isVisible());
}

TEST_F(WriteOptionsWindow, DiscCopyIntoAnImageFileMatchesTheDisc) {
    Insert(vrec::MediaKind::CdR);
    WriteFile(QStringLiteral("src/big.bin"), Pattern(300000, 9));
    Project(QStringLiteral("Copied"), {QStringLiteral("src/big.bin")});
    Settings().TestCD = false;
    ASSERT_EQ(Burn(), app::Outcome::Done);
    watch.opened.clear();
    const QString copy = FilePath(QStringLiteral("copy.iso"));
    script.Expect(QStringLiteral("FileDialog"), [copy](QWidget* w) {
        auto* dialog = static_cast<QFileDialog*>(w);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Создание ISO-образа диска"));
        dialog->selectFile(copy);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(app::CopyDiscToImage(*ctx), app::Outcome::Done) << script.Report().toStdString();
    ASSERT_EQ(watch.opened.size(), 1u);
    EXPECT_EQ(watch.opened[0].window, QStringLiteral("TForm7"));
    EXPECT_EQ(watch.opened[0].caption, QStringLiteral("Создание ISO-образа диска"));
    EXPECT_EQ(port.Status(), QStringLiteral("ISO-образ записан в файл: ") + copy);
    const QByteArray image = ReadAll(copy);
    ASSERT_GT(image.size(), 0);
    EXPECT_EQ(image.size() % 2048, 0);
    EXPECT_TRUE(ReadAll(QString::fromStdString(DiscImage()), 0, image.size()).leftJustified(image.size(), '\0') ==
                image);
    EXPECT_TRUE(IsoFile(copy, QStringLiteral("/big.bin")) == Pattern(300000, 9));
}

// ---- failures and cancels --------------------------------------------------------

TEST_F(WriteOptionsWindow, WriteFailureIsShownAndTheDiscCanBeUsedAgain) {
    Insert(vrec::MediaKind::CdRw);
    WriteFile(QStringLiteral("src/big.bin"), Pattern(300000, 2));
    Project(QStringLiteral("Fails"), {QStringLiteral("src/big.bin")});
    // WRITE (10) fails with a medium error after a few blocks went through.
    ArmFaults([](vrec::Faults& f) {
        vrec::CommandFault fault;
        fault.opcode = 0x2A;
        fault.sense = {0x03, 0x0C, 0x00};
        fault.skip = 3;
        fault.count = 0;
        f.commands.push_back(fault);
    });
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    script.Expect(QStringLiteral("MessageBox"), [&icon](QWidget* w) {
        icon = static_cast<QMessageBox*>(w)->icon();
        static_cast<QMessageBox*>(w)->accept();
    });
    EXPECT_EQ(Burn(), app::Outcome::Failed);
    ASSERT_EQ(script.messages.size(), 1);
    EXPECT_FALSE(script.messages[0].isEmpty());
    // The same text on the status line and in an error box.
    EXPECT_EQ(port.Status(), script.messages[0]);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(port.Progress().isVisible());
    EXPECT_EQ(port.Title(), QStringLiteral("Corvana"));
    EXPECT_FALSE(Drive().State().preventRemoval);

    // Usable again: blank the disc and write.
    ArmFaults([](vrec::Faults& f) { f.commands.clear(); });
    script.Expect(QStringLiteral("TForm9"), [](QWidget* w) { Click(w, "Button1"); });
    EXPECT_EQ(app::EraseExecute(*ctx), app::Outcome::Done) << script.Report().toStdString();
    EXPECT_EQ(Burn(), app::Outcome::Done) << script.Report().toStdString();
    EXPECT_TRUE(IsoFile(QString::fromStdString(DiscImage()), QStringLiteral("/big.bin")) == Pattern(300000, 2));
}

// Each long operation stopped half way with Button1: how it ends, and that
// the next operation works on a sane disc.
struct CancelCase {
    const char* name;
    int operation;
    const char* status;  // the status line after the cancel
    bool errorBox;       // the status text is also shown in an error box
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelledOperations : public GuiFixture, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledOperations, StopHalfWayAndGoOn) {
    const CancelCase& c = GetParam();
    Insert(vrec::MediaKind::CdR);
    // Large enough that a real-time write takes seconds even at full speed.
    const QString large = WriteFile(QStringLiteral("src/large.bin"), Pattern(4096, 4));
    ASSERT_TRUE(QFile::resize(large, 48 << 20));
    WriteFile(QStringLiteral("src/small.txt"), "small\n");
    const QString iso = FilePath(QStringLiteral("large.iso"));
    Project(QStringLiteral("Large"), {QStringLiteral("src/large.bin")});
    Settings().TestCD = false;
    if (c.operation == app::kWriteImageFile) {
        script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
            Click(w, "rsISO");
            Click(w, "bAll");
        });
        script.File(iso);
        ASSERT_EQ(burn->BurnExecute(), app::Outcome::Done);
    }
    if (c.operation >= 10) {
        ASSERT_EQ(Burn(), app::Outcome::Done);
    }

    watch.cancelWhen = [&c](const app::ProgressState& s) {
        return s.operation == c.operation && s.position > (c.operation == 11 ? 100 : 0) && !s.finalizing;
    };
    app::Outcome outcome = app::Outcome::Done;
    const QString copy = FilePath(QStringLiteral("copy.iso"));
    if (c.errorBox) script.Message();
    switch (c.operation) {
    case app::kWriteProject:
        SetRealTime(true);
        outcome = Burn();
        break;
    case app::kWriteImageFile:
        SetRealTime(true);
        script.steps.push_front({QStringLiteral("FileDialog"), [iso](QWidget* w) {
                                     static_cast<QFileDialog*>(w)->selectFile(iso);
                                     QMetaObject::invokeMethod(w, "accept");
                                 }});
        script.steps.insert(script.steps.begin() + 1,
                            {QStringLiteral("TForm6"), [](QWidget* w) { Click(w, "Button1"); }});
        outcome = app::BurnImageFile(*ctx);
        break;
    case app::kReadFloppy: {
        Settings().FloppyDevice = WriteFile(QStringLiteral("floppy.img"), FloppyImage());
        outcome = Burn([](QWidget* w) {
            if (Child<QWidget>(w, "Panel20")->isHidden()) Click(w, "SpeedButton1");
            Click(w, "cBoot");
            Click(w, "rFlop");
        });
        EXPECT_FALSE(QFileInfo::exists(app::FlowContext::FloppyImagePath()));
        break;
    }
    case 10:
        outcome = app::TestRead(*ctx).tag < 0 ? app::Outcome::Cancelled : app::Outcome::Failed;
        break;
    case 11:
        script.File(copy);
        outcome = app::CopyDiscToImage(*ctx);
        EXPECT_FALSE(QFileInfo::exists(copy));  // no half image where the copy was to be
        break;
    default:
        FAIL();
    }
    SetRealTime(false);
    EXPECT_TRUE(watch.cancelClicked);
    // Half way: something was done, not all of it.
    EXPECT_GT(watch.cancelAt.position, 0);
    EXPECT_LT(watch.cancelAt.position, watch.cancelAt.maximum);
    EXPECT_NE(outcome, app::Outcome::Done);
    if (c.errorBox) {
        EXPECT_EQ(script.messages.value(0), QString::fromUtf8(c.status));
    }
    EXPECT_EQ(port.Status(), QString::fromUtf8(c.status));
    EXPECT_EQ(port.ActiveOperationWindow(), nullptr);
    EXPECT_FALSE(port.Progress().isVisible());
    EXPECT_FALSE(port.ReadLoop().isVisible());
    EXPECT_EQ(port.Title(), QStringLiteral("Corvana"));
    EXPECT_FALSE(port.CancelRequested());
    EXPECT_FALSE(Drive().State().preventRemoval);
    // A cancelled write closes nothing: no session was closed on the disc.
    const vrec::DriveState state = Drive().State();
    ASSERT_TRUE(state.disc.has_value());
    for (const vrec::Session& session : state.disc->sessions)
        EXPECT_FALSE(session.closed && c.operation != 10 && c.operation != 11);

    // The program goes on: the next write lands on the disc and reads back
    // (the session a cancelled write left open is closed first, once the
    // user agrees).
    watch.cancelWhen = nullptr;
    script.Standing(QStringLiteral("незакрытая сессия"), QMessageBox::Yes);
    const bool leftOpen = c.operation == app::kWriteProject || c.operation == app::kWriteImageFile;
    Project(QStringLiteral("Next"), {QStringLiteral("src/small.txt")});
    Settings().TestCD = true;
    ASSERT_EQ(Burn([](QWidget* w) {
                  if (Child<QCheckBox>(w, "cBoot")->isChecked()) Click(w, "cBoot");
              }),
              app::Outcome::Done)
        << script.Report().toStdString() << " " << port.Status().toStdString();
    app::DiscInformation info;
    ASSERT_TRUE(app::ReadDiscInformation(*ctx, info));
    ASSERT_FALSE(info.sessions.empty());
    EXPECT_EQ(IsoFile(QString::fromStdString(DiscImage()), QStringLiteral("/small.txt"), info.sessions.back().start),
              "small\n");
    const bool asked = std::any_of(script.messages.begin(), script.messages.end(),
                                   [](const QString& m) { return m.contains(QStringLiteral("незакрытая сессия")); });
    EXPECT_EQ(asked, leftOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CancelledOperations,
    ::testing::Values(CancelCase{"WriteProject", app::kWriteProject, "Операция прервана пользователем", true},
                      CancelCase{"WriteImageFile", app::kWriteImageFile, "Операция прервана пользователем", true},
                      CancelCase{"ReadFloppy", app::kReadFloppy, "Запись остановлена", false},
                      CancelCase{"ReadCheck", 10, "Проверка остановлена пользователем", false},
                      CancelCase{"DiscCopy", 11, "Создание образа прервано пользователем", false}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvana::gui::testing

namespace corvana::gui::testing {
namespace {

// A write to a DVD-RW formats the disc first, on the engine's thread: the
// progress window says so and its Cancel stops the write there; nothing is
// written, the tray is unlocked and the next write goes through.
TEST_F(WriteOptionsWindow, ACancelWhileTheDiscFormatsBeforeTheWriteStopsIt) {
    FormatGateClock gate(core->Brisel());
    std::optional<SwappedClock> swapped;
    swapped.emplace(gate, clock_);
    Insert(vrec::MediaKind::DvdRw);
    WriteFile(QStringLiteral("src/a.txt"), "alpha\n");
    Project(QStringLiteral("Fmt"), {QStringLiteral("src/a.txt")});
    Settings().TestCD = false;
    QStringList steps;
    QObject::connect(&port, &GuiPort::operationChanged, [&](const app::ProgressState& s) {
        if (!s.step.isEmpty() && (steps.isEmpty() || steps.constLast() != s.step)) steps.append(s.step);
        // The window shows the step while the main thread stays free.
        if (s.step == QStringLiteral("Форматирование диска...")) {
            if (auto* label = port.Progress().findChild<QLabel*>(QStringLiteral("Label3"))) {
                EXPECT_EQ(label->text(), s.step);
            }
        }
    });
    watch.cancelWhen = [](const app::ProgressState& s) { return s.step == QStringLiteral("Форматирование диска..."); };
    script.Message();
    // A blank DVD-RW shows one empty session: a new one is written.
    const auto newSession = [](QWidget* w) { Click(w, "rsNew"); };
    EXPECT_EQ(Burn(newSession), app::Outcome::Cancelled) << port.Status().toStdString();
    EXPECT_TRUE(watch.cancelClicked);
    EXPECT_TRUE(steps.contains(QStringLiteral("Форматирование диска...")))
        << steps.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(script.messages.value(0), QStringLiteral("Операция прервана пользователем"));
    EXPECT_EQ(watch.cancelAt.position, 0);
    EXPECT_FALSE(Drive().State().preventRemoval);
    EXPECT_EQ(port.ActiveOperationWindow(), nullptr);

    // The program goes on: once the drive has finished the format it began
    // (a cancel stops the wait, not the drive), the next write lands on the disc.
    watch.cancelWhen = nullptr;
    swapped.reset();
    bool ready = false;
    for (int i = 0; i < 20 && !ready; ++i) ready = recorder_->TestUnitReady(0);
    EXPECT_TRUE(ready);
    Project(QStringLiteral("Next"), {QStringLiteral("src/a.txt")});
    ASSERT_EQ(Burn(newSession), app::Outcome::Done)
        << script.Report().toStdString() << " " << port.Status().toStdString();
    EXPECT_FALSE(Drive().State().preventRemoval);
}

}  // namespace
}  // namespace corvana::gui::testing

namespace corvana::gui::testing {
namespace {

// Qt's own texts in the standard windows are Russian: the buttons of the
// message boxes, the details button, and the file dialog's labels.
TEST_F(WriteOptionsWindow, StandardDialogsSpeakRussian) {
    ASSERT_TRUE(InstallQtTranslations()) << "qtbase_ru.qm of qt6-translations-l10n";
    QStringList buttons;
    QString details;
    QStringList labels;
    script.Expect(QStringLiteral("MessageBox"), [&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        buttons << box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&'))
                << box->button(QMessageBox::No)->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(port.AskYesNo(QStringLiteral("Вопрос?"), false));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));

    script.Expect(QStringLiteral("LeftOutBox"), [&](QWidget* w) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (static_cast<QMessageBox*>(w)->buttonRole(b) == QMessageBox::ActionRole) details = b->text();
        static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
    });
    app::LeftOutList list;
    list.push_back({FilePath(QStringLiteral("x.bin")), app::LeftOutReason::Unreadable});
    EXPECT_FALSE(port.ConfirmLeftOut(list));
    EXPECT_FALSE(details.isEmpty());
    EXPECT_FALSE(details.contains(QStringLiteral("Details"))) << details.toStdString();

    script.Expect(QStringLiteral("FileDialog"), [&](QWidget* w) {
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            if (auto* label = w->findChild<QLabel*>(QString::fromLatin1(name))) labels << label->text();
        static_cast<QDialog*>(w)->reject();
    });
    app::FileDialogRequest request;
    request.title = QStringLiteral("Открыть");
    QString path;
    EXPECT_FALSE(port.ChooseOpenFile(request, path));
    ASSERT_EQ(labels.size(), 3);
    for (const QString& label : labels) {
        static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-я]"));
        EXPECT_TRUE(label.contains(cyrillic)) << label.toStdString();
    }
}

}  // namespace
}  // namespace corvana::gui::testing

namespace corvana::gui::testing {
namespace {

// Closing a session an interrupted write left open runs beside the window:
// its progress window names it, and its Cancel stops the write before
// anything new is written; the tray is unlocked.
TEST_F(WriteOptionsWindow, ClosingALeftOpenSessionShowsProgressAndCanBeCancelled) {
    Insert(vrec::MediaKind::CdR);
    const QString large = WriteFile(QStringLiteral("src/large.bin"), Pattern(4096, 4));
    ASSERT_TRUE(QFile::resize(large, 48 << 20));
    Project(QStringLiteral("Large"), {QStringLiteral("src/large.bin")});
    Settings().TestCD = false;
    watch.cancelWhen = [](const app::ProgressState& s) {
        return s.operation == app::kWriteProject && s.position > 0 && !s.finalizing;
    };
    script.Message();
    SetRealTime(true);
    ASSERT_EQ(Burn(), app::Outcome::Cancelled);
    SetRealTime(false);
    watch.cancelWhen = nullptr;
    const std::size_t sessionsBefore = Drive().State().disc->sessions.size();

    std::atomic<bool> closing{false};
    HoldingClock gate(core->Brisel(), [&closing] { return closing.load(); });
    SwappedClock swapped(gate, clock_);
    QObject::connect(&port, &GuiPort::statusChanged, [&](const QString& text) {
        if (text.startsWith(QStringLiteral("Закрытие сессии"))) closing = true;
    });
    QString shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!closing || !shown.isEmpty()) return;
        for (QWidget* w : QApplication::allWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || dialog->objectName() != QLatin1String("WorkProgress")) continue;
            shown = dialog->labelText();
            dialog->cancel();
        }
    });
    poll.start();
    script.Answer(QMessageBox::Yes);  // close the session left open?
    EXPECT_EQ(Burn(), app::Outcome::Failed);
    poll.stop();
    EXPECT_TRUE(script.messages.constLast().contains(QStringLiteral("незакрытая сессия")));
    EXPECT_EQ(shown, QStringLiteral("Закрытие сессии 1..."));
    EXPECT_EQ(port.Status(), QStringLiteral("Запись остановлена"));
    EXPECT_EQ(Drive().State().disc->sessions.size(), sessionsBefore);
    EXPECT_FALSE(Drive().State().preventRemoval);
    EXPECT_FALSE(core->DriveBusy());
}

}  // namespace
}  // namespace corvana::gui::testing

namespace corvana::gui::testing {
namespace {

// A speed list as the windows show BD speeds: X of 4495 kB/s, one decimal.
QStringList BdSpeeds(std::initializer_list<double> units) {
    QStringList list;
    for (double u : units) list.append(QLocale().toString(u, 'f', 1) + QStringLiteral("X "));
    return list;
}

QStringList Items(QWidget* window) {
    QStringList items;
    if (auto* box = Child<QComboBox>(window, "cbSpeed"))
        for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
    return items;
}

// BD in the windows: the write options, blanking and image speed windows
// list the disc's speeds in BD units; the spare areas box is offered for a
// blank BD-R only.
TEST_F(WriteOptionsWindow, BdSpeedsAndTheSpareAreasBox) {
    WriteFile(QStringLiteral("src/a.txt"), "on a BD\n");
    Project(QStringLiteral("Speeds"), {QStringLiteral("src/a.txt")});
    struct Case {
        vrec::MediaKind kind;
        QStringList speeds;
        bool spareAreas;
    };
    const Case cases[] = {
        {vrec::MediaKind::BdR, BdSpeeds({16, 12, 8, 6, 4, 2}), true},
        {vrec::MediaKind::BdRDl, BdSpeeds({12, 8, 6, 4, 2}), true},
        {vrec::MediaKind::BdRe, BdSpeeds({6, 4, 2}), false},
        {vrec::MediaKind::DvdPlusR, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Insert(c.kind);
        script.Expect(QStringLiteral("TForm4"), [&c](QWidget* w) {
            if (!c.speeds.isEmpty()) {
                EXPECT_EQ(Items(w), c.speeds);
            }
            EXPECT_EQ(Child<QCheckBox>(w, "cSpareAreas")->isEnabled(), c.spareAreas);
            EXPECT_FALSE(Child<QCheckBox>(w, "cSpareAreas")->isChecked());
            Click(w, "bCancel");
        });
        EXPECT_EQ(burn->BurnExecute(), app::Outcome::Cancelled);
    }

    // The blanking window on a written BD-RE.
    Insert(vrec::MediaKind::BdRe);
    Settings().TestCD = false;
    ASSERT_EQ(Burn(), app::Outcome::Done);
    script.Expect(QStringLiteral("TForm9"), [](QWidget* w) {
        EXPECT_EQ(Items(w), BdSpeeds({6, 4, 2}));
        Click(w, "Button3");
    });
    app::EraseExecute(*ctx);

    // The image window on a blank BD-R.
    const QString iso = FilePath(QStringLiteral("speeds.iso"));
    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
        Click(w, "rsISO");
        Click(w, "bAll");
    });
    script.File(iso);
    ASSERT_EQ(burn->BurnExecute(), app::Outcome::Done) << script.Report().toStdString();
    Insert(vrec::MediaKind::BdR);
    script.File(iso);
    script.Expect(QStringLiteral("TForm6"), [](QWidget* w) {
        EXPECT_EQ(Items(w), BdSpeeds({16, 12, 8, 6, 4, 2}));
        Click(w, "Button2");
    });
    app::BurnImageFile(*ctx);
}

// A BD-R burned from the window with spare areas: the disc is formatted with
// them before the write, the files read back with isoinfo and xorriso, and
// the choice is kept for the next write while the written disc no longer
// offers it.
TEST_F(WriteOptionsWindow, ABdRBurnedWithSpareAreasReadsBack) {
    Insert(vrec::MediaKind::BdR);
    WriteFile(QStringLiteral("src/big.bin"), Pattern(500000, 4));
    WriteFile(QStringLiteral("src/a.txt"), "alpha\n");
    Project(QStringLiteral("Spare"), {QStringLiteral("src/big.bin"), QStringLiteral("src/a.txt")});
    ASSERT_EQ(Burn([](QWidget* w) {
                  Click(w, "SpeedButton1");
                  auto* box = Child<QCheckBox>(w, "cSpareAreas");
                  EXPECT_TRUE(box->isVisible());
                  box->click();
              }),
              app::Outcome::Done)
        << script.Report().toStdString() << " " << port.Status().toStdString();
    EXPECT_EQ(port.Status(), QStringLiteral("Проверка успешно завершена."));
    ASSERT_TRUE(Drive().State().disc.has_value());
    EXPECT_EQ(Drive().State().disc->spare, 393216);
    const QString image = QString::fromStdString(DiscImage());
    EXPECT_TRUE(IsoFile(image, QStringLiteral("/big.bin")) == Pattern(500000, 4));
    const QString out = FilePath(QStringLiteral("xorriso-a.txt"));
    const ToolResult x = Tool(QStringLiteral("xorriso"),
                              {QStringLiteral("-indev"), image, QStringLiteral("-osirrox"), QStringLiteral("on"),
                               QStringLiteral("-extract"), QStringLiteral("/a.txt"), out});
    EXPECT_EQ(x.status, 0) << x.out.toStdString();
    EXPECT_EQ(ReadAll(out), "alpha\n");

    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) {
        EXPECT_TRUE(Child<QCheckBox>(w, "cSpareAreas")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(w, "cSpareAreas")->isEnabled());
        Click(w, "bCancel");
    });
    EXPECT_EQ(burn->BurnExecute(), app::Outcome::Cancelled);
}

}  // namespace
}  // namespace corvana::gui::testing
