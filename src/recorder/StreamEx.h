// Byte streams through which the engine reads source files and writes image
// files. Positions are 64-bit; failures come back as result values (0 bytes,
// -1 positions, false), never as exceptions.
#pragma once

#include <cstdint>
#include <string>

namespace corvana {

// Seek origins.
enum : std::uint16_t {
    kSeekFromBeginning = 0,
    kSeekFromCurrent = 1,
    kSeekFromEnd = 2,
};

// Open modes of TFileStreamEx: the low nibble is the access, the high nibble
// of the low byte the sharing; kFmCreate creates or replaces the file.
enum : std::uint16_t {
    kFmOpenRead = 0x0000,
    kFmOpenWrite = 0x0001,
    kFmOpenReadWrite = 0x0002,
    kFmShareExclusive = 0x0010,
    kFmShareDenyWrite = 0x0020,
    kFmShareDenyNone = 0x0040,
    kFmCreate = 0xFFFF,
};

// The mode the engine opens every source with: read, others may read and write.
inline constexpr std::uint16_t kSourceOpenMode = kFmOpenRead | kFmShareDenyNone;

class TStreamEx {
public:
    virtual ~TStreamEx() = default;

    // Changes the size of the stream; false when that is not possible.
    virtual bool SetSize(std::int64_t newSize) { return false; }
    // Bytes actually transferred; 0 on failure.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
    virtual std::uint32_t Write(const void* buffer, std::uint32_t count) = 0;
    // New position, or -1 when the seek failed.
    virtual std::int64_t Seek(std::int64_t offset, std::uint16_t origin) = 0;

    // Size of the stream; the position is left where it was. -1 on failure.
    std::int64_t GetSize();
};

// A stream over an operating-system file descriptor.
class THandleStreamEx : public TStreamEx {
public:
    explicit THandleStreamEx(int handle) : handle_(handle) {}

    bool SetSize(std::int64_t newSize) override;
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    std::uint32_t Write(const void* buffer, std::uint32_t count) override;
    std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;

    int Handle() const { return handle_; }
    // errno of the last failed call (0 when the last call worked), so that a
    // short read or write can be told from the end of the file.
    int LastError() const { return lastError_; }

protected:
    int handle_ = -1;
    int lastError_ = 0;
};

// A stream over a named file. The constructor never throws: check IsOpen()
// (and OpenError() for the reason) before use.
class TFileStreamEx : public THandleStreamEx {
public:
    TFileStreamEx(const std::string& fileName, std::uint16_t mode);
    ~TFileStreamEx() override;
    TFileStreamEx(const TFileStreamEx&) = delete;
    TFileStreamEx& operator=(const TFileStreamEx&) = delete;

    bool IsOpen() const { return handle_ >= 0; }
    int OpenError() const { return openError_; }
    const std::string& FileName() const { return fileName_; }

    // Closes the file now; false when the system reports that data could not
    // be stored (a full disk found at close time, a failing device).
    bool Close();

private:
    std::string fileName_;
    int openError_ = 0;
};

// Text of a system error number, for messages ("No space left on device").
std::string SystemErrorText(int errorNumber);

}  // namespace corvana
