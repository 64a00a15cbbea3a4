// Reads the directory tree of a session on the disc into the image tree:
// directories become DirEntry records, files FileEntry records marked OnDisc
// that keep their old extents.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "isofs/ImageTree.h"
#include "isofs/ImportGaps.h"
#include "isofs/SectorReader.h"

namespace corvana {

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
