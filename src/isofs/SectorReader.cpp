/*
 * Serves 2048-byte sectors through two SessionSource implementations: one seeks and reads a flat
 * image file with stdio, the other copies from a caller's buffer, which it only points at and
 * never copies or frees. Each keeps a list of session start sectors and answers GetTrackStart
 * through TrackStart. GetReadableEnd ignores the session number and reports the whole image length
 * in sectors.
 */
#include "isofs/SectorReader.h"

#include <sys/stat.h>

#include <algorithm>

#include <cstring>

namespace corvana {
namespace {

// Tracks count from 1: track 1 is starts[0]. Zero, negatives and numbers past the list fail.
bool TrackStart(const std::vector<std::uint32_t>& starts, int track, std::uint32_t& start) {
    if (track < 1 || static_cast<std::size_t>(track) > starts.size()) return false;
    start = starts[static_cast<std::size_t>(track) - 1];
    return true;
}

}  // namespace

FileSectorReader::FileSectorReader(const std::string& path, std::vector<std::uint32_t> sessionStarts)
    : file_(std::fopen(path.c_str(), "rb")), sessionStarts_(std::move(sessionStarts)) {
    // With no starts given there is one session at sector 0, so an open file reports at least one
    // session.
    if (sessionStarts_.empty()) sessionStarts_.push_back(0);
}

FileSectorReader::~FileSectorReader() {
    if (file_) std::fclose(file_);
}

bool FileSectorReader::ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    if (!file_ || count == 0) return false;
    // The product is formed in 64 bits, so lba 0xFFFFFFFF gives about 8 TiB instead of wrapping.
    const auto offset = static_cast<off_t>(std::uint64_t{lba} * 2048);
    if (fseeko(file_, offset, SEEK_SET) != 0) return false;
    const std::size_t bytes = std::size_t{count} * 2048;
    // A short read at the end of the image fails the whole call.
    return std::fread(out, 1, bytes, file_) == bytes;
}

// A file that did not open reports zero sessions.
int FileSectorReader::GetSessionCount() { return file_ ? static_cast<int>(sessionStarts_.size()) : 0; }

bool FileSectorReader::GetTrackStart(int track, std::uint32_t& start) {
    return file_ && TrackStart(sessionStarts_, track, start);
}

bool FileSectorReader::GetReadableEnd(int, std::uint32_t& end) {
    if (!file_) return false;
    struct stat st;
    // Only a regular file has a usable size. A device or pipe reports the end as unknown.
    if (::fstat(::fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Partial sectors round up: a 4097-byte image gives (4097 + 2047) / 2048 = 3.
    end = static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t(st.st_size) + 2047) / 2048, 0xFFFFFFFFu));
    return true;
}

MemorySectorReader::MemorySectorReader(const std::uint8_t* data, std::size_t size,
                                       std::vector<std::uint32_t> sessionStarts)
    : data_(data), size_(size), sessionStarts_(std::move(sessionStarts)) {
    if (sessionStarts_.empty()) sessionStarts_.push_back(0);
}

bool MemorySectorReader::ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    const std::uint64_t offset = std::uint64_t{lba} * 2048;
    const std::uint64_t bytes = std::uint64_t{count} * 2048;
    // Checking offset first keeps size_ - offset from wrapping, and comparing against it avoids
    // overflowing offset + bytes.
    if (count == 0 || offset > size_ || bytes > size_ - offset) return false;
    std::memcpy(out, data_ + offset, bytes);
    // Only successful reads count, so tests can measure how many sectors an import touched.
    sectorsRead_ += count;
    return true;
}

int MemorySectorReader::GetSessionCount() { return static_cast<int>(sessionStarts_.size()); }

bool MemorySectorReader::GetTrackStart(int track, std::uint32_t& start) {
    return TrackStart(sessionStarts_, track, start);
}

bool MemorySectorReader::GetReadableEnd(int, std::uint32_t& end) {
    end = static_cast<std::uint32_t>(std::min<std::uint64_t>((size_ + 2047) / 2048, 0xFFFFFFFFu));
    return true;
}

}  // namespace corvana
