// What an import of a session's tree left out: its own header, so that the
// interfaces that report it need not pull in the image tree.
#pragma once

#include <cstdint>

namespace corvana {

// What an import left out of the tree, by reason. A tree with gaps must not
// be shown or extracted as if it were the whole session.
struct ImportGaps {
    std::uint32_t unreadableSectors = 0;  // directory sectors that did not read
    std::uint32_t tooDeep = 0;            // folders below the nesting limit, not read
    std::uint32_t repeatedFolders = 0;    // folders pointing at an extent read already (loops)
    std::uint32_t damagedRecords = 0;     // records that overrun themselves or point nowhere
    std::uint32_t longNames = 0;          // names longer than a record may hold
    std::uint32_t sameNames = 0;          // entries whose name the folder holds already
    std::uint32_t refusedNames = 0;       // names the tree cannot hold
    std::uint32_t overLimit = 0;          // entries past the tree's file or folder limit
    std::uint32_t pastEnd = 0;            // files whose data runs past the end of the disc
    bool directoryBudget = false;         // reading stopped at the directory-sector budget
    bool cancelled = false;               // reading stopped on request

    std::uint32_t Entries() const {
        return unreadableSectors + tooDeep + repeatedFolders + damagedRecords + longNames + sameNames + refusedNames +
               overLimit + pastEnd;
    }
    bool Any() const { return Entries() > 0 || directoryBudget || cancelled; }
};

}  // namespace corvana
