// One file or directory as a directory listing describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct stat;

namespace corvana {

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrDirectory = 0x10;

// What a POSIX file system says of a file beyond the listing: the Rock Ridge
// entries carry it. Mode 0 means unknown (a folder made in the project, an
// entry of a disc without Rock Ridge): the layout then takes defaults.
struct PosixAttributes {
    std::uint32_t Mode = 0;  // st_mode, type bits included
    std::uint32_t Uid = 0, Gid = 0;
    std::int64_t MTime = 0, ATime = 0, CTime = 0;  // seconds since 1970, UTC

    bool Known() const { return Mode != 0; }
    bool operator==(const PosixAttributes&) const = default;
};

// The attributes stat gives.
PosixAttributes PosixFromStat(const struct stat& st);

struct SearchRecord {
    std::string Name;           // long name (UTF-8)
    std::string AlternateName;  // 8.3 name; always empty from a Linux listing
    std::uint32_t Attributes = 0;
    std::uint64_t Size = 0;
    std::uint32_t DosDateTime = 0;  // last write, local time, DOS packed
    PosixAttributes Posix;
    std::string LinkTarget;  // a symbolic link kept as a link (Posix.Mode S_IFLNK)
};

// Describes the file or directory at path (stat): attributes 10h directory,
// 02h hidden for names beginning with ".", 01h read-only; 64-bit size; the
// modification time as a local DOS date-time. Name is the last path component
// (or nameOverride when given). False when the path cannot be examined.
bool MakeSearchRecord(const std::string& path, SearchRecord& out, const std::string& nameOverride = {});

// The record of what stat said about an entry called name.
SearchRecord SearchRecordFromStat(const struct stat& st, const std::string& name);

// Every entry of a directory, "." and ".." left out, in the listing's order.
bool ListDirectory(const std::string& dirPath, std::vector<SearchRecord>& out);

}  // namespace corvana
