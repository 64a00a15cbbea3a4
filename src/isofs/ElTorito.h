// El Torito: the boot record volume descriptor and the boot catalogue.
#pragma once

#include <cstdint>

namespace corvana {

// Media type of the default entry for a boot image of that many sectors.
std::uint8_t BootMediaType(std::uint32_t bootImageSectors);
// True when the first 512 bytes of an image are a master boot record with
// exactly one partition: what hard-disk emulation needs to boot.
bool HasSinglePartitionMbr(const std::uint8_t* first512);
// The media type for an image: as BootMediaType, but an image of no floppy
// size without a single-partition master boot record boots without
// emulation (a BIOS would find no disk in it).
std::uint8_t BootMediaTypeFor(std::uint32_t bootImageSectors, const std::uint8_t* first512);
// One 2048-byte boot record volume descriptor.
void WriteBootRecordDescriptor(std::uint8_t* sector, std::uint32_t bootCatalogSector);
// One 2048-byte boot catalogue: validation entry with checksum, default entry.
void WriteBootCatalog(std::uint8_t* sector, std::uint32_t bootImageSector, std::uint32_t bootImageSectors);
void WriteBootCatalog(std::uint8_t* sector, std::uint32_t bootImageSector, std::uint32_t bootImageSectors,
                      std::uint8_t mediaType);

}  // namespace corvana
