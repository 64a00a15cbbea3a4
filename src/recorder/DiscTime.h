// Minutes:seconds:frames arithmetic of CD addresses and the padded number text
// used in trace lines. MsfToFrames is the plain 75-frames-per-second count; a
// logical block address is that count less the 2-second pre-gap of track 1
// (AbsoluteMsfToLba).
#pragma once

#include <cstdint>
#include <string>

namespace corvana {

struct Msf {
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
};

// hours:minutes:seconds:frames -> frame count; b0 is 0 in every caller.
constexpr std::uint32_t MsfToFrames(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return std::uint32_t{b0} * 270000u + std::uint32_t{b1} * 4500u + std::uint32_t{b2} * 75u + b3;
}

// The LBA of an absolute CD time (ATIP times, TOC addresses): MSF 00:02:00 is
// LBA 0, so the ATIP's last possible lead-out start 79:59:74 is LBA 359849.
// Times inside the first two seconds have no LBA in the program area: 0.
constexpr std::uint32_t AbsoluteMsfToLba(std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames) {
    const std::uint32_t n = MsfToFrames(0, minutes, seconds, frames);
    return n >= 150u ? n - 150u : 0u;
}

// Frame count -> minutes, seconds, frames (each truncated to a byte).
constexpr Msf FramesToMsf(std::uint32_t n) {
    return Msf{static_cast<std::uint8_t>(n / 4500u), static_cast<std::uint8_t>((n / 75u) % 60u),
               static_cast<std::uint8_t>(n % 75u)};
}

// Decimal text of value, left-filled with copies of fill up to width characters.
std::string PadNumber(int width, const std::string& fill, std::int64_t value);

}  // namespace corvana
