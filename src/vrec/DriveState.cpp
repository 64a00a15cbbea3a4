#include "vrec/DriveState.h"

#include "vrec/Bytes.h"

namespace corvana::vrec {

std::array<std::uint8_t, kWritePageLength + 2> DefaultWritePage() {
    std::array<std::uint8_t, kWritePageLength + 2> p{};
    p[0] = 0x05;
    p[1] = kWritePageLength;
    p[2] = 0x40 | 0x01;  // BUFE, track at once
    p[3] = 0x04;         // multi-session 00b, data track recorded uninterrupted
    p[4] = 8;            // Mode 1, 2048 bytes
    Put16(&p[14], 150);  // audio pause length
    return p;
}

void MatchWritePageToConfig(DriveState& state) {
    // A drive without underrun protection can never report BUFE as set: the bit
    // is not changeable on such a drive, so a set bit would make every MODE
    // SELECT of its own page fail.
    if (!state.config.bufe) state.writePage[2] &= static_cast<std::uint8_t>(~0x40);
}

DriveState DriveState::Default() {
    DriveState s;
    s.writePage = DefaultWritePage();
    return s;
}

}  // namespace corvana::vrec
