// The recorder's own source of time. The recorder is the hardware and shares
// nothing with the program, so it has its own replaceable clock: real-time mode
// measures and sleeps through it, and tests install a manual one.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvana::vrec {

class VrecClock {
public:
    virtual ~VrecClock() = default;
    // Microseconds on a monotonic scale shared by all processes of the machine.
    virtual std::uint64_t NowUs() = 0;
    virtual void SleepUs(std::uint64_t us) = 0;
};

// CLOCK_MONOTONIC and real sleeps.
VrecClock& SystemClock();

// For tests and benchmarks: sleeping advances time at once.
class ManualVrecClock : public VrecClock {
public:
    std::uint64_t NowUs() override { return now_.load(); }
    void SleepUs(std::uint64_t us) override {
        now_ += us;
        slept_ += us;
    }
    void Advance(std::uint64_t us) { now_ += us; }
    std::uint64_t SleptUs() const { return slept_.load(); }

private:
    std::atomic<std::uint64_t> now_{1'000'000};
    std::atomic<std::uint64_t> slept_{0};
};

}  // namespace corvana::vrec
