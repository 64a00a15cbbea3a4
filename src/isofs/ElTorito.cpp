/*
 * Builds El Torito boot structures: BootMediaTypeFor picks the default entry's media type from the
 * image's 2048-byte sector count, and falls back to no emulation when a hard-disk-sized image
 * lacks a single-partition master boot record. The descriptor points readers at the catalogue
 * sector, and the catalogue's default entry points at the image sector.
 */
#include "isofs/ElTorito.h"

#include <cstring>

#include "isofs/IsoBytes.h"

namespace corvana {

std::uint8_t BootMediaType(std::uint32_t sectors) {
    switch (sectors) {
    case 1:
        return 0;  // no emulation: a boot sector
    case 600:
        return 1;  // 1.2 MB diskette
    // 720 sectors × 2048 bytes = 1,474,560 bytes, the 1.44 MB diskette size; the other cases scale
    // the same way.
    case 720:
        return 2;  // 1.44 MB diskette
    case 1440:
        return 3;  // 2.88 MB diskette
    default:
        return 4;  // hard disk
    }
}

bool HasSinglePartitionMbr(const std::uint8_t* b) {
    // Needs at least 512 readable bytes: the signature sits at 510–511 and four 16-byte partition
    // entries start at 446.
    if (b == nullptr || b[510] != 0x55 || b[511] != 0xAA) return false;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* entry = b + 446 + 16 * i;
        // Status 00h or 80h; a type byte of 0 is an empty slot.
        if (entry[0] != 0x00 && entry[0] != 0x80) return false;
        if (entry[4] != 0) ++used;
    }
    return used == 1;
}

std::uint8_t BootMediaTypeFor(std::uint32_t sectors, const std::uint8_t* first512) {
    const std::uint8_t media = BootMediaType(sectors);
    // For example, a 1000-sector image maps to 4, but without a one-partition MBR it gets 0.
    if (media == 4 && !HasSinglePartitionMbr(first512)) return 0;
    return media;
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
    WriteBootCatalog(p, bootImageSector, bootImageSectors, BootMediaType(bootImageSectors));
}

void WriteBootCatalog(std::uint8_t* p, std::uint32_t bootImageSector, std::uint32_t bootImageSectors,
                      std::uint8_t media) {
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
    // The checksum field at 28 is still zero here, so storing the negated sum makes all sixteen
    // words total zero.
    for (int i = 0; i < 32; i += 2) sum = static_cast<std::uint16_t>(sum + iso::Le16(p + i));
    iso::PutLe16(p + 28, static_cast<std::uint16_t>(-sum));
    // Default entry.
    const bool noEmulation = media == 0;
    p[32] = 0x88;
    p[33] = media;
    iso::PutLe16(p + 34, noEmulation ? 0x07C0 : 0);
    p[36] = noEmulation ? 6 : 0;
    iso::PutLe16(p + 38, noEmulation ? 4 : 1);
    iso::PutLe32(p + 40, bootImageSector);
}

}  // namespace corvana
