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
    kMediaBdRom = 16,
    kMediaBdR = 17,  // sequential recording; a dual-layer disc is kMediaBdRDl
    kMediaBdRe = 18,
    kMediaBdRDl = 19,
};
inline constexpr unsigned kMediaTypeCount = 20;

inline bool IsCdMedia(unsigned code) { return code < 4; }
inline bool IsDvdRw(unsigned code) { return code == kMediaDvdRwRestricted || code == kMediaDvdRwSequential; }
inline bool IsBdMedia(unsigned code) { return code >= kMediaBdRom && code <= kMediaBdRDl; }
inline bool IsBdR(unsigned code) { return code == kMediaBdR || code == kMediaBdRDl; }
// Pressed discs (and whatever a read-only drive shows as such) take no more data.
inline bool IsPressedMedia(unsigned code) { return code == kMediaCdRom || code == kMediaDvdRom || code == kMediaBdRom; }
// Discs written anywhere, holding one growing file system: the new session is
// laid behind the one at the start, whose descriptors are rewritten last.
inline bool IsOverwritableMedia(unsigned code) {
    return code == kMediaDvdRam || IsDvdRw(code) || code == kMediaDvdPlusRw || code == kMediaBdRe;
}
// The speed unit (1X) of the medium in kB/s.
inline double SpeedUnitKbps(unsigned code) { return code < 4 ? 176.4 : IsBdMedia(code) ? 4495.0 : 1385.0; }
// A BD-R holding more than a single layer's user data zone is a dual-layer disc.
inline constexpr std::uint32_t kBdSingleLayerBlocks = 12219392;

// Media type code of a current profile (GET CONFIGURATION bytes 6-7); 0 when unknown.
std::uint8_t MediaTypeFromProfile(std::uint16_t profile);

// The profile text of the disc summary and whether the profile means an erasable disc.
struct ProfileDescription {
    const char* text;
    bool erasable;
};
ProfileDescription DescribeProfile(std::uint16_t profile);

}  // namespace corvana
