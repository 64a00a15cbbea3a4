/*
 * Reads file table entries for the cache by index and passes streamed data and generation requests
 * to the optional observer.
 */
#include "recorder/FileTableSources.h"

#include <limits>

namespace corvana {

bool FileTableSources::Entry(std::size_t index, CacheSource& out) const {
    if (index >= tree_.FileTable.size()) return false;
    const FileEntry* entry = tree_.FileTable[index];
    // Null entries and sizes beyond int64 range are refused, keeping the signed size non-negative.
    if (!entry || entry->Size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    // Data already on the disc is not read again, whatever path it carries.
    out.path = entry->OnDisc ? std::string() : entry->SourcePath();
    out.size = static_cast<std::int64_t>(entry->Size);
    out.attributes = entry->Attributes;
    out.dosTime = entry->SourceDosTime;
    // No observer means nothing is generated; on-disc data never is.
    out.generated = !entry->OnDisc && observer_ && observer_->Generates(entry);
    return true;
}

// A bad index or no observer makes this a no-op; Generate then returns false.
void FileTableSources::Delivered(std::size_t index, const std::uint8_t* data, std::size_t bytes) const {
    if (observer_ && index < tree_.FileTable.size()) observer_->Delivered(tree_.FileTable[index], data, bytes);
}

bool FileTableSources::Generate(std::size_t index, std::string& content) const {
    return observer_ && index < tree_.FileTable.size() && observer_->Generate(tree_.FileTable[index], content);
}

}  // namespace corvana
