/*
 * Builds and keeps the in-memory tree of folders and files for an image. ResetImageTree empties
 * every table and recreates the root; AddDirectory, AddFolder and AddFile check names against the
 * directory-record limits and the directory and file limits, then link each new entry at the end
 * of its parent's child list. The private Index keeps an upper-cased path map for directories and
 * an open-addressing table of children, so FindDirectory and FindChild answer without scanning.
 * Each successful change and each reset bumps revision_. SetSource stores a source folder string
 * once for entries added in a row from the same folder.
 */
#include "isofs/ImageTree.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <sys/stat.h>

#include "isofs/Names.h"

namespace corvana {
namespace {

// Caps what the tables reserve up front, so a very large file or directory limit does not allocate
// all of it at reset.
constexpr std::size_t kReserveCap = 1u << 20;

// ASCII-case-insensitive hash of a name inside one folder, as FindChild compares.
std::uint64_t ChildHash(const DirEntry* dir, std::string_view name) {
    // The seed is mixed with the folder's Index, so one name in two folders hashes differently;
    // only a-z are folded, exactly as SameNameIgnoringAsciiCase folds, or namesakes would land in
    // different probe chains.
    std::uint64_t h = 1469598103934665603ull ^ (std::uint64_t{dir->Index} * 0x9E3779B97F4A7C15ull);
    for (char c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    // Find keeps only the low bits (hash & mask), so the high bits are folded down before use.
    return h ^ (h >> 29);
}

// Only ASCII letters are folded; bytes of UTF-8 characters are compared as they are.
bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Output longer than the buffer is cut by snprintf.
std::string FormatNumber(const char* format, std::uint32_t value) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(value));
    return buf;
}

}  // namespace

// FindDirectory and FindChild return the first match of a linear scan; these
// indexes give the same answers without the scan, which keeps filling a folder
// of hundreds of thousands of files linear.
struct ImageTree::Index {
    // Upper-cased path key -> first directory (creation order) with that key.
    std::unordered_map<std::string, DirEntry*> dirs;

    // Folder + name (ASCII case ignored) -> the first entry of the child list
    // with that name: an open-addressing table with linear probing, no
    // allocation per entry. Later entries of the same name (only a handler's
    // renaming makes them) wait in `more`, in child-list order.
    struct Slot {
        std::uint64_t hash = 0;
        FileEntry* entry = nullptr;
    };
    std::vector<Slot> slots;
    std::size_t used = 0;
    std::unordered_map<FileEntry*, std::vector<FileEntry*>> more;

    // The size stays a power of two so that hash & mask picks a slot; an expected 64 gives 128
    // slots.
    explicit Index(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots.resize(capacity);
    }

    // Returns the slot holding this folder and name, or the first empty slot of the chain. It ends
    // because AddChild keeps at most half the slots used, so the chain always reaches an empty
    // one.
    std::size_t Find(std::uint64_t hash, const DirEntry* dir, std::string_view name) const {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (!s.entry) return i;
            if (s.hash == hash && s.entry->Owner == dir && SameNameIgnoringAsciiCase(s.entry->LongName, name)) return i;
        }
    }

    // An empty slot holds nullptr, which is the "not found" answer.
    FileEntry* Lookup(const DirEntry* dir, std::string_view name) const {
        return slots[Find(ChildHash(dir, name), dir, name)].entry;
    }

    // Swaps in a table twice as large and re-files each entry from its stored hash, without
    // recomputing the hash.
    void Grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& s : old) {
            if (!s.entry) continue;
            std::size_t i = s.hash & mask;
            while (slots[i].entry) i = (i + 1) & mask;
            slots[i] = s;
        }
    }

    // Position is the entry's place in its parent's child list, given by AppendChild.
    static bool Before(const FileEntry* a, const FileEntry* b) { return a->Position < b->Position; }

    void AddChild(FileEntry* e) {
        // Growing before the insert keeps used * 2 <= size: with 128 slots and 64 used, (64 + 1) *
        // 2 = 130 > 128, so the table grows to 256.
        if ((used + 1) * 2 > slots.size()) Grow();
        const std::uint64_t hash = ChildHash(e->Owner, e->LongName);
        Slot& slot = slots[Find(hash, e->Owner, e->LongName)];
        if (!slot.entry) {
            slot = {hash, e};
            ++used;
            return;
        }
        FileEntry* first = slot.entry;
        // The slot always holds the earliest namesake by Position; a new, earlier one takes the
        // slot and the waiting list is re-keyed under it, with the old holder at its front.
        if (Before(e, first)) {
            std::vector<FileEntry*> rest;
            auto it = more.find(first);
            if (it != more.end()) {
                rest = std::move(it->second);
                more.erase(it);
            }
            rest.insert(rest.begin(), first);
            more[e] = std::move(rest);
            slot.entry = e;
        } else {
            auto& rest = more[first];
            // upper_bound keeps the waiting list in child-list order.
            rest.insert(std::upper_bound(rest.begin(), rest.end(), e, Before), e);
        }
    }

    // Removes e, filed under the name it had.
    void RemoveChild(FileEntry* e, std::string_view oldName) {
        // The entry is found under the name it was filed with, so a caller must remove it before
        // changing LongName.
        const std::size_t at = Find(ChildHash(e->Owner, oldName), e->Owner, oldName);
        FileEntry* first = slots[at].entry;
        if (!first) return;
        // Not the slot holder: the entry can only be in the holder's waiting list.
        if (first != e) {
            auto it = more.find(first);
            if (it != more.end()) std::erase(it->second, e);
            return;
        }
        auto it = more.find(e);
        // The next namesake takes over the same slot, so no probe chain changes; the rest of the
        // list is re-keyed under it.
        if (it != more.end() && !it->second.empty()) {
            std::vector<FileEntry*> rest = std::move(it->second);
            more.erase(it);
            slots[at].entry = rest.front();
            rest.erase(rest.begin());
            if (!rest.empty()) more[slots[at].entry] = std::move(rest);
            return;
        }
        if (it != more.end()) more.erase(it);
        // Backward-shift deletion keeps every probe chain unbroken.
        const std::size_t mask = slots.size() - 1;
        std::size_t hole = at;
        for (std::size_t i = (at + 1) & mask; slots[i].entry; i = (i + 1) & mask) {
            const std::size_t home = slots[i].hash & mask;
            // Move it into the hole when the hole lies between its home and i.
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                slots[hole] = slots[i];
                hole = i;
            }
        }
        slots[hole] = Slot{};
        --used;
    }
};

// Starts with room for 65535 files and 8191 directories.
ImageTree::ImageTree() { ResetImageTree(65535, 8191); }

ImageTree::~ImageTree() = default;

void ImageTree::Report(const std::string& text, int kind) const {
    if (ReportMessage) ReportMessage(text, kind);
}

DateTime ImageTree::NowValue() const { return Now ? Now() : CurrentDateTime(); }

bool ImageTree::ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs) {
    // OnReset runs before anything is cleared, so it still sees the old tree.
    ++revision_;
    TimeZoneOffset = LocalTimeZoneOffset15();
    if (OnReset) OnReset();
    DirTable.clear();
    IsoDirOrder.clear();
    JolietDirOrder.clear();
    FileTable.clear();
    // shrink_to_fit gives back the memory of a large earlier tree before the new, capped
    // reservations.
    DirTable.shrink_to_fit();
    IsoDirOrder.shrink_to_fit();
    JolietDirOrder.shrink_to_fit();
    FileTable.shrink_to_fit();
    dirStore_.clear();
    fileStore_.clear();
    sources_.clear();
    lastSource_ = nullptr;
    linkTargets_.clear();
    // The root always exists, whatever the directory limit.
    maxDirs_ = std::max<std::uint32_t>(maxDirs, 1);
    maxFiles_ = maxFiles;
    const std::size_t dirReserve = std::min<std::size_t>(maxDirs_, kReserveCap);
    DirTable.reserve(dirReserve);
    IsoDirOrder.reserve(dirReserve);
    JolietDirOrder.reserve(dirReserve);
    FileTable.reserve(std::min<std::size_t>(maxFiles_, kReserveCap));
    // The child table starts small (128 slots) and doubles as files are added.
    index_ = std::make_unique<Index>(64);
    index_->dirs.reserve(dirReserve);

    // Cannot fail: the tables are empty and maxDirs_ is at least 1, so the root always gets Index
    // 0. It has no FileEntry and is not put in index_->dirs; FindDirectory answers "\\" itself.
    DirEntry* root = NewDirEntry();
    root->PathKey = "\\";
    root->ShortName = "CD_ROOT";
    root->LongName = "CD Root Directory";
    // A root that is its own parent is where DirPathKey stops walking.
    root->Parent = root;
    return true;
}

DirEntry* ImageTree::NewDirEntry() {
    // At the limit the message is reported with kind 3 and nullptr returned; the callers rely on
    // this null.
    if (DirTable.size() >= maxDirs_) {
        Report(">>> " + FormatNumber("Максимальное количество каталогов - %u", maxDirs_), 3);
        return nullptr;
    }
    DirEntry* d = &dirStore_.emplace_back();
    // Index is the place in DirTable, and ChildHash mixes it into every child hash of the folder.
    d->Index = static_cast<std::uint32_t>(DirTable.size());
    DirTable.push_back(d);
    // Both path-table orders get the new directory in creation order; NumberDirectories sorts them
    // later.
    IsoDirOrder.push_back(d);
    JolietDirOrder.push_back(d);
    return d;
}

FileEntry* ImageTree::NewFileEntry() {
    if (FileTable.size() >= maxFiles_) {
        Report(FormatNumber("Максимальное количество файлов - %u", maxFiles_), 3);
        return nullptr;
    }
    FileEntry* f = &fileStore_.emplace_back();
    FileTable.push_back(f);
    return f;
}

void ImageTree::AppendChild(DirEntry* parent, FileEntry* entry) {
    entry->Owner = parent;
    // ChildCount only grows, so Positions in one folder are unique and increasing.
    entry->Position = parent->ChildCount++;
    entry->Next = nullptr;
    if (parent->LastChild)
        parent->LastChild->Next = entry;
    else
        parent->FirstChild = entry;
    parent->LastChild = entry;
}

std::string ImageTree::DirPathKey(const DirEntry* dir) {
    std::vector<const DirEntry*> chain;
    // Collects the chain from dir up to the root, which is excluded. For folder B inside A this
    // gives "\\A\\B"; the root alone gives "\\".
    for (const DirEntry* d = dir; d && d->Parent != d; d = d->Parent) chain.push_back(d);
    std::string key;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) key += "\\" + (*it)->LongName;
    return key.empty() ? "\\" : AsciiUpper(key);
}

// Rebuilds the full path from the shared folder part: "/x/" with LongName "README." in the
// without-dot form gives "/x/README".
std::string FileEntry::SourcePath() const {
    if (!Source) return {};
    switch (SourceKind) {
    case SourceForm::FolderAndLongName:
        return *Source + LongName;
    case SourceForm::FolderAndLongNameWithoutDot:
        return *Source + LongName.substr(0, LongName.size() - 1);
    case SourceForm::WholePath:
        break;
    }
    return *Source;
}

void ImageTree::SetSource(FileEntry* entry, std::string_view path) {
    entry->Source = nullptr;
    entry->SourceKind = FileEntry::SourceForm::WholePath;
    if (path.empty()) return;
    // Example: path "/home/u/README" for LongName "README." keeps "/home/u/" and selects
    // FolderAndLongNameWithoutDot; a last part that matches neither form keeps the whole path.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view longName = entry->LongName;
    std::string_view kept = path;
    if (!name.empty() && name == longName) {
        entry->SourceKind = FileEntry::SourceForm::FolderAndLongName;
        kept.remove_suffix(name.size());
    } else if (!name.empty() && longName.size() == name.size() + 1 && longName.back() == '.' &&
               longName.starts_with(name)) {
        entry->SourceKind = FileEntry::SourceForm::FolderAndLongNameWithoutDot;
        kept.remove_suffix(name.size());
    }
    // Only the previous string is compared, so consecutive entries from one folder share a single
    // stored string.
    if (!lastSource_ || *lastSource_ != kept) lastSource_ = &sources_.emplace_back(kept);
    entry->Source = lastSource_;
}

DirEntry* ImageTree::FindDirectory(std::string_view path) const {
    if (path.empty() || path == "\\") return RootDir();
    // One trailing backslash is dropped and the key upper-cased, to match PathKey.
    if (path.back() == '\\') path.remove_suffix(1);
    auto it = index_->dirs.find(AsciiUpper(path));
    return it == index_->dirs.end() ? nullptr : it->second;
}

FileEntry* ImageTree::FindChild(const DirEntry* parent, std::string_view longName) const {
    if (!parent) return nullptr;
    return index_->Lookup(parent, longName);
}

const std::string* ImageTree::LinkTarget(const FileEntry* entry) const {
    const auto it = linkTargets_.find(entry);
    return it == linkTargets_.end() ? nullptr : &it->second;
}

// The root has no Entry, so nothing is stored for it.
void ImageTree::SetDirectoryPosix(DirEntry* dir, const PosixAttributes& posix) {
    if (dir && dir->Entry) dir->Entry->Posix = posix;
}

namespace {

bool FitsDirectoryRecord(const std::string& shortName, const std::string& longName, bool isFile) {
    // Files count two more characters, for the ";1" version suffix; both the ISO 9660 and the
    // Joliet record must fit.
    const std::size_t isoBytes = shortName.size() + (isFile ? 2 : 0);
    const std::size_t jolietUnits = Utf16Length(longName) + (isFile ? 2 : 0);
    return IsoRecordLength(isoBytes) <= kMaxDirectoryRecord && JolietRecordLength(jolietUnits) <= kMaxDirectoryRecord;
}

// An entry of the disc's session keeps its whole POSIX name: the layout cuts
// its Joliet name to fit, only the ISO 9660 identifier must fit as it is.
bool FitsDiscRecord(const std::string& shortName, std::string_view posixName, bool isFile) {
    return posixName.size() <= kMaxDiscNameBytes &&
           IsoRecordLength(shortName.size() + (isFile ? 2 : 0)) <= kMaxDirectoryRecord;
}

std::string NameTooLongText(const std::string& name) { return ">>> Имя слишком длинное для записи каталога: " + name; }

}  // namespace

const std::string& ImageTree::JolietName(const FileEntry* e) const {
    // With no renames no map lookup is made.
    if (JolietRenames.empty()) return e->LongName;
    const auto it = JolietRenames.find(e);
    return it == JolietRenames.end() ? e->LongName : it->second;
}

const std::string& ImageTree::JolietName(const DirEntry* d) const {
    if (JolietRenames.empty()) return d->LongName;
    const auto it = JolietRenames.find(d);
    return it == JolietRenames.end() ? d->LongName : it->second;
}

bool ImageTree::FileNameFits(std::string_view name) {
    std::string longName(name);
    // Adds the dot AddFile would add, so the test is made on the name AddFile stores.
    if (longName.find('.') == std::string::npos) longName += '.';
    return Utf8CharCount(longName) <= kMaxLongNameChars && FitsDirectoryRecord(AsciiUpper(longName), longName, true);
}

bool ImageTree::FolderNameFits(std::string_view name) {
    return FitsDirectoryRecord(MakeShortName(name), std::string(name), false);
}

DirEntry* ImageTree::AddDirectory(DirEntry* parent, const SearchRecord& record) {
    return AddDirectory(parent, record, false, false);
}

DirEntry* ImageTree::AddDiscDirectory(DirEntry* parent, const SearchRecord& record, bool caseSensitive) {
    return AddDirectory(parent, record, caseSensitive, true);
}

DirEntry* ImageTree::AddDirectory(DirEntry* parent, const SearchRecord& record, bool caseSensitive, bool fromDisc) {
    refusal_ = AddRefusal::None;
    if (!parent) parent = RootDir();
    std::string key = parent->PathKey + "\\" + record.Name;
    // Under the root "\\" + "\\name" would start with two backslashes; one is removed.
    if (key.size() >= 2 && key[0] == '\\' && key[1] == '\\') key.erase(0, 1);
    if (DirEntry* existing = FindDirectory(key)) {
        // The key finds the first of case-distinct namesakes, maybe in a
        // namesake of the parent: the one asked for is looked up by its name.
        if (!caseSensitive || !existing->CaseSensitive || existing->FromDisc != fromDisc ||
            (existing->LongName == record.Name && existing->Parent == parent))
            return existing;
        // Only the parent's own children are scanned, comparing names exactly.
        for (FileEntry* e = parent->FirstChild; e; e = e->Next)
            if (e->Dir && e->LongName == record.Name) return e->Dir;
    }

    // Without an AlternateName the short name is the upper-cased name.
    const std::string shortName = record.AlternateName.empty() ? AsciiUpper(record.Name) : record.AlternateName;
    // A name that no directory record can hold would corrupt the extent.
    if (fromDisc ? !FitsDiscRecord(shortName, record.Name, false)
                 : !FitsDirectoryRecord(shortName, record.Name, false)) {
        Report(NameTooLongText(record.Name), 3);
        refusal_ = AddRefusal::NameTooLong;
        return nullptr;
    }
    // Both records or neither.
    if (DirTable.size() >= maxDirs_) {
        NewDirEntry();
        refusal_ = AddRefusal::DirLimit;
        return nullptr;
    }
    if (FileTable.size() >= maxFiles_) {
        NewFileEntry();
        refusal_ = AddRefusal::FileLimit;
        return nullptr;
    }
    DirEntry* dir = NewDirEntry();
    FileEntry* entry = NewFileEntry();
    AppendChild(parent, entry);

    dir->Parent = parent;
    dir->LongName = record.Name;
    dir->ShortName = shortName;
    dir->PathKey =
        parent == RootDir() ? AsciiUpper("\\" + record.Name) : parent->PathKey + AsciiUpper("\\" + record.Name);
    dir->Entry = entry;
    dir->CaseSensitive = caseSensitive;
    dir->FromDisc = fromDisc;

    entry->ShortName = shortName;
    entry->LongName = record.Name;
    entry->Attributes = record.Attributes;
    entry->Posix = record.Posix;
    entry->Dir = dir;
    // A DOS date that does not convert is replaced by now.
    if (!DosDateTimeToDateTime(record.DosDateTime, entry->Date)) entry->Date = NowValue();

    // emplace keeps an existing key, so the first directory created with a path key stays the one
    // FindDirectory returns.
    index_->dirs.emplace(dir->PathKey, dir);
    index_->AddChild(entry);
    ++revision_;
    return dir;
}

DirEntry* ImageTree::AddFolder(DirEntry* parent, std::string_view name, std::uint32_t attributes, bool caseSensitive) {
    // One leading and one trailing backslash are stripped before the name is used.
    if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    if (!name.empty() && name.back() == '\\') name.remove_suffix(1);
    SearchRecord record;
    record.Name = std::string(name);
    record.AlternateName = MakeShortName(name);
    record.Attributes = attributes;
    record.Size = 0;
    record.DosDateTime = DateTimeToDosDateTime(NowValue());
    return AddDirectory(parent, record, caseSensitive, false);
}

bool ImageTree::AddFile(DirEntry* parent, const SearchRecord& record, std::uint32_t discAddress,
                        const std::string& fullPath, bool caseSensitive) {
    return AddFile(parent, record, discAddress, fullPath, caseSensitive, false);
}

bool ImageTree::AddDiscFile(DirEntry* parent, const SearchRecord& record, std::uint32_t discAddress,
                            bool caseSensitive) {
    return AddFile(parent, record, discAddress, std::string(), caseSensitive, true);
}

bool ImageTree::AddFile(DirEntry* parent, const SearchRecord& record, std::uint32_t discAddress,
                        const std::string& fullPath, bool caseSensitive, bool fromDisc) {
    if (!parent) parent = RootDir();
    std::string longName = record.Name;
    std::string shortName;
    const bool isDirRecord = (record.Attributes & kAttrDirectory) != 0;
    if (!isDirRecord) {
        // A file name without a dot gets one ("README" becomes "README."), and so does a short
        // name from AlternateName that lacks one.
        if (longName.find('.') == std::string::npos) longName += '.';
        shortName = record.AlternateName.empty() ? AsciiUpper(longName) : record.AlternateName;
        if (shortName.find('.') == std::string::npos) shortName += '.';
    } else {
        shortName = record.AlternateName.empty() ? AsciiUpper(longName) : record.AlternateName;
    }

    refusal_ = AddRefusal::None;
    // This lookup ignores ASCII case.
    FileEntry* existing = FindChild(parent, longName);
    // Two local files whose names differ only in case are two files on Linux
    // and in the Joliet tree, and so are two such files of the disc's session;
    // the layout gives them distinct ISO 9660 names. A local file and a file of
    // the previous session are still matched without regard to case (and the
    // old one replaced when ReplaceFile says so).
    if (existing && caseSensitive && fullPath.empty() == !existing->HasSource() && existing->LongName != longName) {
        existing = nullptr;
        for (FileEntry* e = parent->FirstChild; e && !existing; e = e->Next)
            if (e->LongName == longName) existing = e;
    }
    DateTime date = 0;
    if (!DosDateTimeToDateTime(record.DosDateTime, date)) date = NowValue();
    // The name without the dot added to one that had none.
    const auto posixName = [&](const std::string& name) {
        // True only when this code added the dot to a file name that had none.
        const bool dotAdded = !isDirRecord && record.Name.find('.') == std::string::npos && name == record.Name + ".";
        return std::string_view(name).substr(0, name.size() - (dotAdded ? 1 : 0));
    };
    // Only names the user adds keep the shorter limit; one of the disc's
    // session keeps the name another program gave it.
    const auto tooLong = [&](const std::string& name) {
        return fromDisc ? posixName(name).size() > kMaxDiscNameBytes : Utf8CharCount(name) > kMaxLongNameChars;
    };
    // OnAddFile sees the proposed entry and may set skip.
    bool skip = tooLong(longName);
    const bool replace = existing && ReplaceFile;
    if (OnAddFile)
        OnAddFile(fullPath, longName, shortName, date, record.Attributes, static_cast<std::int64_t>(record.Size), skip);
    if (skip) {
        // After the handler, a name still too long is refused as NameTooLong, any other skip as
        // Skipped.
        refusal_ = tooLong(longName) ? AddRefusal::NameTooLong : AddRefusal::Skipped;
        return false;
    }

    // SameName is the refusal for both returns that follow.
    refusal_ = AddRefusal::SameName;
    if (existing && !replace) return false;
    // A folder is never overwritten by a file (nor a file by a folder): the
    // folder's own record would be left without an entry pointing to it.
    if (replace && (existing->Dir != nullptr || isDirRecord)) return false;

    // Short names are upper-cased whether they came from AlternateName or the long name.
    shortName = AsciiUpper(shortName);
    const bool link = S_ISLNK(record.Posix.Mode);
    // A symbolic link needs a non-empty target of at most kMaxLinkTarget bytes.
    if (link && (record.LinkTarget.empty() || record.LinkTarget.size() > kMaxLinkTarget)) {
        Report(NameTooLongText(fullPath.empty() ? longName : fullPath), 3);
        refusal_ = AddRefusal::NameTooLong;
        return false;
    }
    if (fromDisc ? !FitsDiscRecord(shortName, posixName(longName), true)
                 : !FitsDirectoryRecord(shortName, longName, true)) {
        Report(NameTooLongText(fullPath.empty() ? longName : fullPath), 3);
        refusal_ = AddRefusal::NameTooLong;
        return false;
    }
    refusal_ = AddRefusal::None;

    FileEntry* entry = nullptr;
    if (replace) {
        entry = existing;
        // A replaced entry keeps its place and Position; the index is re-filed only when the name
        // changes beyond ASCII case, as its key ignores case.
        if (!SameNameIgnoringAsciiCase(entry->LongName, longName)) {
            index_->RemoveChild(entry, entry->LongName);
            entry->LongName = longName;
            index_->AddChild(entry);
        }
    } else {
        entry = NewFileEntry();
        if (!entry) {
            refusal_ = AddRefusal::FileLimit;
            return false;
        }
        AppendChild(parent, entry);
    }
    entry->ShortName = shortName;
    entry->LongName = longName;
    // A link's size is 0; its target is kept in linkTargets_.
    entry->Size = link ? 0 : record.Size;
    entry->JolietSize = entry->Size;
    entry->Attributes = record.Attributes;
    entry->Date = date;
    SetSource(entry, fullPath);
    entry->SourceDosTime = fullPath.empty() ? 0 : record.DosDateTime;
    entry->DotAdded = !isDirRecord && record.Name.find('.') == std::string::npos && longName == record.Name + ".";
    entry->Posix = record.Posix;
    // A replaced entry that was a link and now is not loses its stored target.
    if (link)
        linkTargets_[entry] = record.LinkTarget;
    else if (replace)
        linkTargets_.erase(entry);
    // A nonzero address marks data already on the disc; 0 leaves the location to the layout.
    if (discAddress != 0) {
        entry->IsoLocation = discAddress;
        entry->JolietLocation = discAddress;
        entry->OnDisc = true;
    } else {
        entry->IsoLocation = 0;
        entry->JolietLocation = 0;
        entry->OnDisc = false;
    }
    // A replaced entry is already filed in the index.
    if (!replace) index_->AddChild(entry);
    ++revision_;
    return true;
}

}  // namespace corvana
