/*
 * Models a drive's write buffer as a fill level in bytes over microsecond time. While recording,
 * Drain empties it at rate bytes per second up to the current time. Accept adds a write and
 * reports the wait when it does not fit, Flush empties it and returns how long that takes, and
 * Free reports the room left.
 */
#include "vrec/BufferModel.h"

namespace corvana::vrec {

bool BufferModel::Drain(std::uint64_t nowUs, std::uint64_t rate) {
    bool underrun = false;
    if (recording_ && nowUs > lastUs_ && rate > 0) {
        double drained = double(rate) * double(nowUs - lastUs_) / 1e6;
        if (drained >= fill_) {
            fill_ = 0;
            recording_ = false;  // the laser stops: the track runs dry
            underrun = true;
        } else {
            fill_ -= drained;
        }
    }
    if (nowUs > lastUs_) lastUs_ = nowUs;
    return underrun;
}

BufferModel::Accepted BufferModel::Accept(std::uint64_t bytes, std::uint64_t nowUs, std::uint64_t rate) {
    Accepted a;
    a.underrun = Drain(nowUs, rate);
    double room = double(size_) - fill_;
    if (double(bytes) > room) {
        // The WRITE holds until recording has made room for the rest.
        recording_ = true;
        double need = double(bytes) - room;
        // The wait is rounded up: 1000 bytes short at 300000 bytes/s gives 3333.33 + 0.999, so
        // 3334 us. lastUs_ moves past the wait, so the next Drain counts only time after it.
        a.waitUs = rate > 0 ? static_cast<std::uint64_t>(need * 1e6 / double(rate) + 0.999) : 0;
        fill_ = double(size_);
        lastUs_ = nowUs + a.waitUs;
    } else {
        fill_ += double(bytes);
    }
    if (fill_ >= double(size_)) recording_ = true;
    return a;
}

std::uint64_t BufferModel::Flush(std::uint64_t nowUs, std::uint64_t rate) {
    Drain(nowUs, rate);
    std::uint64_t us = rate > 0 ? static_cast<std::uint64_t>(fill_ * 1e6 / double(rate)) : 0;
    fill_ = 0;
    recording_ = false;
    lastUs_ = nowUs + us;
    return us;
}

std::uint64_t BufferModel::Free(std::uint64_t nowUs, std::uint64_t rate, bool* underrun) {
    bool dry = Drain(nowUs, rate);
    if (underrun) *underrun = dry;
    double f = double(size_) - fill_;
    return f > 0 ? static_cast<std::uint64_t>(f) : 0;
}

}  // namespace corvana::vrec
