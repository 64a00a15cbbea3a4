#include "recorder/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace corvana {
namespace {

int CurrentTid() { return static_cast<int>(::syscall(SYS_gettid)); }

int NiceOf(int tid) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? value : 0;
}

// The bands keep their order and the writer stays above them all, but they
// lie close together and above the process's own priority: a cache that
// lowers itself below unrelated programs is left waiting for the CPU for
// longer than the recorder's buffer lasts. Without the right to raise, every
// band stays at the process's priority.
int NiceOffset(ThreadBand band) {
    switch (band) {
    case ThreadBand::Idle:
        return -5;
    case ThreadBand::Lowest:
        return -6;
    case ThreadBand::BelowNormal:
        return -7;
    case ThreadBand::Normal:
        return -8;
    case ThreadBand::TimeCritical:
        return -20;
    }
    return 0;
}

}  // namespace

ThreadPriority::ThreadPriority() : tid_(CurrentTid()), baseNice_(NiceOf(tid_)) {}

bool ThreadPriority::Set(ThreadBand band) {
    const int target = std::clamp(baseNice_ + NiceOffset(band), -20, 19);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), target) == 0) return true;
    if (target < NiceOf(tid_)) {
        // Not permitted to go that high: take the highest the limit allows.
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const int ceiling = 20 - static_cast<int>(limit.rlim_cur);
            const int best = std::max(target, ceiling);
            if (best < NiceOf(tid_) && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), best) == 0) return true;
        }
    }
    return false;
}

int ThreadPriority::NiceValue() const { return NiceOf(tid_); }

}  // namespace corvana
