/*
 * Translates the drive's current profile number into the engine's media type code, and into the
 * summary's profile text with a flag for erasable discs.
 */
#include "recorder/MediaTables.h"

namespace corvana {

// Profiles missing from this switch, such as 0x0042 or the magneto-optical ones, give
// kMediaUnknown; kMediaDvdRw and kMediaBdRDl are never returned.
std::uint8_t MediaTypeFromProfile(std::uint16_t profile) {
    switch (profile) {
    case 0x0008:
        return kMediaCdRom;
    case 0x0009:
        return kMediaCdR;
    case 0x000A:
        return kMediaCdRw;
    // From here on every code is 4 or more, so IsCdMedia is false for DVD, DDCD and BD profiles.
    case 0x0010:
        return kMediaDvdRom;
    case 0x0011:
        return kMediaDvdR;
    case 0x0012:
        return kMediaDvdRam;
    case 0x0013:
        return kMediaDvdRwRestricted;
    case 0x0014:
        return kMediaDvdRwSequential;
    case 0x001A:
        return kMediaDvdPlusRw;
    case 0x001B:
        return kMediaDvdPlusR;
    case 0x002B:
        return kMediaDvdPlusRDl;
    case 0x0020:
        return kMediaDdcdRom;
    case 0x0021:
        return kMediaDdcdR;
    case 0x0022:
        return kMediaDdcdRw;
    case 0x0040:
        return kMediaBdRom;
    case 0x0041:
        return kMediaBdR;
    case 0x0043:
        return kMediaBdRe;
    default:
        return kMediaUnknown;
    }
}

// Erasable is set for MO Eraseable, CD-RW, both DVD-RW modes, DVD+RW, DDCD-RW and BD-RE; DVD-RAM
// is listed as not erasable.
ProfileDescription DescribeProfile(std::uint16_t profile) {
    switch (profile) {
    case 0x0001:
        return {"Non-removable disk", false};
    case 0x0002:
        return {"Removable disk", false};
    case 0x0003:
        return {"MO Eraseable", true};
    case 0x0004:
        return {"MO Write Once", false};
    case 0x0005:
        return {"AS-MO", false};
    case 0x0008:
        return {"CD-ROM", false};
    case 0x0009:
        return {"CD-R", false};
    case 0x000A:
        return {"CD-RW", true};
    case 0x0010:
        return {"DVD-ROM", false};
    case 0x0011:
        return {"DVD-R", false};
    case 0x0012:
        return {"DVD-RAM", false};
    case 0x0013:
        return {"DVD-RW Restricted Overwrite", true};
    case 0x0014:
        return {"DVD-RW Sequential Recording", true};
    case 0x001A:
        return {"DVD+RW", true};
    case 0x001B:
        return {"DVD+R", false};
    case 0x0020:
        return {"DDCD-ROM", false};
    case 0x0021:
        return {"DDCD-R", false};
    case 0x0022:
        return {"DDCD-RW", true};
    case 0x0040:
        return {"BD-ROM", false};
    case 0x0041:
        return {"BD-R Sequential Recording", false};
    case 0x0042:
        // Known by text here, but MediaTypeFromProfile maps 0x0042 to kMediaUnknown.
        return {"BD-R Random Recording", false};
    case 0x0043:
        return {"BD-RE", true};
    // Any unlisted profile, 0 included, gets placeholder text and erasable false.
    default:
        return {"???????", false};
    }
}

}  // namespace corvana
