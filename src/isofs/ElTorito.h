// El Torito: the boot record volume descriptor and the boot catalogue.
#pragma once

#include <cstdint>

namespace corvana {

// Media type of the default entry for a boot image of that many sectors.
std::uint8_t BootMediaType(std::uint32_t bootImageSectors);
// One 2048-byte boot record volume descriptor.
void WriteBootRecordDescriptor(std::uint8_t* sector, std::uint32_t bootCatalogSector);
// One 2048-byte boot catalogue: validation entry with checksum, default entry.
void WriteBootCatalog(std::uint8_t* sector, std::uint32_t bootImageSector, std::uint32_t bootImageSectors);

}  // namespace corvana
