// Speed texts of the trace lines that start a write or a blanking.
#pragma once

#include <cstdint>
#include <string>

namespace corvana {

// "#,##0": thousands separated by commas.
std::string FormatThousands(std::uint64_t value);

// Start of a write: "8.0X (11,080 KB/s)" on writable DVD (codes 5 to 12), "16X (2,822 KB/s)" otherwise.
std::string WriteSpeedText(unsigned mediaType, unsigned speed);

// Start of a blanking: "2.0X(2,770 KB/s)" on DVD-RAM and rewritable DVD (codes 6 to 10),
// "16X(2,822 KB/s)" otherwise.
std::string EraseSpeedText(unsigned mediaType, unsigned speed);

}  // namespace corvana
