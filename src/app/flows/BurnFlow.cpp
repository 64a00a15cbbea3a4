#include "app/flows/BurnFlow.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <optional>

#include "app/EngineText.h"
#include "app/Sizes.h"
#include "app/Texts.h"
#include "app/flows/DiscCommands.h"
#include "app/flows/ImageTarget.h"
#include "app/flows/ImportLeftOut.h"
#include "app/flows/OpenRecording.h"
#include "app/flows/Speeds.h"
#include "isofs/ElTorito.h"

namespace corvana::app {

namespace {

QString StoppedText() { return Texts::tr("Запись остановлена"); }

QString SizeInKb(qint64 sectors) { return FormatSize(double(sectors) * 2, SizeUnit::Kilobytes, true); }

// Days since 1899-12-30 in local time, the component's date values.
double NowAsDays() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate epoch(1899, 12, 30);
    const QTime t = now.time();
    return double(epoch.daysTo(now.date())) + t.msecsSinceStartOfDay() / 86400000.0;
}

std::string Cut(const QString& text, int length) { return IdentifierText(text, length).toStdString(); }

}  // namespace

Outcome BurnFlow::Stop() {
    ctx_.SetStatus(StoppedText());
    return Outcome::Failed;
}

bool BurnFlow::PrepareProject(bool continueDisc, bool bootable, const QString& bootPath, bool toImageFile) {
    BusyScope busy(&ctx_.port);
    ctx_.SetStatus(Texts::tr("Подготовка проекта для записи..."));
    ctx_.port.ProcessEvents();
    RecorderDevice& recorder = ctx_.recorder;
    // An image file is made from the tree that the look for left-out files
    // built moments ago: nothing came between, and a second build of a large
    // project would cost as much again.
    const bool built = toImageFile && treeBuilt_;
    treeBuilt_ = false;
    if (built) return FinishPreparation(bootable, bootPath, toImageFile);
    recorder.ResetImageTree(600000, 20000);
    if (continueDisc) {
        recorder.GetDiscInfo();
        int sessions = recorder.GetSessionCount();
        // A session closed after an interrupted write holds part of a file
        // system: the new session continues the one before it.
        if (sessions != 0 && sessions == closedSession_) --sessions;
        if (sessions != 0 && !recorder.ImportSession(sessions)) {
            // Going on would write a session without the files the disc holds.
            if (!ctx_.port.AskYesNo(Texts::tr("Не удается прочитать сессию %1 диска: ее файлы не войдут в новую "
                                              "сессию.\r\nЗаписать новую сессию только с файлами проекта?")
                                        .arg(sessions),
                                    true))
                return false;
            recorder.ResetImageTree(600000, 20000);
        } else if (sessions != 0) {
            // What the import could not read would vanish from the new
            // session: the user sees it and agrees first.
            const LeftOutList gaps = ImportGapsLeftOut(recorder.LastImportGaps(), sessions);
            if (!gaps.empty() && !ctx_.port.ConfirmLeftOut(gaps)) return false;
        }
    }
    // Links are kept only where Rock Ridge can say what they are.
    recorder.ImageSink().keepLinks = dialog_.options.keepLinks && dialog_.options.rockRidge;
    ctx_.project.AddFilesToCD(recorder);
    return FinishPreparation(bootable, bootPath, toImageFile);
}

bool BurnFlow::FinishPreparation(bool bootable, const QString& bootPath, bool toImageFile) {
    RecorderDevice& recorder = ctx_.recorder;
    ctx_.port.ProcessEvents();
    // After every file of the project: the list is made as their data streams.
    if (dialog_.checksums) {
        std::string error;
        if (!recorder.AddChecksumList(error)) {
            ctx_.port.ShowMessage(EngineText(error), true);
            return false;
        }
    }

    ImageSettings image;
    image.bootable = bootable;
    if (bootable) image.bootImagePath = bootPath.toStdString();
    image.idVolume = Cut(ctx_.project.VolumeName(), 32);
    image.dateCreation = NowAsDays();
    image.idApplication = "Corvana";
    image.idPreparer = Cut(ctx_.settings.Preparer, kPreparerLimit);
    image.idPublisher = Cut(ctx_.settings.Publisher, kPublisherLimit);
    image.idVolumeSet = image.idVolume;
    image.fileCopyright = Cut(ctx_.settings.Copyright, kCopyrightLimit);
    image.finalizeDisc = dialog_.options.finalize;
    image.jolietFileSystem = !dialog_.options.iso9660Only;
    image.rockRidge = dialog_.options.rockRidge;
    image.portableOwners = dialog_.options.portableOwners;
    image.testWrite = dialog_.options.testWrite;
    image.bdrSpareAreas = dialog_.options.bdrSpareAreas;
    image.performOPC = ctx_.settings.PerformOPC;
    recorder.ApplyImageSettings(image);
    recorder.ComputeLayout(toImageFile ? 1 : 0);
    return true;
}

bool BurnFlow::BlankAndPrepare() {
    ctx_.recorder.ResetImageTree(600000, 20000);
    const OperationResult blank = ctx_.RunOperation(kQuickBlank, 100, 0);
    const bool blanked = EraseDone(ctx_, blank.eraseFailed);
    if (!blanked) return false;
    return PrepareProject(false, dialog_.options.boot, bootPath_, false);
}

Outcome BurnFlow::BurnExecute() {
    RecorderDevice& recorder = ctx_.recorder;
    BurnOptions& options = dialog_.options;
    closedSession_ = 0;

    const bool hasOwnChild = ctx_.project.HasOwnChild();
    recorder.ResetImageTree(600000, 20000);
    dialog_.speedEnabled = recorder.TestUnitReady(5000);
    const int sessions = recorder.GetSessionCount();
    dialog_.continueEnabled = sessions > 0;
    options.mode = dialog_.continueEnabled ? SessionMode::Continue : SessionMode::New;
    dialog_.newEnabled = dialog_.speedEnabled;
    dialog_.spareAreasEnabled = dialog_.speedEnabled && sessions == 0 && IsBdR(recorder.GetMediaType());
    if (!dialog_.newEnabled) options.mode = SessionMode::ImageFile;
    dialog_.speeds.clear();
    dialog_.speedIndex = 0;
    if (dialog_.speedEnabled) dialog_.speeds = FillSpeedList(recorder);
    dialog_.lastFolder = ctx_.project.LastFolder();
    dialog_.volumeName = ctx_.project.VolumeName();
    dialog_.performOpc = ctx_.settings.PerformOPC;
    dialog_.verify = ctx_.settings.TestCD;
    dialog_.verifyContent = ctx_.settings.TestContent;
    dialog_.checksums = ctx_.settings.WriteChecksums;

    if (!ctx_.port.EditBurnOptions(dialog_)) return Outcome::Cancelled;
    const QString volume = dialog_.volumeName.trimmed();
    if (!volume.isEmpty() && volume != ctx_.project.VolumeName()) ctx_.project.SetVolumeName(volume);
    // The calibration and the read check chosen for this write only; the
    // settings keep their values for the next one.
    struct Restore {
        AppSettings& settings;
        bool opc = settings.PerformOPC;
        bool verify = settings.TestCD;
        ~Restore() {
            settings.PerformOPC = opc;
            settings.TestCD = verify;
        }
    } restore{ctx_.settings};
    ctx_.settings.PerformOPC = dialog_.performOpc;
    ctx_.settings.TestCD = dialog_.verify;
    // Kept for the next writes, with the other settings.
    ctx_.settings.TestContent = dialog_.verifyContent;
    ctx_.settings.WriteChecksums = dialog_.checksums;

    // The list names the files by their Joliet names; the ISO 9660 names are
    // made only with the layout.
    if (dialog_.checksums && options.iso9660Only) {
        ctx_.port.ShowMessage(Texts::tr("Список контрольных сумм записывается только вместе с именами Joliet."), true);
        return Stop();
    }
    if (!hasOwnChild && !options.boot) {
        ctx_.port.ShowMessage(Texts::tr("Нет файлов для записи."), false);
        return Outcome::Failed;
    }
    const bool toImage = options.mode == SessionMode::ImageFile;
    // Another program writes to the drive: the options window could not
    // read the disc, and the user learns why.
    if (!toImage && recorder.ClaimedElsewhere()) {
        ctx_.port.ShowMessage(DriveBusyText(), true);
        return Outcome::Failed;
    }
    if (!toImage && !dialog_.speedEnabled) {
        ctx_.port.ShowMessage(Texts::tr("Диск не готов."), false);
        return Outcome::Failed;
    }
    // Nothing is left out without the user's word, and he is asked before
    // anything on the disc or at the image path is touched.
    // The tree built here makes an image file as it is: links as the write chooses.
    recorder.ImageSink().keepLinks = options.keepLinks && options.rockRidge;
    const LeftOutList leftOut = ctx_.project.LeftOutOf(recorder);
    treeBuilt_ = toImage;
    if (!toImage) recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
    if (!leftOut.empty() && !ctx_.port.ConfirmLeftOut(leftOut)) return Stop();
    // One writer per drive: a second program is told at once, before it
    // touches the disc.
    std::optional<DriveWriteClaim> claim;
    if (!toImage && !claim.emplace(ctx_).Held()) return Outcome::Failed;

    std::uint32_t capacity = 0;
    std::uint32_t freeBlocks = 0;
    if (toImage) {
        FileDialogRequest request;
        request.filter = Texts::tr("ISO-файлы (*.iso)|*.iso");
        request.title = Texts::tr("Укажите имя файла для записи");
        request.defaultExtension = QStringLiteral("iso");
        request.fileName = ctx_.project.VolumeName() + QStringLiteral(".iso");
        request.folder = ctx_.project.LastFolder();
        QString path;
        if (!ctx_.port.ChooseSaveFile(request, path)) return Outcome::Cancelled;
        imageFileName_ = path;
        imageTarget_ = std::make_unique<ImageTarget>();
        if (!imageTarget_->Prepare(ctx_.port, path)) return Stop();
    } else {
        if (!CloseLeftOpenRecording(ctx_, closedSession_)) return Stop();
        capacity = recorder.GetDiscCapacity();
        freeBlocks = recorder.GetFreeBlocks();
        // Spare areas take their room from a blank BD-R before anything is written.
        if (options.bdrSpareAreas && recorder.GetSessionCount() == 0 && IsBdR(recorder.GetMediaType()))
            if (const std::uint32_t withSpares = recorder.SpareAreaCapacity())
                freeBlocks = std::min(freeBlocks, withSpares);
        if (options.boot && recorder.GetSessionCount() > 0) {
            // A boot session must be the first one on the disc.
            if (!recorder.IsDiscErasable()) {
                ctx_.SetStatus(StoppedText());
                recorder.EjectDisc(true);
                ctx_.port.ShowMessage(
                    Texts::tr("Загрузочная сессия должна быть первой на диске.\r\nВставьте чистый диск."), false);
                return Outcome::Failed;
            }
            if (!ctx_.port.AskOkCancel(
                    Texts::tr("Загрузочная сессия должна быть первой на диске.\r\nОчистить этот диск?")))
                return Stop();
            if (!BlankAndPrepare()) return Stop();
            options.mode = SessionMode::New;
        }
    }

    if (options.boot) {
        if (options.bootFromFloppy) {
            bootPath_ = FlowContext::FloppyImagePath();
            ctx_.SetStatus(Texts::tr("Считывание дискеты..."));
            const OperationResult floppy = ctx_.RunOperation(kReadFloppy, 80, 0, bootPath_);
            if (!floppy.floppyComplete) return Stop();
        } else {
            bootPath_ = options.bootImagePath;
            // A boot image that cannot be read would silently give a disc that
            // does not boot.
            QFile bootFile(bootPath_);
            if (bootPath_.isEmpty() || !QFileInfo(bootPath_).isFile() || !bootFile.open(QIODevice::ReadOnly)) {
                ctx_.port.ShowMessage(
                    Texts::tr("Не удается открыть файл \"%1\" или он занят другой программой").arg(bootPath_), true);
                return Stop();
            }
            if (bootFile.size() == 0) {
                ctx_.port.ShowMessage(
                    Texts::tr("Файл загрузочного образа \"%1\" пуст: диск не будет загрузочным.").arg(bootPath_), true);
                return Stop();
            }
            if (options.bootFromProjectFile &&
                !ctx_.port.AskYesNo(Texts::tr("Файл проекта указывает загрузочный образ:\n%1\n"
                                              "Он будет записан на диск. Продолжить?")
                                        .arg(bootPath_),
                                    true))
                return Stop();
            const std::uint32_t sectors = std::uint32_t((bootFile.size() + 2047) / 2048);
            std::array<std::uint8_t, 512> head{};
            bootFile.read(reinterpret_cast<char*>(head.data()), qint64(head.size()));
            if (BootMediaType(sectors) == 4 && BootMediaTypeFor(sectors, head.data()) == 0) {
                // Hard-disk emulation of an image without a partition table
                // gives a disc no BIOS boots from.
                ctx_.port.ShowMessage(Texts::tr("Образ \"%1\" не является образом дискеты (1,2, 1,44 или 2,88 МБ) "
                                                "и не содержит главной загрузочной записи с одним разделом: "
                                                "он будет записан как загрузочный образ без эмуляции.")
                                          .arg(bootPath_),
                                      false);
            }
        }
    }

    if (!PrepareProject(options.mode == SessionMode::Continue, options.boot, bootPath_, toImage)) return Stop();

    int operation = kProjectToImageFile;
    double speedFactor = 0;
    if (!toImage) {
        const std::int64_t sectors = recorder.GetImageSectors();
        if (sectors > std::int64_t(freeBlocks)) {
            if (recorder.IsDiscErasable() && recorder.GetMediaType() != kMediaDvdRam &&
                sectors <= std::int64_t(capacity)) {
                if (!ctx_.port.AskYesNo(
                        Texts::tr("Требуется ") + SizeInKb(sectors) + Texts::tr(". Очистить этот диск?"), false))
                    return Stop();
                if (!BlankAndPrepare()) return Stop();
            } else {
                ctx_.SetStatus(StoppedText());
                ctx_.port.ShowMessage(Texts::tr("Для записи проекта требуется ") + SizeInKb(sectors) +
                                          QStringLiteral("\r\n") + Texts::tr("На диске имеется всего ") +
                                          SizeInKb(freeBlocks),
                                      true);
                return Outcome::Failed;
            }
        }
        ctx_.SetStatus(Texts::tr("Запись CD на ") + QString::fromStdString(recorder.DeviceName()));
        const int mediaType = recorder.GetMediaType();
        const QString speedText = dialog_.speedIndex >= 0 && dialog_.speedIndex < dialog_.speeds.size()
                                      ? dialog_.speeds.at(dialog_.speedIndex)
                                      : QString();
        const int kbps = SpeedTextToKBps(speedText, mediaType);
        if (kbps > 0) recorder.SetWriteSpeed(kbps);
        operation = kWriteProject;
        speedFactor = SpeedFactor(recorder.WriteSpeed(), IsCdMedia(mediaType));
    }

    const qint64 gauge = recorder.GetImageSectors() & 0xFFFFFFFFLL;
    const OperationResult result =
        ctx_.RunOperation(operation, gauge, speedFactor, toImage ? imageTarget_->TemporaryPath() : imageFileName_);
    QString error = result.error;
    if (toImage) {
        // The image takes the target's place only when it was written whole.
        const QString replaceError = imageTarget_->Finish(result.started && error.isEmpty());
        if (error.isEmpty()) error = replaceError;
    }
    Outcome outcome = WriteDone(operation, error);
    if (outcome == Outcome::Failed && result.cancelRequested) outcome = Outcome::Cancelled;
    return outcome;
}

Outcome BurnFlow::WriteDone(int operation, const QString& error) {
    return FinishWrite(ctx_, operation, error, dialog_.options.testWrite);
}

}  // namespace corvana::app
