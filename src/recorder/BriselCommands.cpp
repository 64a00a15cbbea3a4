// Command wrappers of the recording component.
#include "recorder/Brisel.h"

#include "common/MmcOpcodes.h"
#include "recorder/MediaTables.h"
#include "recorder/WriteParameters.h"

#include <algorithm>
#include <cstring>

namespace corvana {

namespace {

// Takes the byte at the given bit shift; example: Byte(0x12345678, 16) is 0x34.
std::uint8_t Byte(std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); }

}  // namespace

bool TBrisel::ReadSectors(std::uint32_t lba, std::uint16_t count, std::uint8_t* buffer, std::uint32_t bufferLength) {
    // READ(10) carries the address big-endian in bytes 2-5 and the sector count in bytes 7-8.
    const std::uint8_t cdb[10] = {mmc::kRead10, 0, Byte(lba, 24),  Byte(lba, 16),  Byte(lba, 8),
                                  Byte(lba, 0), 0, Byte(count, 8), Byte(count, 0), 0};
    // The transfer is never longer than the caller's buffer. Example: 16 sectors into a 64 KiB
    // buffer transfer 32768 bytes.
    const std::uint32_t length = std::min<std::uint32_t>(bufferLength, std::uint32_t{count} * 2048u);
    // A long run gets longer: a drive reading a CD at single speed takes 13 ms
    // a sector, and a command that times out makes the kernel reset the drive.
    const std::uint32_t timeoutMs = std::max<std::uint32_t>(10000, std::uint32_t{count} * 40);
    return RunCommand(cdb, sizeof cdb, kFlagsDataIn, buffer, length, timeoutMs);
}

// When the adapter reports 0, the default run is used. Examples: 65536 bytes give 32 sectors, 4
// MiB is capped at 512, and less than 2048 bytes still gives 1.
std::uint32_t TBrisel::ReadRunSectors() const {
    const std::uint32_t maxTransfer = MaxTransfer();
    if (maxTransfer == 0) return kDefaultReadRunSectors;
    return std::clamp<std::uint32_t>(maxTransfer / 2048, 1, kMaxReadRunSectors);
}

bool TBrisel::WriteSectors(std::uint32_t lba, std::uint16_t count, const std::uint8_t* buffer,
                           std::uint32_t bufferLength) {
    // WRITE(10) uses the same address and count layout as the read, with a fixed two-minute
    // timeout.
    const std::uint8_t cdb[10] = {mmc::kWrite10, 0, Byte(lba, 24),  Byte(lba, 16),  Byte(lba, 8),
                                  Byte(lba, 0),  0, Byte(count, 8), Byte(count, 0), 0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataOut, const_cast<std::uint8_t*>(buffer), bufferLength, 120000,
                      /*acceptPending=*/true);
}

bool TBrisel::ReadTOC(std::uint8_t format, std::uint8_t* buffer, std::uint8_t length, std::uint8_t trackSession,
                      bool msf, std::uint8_t control) {
    // Older ATAPI drives take formats 0-2 from bits 7-6 of the control byte;
    // MMC lets both places carry it.
    const std::uint8_t controlByte =
        format <= 2 ? static_cast<std::uint8_t>((control & 0x3F) | (format << 6)) : control;
    // The MSF bit is 0x02 of byte 1. The allocation length fills only byte 8, so one answer holds
    // at most 255 bytes.
    const std::uint8_t cdb[10] = {
        mmc::kReadTocPmaAtip, static_cast<std::uint8_t>(msf ? 0x02 : 0x00), format, 0, 0, 0, trackSession, 0, length,
        controlByte};
    return RunCommand(cdb, sizeof cdb, kFlagsDataIn, buffer, length, 10000);
}

bool TBrisel::ReadTrackInfo(std::uint8_t track) {
    // A failed read leaves every field 0.
    trackInfo_ = TrackInformation{};
    std::uint8_t raw[TrackInformation::kSize] = {};
    // Byte 1 value 0x01 makes byte 5 a track number; the answer is asked for in full size.
    const std::uint8_t cdb[10] = {mmc::kReadTrackInformation, 0x01, 0, 0, 0, track, 0, 0, TrackInformation::kSize, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, raw, sizeof raw, 60000)) {
        // Read-only and older drives reject the command itself: the table of
        // contents describes the recorded tracks as well.
        return CommandNotSupported() && TrackInfoFromToc(track);
    }
    // Fields past the length the drive states were not sent.
    const std::size_t stated = 2u + Be16(raw);
    if (stated < sizeof raw) std::memset(raw + stated, 0, sizeof raw - stated);
    trackInfo_ = TrackInformation::Parse(raw);
    return true;
}

bool TBrisel::ReadDiscInfo() {
    const std::uint8_t cdb[10] = {mmc::kReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, DiscInformation::kSize, 0};
    // The raw answer stays in discInfo_ for the queries to read.
    return RunCommand(cdb, sizeof cdb, kFlagsDataIn, discInfo_.bytes.data(), DiscInformation::kSize, 10000);
}

bool TBrisel::ReadCapacity(std::uint32_t& lastLba, std::uint32_t& blockLength) {
    std::uint8_t answer[8] = {};
    const std::uint8_t cdb[10] = {mmc::kReadCapacity, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) return false;
    // Both values are big-endian; the first is the last block's address, not a block count.
    lastLba = Be32(answer);
    blockLength = Be32(answer + 4);
    return true;
}

bool TBrisel::ReadFormatCapacities(std::uint32_t& blocks, std::uint32_t& blockSize) {
    std::uint8_t answer[248] = {};
    const std::uint8_t cdb[10] = {mmc::kReadFormatCapacities, 0, 0, 0, 0, 0, 0, 0, sizeof answer, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) return false;
    blocks = FormatCapacityBlocks(answer);
    // The block size is always reported as 2048, whatever the answer holds.
    blockSize = 2048;
    return true;
}

FormatList TBrisel::DvdPlusRwFormatList(const FormatList& fixed) {
    // The fixed count is that of a 12 cm disc; other sizes are refused with it.
    FormatList list = fixed;
    std::uint8_t answer[248] = {};
    const std::uint8_t cdb[10] = {mmc::kReadFormatCapacities, 0, 0, 0, 0, 0, 0, 0, sizeof answer, 0};
    if (RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000))
        if (auto blocks = OfferedFormatBlocks(answer, sizeof answer, 0x26)) PutBe32(list.data() + 4, *blocks);
    return list;
}

bool TBrisel::ReadBufferCapacity() {
    std::uint8_t answer[32] = {};
    const std::uint8_t cdb[10] = {mmc::kReadBufferCapacity, 0, 0, 0, 0, 0, 0, 0, sizeof answer, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) {
        // A failed poll reports no free buffer rather than leaving an older value.
        DeviceFreeBufferSize = 0;
        return false;
    }
    const BufferCapacity capacity = BufferCapacity::Parse(answer);
    DeviceBufferSize = capacity.bufferLength;
    DeviceFreeBufferSize = capacity.freeLength;
    return true;
}

bool TBrisel::SendOPC() {
    const std::uint8_t cdb[10] = {mmc::kSendOpcInformation, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, 150000);
}

bool TBrisel::SetCDSpeed(std::uint16_t readSpeed, std::uint16_t writeSpeed) {
    // 0 asks for the drive's maximum.
    const std::uint16_t r = readSpeed == 0 ? 0xFFFF : readSpeed;
    const std::uint16_t w = writeSpeed == 0 ? 0xFFFF : writeSpeed;
    const std::uint8_t cdb[12] = {
        mmc::kSetCdSpeed, 0, Byte(r, 8), Byte(r, 0), Byte(w, 8), Byte(w, 0), 0, 0, 0, 0, 0, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, 10000);
}

bool TBrisel::SetStreaming(const std::uint8_t* descriptor, std::uint16_t length) {
    // The parameter list length is big-endian in bytes 9-10 and must match the descriptor's bytes.
    const std::uint8_t cdb[12] = {mmc::kSetStreaming, 0, 0, 0, 0, 0, 0, 0, 0, Byte(length, 8), Byte(length, 0), 0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataOut, const_cast<std::uint8_t*>(descriptor), length, 10000);
}

bool TBrisel::SetPerformance(std::uint32_t startLba, std::uint32_t endLba, std::uint32_t readSize,
                             std::uint32_t writeSize, std::uint32_t readTime, std::uint32_t writeTime) {
    // The descriptor is built from the given range, sizes and times, then sent as a SET STREAMING
    // list.
    const PerformanceDescriptor d =
        MakePerformanceDescriptor({startLba, endLba, readSize, readTime, writeSize, writeTime});
    return SetStreaming(d.data(), static_cast<std::uint16_t>(d.size()));
}

bool TBrisel::SendDVDTimeStamp(const std::tm& localTime) {
    TimeStampList list = MakeTimeStampList(localTime);
    // Byte 7 selects structure 0x0F, and the list length goes in byte 9 alone, so the list must
    // stay under 256 bytes.
    const std::uint8_t cdb[12] = {
        mmc::kSendDvdStructure, 0, 0, 0, 0, 0, 0, 0x0F, 0, static_cast<std::uint8_t>(list.size()), 0, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataOut, list.data(), static_cast<std::uint32_t>(list.size()), 10000);
}

bool TBrisel::ReserveTrack(std::uint32_t blocks) {
    // The reserved size in blocks is big-endian in bytes 5-8.
    const std::uint8_t cdb[10] = {mmc::kReserveTrack, 0, 0, 0, 0, Byte(blocks, 24), Byte(blocks, 16), Byte(blocks, 8),
                                  Byte(blocks, 0),    0};
    return RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, 10000);
}

bool TBrisel::SynchronizeCache(std::uint32_t timeoutMs, bool immediate) {
    // The immediate bit is 0x02 of byte 1; the caller picks the timeout for the chosen mode.
    const std::uint8_t cdb[10] = {
        mmc::kSynchronizeCache, static_cast<std::uint8_t>(immediate ? 0x02 : 0x00), 0, 0, 0, 0, 0, 0, 0, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, timeoutMs);
}

bool TBrisel::CloseTrackSession(bool immediate, std::uint8_t function, std::uint8_t track) {
    // The immediate bit is 0x01 of byte 1, the close function byte 2, the track byte 5, with a
    // three-minute limit.
    const std::uint8_t cdb[10] = {
        mmc::kCloseTrackSession, static_cast<std::uint8_t>(immediate ? 0x01 : 0x00), function, 0, 0, track, 0, 0, 0, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, 180000);
}

// Function 2 with track 0 closes the session rather than one track.
bool TBrisel::CloseSession() { return CloseTrackSession(ImmediateClose, 2, 0); }

bool TBrisel::SetWriteParameters(bool testWrite, bool underrunProtection, std::uint8_t mediaType, bool closeDisc,
                                 bool lastSession) {
    // DVD-RAM is written like a hard disk: there is no write mode to set. BD
    // drives take no write parameters page.
    if (mediaType == kMediaDvdRam || IsBdMedia(mediaType)) return true;
    std::uint8_t* answer = WriteParamsSense.data();
    // The drive's current page 05h is read first, so fields the request does not set keep the
    // drive's values.
    if (!ModeSense(0x05, answer, false, static_cast<std::uint16_t>(WriteParamsSense.size()),
                   static_cast<std::uint16_t>(WriteParamsSense.size() - 1)))
        return false;
    // The page's offset is found inside the mode sense answer, past its header.
    const std::size_t at = FindModePage(answer, WriteParamsSense.size(), 0x05);
    WriteParamsPage current{};
    std::memcpy(current.data(), answer + at, current.size());

    WriteParametersRequest r;
    r.testWrite = testWrite;
    r.underrunProtection = underrunProtection;
    r.mediaType = mediaType;
    r.closeDisc = closeDisc;
    r.finalizeDisc = FinalizeDisc;
    r.lastSession = lastSession;
    r.linkSizeValidQuirk = SetLinkSizeValid;
    r.canUnderrunProtect = (DeviceCapabilities & CapUnderrunProtection) != 0;
    r.canTestWrite = (DeviceCapabilities & CapTestWrite) != 0;
    r.capabilitiesBufe = (CapabilitiesPage[4] & 0x80) != 0;
    // The drive's current page is merged with the requested settings and the drive's capabilities.
    // The result is kept in WriteParametersPage before being sent back with MODE SELECT.
    const WriteParamsPage page = BuildWriteParametersPage(current, r);
    std::copy(page.begin(), page.end(), WriteParametersPage.begin());

    const auto list = WriteParametersList(page);
    std::copy(list.begin(), list.end(), WriteParamsSelect.begin());
    return ModeSelect(WriteParamsSelect.data(), static_cast<std::uint16_t>(list.size()));
}

}  // namespace corvana
