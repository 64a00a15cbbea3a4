// What the write engine and its entry points need of the recording
// component: the drive commands and sequences, the image builder, the
// settings of the write, the state of the running operation and the events.
// The component implements it (see BriselWriteHost); tests may script it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/SenseCodes.h"
#include "recorder/CacheThread.h"

namespace corvana {

// The host is also the lock the cache shares with the engine.
class WriteEngineHost : public CacheLock {
public:
    ~WriteEngineHost() override = default;

    void Lock() final { LockAccess(); }
    void Unlock() final { UnlockAccess(); }

    // ---- The drive object's lock (recursive), shared with the cache ------
    virtual void LockAccess() = 0;
    virtual void UnlockAccess() = 0;

    // ---- Drive commands ---------------------------------------------------
    // WRITE (10); true when the request completed or is still pending.
    virtual bool WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                              std::uint32_t length) = 0;
    virtual bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, std::uint32_t length) = 0;
    virtual bool SynchronizeCache(std::uint32_t timeoutMs, bool immediate) = 0;
    virtual bool ReadBufferCapacity() = 0;
    // Media type code of the disc in the drive (0..15).
    virtual std::uint8_t GetMediaType() = 0;
    // Of the last command: busy target, sense key, ASC and ASCQ (of LastSense)
    // and the error text.
    virtual bool TargetBusy() = 0;
    virtual mmc::SenseCode LastSenseCode() = 0;
    // The drive never answered the last command (see LastTransportFailed).
    virtual bool LastTransportFailed() { return false; }
    virtual std::string LastErrorText() = 0;
    // Keeps an expected failure of the next command out of the trace.
    virtual void SetFirstFailureLogged() = 0;
    // The drive handle is released after the next command.
    virtual void SetCloseAfterCommand(bool on) = 0;
    // Holds the drive exclusively while the engine writes to it.
    virtual void SetExclusive(bool on) = 0;

    // ---- Sequences of the write set-up and closing ------------------------
    // Speed, write parameters, OPC...; stores the operation's media type
    // code. True when READ BUFFER CAPACITY worked (the engine then polls it).
    virtual bool RunWriteSetup() = 0;
    // Flushes the drive's cache and raises OnFinalizingTrack in every case;
    // closes track and session only when errorSet is false.
    virtual void RunClosingSequence(bool errorSet) = 0;
    // Why the last set-up or closing sequence must fail the write (a refused
    // write parameters page, flush or close), empty when nothing failed.
    virtual std::string SetupError() { return {}; }
    virtual std::string ClosingError() { return {}; }
    // FORMAT UNIT of a blank DVD+RW and the wait for it.
    virtual void FormatBlankDvdPlusRw() = 0;
    // FORMAT UNIT of a blank BD-RE (default spare areas) and the wait for it.
    virtual void FormatBlankBdRe() {}
    // FORMAT UNIT of a DVD-RW (codes 8 and 9) before its image is built;
    // its wait ends early on a cancel; false when the disc is not ready for
    // the write.
    virtual bool PrepareRewritableDvd() = 0;

    // ---- Image builder ----------------------------------------------------
    // ComputeLayout and BuildImageHead for a disc (the new session's start
    // from the drive) or for an image file (start 0). Both set ImageSectors.
    // False stops the write; PreparationError then says why (empty: no
    // reason known).
    virtual bool BuildImageForDisc() = 0;
    virtual bool BuildImageForFile() = 0;
    virtual std::string PreparationError() { return {}; }
    virtual std::vector<std::uint8_t>* ImageHead() = 0;
    // Refills ImageHead with the next piece of a head built in pieces;
    // false after the last (a host that builds the head whole has none).
    virtual bool NextImageHeadPiece(std::vector<std::uint8_t>& piece) {
        piece.clear();
        return false;
    }
    // System area and volume descriptors of the new session, FFh after them.
    virtual const std::uint8_t* DescriptorCopy() = 0;
    virtual std::size_t DescriptorCopyLength() = 0;
    // The file table, in image order.
    virtual const CacheSourceList& FileSources() = 0;

    // ---- Settings and layout values ---------------------------------------
    virtual std::uint32_t CacheSize() = 0;
    virtual bool WritePostGap() = 0;
    virtual bool Bootable() = 0;
    virtual std::string BootImagePath() = 0;
    virtual std::uint32_t BootImageSectors() = 0;
    virtual std::string ISOFileName() = 0;
    virtual void SetISOFileName(const std::string& name) = 0;
    virtual std::uint32_t SessionStart() = 0;
    virtual void SetSessionStart(std::uint32_t lba) = 0;
    virtual std::int64_t ImageSectors() = 0;
    virtual void SetImageSectors(std::int64_t sectors) = 0;
    // ImageSectors, at least 300 when WritePostGap is set.
    virtual std::int64_t GetImageSectors() = 0;

    // ---- Progress (polled by the progress display) -------------------------
    virtual void SetBytesWritten(std::int64_t bytes) = 0;
    virtual std::int64_t BytesWritten() = 0;
    virtual void SetCurrentFile(const std::string& path) = 0;
    // What the operation does before its first block, for the progress
    // display; empty once it writes.
    virtual void SetOperationStep(const std::string& text) { (void)text; }

    // ---- The running operation ---------------------------------------------
    virtual std::atomic<bool>& CancelRequest() = 0;
    // The operation's media type code as the set-up stored it.
    virtual std::uint8_t OperationMediaType() = 0;
    // The cache of the running operation; the engine or the entry point that
    // ends the operation destroys it (by setting nullptr).
    virtual TCacheThread* OperationCache() = 0;
    virtual void SetOperationCache(std::unique_ptr<TCacheThread> cache) = 0;
    // Runs the engine's body on a new thread owned by the operation.
    virtual void StartEngineThread(std::function<void()> body) = 0;

    // ---- Events -------------------------------------------------------------
    // OnWriteDone: stores the result text and runs the handler in the main
    // thread; from the engine's thread it waits until the handler returned.
    virtual void RaiseWriteDone(const std::string& error, bool fromEngineThread) = 0;
};

}  // namespace corvana
