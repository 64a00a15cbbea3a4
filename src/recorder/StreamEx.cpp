#include "recorder/StreamEx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace corvana {

std::int64_t TStreamEx::GetSize() {
    const std::int64_t position = Seek(0, kSeekFromCurrent);
    const std::int64_t size = Seek(0, kSeekFromEnd);
    Seek(position, kSeekFromBeginning);
    return size;
}

bool THandleStreamEx::SetSize(std::int64_t newSize) {
    if (Seek(newSize, kSeekFromBeginning) < 0) return false;
    if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) {
        lastError_ = errno;
        return false;
    }
    lastError_ = 0;
    return true;
}

// A regular file may hand over less than asked (a signal, a large request);
// keep going until the count, the end of the file or an error, so that a
// short count always means one of the latter two.
std::uint32_t THandleStreamEx::Read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    lastError_ = 0;
    while (done < count) {
        const ssize_t got = ::read(handle_, out + done, count - done);
        if (got > 0) {
            done += static_cast<std::uint32_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            lastError_ = errno;
            break;
        }
    }
    return done;
}

std::uint32_t THandleStreamEx::Write(const void* buffer, std::uint32_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    lastError_ = 0;
    while (done < count) {
        const ssize_t put = ::write(handle_, in + done, count - done);
        if (put > 0) {
            done += static_cast<std::uint32_t>(put);
        } else if (put == 0) {
            lastError_ = ENOSPC;
            break;
        } else if (errno != EINTR) {
            lastError_ = errno;
            break;
        }
    }
    return done;
}

std::int64_t THandleStreamEx::Seek(std::int64_t offset, std::uint16_t origin) {
    int whence = SEEK_SET;
    if (origin == kSeekFromCurrent)
        whence = SEEK_CUR;
    else if (origin == kSeekFromEnd)
        whence = SEEK_END;
    else if (origin != kSeekFromBeginning) {
        lastError_ = EINVAL;
        return -1;
    }
    const off_t position = ::lseek(handle_, static_cast<off_t>(offset), whence);
    if (position < 0) {
        lastError_ = errno;
        return -1;
    }
    lastError_ = 0;
    return static_cast<std::int64_t>(position);
}

namespace {

int OpenFlags(std::uint16_t mode) {
    if (mode == kFmCreate) return O_RDWR | O_CREAT | O_TRUNC;
    switch (mode & 0x0003) {
    case kFmOpenWrite:
        return O_WRONLY;
    case kFmOpenReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

}  // namespace

TFileStreamEx::TFileStreamEx(const std::string& fileName, std::uint16_t mode)
    : THandleStreamEx(-1), fileName_(fileName) {
    const int flags = OpenFlags(mode) | O_CLOEXEC;
    do {
        handle_ = ::open(fileName.c_str(), flags, 0666);
    } while (handle_ < 0 && errno == EINTR);
    if (handle_ < 0) {
        openError_ = errno;
        return;
    }
    // A folder opens read-only on Linux, but it is no stream of bytes.
    struct stat info {};
    if (::fstat(handle_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle_);
        handle_ = -1;
        openError_ = EISDIR;
        return;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        // Sources are read once from front to back.
        ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

TFileStreamEx::~TFileStreamEx() { Close(); }

bool TFileStreamEx::Close() {
    if (handle_ < 0) return true;
    const int result = ::close(handle_);
    handle_ = -1;
    // close() may be where a network or full file system reports lost data;
    // EINTR leaves the descriptor closed on Linux and loses nothing.
    if (result != 0 && errno != EINTR) {
        lastError_ = errno;
        return false;
    }
    return true;
}

std::string SystemErrorText(int errorNumber) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

}  // namespace corvana
