#include "app/FolderScanner.h"

#include "app/ProjectTree.h"
#include "isofs/ImageTree.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace corvana::app {

namespace {

// Entries between two calls of the hook: often enough for a window to stay
// alive, rarely enough to cost nothing.
constexpr qint64 kHookInterval = 64;

}  // namespace

FolderScanner::FolderScanner(Room room, ScanHook hook) : room_(room), hook_(std::move(hook)) {}

ProjectNode* FolderScanner::Append(ProjectNode* parent, QChar kind, const QString& name) {
    auto node = std::make_unique<ProjectNode>();
    node->cat_.Kind = kind;
    node->text_ = name;
    node->parent_ = parent;
    node->row_ = parent->ChildCount();
    parent->children_.push_back(std::move(node));
    return parent->children_.back().get();
}

void FolderScanner::Leave(const QString& path, LeftOutReason reason, const ProjectNode* folder) {
    leftOut_.push_back({{path, reason}, folder});
}

bool FolderScanner::Tick() {
    if (cancelled_) return false;
    if (++progress_.entries % kHookInterval == 0 && hook_) {
        progress_.folders = added_.folderCount;
        progress_.files = added_.fileCount;
        if (!hook_(progress_)) cancelled_ = true;
    }
    return !cancelled_;
}

bool FolderScanner::OnPseudoFileSystem(const QString& path, dev_t device) {
    const auto known = pseudoDevices_.find(device);
    if (known != pseudoDevices_.end()) return known->second;
    const bool pseudo = IsPseudoFileSystem(path);
    pseudoDevices_.emplace(device, pseudo);
    return pseudo;
}

ProjectNode* FolderScanner::TakeFolder(const QString& path, const FileStat& st, ProjectNode* into) {
    const QString& name = st.record.Name;
    if (!ImageTree::FolderNameFits(name.toStdString())) {
        Leave(path, LeftOutReason::NameTooLong, into);
        return nullptr;
    }
    if (room_.folders <= 0 || room_.entries <= 0) {
        Leave(path, room_.folders <= 0 ? LeftOutReason::FolderLimit : LeftOutReason::FileLimit, into);
        return nullptr;
    }
    --room_.folders;
    --room_.entries;
    ++added_.folderCount;
    ProjectNode* node = Append(into, QChar(kKindFolder), name);
    // Only the folder's POSIX attributes: a folder has no size or date of its own here.
    node->cat_.FileInfo.Posix = st.record.Posix;
    return node;
}

void FolderScanner::TakeFile(const QString& folder, const FileStat& st, bool readable, ProjectNode* node) {
    LeftOutReason reason;
    if (!ImageTree::FileNameFits(st.record.Name.toStdString()))
        reason = LeftOutReason::NameTooLong;
    else if (OnPseudoFileSystem(folder + st.record.Name, st.device))
        reason = LeftOutReason::PseudoFile;
    else if (!readable)
        reason = LeftOutReason::Unreadable;
    else if (room_.entries <= 0)
        reason = LeftOutReason::FileLimit;
    else {
        ProjectNode* file = Append(node, QChar(kKindFile), st.record.Name);
        // The folder's string is shared by its files, not copied into each.
        file->cat_.SourceFolder = folder;
        file->cat_.FileInfo = st.record;
        --room_.entries;
        ++added_.fileCount;
        added_.totalBytes += st.record.Size;
        return;
    }
    Leave(folder + st.record.Name, reason, node);
}

bool FolderScanner::ListNames(const QString& path, std::vector<QByteArray>& names) {
    names.clear();
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

ProjectNode* FolderScanner::AddFolder(const QString& path, const FileStat& folder, ProjectNode* into) {
    QString shown = path;
    if (shown.size() > 1 && shown.endsWith(QLatin1Char('/'))) shown.chop(1);
    // A folder that cannot be listed is left out whole: an empty folder of
    // its name would be written otherwise.
    std::vector<QByteArray> names;
    if (!ListNames(path, names)) {
        Leave(shown, LeftOutReason::Unreadable, into);
        return nullptr;
    }
    ProjectNode* node = TakeFolder(shown, folder, into);
    if (node) {
        ancestors_.assign(1, FolderId(folder.device, folder.inode));
        Scan(path, node, {}, std::move(names));
        ancestors_.clear();
    }
    return node;
}

void FolderScanner::AddContent(const QString& path, const FileStat& folder, ProjectNode* into,
                               std::vector<const ProjectNode*> skipNamesOf) {
    std::vector<QByteArray> names;
    if (!ListNames(path, names)) {
        Leave(path.size() > 1 ? path.chopped(1) : path, LeftOutReason::Unreadable, into);
        return;
    }
    ancestors_.assign(1, FolderId(folder.device, folder.inode));
    Scan(path, into, skipNamesOf, std::move(names));
    ancestors_.clear();
}

void FolderScanner::AddFile(const QString& path, ProjectNode* into) {
    const FileStat st = StatPath(path);
    if (st.kind != FileKind::Regular || !Tick()) return;
    const bool readable = ::access(QFile::encodeName(path).constData(), R_OK) == 0;
    TakeFile(path.first(path.size() - st.record.Name.size()), st, readable, into);
}

namespace {

// A folder looked up by its descriptor, so that each of its entries is found
// by its name alone rather than by a full path walked from the root.
class FolderHandle {
public:
    explicit FolderHandle(const QString& path) : path_(QFile::encodeName(path)) { Open(); }
    ~FolderHandle() { Close(); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // -1 when the folder cannot be opened (its entries then stat as missing).
    int Fd() const { return fd_; }
    // Not held open while a sub-folder is scanned: a deep tree would run out
    // of descriptors.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void Open() {
        if (fd_ < 0) fd_ = ::open(path_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }

private:
    QByteArray path_;
    int fd_ = -1;
};

}  // namespace

void FolderScanner::Scan(const QString& path, ProjectNode* node, const std::vector<const ProjectNode*>& skipNamesOf,
                         std::vector<QByteArray> names) {
    auto skipped = [&](const QString& name, QChar kind) {
        return std::any_of(skipNamesOf.begin(), skipNamesOf.end(),
                           [&](const ProjectNode* n) { return ProjectTree::ChildExists(name, n, kind); });
    };
    FolderHandle folderFd(path);
    for (const QByteArray& raw : names) {
        if (!Tick()) return;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw) {
            // The path could not be opened again at writing time.
            Leave(QFile::decodeName(QFile::encodeName(path) + raw), LeftOutReason::NameEncoding, node);
            continue;
        }
        folderFd.Open();
        const FileStat st = folderFd.Fd() < 0 ? FileStat() : StatAt(folderFd.Fd(), raw, name);
        switch (st.kind) {
        case FileKind::Directory: {
            if (name == QLatin1String("RECYCLED") && (st.record.Attributes & kAttrSystem)) break;
            const FolderId id(st.device, st.inode);
            if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) break;
            const QString fullPath = path + name;
            if (st.device != ancestors_.back().first && IsPseudoFileSystem(fullPath)) break;
            if (skipped(name, QChar(kKindFolder))) break;
            // The names are read before the folder is taken (one that cannot
            // be listed is left out, not added empty) and before the
            // recursion, so that no directory stays open during it: a deep
            // tree would otherwise run out of descriptors.
            std::vector<QByteArray> inner;
            if (!ListNames(fullPath + QLatin1Char('/'), inner)) {
                Leave(fullPath, LeftOutReason::Unreadable, node);
                break;
            }
            ProjectNode* folder = TakeFolder(fullPath, st, node);
            if (!folder) break;
            // Reached through a symbolic link: a write that keeps links writes the link instead.
            struct stat own {};
            if (::fstatat(folderFd.Fd(), raw.constData(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode))
                folder->cat_.SourceFolder = fullPath;
            folderFd.Close();
            ancestors_.push_back(id);
            Scan(fullPath + QLatin1Char('/'), folder, {}, std::move(inner));
            ancestors_.pop_back();
            break;
        }
        case FileKind::Regular:
            if (!skipped(name, QChar(kKindFile)))
                TakeFile(path, st, ::faccessat(folderFd.Fd(), raw.constData(), R_OK, 0) == 0, node);
            break;
        case FileKind::Other:    // devices, pipes, sockets: no data to write
        case FileKind::Missing:  // a dangling link
            break;
        }
    }
}

}  // namespace corvana::app
