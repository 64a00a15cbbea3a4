/*
 * Reads the source files one after another on a worker thread into pieces of up to 256 KiB, queued
 * for SourceComparison, which compares each piece with the bytes read from the disc. The queue is
 * bounded by bytes and by piece count: Push blocks the worker at either limit, and Take wakes it
 * as it removes pieces, both through one mutex and one condition variable. Full-size buffers come
 * back through Recycle and Keep into spare_, so the worker seldom allocates. Sources must be taken
 * in increasing index, and earlier sources' pieces still queued are dropped. The destructor sets
 * stopping_, which makes a blocked Push return false and Run end.
 */
#include "app/flows/SourceReadAhead.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace corvana::app {

namespace {

// Also the only buffer size that is reused: Keep spares a buffer only when its piece is exactly
// this many bytes.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Enough to ride over a slow source, little enough to keep memory flat;
// many small files are bounded by the count of pieces.
constexpr std::uint64_t kMaxQueuedBytes = 8ull << 20;
constexpr std::size_t kMaxQueuedPieces = 1024;
// Every full piece's buffer is used again: fresh memory costs page faults.
constexpr std::size_t kMaxSpare = kMaxQueuedBytes / kPieceBytes + 2;

}  // namespace

SourceReadAhead::SourceReadAhead(std::vector<Source> sources) : sources_(std::move(sources)) {
    // The thread starts in the constructor body, after every member, sources_ included, has been
    // built.
    thread_ = std::thread([this] { Run(); });
}

SourceReadAhead::~SourceReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Join returns once Run has left, either after the last source or at the first Push refused
    // because stopping_ is set.
    thread_.join();
}

bool SourceReadAhead::Push(Piece piece) {
    std::unique_lock lock(mutex_);
    // A piece is admitted while the total is below 8 MiB, so the queued total may end just above
    // the limit by less than one piece.
    changed_.wait(lock,
                  [this] { return stopping_ || (queuedBytes_ < kMaxQueuedBytes && queue_.size() < kMaxQueuedPieces); });
    if (stopping_) return false;
    queuedBytes_ += piece.size;
    queue_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

void SourceReadAhead::Run() {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        QFile file(sources_[i].path);
        // A source that cannot be opened gets one end piece with no data and the reason in error,
        // which Refill turns into the comparison's error.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            if (!Push(Piece{i, nullptr, 0, true, file.errorString()})) return;
            continue;
        }
        // One byte past what the disc holds tells a longer source.
        const std::uint64_t wanted = sources_[i].size + 1;
        std::uint64_t done = 0;
        for (bool end = false; !end;) {
            // E.g. a 300000-byte disc file: wanted is 300001, so the first ask is 262144 and the
            // second 37857; a source of exactly 300000 bytes returns 37856 and then 0, ending
            // short of wanted.
            const std::size_t ask = std::size_t(std::min<std::uint64_t>(kPieceBytes, wanted - done));
            Piece piece{i, nullptr, 0, false, {}};
            // Only a full-size request may take a spared buffer, since every spared buffer is
            // 262144 bytes; the lock is needed because Take and Recycle fill spare_ from the other
            // thread.
            if (ask == kPieceBytes) {
                std::lock_guard lock(mutex_);
                if (!spare_.empty()) {
                    piece.data = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            if (!piece.data) piece.data = std::make_unique_for_overwrite<std::uint8_t[]>(ask);
            std::size_t got = 0;
            bool eof = false;
            while (got < ask) {
                const qint64 r = file.read(reinterpret_cast<char*>(piece.data.get()) + got, qint64(ask - got));
                // A failed read ends the source as end of file does, but the piece carries the
                // error text.
                if (r < 0) piece.error = file.errorString();
                if (r <= 0) {
                    eof = true;
                    break;
                }
                got += std::size_t(r);
            }
            piece.size = got;
            done += got;
            // A piece ends its source at a short read or once wanted bytes are in; a zero-byte
            // source gives one empty end piece.
            end = piece.end = eof || done == wanted;
            if (!Push(std::move(piece))) return;
        }
    }
}

SourceReadAhead::Piece SourceReadAhead::Take(std::size_t index) {
    // An index past the sources gets an empty end piece at once, without waiting.
    if (index >= sources_.size()) return Piece{index, nullptr, 0, true, {}};
    std::unique_lock lock(mutex_);
    for (;;) {
        // Pieces of earlier sources not taken to their end are discarded here; their buffers are
        // kept and the worker is woken for each freed slot.
        while (!queue_.empty() && queue_.front().index < index) {
            queuedBytes_ -= queue_.front().size;
            Keep(queue_.front());
            queue_.pop_front();
            changed_.notify_all();
        }
        if (!queue_.empty()) {
            Piece piece = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= piece.size;
            changed_.notify_all();
            return piece;
        }
        changed_.wait(lock);
    }
}

// The caller holds mutex_; at most kMaxSpare (8 MiB / 256 KiB + 2 = 34) buffers are kept, and any
// other is freed with its piece.
void SourceReadAhead::Keep(Piece& piece) {
    // Only buffers of a full piece are of the size a later piece may need.
    if (piece.data && piece.size == kPieceBytes && spare_.size() < kMaxSpare) spare_.push_back(std::move(piece.data));
}

void SourceReadAhead::Recycle(Piece piece) {
    std::lock_guard lock(mutex_);
    Keep(piece);
}

// The last piece is handed back, so its buffer is spared even when the comparison stops early.
SourceComparison::~SourceComparison() { readAhead_.Recycle(std::move(piece_)); }

bool SourceComparison::Refill() {
    // After the end piece nothing of this source is left, and Take would return the next source's
    // first piece.
    if (ended_) return false;
    readAhead_.Recycle(std::move(piece_));
    piece_ = readAhead_.Take(index_);
    offset_ = 0;
    ended_ = piece_.end;
    // The error piece is always an end piece, so ended_ is already set when this returns false.
    if (!piece_.error.isEmpty()) {
        error_ = piece_.error;
        return false;
    }
    // Also false for an empty end piece, which marks a source that ended exactly where the
    // previous piece did.
    return piece_.size > 0;
}

void SourceComparison::Compare(const std::uint8_t* data, std::size_t n) {
    while (n > 0 && error_.isEmpty() && !differs_) {
        // piece_ starts empty, so the first call refills before comparing anything.
        if (offset_ == piece_.size) {
            // A source shorter than the disc's file differs.
            if (!Refill() && error_.isEmpty()) differs_ = true;
            continue;
        }
        const std::size_t k = std::min(n, piece_.size - offset_);
        // Only the overlap of the disc's bytes and what remains of the piece is compared; a
        // mismatch ends the loop at once.
        differs_ = std::memcmp(piece_.data.get() + offset_, data, k) != 0;
        offset_ += k;
        data += k;
        n -= k;
    }
}

void SourceComparison::End() {
    if (!error_.isEmpty() || differs_) return;
    // Unread bytes left in the current piece mean the source is longer, e.g. the one byte read
    // past the disc's size.
    if (offset_ < piece_.size) {
        differs_ = true;
        return;
    }
    // Any further non-empty piece of this source also means it is longer; Refill stops at the end
    // or at an error.
    while (Refill())
        if (piece_.size > 0) {
            differs_ = true;
            return;
        }
}

}  // namespace corvana::app
