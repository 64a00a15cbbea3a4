// Rock Ridge (RRIP 1.12 on SUSP 1.12): the system-use entries of the ISO 9660
// tree's directory records that give Linux readers POSIX names, modes,
// owners, times and symbolic links. The Joliet tree carries none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "isofs/SearchRecord.h"

namespace corvana {

// Owner and permissions written: as on the disk, or root's with read (and
// execute) for everyone, as discs read on other machines usually want.
enum class RockRidgeOwners : std::uint8_t { Portable, AsOnDisk };

// Continuation entry's length; a record keeps room for it.
inline constexpr std::size_t kContinuationEntry = 28;

// The attributes written for an entry: unknown ones get the usual defaults
// (folders 0755, files 0644), Portable makes owner and group 0, folders 0555
// and files 0444 (0555 when any execute bit is set).
PosixAttributes EffectivePosix(const PosixAttributes& posix, bool directory, RockRidgeOwners owners);

// A 7-byte directory-record date of a time in seconds since 1970 (UTC, offset 0).
std::array<std::uint8_t, 7> RecordDateOfUnixTime(std::int64_t seconds);

// What one directory record says.
struct RockRidgeRecord {
    PosixAttributes posix;  // as written (EffectivePosix)
    std::uint32_t links = 1;
    std::uint32_t serial = 0;
    std::array<std::uint8_t, 7> modified{}, accessed{}, changed{};
    std::string_view name;              // NM; empty for "." and ".."
    const std::string* link = nullptr;  // SL
    // A folder moved out of a tree too deep for ISO 9660: CL on the record
    // left at its place (the moved folder's extent), PL on its ".." record
    // (the true parent's extent), RE on its own record in the relocation folder.
    std::optional<std::uint32_t> childLink, parentLink;
    bool relocated = false;
    bool rootDot = false;               // the root's "." record: SP first, ER
};

// The entries of one record: what goes into the record (room bytes at most)
// and what goes into a continuation area (none when moreLength is 0; the CE
// entry at ceAt in main then points to it).
struct SystemUse {
    std::array<std::uint8_t, 256> main{};
    std::size_t mainLength = 0;  // even
    std::array<std::uint8_t, 2048> more{};
    std::size_t moreLength = 0;
    std::size_t ceAt = 0;
};

void BuildSystemUse(const RockRidgeRecord& record, std::size_t room, SystemUse& out);

// Fills the CE entry of out.main with the continuation's place.
void PutContinuation(SystemUse& out, std::uint32_t block, std::uint32_t offset);

// Places continuation areas one after the other, none across a sector.
class ContinuationAreas {
public:
    // Sector (from the first of the areas) and offset of an area of length bytes.
    void Place(std::size_t length, std::uint32_t& sector, std::uint32_t& offset);
    std::uint32_t Sectors() const { return used_ == 0 ? sector_ : sector_ + 1; }

private:
    std::uint32_t sector_ = 0;
    std::size_t used_ = 0;
};

}  // namespace corvana
