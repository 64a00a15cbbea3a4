// Reading Rock Ridge (RRIP on SUSP) back from the ISO 9660 tree of a disc:
// the system-use entries of one directory record, continuation areas
// followed, into what the image tree keeps of a POSIX file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "isofs/SearchRecord.h"
#include "isofs/SectorReader.h"

namespace corvana {

// What the entries of one record say; absent entries leave their fields unset.
struct RockRidgeFields {
    bool sp = false;           // SP (only meaningful on the root's "." record)
    std::uint8_t skip = 0;     // SP's count of bytes to skip in every later area
    bool rockRidgeId = false;  // ER of Rock Ridge (any of its identifiers), or RR
    bool any = false;          // any Rock Ridge entry at all (PX, NM, TF, SL, ...)

    std::optional<std::string> name;  // NM, pieces joined; never "." or "..", none when cut short
    bool nameIncomplete = false;      // the last NM piece said more follows
    bool px = false;
    std::uint32_t mode = 0, uid = 0, gid = 0;
    std::optional<std::int64_t> mtime, atime, ctime;  // TF, seconds since 1970 (UTC)
    std::optional<std::string> link;                  // SL, components joined
    bool relocated = false;                           // RE: the real place is elsewhere
    std::optional<std::uint32_t> childLink;           // CL: the folder this record stands for
    bool damaged = false;                             // an entry overran its area
};

// Reads the system-use area of a record (after `skip` bytes), and every
// continuation area it points to. readableEnd: the first sector a
// continuation may not lie in (0: unknown). Continuations are followed a
// bounded number of times, so that a loop of CE entries ends.
void ReadSystemUse(const std::uint8_t* area, std::size_t length, std::size_t skip, SectorReader& disc,
                   std::uint32_t readableEnd, RockRidgeFields& out);

// The system-use area of a directory record: where it starts and its length
// (0 when the record has none).
void SystemUseArea(const std::uint8_t* record, std::size_t& offset, std::size_t& length);

// A 7-byte or 17-byte recorded time in seconds since 1970 (UTC).
std::optional<std::int64_t> RecordedTime(const std::uint8_t* p, bool longForm);

// The POSIX attributes and link target the fields give for a record that is
// a directory or not; Mode 0 when there is no PX. recordTime: the record's
// own date, for the times TF does not give.
PosixAttributes PosixOf(const RockRidgeFields& fields, bool directory, std::int64_t recordTime);

}  // namespace corvana
