// Everything a virtual drive keeps between commands and between processes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "vrec/Disc.h"
#include "vrec/DriveConfig.h"
#include "vrec/Faults.h"
#include "vrec/Sense.h"

namespace corvana::vrec {

constexpr std::size_t kWritePageLength = 0x32;  // page 05h, bytes after the length byte

// A long operation started with the immediate bit: the drive is busy until it ends.
struct LongOp {
    enum class Kind { None, Blank, Format, Close, Sync };
    Kind kind = Kind::None;
    Sense sense;                   // what commands are answered with meanwhile
    std::uint32_t totalPolls = 0;  // instant mode: commands it lasts
    std::uint32_t remainingPolls = 0;
    std::uint64_t startUs = 0;  // real-time mode: when it runs
    std::uint64_t endUs = 0;
    bool realTime = false;
    bool Active() const { return kind != Kind::None; }
};

struct DriveState {
    DriveConfig config;
    std::optional<Disc> disc;
    bool trayOpen = false;
    bool preventRemoval = false;
    // Bumped whenever a disc is loaded; every initiator that has not seen the
    // new value gets one UNIT ATTENTION.
    std::uint64_t mediumGeneration = 0;
    std::array<std::uint8_t, kWritePageLength + 2> writePage{};
    std::uint32_t readSpeedRequest = 0xFFFF;  // kB/s asked by SET CD SPEED / SET STREAMING (FFFFh: maximum)
    std::uint32_t writeSpeedRequest = 0xFFFF;
    Faults faults;
    std::uint64_t writeCommands = 0;  // WRITEs accepted, for the busy fault
    std::uint32_t busyRemaining = 0;  // refusals left of the current busy window
    std::uint64_t busyArmedFor = 0;   // the WRITE (by count) whose busy window was opened
    LongOp op;
    std::uint64_t underruns = 0;  // recovered (BUFE) and fatal together
    std::uint64_t fatalUnderruns = 0;
    bool logToFile = false;  // append every command to the drive's log file

    static DriveState Default();
};

// The default write parameters page: TAO, Mode 1, multi-session closed, BUFE on.
std::array<std::uint8_t, kWritePageLength + 2> DefaultWritePage();
// Clears what the drive's configuration does not allow in its current write page.
void MatchWritePageToConfig(DriveState& state);

}  // namespace corvana::vrec
