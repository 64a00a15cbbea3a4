/*
 * Adapts the recording component TBrisel to the WriteEngineHost interface that the write entry
 * points drive. Each public function makes a new shared host for one operation and hands it to the
 * matching entry point overload. The host keeps state that the component itself does not hold: the
 * setup result that is passed back into the closing sequence, the preparation and closing error
 * texts, and the cache thread it owns. StartEngineThread gives the engine thread a shared
 * reference to the host. RaiseWriteDone delivers OnWriteDone on the main thread, and a
 * thread-local flag marks when that handler is running.
 */
#include "recorder/BriselWrite.h"

#include <memory>
#include <thread>

#include "recorder/Brisel.h"
#include "recorder/CacheThread.h"
#include "recorder/FileTableSources.h"
#include "recorder/WriteEngineHost.h"
#include "recorder/WriteEntryPoints.h"
#include "recorder/WriteTexts.h"
#include "transport/Transport.h"

namespace corvana::WriteOperations {
namespace {

// Set on the main thread while an OnWriteDone handler runs: the engine that
// raised it is waiting for the handler and must not be joined from there.
thread_local bool tInsideWriteDone = false;

// The component as the engine sees it, one per operation; the engine's
// thread keeps it alive to the end.
class BriselWriteHost : public WriteEngineHost, public std::enable_shared_from_this<BriselWriteHost> {
public:
    // sources_ is built once from the component's tree and DataObserver; FileSources hands out
    // this same object for the whole operation.
    explicit BriselWriteHost(TBrisel& c) : c_(c), sources_(c.Tree(), c.DataObserver) {}
    // Nothing of the component is touched here: the host may outlive the
    // OnWriteDone that ended the operation.
    ~BriselWriteHost() override = default;

    void LockAccess() override { c_.LockAccess(); }
    void UnlockAccess() override { c_.UnlockAccess(); }

    bool WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                      std::uint32_t length) override {
        return c_.WriteSectors(lba, static_cast<std::uint16_t>(count), buffer, length);
    }
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, std::uint32_t length) override {
        return c_.ReadSectors(lba, static_cast<std::uint16_t>(count), buffer, length);
    }
    bool SynchronizeCache(std::uint32_t timeoutMs, bool immediate) override {
        return c_.SynchronizeCache(timeoutMs, immediate);
    }
    bool ReadBufferCapacity() override { return c_.ReadBufferCapacity(); }
    std::uint8_t GetMediaType() override { return c_.GetMediaType(); }
    bool TargetBusy() override { return c_.TargetBusy.load(); }
    mmc::SenseCode LastSenseCode() override { return mmc::SenseOf(c_.LastSense().data()); }
    bool LastTransportFailed() override { return c_.LastTransportFailed(); }
    std::string LastErrorText() override { return c_.LastErrorText(); }
    void SetFirstFailureLogged() override { c_.FirstFailureLogged = true; }
    void SetCloseAfterCommand(bool on) override { corvana::SetCloseAfterCommand(on); }
    void SetExclusive(bool on) override { c_.SetExclusive(on); }

    // setup_ is kept so that RunClosingSequence can pass the same result back to RunWriteClosing.
    // Only bufferCapacityWorks decides the answer here; the setup's error text is read separately
    // through SetupError.
    bool RunWriteSetup() override {
        setup_ = c_.RunWriteSetup();
        return setup_.bufferCapacityWorks;
    }
    void RunClosingSequence(bool errorSet) override { closingError_ = c_.RunWriteClosing(setup_, errorSet); }
    std::string SetupError() override { return setup_.error; }
    std::string ClosingError() override { return closingError_; }
    void FormatBlankDvdPlusRw() override { c_.FormatBlankDvdPlusRw(); }
    void FormatBlankBdRe() override { c_.FormatBdRe(false); }
    // On failure the reason joins the fixed text with the component's last error text. The engine
    // reads it later through PreparationError.
    bool PrepareRewritableDvd() override {
        if (c_.PrepareRewritableDvd()) return true;
        preparationError_ = write_texts::WithReason(write_texts::kPrepareDvdRw, c_.LastErrorText());
        return false;
    }

    // Always disc mode here: a layout last made for an image file must not
    // place a disc session at sector 0.
    bool BuildImageForDisc() override { return BuildImage(0, true); }
    // Mode 1 with forWrite false lays the project out for an image file rather than for a disc
    // session.
    bool BuildImageForFile() override { return BuildImage(1, false); }
    std::string PreparationError() override { return preparationError_; }
    std::vector<std::uint8_t>* ImageHead() override { return &c_.ImageHead(); }
    bool NextImageHeadPiece(std::vector<std::uint8_t>& piece) override { return c_.NextImageHeadPiece(piece); }
    const std::uint8_t* DescriptorCopy() override { return c_.Layout().DescriptorCopy.data(); }
    std::size_t DescriptorCopyLength() override {
        // The stated length is capped at the vector's size, so the engine never reads past
        // DescriptorCopy's storage.
        return std::min(c_.Layout().DescriptorCopyLength, c_.Layout().DescriptorCopy.size());
    }
    const CacheSourceList& FileSources() override { return sources_; }

    std::uint32_t CacheSize() override { return static_cast<std::uint32_t>(c_.CacheSize()); }
    bool WritePostGap() override { return c_.WritePostGap; }
    bool Bootable() override { return c_.Bootable; }
    std::string BootImagePath() override { return c_.BootImagePath; }
    std::uint32_t BootImageSectors() override { return c_.BootImageSectors; }
    std::string ISOFileName() override { return c_.ISOFileName; }
    void SetISOFileName(const std::string& name) override { c_.ISOFileName = name; }
    std::uint32_t SessionStart() override { return c_.SessionStart; }
    void SetSessionStart(std::uint32_t lba) override { c_.SessionStart = lba; }
    std::int64_t ImageSectors() override { return c_.ImageSectors; }
    void SetImageSectors(std::int64_t sectors) override { c_.ImageSectors = sectors; }
    std::int64_t GetImageSectors() override { return c_.GetImageSectors(); }

    void SetBytesWritten(std::int64_t bytes) override { c_.BytesWritten = bytes; }
    std::int64_t BytesWritten() override { return c_.BytesWritten.load(); }
    void SetCurrentFile(const std::string& path) override { c_.SetCurrentFile(path); }
    void SetOperationStep(const std::string& text) override { c_.SetOperationStep(text); }

    std::atomic<bool>& CancelRequest() override { return c_.Operation().CancelRequest; }
    std::uint8_t OperationMediaType() override { return c_.Operation().MediaTypeCode.load(); }
    TCacheThread* OperationCache() override { return cache_.get(); }
    // The component only gets a raw pointer, while the host owns the cache. That pointer stays
    // valid only as long as this host lives.
    void SetOperationCache(std::unique_ptr<TCacheThread> cache) override {
        c_.Operation().Cache = cache.get();
        cache_ = std::move(cache);
    }
    void StartEngineThread(std::function<void()> body) override {
        std::thread& engine = c_.Operation().Engine;
        if (engine.joinable()) {
            // The engine of the last operation ends right after its OnWriteDone;
            // from inside that handler it cannot be waited for.
            if (tInsideWriteDone)
                engine.detach();
            else
                engine.join();
        }
        // The thread captures a shared_ptr to the host, so the host and its cache_ stay alive
        // until body returns. This holds even after the entry function's own shared_ptr is gone.
        engine = std::thread([self = shared_from_this(), body = std::move(body)] { body(); });
    }
    void RaiseWriteDone(const std::string& error, bool fromEngineThread) override {
        auto deliver = [this, &error] {
            // LastWriteError is set before the handler check, so it is recorded even when no
            // handler is assigned.
            c_.LastWriteError = error;
            if (!c_.OnWriteDone) return;
            // The previous flag value is saved and restored, so a nested raise does not clear the
            // flag for an outer handler that is still running.
            const bool outer = tInsideWriteDone;
            tInsideWriteDone = true;
            c_.OnWriteDone(&c_, error);
            tInsideWriteDone = outer;
        };
        if (fromEngineThread)
            c_.InvokeInMainThread(deliver);
        else
            deliver();
    }

private:
    // A ComputeLayout failure copies LayoutError into preparationError_. A BeginImageHead failure
    // returns false and leaves preparationError_ as it was.
    bool BuildImage(int mode, bool forWrite) {
        if (!c_.ComputeLayout(mode, forWrite)) {
            preparationError_ = c_.LayoutError;
            return false;
        }
        // The directories follow in pieces as the cache takes them.
        if (!c_.BeginImageHead(mode)) return false;
        return true;
    }

    TBrisel& c_;
    FileTableSources sources_;
    WriteSetupResult setup_;
    std::string closingError_;
    std::string preparationError_;
    // cache_ holds the operation's cache thread; it is destroyed with the host, which then cancels
    // and joins that thread.
    std::unique_ptr<TCacheThread> cache_;
};

}  // namespace

bool WriteImageFileToDisc(TBrisel& component, const std::string& fileName) {
    // make_shared is required because StartEngineThread calls shared_from_this. The local pointer
    // ends at return, while a started engine thread keeps its own copy.
    auto host = std::make_shared<BriselWriteHost>(component);
    return WriteImageFileToDisc(*host, fileName);
}

bool WriteProjectToDisc(TBrisel& component) {
    auto host = std::make_shared<BriselWriteHost>(component);
    return WriteProjectToDisc(*host);
}

int WriteProjectToImageFile(TBrisel& component, const std::string& fileName) {
    auto host = std::make_shared<BriselWriteHost>(component);
    return WriteProjectToImageFile(*host, fileName);
}

}  // namespace corvana::WriteOperations
