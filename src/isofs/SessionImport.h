// Reads the directory tree of a session on the disc into the image tree:
// directories become DirEntry records, files FileEntry records marked OnDisc
// that keep their old extents.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "isofs/ImageTree.h"
#include "isofs/ImportGaps.h"
#include "isofs/SectorReader.h"

namespace corvana {

struct RockRidgeFields;

// The first sector past the data of every file the tree keeps from the disc
// (0 when it keeps none): a new session must not start below it.
std::uint64_t ImportedDataEnd(const ImageTree& tree);

class SessionImporter {
public:
    SessionImporter(ImageTree& tree, SessionSource& disc) : tree_(tree), disc_(disc) {}

    // session: 1-based, or 0xFF (or anything past the last) for the last one;
    // dir: the directory that receives the tree (nullptr = root). True when a
    // Joliet or primary descriptor was found and its root read (what the
    // tree leaves out of the rest is in Gaps()). The names are the Rock Ridge
    // ones of the ISO 9660 tree when it has them (with the POSIX attributes
    // and links), else Joliet's, else the ISO 9660 names; a Joliet root that
    // does not read gives the primary tree, a primary root that does not read
    // the Joliet tree (Gaps() says which).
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
    // The root's first sector reads and starts with a directory's "." record.
    bool RootReadable(std::uint32_t sector, std::uint32_t length);
    // The root's "." record starts SUSP and Rock Ridge: the ISO 9660 tree's
    // records then give the POSIX names, attributes and links.
    bool DetectRockRidge(std::uint32_t rootSector);
    // A folder of nothing but relocated folders (RE): the writer's own.
    bool HoldsOnlyRelocated(std::uint32_t sector, std::uint32_t length);
    // The folder a CL record stands for: its length and its "." record's entries.
    bool RelocatedFolder(std::uint32_t sector, std::uint32_t& length, RockRidgeFields& own);
    // Keeps where a gap lies: the folder, or the entry of that name in it.
    void NoteGap(ImportGapKind kind, const DirEntry* dir, std::string_view name = {});

    ImageTree& tree_;
    SessionSource& disc_;
    std::unordered_set<std::uint32_t> visited_;
    std::uint64_t sectorsRead_ = 0;
    ImportGaps gaps_;
    std::uint32_t readableEnd_ = 0;  // 0: unknown
    bool rockRidge_ = false;         // the ISO 9660 tree is read with its Rock Ridge entries
    std::uint8_t suspSkip_ = 0;      // SP's bytes to skip in every system-use area
};

}  // namespace corvana
