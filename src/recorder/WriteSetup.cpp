// Preparing the drive and the disc for a write, and closing what was written.
// The results of most commands here are not checked on purpose: a drive that
// rejects one of them goes on to the data phase, where a failing WRITE ends
// the operation.
#include "recorder/Brisel.h"

#include "recorder/MediaTables.h"
#include "recorder/SpeedText.h"
#include "transport/EngineClock.h"

namespace corvana {

namespace {

constexpr std::uint32_t kCloseRetryMs = 1000;
constexpr int kCloseAttempts = 1000;

bool IsStreamedDvd(unsigned code) {
    return code == kMediaDvdR || IsDvdRw(code) || code == kMediaDvdPlusRw || code == kMediaDvdPlusR ||
           code == kMediaDvdPlusRDl;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

void TBrisel::ReportWriteStart(std::uint8_t mediaType, std::uint16_t speed) {
    ReportMessage(std::string(">>> ") + "Запись диска " + MediaTypeNames()[mediaType & 0x0F] + " на " +
                      WriteSpeedText(mediaType, speed),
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
    SetWriteParameters(TestWrite, UnderrunProtection, code, true);
    FinalizeDisc = finalize;

    const std::int64_t sectors = GetImageSectors();
    if (IsStreamedDvd(code))
        SetPerformance(SessionStart, static_cast<std::uint32_t>(SessionStart + sectors),
                       StreamingSizeForSpeed(ReadSpeed), StreamingSizeForSpeed(WriteSpeed), 1000, 1000);
    result.trackNumber = NextSessionTrack();

    if (code == kMediaDvdR) {
        const PerformanceDescriptor fixed = DvdRPerformanceDescriptor();
        SetStreaming(fixed.data(), static_cast<std::uint16_t>(fixed.size()));
        SendDVDTimeStamp(LocalNow());
        // Every WRITE carries 32 sectors, so the reservation covers whole blocks.
        ReserveTrack(static_cast<std::uint32_t>((sectors + 31) / 32 * 32));
        WaitReady(10000, 1000);
    }
    if (code != kMediaDvdRam && !TestWrite && PerformOPC) SendOPC();
    ReportWriteStart(code, result.currentWriteSpeed);

    operation_.TrackNumber = result.trackNumber;
    operation_.BufferCapacityWorks = result.bufferCapacityWorks;
    return result;
}

void TBrisel::CloseCdSessionWithRetries() {
    for (int attempt = 1; attempt <= kCloseAttempts; ++attempt) {
        if (CloseSession()) return;
        if (!TargetBusy && !NotReady()) {
            // Not a busy drive: one more try, then go on.
            CloseSession();
            return;
        }
        if (attempt < kCloseAttempts) Clock().SleepMs(kCloseRetryMs);
    }
}

void TBrisel::ResetDriveAfterWrite() {
    SetWriteParameters(false, false, kMediaCdRom, false);
    SetCDSpeed(GetMaxReadSpeed(), 2);
    RezeroUnit();
    AllowMediumRemoval(true);
    EjectDisc(false);
    RezeroUnit();
    TestUnitReady(5000);
}

void TBrisel::RunWriteClosing(const WriteSetupResult& setup, bool failed) {
    const std::uint8_t code = setup.mediaType;
    if (code != kMediaDvdRam) ReadBufferCapacity();
    if (code == kMediaDvdR || IsDvdRw(code)) {
        if (OnFinalizingTrack) OnFinalizingTrack(this);
        SynchronizeCache(1800000, true);
        // The drive answers nothing useful while it records the rest of its
        // buffer; show the buffer draining meanwhile.
        DeviceFreeBufferSize = DeviceBufferSize.load();
        std::uint32_t waited = 0;
        while (!ReadDiscInfo() && waited < kFlushWaitLimitMs) {
            const std::uint32_t step = DeviceBufferSize / 960;
            DeviceFreeBufferSize = DeviceFreeBufferSize > step ? DeviceFreeBufferSize - step : 0;
            Clock().SleepMs(1000);
            waited += 1000;
        }
    } else {
        if (OnFinalizingTrack) OnFinalizingTrack(this);
        if (!SynchronizeCache(120000, false)) SynchronizeCache(120000, true);
    }
    DeviceBufferSize = 0;
    DeviceFreeBufferSize = 0;
    if (failed) return;

    if (!TestWrite && code != kMediaDvdRam && FinalizeTrack) {
        if (code != kMediaDvdR) SetWriteParameters(TestWrite, UnderrunProtection, code, FinalizeDisc);
        const std::uint8_t n = setup.trackNumber;
        switch (code) {
            case kMediaDvdPlusR:
                CloseTrackSession(false, 1, n);
                CloseTrackSession(false, 2, 0xFF);
                break;
            case kMediaDvdPlusRDl:
                CloseTrackSession(false, 1, n);
                if (FinalizeDisc) CloseTrackSession(false, 6, 0); else CloseTrackSession(false, 2, 0);
                break;
            case kMediaDvdR:
                CloseTrackSession(true, 1, n);
                CloseTrackSession(true, 1, static_cast<std::uint8_t>(n + 1));
                CloseTrackSession(true, 2, static_cast<std::uint8_t>(n + 2));
                break;
            case kMediaDvdRwRestricted:
            case kMediaDvdRwSequential:
                CloseTrackSession(true, 2, 0);
                break;
            case kMediaDvdPlusRw:
                CloseTrackSession(false, 3, 0xFF);
                break;
            default:
                CloseCdSessionWithRetries();
                break;
        }
    }
    WaitReady(240000, 5000);
    if (code != kMediaDvdRam) ReadBufferCapacity();
    ResetDriveAfterWrite();
}

void TBrisel::RunWriteClosing(bool failed) {
    WriteSetupResult setup;
    setup.mediaType = operation_.MediaTypeCode;
    setup.trackNumber = operation_.TrackNumber;
    setup.bufferCapacityWorks = operation_.BufferCapacityWorks;
    RunWriteClosing(setup, failed);
}

bool TBrisel::WaitWhileFormatting(std::uint32_t intervalMs) {
    std::uint32_t waited = 0;
    do {
        if (waited >= kFormatWaitLimitMs) return false;
        Clock().SleepMs(intervalMs);
        waited += intervalMs;
        ReadDiscInfo();
    } while (NotReady());
    return true;
}

bool TBrisel::PrepareRewritableDvd() {
    const std::uint8_t code = GetMediaType();
    if (!IsDvdRw(code)) return true;
    const FormatList& first = code == kMediaDvdRwSequential ? kFormatDvdRwSequential : kFormatDvdRwRestricted;
    if (!FormatUnit(kFormatUnitWithList, first.data(), static_cast<std::uint16_t>(first.size())))
        FormatUnit(kFormatUnitWithList, kFormatDvdRwRetry.data(), static_cast<std::uint16_t>(kFormatDvdRwRetry.size()));
    return WaitWhileFormatting(5000);
}

bool TBrisel::FormatBlankDvdPlusRw() {
    const FormatList list = DvdPlusRwFormatList(kFormatDvdPlusRwBackground);
    if (!FormatUnit(kFormatUnitWithList, list.data(), static_cast<std::uint16_t>(list.size()))) return false;
    return WaitWhileFormatting(2000);
}

}  // namespace corvana
