// The image tree's file table as the read-ahead cache reads it.
#pragma once

#include <string>

#include "isofs/ImageTree.h"
#include "recorder/CacheThread.h"

namespace corvana {

// Watches the file data of a write as it streams, and makes the content of
// the entries that have no file (a checksum list of the files before it).
// Called on the cache's thread while the write runs.
class FileDataObserver {
public:
    virtual ~FileDataObserver() = default;
    virtual bool Generates(const FileEntry* entry) const = 0;
    virtual void Delivered(const FileEntry* entry, const std::uint8_t* data, std::size_t bytes) = 0;
    virtual bool Generate(const FileEntry* entry, std::string& content) = 0;
};

class FileTableSources : public CacheSourceList {
public:
    explicit FileTableSources(const ImageTree& tree, FileDataObserver* observer = nullptr)
        : tree_(tree), observer_(observer) {}

    std::size_t Count() const override { return tree_.FileTable.size(); }
    bool Entry(std::size_t index, CacheSource& out) const override;
    void Delivered(std::size_t index, const std::uint8_t* data, std::size_t bytes) const override;
    bool Generate(std::size_t index, std::string& content) const override;

private:
    const ImageTree& tree_;
    FileDataObserver* observer_;
};

}  // namespace corvana
