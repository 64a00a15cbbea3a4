// What the command flows ask of the recording component. The flows talk to
// this interface rather than to TBrisel directly so that their decisions can
// be exercised against a scripted recorder as well as the real one; the
// program binds it to TBrisel (BriselRecorder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ImageTreeSink.h"
#include "app/Texts.h"
#include "isofs/ImportGaps.h"
#include "isofs/SearchRecord.h"
#include "recorder/MediaTables.h"

namespace corvana::app {

// Summary of the disc in the drive (the TDisc record).
struct DiscSummary {
    bool ready = false;
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;
    std::uint32_t blockSize = 0;
    int firstSession = 0;
    int lastSession = 0;
    int lastSessionState = 0;
    int discStatus = 0;
    int profile = 0;
    std::string mediaText;
    bool erasable = false;
};

// The fields of READ TRACK INFORMATION the flows use.
struct TrackSummary {
    std::uint32_t trackStart = 0;
    std::uint32_t nextWritable = 0;
    std::uint32_t freeBlocks = 0;
    std::uint32_t trackSize = 0;
    std::uint32_t lastRecorded = 0;
    bool lastRecordedValid = false;  // LRA_V: the drive vouches for lastRecorded
};

// Spare areas (defect management) of a BD disc, as the drive reports them.
struct SpareAreaSummary {
    bool inUse = false;
    std::uint32_t freeClusters = 0;
    std::uint32_t allocatedClusters = 0;
};

// A recording an earlier run left open (the last session incomplete).
struct LeftOpenSummary {
    bool open = false;
    int session = 0;
    int track = 0;           // its last track holding data, 0 when none does
    bool trackOpen = false;  // that track is not closed either
};

// One entry of a session's file system as the import rebuilds it.
struct SessionEntry {
    std::string name;     // long name (files carry the dot the image tree adds)
    std::string isoName;  // the ISO 9660 name the image tree made for it
    bool isDirectory = false;
    std::uint32_t extent = 0;  // absolute sector of a file's data
    std::uint64_t size = 0;
    double date = 0;  // days since 1899-12-30, local time, as recorded
    std::uint32_t dosDateTime = 0;
    std::string sourcePath;  // a file of the project: the local file it is written from
    bool onDisc = false;     // a file of the disc's earlier sessions
    bool dotAdded = false;   // name ends in the dot the image tree added (the POSIX name has none)
    PosixAttributes posix;   // Rock Ridge's mode, owner and times (Mode 0: none)
    std::string linkTarget;  // a symbolic link's target
    std::vector<SessionEntry> children;
};

// The identifiers and options that PrepareProject puts on the component.
struct ImageSettings {
    std::string idVolume;
    std::string idVolumeSet;
    std::string idApplication;
    std::string idPreparer;
    std::string idPublisher;
    std::string fileCopyright;
    double dateCreation = 0;  // days since 1899-12-30, local time
    bool finalizeDisc = false;
    bool jolietFileSystem = true;
    bool rockRidge = true;
    bool portableOwners = true;  // else owners and permissions as on the disk
    bool bootable = false;
    std::string bootImagePath;
    bool testWrite = false;
    bool performOPC = true;
    bool bdrSpareAreas = false;  // a blank BD-R is formatted with spare areas first
};

// Receives the recording component's events. OnWriteDone and OnEraseDone come
// on the main thread; OnFinalizingTrack and OnDebugMessage come on whichever
// thread raised them and must only hand work over.
struct RecorderEvents {
    std::function<void(const std::string& error)> writeDone;
    std::function<void(bool withError)> eraseDone;
    std::function<void()> finalizingTrack;
    std::function<void(const std::string& text, int kind)> debugMessage;
};

class RecorderDevice {
public:
    virtual ~RecorderDevice() = default;

    virtual void SetEvents(RecorderEvents events) = 0;

    // Drive.
    virtual bool TestUnitReady(std::uint32_t timeoutMs) = 0;
    virtual bool EjectDisc(bool eject) = 0;
    virtual bool AllowMediumRemoval(bool allow) = 0;
    virtual std::string DeviceName() = 0;
    virtual std::string SelectedDevice() = 0;
    virtual void ReportMessage(const std::string& text, int kind) = 0;
    // Why the last drive command failed, as the user reads it.
    virtual std::string LastErrorText() { return {}; }

    // Disc queries.
    virtual DiscSummary GetDiscInfo() = 0;
    virtual int GetMediaType() = 0;
    virtual int GetSessionCount() = 0;
    virtual std::uint32_t GetDiscCapacity() = 0;
    virtual std::uint32_t GetFreeBlocks() = 0;
    virtual bool IsDiscErasable() = 0;
    // Capacity and free blocks for a display: only questions, nothing that
    // changes the drive's state (no write parameters page is sent).
    virtual void QueryDiscSize(std::uint32_t& capacity, std::uint32_t& freeBlocks) {
        capacity = GetDiscCapacity();
        freeBlocks = GetFreeBlocks();
    }
    // BD: whether the disc is formatted with spare areas.
    virtual SpareAreaSummary GetSpareAreas() { return {}; }
    // The blocks a blank BD-R holds once formatted with spare areas; 0 when not offered.
    virtual std::uint32_t SpareAreaCapacity() { return 0; }
    virtual bool ReadTrackInfo(int track, TrackSummary& out) = 0;
    virtual bool ReadTOC(int format, std::uint8_t* buffer, int length, int track, bool msf, int control) = 0;
    virtual bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, std::uint32_t length) = 0;
    // Sectors one READ may ask for (the host adapter's limit); a run that fails
    // is read again sector by sector, so that every sector gets exactly the
    // treatment it would alone. 64 KiB unless the recorder knows better:
    // every drive and adapter takes that.
    virtual std::uint32_t ReadRunSectors() { return 32; }
    virtual std::string MediaTypeName(int code) = 0;
    // What an earlier run left open, and closing it (the disc stays open for
    // further sessions). A recorder without sequential media finds nothing.
    // The closing may run on a worker thread: the drive counts as busy
    // meanwhile, and CancelOperation (from any thread) stops its waits.
    virtual LeftOpenSummary FindLeftOpen() { return {}; }
    virtual bool CloseLeftOpen(const LeftOpenSummary& open, std::string& error) {
        (void)open, (void)error;
        return true;
    }

    // Speeds in kB/s; setting the write speed sends it to the drive.
    virtual int GetMaxWriteSpeed() = 0;
    virtual int GetCurrentWriteSpeed() = 0;
    virtual void SetWriteSpeed(int kbps) = 0;
    virtual int WriteSpeed() = 0;

    // Image file tree and layout.
    virtual void ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs) = 0;
    virtual bool ImportSession(int session) = 0;  // into the root of the tree
    virtual SessionEntry ImportedRoot() = 0;      // the tree as it stands
    // What the last ImportSession left out, and a question it asks between
    // directory sectors (true stops it).
    virtual ImportGaps LastImportGaps() { return {}; }
    virtual void SetImportCancel(std::function<bool()> cancelled) { (void)cancelled; }

    // One writer per drive across processes and transports: taken before a
    // write, an image write or a blanking, released after it. Busy when
    // another process holds the drive.
    enum class Claim { Held, Busy };
    virtual Claim ClaimDrive() { return Claim::Held; }
    virtual void ReleaseDrive() {}
    // Another process holds the drive: it is sent nothing (but INQUIRY), and
    // a command on it says so at once.
    virtual bool ClaimedElsewhere() { return false; }
    // Adds the checksum list (SHA256SUMS at the root) of the files the tree
    // holds now, to be made while their data streams to the target; false,
    // with the reason, when it cannot be added.
    virtual bool AddChecksumList(std::string& error) {
        error = Texts::tr("Список контрольных сумм не поддерживается").toStdString();
        return false;
    }
    // Where the project tree puts its own folders and files.
    virtual ImageTreeSink& ImageSink() = 0;
    virtual void ApplyImageSettings(const ImageSettings& settings) = 0;
    virtual void ComputeLayout(int mode) = 0;  // 0 disc, 1 image file
    virtual std::int64_t GetImageSectors() = 0;

    // Operations; their ends arrive through RecorderEvents.
    virtual bool WriteProjectToDisc() = 0;
    virtual int WriteProjectToImageFile(const std::string& fileName) = 0;
    virtual bool WriteImageFileToDisc(const std::string& fileName) = 0;
    virtual bool EraseDisc(int blankingType) = 0;
    virtual bool Erasing() = 0;
    virtual int EraseProgress() = 0;
    virtual std::int64_t BytesWritten() = 0;
    virtual std::string CurrentFile() = 0;
    // What the running write does before its first block; empty once it writes.
    virtual std::string OperationStep() { return {}; }
    virtual void CancelOperation() = 0;
    // The fill of the drive's buffer in percent while a write runs; -1 when
    // the drive does not tell.
    virtual int DriveBufferFill() { return -1; }
};

}  // namespace corvana::app
