#include "app/flows/DiscCommands.h"

#include "app/flows/ImageFileCheck.h"
#include "app/flows/ImageTarget.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/EngineText.h"
#include "app/Sizes.h"
#include "app/Texts.h"
#include "app/flows/ContentCheck.h"
#include "app/flows/Speeds.h"

namespace corvana::app {

namespace {

QString NotReadyText() { return Texts::tr("Диск не готов."); }

bool DriveReady(FlowContext& ctx, bool silent = false) {
    if (ctx.recorder.TestUnitReady(5000)) return true;
    if (!silent) ctx.port.ShowMessage(NotReadyText(), false);
    return false;
}

QString SizeInKb(double sectors) { return FormatSize(sectors * 2, SizeUnit::Kilobytes, true); }

// Overwritable discs (DVD-RAM, DVD-RW in restricted overwrite, DVD+RW) are one
// track as large as the disc: their data ends where the file system that
// starts the disc ends.
std::uint64_t OverwritableDataEnd(RecorderDevice& recorder, std::uint32_t trackStart, std::uint64_t end) {
    const int media = recorder.GetMediaType();
    if (media != 6 && media != 8 && media != 10) return end;
    std::vector<std::uint8_t> pvd(2048, 0);
    if (!recorder.ReadSectors(trackStart + 16, 1, pvd.data(), 2048)) return end;
    const std::uint64_t size = VolumeSpaceSize(pvd.data());
    return size > trackStart && size < end ? size : end;
}

}  // namespace

// ---- blanking --------------------------------------------------------------

bool EraseDone(FlowContext& ctx, bool failed) {
    ctx.recorder.ResetImageTree(600000, 20000);
    if (failed) {
        ctx.recorder.ReportMessage(Texts::tr("Ошибка при очистке диска").toStdString(), 0);
        ctx.port.ShowMessage(Texts::tr("Ошибка при очистке диска."), true);
    } else {
        ctx.SetStatus(Texts::tr("Диск очищен"));
    }
    if (ctx.project.ShowCD())
        ReloadDisc(ctx);
    else
        ctx.project.RefreshIndicator();
    return !failed;
}

Outcome EraseExecute(FlowContext& ctx) {
    RecorderDevice& recorder = ctx.recorder;
    recorder.ResetImageTree(600000, 20000);
    // One writer per drive: a second program is told at once.
    const DriveWriteClaim claim(ctx);
    if (!claim.Held()) return Outcome::Failed;
    if (!DriveReady(ctx)) return Outcome::Failed;
    if (!recorder.IsDiscErasable() && recorder.GetMediaType() != kMediaDvdRam) {
        ctx.port.ShowMessage(Texts::tr("Диск не перезаписываемый."), false);
        return Outcome::Failed;
    }
    const QStringList speeds = FillSpeedList(recorder);
    int speedIndex = 0;
    const EraseChoice choice = ctx.port.ChooseEraseMode(speeds, speedIndex);
    if (choice == EraseChoice::Cancel) return Outcome::Cancelled;
    const int kbps = SpeedTextToKBps(speedIndex >= 0 && speedIndex < speeds.size() ? speeds.at(speedIndex) : QString(),
                                     recorder.GetMediaType());
    if (kbps > 0) recorder.SetWriteSpeed(kbps);
    const OperationResult result = ctx.RunOperation(choice == EraseChoice::Quick ? kQuickBlank : kFullBlank, 100, 0);
    return EraseDone(ctx, result.eraseFailed) ? Outcome::Done : Outcome::Failed;
}

// ---- writing ---------------------------------------------------------------

Outcome FinishWrite(FlowContext& ctx, int operation, const QString& error, bool simulated) {
    BusyScope busy(&ctx.port);
    ctx.port.ProcessEvents();
    Outcome outcome = Outcome::Done;
    const bool toDisc = operation == kWriteProject || operation == kWriteImageFile;
    if (!error.isEmpty()) {
        ctx.SetStatus(error);
        ctx.port.ShowMessage(error, true);
        outcome = Outcome::Failed;
    } else {
        ctx.SetStatus(Texts::tr("Запись успешно завершена"));
        // A simulated write leaves nothing on the disc to read back.
        if (toDisc && ctx.settings.TestCD && !simulated) {
            ctx.port.SetTitle(Texts::tr("Проверка - Corvana"));
            const ReadCheckResult check = TestRead(ctx);
            ctx.port.SetTitle(QStringLiteral("Corvana"));
            if (check.ran && check.tag != 0) outcome = check.tag < 0 ? Outcome::Cancelled : Outcome::Failed;
        }
        // The files read back and compared with their sources: what the
        // sector check cannot see (a wrong byte reads without an error).
        if (operation == kWriteProject && ctx.settings.TestContent && !simulated && outcome == Outcome::Done) {
            ctx.port.SetTitle(Texts::tr("Проверка - Corvana"));
            const ContentCheckResult content = CheckContent(ctx, ProjectFiles(ctx));
            ctx.port.SetTitle(QStringLiteral("Corvana"));
            // A check that could not run has not shown the files to be there.
            outcome = content.ran ? content.outcome : Outcome::Failed;
        }
    }
    if (toDisc && ctx.settings.EjectCD) ctx.recorder.EjectDisc(true);
    ctx.recorder.ResetImageTree(600000, 20000);
    if (QFileInfo::exists(FlowContext::FloppyImagePath())) QFile::remove(FlowContext::FloppyImagePath());
    if (ctx.project.ShowCD())
        ReloadDisc(ctx);
    else
        ctx.project.RefreshIndicator();
    return outcome;
}

Outcome BurnImageFile(FlowContext& ctx) {
    RecorderDevice& recorder = ctx.recorder;
    recorder.ResetImageTree(600000, 20000);
    // One writer per drive: a second program is told at once.
    const DriveWriteClaim claim(ctx);
    if (!claim.Held()) return Outcome::Failed;
    if (!DriveReady(ctx)) return Outcome::Failed;
    if (recorder.GetSessionCount() > 0) {
        ctx.port.ShowMessage(Texts::tr("Для записи ISO-образа необходим чистый диск."), true);
        return Outcome::Failed;
    }
    FileDialogRequest request;
    request.filter = Texts::tr("ISO-файлы (*.iso)|*.iso");
    request.title = Texts::tr("Выбрать ISO-образ диска");
    request.folder = ctx.project.LastFolder();
    QString path;
    if (!ctx.port.ChooseOpenFile(request, path)) return Outcome::Cancelled;
    if (!CheckImageFileToWrite(ctx, path, recorder.GetFreeBlocks())) return Outcome::Failed;
    const QStringList speeds = FillSpeedList(recorder);
    int speedIndex = 0;
    const QString label = Texts::tr("Запись из \"") + path + QStringLiteral("\"");
    if (!ctx.port.ChooseImageSpeed(speeds, label, speedIndex)) return Outcome::Cancelled;
    recorder.ReportMessage(
        Texts::tr("Запись ISO-файна на %1").arg(QString::fromStdString(recorder.SelectedDevice())).toStdString(), 1);
    const int kbps = SpeedTextToKBps(speedIndex >= 0 && speedIndex < speeds.size() ? speeds.at(speedIndex) : QString(),
                                     recorder.GetMediaType());
    if (kbps > 0) recorder.SetWriteSpeed(kbps);
    const OperationResult result = ctx.RunOperation(kWriteImageFile, 0, ImageSpeedFactor(recorder.WriteSpeed()), path);
    Outcome outcome = FinishWrite(ctx, kWriteImageFile, result.error);
    if (outcome == Outcome::Failed && result.cancelRequested) outcome = Outcome::Cancelled;
    return outcome;
}

// ---- disc copy -------------------------------------------------------------

qint64 CreateISO(FlowContext& ctx, const QString& fileName, QString* fileError, CopyCounts* counts) {
    RecorderDevice& recorder = ctx.recorder;
    const DiscSummary disc = recorder.GetDiscInfo();
    std::uint32_t start = 0;
    std::uint64_t count = disc.used;
    TrackSummary track;
    if (disc.firstSession == disc.lastSession && recorder.ReadTrackInfo(disc.firstSession, track)) {
        // The track from its own start: an image of exactly the session. The
        // run-out blocks a CD track counts after its data never read back, so
        // the copy ends at the last recorded sector when the drive vouches
        // for it (pressed discs and many drives leave the field invalid).
        start = track.trackStart;
        count = track.trackSize;
        if (track.lastRecordedValid && track.lastRecorded >= start && track.lastRecorded < std::uint64_t(start) + count)
            count = track.lastRecorded - start + 1;
        count = OverwritableDataEnd(recorder, start, std::uint64_t(start) + count) - start;
    }
    // Several sessions: every one at its own address. What lies between them
    // (lead-out, lead-in, pre-gap) holds no data and is left as zeros
    // instead of being counted as unreadable.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> data;  // [first, end) of each session's track
    if (disc.firstSession != disc.lastSession) {
        for (int s = std::max(1, disc.firstSession); s <= disc.lastSession && s <= 255; ++s) {
            TrackSummary t;
            if (!recorder.ReadTrackInfo(s, t)) {
                data.clear();
                break;
            }
            const std::uint64_t end =
                t.lastRecordedValid ? std::uint64_t(t.lastRecorded) + 1 : std::uint64_t(t.trackStart) + t.trackSize;
            data.emplace_back(t.trackStart, end);
        }
    }
    auto holdsData = [&data](std::uint64_t lba) {
        if (data.empty()) return true;
        return std::any_of(data.begin(), data.end(), [lba](const auto& d) { return lba >= d.first && lba < d.second; });
    };
    CopyCounts local;
    CopyCounts& copied = counts ? *counts : local;
    copied = CopyCounts{count, 0};
    // Nothing to copy: the file the user named is left as it was.
    if (count == 0) return 0;

    ProgressState progress;
    progress.operation = 11;
    progress.caption = Texts::tr("Создание ISO-образа диска");
    progress.cancelEnabled = true;
    progress.maximum = count > 0 ? qint64(start + count - 1) : 0;
    progress.position = start;
    ctx.port.OperationOpened(progress);

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (fileError) *fileError = file.errorString();
        ctx.port.OperationClosed();
        return -1;
    }
    qint64 unreadable = 0;
    bool cancelled = false;
    const std::uint32_t runSectors = recorder.ReadRunSectors();
    std::vector<std::uint8_t> buffer(std::size_t(runSectors) * 2048);
    for (std::uint64_t done = 0; done < count && !cancelled;) {
        ctx.port.ProcessEvents();
        if (ctx.CancelRequested()) {
            cancelled = true;
            break;
        }
        const std::uint32_t run = std::uint32_t(std::min<std::uint64_t>(runSectors, count - done));
        const std::uint32_t lba = start + std::uint32_t(done);
        std::memset(buffer.data(), 0, buffer.size());
        bool allData = true;
        for (std::uint32_t i = 0; i < run && allData; ++i) allData = holdsData(lba + i);
        if (allData && recorder.ReadSectors(lba, run, buffer.data(), run * 2048)) {
            copied.read += run;
        } else {
            for (std::uint32_t i = 0; i < run; ++i) {
                std::uint8_t* sector = buffer.data() + std::size_t(i) * 2048;
                std::memset(sector, 0, 2048);
                if (!holdsData(lba + i)) continue;
                if (recorder.ReadSectors(lba + i, 1, sector, 2048)) {
                    ++copied.read;
                } else {
                    std::memset(sector, 0, 2048);
                    ++unreadable;
                }
            }
        }
        if (file.write(reinterpret_cast<const char*>(buffer.data()), qint64(run) * 2048) != qint64(run) * 2048) {
            if (fileError) *fileError = file.errorString();
            file.close();
            ctx.port.OperationClosed();
            return -1;
        }
        done += run;
        progress.position = qint64(start + done - 1);
        ctx.port.OperationChanged(progress);
    }
    // What the file system could not keep shows only now.
    const bool flushed = file.flush();
    file.close();
    ctx.port.OperationClosed();
    if (!flushed || file.error() != QFileDevice::NoError) {
        if (fileError) *fileError = file.errorString();
        return -1;
    }
    if (cancelled) return -1;
    return unreadable;
}

Outcome CopyDiscToImage(FlowContext& ctx) {
    RecorderDevice& recorder = ctx.recorder;
    recorder.ResetImageTree(600000, 20000);
    if (!DriveReady(ctx)) return Outcome::Failed;
    const DiscSummary disc = recorder.GetDiscInfo();
    if (!disc.ready || disc.lastSession == 0) {
        ctx.port.ShowMessage(Texts::tr("Нет данных о сессиях на диске."), false);
        return Outcome::Failed;
    }
    if (disc.lastSession > 1 &&
        !ctx.port.AskYesNo(Texts::tr("На диске имеется несколько сессий.\r\nВ ISO-файле может быть видна только "
                                     "первая из них.\r\nВсе равно продолжить создание образа?"),
                           true))
        return Outcome::Cancelled;
    FileDialogRequest request;
    request.filter = Texts::tr("Файлы ISO (*.iso)|*.iso");
    request.defaultExtension = QStringLiteral("iso");
    request.title = Texts::tr("Создание ISO-образа диска");
    request.fileName = QString::fromStdString(disc.mediaText) + QStringLiteral(".iso");
    request.folder = ctx.project.LastFolder();
    QString path;
    if (!ctx.port.ChooseSaveFile(request, path)) return Outcome::Cancelled;
    ctx.project.SetLastFolder(QFileInfo(path).absolutePath());
    // Written beside the target and put in its place only when whole: a
    // failed or cancelled copy leaves the file the user named as it was.
    ImageTarget target;
    if (!target.Prepare(ctx.port, path)) {
        ctx.SetStatus(Texts::tr("Создание образа остановлено"));
        return Outcome::Failed;
    }
    ctx.SetStatus(Texts::tr("Создание ISO-образа диска..."));
    QString fileError;
    CopyCounts counts;
    // Held for the whole copy: another program's write in between would
    // change what is copied, and each READ need not ask for the drive.
    std::optional<DriveWriteClaim> claim(std::in_place, ctx);
    if (!claim->Held()) {
        target.Finish(false);
        return Outcome::Failed;
    }
    const qint64 tag = CreateISO(ctx, target.TemporaryPath(), &fileError, &counts);
    claim.reset();
    if (!fileError.isEmpty()) {
        target.Finish(false);
        ctx.SetStatus(fileError);
        ctx.port.ShowMessage(Texts::tr("Не удается создать файл \"%1\"").arg(path) + QStringLiteral("\r\n") + fileError,
                             true);
        return Outcome::Failed;
    }
    if (tag < 0) {
        target.Finish(false);
        ctx.SetStatus(Texts::tr("Создание образа прервано пользователем"));
        return Outcome::Cancelled;
    }
    if (counts.sectors == 0) {
        target.Finish(false);
        ctx.SetStatus(Texts::tr("Создание образа остановлено"));
        ctx.port.ShowMessage(Texts::tr("Нет данных о сессиях на диске."), false);
        return Outcome::Failed;
    }
    if (counts.read == 0) {
        // Not one sector read: an image of zeros is no copy of the disc.
        target.Finish(false);
        ctx.SetStatus(Texts::tr("Создание образа остановлено"));
        ctx.port.ShowMessage(Texts::tr("Не удалось прочитать ни одного сектора диска."), true);
        return Outcome::Failed;
    }
    // Unreadable sectors are zeros in the image: it is kept, and the
    // outcome says that it is not an exact copy.
    if (const QString replaceError = target.Finish(true); !replaceError.isEmpty()) {
        ctx.SetStatus(replaceError);
        ctx.port.ShowMessage(replaceError, true);
        return Outcome::Failed;
    }
    ctx.SetStatus(Texts::tr("ISO-образ записан в файл: ") + path);
    if (tag > 0) {
        ctx.port.Beep();
        ctx.port.ShowMessage(Texts::tr("Нечитаемых секторов: %1 из %2; в образе они заполнены нулями.")
                                 .arg(tag)
                                 .arg(qulonglong(counts.read + std::uint64_t(tag))),
                             false);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

// ---- read check ------------------------------------------------------------

namespace {

// The last sector of a track's data: the last recorded address when the drive
// marks it valid, otherwise the end of the track.
std::uint32_t LastCheckedSector(const TrackSummary& track) {
    if (track.lastRecordedValid) return track.lastRecorded;
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(track.trackStart) + track.trackSize - 1, 0xFFFFFFFEu));
}

// TestSession: 0, -1 or the first unreadable sector + 1.
qint64 TestSession(FlowContext& ctx, const TrackSummary& track) {
    RecorderDevice& recorder = ctx.recorder;
    const std::uint32_t start = track.trackStart;
    const std::uint32_t end =
        std::uint32_t(OverwritableDataEnd(recorder, start, std::uint64_t(LastCheckedSector(track)) + 1) - 1);
    ProgressState progress;
    progress.operation = 10;
    progress.caption = Texts::tr("Проверка диска");
    progress.cancelEnabled = true;
    progress.maximum = end >= start ? qint64(end - start) : 0;
    ctx.port.OperationOpened(progress);

    const int retries = std::clamp(ctx.settings.ReadRetry, 0, kMaxReadRetry);
    const std::uint32_t runSectors = recorder.ReadRunSectors();
    std::vector<std::uint8_t> buffer(std::size_t(runSectors) * 2048);
    qint64 tag = 0;
    for (std::uint64_t a = start; a <= end && tag == 0;) {
        ctx.port.ProcessEvents();
        if (ctx.CancelRequested()) {
            tag = -1;
            break;
        }
        const std::uint32_t run = std::uint32_t(std::min<std::uint64_t>(runSectors, std::uint64_t(end) - a + 1));
        if (!recorder.ReadSectors(std::uint32_t(a), run, buffer.data(), run * 2048)) {
            for (std::uint32_t i = 0; i < run && tag == 0; ++i) {
                const std::uint32_t lba = std::uint32_t(a) + i;
                if (recorder.ReadSectors(lba, 1, buffer.data(), 2048)) continue;
                bool read = false;
                for (int attempt = 1; attempt <= retries && !read; ++attempt) {
                    ctx.port.ProcessEvents();
                    if (ctx.CancelRequested()) break;
                    progress.windowCaption = Texts::tr("Сектор: %1  Повторов: %2").arg(lba).arg(attempt);
                    ctx.port.OperationChanged(progress);
                    read = recorder.ReadSectors(lba, 1, buffer.data(), 2048);
                }
                if (!read) tag = ctx.CancelRequested() ? -1 : qint64(lba) + 1;
            }
        }
        a += run;
        progress.position = qint64(a - 1 - start);
        progress.windowCaption.clear();
        ctx.port.OperationChanged(progress);
    }
    ctx.port.OperationClosed();
    return tag;
}

}  // namespace

ReadCheckResult TestRead(FlowContext& ctx) {
    RecorderDevice& recorder = ctx.recorder;
    ctx.port.ProcessEvents();
    recorder.ResetImageTree(600000, 20000);
    ReadCheckResult result;
    ctx.lastReadCheckRan = false;
    if (!recorder.TestUnitReady(5000)) return result;
    const DiscSummary disc = recorder.GetDiscInfo();
    if (!disc.ready) return result;
    TrackSummary track;
    if (!recorder.ReadTrackInfo(disc.lastSession, track)) return result;
    if (track.lastRecordedValid ? track.lastRecorded < track.trackStart : track.trackSize == 0)
        return result;  // a track without data: nothing to check
    {
        const DriveWriteClaim claim(ctx);
        if (!claim.Held()) return result;
        result.ran = true;
        result.tag = TestSession(ctx, track);
    }
    ctx.lastReadCheckRan = true;
    ctx.lastReadCheck = result.tag;
    QString text;
    if (result.tag < 0)
        text = Texts::tr("Проверка остановлена пользователем");
    else if (result.tag == 0)
        text = Texts::tr("Проверка успешно завершена.");
    else
        text = Texts::tr("Ошибка чтения сектора %1").arg(result.tag - 1);  // the tag is the address plus one
    recorder.ReportMessage(text.toStdString(), result.tag > 0 ? 0 : 1);
    return result;
}

// ---- disc information ------------------------------------------------------

namespace {

// CD geometry (ECMA-130 / MMC): every session has a lead-in of 4500 blocks and a
// 150-block pre-gap before its first track, and a lead-out of 6750 blocks after
// the first session or 2250 after a later one.
constexpr std::int64_t kCdLeadIn = 4500;
constexpr std::int64_t kCdPreGap = 150;
constexpr std::int64_t kCdFirstLeadOut = 6750;
constexpr std::int64_t kCdLaterLeadOut = 2250;

// The room a new session has on a CD whose sessions leave `left` of the
// capacity: less the lead-outs of the sessions there and the lead-in and
// pre-gap of the new one (those of session 1 lie before LBA 0). A closed
// disc takes no new session.
std::int64_t CdRoomForNewSession(const DiscSummary& disc, std::int64_t left) {
    if (disc.discStatus == 2) return 0;
    const std::int64_t sessions = disc.firstSession >= 1 ? std::max(0, disc.lastSession - disc.firstSession + 1) : 0;
    if (sessions == 0) return left;
    const std::int64_t leadOuts = kCdFirstLeadOut + (sessions - 1) * kCdLaterLeadOut;
    return left - leadOuts - sessions * (kCdLeadIn + kCdPreGap);
}

}  // namespace

bool ReadDiscInformation(FlowContext& ctx, DiscInformation& info) {
    RecorderDevice& recorder = ctx.recorder;
    recorder.ResetImageTree(600000, 20000);
    if (!DriveReady(ctx)) return false;
    info = DiscInformation{};
    info.disc = recorder.GetDiscInfo();
    if (!info.disc.ready) {
        ctx.port.ShowMessage(Texts::tr("Ошибка получения информации о сессии."), false);
        return false;
    }
    BusyScope busy(&ctx.port);
    const int mediaType = recorder.GetMediaType();
    info.mediaName = QString::fromStdString(recorder.MediaTypeName(mediaType));
    info.capacity = recorder.GetDiscCapacity();
    info.capacityText = SizeInKb(info.capacity);
    info.speedText = QStringLiteral("-");
    // The recordable profiles: MO, CD-R/RW, DVD-R, DVD-RAM, DVD-RW, DVD+RW,
    // DVD+R, DDCD-R/RW, DVD+R DL (2Bh, a disc the engine writes as well), BD-R and BD-RE.
    static const int kRecordable[] = {0x03, 0x04, 0x05, 0x09, 0x0A, 0x11, 0x12, 0x13,
                                      0x14, 0x1A, 0x1B, 0x21, 0x22, 0x2B, 0x41, 0x43};
    if (std::find(std::begin(kRecordable), std::end(kRecordable), info.disc.profile) != std::end(kRecordable)) {
        const int speed = recorder.GetMaxWriteSpeed();
        QLocale locale;
        if (IsBdMedia(mediaType))
            info.speedText = (speed >= 0xFFFF ? locale.toString(16.0, 'f', 1)
                                              : locale.toString(std::floor(speed / 4495.0 * 10 + 0.5) / 10, 'f', 1)) +
                             QStringLiteral(" X ");
        else if (!IsCdMedia(mediaType))
            info.speedText =
                locale.toString(std::floor(speed / 1385.0 * 10 + 0.5) / 10, 'f', 1) + QStringLiteral(" X ");
        else
            info.speedText = locale.toString(std::floor(speed / 176.4 + 0.5), 'f', 0) + QStringLiteral(" X ");
    }

    // Defect management is a BD matter here; a pressed BD has none.
    if (IsBdMedia(mediaType) && !IsPressedMedia(mediaType)) {
        info.spareAreasKnown = true;
        info.spareAreas = recorder.GetSpareAreas();
    }

    std::int64_t freeBlocks = info.capacity;
    std::vector<std::uint8_t> buffer(2048);
    for (int s = info.disc.firstSession; s >= 1 && s <= info.disc.lastSession; ++s) {
        std::uint8_t toc[248] = {};
        if (!recorder.ReadTOC(0, toc, sizeof toc, s, true, 0)) continue;
        const std::uint32_t v = (std::uint32_t(toc[9]) * 60 + toc[10]) * 75 + toc[11];
        if (v == 0) continue;
        SessionRecord record;
        record.start = v >= 150 ? v - 150 : 0;
        TrackSummary track;
        if (!recorder.ReadTrackInfo(s, track)) continue;
        record.sizeText = QStringLiteral("????");
        std::fill(buffer.begin(), buffer.end(), 0);
        if (recorder.ReadSectors(record.start + 16, 1, buffer.data(), 2048) && VolumeSpaceSize(buffer.data()) != 0) {
            record.size = track.trackSize != 0 ? track.trackSize : VolumeSpaceSize(buffer.data());
            record.sizeText = SizeInKb(record.size);
        }
        freeBlocks -= record.size;
        record.info = PDInfoFromDescriptor(buffer.data(), s);
        record.nodeText = Texts::tr("Сессия ") + QStringLiteral("%1").arg(s, 3, 10, QLatin1Char('0')) +
                          QStringLiteral(" - ") + record.sizeText;
        info.sessions.push_back(record);
    }
    if (IsCdMedia(mediaType)) freeBlocks = CdRoomForNewSession(info.disc, freeBlocks);
    // A pressed disc takes nothing more, whatever lies between its sessions.
    if (IsPressedMedia(mediaType)) freeBlocks = 0;
    info.freeBlocks = std::uint32_t(std::max<std::int64_t>(0, freeBlocks));
    info.freeText = SizeInKb(info.freeBlocks);
    return true;
}

// ---- eject, load, reload ---------------------------------------------------

void EjectOrLoad(FlowContext& ctx) {
    BusyScope busy(&ctx.port);
    ctx.port.ProcessEvents();
    ctx.recorder.ResetImageTree(600000, 20000);
    QElapsedTimer timer;
    timer.start();
    ctx.recorder.EjectDisc(false);
    // Loading an already closed tray returns at once: then the user meant eject.
    if (timer.elapsed() < 100) {
        ctx.recorder.AllowMediumRemoval(true);
        ctx.recorder.EjectDisc(true);
    }
    ReloadDisc(ctx);
}

bool MoveTray(FlowContext& ctx, bool eject) {
    ctx.recorder.ResetImageTree(600000, 20000);
    // A locked tray refuses to open with MEDIUM REMOVAL PREVENTED.
    if (eject) ctx.recorder.AllowMediumRemoval(true);
    if (ctx.recorder.EjectDisc(eject)) return true;
    ctx.port.ShowMessage(EngineText(ctx.recorder.LastErrorText()), true);
    return false;
}

void ReloadDisc(FlowContext& ctx) {
    const bool show = ctx.project.ShowCD();
    ctx.project.SetShowCD(ctx.project.ReloadCD(show) && show);
}

}  // namespace corvana::app
