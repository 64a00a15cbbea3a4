// Operation codes of the SCSI MMC commands: one list for the drive wrappers,
// the trace's command names and the virtual recorder.
#pragma once

#include <cstdint>

namespace corvana::mmc {

// The top three bits of an opcode give its command group: codes from 00h to 1Fh use six-byte
// command blocks. CommandNames.cpp builds its trace names from these constants, so changing a
// value here also moves its name in the trace.
inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kRezeroUnit = 0x01;  // REWIND UNIT in the trace
inline constexpr std::uint8_t kRequestSense = 0x03;
inline constexpr std::uint8_t kFormatUnit = 0x04;
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kStartStopUnit = 0x1B;
inline constexpr std::uint8_t kPreventAllowMediumRemoval = 0x1E;
inline constexpr std::uint8_t kReadFormatCapacities = 0x23;
inline constexpr std::uint8_t kReadCapacity = 0x25;
// From 20h up to 5Fh the commands use ten-byte blocks, so READ (10) and WRITE (10) carry 32-bit
// block addresses.
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kWrite10 = 0x2A;
inline constexpr std::uint8_t kSeek10 = 0x2B;
inline constexpr std::uint8_t kWriteAndVerify10 = 0x2E;
inline constexpr std::uint8_t kVerify10 = 0x2F;
inline constexpr std::uint8_t kSynchronizeCache = 0x35;
inline constexpr std::uint8_t kReadSubChannel = 0x42;
inline constexpr std::uint8_t kReadTocPmaAtip = 0x43;
inline constexpr std::uint8_t kPlayAudio10 = 0x45;
inline constexpr std::uint8_t kGetConfiguration = 0x46;
inline constexpr std::uint8_t kPlayAudioMsf = 0x47;
inline constexpr std::uint8_t kGetEventStatusNotification = 0x4A;
inline constexpr std::uint8_t kPauseResume = 0x4B;
inline constexpr std::uint8_t kStopPlayScan = 0x4E;
inline constexpr std::uint8_t kReadDiscInformation = 0x51;
inline constexpr std::uint8_t kReadTrackInformation = 0x52;
inline constexpr std::uint8_t kReserveTrack = 0x53;
// OPC information and the track, session and cue-sheet commands that follow belong to the write
// path, while the commands above mostly query the drive.
inline constexpr std::uint8_t kSendOpcInformation = 0x54;
inline constexpr std::uint8_t kModeSelect10 = 0x55;
inline constexpr std::uint8_t kRepairTrack = 0x58;
inline constexpr std::uint8_t kModeSense10 = 0x5A;
inline constexpr std::uint8_t kCloseTrackSession = 0x5B;
inline constexpr std::uint8_t kReadBufferCapacity = 0x5C;
inline constexpr std::uint8_t kSendCueSheet = 0x5D;
// From A0h up to BFh the commands use twelve-byte blocks. READ (12) and WRITE (12) get their own
// codes, separate from the ten-byte forms.
inline constexpr std::uint8_t kBlank = 0xA1;
inline constexpr std::uint8_t kSendEvent = 0xA2;
inline constexpr std::uint8_t kSendKey = 0xA3;
inline constexpr std::uint8_t kReportKey = 0xA4;
inline constexpr std::uint8_t kPlayAudio12 = 0xA5;
inline constexpr std::uint8_t kLoadUnloadMedium = 0xA6;
inline constexpr std::uint8_t kSetReadAhead = 0xA7;
inline constexpr std::uint8_t kRead12 = 0xA8;
inline constexpr std::uint8_t kWrite12 = 0xAA;
inline constexpr std::uint8_t kGetPerformance = 0xAC;
inline constexpr std::uint8_t kReadDvdStructure = 0xAD;
inline constexpr std::uint8_t kSetStreaming = 0xB6;
inline constexpr std::uint8_t kReadCdMsf = 0xB9;
inline constexpr std::uint8_t kScan = 0xBA;
inline constexpr std::uint8_t kSetCdSpeed = 0xBB;
inline constexpr std::uint8_t kMechanismStatus = 0xBD;
// Every code in this list has a 22-character name in the trace table, and any code missing from
// the list prints as two hex digits instead.
inline constexpr std::uint8_t kReadCd = 0xBE;
inline constexpr std::uint8_t kSendDvdStructure = 0xBF;

}  // namespace corvana::mmc
