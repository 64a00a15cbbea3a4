/*
 * Keeps a disc's user data in one file, with block lba at byte offset lba * kSectorSize. Open must
 * succeed before anything else; every other call returns false while no file is open. Read returns
 * zeros for blocks past the end of the file. Write punches holes for all-zero data so blanked
 * discs stay sparse. Sync flushes the data to storage.
 */
#include "vrec/SectorFile.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvana::vrec {

// Any previous descriptor is closed first. Existing content is kept, since there is no O_TRUNC.
bool SectorFile::Open(const std::string& path) {
    Close();
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void SectorFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool SectorFile::Read(std::int64_t lba, std::uint32_t count, std::uint8_t* out) const {
    if (fd_ < 0 || lba < 0) return false;
    std::size_t total = std::size_t(count) * kSectorSize;
    std::size_t done = 0;
    off_t offset = static_cast<off_t>(lba) * kSectorSize;
    // The loop retries after EINTR and continues after short reads until all blocks are filled.
    while (done < total) {
        ssize_t n = pread(fd_, out + done, total - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {  // past the end of the file: never written
            std::memset(out + done, 0, total - done);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Compares in 4096-byte chunks against a static zero block; a size of 0 counts as all zero.
bool AllZero(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t zeros[4096] = {};
    for (std::size_t at = 0; at < size; at += sizeof zeros)
        if (std::memcmp(data + at, zeros, std::min(sizeof zeros, size - at)) != 0) return false;
    return true;
}

}  // namespace

bool SectorFile::Write(std::int64_t lba, std::uint32_t count, const std::uint8_t* data) {
    if (fd_ < 0 || lba < 0) return false;
    std::size_t total = std::size_t(count) * kSectorSize;
    std::size_t done = 0;
    off_t offset = static_cast<off_t>(lba) * kSectorSize;
    // Blanking overwrites whole discs with zeros: keep the file sparse instead.
    if (AllZero(data, total)) {
        struct stat st {};
        if (fstat(fd_, &st) == 0) {
            if (offset >= st.st_size) return true;  // past the end already reads as zeros
            // KEEP_SIZE leaves the file length unchanged. If fstat or the hole punch fails, the
            // data is written normally below.
            if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(total)) == 0)
                return true;
        }
    }
    while (done < total) {
        ssize_t n = pwrite(fd_, data + done, total - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SectorFile::Truncate() { return fd_ >= 0 && ftruncate(fd_, 0) == 0; }

// fdatasync flushes the data, and only the metadata needed to read it back.
bool SectorFile::Sync() { return fd_ >= 0 && fdatasync(fd_) == 0; }

}  // namespace corvana::vrec
