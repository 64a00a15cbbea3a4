// Blanking, image writing, disc copy, read check, disc information and the
// speed texts, against a scripted recorder and front end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "FakeRecorder.h"
#include "ScriptedPort.h"
#include "app/Sizes.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/DiscCommands.h"
#include "app/flows/ImageTarget.h"
#include "app/flows/Speeds.h"

namespace corvana::app {
namespace {

using testing::EnsureCoreApplication;

class DiscCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureCoreApplication(); }

    testing::FakeRecorder rec;
    testing::ScriptedPort port;
    testing::FakeProject project;
    AppSettings settings;
    FlowContext ctx{rec, port, project, settings};
};

TEST(SpeedTexts, ToKBps) {
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(SpeedTextToKBps(QStringLiteral("16X "), 2), 2832);
    EXPECT_EQ(SpeedTextToKBps(QStringLiteral("2.4X "), 11), 3324);
    EXPECT_EQ(SpeedTextToKBps(QStringLiteral("8x"), 3), 1416);
    EXPECT_EQ(SpeedTextToKBps(QString(), 2), 0);
    EXPECT_EQ(SpeedTextToKBps(QStringLiteral("fast"), 2), 0);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(SpeedTextToKBps(QStringLiteral("2,4X "), 11), 3324);
    EXPECT_EQ(SpeedTextToKBps(QStringLiteral("2.4X"), 11), 3324);  // typed with a point
    QLocale::setDefault(QLocale::c());
}

TEST(SpeedTexts, RemainingTime) {
    // 75 sectors a second per unit: 4500 sectors at 1X are a minute, plus the 0.75.
    EXPECT_EQ(RemainingTimeText(3, 4500, 0, 1), QStringLiteral("Осталось: 2 мин"));
    EXPECT_EQ(RemainingTimeText(3, 4500, 4500, 1), QStringLiteral("Осталось: 1 мин"));
    EXPECT_EQ(RemainingTimeText(3, 360000, 0, 16), QStringLiteral("Осталось: 6 мин"));
    EXPECT_EQ(RemainingTimeText(5, 360000, 0, 16), QString());
    // A speed below one unit no longer divides by zero.
    EXPECT_EQ(SpeedFactor(150, true), 150.0 / 176);
    EXPECT_EQ(SpeedFactor(2832, true), 16);
    EXPECT_EQ(SpeedFactor(5540, false), 15);
    EXPECT_EQ(RemainingTimeText(3, 4500, 0, SpeedFactor(88, true)), QStringLiteral("Осталось: 3 мин"));
    EXPECT_EQ(RemainingTimeText(3, 4500, 0, SpeedFactor(0, true)), QString());
}

TEST_F(DiscCommandsTest, SpeedListHasOneTextPerDistinctSpeed) {
    QLocale::setDefault(QLocale::c());
    rec.mediaType = 11;
    rec.maxWriteSpeed = 16 * 1385;
    rec.settle = [](int s) { return s > 8000 ? 16 * 1385 : s > 4000 ? 3324 : 1385; };
    const QStringList speeds = FillSpeedList(rec);
    EXPECT_EQ(speeds, (QStringList{QStringLiteral("16.0X "), QStringLiteral("2.4X "), QStringLiteral("1.0X ")}));
    EXPECT_EQ(rec.speedLog.front(), 16 * 1385);
    EXPECT_EQ(rec.speedLog[1], 16 * 1385 - 700);
}

TEST_F(DiscCommandsTest, Blanking) {
    // Not rewritable.
    EXPECT_EQ(EraseExecute(ctx), Outcome::Failed);
    EXPECT_TRUE(port.HasMessage(QStringLiteral("Диск не перезаписываемый.")));

    // The dialog closed with its third button.
    rec.erasable = true;
    rec.mediaType = 3;
    port.eraseChoice = EraseChoice::Cancel;
    EXPECT_EQ(EraseExecute(ctx), Outcome::Cancelled);
    EXPECT_FALSE(rec.LoggedPrefix("Erase"));

    port.eraseChoice = EraseChoice::Full;
    EXPECT_EQ(EraseExecute(ctx), Outcome::Done);
    EXPECT_TRUE(rec.Logged("Erase 0"));
    EXPECT_EQ(port.opened.back().operation, kFullBlank);
    EXPECT_EQ(port.opened.back().caption, QStringLiteral("Полная очистка диска"));
    EXPECT_FALSE(port.opened.back().cancelEnabled);
    EXPECT_EQ(port.Status(), QStringLiteral("Диск очищен"));

    rec.eraseFails = true;
    port.eraseChoice = EraseChoice::Quick;
    EXPECT_EQ(EraseExecute(ctx), Outcome::Failed);
    EXPECT_TRUE(port.HasMessage(QStringLiteral("Ошибка при очистке диска.")));

    // A DVD-RAM counts as rewritable even when the disc information says not.
    rec.erasable = false;
    rec.eraseFails = false;
    rec.mediaType = 6;
    EXPECT_EQ(EraseExecute(ctx), Outcome::Done);

    rec.ready = false;
    port.messages.clear();
    EXPECT_EQ(EraseExecute(ctx), Outcome::Failed);
    EXPECT_TRUE(port.HasMessage(QStringLiteral("Диск не готов.")));
}

TEST_F(DiscCommandsTest, ImageFileNeedsABlankDisc) {
    rec.sessions = 1;
    EXPECT_EQ(BurnImageFile(ctx), Outcome::Failed);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.messages[0].text, QStringLiteral("Для записи ISO-образа необходим чистый диск."));
    EXPECT_TRUE(port.messages[0].error);
    EXPECT_TRUE(port.lastOpenRequest.title.isEmpty());  // no dialog

    rec.sessions = 0;
    settings.TestCD = false;
    settings.EjectCD = true;
    rec.maxWriteSpeed = 8 * 177;
    // An image with a volume descriptor at sector 16.
    QTemporaryDir dir;
    QByteArray image(18 * 2048, '\0');
    image.replace(16 * 2048, 6,
                  QByteArray("\x01"
                             "CD001"));
    port.openFile = dir.filePath(QStringLiteral("x.iso"));
    QFile file(port.openFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    EXPECT_EQ(BurnImageFile(ctx), Outcome::Done);
    EXPECT_EQ(port.lastOpenRequest.title, QStringLiteral("Выбрать ISO-образ диска"));
    EXPECT_TRUE(rec.Logged("WriteImageFileToDisc " + port.openFile.toStdString()));
    EXPECT_EQ(port.opened.back().operation, kWriteImageFile);
    EXPECT_EQ(rec.messages.front(), "Запись ISO-файна на 0:0:0,sr0: " + rec.deviceName);
    EXPECT_TRUE(rec.Logged("Eject"));
}

TEST_F(DiscCommandsTest, DiscCopyIsExactlyTheSession) {
    QTemporaryDir dir;
    rec.disc.firstSession = rec.disc.lastSession = 1;
    rec.disc.mediaText = "CD-R";
    rec.disc.used = 500;
    rec.tracks[1] = TrackSummary{100, 0, 0, 42, 139, true};  // two run-out blocks after the data
    for (std::uint32_t lba = 100; lba < 140; ++lba)
        rec.sectors[lba] = std::vector<std::uint8_t>(2048, std::uint8_t(lba));
    rec.failures[120] = -1;
    port.saveFile = dir.filePath(QStringLiteral("copy.iso"));
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Failed);  // one unreadable sector
    EXPECT_EQ(port.lastSaveRequest.fileName, QStringLiteral("CD-R.iso"));
    EXPECT_EQ(project.lastFolder, dir.path());
    QFile image(port.saveFile);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    const QByteArray data = image.readAll();
    ASSERT_EQ(data.size(), 40 * 2048);
    EXPECT_EQ(std::uint8_t(data[0]), 100);
    EXPECT_EQ(std::uint8_t(data[19 * 2048]), 119);
    EXPECT_EQ(data.mid(20 * 2048, 2048), QByteArray(2048, '\0'));  // zeros for the bad one
    EXPECT_EQ(std::uint8_t(data[39 * 2048 + 5]), 139);
    EXPECT_EQ(port.Status(), QStringLiteral("ISO-образ записан в файл: ") + port.saveFile);
}

TEST_F(DiscCommandsTest, DiscCopyOfNothingFailsAndKeepsTheFile) {
    // A session whose track holds nothing: no copy, and the file the user
    // named is left as it was (not replaced by an empty one).
    QTemporaryDir dir;
    rec.disc.firstSession = rec.disc.lastSession = 1;
    rec.disc.used = 0;
    rec.tracks[1] = TrackSummary{0, 0, 0, 0, 0};
    port.saveFile = dir.filePath(QStringLiteral("old.iso"));
    {
        QFile old(port.saveFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old image");
    }
    port.yesNo = {true};  // replace it
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Failed);
    EXPECT_TRUE(port.HasMessage(QStringLiteral("Нет данных о сессиях на диске.")));
    EXPECT_EQ(QFileInfo(port.saveFile).size(), 9);
    EXPECT_NE(port.Status(), QStringLiteral("ISO-образ записан в файл: ") + port.saveFile);
}

TEST_F(DiscCommandsTest, DiscCopyQuestionsAndCancel) {
    QTemporaryDir dir;
    rec.disc.firstSession = 1;
    rec.disc.lastSession = 0;
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Failed);
    EXPECT_TRUE(port.HasMessage(QStringLiteral("Нет данных о сессиях на диске.")));

    rec.disc.lastSession = 2;
    rec.disc.used = 200;
    port.yesNo = {false};
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Cancelled);
    EXPECT_TRUE(port.questions.back().startsWith(QStringLiteral("На диске имеется несколько сессий.")));

    // Two sessions: from 0 to the recorded size; cancelled half way.
    port.yesNo = {true};
    port.saveFile = dir.filePath(QStringLiteral("part.iso"));
    port.cancelAfterChanges = 3;
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Cancelled);
    EXPECT_EQ(port.Status(), QStringLiteral("Создание образа прервано пользователем"));
    // Nothing half-written under the name the user chose, nor beside it.
    EXPECT_FALSE(QFileInfo::exists(port.saveFile));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

namespace {

// The sync calls of the image output, with what the target held at each.
struct SyncProbe {
    QString target;
    std::vector<qint64> targetSizeAtSync;
    int failWith = 0;
    SyncProbe() {
        SetImageSyncCall([this](int fd) {
            targetSizeAtSync.push_back(QFileInfo(target).size());
            if (failWith != 0) return errno = failWith, -1;
            return ::fsync(fd);
        });
    }
    ~SyncProbe() { SetImageSyncCall({}); }
};

}  // namespace

// A copy goes beside the target and takes its place only whole and synced:
// the file the user named is never truncated in place.
TEST_F(DiscCommandsTest, DiscCopyReplacesTheTargetOnlyWhenWholeAndSynced) {
    QTemporaryDir dir;
    rec.disc.firstSession = rec.disc.lastSession = 1;
    rec.disc.used = 64;
    rec.tracks[1] = TrackSummary{0, 0, 0, 64, 63, true};
    for (std::uint32_t lba = 0; lba < 64; ++lba) rec.sectors[lba] = std::vector<std::uint8_t>(2048, 0x5A);
    port.saveFile = dir.filePath(QStringLiteral("backup.iso"));
    auto writeOld = [&] {
        QFile old(port.saveFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old image");
    };
    auto onlyTheTarget = [&] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{QStringLiteral("backup.iso")};
    };
    writeOld();
    SyncProbe sync;
    sync.target = port.saveFile;

    // Not agreed: untouched.
    port.yesNo = {false};
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Failed);
    EXPECT_EQ(QFileInfo(port.saveFile).size(), 9);
    EXPECT_TRUE(onlyTheTarget());

    // Cancelled half way: the old image stays whole.
    port.yesNo = {true};
    port.cancelAfterChanges = 1;
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Cancelled);
    EXPECT_EQ(QFileInfo(port.saveFile).size(), 9);
    EXPECT_TRUE(onlyTheTarget());
    port.cancelAfterChanges = -1;

    // The sync fails: an error, and the old image stays.
    port.yesNo = {true};
    sync.failWith = EIO;
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Failed);
    EXPECT_TRUE(std::any_of(port.messages.begin(), port.messages.end(), [](const auto& m) {
        return m.error && m.text.startsWith(QStringLiteral("Не удается сохранить файл 'backup.iso'"));
    }));
    EXPECT_EQ(QFileInfo(port.saveFile).size(), 9);
    EXPECT_TRUE(onlyTheTarget());

    // Done: the image was synced while the old file still had the name,
    // then the folder once the new one had it.
    sync.failWith = 0;
    sync.targetSizeAtSync.clear();
    port.yesNo = {true};
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Done);
    EXPECT_EQ(QFileInfo(port.saveFile).size(), 64 * 2048);
    EXPECT_EQ(sync.targetSizeAtSync, (std::vector<qint64>{9, 64 * 2048}));
    EXPECT_TRUE(onlyTheTarget());

    // Nothing read at all: the image of zeros does not replace the old one.
    writeOld();
    for (std::uint32_t lba = 0; lba < 64; ++lba) rec.failures[lba] = -1;
    port.yesNo = {true};
    EXPECT_EQ(CopyDiscToImage(ctx), Outcome::Failed);
    EXPECT_EQ(QFileInfo(port.saveFile).size(), 9);
    EXPECT_TRUE(onlyTheTarget());
}

TEST_F(DiscCommandsTest, ReadCheckRetries) {
    rec.disc.lastSession = 1;
    rec.tracks[1] = TrackSummary{0, 0, 0, 100, 99};

    struct Case {
        int retries;
        int failures;  // reads of sector 50 that fail
        qint64 tag;
    };
    for (const Case c : {Case{0, 1, 51}, Case{10, 10, 0}, Case{10, 11, 51}, Case{10, -1, 51}, Case{3, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.retries << " retries, " << c.failures << " failures");
        settings.ReadRetry = c.retries;
        rec.failures.clear();
        // The first failure is the run of 16 sectors that holds 50.
        if (c.failures != 0) rec.failures[50] = c.failures < 0 ? -1 : c.failures + 1;
        port.changes.clear();
        const ReadCheckResult result = TestRead(ctx);
        EXPECT_TRUE(result.ran);
        EXPECT_EQ(result.tag, c.tag);
        const QString expected = c.tag == 0 ? QStringLiteral("Проверка успешно завершена.")
                                            : QStringLiteral("Ошибка чтения сектора %1").arg(c.tag - 1);
        EXPECT_EQ(port.Status(), expected);
        if (c.retries > 0 && c.failures != 0) {
            const bool sawCaption = std::any_of(port.changes.begin(), port.changes.end(), [](const ProgressState& s) {
                return s.windowCaption == QStringLiteral("Сектор: 50  Повторов: 1");
            });
            EXPECT_TRUE(sawCaption);
        }
    }

    // No track information: silent.
    rec.tracks.clear();
    port.statuses.clear();
    EXPECT_FALSE(TestRead(ctx).ran);
    EXPECT_TRUE(port.statuses.empty());
}

TEST_F(DiscCommandsTest, ReadCheckCancelled) {
    rec.disc.lastSession = 1;
    rec.tracks[1] = TrackSummary{0, 0, 0, 1000, 999};
    port.cancelAfterChanges = 2;
    EXPECT_EQ(TestRead(ctx).tag, -1);
    EXPECT_EQ(port.Status(), QStringLiteral("Проверка остановлена пользователем"));
}

std::vector<std::uint8_t> Descriptor(const char* volume, std::uint32_t size, const char* date) {
    std::vector<std::uint8_t> pvd(2048, 0);
    pvd[0] = 1;
    std::memcpy(pvd.data() + 1, "CD001", 5);
    std::memset(pvd.data() + 40, ' ', 32);
    std::memcpy(pvd.data() + 40, volume, std::strlen(volume));
    pvd[80] = std::uint8_t(size);
    pvd[81] = std::uint8_t(size >> 8);
    pvd[82] = std::uint8_t(size >> 16);
    std::memcpy(pvd.data() + 574, "Corvana", 7);
    std::memcpy(pvd.data() + 813, date, std::strlen(date));
    return pvd;
}

TEST_F(DiscCommandsTest, DiscInformationOfTwoSessions) {
    QLocale::setDefault(QLocale::c());
    rec.disc.firstSession = 1;
    rec.disc.lastSession = 2;
    rec.disc.profile = 9;
    rec.maxWriteSpeed = 7056;  // 40X
    rec.capacity = 359849;
    rec.tocStart[1] = 0;
    rec.tocStart[2] = 11700;
    rec.tracks[1] = TrackSummary{0, 0, 0, 1000, 999};
    rec.tracks[2] = TrackSummary{11700, 0, 0, 0, 0};  // track size 0: the volume space size counts
    rec.sectors[16] = Descriptor("FIRST", 1000, "2026121322051400");
    rec.sectors[11716] = Descriptor("SECOND", 12000, "20261214");
    DiscInformation info;
    ASSERT_TRUE(ReadDiscInformation(ctx, info));
    EXPECT_EQ(info.mediaName, QStringLiteral("CD-R"));
    EXPECT_EQ(info.speedText, QStringLiteral("40 X "));
    ASSERT_EQ(info.sessions.size(), 2u);
    EXPECT_EQ(info.sessions[0].nodeText, QStringLiteral("Сессия 001 - ") + FormatSize(2000, SizeUnit::Kilobytes, true));
    EXPECT_EQ(info.sessions[1].nodeText,
              QStringLiteral("Сессия 002 - ") + FormatSize(24000, SizeUnit::Kilobytes, true));
    EXPECT_EQ(info.sessions[1].start, 11700u);
    EXPECT_EQ(info.sessions[0].info.volume, QStringLiteral("FIRST"));
    EXPECT_EQ(info.sessions[0].info.application, QStringLiteral("Corvana"));
    EXPECT_EQ(info.sessions[0].info.creationDate, QStringLiteral("13.12.2026 22:05:14"));
    EXPECT_EQ(info.sessions[1].info.creationDate, QString());  // fewer than 14 digits
    EXPECT_EQ(info.sessions[1].info.session, 2u);
    // A third session starts behind both lead-outs (6750 after session 1,
    // 2250 after session 2) and the lead-ins and pre-gaps of sessions 2 and 3.
    const std::uint32_t overhead = 6750 + 2250 + 2 * (4500 + 150);
    EXPECT_EQ(info.freeBlocks, 359849u - 1000 - 12000 - overhead);
    EXPECT_EQ(info.freeText, FormatSize((359849.0 - 13000 - overhead) * 2, SizeUnit::Kilobytes, true));

    // A session whose descriptor does not read keeps "????".
    rec.sectors.erase(11716);
    ASSERT_TRUE(ReadDiscInformation(ctx, info));
    EXPECT_EQ(info.sessions[1].nodeText, QStringLiteral("Сессия 002 - ????"));
    EXPECT_EQ(info.freeBlocks, 359849u - 1000 - overhead);

    // A closed CD takes no further session; DVD sessions are counted as they are.
    rec.disc.discStatus = 2;
    ASSERT_TRUE(ReadDiscInformation(ctx, info));
    EXPECT_EQ(info.freeBlocks, 0u);
    rec.disc.discStatus = 1;
    rec.mediaType = 11;
    ASSERT_TRUE(ReadDiscInformation(ctx, info));
    EXPECT_EQ(info.freeBlocks, 359849u - 1000);

    rec.ready = false;
    EXPECT_FALSE(ReadDiscInformation(ctx, info));
    EXPECT_TRUE(port.HasMessage(QStringLiteral("Диск не готов.")));
}

TEST_F(DiscCommandsTest, DiscInformationShowsTheWriteSpeedOfRecordableMediaOnly) {
    QLocale::setDefault(QLocale::c());
    struct Case {
        int profile, mediaType, maxWriteSpeed;
        const char* speed;
    };
    const Case cases[] = {
        {0x2B, 12, 8 * 1385, "8.0 X "},  // DVD+R DL: the drive offers 8X
        {0x1B, 11, 16 * 1385, "16.0 X "}, {0x11, 5, 2 * 1385 + 700, "2.5 X "},
        {0x0A, 3, 7056, "40 X "},         {0x08, 1, 7056, "-"},  // pressed discs take no data
        {0x10, 4, 8 * 1385, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        rec.disc.profile = c.profile;
        rec.mediaType = c.mediaType;
        rec.maxWriteSpeed = c.maxWriteSpeed;
        DiscInformation info;
        ASSERT_TRUE(ReadDiscInformation(ctx, info));
        EXPECT_EQ(info.speedText, QString::fromLatin1(c.speed));
    }
}

TEST_F(DiscCommandsTest, EjectOrLoadOpensAClosedTray) {
    project.showCD = true;
    project.reloadResult = false;
    EjectOrLoad(ctx);
    // Loading a closed tray returns at once: the tray is opened instead.
    const auto load = std::find(rec.log.begin(), rec.log.end(), "Load");
    ASSERT_NE(load, rec.log.end());
    const auto eject = std::find(load, rec.log.end(), "Eject");
    ASSERT_NE(eject, rec.log.end());
    // A tray locked by a program that died during a burn is unlocked first.
    EXPECT_NE(std::find(load, eject, "Allow"), eject);
    // The content could not be read: showing is switched off.
    EXPECT_FALSE(project.showCD);
}

TEST_F(DiscCommandsTest, EveryWriterHoldsTheDriveAndASecondIsToldAtOnce) {
    rec.erasable = true;
    project.ownChild = true;
    port.openFile = QStringLiteral("/nonexistent/x.iso");
    BurnFlow burn(ctx);
    const std::vector<std::pair<const char*, std::function<Outcome()>>> writers = {
        {"burn", [&] { return burn.BurnExecute(); }},
        {"write-image", [&] { return BurnImageFile(ctx); }},
        {"blank", [&] { return EraseExecute(ctx); }},
    };
    for (const auto& [name, run] : writers) {
        SCOPED_TRACE(name);
        rec.claim = RecorderDevice::Claim::Busy;
        rec.log.clear();
        port.messages.clear();
        EXPECT_EQ(run(), Outcome::Failed);
        EXPECT_TRUE(port.HasMessage(DriveBusyText()));
        // Nothing touched the disc: the drive may be seen busy before the
        // claim is even asked for.
        auto busy = std::find(rec.log.begin(), rec.log.end(), "Claim busy");
        if (busy == rec.log.end()) busy = rec.log.begin();
        for (auto it = busy; it != rec.log.end(); ++it)
            EXPECT_TRUE(it->rfind("Write", 0) != 0 && it->rfind("Erase", 0) != 0) << *it;
        EXPECT_EQ(rec.releases, 0);

        // Held: released when the command ends, whatever its end.
        rec.claim = RecorderDevice::Claim::Held;
        rec.log.clear();
        run();
        EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "Claim"), 1);
        EXPECT_EQ(rec.releases, 1);
        rec.releases = 0;
    }
}

}  // namespace
}  // namespace corvana::app
