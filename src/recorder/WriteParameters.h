// The write parameters mode page (05h) for each kind of disc, built from the
// page the drive currently holds.
#pragma once

#include <array>
#include <cstdint>

namespace corvana {

constexpr std::size_t kWriteParametersPageSize = 54;
constexpr std::size_t kWriteParametersListSize = 60;  // 8-byte header + page bytes 0-51

struct WriteParametersRequest {
    bool testWrite = false;
    bool underrunProtection = false;
    std::uint8_t mediaType = 0;
    bool closeDisc = false;           // DVD+R DL: close the disc with this session
    bool finalizeDisc = false;        // the component's FinalizeDisc at the time of sending
    bool lastSession = false;         // DVD-R, sequential DVD-RW: no session may follow this one
    bool linkSizeValidQuirk = false;  // drive needs LS_V set
    bool canUnderrunProtect = false;  // CapUnderrunProtection
    bool canTestWrite = false;        // CapTestWrite
    bool capabilitiesBufe = false;    // capabilities page byte 4 bit 7
};

using WriteParamsPage = std::array<std::uint8_t, kWriteParametersPageSize>;

// Turns the drive's current page into the page for the request (MCN, ISRC and
// sub-header bytes are kept as the drive returned them).
WriteParamsPage BuildWriteParametersPage(const WriteParamsPage& current, const WriteParametersRequest& r);

// MODE SELECT (10) parameter list: an all-zero mode parameter header, then page bytes 0-51.
std::array<std::uint8_t, kWriteParametersListSize> WriteParametersList(const WriteParamsPage& page);

}  // namespace corvana
