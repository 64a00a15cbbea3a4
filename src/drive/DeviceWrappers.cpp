// The command wrappers of the drive object: one CDB each, run through
// ExecuteCommand.
#include "drive/SCSIDevice.h"

#include "common/MmcOpcodes.h"

#include <algorithm>
#include <cstring>

namespace corvana {

// INQUIRY asks for 128 bytes (allocation length in byte 4) straight into InquiryData, which must
// hold at least that many; a failed command returns false and leaves whatever the transport wrote.
bool TSCSIDevice::Inquiry() {
    const std::uint8_t cdb[6] = {mmc::kInquiry, 0, 0, 0, 128, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataIn, InquiryData.data(), 128, 10000);
}

bool TSCSIDevice::ModeSense(std::uint8_t page, std::uint8_t* buffer, bool defaultValues, std::uint16_t length,
                            std::uint16_t clearLength) {
    // A request larger than DataBuffer is cut to its size, so the command and the copy below never
    // run past the internal buffer.
    length = static_cast<std::uint16_t>(std::min<std::size_t>(length, DataBuffer.size()));
    // The page code goes in the low bits of byte 2; defaultValues adds 80h, which asks the drive
    // for default rather than current values. The allocation length is big-endian in bytes 7-8, so
    // 0x0104 becomes 01h 04h.
    const std::uint8_t cdb[10] = {mmc::kModeSense10,
                                  0,
                                  static_cast<std::uint8_t>(page | (defaultValues ? 0x80 : 0x00)),
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  0};
    // Zeroing first makes bytes that a short reply leaves unwritten read as zero rather than as an
    // earlier command's data.
    std::fill_n(DataBuffer.begin(), length, 0);
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, DataBuffer.data(), length, 20000)) return false;
    if (buffer != nullptr) {
        // The caller's buffer is cleared for clearLength + 1 bytes and then receives length bytes,
        // so it must hold the larger of the two; clearLength 255, for example, clears 256 bytes.
        std::memset(buffer, 0, static_cast<std::size_t>(clearLength) + 1);
        std::memcpy(buffer, DataBuffer.data(), length);
    }
    return true;
}

bool TSCSIDevice::ModeSelect(const std::uint8_t* buffer, std::uint16_t length) {
    // The same clamp as ModeSense applies; the parameter list is copied into DataBuffer and sent
    // from there, so buffer must hold at least the clamped length.
    length = static_cast<std::uint16_t>(std::min<std::size_t>(length, DataBuffer.size()));
    std::memcpy(DataBuffer.data(), buffer, length);
    // Page format; the parameter list length covers the whole list.
    const std::uint8_t cdb[10] = {mmc::kModeSelect10,
                                  0x10,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataOut, DataBuffer.data(), length, 10000);
}

bool TSCSIDevice::GetConfiguration(std::uint8_t rt, std::uint16_t feature, std::uint16_t length, std::uint8_t* buffer) {
    // rt fills byte 1 and the starting feature number is big-endian in bytes 2-3, so feature
    // 0x0107 gives 01h 07h. The reply goes directly into the caller's buffer, which must hold
    // length bytes.
    const std::uint8_t cdb[10] = {mmc::kGetConfiguration,
                                  rt,
                                  static_cast<std::uint8_t>(feature >> 8),
                                  static_cast<std::uint8_t>(feature),
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataIn, buffer, length, 30000);
}

bool TSCSIDevice::AllowMediumRemoval(bool Allow) {
    // Unlocking lets the handle go with the command; afterwards the handle is
    // kept between commands.
    if (Allow) SetCloseAfterCommand(true);
    // Byte 4 is 1 to prevent removal and 0 to allow it.
    const std::uint8_t cdb[6] = {mmc::kPreventAllowMediumRemoval, 0, 0, 0, static_cast<std::uint8_t>(Allow ? 0 : 1), 0};
    const bool ok = RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, 10000);
    // Cleared whether or not the command succeeded.
    SetCloseAfterCommand(false);
    return ok;
}

bool TSCSIDevice::EjectDisc(bool Eject) {
    SetCloseAfterCommand(true);
    // Byte 4 value 2 sets LoEj with Start clear, which ejects; 3 sets both, which loads.
    // Close-after-command is set for either direction and cleared afterwards even on failure.
    const std::uint8_t cdb[6] = {mmc::kStartStopUnit, 0, 0, 0, static_cast<std::uint8_t>(Eject ? 2 : 3), 0};
    const bool ok = RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, 20000);
    SetCloseAfterCommand(false);
    return ok;
}

bool TSCSIDevice::TestUnitReady(std::uint32_t timeoutMs) {
    const std::uint8_t cdb[6] = {mmc::kTestUnitReady, 0, 0, 0, 0, 0};
    // ExecuteCommand raises any time-out below 10000 ms to that minimum, so a shorter timeoutMs
    // does not shorten the wait.
    return RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, timeoutMs);
}

bool TSCSIDevice::RezeroUnit() {
    const std::uint8_t cdb[6] = {mmc::kRezeroUnit, 0, 0, 0, 0, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsNoData, nullptr, 0, 10000);
}

bool TSCSIDevice::RequestSense(std::uint8_t* buffer, std::uint8_t n) {
    // n is both the allocation length and the transfer length, so at most 255 sense bytes can be
    // asked for, and buffer must hold n.
    const std::uint8_t cdb[6] = {mmc::kRequestSense, 0, 0, 0, n, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataIn, buffer, n, 10000);
}

bool TSCSIDevice::FormatUnit(std::uint8_t byte1, const std::uint8_t* list, std::uint16_t length) {
    // byte1 carries the caller's format bits unchanged; the list travels with the direction flag
    // set to out, and the const_cast only satisfies RunCommand's pointer type.
    const std::uint8_t cdb[6] = {mmc::kFormatUnit, byte1, 0, 0, 0, 0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataOut, const_cast<std::uint8_t*>(list), length, 10000);
}

bool TSCSIDevice::SendCueSheet(const std::uint8_t* buffer, std::uint32_t length) {
    const std::uint8_t cdb[10] = {mmc::kSendCueSheet,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  0};
    return RunCommand(cdb, sizeof cdb, kFlagsDataOut, const_cast<std::uint8_t*>(buffer), length, 30000);
}

}  // namespace corvana
