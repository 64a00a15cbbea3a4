// The one interface between the project and the recording component's image
// file tree: the project tree writes into it, the recorder adapter implements it.
#pragma once

#include <QString>
#include <QtGlobal>

#include "app/FileRecord.h"
#include "app/LeftOut.h"
#include "isofs/SearchRecord.h"

namespace corvana::app {

// Receives the project when it is copied into the recording component's
// image file tree. Folder handles are the sink's own (a DirEntry* for the
// image file tree); nullptr means the folder could not be added (a limit of
// the tree), and its content is then left out.
class ImageTreeSink {
public:
    using Dir = void*;
    virtual ~ImageTreeSink() = default;
    virtual Dir RootDir() = 0;
    virtual Dir AddFolder(Dir parent, const QString& name, quint32 attributes) = 0;
    virtual bool AddFile(Dir parent, const FileRecord& record, quint32 discAddress, const QString& sourcePath) = 0;
    // A symbolic link written as a link to target (no data of its own).
    virtual bool AddLink(Dir, const FileRecord&, const QString& target) { return false; }
    // Whether symbolic links of the project go in as links (AddLink) rather
    // than as what they point to; set by the write before the project is copied.
    bool keepLinks = false;
    // The POSIX attributes of a folder taken from the disk (Rock Ridge).
    virtual void SetFolderAttributes(Dir, const PosixAttributes&) {}
    // Why the last AddFolder or AddFile added nothing.
    virtual LeftOutReason LastRefusal() const { return LeftOutReason::SameName; }
};

}  // namespace corvana::app
