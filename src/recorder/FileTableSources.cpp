#include "recorder/FileTableSources.h"

#include <limits>

namespace corvana {

bool FileTableSources::Entry(std::size_t index, CacheSource& out) const {
    if (index >= tree_.FileTable.size()) return false;
    const FileEntry* entry = tree_.FileTable[index];
    if (!entry || entry->Size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    // Data already on the disc is not read again, whatever path it carries.
    out.path = entry->OnDisc ? std::string() : entry->SourcePath;
    out.size = static_cast<std::int64_t>(entry->Size);
    out.attributes = entry->Attributes;
    out.dosTime = entry->SourceDosTime;
    return true;
}

}  // namespace corvana
