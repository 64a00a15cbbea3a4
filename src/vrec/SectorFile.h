// The sector file of a disc: sparse, sector N at byte N x 2048, so that any
// ISO reader opens a session of it directly.
#pragma once

#include <cstdint>
#include <string>

namespace corvana::vrec {

constexpr std::uint32_t kSectorSize = 2048;

class SectorFile {
public:
    SectorFile() = default;
    ~SectorFile() { Close(); }
    SectorFile(const SectorFile&) = delete;
    SectorFile& operator=(const SectorFile&) = delete;

    bool Open(const std::string& path);  // creates the file when missing
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Sectors never written read as zeros.
    bool Read(std::int64_t lba, std::uint32_t count, std::uint8_t* out) const;
    bool Write(std::int64_t lba, std::uint32_t count, const std::uint8_t* data);
    bool Truncate();
    bool Sync();

private:
    int fd_ = -1;
};

}  // namespace corvana::vrec
