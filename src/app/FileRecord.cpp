/*
 * Converts between local times and the packed DOS date-time, and fills FileRecord and FileStat
 * from stat results. Path, descriptor-relative and ready-made stat lookups all end in StatFrom, so
 * every item gets its name, kind, size, attributes, date and POSIX data the same way. A failed
 * lookup returns a default FileStat whose kind is Missing. Two further checks use stat and statfs
 * to tell mount points and kernel file systems apart.
 */
#include "app/FileRecord.h"

#include "isofs/SearchRecord.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <ctime>

namespace corvana::app {

quint32 DosDateTimeFromLocal(const QDateTime& local) {
    if (!local.isValid()) return 0;
    const QDate d = local.date();
    const QTime t = local.time();
    // The year is kept as 7 bits above 1980, so only 1980 to 2107 fit. Seconds are halved into 5
    // bits, so 13:45:31 packs as (13<<11)|(45<<5)|15 = 28079 and reads back as 13:45:30.
    if (d.year() < 1980 || d.year() > 2107) return 0;
    const quint32 date = (static_cast<quint32>(d.year() - 1980) << 9) | (static_cast<quint32>(d.month()) << 5) |
                         static_cast<quint32>(d.day());
    const quint32 time = (static_cast<quint32>(t.hour()) << 11) | (static_cast<quint32>(t.minute()) << 5) |
                         static_cast<quint32>(t.second() / 2);
    return (date << 16) | time;
}

QDateTime LocalFromDosDateTime(quint32 dos) {
    const quint32 date = dos >> 16;
    const quint32 time = dos & 0xFFFF;
    const QDate d(static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 0x0F),
                  static_cast<int>(date & 0x1F));
    const QTime t(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F),
                  static_cast<int>((time & 0x1F) * 2));
    // A zero value has month and day 0 and so gives an invalid QDateTime, matching the 0 written
    // for dates that DOS cannot hold.
    if (!d.isValid() || !t.isValid()) return QDateTime();
    return QDateTime(d, t);
}

namespace {

quint32 Clamp32(std::int64_t seconds) {
    // Seconds before 1970 become 0, and anything past 4294967295 becomes that value, so Expand
    // cannot give such times back.
    return static_cast<quint32>(std::clamp<std::int64_t>(seconds, 0, 0xFFFFFFFFll));
}

}  // namespace

FileRecord::PosixRecord FileRecord::PosixRecord::From(const PosixAttributes& posix) {
    return {posix.Mode, posix.Uid, posix.Gid, Clamp32(posix.MTime), Clamp32(posix.ATime), Clamp32(posix.CTime)};
}

PosixAttributes FileRecord::PosixRecord::Expand() const {
    PosixAttributes p;
    p.Mode = Mode;
    p.Uid = Uid;
    p.Gid = Gid;
    p.MTime = MTime;
    p.ATime = ATime;
    p.CTime = CTime;
    return p;
}

FileStat StatFrom(const struct stat& st, const QString& name) {
    FileStat result;
    result.device = st.st_dev;
    result.inode = st.st_ino;
    if (S_ISDIR(st.st_mode))
        result.kind = FileKind::Directory;
    else if (S_ISREG(st.st_mode))
        result.kind = FileKind::Regular;
    else
        result.kind = FileKind::Other;

    FileRecord& r = result.record;
    r.Name = name;
    // Attributes and date as the image tree makes them from a listing.
    const SearchRecord listed = SearchRecordFromStat(st, name.toStdString());
    r.Attributes = listed.Attributes;
    r.DosDateTime = listed.DosDateTime;
    r.Posix = FileRecord::PosixRecord::From(listed.Posix);
    // Only regular files carry a size; folders and other kinds keep 0 whatever st_size says.
    r.Size = result.kind == FileKind::Regular ? static_cast<qint64>(st.st_size) : 0;
    return result;
}

FileStat StatPath(const QString& path, const QString& name) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0) return FileStat();
    if (!name.isEmpty()) return StatFrom(st, name);
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return StatFrom(st, trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1));
}

FileStat StatAt(int dirFd, const QByteArray& rawName, const QString& name) {
    struct stat st {};
    // Flags 0 follow symbolic links, as StatPath does; an empty name returns a Missing FileStat
    // without calling fstatat.
    if (rawName.isEmpty() || ::fstatat(dirFd, rawName.constData(), &st, 0) != 0) return FileStat();
    return StatFrom(st, name);
}

bool IsMountRoot(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat self {
    }, parent{};
    if (native.isEmpty() || ::stat(native.constData(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    const QByteArray up = native + "/..";
    if (::stat(up.constData(), &parent) != 0) return false;
    // "/" is its own parent; a mount point lies on another device than its parent.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool IsPseudoFileSystem(const QString& path) {
    struct statfs fs {};
    const QByteArray native = QFile::encodeName(path);
    // A path statfs cannot read counts as not pseudo, and so does any type not listed below.
    if (::statfs(native.constData(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x73636673:  // securityfs
    case 0x6e736673:  // nsfs
    case 0xcafe4a11:  // bpf
    case 0x42494e4d:  // binfmt_misc
    case 0x62646576:  // bdev
    case 0x50495045:  // pipefs
    case 0x534f434b:  // sockfs
    case 0xf97cff8c:  // selinuxfs
    case 0x6165676c:  // pstorefs
    case 0xde5e81e4:  // efivarfs
    case 0x19800202:  // mqueue
    case 0x62656570:  // configfs
        return true;
    default:
        return false;
    }
}

}  // namespace corvana::app
