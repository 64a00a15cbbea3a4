// The write command's decisions against a scripted recorder and front end.
#include <gtest/gtest.h>

#include <deque>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FakeRecorder.h"
#include "ScriptedPort.h"
#include "app/Sizes.h"
#include "app/flows/BurnFlow.h"

namespace corvana::app {
namespace {

using testing::EnsureCoreApplication;

// A fresh fixture is built for each test. C++ initialises members in declaration order, so ctx is
// built only after rec, port, project and settings exist, and burn only after ctx. Moving ctx or
// burn above the fakes would bind them to objects not yet constructed. Several tests call
// BurnExecute more than once on the same flow, changing the fakes between runs.
class BurnFlowTest : public ::testing::Test {
protected:
    // These defaults hold for every test unless it overrides them before calling BurnExecute.
    void SetUp() override {
        // A Qt core application has to exist before the flow posts events. The finalising test
        // relies on this when it calls processEvents to receive the notice handed over from the
        // engine's thread.
        EnsureCoreApplication();
        // With the read check off, a successful write opens one progress window. Tests that want
        // the check set TestCD back to true, and then expect two windows.
        settings.TestCD = false;
        // This is the fake drive's top write speed. The blank-disc test expects the speed list to
        // start at "16X", and then to halve twice.
        rec.maxWriteSpeed = 16 * 177;
    }

    testing::FakeRecorder rec;
    testing::ScriptedPort port;
    testing::FakeProject project;
    AppSettings settings;
    FlowContext ctx{rec, port, project, settings};
    BurnFlow burn{ctx};
};

// A drive that is not ready leaves only the image file target. The dialog has its speed control
// and new-session choice disabled, and its speed list empty.
TEST_F(BurnFlowTest, DriveNotReadyOffersOnlyTheImageFile) {
    rec.ready = false;
    // With ownChild false, the flow stops on "no files to write" before it asks for a target. The
    // message is plain (error false) and the outcome is Failed.
    project.ownChild = false;
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_FALSE(port.lastBurnDialog.speedEnabled);
    EXPECT_FALSE(port.lastBurnDialog.newEnabled);
    EXPECT_EQ(port.lastBurnDialog.options.mode, SessionMode::ImageFile);
    EXPECT_TRUE(port.lastBurnDialog.speeds.isEmpty());
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.messages[0].text, QStringLiteral("Нет файлов для записи."));
    EXPECT_FALSE(port.messages[0].error);

    // A disc target forced on a drive that is not ready.
    project.ownChild = true;
    // The callback forces a disc target that the dialog had disabled. The flow must check
    // readiness itself and refuse with "disc not ready".
    port.burnOptions = [](BurnDialog& d) {
        d.options.mode = SessionMode::New;
        return true;
    };
    // The count is cleared so that the size check below counts only this second run's message.
    port.messages.clear();
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.messages[0].text, QStringLiteral("Диск не готов."));
    // No write call of any kind reached the recorder, whether to disc or to an image file.
    EXPECT_FALSE(rec.LoggedPrefix("Write"));
}

// settle turns a requested speed into the speed the fake reports back. For example, 2832 (16 *
// 177) gives 2822, 1416 gives 1411, and 708 gives 706. The dialog still lists 16X, 8X and 4X, and
// the speed set stays 8 * 177.
TEST_F(BurnFlowTest, BlankDiscStartsANewSessionAtTheChosenSpeed) {
    rec.settle = [](int s) { return s >= 2832 ? 2822 : s >= 1400 ? 1411 : 706; };
    // Index 1 is the second label, "8X ". The flow applies it as 8 * 177, as checked below.
    port.burnOptions = [](BurnDialog& d) {
        d.speedIndex = 1;
        return true;
    };
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    const BurnDialog& d = port.lastBurnDialog;
    EXPECT_FALSE(d.continueEnabled);
    EXPECT_TRUE(d.newEnabled);
    EXPECT_EQ(d.options.mode, SessionMode::New);
    // Each label keeps its trailing space.
    EXPECT_EQ(d.speeds, (QStringList{QStringLiteral("16X "), QStringLiteral("8X "), QStringLiteral("4X ")}));
    EXPECT_TRUE(rec.Logged("WriteProjectToDisc"));
    // A blank disc has no session to import, so no Import call of any kind is made.
    EXPECT_FALSE(rec.LoggedPrefix("Import"));
    // Compare "Layout 1" in the image-file test, where the options ask for ISO 9660 only and
    // Joliet ends up off.
    EXPECT_TRUE(rec.Logged("Layout 0"));
    EXPECT_EQ(rec.WriteSpeed(), 8 * 177);
    EXPECT_EQ(project.addCalls, 1);
    // The volume and volume-set names both come out as "Backup". This matches the default image
    // file name "Backup.iso" in the cancelled-options test.
    EXPECT_EQ(rec.image.idVolume, "Backup");
    EXPECT_EQ(rec.image.idVolumeSet, "Backup");
    EXPECT_EQ(rec.image.idApplication, "Corvana");
    EXPECT_TRUE(rec.image.jolietFileSystem);
    // The write's progress window has a scale of 1000, a cancel button, and a remaining-time line
    // filled in.
    ASSERT_FALSE(port.opened.empty());
    EXPECT_EQ(port.opened.back().operation, kWriteProject);
    EXPECT_EQ(port.opened.back().maximum, 1000);
    EXPECT_TRUE(port.opened.back().cancelEnabled);
    EXPECT_EQ(port.opened.back().remaining, QStringLiteral("Осталось: 1 мин"));
    EXPECT_EQ(port.Status(), QStringLiteral("Запись успешно завершена"));
    EXPECT_EQ(port.titles.back(), QStringLiteral("Corvana"));
    // The tray is locked while the window is open and unlocked after.
    EXPECT_TRUE(rec.Logged("Prevent"));
    EXPECT_EQ(rec.log.back(), "Reset 600000");
    EXPECT_EQ(project.refreshes, 1);
}

// Two sessions mean the dialog continues the disc by default, and the import is of session 2, the
// last one.
TEST_F(BurnFlowTest, DiscWithSessionsContinuesWithTheLastSessionImported) {
    rec.sessions = 2;
    project.volume = QStringLiteral("  A volume name that is longer than thirty-two characters  ");
    settings.Preparer = QString(200, QLatin1Char('p'));
    settings.Copyright = QStringLiteral(" (c) 2026 the very long copyright file name ");
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    EXPECT_TRUE(port.lastBurnDialog.continueEnabled);
    EXPECT_EQ(port.lastBurnDialog.options.mode, SessionMode::Continue);
    EXPECT_TRUE(rec.Logged("Import 2"));
    EXPECT_EQ(rec.image.idVolume, "A volume name that is longer t");
    EXPECT_EQ(rec.image.idPreparer, std::string(128, 'p'));
    EXPECT_EQ(rec.image.fileCopyright, "(c) 2026 the very long copyright fil");
}

// What the import of the last session left out is listed, with the places,
// and only a yes writes the session without it; a session whose tree does
// not read at all asks the question of a failed import.
TEST_F(BurnFlowTest, ImportGapsAreConfirmedBeforeTheWrite) {
    // One unreadable sector and three files past the end make four entries left out, hence "- 4"
    // in the question. Two places are listed by name. The past-end entries not named (3 - 1 = 2)
    // are summed up as "ещё 2".
    rec.sessions = 2;
    rec.importGaps.unreadableSectors = 1;
    rec.importGaps.pastEnd = 3;
    rec.importGaps.places = {{"/docs", ImportGapKind::UnreadableSector}, {"/big.bin", ImportGapKind::PastEnd}};
    // Without a yes, the question stops the write and the outcome is Failed.
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    ASSERT_EQ(port.questions.size(), 1u);
    const QString& question = port.questions[0];
    EXPECT_TRUE(
        question.startsWith(QStringLiteral("Последняя сессия диска прочитана не полностью: не войдут в новую "
                                           "сессию - 4.")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("Сессия 2: /docs: сектор каталога не читается с диска")));
    EXPECT_TRUE(question.contains(QStringLiteral("Сессия 2: /big.bin: данные файла выходят за конец диска")));
    EXPECT_TRUE(question.contains(QStringLiteral("Сессия 2: ещё 2: данные файла выходят за конец диска")));
    EXPECT_FALSE(rec.Logged("WriteProjectToDisc"));

    port.questions.clear();
    // The same gaps asked again; a yes writes the session without the missing entries.
    port.yesNo = {true};
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    EXPECT_EQ(port.questions.size(), 1u);
    EXPECT_TRUE(rec.Logged("WriteProjectToDisc"));

    // One tree gave way to the other (the ISO 9660 names, or the Joliet
    // names without the POSIX attributes): asked as well.
    const std::pair<bool ImportGaps::*, QString> fallbacks[] = {
        {&ImportGaps::jolietUnreadable,
         QStringLiteral("Сессия 2: /: дерево Joliet не читается: файлы сессии войдут с именами ISO 9660")},
        {&ImportGaps::isoUnreadable, QStringLiteral("Сессия 2: /: дерево ISO 9660 не читается: файлы сессии войдут "
                                                    "с именами Joliet, без прав доступа, времён и ссылок")},
    };
    // Each fallback flag is set alone on an otherwise whole import, through a pointer to member.
    // Each gives exactly one question with its own line, and without a yes nothing is written.
    for (const auto& [flag, line] : fallbacks) {
        // Clearing the log makes Logged below see only this round.
        rec.log.clear();
        port.questions.clear();
        rec.importGaps = ImportGaps{};
        rec.importGaps.*flag = true;
        EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
        ASSERT_EQ(port.questions.size(), 1u);
        EXPECT_TRUE(port.questions[0].contains(line)) << port.questions[0].toStdString();
        EXPECT_FALSE(rec.Logged("WriteProjectToDisc"));
    }

    // A whole import asks nothing.
    port.questions.clear();
    // An import with no gaps and no fallback raises no question and writes.
    rec.importGaps = ImportGaps{};
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    EXPECT_TRUE(port.questions.empty());
}

// Free blocks equal to the project's size count as enough. The comparison accepts equality, so no
// blanking question is asked.
TEST_F(BurnFlowTest, ProjectOfExactlyTheFreeSpaceIsWrittenWithoutAQuestion) {
    rec.erasable = true;
    rec.freeBlocks = 1000;
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    EXPECT_TRUE(port.questions.empty());
    EXPECT_TRUE(rec.Logged("WriteProjectToDisc"));
}

// One block short on a rewritable disc that already holds a session leads to the blanking
// question. The size is named through FormatSize: the 1000 project sectors show as 2000 KB, twice
// the count, as the 2000 sectors and 4000 KB of the write-once test also show.
TEST_F(BurnFlowTest, TooBigForARewritableDiscAsksToBlankIt) {
    rec.erasable = true;
    rec.mediaType = 3;
    rec.sessions = 1;
    rec.freeBlocks = 999;
    rec.capacity = 1000;
    const QString question = QStringLiteral("Требуется ") + FormatSize(2000, SizeUnit::Kilobytes, true) +
                             QStringLiteral(". Очистить этот диск?");

    // A no leaves the disc untouched: there is no Erase call, and the status line reads "write
    // stopped".
    port.yesNo = {false};
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    ASSERT_EQ(port.questions.size(), 1u);
    EXPECT_EQ(port.questions[0], question);
    EXPECT_EQ(port.Status(), QStringLiteral("Запись остановлена"));
    EXPECT_FALSE(rec.LoggedPrefix("Erase"));
    EXPECT_FALSE(rec.Logged("WriteProjectToDisc"));

    // A yes blanks the disc (Erase 1) and then writes.
    port.yesNo = {true};
    rec.log.clear();
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    EXPECT_TRUE(rec.Logged("Erase 1"));
    EXPECT_TRUE(rec.Logged("WriteProjectToDisc"));
    // After blanking the project is prepared for a new session: no import.
    const auto erase = std::find(rec.log.begin(), rec.log.end(), "Erase 1");
    EXPECT_EQ(std::find(erase, rec.log.end(), "Import 1"), rec.log.end());
}

// The disc is write-once here (erasable keeps its default), so no blanking is offered. The error
// names both sizes: 2000 sectors need 4000 KB, and 500 free blocks hold 1000 KB.
TEST_F(BurnFlowTest, TooBigForAWriteOnceDiscNamesBothSizes) {
    rec.sessions = 1;
    rec.freeBlocks = 500;
    rec.imageSectors = 2000;
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_TRUE(port.messages[0].error);
    EXPECT_EQ(port.messages[0].text, QStringLiteral("Для записи проекта требуется ") +
                                         FormatSize(4000, SizeUnit::Kilobytes, true) + QStringLiteral("\r\n") +
                                         QStringLiteral("На диске имеется всего ") +
                                         FormatSize(1000, SizeUnit::Kilobytes, true));
    EXPECT_EQ(port.Status(), QStringLiteral("Запись остановлена"));
    EXPECT_TRUE(port.questions.empty());
    EXPECT_FALSE(rec.Logged("WriteProjectToDisc"));
}

// A boot image must sit in the first session. With one session already on the disc, the outcome
// depends on whether the disc can be blanked.
TEST_F(BurnFlowTest, BootableOnADiscWithSessions) {
    QTemporaryDir dir;
    const QString bootImage = dir.filePath(QStringLiteral("boot.img"));
    QFile file(bootImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The boot image is a zero-filled file of this exact size.
    file.write(QByteArray(1474560, '\0'));
    file.close();
    rec.sessions = 1;
    port.burnOptions = [&](BurnDialog& d) {
        d.options.boot = true;
        d.options.bootFromFloppy = false;
        d.options.bootImagePath = bootImage;
        return true;
    };

    // Write-once: the disc is ejected and refused.
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_TRUE(rec.Logged("Eject"));
    EXPECT_TRUE(
        port.HasMessage(QStringLiteral("Загрузочная сессия должна быть первой на диске.\r\nВставьте чистый диск.")));
    EXPECT_EQ(port.Status(), QStringLiteral("Запись остановлена"));

    // Rewritable, the user cancels.
    rec.erasable = true;
    rec.log.clear();
    // The bootable case asks an OK/Cancel question rather than yes/no. Cancel stops the write
    // before any erase.
    port.okCancel = {false};
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_EQ(port.questions.back(),
              QStringLiteral("Загрузочная сессия должна быть первой на диске.\r\nОчистить этот диск?"));
    EXPECT_EQ(port.Status(), QStringLiteral("Запись остановлена"));
    EXPECT_FALSE(rec.LoggedPrefix("Erase"));

    // Rewritable, OK: blanked quickly, then written bootable from the file.
    port.okCancel = {true};
    rec.log.clear();
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    EXPECT_TRUE(rec.Logged("Erase 1"));
    EXPECT_TRUE(rec.Logged("WriteProjectToDisc"));
    EXPECT_TRUE(rec.image.bootable);
    EXPECT_EQ(rec.image.bootImagePath, bootImage.toStdString());
}

// Boot image files are read and judged before any write, and each case runs the whole flow once.
TEST_F(BurnFlowTest, BootImagesAreCheckedBeforeWriting) {
    QTemporaryDir dir;
    // This builds a 4096-byte buffer for the "a disk with one partition" case. It zeroes the 64
    // bytes from offset 446, sets single bytes at 446 and 450, and sets the last two bytes of the
    // first 512. That case is expected to be written with nothing shown.
    QByteArray mbr(4096, 'r');
    for (int i = 0; i < 64; ++i) mbr[446 + i] = 0;
    mbr[446] = char(0x80);
    mbr[446 + 4] = 0x0C;
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    // One boot-image case: file contents, whether the project named the image, scripted yes/no
    // answers, whether the write must happen, and a text expected in what the user sees.
    struct Case {
        const char* what;
        QByteArray data;
        bool fromProject;
        std::deque<bool> answers;
        bool written;
        QString message;  // a text the user is shown (or asked), empty: none
    };
    // Five cases. An empty file is refused with a message. An image named by a project file asks a
    // question, and the answer decides whether it is written. A 3000-byte file is written with a
    // no-emulation notice. The partitioned disk is written silently.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), false, {}, false, QStringLiteral("пуст")},
        {"named by a project, refused",
         QByteArray(1474560, 'f'),
         true,
         {false},
         false,
         QStringLiteral("Файл проекта указывает загрузочный образ")},
        {"named by a project, confirmed",
         QByteArray(1474560, 'f'),
         true,
         {true},
         true,
         QStringLiteral("Файл проекта указывает загрузочный образ")},
        {"no floppy size, no boot record", QByteArray(3000, 'z'), false, {}, true, QStringLiteral("без эмуляции")},
        {"a disk with one partition", mbr, false, {}, true, QString()},
    };
    // Each case writes its own file named after its label. The port and the log are reset first,
    // so the checks count only that run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromUtf8(c.what) + QStringLiteral(".img"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.data);
        file.close();
        // The lambda captures path and c by reference. This is valid because BurnExecute calls it
        // within the same loop iteration.
        port.burnOptions = [&](BurnDialog& d) {
            d.options.boot = true;
            d.options.bootFromFloppy = false;
            d.options.bootImagePath = path;
            d.options.bootFromProjectFile = c.fromProject;
            return true;
        };
        port.yesNo = c.answers;
        port.messages.clear();
        port.questions.clear();
        rec.log.clear();
        const Outcome outcome = burn.BurnExecute();
        // Done is expected exactly when the case says the image is written, and the write call's
        // log entry must agree.
        EXPECT_EQ(outcome == Outcome::Done, c.written);
        EXPECT_EQ(rec.Logged("WriteProjectToDisc"), c.written);
        // Messages and questions are checked together, because some cases inform and others ask.
        QStringList shown;
        for (const auto& m : port.messages) shown << m.text;
        for (const QString& q : port.questions) shown << q;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_TRUE(shown.join(QLatin1Char('|')).contains(c.message)) << shown.join(QLatin1Char('|')).toStdString();
        }
        // A question caused by a project file must also name the image's path.
        if (c.fromProject) {
            EXPECT_TRUE(shown.join(QLatin1Char('|')).contains(path));
        }
    }
}

// Ten free blocks are too few, so the blanking question comes up and the scripted yes accepts it.
// The erase then neither starts nor raises any event. The flow still reports the blanking error,
// stops, and never writes.
TEST_F(BurnFlowTest, BlankingThatFailsStopsTheWrite) {
    rec.sessions = 1;
    rec.erasable = true;
    rec.freeBlocks = 10;
    rec.eraseStarts = false;
    rec.eraseRaisesOnFailure = false;  // the drive never became ready: no event at all
    port.yesNo = {true};
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_TRUE(port.HasMessage(QStringLiteral("Ошибка при очистке диска.")));
    EXPECT_EQ(port.Status(), QStringLiteral("Запись остановлена"));
    EXPECT_FALSE(rec.Logged("WriteProjectToDisc"));
}

// A boot image path that cannot be opened is refused with a message naming the path, before any
// write.
TEST_F(BurnFlowTest, MissingBootImageFileIsRefused) {
    port.burnOptions = [](BurnDialog& d) {
        d.options.boot = true;
        d.options.bootFromFloppy = false;
        d.options.bootImagePath = QStringLiteral("/nonexistent/boot.img");
        return true;
    };
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_TRUE(port.HasMessage(
        QStringLiteral("Не удается открыть файл \"/nonexistent/boot.img\" или он занят другой программой")));
    EXPECT_FALSE(rec.Logged("WriteProjectToDisc"));
}

// Cancelling the options dialog is a Cancelled outcome, not a failure. No message, no status text
// and no write follow.
TEST_F(BurnFlowTest, CancelledOptionsDoNothing) {
    port.burnOptions = [](BurnDialog&) { return false; };
    EXPECT_EQ(burn.BurnExecute(), Outcome::Cancelled);
    EXPECT_TRUE(port.messages.empty());
    EXPECT_TRUE(port.statuses.empty());
    EXPECT_FALSE(rec.LoggedPrefix("Write"));

    // The save dialog of the image file cancelled.
    port.burnOptions = [](BurnDialog& d) {
        d.options.mode = SessionMode::ImageFile;
        return true;
    };
    EXPECT_EQ(burn.BurnExecute(), Outcome::Cancelled);
    EXPECT_EQ(port.lastSaveRequest.fileName, QStringLiteral("Backup.iso"));
    EXPECT_EQ(port.lastSaveRequest.title, QStringLiteral("Укажите имя файла для записи"));
    EXPECT_FALSE(rec.LoggedPrefix("Write"));
}

// The image file target. Its file handling is checked through the files left in the temporary
// folder.
TEST_F(BurnFlowTest, ImageFileTarget) {
    QTemporaryDir dir;
    port.burnOptions = [](BurnDialog& d) {
        d.options.mode = SessionMode::ImageFile;
        d.options.iso9660Only = true;
        return true;
    };

    // An existing file is replaced only when the user agrees, and only once
    // the write has succeeded: the write goes to a temporary file beside it.
    port.saveFile = dir.filePath(QStringLiteral("old.iso"));
    QFile old(port.saveFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // No yes to the replace question means Failed, no write call, and the old contents untouched.
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_FALSE(rec.LoggedPrefix("Write"));
    QFile kept(port.saveFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    kept.close();

    port.yesNo = {true};
    rec.log.clear();
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    // The write goes to a hidden temporary name beside the target, beginning with a dot and the
    // old name. It never goes to the target itself.
    ASSERT_TRUE(rec.LoggedPrefix("WriteProjectToImageFile " + dir.path().toStdString() + "/.old.iso."));
    EXPECT_FALSE(rec.Logged("WriteProjectToImageFile " + port.saveFile.toStdString()));
    // The fake write leaves the temporary file empty, so a size of 0 shows it was moved over the
    // target. A single file left in the folder shows that no temporary file remains.
    EXPECT_EQ(QFileInfo(port.saveFile).size(), 0);  // the scripted write left the temporary file empty
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(rec.Logged("Layout 1"));
    EXPECT_FALSE(rec.image.jolietFileSystem);
    // Writing to a file has no cancel button and no remaining-time line.
    EXPECT_EQ(port.opened.back().operation, kProjectToImageFile);
    EXPECT_FALSE(port.opened.back().cancelEnabled);
    EXPECT_FALSE(port.opened.back().remainingVisible);
    EXPECT_TRUE(port.opened.back().remaining.isEmpty());

    // A failed write leaves the old file and no temporary one.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    port.yesNo = {true};
    rec.writeError = "Ошибка записи [Нет места на диске]";
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    kept.close();
    // After the failure the old contents survive, and the temporary file is gone: still one file
    // in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The error is cleared so that the next case's write would not fail for this reason.
    rec.writeError.clear();

    // What is not a regular file is never replaced (here a folder of that name).
    port.saveFile = dir.filePath(QStringLiteral("busy.iso"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("busy.iso/inside")));
    rec.log.clear();
    port.messages.clear();
    port.yesNo = {true};
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_TRUE(port.messages[0].error);
    EXPECT_EQ(port.messages[0].text,
              QStringLiteral("Не удается заменить файл '%1': это не обычный файл.").arg(port.saveFile));
    EXPECT_FALSE(rec.LoggedPrefix("Write"));
    EXPECT_TRUE(QFileInfo(port.saveFile).isDir());
}

// A failed write shows its error text in both the status line and an error message. The disc is
// still ejected because EjectCD is set, and the project is refreshed once.
TEST_F(BurnFlowTest, WriteErrorIsShownTwiceAndTheDiscStillEjected) {
    settings.EjectCD = true;
    settings.TestCD = true;
    rec.writeError = "Ошибка записи [Ошибка носителя]";
    // An empty file is made at the floppy image path so that the test can see the flow delete it
    // after the failure.
    QFile floppy(FlowContext::FloppyImagePath());
    ASSERT_TRUE(floppy.open(QIODevice::WriteOnly));
    floppy.close();
    EXPECT_EQ(burn.BurnExecute(), Outcome::Failed);
    EXPECT_EQ(port.Status(), QString::fromStdString(rec.writeError));
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_TRUE(port.messages[0].error);
    EXPECT_TRUE(rec.Logged("Eject"));
    EXPECT_FALSE(QFile::exists(FlowContext::FloppyImagePath()));
    EXPECT_EQ(project.refreshes, 1);
    // No read check after a failure.
    EXPECT_EQ(port.opened.size(), 1u);
}

// After a successful write with the read check on, a second window opens for the check. The check
// ends with the success status, and the disc is reloaded into the project once.
TEST_F(BurnFlowTest, SuccessRunsTheReadCheckAndReloadsTheDisc) {
    settings.TestCD = true;
    project.showCD = true;
    rec.disc.lastSession = 1;
    // The disc info names session 1 as the last, and track 1 gets a summary for the read check to
    // work from.
    rec.tracks[1] = TrackSummary{0, 0, 0, 20, 19};
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    ASSERT_EQ(port.opened.size(), 2u);
    EXPECT_EQ(port.opened[1].operation, 10);
    EXPECT_NE(std::find(port.titles.begin(), port.titles.end(), QStringLiteral("Проверка - Corvana")),
              port.titles.end());
    EXPECT_EQ(port.Status(), QStringLiteral("Проверка успешно завершена."));
    EXPECT_EQ(project.reloads, 1);
    EXPECT_TRUE(project.showCD);

    // A simulated write has nothing to read back.
    port.opened.clear();
    // A simulated write sets testWrite on the image and skips the read check, leaving one window.
    port.burnOptions = [](BurnDialog& d) {
        d.options.testWrite = true;
        return true;
    };
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    EXPECT_TRUE(rec.image.testWrite);
    EXPECT_EQ(port.opened.size(), 1u);
}

// One finalising event from the fake during the write.
TEST_F(BurnFlowTest, FinalizingSwitchesTheWindowAndMessagesReachTheStatusLine) {
    rec.finalizeEvents = 1;
    EXPECT_EQ(burn.BurnExecute(), Outcome::Done);
    // The finalising notice arrives from the engine's thread and is handed over.
    QCoreApplication::processEvents();
    // Messages are shown in the status line with the leading ">>> " marker and surrounding spaces
    // removed, whatever the second argument.
    rec.ReportMessage(">>> Запись диска CD-R на 16X", 1);
    EXPECT_EQ(port.Status(), QStringLiteral("Запись диска CD-R на 16X"));
    rec.ReportMessage("  plain text  ", 0);
    EXPECT_EQ(port.Status(), QStringLiteral("plain text"));
}

}  // namespace
}  // namespace corvana::app
