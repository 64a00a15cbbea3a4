#include "isofs/DeepFolders.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_set>

namespace corvana {
namespace {

// The first of names, else the first name with a numeric tail, that taken
// does not hold.
std::string FreeName(std::initializer_list<std::string> names, const std::unordered_set<std::string>& taken) {
    for (const std::string& name : names)
        if (!taken.count(name)) return name;
    for (unsigned n = 2;; ++n) {
        std::string name = *names.begin() + "_" + std::to_string(n);
        if (!taken.count(name)) return name;
    }
}

}  // namespace

void DeepFolders::Clear() {
    moved_.clear();
    isMoved_.clear();
    extentOrder_.clear();
    isoOrder_.clear();
    isoNumber_.clear();
}

void DeepFolders::Plan(ImageTree& tree, DateTime now) {
    Clear();
    const std::size_t count = tree.DirTable.size();
    if (count == 0) return;
    // Levels in the ISO 9660 tree; IsoDirOrder has every parent before its children.
    std::vector<std::uint32_t> level(count + 1, 1);
    std::vector<std::uint8_t> underMoved(count, 0);
    isMoved_.assign(count, 0);
    for (DirEntry* d : tree.IsoDirOrder) {
        if (d->Parent == d) continue;
        const std::uint32_t parentLevel = level[d->Parent->Index];
        if (parentLevel >= kMaxIsoLevels) {
            isMoved_[d->Index] = 1;
            moved_.push_back(d);
            level[d->Index] = 3;  // under the relocation folder at level 2
        } else {
            level[d->Index] = parentLevel + 1;
        }
        underMoved[d->Index] = isMoved_[d->Index] | underMoved[d->Parent->Index];
    }
    if (moved_.empty()) {
        isMoved_.clear();
        return;
    }
    DirEntry* root = tree.DirTable[0];
    std::unordered_set<std::string> shortNames, longNames;
    for (const FileEntry* e = root->FirstChild; e; e = e->Next) {
        shortNames.insert(e->ShortName);
        longNames.insert(e->LongName);
    }
    movedDir_ = DirEntry{};
    movedEntry_ = FileEntry{};
    movedDir_.ShortName = movedEntry_.ShortName = FreeName({"RR_MOVED"}, shortNames);
    // Readers know the relocation folder by either of these names.
    movedDir_.LongName = movedEntry_.LongName = FreeName({".rr_moved", "rr_moved"}, longNames);
    movedDir_.Parent = movedEntry_.Owner = root;
    movedDir_.Entry = &movedEntry_;
    movedDir_.Index = static_cast<std::uint32_t>(count);
    movedEntry_.Dir = &movedDir_;
    movedEntry_.Attributes = kAttrDirectory;
    movedEntry_.Date = now;
    // Names in the relocation folder: folders of one name from several
    // places get numeric tails there (the placeholders keep theirs).
    std::unordered_set<std::string> taken;
    for (DirEntry* d : moved_) {
        d->ShortName = FreeName({d->ShortName}, taken);
        taken.insert(d->ShortName);
    }

    // Path-table order of the ISO 9660 tree: by parent number, then name.
    std::vector<std::vector<DirEntry*>> children(count + 1);
    for (std::size_t i = 1; i < count; ++i) {
        DirEntry* d = tree.DirTable[i];
        children[isMoved_[i] ? count : d->Parent->Index].push_back(d);
    }
    children[0].push_back(&movedDir_);
    isoOrder_.clear();
    isoOrder_.reserve(count + 1);
    isoOrder_.push_back(root);
    for (std::size_t pos = 0; pos < isoOrder_.size(); ++pos) {
        auto& kids = children[isoOrder_[pos]->Index];
        std::stable_sort(kids.begin(), kids.end(),
                         [](const DirEntry* a, const DirEntry* b) { return a->ShortName < b->ShortName; });
        isoOrder_.insert(isoOrder_.end(), kids.begin(), kids.end());
    }
    extentOrder_.reserve(count + 1);
    extentOrder_.push_back(root);
    extentOrder_.push_back(&movedDir_);
    for (const bool moved : {true, false})
        for (std::size_t i = 1; i < count; ++i)
            if (static_cast<bool>(underMoved[i]) == moved) extentOrder_.push_back(tree.DirTable[i]);

    isoNumber_.assign(count + 1, 0);
    for (std::size_t i = 0; i < isoOrder_.size(); ++i)
        isoNumber_[isoOrder_[i]->Index] = static_cast<std::uint32_t>(i + 1);
}

}  // namespace corvana
