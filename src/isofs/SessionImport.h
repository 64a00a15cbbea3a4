// Reads the directory tree of a session on the disc into the image tree:
// directories become DirEntry records, files FileEntry records marked OnDisc
// that keep their old extents.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "isofs/ImageTree.h"
#include "isofs/SectorReader.h"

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

class SessionImporter {
public:
    SessionImporter(ImageTree& tree, SessionSource& disc) : tree_(tree), disc_(disc) {}

    // session: 1-based, or 0xFF (or anything past the last) for the last one;
    // dir: the directory that receives the tree (nullptr = root). True when a
    // Joliet or primary descriptor was found and its tree read.
    bool ImportSession(std::uint8_t session, DirEntry* dir = nullptr);
    // One directory extent into dir, recursively; true when a record was handled.
    bool ImportJolietDir(std::uint32_t sector, std::uint32_t length, DirEntry* dir);
    bool ImportIsoDir(std::uint32_t sector, std::uint32_t length, DirEntry* dir);

    // Limits against damaged or hostile discs.
    std::uint32_t MaxDepth = 128;                  // directory nesting read
    std::uint64_t MaxDirectorySectors = 1u << 22;  // directory sectors read per import
    // Asked before every directory sector; true stops the import.
    std::function<bool()> Cancelled;

    const ImportGaps& Gaps() const { return gaps_; }

private:
    bool ImportDir(std::uint32_t sector, std::uint32_t length, DirEntry* dir, bool joliet, std::uint32_t depth);

    ImageTree& tree_;
    SessionSource& disc_;
    std::unordered_set<std::uint32_t> visited_;
    std::uint64_t sectorsRead_ = 0;
    ImportGaps gaps_;
    std::uint32_t readableEnd_ = 0;  // 0: unknown
};

}  // namespace corvana
