/*
 * Supplies the process-wide real clock: CLOCK_MONOTONIC time in microseconds, and sleeps through
 * nanosleep.
 */
#include "vrec/VrecClock.h"

#include <ctime>

namespace corvana::vrec {
namespace {

class MonotonicClock : public VrecClock {
public:
    std::uint64_t NowUs() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::uint64_t(ts.tv_sec) * 1'000'000u + std::uint64_t(ts.tv_nsec) / 1000u;
    }
    void SleepUs(std::uint64_t us) override {
        timespec ts{static_cast<time_t>(us / 1'000'000u), static_cast<long>((us % 1'000'000u) * 1000u)};
        // nanosleep stores the time left in ts when interrupted, so the loop sleeps only the
        // remainder.
        while (nanosleep(&ts, &ts) != 0) {}
    }
};

}  // namespace

VrecClock& SystemClock() {
    static MonotonicClock clock;
    return clock;
}

}  // namespace corvana::vrec
