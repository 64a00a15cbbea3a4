#include <algorithm>
#include <string>
#include <vector>

#include "isofs/ImageLayout.h"

namespace corvana {

// Path-table order: the root, then every directory by its parent's number and
// within one parent by ShortName bytes (unsigned, a prefix first). Numbers
// depend on the parents' numbers, so a breadth-first walk that visits each
// folder's sub-directories sorted by name gives exactly that order in one
// pass. Equal names in one folder keep their creation order.
void NumberDirectories(ImageTree& tree) {
    const std::size_t count = tree.DirTable.size();
    if (count == 0) return;
    std::vector<std::vector<DirEntry*>> children(count);
    for (std::size_t i = 1; i < count; ++i) {
        DirEntry* d = tree.DirTable[i];
        children[d->Parent->Index].push_back(d);
    }
    std::vector<DirEntry*> order;
    order.reserve(count);
    order.push_back(tree.DirTable[0]);
    for (std::size_t pos = 0; pos < order.size(); ++pos) {
        auto& kids = children[order[pos]->Index];
        // std::string compares char_traits<char>, i.e. as unsigned bytes.
        std::stable_sort(kids.begin(), kids.end(),
                         [](const DirEntry* a, const DirEntry* b) { return a->ShortName < b->ShortName; });
        order.insert(order.end(), kids.begin(), kids.end());
    }
    for (std::size_t i = 0; i < order.size(); ++i) order[i]->Number = static_cast<std::uint32_t>(i + 1);
    tree.IsoDirOrder = order;
    tree.JolietDirOrder = std::move(order);
}

}  // namespace corvana
