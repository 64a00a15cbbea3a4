/*
 * Builds the session's checksum list from file data as the write streams it. AddFile fixes each
 * line's length in advance, so Size() is known before any data arrives. Delivered keeps one
 * running hash and closes the previous file's digest whenever data for another listed file comes;
 * data of unlisted files is ignored. Generate closes the last digest and writes one line per file
 * in AddFile order.
 */
#include "app/flows/ChecksumListMaker.h"

#include "app/flows/ContentCheck.h"
#include "app/flows/StreamHashers.h"

namespace corvana::app {

ChecksumListMaker::ChecksumListMaker() = default;

void ChecksumListMaker::AddFile(const FileEntry* entry, const QString& path) {
    index_[entry] = items_.size();
    items_.push_back(Item{path, {}});
    // A digest is always 32 bytes, so a zeroed one already gives the final line length.
    size_ += std::uint64_t(ChecksumLine(QByteArray(32, '\0'), path).size());
}

void ChecksumListMaker::EndCurrent() {
    if (!hashing_) return;
    items_[current_].digest = hash_.Result();
    hashing_ = false;
}

void ChecksumListMaker::Delivered(const FileEntry* entry, const std::uint8_t* data, std::size_t bytes) {
    const auto found = index_.find(entry);
    if (found == index_.end()) return;
    if (!hashing_ || found->second != current_) {
        EndCurrent();
        current_ = found->second;
        hashing_ = true;
    }
    hash_.Add(data, bytes);
}

bool ChecksumListMaker::Generate(const FileEntry* entry, std::string& content) {
    if (entry != list_) return false;
    EndCurrent();
    QByteArray text;
    text.reserve(qsizetype(size_));
    const QByteArray empty = Sha256(QByteArray());
    for (const Item& item : items_) {
        // An empty file gives the cache nothing to read.
        text += ChecksumLine(item.digest.isEmpty() ? empty : item.digest, item.path);
    }
    content.assign(text.constData(), std::size_t(text.size()));
    return content.size() == size_;
}

}  // namespace corvana::app
