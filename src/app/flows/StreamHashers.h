// SHA-256 on threads of their own, so that the main thread only reads the
// disc: one thread hashes the files of the disc from the pieces the main
// thread hands over, another hashes the local source files on its own.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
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

// Hashes local files one after the other, ahead of the disc reading.
class FileHasher {
public:
    explicit FileHasher(std::vector<QString> paths);
    ~FileHasher();
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // Stops after the file being hashed.
    void Cancel() { cancel_ = true; }
    // Waits for the thread; then Digest gives each file's digest, nothing
    // for a file that could not be read whole, and Error why.
    void Finish();
    std::optional<QByteArray> Digest(std::size_t index) const { return digests_[index]; }
    QString Error(std::size_t index) const { return errors_[index]; }

private:
    void Run();

    std::vector<QString> paths_;
    std::vector<std::optional<QByteArray>> digests_;
    std::vector<QString> errors_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

// The digest of a buffer (the checksum list itself, tests).
QByteArray Sha256(const QByteArray& data);

}  // namespace corvana::app
