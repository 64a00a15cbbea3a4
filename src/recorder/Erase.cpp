// Blanking of rewritable discs: CD-RW and DVD-RW with BLANK, DVD-RAM and
// DVD+RW by formatting or overwriting. The command is sent with the immediate
// bit; a TEraseThread follows it to the end.
#include "recorder/Brisel.h"

#include "common/MmcOpcodes.h"
#include "recorder/EraseThread.h"
#include "recorder/MediaTables.h"
#include "recorder/SpeedText.h"
#include "transport/EngineClock.h"

#include <cstring>

namespace corvana {

namespace {
constexpr std::uint32_t kTestUnitReadyMs = 5000;
constexpr std::uint32_t kBlankTimeoutMs = 4800000;
}  // namespace

void TBrisel::ReportEraseStart(std::uint8_t mediaType, std::uint16_t speed) {
    ReportMessage(
        std::string(">>> ") + "Стирание диска " + MediaTypeName(mediaType) + " на " + EraseSpeedText(mediaType, speed),
        1);
}

bool TBrisel::EraseDisc(std::uint8_t blankingType) {
    // One blanking at a time; a handler of the previous one cannot start the next.
    if (Erasing || (eraseThread_ && eraseThread_->IsCurrentThread())) return false;
    WaitForErase();

    TestUnitReady(kTestUnitReadyMs);
    EjectDisc(false);
    const std::uint8_t code = GetMediaType();
    operation_.MediaTypeCode = code;
    BlankingType = blankingType;
    auto ready = [this] { return TestUnitReady(kTestUnitReadyMs) || WaitReady(30000, 5000); };
    if (!ready()) return false;
    if (code != kMediaDvdRam) {
        SetCDSpeed(ReadSpeed, WriteSpeed);
        SetWriteParameters(false, false, code, false);
    }
    const std::uint16_t speed = GetCurrentWriteSpeed();
    if (!ready()) return false;
    ReportEraseStart(code, speed);

    bool started = false;
    if (code == kMediaDvdRam && blankingType == 1) {
        // Quick: overwrite the start of the disc, where the file system lives.
        // A refused block leaves the old file system readable: that is no blank.
        std::uint8_t* zeros = DataBuffer.data();
        started = true;
        for (std::uint32_t lba = 0; lba <= 320 && started; lba += 32) {
            std::memset(zeros, 0, 65536);
            started = WriteSectors(lba, 32, zeros, 65536);
        }
        if (started) started = SynchronizeCache(30000, false);
    } else if (code == kMediaDvdRam) {
        started = FormatUnit(kFormatUnitWithList, kFormatDvdRamFull.data(),
                             static_cast<std::uint16_t>(kFormatDvdRamFull.size()));
    } else if (code == kMediaBdRe) {
        // A BD-RE is emptied by formatting it again: quick keeps its spare areas.
        started = StartBdReFormat(true, blankingType == 0);
    } else if (code == kMediaDvdPlusRw) {
        const FormatList list = DvdPlusRwFormatList(kFormatDvdPlusRwBlank);
        started = FormatUnit(kFormatUnitWithList, list.data(), static_cast<std::uint16_t>(list.size()));
        if (!started) {
            RezeroUnit();
            Clock().SleepMs(1000);
            started = FormatUnit(kFormatUnitWithList, list.data(), static_cast<std::uint16_t>(list.size()));
        }
    } else {
        const std::uint8_t cdb[12] = {
            mmc::kBlank, static_cast<std::uint8_t>(blankingType + 0x10), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        started = RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, kBlankTimeoutMs, /*acceptPending=*/true);
    }
    if (!started) {
        Erasing = false;
        if (OnEraseDone) OnEraseDone(this, true);
        return false;
    }
    eraseThread_ =
        std::make_unique<TEraseThread>(*this, code, blankingType, TEraseThread::EstimateTime(code, blankingType));
    Erasing = true;
    eraseThread_->Start();
    return true;
}

int TBrisel::EraseProgress() const {
    if (!Erasing || !eraseThread_) return 0;
    return eraseThread_->Progress.load();
}

void TBrisel::WaitForErase() {
    if (!eraseThread_ || eraseThread_->IsCurrentThread()) return;
    eraseThread_->Join();
    eraseThread_.reset();
}

void TBrisel::DeliverEraseDone(bool withError) {
    InvokeInMainThread([this, withError] {
        Erasing = false;
        if (OnEraseDone) OnEraseDone(this, withError);
    });
}

}  // namespace corvana
