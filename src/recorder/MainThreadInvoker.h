// How the engine's worker threads hand an event to the application's main
// thread. The application supplies the implementation: a GUI makes a blocking
// queued call into its event loop, a command-line program runs its own loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace corvana {

class MainThreadInvoker {
public:
    virtual ~MainThreadInvoker() = default;
    // Runs call in the main thread and returns once it has run there.
    virtual void Invoke(const std::function<void()>& call) = 0;
};

// Runs the call on the calling thread; for programs without a main loop.
class DirectInvoker : public MainThreadInvoker {
public:
    void Invoke(const std::function<void()>& call) override { call(); }
};

// A blocking queue: worker threads post calls and wait; the main thread runs
// them from its loop with RunPending or RunUntil.
class QueuedInvoker : public MainThreadInvoker {
public:
    void Invoke(const std::function<void()>& call) override;
    // Runs every queued call; returns how many ran.
    int RunPending();
    // The main loop of a program that only waits for the engine: runs queued
    // calls until done() holds.
    template <class Predicate>
    void RunUntil(Predicate done) {
        while (!done()) {
            {
                std::unique_lock lock(mutex_);
                posted_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
            }
            RunPending();
        }
        RunPending();
    }

private:
    struct Entry {
        const std::function<void()>* call;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable finished_;
    std::deque<Entry*> queue_;
};

}  // namespace corvana
