#include "isofs/ImageTree.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "isofs/Names.h"

namespace corvana {
namespace {

constexpr std::size_t kReserveCap = 1u << 20;

std::string ChildKey(const DirEntry* dir, std::string_view upperName) {
    std::string key(4, '\0');
    const std::uint32_t index = dir->Index;
    key[0] = static_cast<char>(index);
    key[1] = static_cast<char>(index >> 8);
    key[2] = static_cast<char>(index >> 16);
    key[3] = static_cast<char>(index >> 24);
    key.append(upperName);
    return key;
}

std::string FormatNumber(const char* format, std::uint32_t value) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(value));
    return buf;
}

}  // namespace

// FindDirectory and FindChild return the first match of a linear scan; these
// maps give the same answers without the scan, which keeps filling a folder of
// hundreds of thousands of files linear.
struct ImageTree::Index {
    // Upper-cased path key -> first directory (creation order) with that key.
    std::unordered_map<std::string, DirEntry*> dirs;
    // Folder + upper-cased long name -> entries with that name, in child-list order.
    struct Slot {
        FileEntry* first = nullptr;
        std::vector<FileEntry*> more;
    };
    std::unordered_map<std::string, Slot> children;

    void AddChild(FileEntry* e) {
        Slot& slot = children[ChildKey(e->Owner, AsciiUpper(e->LongName))];
        if (!slot.first) {
            slot.first = e;
        } else if (e->Position < slot.first->Position) {
            slot.more.insert(slot.more.begin(), slot.first);
            slot.first = e;
        } else {
            auto at = std::upper_bound(slot.more.begin(), slot.more.end(), e,
                                       [](const FileEntry* a, const FileEntry* b) { return a->Position < b->Position; });
            slot.more.insert(at, e);
        }
    }

    void RemoveChild(FileEntry* e, const std::string& longName) {
        auto it = children.find(ChildKey(e->Owner, AsciiUpper(longName)));
        if (it == children.end()) return;
        Slot& slot = it->second;
        if (slot.first == e) {
            if (slot.more.empty()) {
                children.erase(it);
                return;
            }
            slot.first = slot.more.front();
            slot.more.erase(slot.more.begin());
        } else {
            slot.more.erase(std::remove(slot.more.begin(), slot.more.end(), e), slot.more.end());
        }
    }
};

ImageTree::ImageTree() : index_(std::make_unique<Index>()) { ResetImageTree(65535, 8191); }

ImageTree::~ImageTree() = default;

void ImageTree::Report(const std::string& text, int kind) const {
    if (ReportMessage) ReportMessage(text, kind);
}

DateTime ImageTree::NowValue() const { return Now ? Now() : CurrentDateTime(); }

bool ImageTree::ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs) {
    TimeZoneOffset = LocalTimeZoneOffset15();
    if (OnReset) OnReset();
    DirTable.clear();
    IsoDirOrder.clear();
    JolietDirOrder.clear();
    FileTable.clear();
    DirTable.shrink_to_fit();
    IsoDirOrder.shrink_to_fit();
    JolietDirOrder.shrink_to_fit();
    FileTable.shrink_to_fit();
    dirStore_.clear();
    fileStore_.clear();
    index_ = std::make_unique<Index>();
    // The root always exists, whatever the directory limit.
    maxDirs_ = std::max<std::uint32_t>(maxDirs, 1);
    maxFiles_ = maxFiles;
    const std::size_t dirReserve = std::min<std::size_t>(maxDirs_, kReserveCap);
    DirTable.reserve(dirReserve);
    IsoDirOrder.reserve(dirReserve);
    JolietDirOrder.reserve(dirReserve);
    FileTable.reserve(std::min<std::size_t>(maxFiles_, kReserveCap));
    index_->children.reserve(std::min<std::size_t>(maxFiles_, kReserveCap));
    index_->dirs.reserve(dirReserve);

    DirEntry* root = NewDirEntry();
    root->PathKey = "\\";
    root->ShortName = "CD_ROOT";
    root->LongName = "CD Root Directory";
    root->Parent = root;
    return true;
}

DirEntry* ImageTree::NewDirEntry() {
    if (DirTable.size() >= maxDirs_) {
        Report(">>> " + FormatNumber("Максимальное количество каталогов - %u", maxDirs_), 3);
        return nullptr;
    }
    DirEntry* d = &dirStore_.emplace_back();
    d->Index = static_cast<std::uint32_t>(DirTable.size());
    DirTable.push_back(d);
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
    for (const DirEntry* d = dir; d && d->Parent != d; d = d->Parent) chain.push_back(d);
    std::string key;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) key += "\\" + (*it)->LongName;
    return key.empty() ? "\\" : AsciiUpper(key);
}

DirEntry* ImageTree::FindDirectory(std::string_view path) const {
    if (path.empty() || path == "\\") return RootDir();
    if (path.back() == '\\') path.remove_suffix(1);
    auto it = index_->dirs.find(AsciiUpper(path));
    return it == index_->dirs.end() ? nullptr : it->second;
}

FileEntry* ImageTree::FindChild(const DirEntry* parent, std::string_view longName) const {
    if (!parent) return nullptr;
    auto it = index_->children.find(ChildKey(parent, AsciiUpper(longName)));
    return it == index_->children.end() ? nullptr : it->second.first;
}

namespace {

bool FitsDirectoryRecord(const std::string& shortName, const std::string& longName, bool isFile) {
    const std::size_t isoBytes = shortName.size() + (isFile ? 2 : 0);
    const std::size_t jolietUnits = Utf16Length(longName) + (isFile ? 2 : 0);
    return IsoRecordLength(isoBytes) <= kMaxDirectoryRecord && JolietRecordLength(jolietUnits) <= kMaxDirectoryRecord;
}

std::string NameTooLongText(const std::string& name) {
    return ">>> Имя не помещается в запись каталога (не более 110 символов): " + name;
}

}  // namespace

DirEntry* ImageTree::AddDirectory(DirEntry* parent, const SearchRecord& record) {
    if (!parent) parent = RootDir();
    std::string key = parent->PathKey + "\\" + record.Name;
    if (key.size() >= 2 && key[0] == '\\' && key[1] == '\\') key.erase(0, 1);
    if (DirEntry* existing = FindDirectory(key)) return existing;

    const std::string shortName = record.AlternateName.empty() ? AsciiUpper(record.Name) : record.AlternateName;
    // A name that no directory record can hold would corrupt the extent.
    if (!FitsDirectoryRecord(shortName, record.Name, false)) {
        Report(NameTooLongText(record.Name), 3);
        return nullptr;
    }
    // Both records or neither.
    if (DirTable.size() >= maxDirs_) {
        NewDirEntry();
        return nullptr;
    }
    if (FileTable.size() >= maxFiles_) {
        NewFileEntry();
        return nullptr;
    }
    DirEntry* dir = NewDirEntry();
    FileEntry* entry = NewFileEntry();
    AppendChild(parent, entry);

    dir->Parent = parent;
    dir->LongName = record.Name;
    dir->ShortName = shortName;
    dir->PathKey = parent == RootDir() ? AsciiUpper("\\" + record.Name) : parent->PathKey + AsciiUpper("\\" + record.Name);
    dir->Entry = entry;

    entry->ShortName = shortName;
    entry->LongName = record.Name;
    entry->Attributes = record.Attributes;
    entry->Dir = dir;
    if (!DosDateTimeToDateTime(record.DosDateTime, entry->Date)) entry->Date = NowValue();

    index_->dirs.emplace(dir->PathKey, dir);
    index_->AddChild(entry);
    return dir;
}

DirEntry* ImageTree::AddFolder(DirEntry* parent, std::string_view name, std::uint32_t attributes) {
    if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    if (!name.empty() && name.back() == '\\') name.remove_suffix(1);
    SearchRecord record;
    record.Name = std::string(name);
    record.AlternateName = MakeShortName(name);
    record.Attributes = attributes;
    record.Size = 0;
    record.DosDateTime = DateTimeToDosDateTime(NowValue());
    return AddDirectory(parent, record);
}

bool ImageTree::AddFile(DirEntry* parent, const SearchRecord& record, std::uint32_t discAddress,
                        const std::string& fullPath) {
    if (!parent) parent = RootDir();
    std::string longName = record.Name;
    std::string shortName;
    const bool isDirRecord = (record.Attributes & kAttrDirectory) != 0;
    if (!isDirRecord) {
        if (longName.find('.') == std::string::npos) longName += '.';
        shortName = record.AlternateName.empty() ? AsciiUpper(longName) : record.AlternateName;
        if (shortName.find('.') == std::string::npos) shortName += '.';
    } else {
        shortName = record.AlternateName.empty() ? AsciiUpper(longName) : record.AlternateName;
    }

    FileEntry* existing = FindChild(parent, longName);
    DateTime date = 0;
    if (!DosDateTimeToDateTime(record.DosDateTime, date)) date = NowValue();
    bool skip = Utf8CharCount(longName) > kMaxLongNameChars;
    const bool replace = existing && ReplaceFile;
    if (OnAddFile)
        OnAddFile(fullPath, longName, shortName, date, record.Attributes, static_cast<std::int64_t>(record.Size), skip);
    if (skip) return false;

    if (existing && !replace) return false;
    // A folder is never overwritten by a file (nor a file by a folder): the
    // folder's own record would be left without an entry pointing to it.
    if (replace && (existing->Dir != nullptr || isDirRecord)) return false;

    shortName = AsciiUpper(shortName);
    if (record.Size > kMaxFileSize) {
        Report(">>> Файл размером 4 ГБ и более не может быть записан: " + (fullPath.empty() ? longName : fullPath), 3);
        return false;
    }
    if (!FitsDirectoryRecord(shortName, longName, true)) {
        Report(NameTooLongText(fullPath.empty() ? longName : fullPath), 3);
        return false;
    }

    FileEntry* entry = nullptr;
    if (replace) {
        entry = existing;
        if (AsciiUpper(entry->LongName) != AsciiUpper(longName)) {
            index_->RemoveChild(entry, entry->LongName);
            entry->LongName = longName;
            index_->AddChild(entry);
        }
    } else {
        entry = NewFileEntry();
        if (!entry) return false;
        AppendChild(parent, entry);
    }
    entry->ShortName = shortName;
    entry->LongName = longName;
    entry->Size = record.Size;
    entry->JolietSize = record.Size;
    entry->Attributes = record.Attributes;
    entry->Date = date;
    entry->SourcePath = fullPath;
    if (discAddress != 0) {
        entry->IsoLocation = discAddress;
        entry->JolietLocation = discAddress;
        entry->OnDisc = true;
    } else {
        entry->IsoLocation = 0;
        entry->JolietLocation = 0;
        entry->OnDisc = false;
    }
    if (!replace) index_->AddChild(entry);
    return true;
}

}  // namespace corvana
