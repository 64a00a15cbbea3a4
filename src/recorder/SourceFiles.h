// Opening the project's files for a write: every source is opened and
// compared with what the project recorded when it was added before the first
// byte is written, and the descriptors opened then are kept for the read, so
// that each file is opened once (as many as the process may hold; the rest
// are opened again when their turn comes).
#pragma once

#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvana {

class CacheSourceList;
struct CacheSource;

// Opens files by their folder's descriptor: the folder is looked up once for
// all the files it holds in a row, not once per file.
class SourceOpener {
public:
    SourceOpener() = default;
    ~SourceOpener();
    SourceOpener(const SourceOpener&) = delete;
    SourceOpener& operator=(const SourceOpener&) = delete;

    // A read-only descriptor, or -1 with errno set.
    int Open(const std::string& path);

private:
    std::string dirPath_;
    int dirFd_ = -1;
};

// What the check saw of a file; the read compares its own look with it.
struct SourceState {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

SourceState StateOf(const struct stat& info);

// The descriptors the check opened, in file-table order, for the cache.
class SourceHandles {
public:
    SourceHandles() = default;
    ~SourceHandles();
    SourceHandles(const SourceHandles&) = delete;
    SourceHandles& operator=(const SourceHandles&) = delete;

    void Keep(std::size_t index, int fd, const SourceState& state);
    // The descriptor kept for the file-table entry index (the caller closes
    // it), or -1 when there is none. Entries are taken in rising order.
    int Take(std::size_t index, SourceState& state);
    std::size_t Kept() const { return kept_.size(); }

private:
    struct Held {
        std::size_t index;
        int fd;
        SourceState state;
    };
    std::vector<Held> kept_;
    std::size_t next_ = 0;
};

// The result of checking every source before a write.
struct SourceCheck {
    std::string error;  // empty: every file can be read and is as it was added
    std::shared_ptr<SourceHandles> handles;
};

// Told now and then which file is being opened (counting from 1 of total);
// false stops the check, which then ends with the cancel text.
using SourceCheckProgress = std::function<bool(std::size_t number, std::size_t total, const std::string& path)>;

// Opens every file of the list (fewer descriptors than keep are kept open;
// the default leaves room under the process's limit for everything else).
// A file that cannot be opened, or whose size or last write differs from
// what the project recorded, is listed in the error.
SourceCheck CheckSources(const CacheSourceList& files, std::size_t keep = SIZE_MAX,
                         const SourceCheckProgress& progress = {});

// A file's last write as the project records it (DOS packed, local time).
std::uint32_t DosTimeOf(const struct stat& info);

}  // namespace corvana
