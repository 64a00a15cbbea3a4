/*
 * Compares runs of a disc file's bytes with its source file, on a worker thread while the queue
 * has room and on the caller's thread otherwise. Each thread has its own Reader, which caches one
 * open descriptor by source id and reads the source with pread in 128 KiB pieces. Outcomes are
 * collected under mutex_, and a source once found to differ or to be unreadable is not read again.
 * Callers hand over runs with Compare, mark ends with End, and call Finish before Result.
 */
#include "app/flows/SourceComparer.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvana::app {

namespace {

// Sources are read and compared in pieces small enough to stay in the cache.
constexpr std::size_t kPieceBytes = 128 * 1024;
// Every buffer of a full queue comes back: a fresh one costs page faults.
constexpr std::size_t kMaxSpare = 16;

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

SourceComparer::Reader::~Reader() {
    if (fd >= 0) ::close(fd);
}

SourceComparer::SourceComparer(std::vector<Source> sources, std::size_t maxQueuedBytes)
    : sources_(std::move(sources)), maxQueuedBytes_(maxQueuedBytes), outcomes_(sources_.size()) {
    // The thread is started in the body, when every member it uses, outcomes_ and the queue among
    // them, already exists.
    if (maxQueuedBytes_ > 0) thread_ = std::thread([this] { Work(); });
}

SourceComparer::~SourceComparer() {
    {
        // Stopped early (a cancelled check): what waits is dropped.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        queuedBytes_ = 0;
    }
    changed_.notify_all();
    // The queue is cleared, so Work returns once a run it is already checking finishes.
    if (thread_.joinable()) thread_.join();
}

std::vector<std::uint8_t> SourceComparer::Buffer() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<std::uint8_t> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void SourceComparer::Keep(std::vector<std::uint8_t> buffer) {
    // A buffer used again costs no page faults.
    std::lock_guard lock(mutex_);
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(buffer));
}

void SourceComparer::Compare(std::size_t id, std::uint64_t offset, std::vector<std::uint8_t> run, std::size_t size) {
    size = std::min(size, run.size());
    {
        std::lock_guard lock(mutex_);
        // One run always waits, however large.
        if (maxQueuedBytes_ > 0 && (queue_.empty() || queuedBytes_ + run.capacity() <= maxQueuedBytes_)) {
            queuedBytes_ += run.capacity();
            queue_.push_back(Run{id, offset, std::move(run), size});
            changed_.notify_all();
            return;
        }
    }
    // The thread is behind: this run is compared here.
    Run here{id, offset, std::move(run), size};
    Check(own_, here);
    Keep(std::move(here.data));
}

void SourceComparer::End(std::size_t id) {
    if (id >= sources_.size()) return;
    // Grown or cut since the disc's file was written, or since it was compared.
    struct stat st {};
    // Open checks the size only when it first opens a source, and later calls reuse the cached
    // descriptor, so this fstat sees the size as it is now.
    if (Open(own_, id) && ::fstat(own_.fd, &st) == 0 && S_ISREG(st.st_mode) &&
        std::uint64_t(st.st_size) != sources_[id].size)
        Settle(id, true, {});
    std::lock_guard lock(mutex_);
    outcomes_[id].ended = true;
}

void SourceComparer::Finish() {
    {
        std::unique_lock lock(mutex_);
        // busy_ covers a run the thread has popped but is still comparing, so an empty queue alone
        // does not end the wait.
        changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

SourceComparer::Outcome SourceComparer::Result(std::size_t id) const {
    std::lock_guard lock(mutex_);
    return id < outcomes_.size() ? outcomes_[id] : Outcome{};
}

void SourceComparer::Work() {
    Reader reader;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Run run = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= run.data.capacity();
        ++busy_;
        lock.unlock();
        Check(reader, run);
        lock.lock();
        --busy_;
        // Done under the lock already held, since Keep would lock mutex_ a second time.
        if (spare_.size() < kMaxSpare) spare_.push_back(std::move(run.data));
        changed_.notify_all();
    }
}

bool SourceComparer::Open(Reader& reader, std::size_t id) {
    // For the same id this returns the cached descriptor, or -1 if that open failed, so a failing
    // source is not tried again.
    if (reader.id == id) return reader.fd >= 0;
    if (reader.fd >= 0) ::close(reader.fd);
    reader.id = id;
    reader.fd = -1;
    if (id >= sources_.size()) return false;
    const int fd = ::open(QFile::encodeName(sources_[id].path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        Settle(id, false, ErrorText(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    reader.fd = fd;
    // A source of another size differs without a byte read.
    if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) != sources_[id].size) Settle(id, true, {});
    return true;
}

void SourceComparer::Check(Reader& reader, const Run& run) {
    if (Settled(run.id) || !Open(reader, run.id)) return;
    reader.scratch.resize(kPieceBytes);
    const std::uint8_t* data = run.data.data();
    std::uint64_t offset = run.offset;
    for (std::size_t left = run.size; left > 0;) {
        const std::size_t want = std::min(left, kPieceBytes);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(reader.fd, reader.scratch.data() + got, want - got, off_t(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Settle(run.id, false, ErrorText(errno));
                return;
            }
            if (n == 0) break;  // a source shorter than the disc's file
            got += std::size_t(n);
        }
        // A short read within a piece counts as a difference: the source ends before the disc's
        // file does.
        if (got < want || std::memcmp(reader.scratch.data(), data, want) != 0) {
            Settle(run.id, true, {});
            return;
        }
        data += want;
        offset += want;
        left -= want;
    }
}

bool SourceComparer::Settled(std::size_t id) {
    std::lock_guard lock(mutex_);
    return id >= outcomes_.size() || outcomes_[id].differs || !outcomes_[id].error.isEmpty();
}

void SourceComparer::Settle(std::size_t id, bool differs, const QString& error) {
    std::lock_guard lock(mutex_);
    if (id >= outcomes_.size()) return;
    Outcome& outcome = outcomes_[id];
    // The flags only accumulate: the first error message is kept, and differs never turns back to
    // false.
    outcome.differs = outcome.differs || differs;
    if (outcome.error.isEmpty()) outcome.error = error;
}

}  // namespace corvana::app
