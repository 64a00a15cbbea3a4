// How the import reads a disc: the recording component's ReadSectors in the
// program, a flat image file in tests and tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvana {

class SectorReader {
public:
    virtual ~SectorReader() = default;
    // Reads count 2048-byte sectors starting at lba into out; false on failure.
    virtual bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) = 0;
};

// A disc that also tells its sessions (GetSessionCount and the start of the
// track that begins each session).
class SessionSource : public SectorReader {
public:
    virtual int GetSessionCount() = 0;
    virtual bool GetTrackStart(int track, std::uint32_t& start) = 0;
    // The first sector past what a session's entries may point into (the end
    // of its track, or of the disc); false when unknown.
    virtual bool GetReadableEnd(int session, std::uint32_t& end) {
        (void)session;
        (void)end;
        return false;
    }
};

// A flat image file in which sector N lies at byte N x 2048, with the given
// session start sectors (one session at 0 when none are given).
class FileSectorReader : public SessionSource {
public:
    explicit FileSectorReader(const std::string& path, std::vector<std::uint32_t> sessionStarts = {});
    ~FileSectorReader() override;
    FileSectorReader(const FileSectorReader&) = delete;
    FileSectorReader& operator=(const FileSectorReader&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) override;
    int GetSessionCount() override;
    bool GetTrackStart(int track, std::uint32_t& start) override;
    bool GetReadableEnd(int session, std::uint32_t& end) override;

private:
    std::FILE* file_ = nullptr;
    std::vector<std::uint32_t> sessionStarts_;
};

// Sectors held in memory (tests, fuzzing).
class MemorySectorReader : public SessionSource {
public:
    MemorySectorReader(const std::uint8_t* data, std::size_t size, std::vector<std::uint32_t> sessionStarts = {});
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) override;
    int GetSessionCount() override;
    bool GetTrackStart(int track, std::uint32_t& start) override;
    bool GetReadableEnd(int session, std::uint32_t& end) override;
    std::uint64_t SectorsRead() const { return sectorsRead_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::vector<std::uint32_t> sessionStarts_;
    std::uint64_t sectorsRead_ = 0;
};

}  // namespace corvana
