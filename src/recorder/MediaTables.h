// Media type codes of the recording engine and the tables that map drive
// profiles onto them. A code below 4 selects the CD behaviour everywhere.
#pragma once

#include <cstdint>

namespace corvana {

// Media type codes (MediaTypeCode).
enum : std::uint8_t {
    kMediaUnknown = 0,
    kMediaCdRom = 1,
    kMediaCdR = 2,
    kMediaCdRw = 3,
    kMediaDvdRom = 4,
    kMediaDvdR = 5,
    kMediaDvdRam = 6,
    kMediaDvdRw = 7,  // never produced by the profile mapping
    kMediaDvdRwRestricted = 8,
    kMediaDvdRwSequential = 9,
    kMediaDvdPlusRw = 10,
    kMediaDvdPlusR = 11,
    kMediaDvdPlusRDl = 12,
    kMediaDdcdRom = 13,
    kMediaDdcdR = 14,
    kMediaDdcdRw = 15,
};

inline bool IsCdMedia(unsigned code) { return code < 4; }
inline bool IsDvdRw(unsigned code) { return code == kMediaDvdRwRestricted || code == kMediaDvdRwSequential; }
// Pressed discs (and whatever a read-only drive shows as such) take no more data.
inline bool IsPressedMedia(unsigned code) { return code == kMediaCdRom || code == kMediaDvdRom; }

// Media type code of a current profile (GET CONFIGURATION bytes 6-7); 0 when unknown.
std::uint8_t MediaTypeFromProfile(std::uint16_t profile);

// The profile text of the disc summary and whether the profile means an erasable disc.
struct ProfileDescription {
    const char* text;
    bool erasable;
};
ProfileDescription DescribeProfile(std::uint16_t profile);

}  // namespace corvana
