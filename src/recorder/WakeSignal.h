// A wake-up between two threads: an eventfd waited on through the engine's
// clock, so that a waiting thread sleeps until it is told (or its time is
// up), and a test with a manual clock never blocks for real.
#pragma once

#include <cstdint>

namespace corvana {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Never lost: a notification before the wait ends the wait at once.
    void Notify();
    // Waits at most ms for a notification and consumes it. The caller checks
    // its condition again afterwards; a wake-up may be early.
    void Wait(std::uint32_t ms);

private:
    int fd_;
};

}  // namespace corvana
