/*
 * Routes all engine time through one swappable pointer: a steady-clock default, or a test clock
 * whose sleeps only add to counters, with one poll()-based wait shared by both. SetClock stores
 * with release and Clock loads with acquire, so a clock installed on one thread is seen whole by
 * engine threads.
 */
#include "common/EngineClock.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace corvana {
namespace {

class SteadyClock : public EngineClock {
public:
    std::uint64_t TickMs() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SteadyClock g_steady;
std::atomic<EngineClock*> g_clock{&g_steady};

}  // namespace

EngineClock& Clock() { return *g_clock.load(std::memory_order_acquire); }

void SetClock(EngineClock* clock) { g_clock.store(clock ? clock : &g_steady, std::memory_order_release); }

namespace {

bool PollReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        // A signal that interrupts poll retries with the full timeout; any other error reads as
        // not readable.
        if (n >= 0) return n > 0 && (p.revents & POLLIN) != 0;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool EngineClock::WaitReadable(int fd, std::uint32_t ms) {
    // Waits longer than poll's int range are clamped rather than wrapping negative.
    return PollReadable(fd, static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms));
}

bool ManualClock::WaitReadable(int fd, std::uint32_t ms) {
    if (PollReadable(fd, 0)) return true;
    SleepMs(ms);
    return PollReadable(fd, 0);
}

void ManualClock::SleepMs(std::uint32_t ms) {
    now_ += ms;
    slept_ += ms;
    std::this_thread::yield();
}

}  // namespace corvana
