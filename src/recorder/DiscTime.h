// Minutes:seconds:frames arithmetic of CD addresses and the padded number text
// used in trace lines. MSF here is the plain 75-frames-per-second count, without
// the 2-second lead-in offset (the callers pass ATIP and TOC fields as they are).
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

// Frame count -> minutes, seconds, frames (each truncated to a byte).
constexpr Msf FramesToMsf(std::uint32_t n) {
    return Msf{static_cast<std::uint8_t>(n / 4500u), static_cast<std::uint8_t>((n / 75u) % 60u),
               static_cast<std::uint8_t>(n % 75u)};
}

// Decimal text of value, left-filled with copies of fill up to width characters.
std::string PadNumber(int width, const std::string& fill, std::int64_t value);

}  // namespace corvana
