/*
 * Left-pads decimal numbers.
 */
#include "recorder/DiscTime.h"

namespace corvana {

std::string PadNumber(int width, const std::string& fill, std::int64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    // One fill copy per missing character: width 4, value 7, fill "0" gives "0007".
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out += fill;
    return out + digits;
}

}  // namespace corvana
