// The read-ahead cache: a producer thread that reads everything making up
// the image, in image order, into a queue of fixed-size blocks, so that the
// write engine can feed the recorder a steady stream while the sources are
// read at their own pace.
//
// Sources, always in this order: the metadata sectors (ImageHead), the boot
// image, then every file of the file table, each padded to whole sectors.
// Or one existing image file as the only source.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recorder/SourceFiles.h"
#include "recorder/WakeSignal.h"

namespace corvana {

class ThreadPriority;

inline constexpr std::uint32_t kCacheSectorBytes = 2048;
inline constexpr std::uint32_t kCacheBlockBytes = 65536;    // 32 sectors: one WRITE
inline constexpr std::uint32_t kCdCacheBlockBytes = 55296;  // 27 sectors on CD-R/CD-RW
inline constexpr std::uint32_t kCacheBlockArea = 65540;
inline constexpr std::int64_t kMinTrackBytes = 614400;  // 300 sectors

// One file as the cache reads it.
struct CacheSource {
    std::string path;              // empty: nothing to read (entries already on disc)
    std::int64_t size = 0;         // bytes the layout reserved for it
    std::uint32_t attributes = 0;  // 10h: a directory entry, nothing to read
    std::uint32_t dosTime = 0;     // last write when it was added (DOS packed); 0: unknown
    bool generated = false;        // no file: the list makes the content (Generate)
};

// The file table as the cache sees it, read entry by entry while it works.
class CacheSourceList {
public:
    virtual ~CacheSourceList() = default;
    virtual std::size_t Count() const = 0;
    // False when the entry cannot be read; that ends the cache with an internal error.
    virtual bool Entry(std::size_t index, CacheSource& out) const = 0;
    // The bytes of an entry's file as the cache queues them (zeros standing
    // in for what the file did not deliver), piece by piece, on the cache's
    // thread: what is written is seen once, as it streams.
    virtual void Delivered(std::size_t index, const std::uint8_t* data, std::size_t bytes) const {
        (void)index, (void)data, (void)bytes;
    }
    // The content of a generated entry, asked when the cache reaches it (after
    // every entry before it was delivered); false ends the cache with an error.
    virtual bool Generate(std::size_t index, std::string& content) const {
        (void)index, (void)content;
        return false;
    }
};

// The lock shared with the write engine (the drive object's recursive one).
class CacheLock {
public:
    virtual ~CacheLock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class RecursiveCacheLock : public CacheLock {
public:
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

struct CacheBlock {
    std::uint32_t count = 0;  // valid bytes, a whole number of sectors
    std::uint8_t data[kCacheBlockArea];
};

struct CacheParams {
    std::uint32_t cacheSize = 4194304;
    // ImageHead; read from its start, then emptied (its memory released).
    std::vector<std::uint8_t>* metadata = nullptr;
    // Refills metadata with the head's next piece once it is queued; false
    // after the last. None: metadata is the whole head.
    std::function<bool(std::vector<std::uint8_t>&)> nextMetadata;
    std::int64_t totalBytes = 0;  // image size, whole sectors
    std::uint32_t bootSectors = 0;
    std::string bootPath;
    bool pad = false;  // extend a short image to 300 sectors
    std::uint32_t blockSize = kCacheBlockBytes;
    CacheLock* lock = nullptr;               // not owned; a private lock when none
    std::string imagePath;                   // when set, the only source
    const CacheSourceList* files = nullptr;  // not owned; read while the cache runs
    // Descriptors the check before the write kept open (may be none).
    std::shared_ptr<SourceHandles> handles;
    // The bands are always kept in CurrentPriority; the thread's priority
    // follows them only when a recorder waits for the data (an image file
    // has no buffer to run dry, and raised threads would buy nothing there).
    bool threadPriorities = true;
};

class TCacheThread {
public:
    // Stores the parameters and starts the producer at once, below normal priority.
    explicit TCacheThread(const CacheParams& params);
    // Stops the producer if it still runs, waits for it and releases every block.
    ~TCacheThread();
    TCacheThread(const TCacheThread&) = delete;
    TCacheThread& operator=(const TCacheThread&) = delete;

    // Copies the oldest block into buffer (at least 65,536 bytes) and returns
    // its byte count; 0 when nothing more will come (end of data or cancel);
    // -1 when no block is queued yet but more will come.
    std::int32_t TakeBlock(std::uint8_t* buffer);
    // The same without the copy: the oldest block is handed over in exchange
    // for the caller's block (whose content is dropped; it is used again).
    // block must hold a block (the caller's buffer) on entry.
    std::int32_t TakeBlockSwap(std::unique_ptr<CacheBlock>& block);

    // The producer notices it within one read and empties the queue.
    void Cancel();
    // Waits until the producer has ended.
    void WaitFor();
    // For the consumer after TakeBlock returned -1: sleeps until a block is
    // queued, the data ends or fails, at most ms.
    void WaitForData(std::uint32_t ms) { dataSignal_.Wait(ms); }
    // For the owner waiting for Primed or ErrorText: at most ms.
    void WaitForProgress(std::uint32_t ms) { stateSignal_.Wait(ms); }

    bool Primed() const { return primed_.load(); }
    bool Finished() const { return finished_.load(); }
    bool Cancelled() const { return cancel_.load(); }

    // Empty while all is well; otherwise the text that ends the operation.
    std::string ErrorText() const;
    // The first text wins: a later one (a cancel after a failure) is dropped.
    void SetErrorText(const std::string& text);
    // A source that did not deliver what the layout expects (changed size,
    // read error). The image keeps its layout; the text reports it at the end.
    std::string DataFaultText() const;
    std::string CurrentFile() const;

    std::uint32_t BlockSize() const { return blockSize_; }
    std::uint32_t Capacity() const { return capacity_; }
    std::size_t QueuedBlocks() const { return queueLength_.load(); }
    std::int64_t QueuedBytes() const { return queued_.load(); }
    std::int64_t RemainingBytes() const { return remaining_.load(); }
    std::int64_t PaddingBytes() const { return padding_.load(); }
    // The producer's record of the band it last set: 0 idle .. 3 normal.
    int CurrentPriority() const { return currentPriority_.load(); }

private:
    struct Source {
        std::string path;
        std::int64_t size = 0;      // bytes to read (then rounded to sectors)
        std::int64_t minBytes = 0;  // the file may be shorter than size by less than a sector
        std::size_t index = SIZE_MAX;  // file-table entry (its kept descriptor), or none
        std::uint32_t dosTime = 0;     // last write when it was added; 0: unknown
    };
    enum class Next { Go, Stop };

    void Run();
    Next QueueMetadata();
    // Bytes from memory after what is queued; goIdle as WaitWhileFull.
    Next AppendBytes(const std::uint8_t* data, std::int64_t size, bool goIdle);
    Next ReadSource(const Source& source);
    Next QueueGenerated(std::size_t entry, std::int64_t size);
    Next WaitWhileFull(bool goIdle);
    void AppendZeros(std::int64_t bytes);  // under the lock
    void QueueBuilding();
    void StopOnCancel();
    void FailWith(const std::string& text);
    void NoteDataFault(const std::string& text);
    void AdjustPriority(std::size_t queuedBlocks);
    void SetBand(int band);
    void SetCurrentFile(const std::string& path);
    void SetPrimed();
    void NotifyAll();
    std::size_t LockedQueueLength();
    std::int32_t EnterTake();
    std::unique_ptr<CacheBlock> NewBlock();
    void Lock() { lock_->Lock(); }
    void Unlock() { lock_->Unlock(); }

    // Parameters, fixed for the life of the cache.
    std::vector<std::uint8_t>* metadata_;
    std::function<bool(std::vector<std::uint8_t>&)> nextMetadata_;
    std::string bootPath_;
    std::uint32_t bootSectors_;
    std::string imagePath_;
    const CacheSourceList* files_;
    std::shared_ptr<SourceHandles> handles_;
    SourceOpener opener_;  // producer only
    std::uint32_t blockSize_;
    std::uint32_t capacity_;
    bool pad_;
    bool threadPriorities_;
    std::int64_t total_;

    RecursiveCacheLock ownLock_;
    CacheLock* lock_;

    // Guarded by lock_.
    std::deque<std::unique_ptr<CacheBlock>> blocks_;
    std::vector<std::unique_ptr<CacheBlock>> spares_;  // taken blocks, used again
    std::atomic<std::size_t> queueLength_{0};
    std::atomic<std::int64_t> queued_{0};
    std::atomic<std::int64_t> remaining_{0};
    std::atomic<std::int64_t> padding_{0};

    std::atomic<bool> keepOut_{false};
    std::atomic<bool> taking_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> primed_{false};
    std::atomic<bool> joinRequested_{false};
    std::atomic<int> currentPriority_{2};

    // Instead of fixed polls: the producer sleeps on space, the consumer on
    // data, the owner on priming; every change that matters to them wakes them.
    WakeSignal spaceSignal_;
    WakeSignal dataSignal_;
    WakeSignal stateSignal_;

    mutable std::mutex textMutex_;
    std::string errorText_;
    std::string dataFaultText_;
    std::string currentFile_;

    // Producer-only state: the block under construction.
    std::unique_ptr<CacheBlock> building_;
    std::uint32_t fill_ = 0;
    std::int64_t produced_ = 0;  // bytes ever queued
    ThreadPriority* priority_ = nullptr;

    std::mutex joinMutex_;
    std::thread thread_;
};

// The block size for a target: 27 sectors for CD-R/CD-RW discs (media type
// codes 2 and 3), else 32 sectors; always 32 sectors for an image file.
std::uint32_t CacheBlockSizeFor(unsigned mediaTypeCode, bool imageFileTarget);

}  // namespace corvana
