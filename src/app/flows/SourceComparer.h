// The sources of a content check, compared with what the drive gives. The
// main thread hands each run it read to a thread of its own and reads the
// next; when that thread falls behind, the main thread compares the run
// itself, so the two share the work whatever the sources cost to read.
#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace corvana::app {

class SourceComparer {
public:
    struct Source {
        QString path;
        std::uint64_t size = 0;  // what the disc holds
    };
    struct Outcome {
        bool ended = false;  // the disc's file was read to its end
        bool differs = false;
        QString error;  // why the source could not be read
    };

    // Sources by the disc file's id; runs of at most maxQueuedBytes in all
    // wait for the thread (0: every run is compared on the caller's thread).
    explicit SourceComparer(std::vector<Source> sources, std::size_t maxQueuedBytes = 2u << 20);
    ~SourceComparer();
    SourceComparer(const SourceComparer&) = delete;
    SourceComparer& operator=(const SourceComparer&) = delete;

    // A buffer to read a run into (one used before, when there is one).
    std::vector<std::uint8_t> Buffer();
    // The first size bytes of run: the disc's file id from offset on. The
    // buffer keeps its length, so that filling it again clears nothing.
    void Compare(std::size_t id, std::uint64_t offset, std::vector<std::uint8_t> run, std::size_t size);
    // The disc's file id was read to its end: a source of another size differs.
    void End(std::size_t id);
    // Waits for the runs handed over and stops the thread.
    void Finish();
    // After Finish.
    Outcome Result(std::size_t id) const;

private:
    // One thread's open source.
    struct Reader {
        std::size_t id = SIZE_MAX;
        int fd = -1;
        std::vector<std::uint8_t> scratch;
        ~Reader();
    };
    struct Run {
        std::size_t id = 0;
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> data;
        std::size_t size = 0;  // of data, what is compared
    };

    void Work();
    bool Open(Reader& reader, std::size_t id);
    void Check(Reader& reader, const Run& run);
    bool Settled(std::size_t id);
    void Settle(std::size_t id, bool differs, const QString& error);
    void Keep(std::vector<std::uint8_t> buffer);

    const std::vector<Source> sources_;
    const std::size_t maxQueuedBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Run> queue_;
    std::size_t queuedBytes_ = 0;  // the buffers' capacity: what they hold in memory
    std::size_t busy_ = 0;         // runs the thread took and still compares
    std::vector<std::vector<std::uint8_t>> spare_;
    std::vector<Outcome> outcomes_;
    bool stopping_ = false;
    Reader own_;  // the caller's
    std::thread thread_;
};

}  // namespace corvana::app
