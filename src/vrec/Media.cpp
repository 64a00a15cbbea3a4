/*
 * Holds one fixed row of properties for each media kind and answers lookups by kind or by the
 * tool's name. Traits indexes the table by the enum's value, so the rows must stay in MediaKind
 * order, one per kind. ParseMediaName first handles the two DVD-RW spellings that have no row of
 * their own, then scans the same table by name.
 */
#include "vrec/Media.h"

#include <array>

namespace corvana::vrec {
namespace {

// These turn a multiple of 1x into whole kB/s, rounding to nearest: Cd(52) is 52 × 176.4 + 0.5 =
// 9173.3, kept as 9173. Dvd(16) is 22160 and Bd(16) is 16 × 4495 = 71920.
constexpr std::uint32_t Cd(double x) { return static_cast<std::uint32_t>(x * kCdSpeedUnit + 0.5); }
constexpr std::uint32_t Dvd(double x) { return static_cast<std::uint32_t>(x * kDvdSpeedUnit + 0.5); }
constexpr std::uint32_t Bd(std::uint32_t x) { return x * kBdSpeedUnit; }

// Rows for pressed kinds carry zero capacity and zero write speed.
const std::array<MediaTraits, 15> kTraits{{
    {MediaKind::CdRom, "cd-rom", "CD-ROM", kProfileCdRom, MediaFamily::Cd, true, false, false, 0, 0},
    {MediaKind::CdR, "cd-r", "CD-R", kProfileCdR, MediaFamily::Cd, false, false, true, 359849, Cd(52)},
    {MediaKind::CdRw, "cd-rw", "CD-RW", kProfileCdRw, MediaFamily::Cd, false, true, true, 359849, Cd(24)},
    {MediaKind::DvdRom, "dvd-rom", "DVD-ROM", kProfileDvdRom, MediaFamily::Dvd, true, false, false, 0, 0},
    {MediaKind::DvdR, "dvd-r", "DVD-R", kProfileDvdR, MediaFamily::Dvd, false, false, true, 2298496, Dvd(16)},
    {MediaKind::DvdRw, "dvd-rw", "DVD-RW", kProfileDvdRwRo, MediaFamily::Dvd, false, true, false, 2297888, Dvd(6)},
    {MediaKind::DvdRam, "dvd-ram", "DVD-RAM", kProfileDvdRam, MediaFamily::Dvd, false, true, false, 2236704, Dvd(5)},
    {MediaKind::DvdPlusR, "dvd+r", "DVD+R", kProfileDvdPlusR, MediaFamily::Dvd, false, false, true, 2295104, Dvd(16)},
    {MediaKind::DvdPlusRw, "dvd+rw", "DVD+RW", kProfileDvdPlusRw, MediaFamily::Dvd, false, true, false, 2295104,
     Dvd(8)},
    {MediaKind::DvdPlusRDl, "dvd+r-dl", "DVD+R DL", kProfileDvdPlusRDl, MediaFamily::Dvd, false, false, true, 4173824,
     Dvd(8)},
    {MediaKind::BdRom, "bd-rom", "BD-ROM", kProfileBdRom, MediaFamily::Bd, true, false, false, 0, 0},
    {MediaKind::BdR, "bd-r", "BD-R", kProfileBdRSrm, MediaFamily::Bd, false, false, true, 12219392, Bd(16)},
    {MediaKind::BdRDl, "bd-r-dl", "BD-R DL", kProfileBdRSrm, MediaFamily::Bd, false, false, true, 24438784, Bd(12)},
    {MediaKind::BdRe, "bd-re", "BD-RE", kProfileBdRe, MediaFamily::Bd, false, true, false, 11826176, Bd(6)},
    {MediaKind::BdReDl, "bd-re-dl", "BD-RE DL", kProfileBdRe, MediaFamily::Bd, false, true, false, 23652352, Bd(2)},
}};

}  // namespace

const MediaTraits& Traits(MediaKind kind) { return kTraits[static_cast<std::size_t>(kind)]; }

std::string_view MediaName(MediaKind kind) { return Traits(kind).name; }

// The flag is cleared first, so it is false on every path except dvd-rw-seq. Both dvd-rw-ro and
// dvd-rw give DvdRw with the flag false, and an unknown name gives nullopt.
std::optional<MediaKind> ParseMediaName(std::string_view name, bool* dvdRwSequential) {
    if (dvdRwSequential) *dvdRwSequential = false;
    if (name == "dvd-rw-seq") {
        if (dvdRwSequential) *dvdRwSequential = true;
        return MediaKind::DvdRw;
    }
    if (name == "dvd-rw-ro") return MediaKind::DvdRw;
    for (const MediaTraits& t : kTraits)
        if (name == t.name) return t.kind;
    return std::nullopt;
}

}  // namespace corvana::vrec
