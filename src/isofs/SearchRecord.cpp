/*
 * Builds directory-listing records from stat results. ListDirectory opens a directory, skips "."
 * and "..", and passes each entry's joined path and own name to MakeSearchRecord. MakeSearchRecord
 * stats the path and hands the result to SearchRecordFromStat. SearchRecordFromStat maps mode bits
 * to attribute flags, packs the modification time as a local DOS date-time, and copies the raw
 * stat fields through PosixFromStat.
 */
#include "isofs/SearchRecord.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "isofs/DateTime.h"

namespace corvana {

// Only whole seconds are kept. The nanosecond parts of the three times are dropped.
PosixAttributes PosixFromStat(const struct stat& st) {
    PosixAttributes p;
    p.Mode = st.st_mode;
    p.Uid = st.st_uid;
    p.Gid = st.st_gid;
    p.MTime = st.st_mtim.tv_sec;
    p.ATime = st.st_atim.tv_sec;
    p.CTime = st.st_ctim.tv_sec;
    return p;
}

SearchRecord SearchRecordFromStat(const struct stat& st, const std::string& name) {
    SearchRecord out;
    out.Name = name;
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
    // The empty check comes first so name[0] is never read past the end. ".profile" gets 02h.
    if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
    // Read-only as the owner's permission says (root may write anything).
    if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
    out.Attributes = attr;
    // A directory reports size 0 whatever st_size holds.
    out.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.DosDateTime = DateTimeToDosDateTime(
        UnixTimeToLocalDateTime(st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)));
    out.Posix = PosixFromStat(st);
    return out;
}

bool MakeSearchRecord(const std::string& path, SearchRecord& out, const std::string& nameOverride) {
    struct stat st {};
    // stat follows symbolic links, so a link is described by its target, and a dangling link makes
    // this return false.
    if (::stat(path.c_str(), &st) != 0) return false;
    std::string name = nameOverride;
    if (name.empty()) {
        std::string trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        const auto slash = trimmed.find_last_of('/');
        // A path without a slash, such as "file.txt", is its own name.
        name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    }
    out = SearchRecordFromStat(st, name);
    return true;
}

bool ListDirectory(const std::string& dirPath, std::vector<SearchRecord>& out) {
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return false;
    std::string base = dirPath;
    if (base.empty() || base.back() != '/') base += '/';
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        SearchRecord rec;
        // An entry whose stat fails is skipped. Records are appended, and out is not cleared
        // first.
        if (MakeSearchRecord(base + e->d_name, rec, e->d_name)) out.push_back(std::move(rec));
    }
    ::closedir(dir);
    // True once the directory opened, even when some entries were skipped.
    return true;
}

}  // namespace corvana
