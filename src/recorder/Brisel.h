// The recording component: the drive object extended with everything a
// recording needs — its settings, the image file tree and layout, the disc
// queries, the write set-up and closing, blanking and the write operations.
// The application creates one for the whole run and drives everything
// through it.
#pragma once

#include "drive/SCSIDevice.h"
#include "drive/SenseClass.h"
#include "isofs/DateTime.h"
#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "recorder/DiscResponses.h"
#include "recorder/MainThreadInvoker.h"
#include "recorder/RecordingOperation.h"
#include "recorder/SetupLists.h"
#include "recorder/TocTracks.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvana {

class TBrisel;
class FileDataObserver;
class TEraseThread;

using TWriteDoneEvent = std::function<void(TBrisel* Sender, const std::string& Error)>;
using TNotifyEvent = std::function<void(TBrisel* Sender)>;
using TAddFileEvent =
    std::function<void(TBrisel* Sender, const std::string& FullPath, std::string& LongFileName,
                       std::string& ShortFileName, DateTime& DateTime, int Attr, std::int64_t FileSize, bool& Skip)>;
using TAddDirEvent = std::function<void(TBrisel* Sender, std::string& LongName, std::string& ShortName, bool& Skip)>;

// Summary of the disc in the drive.
struct TDisc {
    bool Ready = false;
    std::uint32_t Capacity = 0;   // blocks
    std::uint32_t Used = 0;       // blocks
    std::uint32_t BlockSize = 0;  // bytes
    std::uint8_t FirstSession = 0;
    std::uint8_t LastSession = 0;
    std::uint8_t LastSessionState = 0;  // 0 empty, 1 incomplete, 2 reserved/damaged, 3 complete
    std::uint8_t DiscStatus = 0;        // 0 empty, 1 appendable, 2 complete, 3 other
    std::uint16_t Profile = 0;
    std::string MediaText;
    bool Erasable = false;
};

// What the write set-up left for the rest of the write.
struct WriteSetupResult {
    bool bufferCapacityWorks = false;  // READ BUFFER CAPACITY may be polled during the write
    std::uint8_t mediaType = 0;
    std::uint8_t trackNumber = 0;  // track the closing refers to (0 when it does not fit a byte)
    std::uint16_t currentWriteSpeed = 0;
    std::string error;  // set when nothing may be written (with the drive's reason)
};

// Spare areas (hardware defect management) of a BD disc, as READ DISC
// STRUCTURE 0Ah reports them; inUse is false when the drive reports none.
struct BdSpareAreas {
    bool inUse = false;
    std::uint32_t freeClusters = 0;
    std::uint32_t allocatedClusters = 0;
};

// Steps of the set-up and closing whose failure ends a write.
inline constexpr const char* kWriteParametersFailed = "Ошибка установки параметров записи";
inline constexpr const char* kFlushFailed = "Ошибка сброса буфера записи";
inline constexpr const char* kCloseFailed = "Ошибка закрытия дорожки или сессии";
inline constexpr const char* kCloseCancelled = "Закрытие сессии прервано пользователем";
inline constexpr const char* kSpareAreasFailed = "Ошибка разметки резервных областей BD-R";

// What an earlier recording left open on a disc written track after track.
struct LeftOpenRecording {
    bool open = false;       // the last session is incomplete
    int session = 0;         // its number
    int track = 0;           // its last track holding data, 0 when none does
    bool trackOpen = false;  // that track is not closed either
};

// Bounds of waits that a dead drive could otherwise stretch forever.
inline constexpr std::uint32_t kFlushWaitLimitMs = 1800000;   // after an immediate SYNCHRONIZE CACHE
inline constexpr std::uint32_t kFormatWaitLimitMs = 3600000;  // while a rewritable DVD formats
inline constexpr std::uint32_t kCloseWaitLimitMs = 1800000;   // after a close sent with IMMED

class TBrisel : public TSCSIDevice {
public:
    TBrisel();
    ~TBrisel() override;

    // ---- Published properties ---------------------------------------------
    // Inherited and published as they are: DeviceMaxWriteSpeed, DeviceMaxReadSpeed
    // (read only), DeviceBufferSize, DeviceFreeBufferSize, UnderrunProtection,
    // DoDebug, ReadSpeed, Erasing (read only), FinalizeDisc, TestWrite,
    // OnDeviceChange, OnEraseDone, OnDebugMessage.
    bool ASPIInitialized() const;
    // Sends SET CD SPEED with ReadSpeed and the new write speed, then stores it.
    void SetWriteSpeed(std::uint16_t speed);
    bool ReplaceFile() const { return tree_.ReplaceFile; }
    void SetReplaceFile(bool on) { tree_.ReplaceFile = on; }
    bool FinalizeTrack = true;
    bool PerformOPC = false;
    // A blank BD-R is formatted with spare areas before the write (defect management).
    bool BdRSpareAreas = false;
    std::string IdVolume, IdSystem, IdVolumeSet, IdPublisher, IdPreparer, IdApplication;
    std::string FileCopyright, FileAbstract, FileBibliographic;
    DateTime DateCreation = 0, DateModification = 0, DateEffective = 0, DateExpiration = 0;
    std::int32_t CacheSize() const { return cacheSize_; }
    // Raised to 2 MiB at least and rounded down to whole sectors.
    void SetCacheSize(std::int32_t bytes);
    std::string ISOFileName;
    bool JolietFileSystem = true;
    // Rock Ridge in the ISO 9660 tree, with owners as on the disk or portable.
    bool RockRidge = false;
    RockRidgeOwners RockRidgeOwner = RockRidgeOwners::Portable;
    std::string Version() const { return "1.23"; }
    void SetVersion(const std::string&) {}
    bool WritePostGap = true;

    TAddFileEvent OnAddFile;
    TAddDirEvent OnAddDir;
    TWriteDoneEvent OnWriteDone;
    TNotifyEvent OnFinalizingTrack;

    // ---- Run-time state shared with the image builder, the cache, the write
    // engine and the progress displays --------------------------------------
    std::uint32_t SessionStart = 0;
    std::int64_t ImageSectors = 0;
    std::atomic<std::int64_t> BytesWritten{0};
    std::string CurrentFile() const;
    void SetCurrentFile(const std::string& path);
    // What the running write does before its first block ("Форматирование
    // диска...", the count of the sources opened), empty once it writes.
    std::string OperationStep() const;
    void SetOperationStep(const std::string& text);
    std::string LastWriteError;  // the text handed to the last OnWriteDone
    bool Bootable = false;
    std::string BootImagePath;
    std::uint32_t BootImageSectors = 0;
    // Sees the file data of the next writes as it streams (not owned).
    FileDataObserver* DataObserver = nullptr;

    ImageTree& Tree() { return tree_; }
    ImageLayout& Layout() { return layout_; }
    std::vector<std::uint8_t>& ImageHead() { return layout_.ImageHead; }
    RecordingOperation& Operation() { return operation_; }

    // Where events that belong to the main thread are delivered. Not owned;
    // nullptr restores direct calls on the raising thread.
    void SetMainThreadInvoker(MainThreadInvoker* invoker);
    // Runs call in the main thread and waits for it.
    void InvokeInMainThread(const std::function<void()>& call);

    // ---- Small operations ----------------------------------------------------
    static std::uint32_t MSFToLBA(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    static void LBAToMSF(std::uint32_t n, std::uint8_t& minutes, std::uint8_t& seconds, std::uint8_t& frames);
    static std::string IntToStrPad(int width, const std::string& fill, std::int64_t value);
    // ImageSectors, at least 300 when WritePostGap is set.
    std::int64_t GetImageSectors() const;
    void CancelOperation();

    // ---- Image tree and layout -------------------------------------------------
    bool ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs);
    // Mode 0 lays the session out for the disc (forWrite: at the start of the
    // next session), any other mode for an image file at sector 0. Sets
    // ImageSectors. For a write, a start that cannot be found or that lies
    // inside the files the tree keeps from the disc fails it, with the
    // reason in LayoutError.
    bool ComputeLayout(int mode, bool forWrite = false);
    std::string LayoutError;
    bool BuildImageHead(int mode);
    // The head in pieces (ImageLayout::BeginImageHead): ImageHead holds the
    // first, NextImageHeadPiece refills piece with each further one.
    bool BeginImageHead(int mode);
    bool NextImageHeadPiece(std::vector<std::uint8_t>& piece);
    VolumeSettings CurrentVolumeSettings() const;

    // ---- Commands ----------------------------------------------------------------
    bool ReadSectors(std::uint32_t lba, std::uint16_t count, std::uint8_t* buffer, std::uint32_t bufferLength);
    // Sectors one READ of the current drive may ask for: as many as its host
    // adapter takes in one transfer, at most kMaxReadRunSectors (1 MiB, so
    // that the readers' buffers stay small), at least one;
    // kDefaultReadRunSectors when the adapter did not say.
    static constexpr std::uint32_t kDefaultReadRunSectors = 32;
    static constexpr std::uint32_t kMaxReadRunSectors = 512;
    std::uint32_t ReadRunSectors() const;
    bool WriteSectors(std::uint32_t lba, std::uint16_t count, const std::uint8_t* buffer, std::uint32_t bufferLength);
    bool ReadTOC(std::uint8_t format, std::uint8_t* buffer, std::uint8_t length, std::uint8_t trackSession, bool msf,
                 std::uint8_t control);
    bool ReadTrackInfo(std::uint8_t track);
    bool ReadDiscInfo();
    bool ReadCapacity(std::uint32_t& lastLba, std::uint32_t& blockLength);
    bool ReadFormatCapacities(std::uint32_t& blocks, std::uint32_t& blockSize);
    bool ReadBufferCapacity();
    bool SendOPC();
    bool SetCDSpeed(std::uint16_t readSpeed, std::uint16_t writeSpeed);
    bool SetStreaming(const std::uint8_t* descriptor, std::uint16_t length);
    bool SetPerformance(std::uint32_t startLba, std::uint32_t endLba, std::uint32_t readSize, std::uint32_t writeSize,
                        std::uint32_t readTime, std::uint32_t writeTime);
    bool SendDVDTimeStamp(const std::tm& localTime);
    bool ReserveTrack(std::uint32_t blocks);
    bool SynchronizeCache(std::uint32_t timeoutMs, bool immediate);
    bool CloseTrackSession(bool immediate, std::uint8_t function, std::uint8_t track);
    // CLOSE SESSION with the immediate bit the drive model wants (ImmediateClose).
    bool CloseSession();
    // lastSession: on DVD-R and a sequential DVD-RW, the closing session
    // closes the disc (multi-session field 00b).
    bool SetWriteParameters(bool testWrite, bool underrunProtection, std::uint8_t mediaType, bool closeDisc,
                            bool lastSession = false);

    // Last answers, kept as the queries left them.
    const TrackInformation& TrackInfo() const { return trackInfo_; }
    const DiscInformation& DiscInfoBuffer() const { return discInfo_; }

    // ---- Disc queries --------------------------------------------------------------
    TDisc GetDiscInfo();
    std::uint8_t GetMediaType();
    int GetDiscStatus();
    int GetSessionCount();
    std::uint32_t GetNextWritableAddress();
    // Both send the write parameters page first, as a write would have it,
    // unless sendPage is false: a display that only asks leaves the drive's
    // mode as it is.
    std::uint32_t GetFreeBlocks(bool sendPage = true);
    std::uint32_t GetDiscCapacity(bool sendPage = true);
    bool IsDiscErasable();
    // BD only: whether the disc is formatted with spare areas, and their clusters.
    BdSpareAreas GetBdSpareAreas();
    // The blocks a blank BD-R holds once formatted with the drive's default
    // spare areas; 0 when the drive offers no such format for the disc.
    std::uint32_t BdRSpareAreaCapacity();
    std::uint32_t FindFileSystemSize();
    bool GetNewSessionStart();
    bool WaitReady(std::int64_t budgetMs, std::uint32_t intervalMs);

    // What an earlier run left open, from the disc's own answers.
    LeftOpenRecording FindLeftOpen();
    // Closes that track and session, keeping the disc open for more
    // sessions. False with the reason in error when the drive refuses. A
    // cancel of the operation (CancelOperation, from another thread) stops
    // the waits and retries between the commands.
    bool CloseLeftOpen(const LeftOpenRecording& open, std::string& error);

    // ---- Write set-up and closing ---------------------------------------------------
    WriteSetupResult RunWriteSetup();
    // After the last block. failed: the write ended with an error, so the
    // cache is flushed but nothing is closed and the drive is not reset.
    // Returns the error of a failed flush or close (empty when all went well).
    std::string RunWriteClosing(const WriteSetupResult& setup, bool failed);
    // The same with what the last set-up kept in the operation.
    std::string RunWriteClosing(bool failed);
    // DVD-RW before the image is built: format for writing and wait. The
    // wait ends early on a cancel of the operation (the drive formats on).
    bool PrepareRewritableDvd();
    // A DVD+RW whose first write failed as unformatted: format and wait.
    bool FormatBlankDvdPlusRw();
    // BD-RE: a quick certification with the default spare areas, or (reformat)
    // a quick reformat of a formatted disc keeping its spare areas (blanking);
    // then the wait.
    bool FormatBdRe(bool reformat);
    // Sends the BD-RE format (as above, or a full certification) with IMMED, without waiting.
    bool StartBdReFormat(bool reformat, bool full);
    // A blank BD-R gets the default spare areas (the drive then verifies
    // while writing); true also when it has spare areas already.
    bool FormatBdRSpareAreas();

    // ---- Write operations (the outcome arrives through OnWriteDone) -----------------
    bool WriteImageFileToDisc(const std::string& FileName);
    bool WriteProjectToDisc();
    int WriteProjectToImageFile(const std::string& FileName);

    // ---- Blanking --------------------------------------------------------------------
    // True when blanking was started; OnEraseDone follows once, in the main thread.
    bool EraseDisc(std::uint8_t blankingType);
    int EraseProgress() const;
    // Waits until a started blanking has delivered its end (tests, shutdown).
    // The delivery needs the main thread: with a queued invoker, call this
    // from the main thread only once OnEraseDone has run (Erasing is false).
    void WaitForErase();
    // Waits until the write engine's thread of the last write has ended (main
    // thread; its end event must not need the main thread's loop any more:
    // close the invoker first).
    void WaitForWrite();

private:
    friend class TEraseThread;
    // The last command found the drive busy with something that ends by itself.
    bool NotReady() const { return KeepWaiting(ClassifySense(LastSense().data())); }
    // Track number of the next session, or 0 when it does not fit a byte.
    std::uint8_t NextSessionTrack();
    // The track the DVD queries look at: the last one of the last session.
    bool ReadLastTrackInfo();
    void PrepareAddressQuery(std::uint8_t& mediaType, bool sendPage = true);
    // The volume size of the first descriptor found in sectors 16-32; 0 when
    // none is there. anyRead (optional): whether any of them read.
    std::uint32_t ScanFileSystemSize(bool highestFirst, bool* anyRead = nullptr);
    bool WaitWhileFormatting(std::uint32_t intervalMs);
    // The DVD+RW format list with the size the drive offers for this disc.
    FormatList DvdPlusRwFormatList(const FormatList& fixed);
    void ReportWriteStart(std::uint8_t mediaType, std::uint32_t speed);
    // The write speed (kB/s) GET PERFORMANCE reports for the disc: BD speeds
    // past page 2Ah's 16 bits; 0 when the drive does not answer.
    std::uint32_t NominalWriteSpeed();
    // READ TOC with a two-byte allocation length, for the track table.
    bool ReadTocAnswer(std::uint8_t format, std::uint8_t trackSession, std::vector<std::uint8_t>& answer);
    // The tracks of the disc as its table of contents (or READ CAPACITY) shows them.
    std::vector<TocTrack> ReadTocTracks();
    // trackInfo_ for a track of the table, as READ TRACK INFORMATION reports a
    // recorded track; false when the table does not hold it.
    bool TrackInfoFromToc(std::uint8_t track);
    // Whether the last command was rejected as one the drive does not know.
    bool CommandNotSupported() const;
    // The disc size of a pressed disc: its lead-out, else READ CAPACITY.
    std::uint32_t PressedDiscBlocks();
    void ReportEraseStart(std::uint8_t mediaType, std::uint16_t speed);
    // cancellable: a cancel of the operation stops the retries.
    bool CloseCdSessionWithRetries(bool cancellable = false);
    // WaitReady in short slices, ending early on a cancel of the operation.
    bool WaitReadyUnlessCancelled(std::int64_t budgetMs, std::uint32_t intervalMs);
    // After a close sent with IMMED: polls until the drive answers READ DISC
    // INFORMATION and TEST UNIT READY again (false when it fails otherwise
    // or stays busy past kCloseWaitLimitMs).
    bool WaitForClose();
    // CLOSE TRACK/SESSION with IMMED, then WaitForClose.
    bool CloseAndWait(std::uint8_t function, std::uint8_t track);
    // "step [the drive's reason]" for the last command.
    std::string WriteStepError(const char* step) const;
    void ResetDriveAfterWrite();
    void DeliverEraseDone(bool withError);

    ImageTree tree_;
    ImageLayout layout_{tree_};
    std::int32_t cacheSize_ = 4194304;
    mutable std::mutex currentFileMutex_;
    std::string currentFile_;
    std::string operationStep_;

    RecordingOperation operation_;
    MainThreadInvoker* invoker_ = nullptr;
    DirectInvoker directInvoker_;

    // Shared buffers of the queries.
    TrackInformation trackInfo_;
    DiscInformation discInfo_;
    std::array<std::uint8_t, 26> atip_{};
    std::vector<std::uint8_t> sector_ = std::vector<std::uint8_t>(2048);

    std::unique_ptr<TEraseThread> eraseThread_;
};

}  // namespace corvana
