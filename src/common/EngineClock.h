// The engine's one source of time: every sleep and every tick count of the
// engine goes through here, so tests can replace it and never wait for real
// seconds.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvana {

class EngineClock {
public:
    virtual ~EngineClock() = default;
    // Milliseconds on a monotonic scale (like a tick count).
    virtual std::uint64_t TickMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    // Waits at most ms for a descriptor (an eventfd) to become readable; true
    // when it is. The real clock blocks in poll(); a test clock may advance its
    // time instead.
    virtual bool WaitReadable(int fd, std::uint32_t ms);
};

// The process-wide clock; the real monotonic clock unless a test installed another.
EngineClock& Clock();
// Installs a clock (nullptr restores the real one). The clock must outlive its use.
void SetClock(EngineClock* clock);

// A clock for tests: sleeping advances time at once (and yields the thread so
// that other threads make progress), nothing waits for real.
class ManualClock : public EngineClock {
public:
    std::uint64_t TickMs() override { return now_.load(); }
    void SleepMs(std::uint32_t ms) override;
    // Looks once without waiting; when the descriptor is not readable, the wait
    // counts as a sleep of ms.
    bool WaitReadable(int fd, std::uint32_t ms) override;
    void Advance(std::uint64_t ms) { now_ += ms; }
    std::uint64_t SleptMs() const { return slept_.load(); }

private:
    std::atomic<std::uint64_t> now_{1000};
    std::atomic<std::uint64_t> slept_{0};
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(EngineClock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace corvana
