// The sources of a content check, read on a thread of their own while the
// main thread reads the disc: the check then takes about as long as reading
// the disc alone.
#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvana::app {

class SourceReadAhead {
public:
    struct Source {
        QString path;
        std::uint64_t size = 0;  // what the disc holds: one byte more is read, to see a longer source
    };
    // A piece of source `index`; the last piece of a source has end set (and
    // the reason when it could not be read in error).
    struct Piece {
        std::size_t index = 0;
        std::unique_ptr<std::uint8_t[]> data;  // not zeroed: it is read into at once
        std::size_t size = 0;
        bool end = false;
        QString error;
    };

    explicit SourceReadAhead(std::vector<Source> sources);
    ~SourceReadAhead();
    SourceReadAhead(const SourceReadAhead&) = delete;
    SourceReadAhead& operator=(const SourceReadAhead&) = delete;

    // The next piece of source index, in order; pieces of sources before it
    // that were not taken to their end are passed over. Sources are asked
    // for in increasing order.
    Piece Take(std::size_t index);
    // A piece taken, done with: its buffer serves a later piece.
    void Recycle(Piece piece);

private:
    void Run();
    bool Push(Piece piece);   // false when stopping
    void Keep(Piece& piece);  // its buffer into spare_, under the lock

    const std::vector<Source> sources_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_;  // of full pieces
    std::uint64_t queuedBytes_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Compares one file of the disc, piece by piece, with its source.
class SourceComparison {
public:
    SourceComparison(SourceReadAhead& readAhead, std::size_t index) : readAhead_(readAhead), index_(index) {}
    ~SourceComparison();
    SourceComparison(const SourceComparison&) = delete;
    SourceComparison& operator=(const SourceComparison&) = delete;

    // The next bytes of the disc's file.
    void Compare(const std::uint8_t* data, std::size_t n);
    // After the disc's last byte: a source longer than the disc's file differs.
    void End();
    bool Differs() const { return differs_; }
    const QString& Error() const { return error_; }

private:
    // More of the source into piece_; false at its end or on an error.
    bool Refill();

    SourceReadAhead& readAhead_;
    std::size_t index_;
    SourceReadAhead::Piece piece_;
    std::size_t offset_ = 0;
    bool ended_ = false;
    bool differs_ = false;
    QString error_;
};

}  // namespace corvana::app
