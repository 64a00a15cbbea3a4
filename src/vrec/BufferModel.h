// The drive's write buffer in real-time mode: WRITEs fill it from the host,
// recording drains it at the write speed. Recording starts once the buffer is
// full (or the host flushes); when it runs empty while a track is being
// recorded, that is a buffer underrun.
#pragma once

#include <cstdint>

namespace corvana::vrec {

class BufferModel {
public:
    void SetSize(std::uint64_t bytes) { size_ = bytes; }
    std::uint64_t Size() const { return size_; }

    struct Accepted {
        bool underrun = false;     // the buffer ran dry before this data arrived
        std::uint64_t waitUs = 0;  // how long the WRITE takes until the buffer took it all
    };
    // The host hands `bytes` over at `nowUs`; the drive records `rate` bytes a second.
    Accepted Accept(std::uint64_t bytes, std::uint64_t nowUs, std::uint64_t rate);
    // Records everything still buffered; returns how long that takes.
    std::uint64_t Flush(std::uint64_t nowUs, std::uint64_t rate);
    // Free bytes at `nowUs` (recording continues meanwhile). Sets `underrun` when
    // the buffer ran dry since the last look.
    std::uint64_t Free(std::uint64_t nowUs, std::uint64_t rate, bool* underrun = nullptr);
    std::uint64_t Fill() const { return static_cast<std::uint64_t>(fill_); }
    bool Recording() const { return recording_; }
    void Reset() {
        fill_ = 0;
        recording_ = false;
    }

private:
    bool Drain(std::uint64_t nowUs, std::uint64_t rate);

    std::uint64_t size_ = 2048 * 1024;
    double fill_ = 0;
    bool recording_ = false;
    std::uint64_t lastUs_ = 0;
};

}  // namespace corvana::vrec
