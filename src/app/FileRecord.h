// What a directory listing says about one file or folder, as the project keeps
// it from the moment the item is added until the image is built.
#pragma once

#include <QDateTime>
#include <QString>

#include <sys/types.h>

struct stat;

namespace corvana {
struct PosixAttributes;
}

namespace corvana::app {

inline constexpr quint32 kAttrReadOnly = 0x01;
inline constexpr quint32 kAttrHidden = 0x02;
inline constexpr quint32 kAttrSystem = 0x04;
inline constexpr quint32 kAttrDirectory = 0x10;

// One per file of a project: kept small, a project holds up to 600,000.
struct FileRecord {
    QString Name;             // long name
    quint32 Attributes = 0;   // 10h directory, 02h hidden (name begins with "."), 01h read-only
    qint64 Size = 0;          // bytes; 0 for folders
    quint32 DosDateTime = 0;  // last write, local time, DOS packed (0 when DOS cannot hold it)
    // Mode, owner and times for Rock Ridge (folders too); unknown for disc
    // nodes and folders made in the project.
    struct PosixRecord {
        quint32 Mode = 0;  // st_mode; 0 unknown
        quint32 Uid = 0, Gid = 0;
        // Seconds since 1970 as 32 unsigned bits (to 2106): half the room of
        // the engine's 64-bit times; earlier and later times are clamped.
        quint32 MTime = 0, ATime = 0, CTime = 0;
        bool Known() const { return Mode != 0; }
        static PosixRecord From(const PosixAttributes& posix);
        PosixAttributes Expand() const;
    } Posix;
};

// DOS packed date-time (date in the high 16 bits) of a local time; 0 outside 1980..2107.
quint32 DosDateTimeFromLocal(const QDateTime& local);
// The local date-time of a DOS date-time; invalid when the value is not a date.
QDateTime LocalFromDosDateTime(quint32 dos);

// What stat says about a path, following symbolic links.
enum class FileKind { Missing, Directory, Regular, Other };

struct FileStat {
    FileKind kind = FileKind::Missing;
    FileRecord record;
    dev_t device = 0;
    ino_t inode = 0;
};

// name is the record's Name; empty means the last component of path.
FileStat StatPath(const QString& path, const QString& name = QString());
// The entry rawName (name in the file system's bytes) of the folder open as
// dirFd, looked up by the folder's descriptor rather than by a full path.
FileStat StatAt(int dirFd, const QByteArray& rawName, const QString& name);
// What the stat record st says about an entry called name.
FileStat StatFrom(const struct stat& st, const QString& name);

// True for "/" and for the mount points of file systems: the content of such
// a folder goes straight into the target, as a drive's would.
bool IsMountRoot(const QString& path);
// True for kernel file systems (proc, sysfs, devtmpfs, ...) whose "files" are
// no data to be written.
bool IsPseudoFileSystem(const QString& path);

}  // namespace corvana::app
