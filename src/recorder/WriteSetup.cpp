// Preparing the drive and the disc for a write, and closing what was written.
// The results of most set-up commands are not checked on purpose: a drive
// that rejects one of them goes on to the data phase, where a failing WRITE
// ends the operation. The write parameters page, the cache flush and the
// closing commands are checked: without them the drive would write in a mode
// nobody chose, or leave data that no reader sees while the write reports
// success.
#include "recorder/Brisel.h"

#include "common/MmcOpcodes.h"
#include "recorder/DiscResponses.h"
#include "recorder/MediaTables.h"
#include "recorder/SpeedText.h"
#include "transport/EngineClock.h"

namespace corvana {

namespace {

constexpr std::uint32_t kCloseRetryMs = 1000;
constexpr int kCloseAttempts = 1000;
constexpr std::uint32_t kClosePollMs = 2000;
constexpr std::uint32_t kTestUnitReadyMs = 5000;

bool IsStreamedDvd(unsigned code) {
    return code == kMediaDvdR || IsDvdRw(code) || code == kMediaDvdPlusRw || code == kMediaDvdPlusR ||
           code == kMediaDvdPlusRDl || IsBdMedia(code);
}

// Media that are written sequentially need page 05h; DVD-RAM, DVD+RW and a
// restricted-overwrite DVD-RW are written like a hard disk without it. BD
// drives take no write parameters: the page belongs to CD and DVD.
bool NeedsWriteParameters(unsigned code) {
    return code != kMediaDvdRam && code != kMediaDvdPlusRw && code != kMediaDvdRwRestricted && !IsBdMedia(code);
}

// SET STREAMING's write size (kB a second): BD speeds as they are, the
// engine's FFFFh (the most the 16-bit speed holds) as the drive's maximum.
std::uint32_t BdStreamingSize(unsigned speed) { return speed == 0 || speed >= 0xFFFF ? 0xFFFFFFFFu : speed; }

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

std::uint32_t TBrisel::NominalWriteSpeed() {
    std::uint8_t answer[24] = {};
    // Nominal performance (type 00h) of writing (data type 04h): one descriptor.
    const std::uint8_t cdb[12] = {mmc::kGetPerformance, 0x04, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) return 0;
    if (Be32(answer) < 20) return 0;
    return Be32(answer + 8 + 4);
}

void TBrisel::ReportWriteStart(std::uint8_t mediaType, std::uint32_t speed) {
    ReportMessage(
        std::string(">>> ") + "Запись диска " + MediaTypeName(mediaType) + " на " + WriteSpeedText(mediaType, speed),
        1);
    if (TestWrite) ReportMessage(std::string(">>> ") + "Имитация записи", 1);
}

WriteSetupResult TBrisel::RunWriteSetup() {
    WriteSetupResult result;
    result.bufferCapacityWorks = ReadBufferCapacity();
    const std::uint8_t code = GetMediaType();
    operation_.MediaTypeCode = code;
    result.mediaType = code;
    EjectDisc(false);
    if (code != kMediaDvdPlusRw) RezeroUnit();
    SetCDSpeed(ReadSpeed, WriteSpeed);
    WaitReady(10000, 1000);
    result.currentWriteSpeed = GetCurrentWriteSpeed();

    // The drive must not be left in a mode that closes the disc before the
    // closing sequence has decided: the page is sent again then.
    const bool finalize = FinalizeDisc;
    FinalizeDisc = true;
    const bool pageSent = SetWriteParameters(TestWrite, UnderrunProtection, code, true);
    FinalizeDisc = finalize;
    if (!pageSent && NeedsWriteParameters(code)) {
        // Nothing may be written in a mode the drive did not accept.
        result.error = WriteStepError(kWriteParametersFailed);
        operation_.TrackNumber = 0;
        operation_.BufferCapacityWorks = result.bufferCapacityWorks;
        return result;
    }

    const std::int64_t sectors = GetImageSectors();
    // Spare areas are chosen on a blank BD-R before anything is written;
    // on other media and on a BD-R that holds sessions the option does nothing.
    if (IsBdR(code) && BdRSpareAreas && ReadDiscInfo() && discInfo_.DiscStatus() == kDiscEmpty) {
        const std::string step = OperationStep();
        SetOperationStep("Разметка резервных областей BD-R...");
        const bool formatted = FormatBdRSpareAreas();
        SetOperationStep(step);
        if (!formatted) {
            result.error = WriteStepError(kSpareAreasFailed);
            operation_.TrackNumber = 0;
            operation_.BufferCapacityWorks = result.bufferCapacityWorks;
            return result;
        }
        ReportMessage(std::string(">>> ") + "Резервные области BD-R: привод проверяет запись, скорость вдвое ниже", 1);
    }
    if (IsBdMedia(code))
        SetPerformance(static_cast<std::uint32_t>(SessionStart), static_cast<std::uint32_t>(SessionStart + sectors),
                       BdStreamingSize(ReadSpeed), BdStreamingSize(WriteSpeed), 1000, 1000);
    else if (IsStreamedDvd(code))
        SetPerformance(SessionStart, static_cast<std::uint32_t>(SessionStart + sectors),
                       StreamingSizeForSpeed(ReadSpeed), StreamingSizeForSpeed(WriteSpeed), 1000, 1000);
    result.trackNumber = NextSessionTrack();

    if (code == kMediaDvdR) {
        // The drive obeys the last descriptor it gets: it carries the chosen speed.
        const PerformanceDescriptor descriptor = DvdRPerformanceDescriptor(WriteSpeed);
        SetStreaming(descriptor.data(), static_cast<std::uint16_t>(descriptor.size()));
        SendDVDTimeStamp(LocalNow());
        // Every WRITE carries 32 sectors, so the reservation covers whole blocks.
        ReserveTrack(static_cast<std::uint32_t>((sectors + 31) / 32 * 32));
        WaitReady(10000, 1000);
    }
    if (code != kMediaDvdRam && !TestWrite && PerformOPC) SendOPC();
    std::uint32_t reported = result.currentWriteSpeed;
    if (IsBdMedia(code))
        if (const std::uint32_t nominal = NominalWriteSpeed()) reported = nominal;
    ReportWriteStart(code, reported);

    operation_.TrackNumber = result.trackNumber;
    operation_.BufferCapacityWorks = result.bufferCapacityWorks;
    return result;
}

bool TBrisel::CloseCdSessionWithRetries(bool cancellable) {
    for (int attempt = 1; attempt <= kCloseAttempts; ++attempt) {
        if (CloseSession()) return true;
        if (cancellable && operation_.CancelRequest.load()) return false;
        if (!TargetBusy && !NotReady()) {
            // Not a busy drive: one more try.
            return CloseSession();
        }
        if (attempt < kCloseAttempts) Clock().SleepMs(kCloseRetryMs);
    }
    return false;
}

bool TBrisel::WaitForClose() {
    // Some drives say "operation in progress" only to READ DISC INFORMATION,
    // others to TEST UNIT READY too: ready is both answering.
    std::uint32_t waited = 0;
    for (;;) {
        if (ReadDiscInfo() && TestUnitReady(kTestUnitReadyMs)) return true;
        if (!NotReady() || waited >= kCloseWaitLimitMs) return false;
        Clock().SleepMs(kClosePollMs);
        waited += kClosePollMs;
    }
}

bool TBrisel::CloseAndWait(std::uint8_t function, std::uint8_t track) {
    return CloseTrackSession(true, function, track) && WaitForClose();
}

std::string TBrisel::WriteStepError(const char* step) const { return std::string(step) + " [" + LastErrorText() + "]"; }

void TBrisel::ResetDriveAfterWrite() {
    SetWriteParameters(false, false, kMediaCdRom, false);
    SetCDSpeed(GetMaxReadSpeed(), 2);
    RezeroUnit();
    AllowMediumRemoval(true);
    EjectDisc(false);
    RezeroUnit();
    TestUnitReady(5000);
}

std::string TBrisel::RunWriteClosing(const WriteSetupResult& setup, bool failed) {
    const std::uint8_t code = setup.mediaType;
    std::string error;
    if (code != kMediaDvdRam) ReadBufferCapacity();
    if (code == kMediaDvdR || IsDvdRw(code)) {
        if (OnFinalizingTrack) OnFinalizingTrack(this);
        if (!SynchronizeCache(1800000, true)) error = WriteStepError(kFlushFailed);
        // The drive answers nothing useful while it records the rest of its
        // buffer; show the buffer draining meanwhile.
        DeviceFreeBufferSize = DeviceBufferSize.load();
        std::uint32_t waited = 0;
        bool answered = false;
        while (!(answered = ReadDiscInfo()) && waited < kFlushWaitLimitMs) {
            const std::uint32_t step = DeviceBufferSize / 960;
            DeviceFreeBufferSize = DeviceFreeBufferSize > step ? DeviceFreeBufferSize - step : 0;
            Clock().SleepMs(1000);
            waited += 1000;
        }
        if (!answered && error.empty()) error = WriteStepError(kFlushFailed);
    } else {
        if (OnFinalizingTrack) OnFinalizingTrack(this);
        if (!SynchronizeCache(120000, false) && !SynchronizeCache(120000, true)) error = WriteStepError(kFlushFailed);
    }
    DeviceBufferSize = 0;
    DeviceFreeBufferSize = 0;
    // After a failed write, or when the drive may still hold data, nothing is
    // closed: a closed track or session would claim what was never recorded.
    if (failed || !error.empty()) return error;

    // DVD-RAM and BD-RE are written like a hard disk: nothing to close.
    if (!TestWrite && code != kMediaDvdRam && code != kMediaBdRe && FinalizeTrack) {
        // The page with the real closing choice; without it the drive would
        // close as the set-up left it, which finalises a CD. DVD-R keeps the
        // page of its set-up unless the disc is to be closed: its border
        // close finalises only when the page says that no session follows.
        const bool sequentialDvd = code == kMediaDvdR || code == kMediaDvdRwSequential;
        if ((code != kMediaDvdR || FinalizeDisc) &&
            !SetWriteParameters(TestWrite, UnderrunProtection, code, FinalizeDisc, sequentialDvd && FinalizeDisc) &&
            NeedsWriteParameters(code))
            return WriteStepError(kWriteParametersFailed);
        const std::uint8_t n = setup.trackNumber;
        // DVD closes take from seconds to minutes: each is sent with IMMED
        // and the next command waits until the drive is ready again.
        auto close = [this, &error](std::uint8_t function, std::uint8_t track) {
            if (!CloseAndWait(function, track) && error.empty()) error = WriteStepError(kCloseFailed);
        };
        switch (code) {
        case kMediaDvdPlusR:
        case kMediaDvdPlusRDl:
            close(1, n);
            // Closing the disc is the close function that finalises it; the
            // session close leaves the disc open for more sessions.
            if (FinalizeDisc)
                close(6, 0);
            else
                close(2, code == kMediaDvdPlusR ? 0xFF : 0);
            break;
        case kMediaDvdR:
            close(1, n);
            // The track after a reserved one may not exist: its close is
            // allowed to fail.
            if (CloseTrackSession(true, 1, static_cast<std::uint8_t>(n + 1))) WaitForClose();
            close(2, static_cast<std::uint8_t>(n + 2));
            break;
        case kMediaDvdRwRestricted:
        case kMediaDvdRwSequential:
            close(2, 0);
            break;
        case kMediaDvdPlusRw:
            close(3, 0xFF);
            break;
        case kMediaBdR:
        case kMediaBdRDl:
            // Closing the session leaves the disc appendable; finalizing closes it.
            close(1, n);
            close(FinalizeDisc ? 6 : 2, 0);
            break;
        default:
            if (!CloseCdSessionWithRetries()) error = WriteStepError(kCloseFailed);
            break;
        }
    }
    WaitReady(240000, 5000);
    if (code != kMediaDvdRam) ReadBufferCapacity();
    ResetDriveAfterWrite();
    return error;
}

std::string TBrisel::RunWriteClosing(bool failed) {
    WriteSetupResult setup;
    setup.mediaType = operation_.MediaTypeCode;
    setup.trackNumber = operation_.TrackNumber;
    setup.bufferCapacityWorks = operation_.BufferCapacityWorks;
    return RunWriteClosing(setup, failed);
}

bool TBrisel::WaitWhileFormatting(std::uint32_t intervalMs) {
    std::uint32_t waited = 0;
    do {
        if (waited >= kFormatWaitLimitMs || operation_.CancelRequest.load()) return false;
        Clock().SleepMs(intervalMs);
        waited += intervalMs;
        ReadDiscInfo();
    } while (NotReady() && !operation_.CancelRequest.load());
    return !NotReady();
}

bool TBrisel::WaitReadyUnlessCancelled(std::int64_t budgetMs, std::uint32_t intervalMs) {
    for (std::int64_t left = budgetMs; left > 0; left -= intervalMs) {
        if (operation_.CancelRequest.load()) return false;
        if (WaitReady(intervalMs, intervalMs)) return true;
    }
    return false;
}

bool TBrisel::PrepareRewritableDvd() {
    const std::uint8_t code = GetMediaType();
    if (!IsDvdRw(code)) return true;
    const FormatList& first = code == kMediaDvdRwSequential ? kFormatDvdRwSequential : kFormatDvdRwRestricted;
    // A disc that takes neither format is not ready for the write.
    if (!FormatUnit(kFormatUnitWithList, first.data(), static_cast<std::uint16_t>(first.size())) &&
        !FormatUnit(kFormatUnitWithList, kFormatDvdRwRetry.data(),
                    static_cast<std::uint16_t>(kFormatDvdRwRetry.size())))
        return false;
    return WaitWhileFormatting(5000);
}

namespace {

// A FORMAT UNIT list (FOV and Immed) for one BD format.
FormatList BdFormatList(std::uint32_t blocks, std::uint8_t type, std::uint8_t subtype, std::uint32_t parameter) {
    FormatList list{0x00, 0x82, 0x00, 0x08};
    PutBe32(list.data() + 4, blocks);
    list[8] = static_cast<std::uint8_t>((type << 2) | subtype);
    list[9] = static_cast<std::uint8_t>(parameter >> 16);
    list[10] = static_cast<std::uint8_t>(parameter >> 8);
    list[11] = static_cast<std::uint8_t>(parameter);
    return list;
}

constexpr std::uint8_t kBdQuickReformat = 0;
constexpr std::uint8_t kBdFullCertification = 2;
constexpr std::uint8_t kBdQuickCertification = 3;
constexpr std::uint8_t kBdRSequentialWithPow = 0;

}  // namespace

bool TBrisel::FormatBdRe(bool reformat) { return StartBdReFormat(reformat, false) && WaitWhileFormatting(2000); }

bool TBrisel::StartBdReFormat(bool reformat, bool full) {
    std::uint8_t answer[248] = {};
    const std::uint8_t cdb[10] = {mmc::kReadFormatCapacities, 0, 0, 0, 0, 0, 0, 0, sizeof answer, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) return false;
    bool formatted = false;
    const std::uint32_t current = CurrentFormatBlocks(answer, &formatted);
    // The drive lists its default spare size first.
    const FormatOffer* chosen = nullptr;
    const std::vector<FormatOffer> offers = FormatOffers(answer, sizeof answer);
    for (const FormatOffer& o : offers) {
        if (o.type != kBdReFormatWithSpares) continue;
        if (!chosen) chosen = &o;
        if (reformat && formatted && o.blocks == current) {
            chosen = &o;
            break;
        }
    }
    if (!chosen) return false;
    const bool quickReformat = reformat && formatted && chosen->blocks == current;
    const std::uint8_t subtype =
        full ? kBdFullCertification : (quickReformat ? kBdQuickReformat : kBdQuickCertification);
    const FormatList list = BdFormatList(chosen->blocks, kBdReFormatWithSpares, subtype, chosen->parameter);
    return FormatUnit(kFormatUnitWithList, list.data(), static_cast<std::uint16_t>(list.size()));
}

bool TBrisel::FormatBdRSpareAreas() {
    std::uint8_t answer[248] = {};
    const std::uint8_t cdb[10] = {mmc::kReadFormatCapacities, 0, 0, 0, 0, 0, 0, 0, sizeof answer, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) return false;
    for (const FormatOffer& o : FormatOffers(answer, sizeof answer)) {
        if (o.type != kBdRFormatWithSpares) continue;
        const FormatList list = BdFormatList(o.blocks, kBdRFormatWithSpares, kBdRSequentialWithPow, o.parameter);
        if (!FormatUnit(kFormatUnitWithList, list.data(), static_cast<std::uint16_t>(list.size()))) return false;
        return WaitWhileFormatting(2000);
    }
    // Not offered: spare areas chosen before (nothing to do), or the drive cannot.
    return GetBdSpareAreas().inUse;
}

bool TBrisel::FormatBlankDvdPlusRw() {
    const FormatList list = DvdPlusRwFormatList(kFormatDvdPlusRwBackground);
    if (!FormatUnit(kFormatUnitWithList, list.data(), static_cast<std::uint16_t>(list.size()))) return false;
    return WaitWhileFormatting(2000);
}

}  // namespace corvana
