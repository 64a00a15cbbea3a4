// Best-effort thread priorities on Linux: each thread has its own nice value
// (setpriority on the thread id), set relative to the nice value the thread
// had when it was bound. A raise that the system does not permit (no
// CAP_SYS_NICE, RLIMIT_NICE) is skipped silently.
#pragma once

namespace corvana {

// The priority bands the engine's threads use, lowest first.
enum class ThreadBand { Idle = 0, Lowest = 1, BelowNormal = 2, Normal = 3, TimeCritical = 4 };

class ThreadPriority {
public:
    // Binds to the calling thread; its present nice value is the base.
    ThreadPriority();

    // False when the system refused (the thread keeps its previous priority).
    bool Set(ThreadBand band);
    int NiceValue() const;

private:
    int tid_;
    int baseNice_;
};

}  // namespace corvana
