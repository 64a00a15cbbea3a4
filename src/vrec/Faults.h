// Faults a test arms on a virtual drive. They live in the drive's state so
// that a fault set by `corvana-vrec fault ...` reaches the program's process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vrec/Sense.h"

namespace corvana::vrec {

struct CommandFault {
    std::uint8_t opcode = 0;
    Sense sense;              // answered with CHECK CONDITION and this sense
    bool hang = false;        // instead: never completes (asynchronous requests only)
    std::uint32_t skip = 0;   // executions of the opcode let through first
    std::uint32_t count = 1;  // executions that fail; 0 = every one
    // Instead: the host adapter lost the drive (unplugged): an adapter error
    // and no sense data.
    bool lost = false;
};

struct ReadFault {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

struct Faults {
    // Every `writeBusyEvery`-th WRITE is refused for `writeBusyPolls` attempts
    // with LONG WRITE IN PROGRESS (or BUSY status), as a drive whose buffer is full.
    std::uint32_t writeBusyEvery = 0;
    std::uint32_t writeBusyPolls = 0;
    bool writeBusyStatus = false;
    std::uint32_t notReadyPolls = 0;  // the next commands answer BECOMING READY
    // The drive was just powered on: the next command that does not pass a
    // unit attention answers POWER ON, RESET (6/29/00), once.
    bool powerOnReset = false;
    std::vector<CommandFault> commands;
    std::vector<ReadFault> unreadable;
    // WRITE stores these blocks altered: they read back without an error,
    // as from a drive that burned the wrong data.
    std::vector<ReadFault> wrongData;
    bool trayOpen = false;  // reports an open tray, the disc is kept
    bool noDisc = false;    // reports no disc, the disc is kept

    bool Any() const {
        return writeBusyEvery || notReadyPolls || powerOnReset || !commands.empty() || !unreadable.empty() ||
               !wrongData.empty() || trayOpen || noDisc;
    }
    bool Unreadable(std::int32_t lba) const {
        for (const ReadFault& f : unreadable)
            if (lba >= f.first && lba <= f.last) return true;
        return false;
    }
    bool WrongData(std::int32_t lba) const {
        for (const ReadFault& f : wrongData)
            if (lba >= f.first && lba <= f.last) return true;
        return false;
    }
};

// Short descriptions for `status` and `fault list`.
std::vector<std::string> DescribeFaults(const Faults& faults);

}  // namespace corvana::vrec
