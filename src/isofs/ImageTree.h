// The in-memory tree of directories and files that the next image holds.
// DirEntry: one per directory (root included); FileEntry: one per item of a
// child list (a sub-directory has both). Records live in tables sized at each
// reset and are freed only as a whole.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "isofs/DateTime.h"
#include "isofs/SearchRecord.h"

namespace corvana {

struct FileEntry;

struct DirEntry {
    std::string ShortName;           // ISO identifier, no version suffix
    std::string LongName;            // Joliet name (UTF-8)
    std::uint64_t IsoSize = 0;       // bytes of the ISO extent (whole sectors)
    std::uint64_t JolietSize = 0;    // bytes of the Joliet extent
    std::string PathKey;             // "\DOCS\SUB"; root "\"
    std::uint32_t IsoSector = 0;     // offset inside the ISO directory area
    std::uint32_t JolietSector = 0;  // offset inside the Joliet directory area
    std::uint32_t Number = 0;        // 1-based path-table position
    DirEntry* Parent = nullptr;      // the root refers to itself
    FileEntry* FirstChild = nullptr;
    // Beyond the record: the end of the child list (appends stay constant-time),
    // the child count and the directory's own entry in its parent (none for root).
    FileEntry* LastChild = nullptr;
    std::uint32_t ChildCount = 0;
    FileEntry* Entry = nullptr;
    std::uint32_t Index = 0;  // position in DirTable
    // Added with caseSensitive: a name differing from it only in case is
    // another directory, when both come from the same side (local folders,
    // or folders of the disc's session).
    bool CaseSensitive = false;
    bool FromDisc = false;
};

struct FileEntry {
    // How Source makes the source path: a tree holds up to 600,000 files, and
    // their folders' paths are kept once per folder, not once per file.
    enum class SourceForm : std::uint8_t {
        WholePath,                    // Source is the whole path
        FolderAndLongName,            // Source is the folder (ending in "/"); the name is LongName
        FolderAndLongNameWithoutDot,  // ... LongName without the dot added to a name that had none
    };

    std::string ShortName;  // ISO identifier without ";1"
    std::string LongName;   // Joliet identifier without ";1" (UTF-8)
    // Owned by the tree (ImageTree::SetSource); none for directories and
    // imported entries.
    const std::string* Source = nullptr;
    SourceForm SourceKind = SourceForm::WholePath;
    bool OnDisc = false;  // data already on the disc at IsoLocation (absolute)
    // LongName ends in the dot added to a name without one; the POSIX name
    // (Rock Ridge) is written without it.
    bool DotAdded = false;
    DateTime Date = 0;
    std::uint64_t Size = 0;
    std::uint64_t JolietSize = 0;
    std::uint32_t IsoLocation = 0;  // file: offset from FirstFileSector (absolute when OnDisc)
    std::uint32_t JolietLocation = 0;
    std::uint32_t Attributes = 0;  // 10h directory, 02h hidden, 01h read-only
    DirEntry* Dir = nullptr;       // the directory a directory entry stands for
    FileEntry* Next = nullptr;
    // Beyond the record: the folder holding the entry and its place in the child list.
    DirEntry* Owner = nullptr;
    std::uint32_t Position = 0;
    // The source's last write as it was when the file was added (DOS packed,
    // local time; 0 when unknown): a file changed since is not written.
    std::uint32_t SourceDosTime = 0;
    PosixAttributes Posix;  // mode, owner and times for Rock Ridge

    bool IsDirectory() const { return (Attributes & kAttrDirectory) != 0; }
    bool HasSource() const { return Source != nullptr; }
    // The file to read; empty for directories and imported entries.
    std::string SourcePath() const;
};

// OnAddFile: the handler may change both names, the date and Skip.
using AddFileHook =
    std::function<void(const std::string& FullPath, std::string& LongFileName, std::string& ShortFileName,
                       DateTime& Date, std::uint32_t Attr, std::int64_t FileSize, bool& Skip)>;
// OnAddDir: declared for the component's interface; the tree never raises it.
using AddDirHook = std::function<void(std::string& LongName, std::string& ShortName, bool& Skip)>;
// Trace lines (the drive object's ReportMessage): text and message kind.
using ReportHook = std::function<void(const std::string& Text, int Kind)>;

// Longest long name AddFile lets through on its own (after the added dot).
inline constexpr std::size_t kMaxLongNameChars = 108;
// Longest name of an entry of the disc's session: what a POSIX name (Rock
// Ridge NM, a Linux file name) holds, in bytes of UTF-8. The layout gives
// such an entry a Joliet name that fits its record.
inline constexpr std::size_t kMaxDiscNameBytes = 255;
// Longest link target kept: its SL entries must fit one continuation area
// beside a whole name, even as one-byte components ("a/a/a/...": 3 bytes
// each, 1.5 times the target, plus 5 bytes an entry).
inline constexpr std::size_t kMaxLinkTarget = 1000;

// Why the last AddFile, AddDirectory or AddFolder added nothing.
enum class AddRefusal { None, SameName, NameTooLong, FileLimit, DirLimit, Skipped };

class ImageTree {
public:
    ImageTree();
    ~ImageTree();
    ImageTree(const ImageTree&) = delete;
    ImageTree& operator=(const ImageTree&) = delete;

    // Frees the tree and starts again with the root only. Always true.
    bool ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs);

    // New or existing sub-directory of parent; nullptr at a limit or for a
    // name that no directory record can hold.
    DirEntry* AddDirectory(DirEntry* parent, const SearchRecord& record);
    // A directory of the disc's session (its name may be as long as
    // kMaxDiscNameBytes); caseSensitive for Joliet names, where two names that
    // differ only in case are two folders.
    DirEntry* AddDiscDirectory(DirEntry* parent, const SearchRecord& record, bool caseSensitive);
    // caseSensitive: local folders and files whose names differ only in case
    // are distinct, as on Linux (both entries then must have been added so);
    // otherwise names are matched without regard to ASCII case.
    DirEntry* AddFolder(DirEntry* parent, std::string_view name, std::uint32_t attributes, bool caseSensitive = false);
    // True when an entry was added or replaced.
    bool AddFile(DirEntry* parent, const SearchRecord& record, std::uint32_t discAddress, const std::string& fullPath,
                 bool caseSensitive = false);
    // A file of the disc's session: its name may be as long as kMaxDiscNameBytes.
    bool AddDiscFile(DirEntry* parent, const SearchRecord& record, std::uint32_t discAddress, bool caseSensitive);

    AddRefusal LastRefusal() const { return refusal_; }
    // Whether AddFile and AddFolder take a local file or folder of this name.
    static bool FileNameFits(std::string_view name);
    static bool FolderNameFits(std::string_view name);

    DirEntry* FindDirectory(std::string_view path) const;
    FileEntry* FindChild(const DirEntry* parent, std::string_view longName) const;
    // The target of an entry that is a symbolic link; nullptr for others.
    const std::string* LinkTarget(const FileEntry* entry) const;
    // Sets the POSIX attributes of a directory's own entry (the root has none).
    static void SetDirectoryPosix(DirEntry* dir, const PosixAttributes& posix);

    static std::string DirPathKey(const DirEntry* dir);

    // Makes path (empty: none) the source of entry, whose LongName is set.
    void SetSource(FileEntry* entry, std::string_view path);

    DirEntry* RootDir() const { return DirTable.empty() ? nullptr : DirTable[0]; }
    // Grows with every change of the tree; a layout is only good for the
    // revision it was computed for.
    std::uint64_t Revision() const { return revision_; }
    std::uint32_t MaxFiles() const { return maxFiles_; }
    std::uint32_t MaxDirs() const { return maxDirs_; }

    // Tables: DirTable in creation order (index 0 = root); the two orders are
    // rearranged into path-table order by NumberDirectories; FileTable in
    // insertion order, which is also the order of the file data.
    std::vector<DirEntry*> DirTable;
    std::vector<DirEntry*> IsoDirOrder;
    std::vector<DirEntry*> JolietDirOrder;
    std::vector<FileEntry*> FileTable;
    // Joliet names of the entries (files and their folders' DirEntry) whose
    // own name, once its forbidden characters are replaced, would be another
    // entry's of the same folder; set with the layout.
    std::unordered_map<const void*, std::string> JolietRenames;
    const std::string& JolietName(const FileEntry* e) const;
    const std::string& JolietName(const DirEntry* d) const;

    // Local standard offset in 15-minute units, taken at the last reset.
    int TimeZoneOffset = 0;
    // Replace an existing entry of the same name instead of skipping the file.
    bool ReplaceFile = false;

    AddFileHook OnAddFile;
    AddDirHook OnAddDir;
    ReportHook ReportMessage;
    // "Now" for dates that a listing does not give (tests fix it).
    NowSource Now;

    // Called at each reset (the component empties ImageHead there).
    std::function<void()> OnReset;

private:
    struct Index;
    DirEntry* AddDirectory(DirEntry* parent, const SearchRecord& record, bool caseSensitive, bool fromDisc);
    bool AddFile(DirEntry* parent, const SearchRecord& record, std::uint32_t discAddress, const std::string& fullPath,
                 bool caseSensitive, bool fromDisc);
    DirEntry* NewDirEntry();
    FileEntry* NewFileEntry();
    void AppendChild(DirEntry* parent, FileEntry* entry);
    void Report(const std::string& text, int kind) const;
    DateTime NowValue() const;

    std::uint64_t revision_ = 0;
    AddRefusal refusal_ = AddRefusal::None;
    std::uint32_t maxFiles_ = 0;
    std::uint32_t maxDirs_ = 0;
    std::deque<DirEntry> dirStore_;
    std::deque<FileEntry> fileStore_;
    std::unique_ptr<Index> index_;
    // The source folders (and the rare whole paths) the entries point at;
    // files come folder by folder, so the last one is usually theirs.
    std::deque<std::string> sources_;
    const std::string* lastSource_ = nullptr;
    // Links are few: their targets stay out of every FileEntry.
    std::unordered_map<const FileEntry*, std::string> linkTargets_;
};

}  // namespace corvana
