// SHA-256 on a thread of its own, so that the main thread only reads the
// disc: the thread hashes the files of the disc from the pieces the main
// thread hands over.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace corvana::app {

// Streams hashed in the order their pieces arrive; each stream ends with End.
class PieceHasher {
public:
    PieceHasher();
    ~PieceHasher();
    PieceHasher(const PieceHasher&) = delete;
    PieceHasher& operator=(const PieceHasher&) = delete;

    // A buffer to fill (one used before, when there is one).
    std::vector<std::uint8_t> Buffer();
    // The next piece of stream id; waits while many pieces are queued.
    void Add(std::size_t id, std::vector<std::uint8_t> piece);
    // Stream id is complete; its digest is then in Digest(id) once hashed.
    void End(std::size_t id);
    // Waits for everything queued and stops the thread.
    void Finish();
    // The digest of a stream that ended (after Finish); empty when unknown.
    QByteArray Digest(std::size_t id) const;

private:
    struct Piece {
        std::size_t id = 0;
        bool end = false;
        std::vector<std::uint8_t> data;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::vector<std::pair<std::size_t, QByteArray>> digests_;
    bool stopping_ = false;
    std::thread thread_;
};

// The digest of a buffer (the checksum list itself, tests).
QByteArray Sha256(const QByteArray& data);

}  // namespace corvana::app
