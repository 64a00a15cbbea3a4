// What an import of a session's tree left out: its own header, so that the
// interfaces that report it need not pull in the image tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvana {

// Why an entry of the session is not in the tree.
enum class ImportGapKind {
    UnreadableSector,  // a directory sector of the folder did not read
    TooDeep,           // the folder lies below the nesting limit
    RepeatedFolder,    // the folder points at an extent read already (a loop)
    DamagedRecord,     // a record of the folder overruns itself or points nowhere
    LongName,          // a name of the folder is longer than a record may hold
    SameName,          // the folder holds the name already
    RefusedName,       // a name the tree cannot hold
    OverLimit,         // past the tree's file or folder limit
    PastEnd,           // the file's data runs past the end of the disc
};

// Where the import left something out: the folder or the entry, as a path
// of the session ("/docs/sub/name").
struct ImportGapPlace {
    std::string path;
    ImportGapKind kind;
    bool operator==(const ImportGapPlace&) const = default;
};

// What an import left out of the tree, by reason. A tree with gaps must not
// be shown or extracted as if it were the whole session.
struct ImportGaps {
    std::uint32_t unreadableSectors = 0;  // directory sectors that did not read
    std::uint32_t tooDeep = 0;            // folders below the nesting limit, not read
    std::uint32_t repeatedFolders = 0;    // folders pointing at an extent read already (loops)
    std::uint32_t damagedRecords = 0;     // records that overrun themselves or point nowhere
    std::uint32_t longNames = 0;          // names longer than a record may hold
    std::uint32_t sameNames = 0;          // entries whose name the folder holds already
    std::uint32_t refusedNames = 0;       // names the tree cannot hold
    std::uint32_t overLimit = 0;          // entries past the tree's file or folder limit
    std::uint32_t pastEnd = 0;            // files whose data runs past the end of the disc
    bool directoryBudget = false;         // reading stopped at the directory-sector budget
    bool cancelled = false;               // reading stopped on request
    // The Joliet tree's root did not read: the ISO 9660 tree of the session
    // was read instead, with its (short) names.
    bool jolietUnreadable = false;
    // The ISO 9660 tree's root did not read: the Joliet tree was read
    // instead, without the Rock Ridge names, modes, times and links.
    bool isoUnreadable = false;

    // The places of the entries counted above, the first kMaxPlaces of them.
    static constexpr std::size_t kMaxPlaces = 1000;
    std::vector<ImportGapPlace> places;

    std::uint32_t Entries() const {
        return unreadableSectors + tooDeep + repeatedFolders + damagedRecords + longNames + sameNames + refusedNames +
               overLimit + pastEnd;
    }
    bool Any() const { return Entries() > 0 || directoryBudget || cancelled || jolietUnreadable || isoUnreadable; }
};

}  // namespace corvana
