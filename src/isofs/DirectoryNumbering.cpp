#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "isofs/ImageLayout.h"
#include "isofs/Names.h"

namespace corvana {

namespace {

// name with a numeric tail ("_2") put at the end of its stem, over the stem's
// last characters so that the name keeps its length where it can.
std::string WithTail(const std::string& name, bool isFile, unsigned n) {
    const std::size_t dot = isFile ? name.rfind('.') : std::string::npos;
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string tail = "_" + std::to_string(n);
    std::size_t keep = stem.size() > tail.size() ? stem.size() - tail.size() : 0;
    // Never half a UTF-8 character (names of imported entries may hold them).
    while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return stem.substr(0, keep) + tail + ext;
}

std::size_t Bytes(std::string_view s) { return s.size(); }
std::size_t Utf16Units(std::string_view s) { return Utf16Length(s); }

// name cut to at most max of measure (bytes, UTF-16 units), whole
// characters, a file's extension kept where it can be.
std::string Cut(const std::string& name, bool isFile, std::size_t max, std::size_t (*measure)(std::string_view)) {
    if (measure(name) <= max) return name;
    const std::size_t dot = isFile ? name.rfind('.') : std::string::npos;
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    if (measure(ext) > max / 2) ext.clear();
    const std::size_t room = max - measure(ext);
    const std::size_t stemEnd = name.size() - ext.size();
    std::size_t keep = 0, used = 0;
    while (keep < stemEnd) {
        std::size_t next = keep + 1;
        while (next < stemEnd && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
        const std::size_t more = measure(std::string_view(name).substr(keep, next - keep));
        if (used + more > room) break;
        used += more;
        keep = next;
    }
    return name.substr(0, keep) + ext;
}

// The longest Joliet name a record holds: 34 + 2 x 110 = 254 bytes, a
// file's ";1" included.
std::size_t MaxJolietUnits(bool isFile) { return isFile ? kMaxLongNameChars : kMaxLongNameChars + 2; }

}  // namespace

void MakeShortNamesUnique(ImageTree& tree, std::size_t maxIdentifier) {
    for (DirEntry* dir : tree.DirTable) {
        if (!dir) continue;
        std::unordered_set<std::string> taken;
        for (FileEntry* e = dir->FirstChild; e; e = e->Next) {
            if (maxIdentifier) {
                const bool isFile = !e->IsDirectory();
                e->ShortName = Cut(e->ShortName, isFile, maxIdentifier - (isFile ? 2 : 0), Bytes);
            }
            // A local file's name may hold control characters; no identifier
            // may, nor a ";" before the version that readers cut it at.
            for (char& c : e->ShortName)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ';') c = '_';
            if (e->Dir) e->Dir->ShortName = e->ShortName;
            taken.insert(e->ShortName);
        }
        std::unordered_set<std::string> seen;
        for (FileEntry* e = dir->FirstChild; e; e = e->Next) {
            if (seen.insert(e->ShortName).second) continue;
            // The first entry keeps its name; a later one of the same name
            // gets the first free numeric tail.
            std::string name;
            for (unsigned n = 2;; ++n) {
                name = WithTail(e->ShortName, !e->IsDirectory(), n);
                if (!taken.count(name)) break;
            }
            taken.insert(name);
            seen.insert(name);
            e->ShortName = name;
            if (e->Dir) e->Dir->ShortName = name;
        }
    }
}

void MakeJolietNamesUnique(ImageTree& tree) {
    tree.JolietRenames.clear();
    for (DirEntry* dir : tree.DirTable) {
        if (!dir) continue;
        // Only a name Joliet cannot spell, or one too long for its record
        // (an entry of another program's session), can collide.
        struct Changed {
            FileEntry* e;
            std::string name;
            bool cut;  // the writer spells a replaced name itself, not a cut one
        };
        std::vector<Changed> changed;
        for (FileEntry* e = dir->FirstChild; e; e = e->Next) {
            std::string name = JolietReplaced(e->LongName);
            const std::string& spelled = name.empty() ? e->LongName : name;
            const std::size_t max = MaxJolietUnits(!e->IsDirectory());
            const bool cut = Utf16Length(spelled) > max;
            if (cut) name = Cut(spelled, !e->IsDirectory(), max, Utf16Units);
            if (!name.empty()) changed.push_back({e, std::move(name), cut});
        }
        if (changed.empty()) continue;
        // Names that need no change keep theirs; a changed one that meets a
        // name already taken gets the first free numeric tail.
        std::unordered_set<std::string> taken;
        for (FileEntry* e = dir->FirstChild; e; e = e->Next) taken.insert(e->LongName);
        for (auto& [e, name, cut] : changed) taken.erase(e->LongName);
        for (auto& [e, name, cut] : changed) {
            const bool isFile = !e->IsDirectory();
            const bool clash = taken.count(name) != 0;
            if (clash) {
                const std::size_t dot = isFile ? name.rfind('.') : std::string::npos;
                const std::string fullStem = dot == std::string::npos ? name : name.substr(0, dot);
                const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
                for (unsigned n = 2;; ++n) {
                    const std::string tail = "_" + std::to_string(n) + ext;
                    // Within the longest name a directory record holds; never
                    // half a UTF-8 character.
                    std::string stem = fullStem;
                    while (!stem.empty() && Utf16Length(stem) + Utf16Length(tail) > MaxJolietUnits(isFile)) {
                        while ((static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80 && stem.size() > 1)
                            stem.pop_back();
                        stem.pop_back();
                    }
                    std::string candidate = stem + tail;
                    if (!taken.count(candidate)) {
                        name = std::move(candidate);
                        break;
                    }
                }
            }
            if (clash || cut) {
                tree.JolietRenames[e] = name;
                if (e->Dir) tree.JolietRenames[e->Dir] = name;
            }
            taken.insert(name);
        }
    }
}

// Path-table order: the root, then every directory by its parent's number and
// within one parent by ShortName bytes (unsigned, a prefix first). Numbers
// depend on the parents' numbers, so a breadth-first walk that visits each
// folder's sub-directories sorted by name gives exactly that order in one
// pass. Equal names in one folder keep their creation order.
void NumberDirectories(ImageTree& tree, std::size_t maxIdentifier) {
    MakeShortNamesUnique(tree, maxIdentifier);
    MakeJolietNamesUnique(tree);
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
