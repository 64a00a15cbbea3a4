// Folders deeper than the eight levels ISO 9660 allows (the root is level
// one): with Rock Ridge they move, in the ISO 9660 tree only, into one folder
// at the root ("RR_MOVED", POSIX name ".rr_moved") as Linux readers expect:
// a placeholder record with CL stays at the folder's place, the moved
// folder's record carries RE and its ".." record PL. The Joliet tree and the
// image tree itself keep their shape.
#pragma once

#include <cstdint>
#include <vector>

#include "isofs/DateTime.h"
#include "isofs/ImageTree.h"

namespace corvana {

inline constexpr std::uint32_t kMaxIsoLevels = 8;

class DeepFolders {
public:
    // Finds the folders to move (after NumberDirectories) and the ISO 9660
    // tree's path-table order; nothing moves when the tree is shallow enough.
    void Plan(ImageTree& tree, DateTime now);
    void Clear();

    bool Active() const { return !moved_.empty(); }
    // The relocation folder (Index one past the tree's last folder).
    DirEntry* MovedDir() { return &movedDir_; }
    const DirEntry* MovedDir() const { return &movedDir_; }
    // The moved folders, in the order of their records in the relocation folder.
    const std::vector<DirEntry*>& Moved() const { return moved_; }
    bool IsMoved(const DirEntry* d) const { return Active() && d->Index < isMoved_.size() && isMoved_[d->Index]; }
    // The folder whose extent holds d's record in the ISO 9660 tree.
    const DirEntry* IsoParent(const DirEntry* d) const { return IsMoved(d) ? &movedDir_ : d->Parent; }
    // The ISO 9660 tree's path-table order and numbers (by Index).
    const std::vector<DirEntry*>& IsoOrder() const { return isoOrder_; }
    std::uint32_t IsoNumber(const DirEntry* d) const { return isoNumber_[d->Index]; }
    // The ISO 9660 directory extents in sector order: the root, the relocation
    // folder and everything it holds, then the others in DirTable order.
    // (libarchive, which reads the image in one pass, joins a folder moved
    // out of a moved folder only while the outer one is not yet joined.)
    const std::vector<DirEntry*>& ExtentOrder() const { return extentOrder_; }

private:
    DirEntry movedDir_;
    FileEntry movedEntry_;
    std::vector<DirEntry*> moved_;
    std::vector<std::uint8_t> isMoved_;
    std::vector<DirEntry*> isoOrder_;
    std::vector<std::uint32_t> isoNumber_;
    std::vector<DirEntry*> extentOrder_;
};

}  // namespace corvana
