/*
 * Answers which media this drive configuration takes and at which speeds it writes them, using the
 * per-medium traits from `Traits`; `WriteSpeedsFor` relies on `SupportsMedium`, so a switched-off
 * family yields no speeds.
 */
#include "vrec/DriveConfig.h"

namespace corvana::vrec {

bool DriveConfig::SupportsMedium(MediaKind kind) const {
    const MediaTraits& t = Traits(kind);
    if (t.family == MediaFamily::Cd) return true;
    // BD is checked only after this, so `bd` has no effect while `dvd` is false; DVD kinds not
    // named below (such as DVD-R) are taken whenever `dvd` is set.
    if (!dvd) return false;
    if (t.family == MediaFamily::Bd) return bd;
    switch (kind) {
    case MediaKind::DvdPlusR:
    case MediaKind::DvdPlusRw:
        return dvdPlus;
    case MediaKind::DvdPlusRDl:
        return dvdPlus && dualLayer;
    case MediaKind::DvdRam:
        return dvdRam;
    default:
        return true;
    }
}

std::vector<std::uint32_t> DriveConfig::WriteSpeedsFor(MediaKind kind) const {
    const MediaTraits& t = Traits(kind);
    std::vector<std::uint32_t> out;
    if (t.rom || !writer || !SupportsMedium(kind)) return out;
    const auto& all = t.family == MediaFamily::Cd   ? cdWriteSpeeds
                      : t.family == MediaFamily::Bd ? bdWriteSpeeds
                                                    : dvdWriteSpeeds;
    // Filtering keeps the list's order, so a medium rated 11080 kB/s gets {11080, 8310, 5540,
    // 3324}, still fastest first.
    for (std::uint32_t s : all)
        if (s <= t.maxWriteKbs) out.push_back(s);
    if (out.empty() && !all.empty())
        out.push_back(all.back());  // a slow disc in a fast drive still writes at the lowest speed
    return out;
}

}  // namespace corvana::vrec
