/*
 * Reads fields of an ISO 9660 primary volume descriptor: the text fields shown in the details
 * panel, and the volume space size in sectors.
 */
#include "app/flows/SessionInfo.h"

namespace corvana::app {

namespace {

// Takes up to width bytes and stops at the first NUL. It decodes them as UTF-8 and trims the space
// padding, so a field made only of spaces gives an empty string.
QString Field(const std::uint8_t* sector, int offset, int width) {
    int length = 0;
    while (length < width && sector[offset + length] != 0) ++length;
    return QString::fromUtf8(reinterpret_cast<const char*>(sector + offset), length).trimmed();
}

}  // namespace

std::uint32_t VolumeSpaceSize(const std::uint8_t* sector) {
    // A little-endian 32-bit value from bytes 80 to 83: the bytes 00 10 00 00 give 4096 sectors.
    return std::uint32_t(sector[80]) | (std::uint32_t(sector[81]) << 8) | (std::uint32_t(sector[82]) << 16) |
           (std::uint32_t(sector[83]) << 24);
}

PDInfo PDInfoFromDescriptor(const std::uint8_t* sector, int session) {
    PDInfo info;
    info.volume = Field(sector, 40, 32);
    info.volumeSet = Field(sector, 190, 128);
    info.publisher = Field(sector, 318, 128);
    info.preparer = Field(sector, 446, 128);
    info.application = Field(sector, 574, 128);
    info.copyright = Field(sector, 702, 37);
    const QString date = Field(sector, 813, 17);
    if (date.size() >= 14) {
        info.creationDate = date.mid(6, 2) + QLatin1Char('.') + date.mid(4, 2) + QLatin1Char('.') + date.left(4) +
                            QLatin1Char(' ') + date.mid(8, 2) + QLatin1Char(':') + date.mid(10, 2) + QLatin1Char(':') +
                            date.mid(12, 2);
    }
    info.session = static_cast<std::uint32_t>(session);
    return info;
}

}  // namespace corvana::app
