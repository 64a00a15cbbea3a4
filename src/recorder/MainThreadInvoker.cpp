/*
 * Workers queue calls here and block until the thread running RunPending has run them.
 */
#include "recorder/MainThreadInvoker.h"

namespace corvana {

void QueuedInvoker::Invoke(const std::function<void()>& call) {
    // The entry lives on this stack; waiting for done keeps it alive while queued.
    Entry entry{&call};
    std::unique_lock lock(mutex_);
    queue_.push_back(&entry);
    posted_.notify_all();
    finished_.wait(lock, [&] { return entry.done; });
}

int QueuedInvoker::RunPending() {
    int ran = 0;
    for (;;) {
        Entry* entry = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            entry = queue_.front();
            queue_.pop_front();
        }
        (*entry->call)();
        ++ran;
        std::lock_guard lock(mutex_);
        entry->done = true;
        finished_.notify_all();
    }
}

}  // namespace corvana
