// What a project leaves out of the disc, and why: items found on disk that
// cannot be written, and project items the image file tree refuses. The user
// sees the list before anything is written.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace corvana::app {

// The tree limits of a project, as the image file tree is sized for a write:
// its file table holds files and folders alike, its folder table counts the
// root. Browsing a disc uses the same, so that what can be written can be
// read back whole.
inline constexpr std::uint32_t kProjectMaxFiles = 600000;
inline constexpr std::uint32_t kProjectMaxFolders = 20000;

enum class LeftOutReason {
    NameEncoding,  // the name is not UTF-8: the path could not be opened again
    Unreadable,    // the folder cannot be listed or the file cannot be read
    NameTooLong,   // longer than a directory record holds
    FileLimit,     // past the project's file limit
    FolderLimit,   // past the project's folder limit
    SameName,      // a file or folder of the same name is already there
    // What the import of the disc's last session could not bring into the
    // new session (the path is the session's).
    DiscUnreadable,   // a directory sector of the folder did not read
    DiscTooDeep,      // the folder lies below the nesting limit
    DiscLoop,         // the folder points at a folder read already
    DiscDamaged,      // a damaged directory record
    DiscRefusedName,  // a name the image cannot hold
    DiscPastEnd,      // the file's data runs past the end of the disc
    DiscReadStopped,  // reading stopped at the directory-sector limit
    DiscIsoNames,     // the Joliet tree did not read: the files keep their ISO 9660 names
    DiscJolietOnly,   // the ISO 9660 tree did not read: Joliet names, no modes, times or links
    NotFound,         // a project file's entry that no longer exists (or is no absolute path)
    NotRegular,       // a project file's entry that is no regular file (a folder, a device, a pipe)
    PseudoFile,       // a file of /proc, /sys and the like: its size says nothing of its content
};

struct LeftOutEntry {
    QString path;  // the source path; a project path for folders the image refuses
    LeftOutReason reason;
    std::uint32_t count = 1;  // items the line stands for ("ещё 5" of a disc's session)
    bool operator==(const LeftOutEntry&) const = default;
};

using LeftOutList = std::vector<LeftOutEntry>;

// The reason as the user reads it (Russian).
QString LeftOutReasonText(LeftOutReason reason);
// One line per entry ("path: reason"); past maxLines only the rest is counted.
QString LeftOutDetails(const LeftOutList& list, int maxLines);
// The question before a write that would leave these out.
QString LeftOutQuestion(const LeftOutList& list);
// Whether the entry is one of the disc's session rather than of the project.
bool IsDiscLeftOut(LeftOutReason reason);

}  // namespace corvana::app
