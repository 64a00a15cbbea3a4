#include "recorder/EraseThread.h"

#include "recorder/Brisel.h"
#include "recorder/MediaTables.h"
#include "transport/EngineClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvana {

namespace {

constexpr std::uint32_t kTestUnitReadyMs = 5000;
constexpr std::uint16_t kZeroBlockSectors = 32;
constexpr std::uint32_t kZeroBlockBytes = kZeroBlockSectors * 2048;

void Sleep(std::uint32_t ms) { Clock().SleepMs(ms); }

}  // namespace

TEraseThread::TEraseThread(TBrisel& device, std::uint8_t mediaType, std::uint8_t blankingType,
                           std::uint16_t estimatedTime)
    : EstimatedTime(estimatedTime), device_(device), mediaType_(mediaType), blankingType_(blankingType) {}

TEraseThread::~TEraseThread() { Join(); }

void TEraseThread::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void TEraseThread::Join() {
    if (thread_.joinable() && !IsCurrentThread()) thread_.join();
}

std::uint16_t TEraseThread::EstimateTime(std::uint8_t mediaType, std::uint8_t blankingType) {
    const bool cd = IsCdMedia(mediaType);
    if (blankingType == 1) return cd ? 150 : (mediaType == kMediaDvdRw ? 180 : 600);
    if (blankingType == 0) return cd ? 4500 : 4440;
    return cd ? 4500 : 8880;
}

void TEraseThread::Update(double t) {
    // A drive that stays busy longer than expected keeps the display at 100.
    const double percent = std::nearbyint(t / EstimatedTime * 100.0);
    Progress = static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

bool TEraseThread::DriveReady() { return device_.TestUnitReady(kTestUnitReadyMs); }

bool TEraseThread::WaitForDvdRwBlank(double& t) {
    do {
        Update(t);
        t += 1;
        if (!DriveReady()) Sleep(2000);
        Update(t);
    } while (device_.NotReady() && t <= EstimatedTime);
    Sleep(5000);
    do {
        Update(t);
        t += 1;
        if (!DriveReady()) Sleep(2000);
    } while (device_.NotReady() && t <= EstimatedTime);
    return true;
}

bool TEraseThread::OverwriteDvdPlusRw(double& t) {
    // The format command returns at once; the drive is busy until the format
    // has started. A drive that never gets there must not hang the program.
    std::uint32_t waited = 0;
    do {
        Sleep(2000);
        waited += 2000;
        t += 2;
        device_.ReadDiscInfo();
        Update(t);
    } while (device_.NotReady() && waited < kFormatWaitLimitMs);
    if (device_.NotReady()) return false;

    // Overwrite the start of the disc (quick) or nearly all of it (full), so
    // that no old file system is found there; never past the end of the disc.
    std::uint32_t writes = blankingType_ == 1 ? 65 : 71001;
    std::uint32_t lastLba = 0, blockLength = 0;
    if (device_.ReadCapacity(lastLba, blockLength) && lastLba != 0xFFFFFFFFu)
        writes = std::min<std::uint32_t>(writes, (lastLba + 1) / kZeroBlockSectors);
    std::uint8_t* zeros = device_.DataBuffer.data();
    for (std::uint32_t i = 0; i < writes; ++i) {
        std::memset(zeros, 0, kZeroBlockBytes);
        if (!device_.WriteSectors(i * kZeroBlockSectors, kZeroBlockSectors, zeros, kZeroBlockBytes)) return false;
    }
    if (blankingType_ == 1) {
        Sleep(300);
        Update(t);
        t += 1;
    } else {
        t += 1;
        Update(t);
        Sleep(300);
    }
    // Zeros the drive still holds in its cache leave the old file system on
    // the disc: that is no blank.
    if (!device_.SynchronizeCache(30000, false)) return false;
    // Stopping the background format may be refused by a drive that has
    // already finished it; the blanking is done either way.
    device_.CloseTrackSession(false, 3, 0);
    return true;
}

bool TEraseThread::OverwriteDvdRamStart() {
    std::uint8_t* zeros = device_.DataBuffer.data();
    for (std::uint32_t lba = 0; lba <= 2048; lba += kZeroBlockSectors) {
        std::memset(zeros, 0, kZeroBlockBytes);
        if (!device_.WriteSectors(lba, kZeroBlockSectors, zeros, kZeroBlockBytes)) return false;
    }
    return device_.SynchronizeCache(30000, false);
}

void TEraseThread::WaitForDrive(double& t) {
    if (device_.SlowReadyDrive) {
        do {
            Update(t);
            t += 2;
            if (!DriveReady()) Sleep(2000);
        } while (device_.NotReady() && t <= EstimatedTime);
        device_.ReadDiscInfo();
        Sleep(5000);
    }
    if (DriveReady() && device_.ReadDiscInfo()) return;
    if (mediaType_ != kMediaDvdRam) {
        do {
            Update(t);
            device_.ReadDiscInfo();
            t += 5;
            if (device_.NotReady()) Sleep(5000);
        } while (device_.NotReady() && t <= EstimatedTime);
    }
    do {
        Update(t);
        t += 2;
        if (!DriveReady()) Sleep(2000);
    } while (device_.NotReady() && t <= EstimatedTime);
    do {
        Update(t);
        std::uint8_t sense[40] = {};
        const bool answered = device_.RequestSense(sense, sizeof sense);
        t += 2;
        Sleep(2000);
        if (ClassifyPolledSense(sense, answered) == SenseClass::Clear) break;
    } while (t <= EstimatedTime);
}

void TEraseThread::RestoreDrive() {
    device_.SetWriteParameters(false, false, kMediaCdRom, false);
    device_.SetCDSpeed(device_.GetMaxReadSpeed(), 2);
    device_.RezeroUnit();
    device_.AllowMediumRemoval(true);
    device_.EjectDisc(false);
    device_.RezeroUnit();
    device_.TestUnitReady(kTestUnitReadyMs);
}

void TEraseThread::Execute() {
    Progress = 0;
    double t = 0;
    bool ok = true;
    if (IsDvdRw(mediaType_)) {
        WaitForDvdRwBlank(t);
    } else if (mediaType_ == kMediaDvdPlusRw) {
        ok = OverwriteDvdPlusRw(t);
    } else if (mediaType_ == kMediaDvdRam && blankingType_ == 1) {
        ok = OverwriteDvdRamStart();
    }
    WaitForDrive(t);
    // The waits end after their estimate whether the drive is done or not.
    const bool ready = DriveReady() || DriveReady();

    // The drive table is left alone: rebuilding it here could renumber the
    // drives under the component that is using one.
    Progress = 100;
    RestoreDrive();
    bool blank = true;
    if (ready && (mediaType_ == kMediaCdRw || mediaType_ == kMediaDvdRw || IsDvdRw(mediaType_)))
        blank = device_.GetDiscStatus() == kDiscEmpty;
    WithError = !ok || !ready || !blank;
    // Erasing stays set until the end has been delivered, so that a display
    // that sees it cleared knows OnEraseDone has run.
    device_.DeliverEraseDone(WithError);
}

}  // namespace corvana
