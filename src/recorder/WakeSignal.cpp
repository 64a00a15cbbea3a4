/*
 * Backs the wake-up with a nonblocking eventfd counter: Notify adds one, and Wait has the engine
 * clock wait until the counter is readable, then reads it back to zero.
 */
#include "recorder/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "transport/EngineClock.h"

namespace corvana {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::Notify() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeSignal::Wait(std::uint32_t ms) {
    // Without an eventfd, every wait lasts its full time.
    if (fd_ < 0) {
        Clock().SleepMs(ms);
        return;
    }
    if (Clock().WaitReadable(fd_, ms)) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    }
}

}  // namespace corvana
