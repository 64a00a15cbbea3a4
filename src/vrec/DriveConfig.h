// What kind of drive a virtual recorder is: identity, speeds, buffer and the
// answers that differ between real models (so that their quirks can be
// impersonated).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vrec/Media.h"

namespace corvana::vrec {

struct DriveConfig {
    std::string vendor = "CORVANA";
    std::string product = "VIRTUAL DVD-RW";
    std::string revision = "1.00";
    std::string serial = "VREC0000";
    std::uint32_t bufferKiB = 2048;
    // Write speeds in kB/s, fastest first; each medium is limited to its own rating.
    std::vector<std::uint32_t> cdWriteSpeeds{8467, 7056, 5645, 4234, 2822, 1764, 706};
    std::vector<std::uint32_t> dvdWriteSpeeds{22160, 16620, 11080, 8310, 5540, 3324};
    // BD 16x, 12x, 8x, 6x, 4x, 2x (1x = 4495 kB/s).
    std::vector<std::uint32_t> bdWriteSpeeds{71920, 53940, 35960, 26970, 17980, 8990};
    std::uint32_t cdReadMax = 8467;
    std::uint32_t dvdReadMax = 22160;
    std::uint32_t bdReadMax = 53940;
    bool dvd = true;      // takes DVD media at all (false: a CD recorder)
    bool bd = true;       // takes BD media (BD-ROM, BD-R, BD-RE; needs dvd)
    bool dvdPlus = true;  // DVD+R / DVD+RW
    bool dvdRam = true;
    bool dualLayer = true;         // DVD+R DL
    bool testWrite = true;         // simulation on CD and DVD-R/-RW
    bool writer = true;            // false: a reader: no write capabilities, writing commands refused
    bool bufe = true;              // buffer underrun protection
    bool getConfiguration = true;  // MMC-3 drives and later; older ones reject 46h
    bool blockDescriptor = false;  // MODE SENSE answers carry an 8-byte block descriptor
    bool vendorPage30 = false;     // answers mode page 30h (an old underrun-protection page)
    // Length byte of page 2Ah: 0 for the full page with write speed
    // descriptors, or 18h (MMC-2) / 14h (MMC-1) for older drives.
    std::uint8_t capabilitiesPageLength = 0;
    std::uint8_t physicalInterface = 2;  // feature 0001h: 1 SCSI, 2 ATAPI, 7 Serial ATAPI, 8 USB
    // A read-only drive (CD-ROM / DVD-ROM reader): it shows every disc as a
    // pressed one and rejects READ TRACK INFORMATION and the write commands.
    bool readOnly = false;
    // Older ATAPI drives: READ TOC formats 0-2 come from CDB byte 9 bits 7-6 only.
    bool tocFormatInByte9 = false;

    bool SupportsMedium(MediaKind kind) const;
    // Speeds this drive writes the medium at, fastest first (empty for pressed discs).
    std::vector<std::uint32_t> WriteSpeedsFor(MediaKind kind) const;
    std::uint32_t ReadMaxFor(MediaFamily family) const {
        return family == MediaFamily::Cd ? cdReadMax : family == MediaFamily::Bd ? bdReadMax : dvdReadMax;
    }
};

}  // namespace corvana::vrec
