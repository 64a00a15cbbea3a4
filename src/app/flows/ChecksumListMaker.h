// The checksum list of a session (SHA256SUMS at its root): the digests are
// taken from the file data as the write streams it, so no file is read twice,
// and the list, the last file of the session's data, is made from them.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

#include "app/flows/Sha256.h"
#include "recorder/FileTableSources.h"

namespace corvana::app {

class ChecksumListMaker : public FileDataObserver {
public:
    ChecksumListMaker();
    // A file the list names, with its path from the session's root.
    void AddFile(const FileEntry* entry, const QString& path);
    // The list's own entry; its size must be Size().
    void SetListEntry(const FileEntry* entry) { list_ = entry; }
    std::uint64_t Size() const { return size_; }

    bool Generates(const FileEntry* entry) const override { return entry == list_; }
    void Delivered(const FileEntry* entry, const std::uint8_t* data, std::size_t bytes) override;
    bool Generate(const FileEntry* entry, std::string& content) override;

private:
    void EndCurrent();

    struct Item {
        QString path;
        QByteArray digest;
    };
    std::vector<Item> items_;
    std::unordered_map<const FileEntry*, std::size_t> index_;
    const FileEntry* list_ = nullptr;
    std::uint64_t size_ = 0;
    std::size_t current_ = 0;
    bool hashing_ = false;
    Sha256Hash hash_;
};

}  // namespace corvana::app
