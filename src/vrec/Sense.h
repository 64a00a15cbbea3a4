// Sense keys and the additional sense codes the recorder reports.
#pragma once

#include <cstdint>

namespace corvana::vrec {

struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool operator==(const Sense&) const = default;
    explicit operator bool() const { return key != 0 || asc != 0 || ascq != 0; }
};

namespace sense {
constexpr Sense kNone{0, 0, 0};
// NOT READY
constexpr Sense kBecomingReady{2, 0x04, 0x01};
constexpr Sense kFormatInProgress{2, 0x04, 0x04};
constexpr Sense kOperationInProgress{2, 0x04, 0x07};
constexpr Sense kLongWriteInProgress{2, 0x04, 0x08};
constexpr Sense kNoMedium{2, 0x3A, 0x00};
constexpr Sense kNoMediumTrayClosed{2, 0x3A, 0x01};
constexpr Sense kNoMediumTrayOpen{2, 0x3A, 0x02};
constexpr Sense kIncompatibleMedium{2, 0x30, 0x00};
constexpr Sense kMediumNotFormatted{2, 0x30, 0x10};
// MEDIUM ERROR
constexpr Sense kWriteError{3, 0x0C, 0x00};
constexpr Sense kLossOfStreaming{3, 0x0C, 0x09};
constexpr Sense kUnrecoveredReadError{3, 0x11, 0x00};
// ILLEGAL REQUEST
constexpr Sense kParameterListLength{5, 0x1A, 0x00};
constexpr Sense kInvalidOpcode{5, 0x20, 0x00};
constexpr Sense kLbaOutOfRange{5, 0x21, 0x00};
constexpr Sense kInvalidAddressForWrite{5, 0x21, 0x02};
constexpr Sense kInvalidFieldInCdb{5, 0x24, 0x00};
constexpr Sense kInvalidFieldInParameterList{5, 0x26, 0x00};
constexpr Sense kCommandSequenceError{5, 0x2C, 0x00};
constexpr Sense kCannotReadIncompatible{5, 0x30, 0x02};
constexpr Sense kCannotWriteIncompatible{5, 0x30, 0x05};
constexpr Sense kCannotFormatIncompatible{5, 0x30, 0x06};
constexpr Sense kSavingNotSupported{5, 0x39, 0x00};
constexpr Sense kRemovalPrevented{5, 0x53, 0x02};
constexpr Sense kEndOfUserArea{5, 0x63, 0x00};
constexpr Sense kIllegalModeForTrack{5, 0x64, 0x00};
constexpr Sense kIncompleteTrackInSession{5, 0x72, 0x03};
constexpr Sense kPartialReservedTrack{5, 0x72, 0x04};
constexpr Sense kNoMoreReservations{5, 0x72, 0x05};
// UNIT ATTENTION
constexpr Sense kMediumChanged{6, 0x28, 0x00};
constexpr Sense kPowerOnReset{6, 0x29, 0x00};
}  // namespace sense

}  // namespace corvana::vrec
