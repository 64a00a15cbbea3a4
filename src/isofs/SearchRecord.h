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

struct SearchRecord {
    std::string Name;           // long name (UTF-8)
    std::string AlternateName;  // 8.3 name; always empty from a Linux listing
    std::uint32_t Attributes = 0;
    std::uint64_t Size = 0;
    std::uint32_t DosDateTime = 0;  // last write, local time, DOS packed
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
