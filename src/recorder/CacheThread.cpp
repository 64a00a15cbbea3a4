/*
 * Runs a producer thread that fills a bounded queue of block-sized buffers with the bytes a write
 * engine consumes. The order is the metadata head first (possibly streamed in pieces), then either
 * one image file or an optional boot image followed by the file table's entries, then zeros up to
 * the promised total and, for short disc tracks, up to the minimum track size. The consumer takes
 * blocks with TakeBlock or TakeBlockSwap, and taken blocks return to a spare list for reuse. The
 * producer sleeps while the queue is full and is woken by spaceSignal_. Cancel empties the queue
 * through a keepOut_/taking_ handshake with the consumer. The first error text wins and stops
 * production; data faults are recorded separately and production goes on.
 */
#include "recorder/CacheThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

#include "recorder/MediaTables.h"
#include "recorder/StreamEx.h"
#include "recorder/ThreadPriority.h"
#include "recorder/WriteTexts.h"
#include "transport/EngineClock.h"

namespace corvana {
namespace {

// Longest sleeps between looks; every change a sleeper waits for also wakes it.
constexpr std::uint32_t kFullWaitMs = 50;
// Used both while the last blocks drain and during the linger after finishing.
constexpr std::uint32_t kDrainWaitMs = 50;
// Poll interval for a consumer that is waiting while StopOnCancel empties the queue.
constexpr std::uint32_t kKeepOutPollMs = 1;
// Poll interval for StopOnCancel while a consumer is still inside a take.
constexpr std::uint32_t kTakingPollMs = 10;
constexpr std::uint32_t kLingerMs = 1000;
// Attribute bit that marks a file table entry as a directory. Such entries carry no data of their
// own and are skipped.
constexpr std::uint32_t kDirectoryAttribute = 0x10;

// Rounds up to whole sectors: 0 stays 0, 1 byte becomes one sector, exactly one sector stays one
// sector, and one sector plus 1 byte becomes two.
std::int64_t RoundUpToSector(std::int64_t bytes) {
    return (bytes + kCacheSectorBytes - 1) / kCacheSectorBytes * kCacheSectorBytes;
}

}  // namespace

std::uint32_t CacheBlockSizeFor(unsigned mediaTypeCode, bool imageFileTarget) {
    // An image file target ignores the media and always uses the largest block; CD-R and CD-RW
    // discs get the CD block size.
    if (imageFileTarget) return kCacheBlockBytes;
    return (mediaTypeCode == kMediaCdR || mediaTypeCode == kMediaCdRw) ? kCdCacheBlockBytes : kCacheBlockBytes;
}

TCacheThread::TCacheThread(const CacheParams& params)
    : metadata_(params.metadata),
      nextMetadata_(params.nextMetadata),
      bootPath_(params.bootPath),
      bootSectors_(params.bootSectors),
      imagePath_(params.imagePath),
      files_(params.files),
      handles_(params.handles),
      blockSize_(params.blockSize),
      capacity_(0),
      pad_(false),
      threadPriorities_(params.threadPriorities),
      total_(params.totalBytes),
      lock_(params.lock ? params.lock : &ownLock_) {
    // Whole sectors only, and never more than the largest block.
    blockSize_ = std::clamp<std::uint32_t>(blockSize_ / kCacheSectorBytes * kCacheSectorBytes, kCacheSectorBytes,
                                           kCacheBlockBytes);
    // At least two blocks, or "full" (capacity - 1 blocks) would hold at an empty queue.
    capacity_ = std::max<std::uint32_t>(params.cacheSize / blockSize_, 2);
    // Padding is applied only to a disc target (no image path), only when requested, and only when
    // the total falls short of the minimum track size.
    pad_ = imagePath_.empty() && params.pad && total_ < kMinTrackBytes;
    // remaining_ counts the bytes the consumer still has to take; padding added later raises it.
    remaining_ = total_;
    padding_ = total_;
    // The thread starts last, so every member is set before Run reads it.
    thread_ = std::thread([this] { Run(); });
}

TCacheThread::~TCacheThread() {
    // Cancel comes before the join so that a producer blocked on a full queue wakes up and ends.
    Cancel();
    WaitFor();
    blocks_.clear();
}

void TCacheThread::Cancel() {
    cancel_ = true;
    NotifyAll();
}

void TCacheThread::NotifyAll() {
    spaceSignal_.Notify();
    dataSignal_.Notify();
    stateSignal_.Notify();
}

void TCacheThread::SetPrimed() {
    // exchange makes only the first call send a notification.
    if (!primed_.exchange(true)) stateSignal_.Notify();
}

void TCacheThread::WaitFor() {
    // joinRequested_ cuts Run's final linger short. joinMutex_ serialises WaitFor, which the
    // destructor calls again after any explicit call.
    joinRequested_ = true;
    spaceSignal_.Notify();
    std::lock_guard<std::mutex> guard(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

std::string TCacheThread::ErrorText() const {
    std::lock_guard<std::mutex> guard(textMutex_);
    return errorText_;
}

void TCacheThread::SetErrorText(const std::string& text) {
    std::lock_guard<std::mutex> guard(textMutex_);
    // Only the first error is kept; later ones are dropped.
    if (errorText_.empty()) errorText_ = text;
}

std::string TCacheThread::DataFaultText() const {
    std::lock_guard<std::mutex> guard(textMutex_);
    return dataFaultText_;
}

std::string TCacheThread::CurrentFile() const {
    std::lock_guard<std::mutex> guard(textMutex_);
    return currentFile_;
}

void TCacheThread::SetCurrentFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(textMutex_);
    currentFile_ = path;
}

std::size_t TCacheThread::LockedQueueLength() {
    Lock();
    const std::size_t length = blocks_.size();
    Unlock();
    return length;
}

std::unique_ptr<CacheBlock> TCacheThread::NewBlock() {
    Lock();
    std::unique_ptr<CacheBlock> block;
    if (!spares_.empty()) {
        block = std::move(spares_.back());
        spares_.pop_back();
    }
    Unlock();
    // The data area is not cleared: the producer writes every byte it queues.
    if (!block) block.reset(new CacheBlock);
    block->count = 0;
    return block;
}

// The steps before a block is taken: 1 when a block can be taken (the lock
// is then held), otherwise TakeBlock's answer (0 or -1).
std::int32_t TCacheThread::EnterTake() {
    // Returns 0 when all data has been taken or production has ended, and -1 when no block is
    // ready yet. queueLength_ is read without the lock as a quick look.
    if (remaining_.load() == 0 && finished_.load()) return 0;
    if (queueLength_.load() == 0) return finished_.load() ? 0 : -1;
    // keepOut_ is set while StopOnCancel clears the queue, so a new take waits here instead of
    // locking during the cancel.
    while (keepOut_.load()) {
        Clock().SleepMs(kKeepOutPollMs);
        if (cancel_.load()) return 0;
    }
    Lock();
    // taking_ tells StopOnCancel that a consumer holds the lock for a take, so it waits until the
    // take is done.
    taking_ = true;
    if (blocks_.empty()) {
        // Emptied by a cancel between the look above and the lock.
        taking_ = false;
        Unlock();
        return finished_.load() ? 0 : -1;
    }
    return 1;
}

std::int32_t TCacheThread::TakeBlock(std::uint8_t* buffer) {
    if (const std::int32_t entered = EnterTake(); entered != 1) return entered;
    std::unique_ptr<CacheBlock> block = std::move(blocks_.front());
    blocks_.pop_front();
    queueLength_ = blocks_.size();
    const std::uint32_t count = block->count;
    // The buffer must hold at least blockSize_ bytes; only count bytes are copied, and the return
    // value is that count.
    std::memcpy(buffer, block->data, count);
    queued_ -= count;
    remaining_ -= count;
    // The spare pool is capped at capacity_ blocks; extra blocks are freed here.
    if (spares_.size() < capacity_) spares_.push_back(std::move(block));
    taking_ = false;
    Unlock();
    spaceSignal_.Notify();
    return static_cast<std::int32_t>(count);
}

// Hands the queued block itself to the caller instead of copying it. The caller's previous block,
// if any, goes to the spare pool.
std::int32_t TCacheThread::TakeBlockSwap(std::unique_ptr<CacheBlock>& block) {
    if (const std::int32_t entered = EnterTake(); entered != 1) return entered;
    std::unique_ptr<CacheBlock> taken = std::move(blocks_.front());
    blocks_.pop_front();
    queueLength_ = blocks_.size();
    const std::uint32_t count = taken->count;
    queued_ -= count;
    remaining_ -= count;
    if (block && spares_.size() < capacity_) spares_.push_back(std::move(block));
    block = std::move(taken);
    taking_ = false;
    Unlock();
    spaceSignal_.Notify();
    return static_cast<std::int32_t>(count);
}

void TCacheThread::Run() {
    ThreadPriority priority;
    // priority_ points at an object local to Run, so it is valid only while Run is executing.
    if (threadPriorities_) priority_ = &priority;
    SetBand(2);

    if (QueueMetadata() == Next::Stop) return;
    if (WaitWhileFull(false) == Next::Stop) return;

    // The special first source, then the file table.
    std::vector<Source> special;
    if (!imagePath_.empty()) {
        // minBytes lets the file be up to one sector minus one byte short. Because the tail is
        // rounded to whole sectors, a file of 3 sectors plus 1 byte fills the same 4 sectors as a
        // full one.
        special.push_back({imagePath_, total_, std::max<std::int64_t>(total_ - kCacheSectorBytes + 1, 0)});
    } else if (!bootPath_.empty()) {
        const std::int64_t bytes = static_cast<std::int64_t>(bootSectors_) * kCacheSectorBytes;
        special.push_back({bootPath_, bytes, std::max<std::int64_t>(bytes - kCacheSectorBytes + 1, 0)});
    }
    for (const Source& source : special) {
        if (source.size <= 0) continue;
        if (ReadSource(source) == Next::Stop) return;
    }
    // The file table is read only when no image file is the source.
    if (imagePath_.empty() && files_) {
        const std::size_t count = files_->Count();
        for (std::size_t i = 0; i < count; ++i) {
            CacheSource entry;
            if (!files_->Entry(i, entry)) return FailWith(write_texts::kInternal0005);
            // Generated entries are produced in memory by the table, not read from a path.
            if (entry.generated && !(entry.attributes & kDirectoryAttribute) && entry.size > 0) {
                if (QueueGenerated(i, entry.size) == Next::Stop) return;
                continue;
            }
            if ((entry.attributes & kDirectoryAttribute) || entry.path.empty() || entry.size <= 0) continue;
            if (ReadSource({entry.path, entry.size, entry.size, i, entry.dosTime}) == Next::Stop) return;
        }
    }

    // Padding continues the last block, so that every block but the last
    // stays whole: a disc target writes whole blocks, and a half block in
    // front of the padding would run past a DVD-R track reservation.
    // A layout that promised more than its sources hold still gets its full
    // size, or the engine would wait for data that never comes.
    if (produced_ < total_) {
        // The lock is held because AppendZeros may queue blocks and so touch blocks_.
        Lock();
        AppendZeros(total_ - produced_);
        Unlock();
    }
    if (pad_) {
        Lock();
        // Padding fills the gap to kMinTrackBytes. remaining_ grows by the same amount, so the
        // drain loop below also waits for the padding to be taken.
        padding_ = kMinTrackBytes - total_;
        remaining_ += padding_.load();
        AppendZeros(padding_.load());
        Unlock();
    }
    // Queues the last block, which may be partly filled.
    if (building_ && fill_ > 0) {
        Lock();
        QueueBuilding();
        Unlock();
    }

    // Marks the cache primed even if the queue never filled, so waiters on stateSignal_ do not
    // wait for more data.
    SetPrimed();
    while (remaining_.load() > 0) {
        if (cancel_.load()) return StopOnCancel();
        spaceSignal_.Wait(kDrainWaitMs);
    }
    // finished_ is set only after every byte was taken; EnterTake then answers 0.
    finished_ = true;
    dataSignal_.Notify();
    // Linger as before ending, unless the owner is already waiting for us.
    const std::uint64_t start = Clock().TickMs();
    while (!joinRequested_.load() && Clock().TickMs() - start < kLingerMs) spaceSignal_.Wait(kDrainWaitMs);
}

TCacheThread::Next TCacheThread::QueueMetadata() {
    // An image file carries its own head, and without metadata there is nothing to queue.
    if (!imagePath_.empty() || !metadata_) return Next::Go;
    // The head comes in pieces (one directory at a time) when the host
    // streams it; each piece is whole sectors.
    do {
        // A head larger than the cache waits for the engine to take blocks.
        if (AppendBytes(metadata_->data(), static_cast<std::int64_t>(metadata_->size()), false) == Next::Stop)
            return Next::Stop;
    } while (nextMetadata_ && nextMetadata_(*metadata_));
    // The head's memory is released once all of it is queued.
    metadata_->clear();
    metadata_->shrink_to_fit();
    return Next::Go;
}

// goIdle false keeps the thread's priority band while it waits; it is used for the metadata head.
TCacheThread::Next TCacheThread::AppendBytes(const std::uint8_t* data, std::int64_t size, bool goIdle) {
    std::int64_t position = 0;
    while (position < size) {
        if (!building_ || fill_ >= blockSize_) {
            building_ = NewBlock();
            fill_ = 0;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(size - position, blockSize_ - fill_));
        std::uint8_t* at = building_->data + fill_;
        std::memcpy(at, data + position, n);
        // Whole sectors: a tail that is none reads as zeros.
        const auto s = static_cast<std::uint32_t>(RoundUpToSector(n));
        // A short tail is padded with zeros to the sector edge. Because blockSize_ is a whole
        // number of sectors and n fits the free space, s never runs past the block.
        std::memset(at + n, 0, s - n);
        fill_ += s;
        position += n;
        if (cancel_.load()) {
            StopOnCancel();
            return Next::Stop;
        }
        Lock();
        // A block is queued only once it is full. queued_ and produced_ count the rounded size s,
        // not n.
        if (fill_ >= blockSize_) QueueBuilding();
        queued_ += s;
        produced_ += s;
        Unlock();
        if (WaitWhileFull(goIdle) == Next::Stop) return Next::Stop;
    }
    return Next::Go;
}

TCacheThread::Next TCacheThread::WaitWhileFull(bool goIdle) {
    // The queue counts as full at capacity_ - 1 blocks, leaving room for the block being built.
    // With capacity_ 2, the producer waits as soon as one block is queued.
    while (LockedQueueLength() + 1 >= capacity_) {
        // With goIdle set, a blocked producer drops to band 0 while it waits.
        if (goIdle && currentPriority_.load() != 0) SetBand(0);
        if (cancel_.load()) {
            StopOnCancel();
            return Next::Stop;
        }
        // A full queue also counts as primed.
        SetPrimed();
        spaceSignal_.Wait(kFullWaitMs);
    }
    return Next::Go;
}

TCacheThread::Next TCacheThread::ReadSource(const Source& source) {
    SetCurrentFile(source.path);
    SourceState seen;
    // A handle kept from the earlier check is used together with the state recorded then. Special
    // sources carry index SIZE_MAX and are always opened here.
    int fd = handles_ && source.index != SIZE_MAX ? handles_->Take(source.index, seen) : -1;
    struct stat info {};
    if (fd < 0) {
        // Not kept from the check (too many files to hold open): opened again.
        fd = opener_.Open(source.path);
        if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            FailWith(write_texts::WithPath(write_texts::kCannotOpen, source.path));
            return Next::Stop;
        }
        seen = StateOf(info);
        // The size check applies only to regular files. For table entries minBytes equals size, so
        // any change in size is noted.
        if (S_ISREG(info.st_mode) && (seen.size < source.minBytes || seen.size > source.size))
            NoteDataFault(write_texts::WithPath(write_texts::kSizeChanged, source.path));
        else if (S_ISREG(info.st_mode) && source.dosTime != 0 && DosTimeOf(info) != source.dosTime)
            NoteDataFault(write_texts::WithPath(write_texts::kChanged, source.path));
    }
    // Sources are read once from front to back; small ones in one read.
    if (source.size > kCacheBlockBytes) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Closer closes the handle on every return, including cancel and failure.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    THandleStreamEx stream(fd);

    std::int64_t left = source.size;
    std::int64_t delivered = 0;
    bool readFailed = false;
    while (left > 0) {
        if (!building_ || fill_ >= blockSize_) {
            building_ = NewBlock();
            fill_ = 0;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, blockSize_ - fill_));
        std::uint8_t* at = building_->data + fill_;
        // A source that ends early or fails keeps its extent: zeros stand in
        // for what it did not deliver, so no later file moves.
        const std::uint32_t got = readFailed ? 0 : stream.Read(at, n);
        if (got < n) {
            if (stream.LastError() != 0 && !readFailed) {
                readFailed = true;
                NoteDataFault(write_texts::WithPath(write_texts::kReadError, source.path) + " [" +
                              SystemErrorText(stream.LastError()) + "]");
            }
            std::memset(at + got, 0, n - got);
        }
        delivered += got;
        // The table sees the bytes exactly as queued, including any zeros that stand in for
        // missing data.
        if (source.index != SIZE_MAX) files_->Delivered(source.index, at, n);
        const auto s = static_cast<std::uint32_t>(RoundUpToSector(n));
        std::memset(at + n, 0, s - n);
        fill_ += s;

        if (cancel_.load()) {
            StopOnCancel();
            return Next::Stop;
        }
        Lock();
        if (fill_ >= blockSize_) QueueBuilding();
        queued_ += s;
        produced_ += s;
        const std::size_t q = blocks_.size();
        Unlock();
        left -= n;

        // Priority follows the queue length seen under the lock.
        AdjustPriority(q);
        if (WaitWhileFull(true) == Next::Stop) return Next::Stop;
    }
    // Grown, shrunk or written to while it was read: the image holds a mix.
    const bool same =
        ::fstat(fd, &info) == 0 &&
        (!S_ISREG(info.st_mode) || (StateOf(info).size == seen.size && StateOf(info).mtimeNs == seen.mtimeNs));
    if (!readFailed && (delivered < source.minBytes || !same)) {
        // If the size held and enough was read, the content changed; otherwise the size changed.
        // This picks which text is noted.
        const bool sizeKept = delivered >= source.minBytes && StateOf(info).size == seen.size;
        NoteDataFault(write_texts::WithPath(sizeKept ? write_texts::kChanged : write_texts::kSizeChanged, source.path));
    }
    return Next::Go;
}

TCacheThread::Next TCacheThread::QueueGenerated(std::size_t entry, std::int64_t size) {
    std::string content;
    // The generated content must have exactly the size the table promised, or the layout would
    // shift. A mismatch is treated as an internal error.
    if (!files_->Generate(entry, content) || static_cast<std::int64_t>(content.size()) != size) {
        FailWith(write_texts::kInternal0005);
        return Next::Stop;
    }
    SetCurrentFile(std::string());
    return AppendBytes(reinterpret_cast<const std::uint8_t*>(content.data()), size, true);
}

void TCacheThread::QueueBuilding() {
    // The caller holds the lock. count takes the fill, which is less than blockSize_ only for the
    // final block.
    building_->count = fill_;
    blocks_.push_back(std::move(building_));
    queueLength_ = blocks_.size();
    fill_ = 0;
    dataSignal_.Notify();
}

// The caller holds the lock. Zeros are queued without waiting for space, and each full block is
// queued at once.
void TCacheThread::AppendZeros(std::int64_t bytes) {
    std::int64_t left = bytes;
    while (left > 0) {
        if (!building_ || fill_ >= blockSize_) {
            building_ = NewBlock();
            fill_ = 0;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, blockSize_ - fill_));
        std::memset(building_->data + fill_, 0, n);
        fill_ += n;
        queued_ += n;
        produced_ += n;
        left -= n;
        if (fill_ >= blockSize_) QueueBuilding();
    }
}

// An emptier queue raises the band. With capacity_ 16, fewer than 4 queued blocks give band 3,
// fewer than 8 give band 2, and otherwise band 1.
void TCacheThread::AdjustPriority(std::size_t q) {
    const std::size_t c = capacity_;
    int band = 1;
    if (q < c / 4)
        band = 3;
    else if (q < c / 2)
        band = 2;
    if (band != currentPriority_.load()) SetBand(band);
}

void TCacheThread::SetBand(int band) {
    // The band is recorded even without a priority object, so AdjustPriority's comparison keeps
    // working.
    currentPriority_ = band;
    if (priority_) priority_->Set(static_cast<ThreadBand>(band));
}

void TCacheThread::StopOnCancel() {
    while (taking_.load()) Clock().SleepMs(kTakingPollMs);
    keepOut_ = true;
    Lock();
    blocks_.clear();
    queueLength_ = 0;
    queued_ = 0;
    {
        std::lock_guard<std::mutex> guard(textMutex_);
        // The cancel text is set only if no earlier error exists.
        if (errorText_.empty()) errorText_ = write_texts::kCancelled;
    }
    finished_ = true;
    Unlock();
    // building_ is released outside the lock, since only the producer touches it.
    building_.reset();
    keepOut_ = false;
    NotifyAll();
}

void TCacheThread::FailWith(const std::string& text) {
    // The queue is not cleared, so the consumer still gets the blocks already queued and then 0.
    Lock();
    {
        std::lock_guard<std::mutex> guard(textMutex_);
        if (errorText_.empty()) errorText_ = text;
    }
    finished_ = true;
    Unlock();
    NotifyAll();
}

// A data fault does not stop production; only the first fault is kept.
void TCacheThread::NoteDataFault(const std::string& text) {
    std::lock_guard<std::mutex> guard(textMutex_);
    if (dataFaultText_.empty()) dataFaultText_ = text;
}

}  // namespace corvana
