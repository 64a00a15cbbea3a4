// One virtual MMC recorder. It executes command blocks as a drive conforming to
// MMC-5 does, keeps its state in its folder (reloaded whenever another process
// changed it) and offers the control side a test or `corvana-vrec` needs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vrec/BufferModel.h"
#include "vrec/DriveState.h"
#include "vrec/PressedDisc.h"
#include "vrec/SectorFile.h"
#include "vrec/VirtualRecorder.h"
#include "vrec/VrecClock.h"

namespace corvana::vrec {

class Host;

struct LoggedCommand {
    std::uint64_t sequence = 0;
    std::vector<std::uint8_t> cdb;
    Direction direction = Direction::None;
    std::uint32_t length = 0;
    std::uint8_t status = 0;
    Sense sense;
    // FORMAT UNIT: its parameter list header and first format descriptor,
    // which say what format the host chose.
    std::vector<std::uint8_t> parameters;
};

// Formats a log entry as the log file holds it: "seq CDB-bytes len=N -> GOOD" or "-> CHECK 5/24/00";
// FORMAT UNIT with its parameters before the arrow ("len=12 params=00 82 00 08 ... -> GOOD").
std::string FormatLoggedCommand(const LoggedCommand& entry);

class Recorder : public VirtualDrive {
public:
    Recorder(Host& host, std::string folder);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the folder of a new drive with the given identity and a blank CD-R.
    static bool CreateFolder(const std::string& folder, const DriveConfig& config, std::string* error);

    ScsiReply Execute(const std::uint8_t* cdb, std::size_t cdbLength, Direction direction, std::uint8_t* data,
                      std::uint32_t length) override;

    // Media handling, as a person at the drive does it. Inserting closes the tray.
    bool InsertBlank(MediaKind kind, std::int32_t capacity = 0, bool dvdRwSequential = false,
                     std::string* error = nullptr);
    bool InsertImage(const std::string& imageFile, MediaKind kind, std::string* error = nullptr);
    // A pressed disc of several sessions, one image each (see PressedImage).
    bool InsertImages(const std::vector<PressedImage>& images, MediaKind kind, std::string* error = nullptr);
    // Records the image as another program's session on the recordable disc:
    // one track at the next writable address, then the session closed with
    // the disc left appendable. The image must be built for that address.
    bool AppendSession(const std::string& imageFile, std::string* error = nullptr);
    // The start of the last session's first track and the next writable
    // address ("START,NEXT", as mkisofs -C takes them); false when the disc
    // takes no more.
    bool MultiSessionInfo(std::int32_t& lastStart, std::int32_t& next, std::string* error = nullptr);
    bool OpenTray(bool force = false, std::string* error = nullptr);
    bool CloseTray(std::string* error = nullptr);
    bool RemoveDisc(std::string* error = nullptr);

    const std::string& Folder() const { return folder_; }
    std::string ImagePath() const;
    std::string LogPath() const;
    DriveState State();
    bool Configure(const DriveConfig& config, std::string* error = nullptr);
    Faults GetFaults();
    bool SetFaults(const Faults& faults, std::string* error = nullptr);

    std::vector<LoggedCommand> CommandLog();
    void ClearCommandLog();
    bool SetLogToFile(bool on, std::string* error = nullptr);

    // One command on its way through the handlers (RecorderCommand.h).
    struct Command;

private:
    // State handling.
    bool Refresh();
    bool Save(std::string* error = nullptr);
    bool LoadFrom(const std::string& path);
    bool EnsureSectorFile();
    void AfterDiscChange();
    class FolderLock;
    template <typename F>
    bool Control(std::string* error, F&& change);
    // Copies the images into a new sector file and builds their disc.
    bool WritePressedSectors(const std::vector<PressedImage>& images, MediaKind kind, Disc& d, std::string* error);
    // Read-only drive model: answers a command the way a reader refuses it;
    // false when the command is the reader's to run.
    bool RefusedByReader(Command& c);

    // Execution.
    void Run(Command& c);
    bool CheckCommandFaults(Command& c);
    bool CheckReadiness(Command& c);
    bool CheckMedium(Command& c);
    void AdvanceLongOp();
    void StartLongOp(LongOp::Kind kind, const Sense& busy, std::uint64_t realTimeUs);
    std::uint16_t LongOpProgress() const;
    void Record(const Command& c, const ScsiReply& reply);

    // Time.
    bool RealTime() const;
    VrecClock& Clock() const;
    std::uint32_t longOpPolls() const;
    std::uint64_t BytesPerSecond() const;
    void TakeTime(std::uint64_t us);
    // The buffer ran dry: counted; without BUFE the track is damaged and the next WRITE fails.
    void NoteUnderrun(Disc& target, Track* track);

    // Values derived from the state.
    WriteParams CurrentWriteParams() const;
    bool TestWriteActive(const WriteParams& wp) const;
    Disc& WriteTarget(const WriteParams& wp);
    std::vector<std::uint32_t> WriteSpeeds() const;
    std::uint32_t CurrentWriteSpeed() const;
    std::uint32_t CurrentReadSpeed() const;
    std::uint32_t MaxReadSpeed() const;
    bool MediumUsable() const;

    // Command handlers (RecorderBasic.cpp, RecorderConfig.cpp, RecorderModes.cpp,
    // RecorderDiscInfo.cpp, RecorderWrite.cpp, RecorderFormat.cpp).
    void TestUnitReady(Command& c);
    void RequestSense(Command& c);
    void Inquiry(Command& c);
    void StartStopUnit(Command& c);
    void PreventAllow(Command& c);
    void RezeroUnit(Command& c);
    void GetConfiguration(Command& c);
    void GetEventStatus(Command& c);
    void ModeSense(Command& c);
    void ModeSelect(Command& c);
    void ReadDiscInformation(Command& c);
    void ReadTrackInformation(Command& c);
    void ReadToc(Command& c);
    void ReadCapacity(Command& c);
    void ReadFormatCapacities(Command& c);
    void ReadBufferCapacity(Command& c);
    void GetPerformance(Command& c);
    void Read(Command& c);
    void Write(Command& c);
    void SynchronizeCache(Command& c);
    void CloseTrackSession(Command& c);
    void ReserveTrack(Command& c);
    void Blank(Command& c);
    void FormatUnit(Command& c);
    void SetCdSpeed(Command& c);
    void SetStreaming(Command& c);
    void SendOpc(Command& c);
    void SendDvdStructure(Command& c);
    void ReadDvdStructure(Command& c);
    void ReadBdStructure(Command& c, std::uint8_t format, std::uint32_t allocation);
    void SendCueSheet(Command& c);

    // Page builders (RecorderModes.cpp).
    std::vector<std::uint8_t> CapabilitiesPage(bool defaults) const;
    std::vector<std::uint8_t> ModePage(std::uint8_t code, int pageControl) const;

    Host& host_;
    std::string folder_;
    std::recursive_mutex mutex_;
    int lockFd_ = -1;
    DriveState state_;
    bool loaded_ = false;
    ino_t stateIno_ = 0;
    timespec stateTime_{};
    off_t stateSize_ = -1;
    bool dirty_ = false;
    bool durable_ = false;
    SectorFile sectors_;
    std::optional<std::uint64_t> sectorsId_;
    // Per-initiator state (this process): the unit attention seen last, the
    // sense of the last failed command, the simulated disc of a test write.
    std::uint64_t seenGeneration_ = 0;
    Sense lastSense_;
    std::optional<Disc> simulation_;
    BufferModel buffer_;
    bool lossOfStreaming_ = false;
    std::deque<LoggedCommand> log_;
    std::uint64_t sequence_ = 0;
};

}  // namespace corvana::vrec
