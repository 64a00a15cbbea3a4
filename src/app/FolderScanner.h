// Walks folders on disk and builds the project nodes for what it finds, apart
// from the project: the caller inserts the result into the tree, or drops it
// when the scan was cancelled. What cannot be written is left out and
// recorded with the reason.
#pragma once

#include <QString>

#include <sys/types.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/LeftOut.h"
#include "app/ProjectNode.h"
#include "app/Sizes.h"

namespace corvana::app {

// How far a scan has come: the entries of folders looked at so far.
struct ScanProgress {
    qint64 entries = 0;
    qint32 folders = 0;
    qint32 files = 0;
};

// Called now and then during a scan; false cancels it.
using ScanHook = std::function<bool(const ScanProgress&)>;

class FolderScanner {
public:
    // room: how many more files and folders the project takes (its file
    // table holds both, its folder table folders only).
    struct Room {
        qint64 entries = kProjectMaxFiles;
        qint64 folders = kProjectMaxFolders - 1;
    };

    FolderScanner() : FolderScanner(Room(), ScanHook()) {}
    FolderScanner(Room room, ScanHook hook);

    // A folder node under into, named as the folder, with the content of the folder at
    // path (ending in "/"); none when it is left out.
    ProjectNode* AddFolder(const QString& path, const FileStat& folder, ProjectNode* into);
    // The content of the folder at path (ending in "/") straight under into;
    // names that a node of skipNamesOf already has (same kind) are left alone.
    void AddContent(const QString& path, const FileStat& folder, ProjectNode* into,
                    std::vector<const ProjectNode*> skipNamesOf);
    // The file at path under into; anything else at that path adds nothing.
    void AddFile(const QString& path, ProjectNode* into);

    bool Cancelled() const { return cancelled_; }
    // Folders, files and bytes added so far.
    const ProjectCounters& Added() const { return added_; }
    // Each entry with the node it would have gone into.
    struct LeftOutAt {
        LeftOutEntry entry;
        const ProjectNode* folder;
    };
    const std::vector<LeftOutAt>& LeftOut() const { return leftOut_; }
    // Entries recorded for the node from now belong to the node to.
    void Rehome(const ProjectNode* from, const ProjectNode* to) {
        for (LeftOutAt& at : leftOut_)
            if (at.folder == from) at.folder = to;
    }

private:
    bool OnPseudoFileSystem(const QString& path, dev_t device);
    using FolderId = std::pair<dev_t, ino_t>;

    // The entries of the folder at path (ending in "/"), its names already read.
    void Scan(const QString& path, ProjectNode* node, const std::vector<const ProjectNode*>& skipNamesOf,
              std::vector<QByteArray> names);
    // The names in the folder at path; false when it cannot be listed.
    static bool ListNames(const QString& path, std::vector<QByteArray>& names);
    ProjectNode* TakeFolder(const QString& path, const FileStat& st, ProjectNode* into);
    // The file st.record.Name of the folder at folder (ending in "/");
    // readable: whether this process may read it.
    void TakeFile(const QString& folder, const FileStat& st, bool readable, ProjectNode* node);
    void Leave(const QString& path, LeftOutReason reason, const ProjectNode* folder);
    bool Tick();
    static ProjectNode* Append(ProjectNode* parent, QChar kind, const QString& name);

    Room room_;
    ScanHook hook_;
    ScanProgress progress_;
    bool cancelled_ = false;
    ProjectCounters added_;
    std::vector<LeftOutAt> leftOut_;
    // Whether a device holds a file system like /proc or /sys, once looked up.
    std::map<dev_t, bool> pseudoDevices_;
    // The folders being scanned, outermost first: a link back to one of them
    // would never end.
    std::vector<FolderId> ancestors_;
};

}  // namespace corvana::app
