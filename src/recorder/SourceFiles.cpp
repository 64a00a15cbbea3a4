/*
 * Opens and stats every project source before a write. Files that cannot be opened, or whose size
 * or DOS time differs from the recorded value, are collected into one error text. Opened
 * descriptors are kept in SourceHandles, up to a budget, so the cache can take them by table
 * index. Entries are kept in rising index order, which Take relies on. Any error drops the
 * handles, and the SourceHandles destructor closes every descriptor not yet taken.
 */
#include "recorder/SourceFiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "isofs/DateTime.h"
#include "recorder/CacheThread.h"
#include "recorder/WriteTexts.h"

namespace corvana {
namespace {

// Descriptors left to the rest of the program (drive, image file, Qt, plugins).
constexpr rlim_t kReservedDescriptors = 256;
// At most this many paths per category are named in the error text; beyond that only the count is
// shown.
constexpr std::size_t kListed = 20;

int OpenReadOnly(int dirFd, const char* name) {
    int fd;
    do {
        fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::size_t DescriptorBudget() {
    rlimit limit{};
    // A failed or unlimited limit gives 4096. Otherwise 256 descriptors are set aside: a limit of
    // 1024 allows 768, and a limit of 512 or less keeps none open.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    return limit.rlim_cur > 2 * kReservedDescriptors ? static_cast<std::size_t>(limit.rlim_cur - kReservedDescriptors)
                                                     : 0;
}

// "Header (N):" and the first paths, or the single text for one file.
std::string ListText(const char* one, const char* some, const std::vector<std::string>& paths, std::size_t count) {
    if (count == 0) return {};
    if (count == 1) return write_texts::WithPath(one, paths.front());
    // With two or more files, the header carries the full count, then the listed paths, then how
    // many were left out. For example, 25 unreadable files with 20 listed end in "... (5)".
    std::string text = some + std::string(" (") + std::to_string(count) + "):";
    for (const std::string& path : paths) text += "\n  " + path;
    if (count > paths.size()) text += "\n  ... (" + std::to_string(count - paths.size()) + ")";
    return text;
}

}  // namespace

SourceOpener::~SourceOpener() {
    if (dirFd_ >= 0) ::close(dirFd_);
}

int SourceOpener::Open(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A path with no slash, or ending in a slash, is opened as given, relative to the current
    // directory.
    if (slash == std::string::npos || slash + 1 == path.size()) return OpenReadOnly(AT_FDCWD, path.c_str());
    // A file directly under the root keeps "/" as its folder, because slash 0 would give an empty
    // view.
    const std::string_view dir(path.data(), slash == 0 ? 1 : slash);
    // The folder descriptor is reused while consecutive paths share a folder. A new folder closes
    // the old descriptor first.
    if (dirFd_ < 0 || dir != dirPath_) {
        if (dirFd_ >= 0) ::close(dirFd_);
        dirPath_.assign(dir);
        dirFd_ = ::open(dirPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The folder's own failure (a missing or closed folder) is the file's.
        if (dirFd_ < 0) return OpenReadOnly(AT_FDCWD, path.c_str());
    }
    return OpenReadOnly(dirFd_, path.c_str() + slash + 1);
}

SourceState StateOf(const struct stat& info) {
    // Size and modification time in nanoseconds since the epoch, so a later look can compare just
    // two numbers.
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::uint32_t DosTimeOf(const struct stat& info) {
    return DateTimeToDosDateTime(
        UnixTimeToLocalDateTime(info.st_mtim.tv_sec, static_cast<std::int32_t>(info.st_mtim.tv_nsec)));
}

SourceHandles::~SourceHandles() {
    // Only entries from next_ onward are still owned here; earlier ones were handed out or closed
    // by Take.
    for (std::size_t i = next_; i < kept_.size(); ++i) ::close(kept_[i].fd);
}

void SourceHandles::Keep(std::size_t index, int fd, const SourceState& state) { kept_.push_back({index, fd, state}); }

int SourceHandles::Take(std::size_t index, SourceState& state) {
    // Entries the cache skips (none to read) leave their descriptors behind.
    while (next_ < kept_.size() && kept_[next_].index < index) ::close(kept_[next_++].fd);
    // An index with no kept entry gives -1 without advancing, so a later, higher index still finds
    // its own entry.
    if (next_ >= kept_.size() || kept_[next_].index != index) return -1;
    state = kept_[next_].state;
    return kept_[next_++].fd;
}

SourceCheck CheckSources(const CacheSourceList& files, std::size_t keep, const SourceCheckProgress& progress) {
    SourceCheck result;
    result.handles = std::make_shared<SourceHandles>();
    keep = std::min(keep, DescriptorBudget());
    std::vector<std::string> unreadable, changed;
    std::size_t unreadableCount = 0, changedCount = 0, sizeChanged = 0;
    SourceOpener opener;
    CacheSource source;
    auto toOpen = [&](std::size_t i) {
        // Entries with no path, or with the 0x10 attribute bit set, are neither opened nor
        // counted.
        return files.Entry(i, source) && !source.path.empty() && !(source.attributes & 0x10);
    };
    std::size_t total = 0, number = 0;
    // This first pass only counts the files to open, so progress can report number out of total.
    // It is skipped when there is no callback.
    if (progress)
        for (std::size_t i = 0; i < files.Count(); ++i) total += toOpen(i);
    for (std::size_t i = 0; i < files.Count(); ++i) {
        if (!toOpen(i)) continue;
        // Often enough to follow with the eye, not a lock per file.
        constexpr std::size_t kProgressEvery = 32;
        // The callback sees the 1st, 33rd, 65th file and so on. Returning false drops the handles,
        // which closes every descriptor kept so far.
        if (progress && number++ % kProgressEvery == 0 && !progress(number, total, source.path)) {
            result.error = write_texts::kCancelled;
            result.handles.reset();
            return result;
        }
        const int fd = opener.Open(source.path);
        struct stat info {};
        // A path that opens but is a folder counts as unreadable, just like one that fails to open
        // or stat.
        if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            if (++unreadableCount <= kListed) unreadable.push_back(source.path);
            continue;
        }
        // What the layout reserved is what the file held when it was added;
        // a file that changed since would go to the disc cut or padded.
        if (S_ISREG(info.st_mode) &&
            (info.st_size != source.size || (source.dosTime != 0 && DosTimeOf(info) != source.dosTime))) {
            if (info.st_size != source.size) ++sizeChanged;
            if (++changedCount <= kListed) changed.push_back(source.path);
        }
        // A changed file is still kept. Once the budget is reached, later descriptors are closed
        // immediately.
        if (result.handles->Kept() < keep)
            result.handles->Keep(i, fd, StateOf(info));
        else
            ::close(fd);
    }
    std::string text = ListText(write_texts::kCannotOpen, write_texts::kCannotOpenSome, unreadable, unreadableCount);
    // The size text is used only when the single changed file differs in size; a change of time
    // alone gets the general text.
    const char* one = sizeChanged == 1 ? write_texts::kSizeChanged : write_texts::kChanged;
    const std::string changes = ListText(one, write_texts::kChangedSome, changed, changedCount);
    if (!changes.empty()) text += (text.empty() ? "" : "\n") + changes;
    result.error = text;
    // If any file failed, no handles are returned.
    if (!result.error.empty()) result.handles.reset();
    return result;
}

}  // namespace corvana
