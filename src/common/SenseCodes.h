// Sense keys, additional sense codes (ASC/ASCQ) and the sense triples that the
// engine tests and the virtual recorder reports, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvana::mmc {

// Sense keys (fixed-format sense byte 2, bits 3-0).
inline constexpr std::uint8_t kKeyNoSense = 0x0;
// Key values share the low nibble of sense byte 2, and kSenseKeyMask removes the flag bits above
// it before any comparison.
inline constexpr std::uint8_t kKeyRecoveredError = 0x1;
inline constexpr std::uint8_t kKeyNotReady = 0x2;
inline constexpr std::uint8_t kKeyMediumError = 0x3;
inline constexpr std::uint8_t kKeyHardwareError = 0x4;
inline constexpr std::uint8_t kKeyIllegalRequest = 0x5;
inline constexpr std::uint8_t kKeyUnitAttention = 0x6;
inline constexpr std::uint8_t kKeyDataProtect = 0x7;
// Keys 8h to Ah have no constant here, so SenseOf still returns them but none of the named triples
// below matches them.
inline constexpr std::uint8_t kKeyAbortedCommand = 0xB;

// Additional sense codes (byte 12) the engine tests.
inline constexpr std::uint8_t kAscNotReady = 0x04;
// ASC values named here are reused inside the triples below; the other ASC values are written
// there as literals.
inline constexpr std::uint8_t kAscInvalidOpcode = 0x20;
inline constexpr std::uint8_t kAscMediumChanged = 0x28;
inline constexpr std::uint8_t kAscPowerOnReset = 0x29;
inline constexpr std::uint8_t kAscIncompatibleMedium = 0x30;
inline constexpr std::uint8_t kAscMediumNotPresent = 0x3A;

// Qualifiers (byte 13) of ASC 04h, LOGICAL UNIT NOT READY.
inline constexpr std::uint8_t kAscqBecomingReady = 0x01;
inline constexpr std::uint8_t kAscqFormatInProgress = 0x04;
inline constexpr std::uint8_t kAscqOperationInProgress = 0x07;
inline constexpr std::uint8_t kAscqLongWriteInProgress = 0x08;

// Fixed-format sense data: where the fields lie.
inline constexpr std::size_t kSenseKeyByte = 2;
// SenseOf reads up to byte 13, so a shorter buffer must never reach it.
inline constexpr std::size_t kSenseAscByte = 12;
inline constexpr std::size_t kSenseAscqByte = 13;
inline constexpr std::uint8_t kSenseKeyMask = 0x0F;

// The defaulted == compares all three fields, so a NOT READY answer with another qualifier never
// equals kBecomingReady; to test only the key, compare .key.
struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool operator==(const SenseCode&) const = default;
    // This is false only for the all-zero triple, which equals kNone. A recovered error, or a
    // nonzero ASC alone, counts as true.
    explicit operator bool() const { return key != 0 || asc != 0 || ascq != 0; }
};

// The sense triple of fixed-format sense data (at least 14 bytes).
inline SenseCode SenseOf(const std::uint8_t* fixed) {
    // Example: byte 2 = 62h, byte 12 = 3Ah and byte 13 = 01h give {2, 3Ah, 01h}, which equals
    // sense::kNoMediumTrayClosed. The mask drops the 60h flag bits.
    return {static_cast<std::uint8_t>(fixed[kSenseKeyByte] & kSenseKeyMask), fixed[kSenseAscByte],
            fixed[kSenseAscqByte]};
}

namespace sense {
// kNone equals a default-constructed SenseCode.
constexpr SenseCode kNone{0, 0, 0};
// NOT READY
constexpr SenseCode kBecomingReady{kKeyNotReady, kAscNotReady, kAscqBecomingReady};
constexpr SenseCode kFormatInProgress{kKeyNotReady, kAscNotReady, kAscqFormatInProgress};
constexpr SenseCode kOperationInProgress{kKeyNotReady, kAscNotReady, kAscqOperationInProgress};
constexpr SenseCode kLongWriteInProgress{kKeyNotReady, kAscNotReady, kAscqLongWriteInProgress};
// These three differ only in the qualifier, so code that accepts any missing-medium answer has to
// test the key and ASC alone.
constexpr SenseCode kNoMedium{kKeyNotReady, kAscMediumNotPresent, 0x00};
constexpr SenseCode kNoMediumTrayClosed{kKeyNotReady, kAscMediumNotPresent, 0x01};
constexpr SenseCode kNoMediumTrayOpen{kKeyNotReady, kAscMediumNotPresent, 0x02};
constexpr SenseCode kIncompatibleMedium{kKeyNotReady, kAscIncompatibleMedium, 0x00};
constexpr SenseCode kMediumNotFormatted{kKeyNotReady, kAscIncompatibleMedium, 0x10};
// MEDIUM ERROR
constexpr SenseCode kWriteError{kKeyMediumError, 0x0C, 0x00};
// Loss of streaming and the plain write error share ASC 0Ch and are told apart only by the
// qualifier.
constexpr SenseCode kLossOfStreaming{kKeyMediumError, 0x0C, 0x09};
constexpr SenseCode kUnrecoveredReadError{kKeyMediumError, 0x11, 0x00};
// HARDWARE ERROR
constexpr SenseCode kInternalTargetFailure{kKeyHardwareError, 0x44, 0x00};
// ILLEGAL REQUEST
constexpr SenseCode kParameterListLength{kKeyIllegalRequest, 0x1A, 0x00};
constexpr SenseCode kInvalidOpcode{kKeyIllegalRequest, kAscInvalidOpcode, 0x00};
constexpr SenseCode kLbaOutOfRange{kKeyIllegalRequest, 0x21, 0x00};
// These share ASC 21h with kLbaOutOfRange; qualifier 02h separates the write-address case.
constexpr SenseCode kInvalidAddressForWrite{kKeyIllegalRequest, 0x21, 0x02};
constexpr SenseCode kInvalidFieldInCdb{kKeyIllegalRequest, 0x24, 0x00};
constexpr SenseCode kInvalidFieldInParameterList{kKeyIllegalRequest, 0x26, 0x00};
constexpr SenseCode kCommandSequenceError{kKeyIllegalRequest, 0x2C, 0x00};
// These share ASC 30h with kIncompatibleMedium and kMediumNotFormatted but carry key 5 instead of
// key 2, so they never compare equal to those.
constexpr SenseCode kCannotReadIncompatible{kKeyIllegalRequest, kAscIncompatibleMedium, 0x02};
constexpr SenseCode kCannotWriteIncompatible{kKeyIllegalRequest, kAscIncompatibleMedium, 0x05};
constexpr SenseCode kCannotFormatIncompatible{kKeyIllegalRequest, kAscIncompatibleMedium, 0x06};
constexpr SenseCode kSavingNotSupported{kKeyIllegalRequest, 0x39, 0x00};
constexpr SenseCode kRemovalPrevented{kKeyIllegalRequest, 0x53, 0x02};
constexpr SenseCode kEndOfUserArea{kKeyIllegalRequest, 0x63, 0x00};
constexpr SenseCode kIllegalModeForTrack{kKeyIllegalRequest, 0x64, 0x00};
constexpr SenseCode kIncompleteTrackInSession{kKeyIllegalRequest, 0x72, 0x03};
constexpr SenseCode kPartialReservedTrack{kKeyIllegalRequest, 0x72, 0x04};
constexpr SenseCode kNoMoreReservations{kKeyIllegalRequest, 0x72, 0x05};
// UNIT ATTENTION
constexpr SenseCode kMediumChanged{kKeyUnitAttention, kAscMediumChanged, 0x00};
constexpr SenseCode kPowerOnReset{kKeyUnitAttention, kAscPowerOnReset, 0x00};
}  // namespace sense

}  // namespace corvana::mmc
