// The write engine: takes the image block by block from the read-ahead cache
// and sends it to the disc with WRITE (10) or into an image file, handles a
// busy drive, cancel and errors, closes track and session and reports the
// outcome through OnWriteDone, exactly once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recorder/CacheThread.h"
#include "recorder/StreamEx.h"
#include "recorder/WriteEngineHost.h"

namespace corvana {

enum class WriteTarget { Disc, ImageFile };
enum class WriteSource { Project, ImageFile };

// Retry policy of a WRITE the drive cannot take yet (busy, not ready during
// a long write, no sense at all).
inline constexpr std::uint32_t kBusyRetryMs = 600;
inline constexpr std::uint32_t kBusyAttempts = 10000;

class TThWrite {
public:
    TThWrite(WriteEngineHost& host, WriteTarget target, WriteSource source);

    // The engine's thread body: from the set-up to OnWriteDone.
    void Execute();

private:
    enum class Step { Go, Stop };

    std::int32_t TakeBlock();
    Step WriteHead();
    bool FormattedToRetry(int& formats);
    Step WriteBlock(std::uint32_t n);
    Step WritePending(THandleStreamEx& file);
    bool IsRetryable();
    bool WaitToRetry(std::uint32_t& attempt);
    void EndWith(const std::string& text);
    bool ErrorSet();

    WriteEngineHost& host_;
    TCacheThread* cache_ = nullptr;
    WriteTarget target_;
    WriteSource source_;
    std::uint8_t mediaType_ = 0;
    bool pollBuffer_ = false;
    int bufferPollCountdown_ = 5;
    std::uint32_t sectorsWritten_ = 0;
    // The write buffer: the block last taken from the cache (exchanged, not copied).
    std::unique_ptr<CacheBlock> block_;
    // Image files: blocks taken but not yet written, and emptied ones.
    std::vector<std::unique_ptr<CacheBlock>> pending_;
    std::vector<std::unique_ptr<CacheBlock>> spare_;
    // Image files: bytes written, and how far the disk was asked to take them.
    std::int64_t fileBytes_ = 0;
    std::int64_t writebackStarted_ = 0;
};

}  // namespace corvana
