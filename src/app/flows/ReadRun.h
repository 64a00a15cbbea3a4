#pragma once

#include <cstdint>

namespace corvana::app {

// Sectors asked for in one READ by the disc copy and the checks: 64 KiB,
// which every drive and host adapter takes in one transfer. A run that fails
// is read again sector by sector, so that every sector gets exactly the
// treatment it would alone.
inline constexpr std::uint32_t kReadRunSectors = 32;

}  // namespace corvana::app
