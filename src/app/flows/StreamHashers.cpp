/*
 * Hashes streams of disc data with SHA-256 on a worker thread. The reading thread gets a buffer
 * from Buffer, fills it, queues it with Add, and queues End when a stream is complete. Run takes
 * pieces in arrival order, hashes them outside the lock, records each ended stream's digest and
 * returns data buffers to spare_ for reuse. Finish lets Run drain the queue before the thread
 * stops, so Digest is read after it.
 */
#include "app/flows/StreamHashers.h"

#include "app/flows/Sha256.h"

#include <utility>

namespace corvana::app {

namespace {

// Enough pieces queued to keep the hashing thread busy while the drive
// answers the next read; the main thread waits beyond it.
constexpr std::size_t kMaxQueued = 64;

}  // namespace

// A one-shot digest of a whole buffer, without the worker thread.
QByteArray Sha256(const QByteArray& data) {
    Sha256Hash hash;
    hash.Add(data.constData(), std::size_t(data.size()));
    return hash.Result();
}

PieceHasher::PieceHasher() : thread_([this] { Run(); }) {}

PieceHasher::~PieceHasher() { Finish(); }

std::vector<std::uint8_t> PieceHasher::Buffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<std::uint8_t> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void PieceHasher::Add(std::size_t id, std::vector<std::uint8_t> piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks at 64 queued pieces until Run takes one, bounding the memory the reading thread can
    // run ahead with.
    changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || stopping_; });
    queue_.push_back(Piece{id, false, std::move(piece)});
    changed_.notify_all();
}

void PieceHasher::End(std::size_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // End markers carry no data and are queued without waiting for room.
    queue_.push_back(Piece{id, true, {}});
    changed_.notify_all();
}

void PieceHasher::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

QByteArray PieceHasher::Digest(std::size_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, digest] : digests_)
        if (key == id) return digest;
    return {};
}

void PieceHasher::Run() {
    Sha256Hash hash;
    // The stream under way; one left halfway (its disc read failed) must not
    // run into the next.
    std::size_t current = 0;
    bool begun = false;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        // Reached only when stopping with an empty queue, so every piece queued before Finish is
        // hashed.
        if (queue_.empty()) return;  // stopping, and all is hashed
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        lock.unlock();
        // A new id while the last stream had no End: that stream's state is closed with a
        // discarded Result before the new bytes are added.
        if (begun && piece.id != current) hash.Result();
        current = piece.id;
        begun = !piece.end;
        QByteArray digest;
        if (piece.end) {
            digest = hash.Result();
        } else {
            hash.Add(piece.data.data(), piece.data.size());
        }
        lock.lock();
        // Data buffers are spared up to 64, the same bound as the queue; end markers have none.
        if (piece.end)
            digests_.emplace_back(piece.id, digest);
        else if (spare_.size() < kMaxQueued)
            spare_.push_back(std::move(piece.data));
    }
}

}  // namespace corvana::app
