#include "recorder/ThWrite.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "drive/SenseClass.h"
#include "recorder/CacheThread.h"
#include "recorder/MediaTables.h"
#include "recorder/StreamEx.h"
#include "recorder/ThreadPriority.h"
#include "recorder/WriteTexts.h"
#include "transport/EngineClock.h"

namespace corvana {
namespace {

constexpr std::uint32_t kSector = kCacheSectorBytes;
constexpr std::uint32_t kHeadFlushMs = 1800000;
constexpr int kBufferPollEvery = 5;
// Blocks gathered into one write to an image file (1 MiB).
constexpr std::size_t kFileWriteBlocks = 16;
// An image file's data is handed to the disk every 8 MiB while the rest is
// made, so that the sync before the file takes its name has little left.
constexpr std::int64_t kWritebackBytes = 8 << 20;
// Longest sleep on an empty queue; a queued block wakes the engine at once.
constexpr std::uint32_t kNoDataWaitMs = 20;

// Media whose start is rewritten with the new session's descriptors, so that
// a reader mounting the disc from sector 16 finds the newest session.
bool IsOverwritable(std::uint8_t code) { return IsOverwritableMedia(code); }

}  // namespace

TThWrite::TThWrite(WriteEngineHost& host, WriteTarget target, WriteSource source)
    : host_(host), target_(target), source_(source), block_(new CacheBlock) {}

std::int32_t TThWrite::TakeBlock() {
    host_.LockAccess();
    const std::int32_t n = cache_->TakeBlockSwap(block_);
    host_.UnlockAccess();
    return n;
}

bool TThWrite::ErrorSet() { return !cache_->ErrorText().empty(); }

// The engine's text goes into the cache, which keeps the first text; the
// cancel then stops the producer and empties the queue.
void TThWrite::EndWith(const std::string& text) {
    cache_->SetErrorText(text);
    cache_->Cancel();
}

bool TThWrite::IsRetryable() {
    return WriteRetryable(ClassifyCommand(host_.LastSenseCode(), host_.LastTransportFailed()), host_.TargetBusy());
}

void TThWrite::Execute() {
    // Time-critical only where timing matters: a recorder whose buffer runs
    // dry spoils the disc, a file does not care; there the raised thread
    // would only preempt the cache that feeds it, block after block.
    ThreadPriority priority;
    if (target_ == WriteTarget::Disc) priority.Set(ThreadBand::TimeCritical);

    // A cancel pressed while the source was prepared stands (the operation's
    // start forgot any earlier one). The cache's error text is left alone:
    // it can only hold a failure of the producer that happened after
    // priming, and clearing it would let a truncated image end as a success.
    host_.SetBytesWritten(0);
    cache_ = host_.OperationCache();
    if (!cache_) {
        host_.RaiseWriteDone(write_texts::kInternal0005, true);
        return;
    }
    const bool toDisc = target_ == WriteTarget::Disc;
    if (source_ == WriteSource::ImageFile || !toDisc) host_.SetSessionStart(0);

    std::unique_ptr<TFileStreamEx> file;
    bool started = true;
    if (host_.CancelRequest().load()) {
        // Cancelled while the cache filled: nothing is set up or written.
        EndWith(write_texts::kCancelled);
        started = false;
    } else if (!toDisc) {
        file = std::make_unique<TFileStreamEx>(host_.ISOFileName(), kFmCreate);
        if (!file->IsOpen()) {
            EndWith(write_texts::WithPath(write_texts::kCannotCreate, host_.ISOFileName()));
            started = false;
        }
    } else {
        host_.SetExclusive(true);
        host_.SetOperationStep("Подготовка привода к записи...");
        pollBuffer_ = host_.RunWriteSetup();
        host_.SetOperationStep(std::string());
        mediaType_ = host_.OperationMediaType();
        const std::string setupError = host_.SetupError();
        if (!setupError.empty()) EndWith(setupError);
    }

    if (started) {
        std::int32_t n = TakeBlock();
        const bool wholeBlocks =
            toDisc && source_ == WriteSource::Project && mediaType_ != kMediaCdR && mediaType_ != kMediaCdRw;
        // The head goes last, once the session is on the disc: written first,
        // an interrupted write would leave the disc's start pointing at a
        // session that is not all there, and the older files out of sight.
        const bool headLast =
            !ErrorSet() && n > 0 && toDisc && source_ == WriteSource::Project && IsOverwritable(mediaType_);
        const std::int64_t imageBytes = host_.GetImageSectors() * kSector;
        while (n != 0 && !ErrorSet()) {
            if (n > 0) {
                auto count = static_cast<std::uint32_t>(n);
                if (wholeBlocks && count < kCacheBlockBytes) {
                    // One WRITE per 32-sector block on DVD; past the end of
                    // the image the block carries zeros.
                    std::memset(block_->data + count, 0, kCacheBlockBytes - count);
                    count = kCacheBlockBytes;
                }
                host_.SetCurrentFile(cache_->CurrentFile());
                host_.SetBytesWritten(std::min<std::int64_t>(host_.BytesWritten() + count, imageBytes));
                if (toDisc) {
                    if (WriteBlock(count) == Step::Stop) break;
                } else {
                    block_->count = count;
                    pending_.push_back(std::move(block_));
                    if (!spare_.empty()) {
                        block_ = std::move(spare_.back());
                        spare_.pop_back();
                    }
                }
            }
            if (host_.CancelRequest().load()) {
                EndWith(write_texts::kCancelled);
                break;
            }
            // Blocks go to an image file in batches: one write call per full
            // batch, or as soon as the cache has nothing ready.
            if (pending_.size() >= kFileWriteBlocks && WritePending(*file) == Step::Stop) break;
            n = TakeBlock();
            if (n <= 0 && !pending_.empty() && WritePending(*file) == Step::Stop) break;
            if (n < 0) cache_->WaitForData(kNoDataWaitMs);
        }
        if (headLast && n == 0 && !ErrorSet() && !host_.CancelRequest().load()) {
            // The descriptors may point at the session only once it is
            // safely on the disc.
            if (host_.SynchronizeCache(kHeadFlushMs, false))
                WriteHead();
            else
                EndWith(write_texts::WithReason(write_texts::kFlushBeforeHead, host_.LastErrorText()));
        }
        if (toDisc) {
            host_.RunClosingSequence(ErrorSet());
            const std::string closingError = host_.ClosingError();
            if (!closingError.empty() && !ErrorSet()) EndWith(closingError);
        }
    }

    // The end, in every case.
    if (file && !file->Close() && !ErrorSet()) {
        // Data the file system accepted but could not keep (found at close).
        EndWith(write_texts::WriteError(SystemErrorText(file->LastError())));
    }
    host_.LockAccess();
    host_.SetCurrentFile(cache_->CurrentFile());
    std::string result = cache_->ErrorText();
    if (result.empty()) result = cache_->DataFaultText();
    host_.UnlockAccess();
    cache_->WaitFor();
    cache_ = nullptr;
    host_.SetOperationCache(nullptr);
    host_.SetCloseAfterCommand(true);
    if (toDisc) host_.SetExclusive(false);
    host_.SetCurrentFile(std::string());
    host_.RaiseWriteDone(result, true);
}

// Writes the gathered blocks with one call (more when the system takes part)
// and keeps them for the next batch.
TThWrite::Step TThWrite::WritePending(THandleStreamEx& file) {
    iovec parts[kFileWriteBlocks];
    int count = 0;
    for (const auto& block : pending_) parts[count++] = {block->data, block->count};
    iovec* next = parts;
    while (count > 0) {
        const ssize_t put = ::writev(file.Handle(), next, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            EndWith(write_texts::WriteError(SystemErrorText(put < 0 ? errno : ENOSPC)));
            return Step::Stop;
        }
        fileBytes_ += put;
        auto left = static_cast<std::size_t>(put);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    for (auto& block : pending_) spare_.push_back(std::move(block));
    pending_.clear();
    if (fileBytes_ - writebackStarted_ >= kWritebackBytes) {
        // Only starts the writing; a failure shows at the sync or the close.
        ::sync_file_range(file.Handle(), writebackStarted_, fileBytes_ - writebackStarted_, SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = fileBytes_;
    }
    return Step::Go;
}

// The start of an overwritable disc gets the new session's system area and
// descriptors. The sectors after the descriptors keep what the disc holds
// there: a previous session written elsewhere may have file data that low.
TThWrite::Step TThWrite::WriteHead() {
    std::uint32_t sectors = kCacheBlockBytes / kSector;
    std::vector<std::uint8_t> head(kCacheBlockBytes, 0);
    const std::uint8_t* copy = host_.DescriptorCopy();
    const std::size_t copyLength = std::min<std::size_t>(host_.DescriptorCopyLength(), kCacheBlockBytes);
    host_.SetFirstFailureLogged();
    if (!host_.ReadSectors(0, sectors, head.data(), kCacheBlockBytes)) {
        // What follows the descriptors cannot be kept, so it is not written:
        // only the descriptors' own sectors are.
        std::fill(head.begin(), head.end(), 0);
        sectors = static_cast<std::uint32_t>((copyLength + kSector - 1) / kSector);
        // A DVD-RW in restricted overwrite takes whole 16-sector blocks: the
        // rest of the last one must be read to be kept.
        constexpr std::uint32_t kEccSectors = 16;
        if (IsDvdRw(mediaType_) && sectors % kEccSectors != 0) {
            const std::uint32_t last = sectors / kEccSectors * kEccSectors;
            host_.SetFirstFailureLogged();
            if (!host_.ReadSectors(last, kEccSectors, head.data() + std::size_t{last} * kSector,
                                   kEccSectors * kSector)) {
                EndWith(write_texts::WithReason(write_texts::kHeadUnreadable, host_.LastErrorText()));
                return Step::Stop;
            }
            sectors = last + kEccSectors;
        }
    }
    std::memcpy(head.data(), copy, copyLength);

    int formats = 0;
    std::uint32_t attempt = 0;
    for (;;) {
        if (host_.CancelRequest().load()) {
            EndWith(write_texts::kCancelled);
            return Step::Stop;
        }
        host_.SetFirstFailureLogged();
        if (host_.WriteSectors(0, sectors, head.data(), sectors * kSector)) {
            if (host_.SynchronizeCache(kHeadFlushMs, false)) return Step::Go;
            EndWith(write_texts::WithReason(write_texts::kFlushAfterHead, host_.LastErrorText()));
            return Step::Stop;
        }
        if (FormattedToRetry(formats)) continue;
        if (ErrorSet()) return Step::Stop;
        if (WaitToRetry(attempt)) continue;
        return Step::Stop;
    }
}

// A DVD+RW or BD-RE that was never formatted refuses the first write: format it and
// let the caller try again, once.
bool TThWrite::FormattedToRetry(int& formats) {
    if (host_.LastSenseCode().asc != mmc::kAscIncompatibleMedium ||
        (mediaType_ != kMediaDvdPlusRw && mediaType_ != kMediaBdRe))
        return false;
    const std::string reason = host_.LastErrorText();
    if (mediaType_ == kMediaBdRe)
        host_.FormatBlankBdRe();
    else
        host_.FormatBlankDvdPlusRw();
    if (++formats >= 2) {
        EndWith(write_texts::WriteError(reason));
        return false;
    }
    return true;
}

// After a failed WRITE: while the drive is busy, wait and let the caller try
// again, up to the limit; any other failure ends the operation.
bool TThWrite::WaitToRetry(std::uint32_t& attempt) {
    if (!IsRetryable()) {
        EndWith(write_texts::WriteError(host_.LastErrorText()));
        return false;
    }
    Clock().SleepMs(kBusyRetryMs);
    if (++attempt >= kBusyAttempts) {
        EndWith(write_texts::kBufferFull);
        return false;
    }
    return true;
}

TThWrite::Step TThWrite::WriteBlock(std::uint32_t n) {
    // The drive's buffer fill is read every fifth block, and never again
    // once a read failed.
    if (bufferPollCountdown_ == 0 && pollBuffer_) {
        if (host_.ReadBufferCapacity()) bufferPollCountdown_ = kBufferPollEvery;
    }
    --bufferPollCountdown_;

    std::uint32_t attempt = 0;
    int formats = 0;
    for (;;) {
        if (host_.CancelRequest().load()) {
            EndWith(write_texts::kCancelled);
            return Step::Stop;
        }
        if (host_.WriteSectors(host_.SessionStart() + sectorsWritten_, n / kSector, block_->data, n)) break;
        if (sectorsWritten_ == 0 && FormattedToRetry(formats)) continue;
        if (ErrorSet()) return Step::Stop;
        if (WaitToRetry(attempt)) continue;
        return Step::Stop;
    }
    sectorsWritten_ += n / kSector;
    return Step::Go;
}

}  // namespace corvana
