#include "isofs/ElTorito.h"

#include <cstring>

#include "isofs/IsoBytes.h"

namespace corvana {

std::uint8_t BootMediaType(std::uint32_t sectors) {
    switch (sectors) {
    case 1: return 0;     // no emulation: a boot sector
    case 600: return 1;   // 1.2 MB diskette
    case 720: return 2;   // 1.44 MB diskette
    case 1440: return 3;  // 2.88 MB diskette
    default: return 4;    // hard disk
    }
}

void WriteBootRecordDescriptor(std::uint8_t* p, std::uint32_t bootCatalogSector) {
    std::memset(p, 0, 2048);
    p[0] = 0;
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
    static const char kSystem[] = "EL TORITO SPECIFICATION";
    std::memcpy(p + 7, kSystem, sizeof kSystem - 1);
    iso::PutLe32(p + 71, bootCatalogSector);
}

void WriteBootCatalog(std::uint8_t* p, std::uint32_t bootImageSector, std::uint32_t bootImageSectors) {
    std::memset(p, 0, 2048);
    // Validation entry.
    p[0] = 1;
    p[1] = 0;  // 80x86
    if (bootImageSectors == 1) {
        static const char kId[] = "Tevko Boot Record";
        std::memcpy(p + 4, kId, sizeof kId - 1);
    }
    p[30] = 0x55;
    p[31] = 0xAA;
    std::uint16_t sum = 0;
    for (int i = 0; i < 32; i += 2) sum = static_cast<std::uint16_t>(sum + iso::GetLe16(p + i));
    iso::PutLe16(p + 28, static_cast<std::uint16_t>(-sum));
    // Default entry.
    const std::uint8_t media = BootMediaType(bootImageSectors);
    const bool noEmulation = media == 0;
    p[32] = 0x88;
    p[33] = media;
    iso::PutLe16(p + 34, noEmulation ? 0x07C0 : 0);
    p[36] = noEmulation ? 6 : 0;
    iso::PutLe16(p + 38, noEmulation ? 4 : 1);
    iso::PutLe32(p + 40, bootImageSector);
}

}  // namespace corvana
