// The flows' recorder bound to the recording component TBrisel.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/flows/RecorderDevice.h"
#include "recorder/MainThreadInvoker.h"

namespace corvana {
class TBrisel;
}

namespace corvana {
class DriveClaim;
}

namespace corvana::app {

class MainThreadCallReceiver;

// Runs the engine's main-thread events in the Qt main thread: from a worker
// thread the call is queued and the worker waits until it has run; on the main
// thread it is a plain call.
class QtMainThreadInvoker : public corvana::MainThreadInvoker {
public:
    QtMainThreadInvoker();
    // Closes the invoker, so that no worker is left waiting.
    ~QtMainThreadInvoker() override;
    void Invoke(const std::function<void()>& call) override;
    // For shutting down (main thread): runs the calls that wait now, and from
    // then on runs every call directly on the thread that makes it, so that
    // the main thread may join a worker that is about to invoke.
    void Close();

private:
    std::once_flag receiverOnce_;
    std::unique_ptr<MainThreadCallReceiver> receiver_;
};

// While a write or blanking runs, the drive belongs to the engine's thread:
// drive commands made through this adapter (from the main thread: a window
// polling the drive for media changes or the indicator) are then refused
// without reaching the drive, answered as by a drive that is not ready
// (false, 0, -1, an empty summary). The component's progress figures stay
// readable.
class ChecksumListMaker;

class BriselRecorder : public RecorderDevice {
public:
    explicit BriselRecorder(corvana::TBrisel& brisel);
    ~BriselRecorder() override;

    corvana::TBrisel& Brisel() { return brisel_; }
    // A write or blanking runs: drive commands are refused.
    bool DriveBusy() const;
    // Sees every trace line of the component as it is raised (any thread).
    void SetTraceTap(std::function<void(const std::string&, int)> tap);

    void SetEvents(RecorderEvents events) override;
    bool TestUnitReady(std::uint32_t timeoutMs) override;
    bool EjectDisc(bool eject) override;
    bool AllowMediumRemoval(bool allow) override;
    std::string DeviceName() override;
    std::string SelectedDevice() override;
    void ReportMessage(const std::string& text, int kind) override;
    std::string LastErrorText() override;
    DiscSummary GetDiscInfo() override;
    int GetMediaType() override;
    int GetSessionCount() override;
    std::uint32_t GetDiscCapacity() override;
    std::uint32_t GetFreeBlocks() override;
    bool IsDiscErasable() override;
    void QueryDiscSize(std::uint32_t& capacity, std::uint32_t& freeBlocks) override;
    SpareAreaSummary GetSpareAreas() override;
    std::uint32_t SpareAreaCapacity() override;
    bool ReadTrackInfo(int track, TrackSummary& out) override;
    bool ReadTOC(int format, std::uint8_t* buffer, int length, int track, bool msf, int control) override;
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, std::uint32_t length) override;
    std::uint32_t ReadRunSectors() override;
    std::string MediaTypeName(int code) override;
    LeftOpenSummary FindLeftOpen() override;
    bool CloseLeftOpen(const LeftOpenSummary& open, std::string& error) override;
    int GetMaxWriteSpeed() override;
    int GetCurrentWriteSpeed() override;
    void SetWriteSpeed(int kbps) override;
    int WriteSpeed() override;
    void ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs) override;
    bool ImportSession(int session) override;
    SessionEntry ImportedRoot() override;
    ImportGaps LastImportGaps() override { return importGaps_; }
    void SetImportCancel(std::function<bool()> cancelled) override { importCancel_ = std::move(cancelled); }
    Claim ClaimDrive() override;
    void ReleaseDrive() override;
    bool ClaimedElsewhere() override;
    ImageTreeSink& ImageSink() override;
    bool AddChecksumList(std::string& error) override;
    void ApplyImageSettings(const ImageSettings& settings) override;
    void ComputeLayout(int mode) override;
    std::int64_t GetImageSectors() override;
    bool WriteProjectToDisc() override;
    int WriteProjectToImageFile(const std::string& fileName) override;
    bool WriteImageFileToDisc(const std::string& fileName) override;
    bool EraseDisc(int blankingType) override;
    bool Erasing() override;
    int EraseProgress() override;
    std::int64_t BytesWritten() override;
    std::string CurrentFile() override;
    std::string OperationStep() override;
    void CancelOperation() override;
    int DriveBufferFill() override;

private:
    class Sink;
    class Disc;

    corvana::TBrisel& brisel_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<Disc> disc_;
    ImportGaps importGaps_;
    std::function<bool()> importCancel_;
    std::unique_ptr<DriveClaim> claim_;
    int claimDepth_ = 0;  // claims taken again while held
    std::shared_ptr<RecorderEvents> events_;
    std::shared_ptr<std::function<void(const std::string&, int)>> tap_;
    // The checksum list of the tree (kept until the next is made: a write's
    // cache may still hold it when the tree is reset).
    std::unique_ptr<ChecksumListMaker> checksums_;
    // From the start of a write until its end event.
    std::atomic<bool> writing_{false};
};

}  // namespace corvana::app
