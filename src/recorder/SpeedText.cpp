/*
 * Turns a speed in kB/s into trace text. The multiple uses DVD units of 1385 with one decimal, CD
 * units of 176.4 with none, or the BD unit from the media table with one decimal. It is followed
 * by the comma-grouped kB/s value.
 */
#include "recorder/SpeedText.h"

#include <cstdio>

#include "recorder/MediaTables.h"

namespace corvana {

namespace {

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Multiple(bool dvd, unsigned speed) { return dvd ? Fixed(speed / 1385.0, 1) : Fixed(speed / 176.4, 0); }

// BD speeds in X of 4495 kB/s.
std::string BdMultiple(unsigned speed) { return Fixed(speed / SpeedUnitKbps(kMediaBdR), 1); }

}  // namespace

std::string FormatThousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes before each digit whose remaining digit count is a multiple of three. For
        // 11080, n is 5, so the comma goes before index 2, giving 11,080.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string WriteSpeedText(unsigned mediaType, unsigned speed) {
    // DVD+R DL is a DVD as well: its speed in CD units would read 31X for 4X.
    const std::string x = IsBdMedia(mediaType)
                              ? BdMultiple(speed)
                              : Multiple(mediaType >= kMediaDvdR && mediaType <= kMediaDvdPlusRDl, speed);
    // The write text puts a space before the parenthesis; the erase text does not.
    return x + "X (" + FormatThousands(speed) + " KB/s)";
}

std::string EraseSpeedText(unsigned mediaType, unsigned speed) {
    // The DVD range here runs from DVD-RAM to DVD+RW, so 2770 on those media gives 2770 / 1385 =
    // "2.0X". Outside that range, 2822 / 176.4 rounds to "16X".
    const std::string x = IsBdMedia(mediaType)
                              ? BdMultiple(speed)
                              : Multiple(mediaType >= kMediaDvdRam && mediaType <= kMediaDvdPlusRw, speed);
    return x + "X(" + FormatThousands(speed) + " KB/s)";
}

}  // namespace corvana
