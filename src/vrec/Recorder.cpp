/*
 * Emulates one recording drive whose state lives in a folder that several processes share: a state
 * file, the sector file disc.img, a lock file and an optional command log. Each entry point takes
 * the recursive mutex and then an flock on the lock file. It calls Refresh to reload the state if
 * another process changed it, then acts, then saves. Control wraps the tool's operations as one
 * change followed by a durable save. Execute passes a SCSI command through Run's ordered checks to
 * a handler from the opcode table, logs it and saves only when dirty_.
 */
#include "vrec/Recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/MmcOpcodes.h"
#include "vrec/Host.h"
#include "vrec/RecorderCommand.h"
#include "vrec/StateFile.h"

namespace corvana::vrec {
namespace {

// This is the size of the in-memory command log; Record drops the oldest entry once it is
// exceeded.
constexpr std::size_t kLogLimit = 100000;

// Commands that write, blank, format or close: a reader rejects them.
bool IsWritingCommand(std::uint8_t opcode) {
    // Run consults this only when the configuration says the drive is not a writer, and such a
    // drive answers these opcodes as invalid.
    switch (opcode) {
    case mmc::kFormatUnit:
    case mmc::kWrite10:
    case mmc::kReserveTrack:
    case mmc::kSendOpcInformation:
    case mmc::kCloseTrackSession:
    case mmc::kBlank:
    case mmc::kWrite12:
    case mmc::kSendDvdStructure:
        return true;
    default:
        return false;
    }
}

// Which commands need a disc, pass a pending unit attention, or may run while a
// long operation keeps the drive busy.
enum : std::uint8_t { kNeedsMedium = 1, kPassesAttention = 2, kDuringLongOp = 4 };

// The table is value-initialised, so a null handler marks an opcode the drive does not know.
// cdbLength is the shortest CDB the handler accepts.
struct OpEntry {
    void (Recorder::*handler)(Recorder::Command&);
    std::uint8_t flags;
    std::uint8_t cdbLength;
};

// The top three bits of an opcode give its group and so its CDB length. For example, 0x28 >> 5 is
// 1, giving 10 bytes, and 0xA8 >> 5 is 5, giving 12. Groups 3, 6 and 7 fall back to 6.
std::uint8_t CdbGroupLength(std::uint8_t opcode) {
    switch (opcode >> 5) {
    case 0:
        return 6;
    case 1:
    case 2:
        return 10;
    case 4:
        return 16;
    case 5:
        return 12;
    default:
        return 6;
    }
}

// Two 32-bit draws make a 64-bit id. A zero id is replaced by 1 because LoadFrom uses 0 as the id
// of "no disc" when it compares the old disc with the new one.
std::uint64_t NewDiscId() {
    std::random_device rd;
    std::uint64_t id = (std::uint64_t(rd()) << 32) ^ rd();
    return id ? id : 1;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// Serialises commands of all processes on one drive (flock), as one drive
// executes one command at a time.
class Recorder::FolderLock {
public:
    // Retries while a signal interrupts flock. With no lock file (fd below 0) the lock does
    // nothing and processes are not serialised. The descriptor stays owned by the Recorder and is
    // only unlocked here.
    explicit FolderLock(int fd) : fd_(fd) {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FolderLock() {
        if (fd_ >= 0) flock(fd_, LOCK_UN);
    }

private:
    int fd_;
};

// Renders one log line: sequence, CDB bytes in hex, transfer length, any kept FORMAT UNIT
// parameters, then the outcome. For example, key 5, ASC 0x24, ASCQ 0 reads "CHECK 5/24/00". 0xFF
// and 0xFE are the markers Record writes for a hang and a host error.
std::string FormatLoggedCommand(const LoggedCommand& e) {
    std::string s = std::to_string(e.sequence);
    char hex[4];
    for (std::uint8_t b : e.cdb) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        s += hex;
    }
    s += " len=" + std::to_string(e.length);
    if (!e.parameters.empty()) {
        s += " params=";
        for (std::size_t i = 0; i < e.parameters.size(); ++i) {
            std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", e.parameters[i]);
            s += hex;
        }
    }
    s += " -> ";
    if (e.status == 0) {
        s += "GOOD";
    } else if (e.status == 0x08) {
        s += "BUSY";
    } else if (e.status == 0xFF) {
        s += "HANG";
    } else if (e.status == 0x02) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "CHECK %X/%02X/%02X", e.sense.key, e.sense.asc, e.sense.ascq);
        s += buf;
    } else {
        s += "HOST ERROR";
    }
    return s;
}

// The lock is held for the first Refresh so that the initial read is serialised with other
// processes. If the state file is missing, nothing is loaded, and later calls report the state as
// unreadable.
Recorder::Recorder(Host& host, std::string folder) : host_(host), folder_(std::move(folder)) {
    lockFd_ = open((folder_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    FolderLock lock(lockFd_);
    Refresh();
}

Recorder::~Recorder() {
    if (lockFd_ >= 0) close(lockFd_);
}

// An existing folder is reused. The drive starts with a blank CD-R under a fresh id and an empty
// disc.img; a failure to create disc.img is ignored. The state is written durably.
bool Recorder::CreateFolder(const std::string& folder, const DriveConfig& config, std::string* error) {
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = folder + ": " + std::strerror(errno);
        return false;
    }
    DriveState st = DriveState::Default();
    st.config = config;
    MatchWritePageToConfig(st);
    st.disc = Disc::Blank(MediaKind::CdR);
    st.disc->id = NewDiscId();
    int fd = open((folder + "/disc.img").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    return WriteFileAtomically(folder + "/state", SerializeState(st), true, error);
}

std::string Recorder::ImagePath() const {
    char resolved[PATH_MAX];
    std::string path = folder_ + "/disc.img";
    if (realpath(folder_.c_str(), resolved)) path = std::string(resolved) + "/disc.img";
    return path;
}

std::string Recorder::LogPath() const { return folder_ + "/commands.log"; }

// Reparses only when the state file's inode, mtime or size differ from what this process last saw.
// A state file that vanished after loading is rewritten from memory by the next save.
bool Recorder::Refresh() {
    std::string path = folder_ + "/state";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (!loaded_) return false;
        dirty_ = durable_ = true;  // the file went away: ours is the state now
        return true;
    }
    if (loaded_ && st.st_ino == stateIno_ && SameTime(st.st_mtim, stateTime_) && st.st_size == stateSize_) return true;
    // After a failed parse the recorded identity is not updated, so a bad file is retried on every
    // later call.
    if (!LoadFrom(path)) {
        if (loaded_) return true;  // keep what we had; the file is someone else's mistake
        // An unreadable state on first use: a drive without a disc, so that
        // inserting one writes a good state again.
        state_ = DriveState::Default();
        loaded_ = true;
        EnsureSectorFile();
    }
    stateIno_ = st.st_ino;
    stateTime_ = st.st_mtim;
    stateSize_ = st.st_size;
    return true;
}

// Parses into a local state, so a failed read leaves state_ as it was.
bool Recorder::LoadFrom(const std::string& path) {
    std::string text;
    DriveState st;
    if (!ReadWholeFile(path, text) || !ParseState(text, st)) return false;
    std::uint64_t oldId = state_.disc ? state_.disc->id : 0;
    state_ = std::move(st);
    if (!loaded_) seenGeneration_ = state_.mediumGeneration;  // a new initiator sees no old attention
    loaded_ = true;
    // The test-write copy belongs to one disc. It is dropped when the disc is gone or its id
    // changed, for instance after another process inserted a new one.
    if (!state_.disc || state_.disc->id != oldId) simulation_.reset();
    buffer_.SetSize(std::uint64_t(state_.config.bufferKiB) * 1024);
    EnsureSectorFile();
    return true;
}

// Keeps disc.img open for the current disc id and reopens it only when the id changes; with no
// disc, the file is closed.
bool Recorder::EnsureSectorFile() {
    if (!state_.disc) {
        sectors_.Close();
        sectorsId_.reset();
        return true;
    }
    if (sectors_.IsOpen() && sectorsId_ == state_.disc->id) return true;
    sectorsId_ = state_.disc->id;
    return sectors_.Open(folder_ + "/disc.img");
}

// This acts only when a sector file was opened for an earlier id, so a first open is never
// truncated.
void Recorder::AfterDiscChange() {
    // A command erased the disc: it carries a new generation and its sector file starts empty.
    if (state_.disc && sectorsId_ && *sectorsId_ != state_.disc->id) {
        sectors_.Truncate();
        sectorsId_ = state_.disc->id;
        simulation_.reset();
    }
}

// Syncs only when durable_ was set. The new file identity is recorded so that this process's own
// write does not look like a foreign change at the next Refresh. Both flags are cleared whatever
// the outcome.
bool Recorder::Save(std::string* error) {
    std::string path = folder_ + "/state";
    bool ok = WriteFileAtomically(path, SerializeState(state_), durable_, error);
    struct stat st {};
    if (ok && stat(path.c_str(), &st) == 0) {
        stateIno_ = st.st_ino;
        stateTime_ = st.st_mtim;
        stateSize_ = st.st_size;
    }
    dirty_ = durable_ = false;
    return ok;
}

// The mutex is taken before the flock, as in Execute and State. The change runs on freshly loaded
// state, and a false result skips the save, leaving the change's own error message.
template <typename F>
bool Recorder::Control(std::string* error, F&& change) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    FolderLock lock(lockFd_);
    if (!Refresh()) {
        if (error) *error = "cannot read the state of " + folder_;
        return false;
    }
    if (!change()) return false;
    dirty_ = durable_ = true;
    return Save(error);
}

// Capacity 0 is passed on to Disc::Blank, and 1 to 999 sectors are refused. The old sector file is
// deleted before the new id is set, so EnsureSectorFile opens an empty file. The generation bump
// makes the next command report a medium change.
bool Recorder::InsertBlank(MediaKind kind, std::int32_t capacity, bool dvdRwSequential, std::string* error) {
    return Control(error, [&] {
        if (Traits(kind).rom) {
            if (error) *error = "a pressed disc needs its content: insert an image";
            return false;
        }
        if (capacity < 0 || (capacity > 0 && capacity < 1000)) {
            if (error) *error = "capacity must be at least 1000 sectors";
            return false;
        }
        sectors_.Close();
        std::string image = folder_ + "/disc.img";
        unlink(image.c_str());
        Disc d = Disc::Blank(kind, capacity, dvdRwSequential);
        d.id = NewDiscId();
        state_.disc = d;
        state_.trayOpen = false;
        state_.op = LongOp{};
        state_.underruns = state_.fatalUnderruns = 0;
        ++state_.mediumGeneration;
        simulation_.reset();
        buffer_.Reset();
        return EnsureSectorFile();
    });
}

bool Recorder::InsertImage(const std::string& imageFile, MediaKind kind, std::string* error) {
    return InsertImages({PressedImage{imageFile, -1}}, kind, error);
}

// WritePressedSectors has already replaced disc.img. Closing sectors_ makes EnsureSectorFile open
// the new file under the new id.
bool Recorder::InsertImages(const std::vector<PressedImage>& images, MediaKind kind, std::string* error) {
    return Control(error, [&] {
        Disc d;
        if (!WritePressedSectors(images, kind, d, error)) return false;
        sectors_.Close();
        d.id = NewDiscId();
        state_.disc = d;
        state_.trayOpen = false;
        state_.op = LongOp{};
        ++state_.mediumGeneration;
        simulation_.reset();
        return EnsureSectorFile();
    });
}

// lastStart is the first track of the last closed session (0 when none is closed), and next is the
// open track's next writable address. Like every Control call, this one also saves the state.
bool Recorder::MultiSessionInfo(std::int32_t& lastStart, std::int32_t& next, std::string* error) {
    return Control(error, [&] {
        if (!state_.disc || state_.disc->IsRom()) {
            if (error) *error = "the drive holds no recordable disc";
            return false;
        }
        const Disc& d = *state_.disc;
        const Track* open = d.OpenTrack();
        if (!open) {
            if (error) *error = "the disc takes no more sessions";
            return false;
        }
        lastStart = 0;
        const int last = d.ClosedSessions();
        for (const Track& t : d.tracks)
            if (t.session == last) {
                lastStart = t.start;
                break;
            }
        next = d.NextWritable(*open);
        return true;
    });
}

// Records an image as a new session directly on the state: it checks the open track, writes the
// sectors, commits the write, then closes the track and the session.
bool Recorder::AppendSession(const std::string& imageFile, std::string* error) {
    return Control(error, [&] {
        auto fail = [&](const std::string& why) {
            if (error) *error = why;
            return false;
        };
        if (!state_.disc || state_.disc->IsRom() || state_.disc->IsOverwritable())
            return fail("the drive holds no disc recorded in sessions");
        Disc& d = *state_.disc;
        Track* open = d.OpenTrack();
        if (!open) return fail("the disc takes no more sessions");
        int in = ::open(imageFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
            if (in >= 0) close(in);
            return fail(imageFile + ": " + (in < 0 ? std::strerror(errno) : "not an image"));
        }
        // The buffer is rounded up to whole sectors, and the tail past the file's end stays zero.
        std::vector<std::uint8_t> data(std::size_t((st.st_size + kSectorSize - 1) / kSectorSize) * kSectorSize, 0);
        std::size_t got = 0;
        while (got < std::size_t(st.st_size)) {
            const ssize_t n = read(in, data.data() + got, std::size_t(st.st_size) - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        close(in);
        if (got != std::size_t(st.st_size)) return fail(imageFile + ": read error");
        const std::int32_t blocks = static_cast<std::int32_t>(data.size() / kSectorSize);
        const std::int32_t lba = d.NextWritable(*open);
        const int track = open->number;
        WriteParams wp;
        wp.multiSession = 3;
        // CheckWrite, CloseTrack and CloseSession return nonzero to refuse. The check runs before
        // any sector is written, so a refused size leaves the disc and the file as they were.
        if (d.CheckWrite(lba, blocks, wp)) return fail("the disc does not take " + std::to_string(blocks) + " blocks");
        if (!EnsureSectorFile() || !sectors_.Write(lba, static_cast<std::uint32_t>(blocks), data.data()))
            return fail("cannot write the sector file");
        d.CommitWrite(lba, blocks, wp);
        if (d.CloseTrack(track) || d.CloseSession(true)) return fail("the session does not close");
        ++state_.mediumGeneration;
        return true;
    });
}

bool Recorder::OpenTray(bool force, std::string* error) {
    return Control(error, [&] {
        // force overrides the host's removal lock. The disc stays in the drive, but any long
        // operation and any test-write copy are dropped.
        if (state_.preventRemoval && !force) {
            if (error) *error = "medium removal is prevented by the program using the drive";
            return false;
        }
        state_.trayOpen = true;
        state_.op = LongOp{};
        simulation_.reset();
        return true;
    });
}

bool Recorder::CloseTray(std::string* error) {
    return Control(error, [&] {
        // Closing an open tray that holds a disc counts as a new medium; closing an empty or
        // already closed tray does not.
        if (state_.trayOpen && state_.disc) ++state_.mediumGeneration;
        state_.trayOpen = false;
        return true;
    });
}

bool Recorder::RemoveDisc(std::string* error) {
    return Control(error, [&] {
        // Removal is refused while prevented unless the tray is already open. The sector file is
        // deleted along with the disc.
        if (state_.preventRemoval && !state_.trayOpen) {
            if (error) *error = "medium removal is prevented by the program using the drive";
            return false;
        }
        state_.disc.reset();
        state_.op = LongOp{};
        sectors_.Close();
        sectorsId_.reset();
        unlink((folder_ + "/disc.img").c_str());
        simulation_.reset();
        return true;
    });
}

DriveState Recorder::State() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    FolderLock lock(lockFd_);
    Refresh();
    return state_;
}

bool Recorder::Configure(const DriveConfig& config, std::string* error) {
    return Control(error, [&] {
        state_.config = config;
        MatchWritePageToConfig(state_);
        buffer_.SetSize(std::uint64_t(config.bufferKiB) * 1024);
        return true;
    });
}

Faults Recorder::GetFaults() { return State().faults; }

bool Recorder::SetFaults(const Faults& faults, std::string* error) {
    return Control(error, [&] {
        state_.faults = faults;
        state_.busyRemaining = 0;
        return true;
    });
}

// Only the mutex is taken: the log lives in this process's memory and is not shared through the
// folder.
std::vector<LoggedCommand> Recorder::CommandLog() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return {log_.begin(), log_.end()};
}

void Recorder::ClearCommandLog() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    log_.clear();
}

bool Recorder::SetLogToFile(bool on, std::string* error) {
    return Control(error, [&] {
        state_.logToFile = on;
        return true;
    });
}

// ---------------------------------------------------------------------------
// Execution

ScsiReply Recorder::Execute(const std::uint8_t* cdb, std::size_t cdbLength, Direction direction, std::uint8_t* data,
                            std::uint32_t length) {
    // c.length is forced to 0 when no data buffer is given, so handlers never see a length without
    // a buffer.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    FolderLock lock(lockFd_);
    Command c;
    c.cdb = cdb;
    c.cdbLength = cdbLength;
    c.direction = direction;
    c.data = data;
    c.length = data ? length : 0;
    c.opcode = cdb && cdbLength > 0 ? cdb[0] : 0;
    if (!Refresh()) {
        c.Fail(sense::kInternalTargetFailure);  // the state is unreadable
    } else if (!cdb || cdbLength == 0) {
        c.Fail(sense::kInvalidOpcode);
    } else {
        Run(c);
    }
    // REQUEST SENSE leaves the previous command's sense in place for itself to report. Any other
    // command stores its own sense on CHECK CONDITION and clears it otherwise.
    if (c.opcode != mmc::kRequestSense) lastSense_ = c.reply.status == 0x02 ? c.sense : Sense{};
    Record(c, c.reply);
    if (dirty_) Save();
    return c.reply;
}

void Recorder::Run(Command& c) {
    static const std::array<OpEntry, 256> table = [] {
        std::array<OpEntry, 256> t{};
        auto set = [&](std::uint8_t op, void (Recorder::*h)(Command&), std::uint8_t flags) {
            t[op] = OpEntry{h, flags, CdbGroupLength(op)};
        };
        set(mmc::kTestUnitReady, &Recorder::TestUnitReady, kNeedsMedium);
        set(mmc::kRezeroUnit, &Recorder::RezeroUnit, kNeedsMedium);
        set(mmc::kRequestSense, &Recorder::RequestSense, kPassesAttention | kDuringLongOp);
        set(mmc::kFormatUnit, &Recorder::FormatUnit, kNeedsMedium);
        set(mmc::kInquiry, &Recorder::Inquiry, kPassesAttention | kDuringLongOp);
        set(mmc::kStartStopUnit, &Recorder::StartStopUnit, 0);
        set(mmc::kPreventAllowMediumRemoval, &Recorder::PreventAllow, kDuringLongOp);
        set(mmc::kReadFormatCapacities, &Recorder::ReadFormatCapacities, kNeedsMedium);
        set(mmc::kReadCapacity, &Recorder::ReadCapacity, kNeedsMedium);
        set(mmc::kRead10, &Recorder::Read, kNeedsMedium);
        set(mmc::kWrite10, &Recorder::Write, kNeedsMedium);
        set(mmc::kSynchronizeCache, &Recorder::SynchronizeCache, kNeedsMedium);
        set(mmc::kReadTocPmaAtip, &Recorder::ReadToc, kNeedsMedium);
        set(mmc::kGetConfiguration, &Recorder::GetConfiguration, kPassesAttention | kDuringLongOp);
        set(mmc::kGetEventStatusNotification, &Recorder::GetEventStatus, kPassesAttention | kDuringLongOp);
        set(mmc::kReadDiscInformation, &Recorder::ReadDiscInformation, kNeedsMedium);
        set(mmc::kReadTrackInformation, &Recorder::ReadTrackInformation, kNeedsMedium);
        set(mmc::kReserveTrack, &Recorder::ReserveTrack, kNeedsMedium);
        set(mmc::kSendOpcInformation, &Recorder::SendOpc, kNeedsMedium);
        set(mmc::kModeSelect10, &Recorder::ModeSelect, kDuringLongOp);
        set(mmc::kModeSense10, &Recorder::ModeSense, kDuringLongOp);
        set(mmc::kCloseTrackSession, &Recorder::CloseTrackSession, kNeedsMedium);
        set(mmc::kReadBufferCapacity, &Recorder::ReadBufferCapacity, kDuringLongOp);
        set(mmc::kSendCueSheet, &Recorder::SendCueSheet, kNeedsMedium);
        set(mmc::kBlank, &Recorder::Blank, kNeedsMedium);
        set(mmc::kRead12, &Recorder::Read, kNeedsMedium);
        set(mmc::kWrite12, &Recorder::Write, kNeedsMedium);
        set(mmc::kGetPerformance, &Recorder::GetPerformance, kDuringLongOp);
        set(mmc::kReadDvdStructure, &Recorder::ReadDvdStructure, kNeedsMedium);
        set(mmc::kSetStreaming, &Recorder::SetStreaming, 0);
        set(mmc::kSetCdSpeed, &Recorder::SetCdSpeed, 0);
        set(mmc::kSendDvdStructure, &Recorder::SendDvdStructure, kNeedsMedium);
        return t;
    }();

    // The checks run in a fixed order: injected faults, unit attention, power-on reset, unknown
    // opcode, reader refusal, CDB length, long operation, not-ready polls, buffer drain, writer
    // check and medium. Reordering them changes which sense the host sees when several apply.
    if (CheckCommandFaults(c)) return;
    const OpEntry& entry = table[c.opcode];
    // A pending unit attention answers any command that does not pass it, known or not.
    if (state_.mediumGeneration != seenGeneration_ && !(entry.handler && (entry.flags & kPassesAttention))) {
        seenGeneration_ = state_.mediumGeneration;
        c.Fail(sense::kMediumChanged);
        return;
    }
    // This is one-shot: the flag is cleared and marked dirty so the cleared flag is saved.
    if (state_.faults.powerOnReset && !(entry.handler && (entry.flags & kPassesAttention))) {
        state_.faults.powerOnReset = false;
        dirty_ = true;
        c.Fail(sense::kPowerOnReset);
        return;
    }
    if (!entry.handler) {
        c.Fail(sense::kInvalidOpcode);
        return;
    }
    if (RefusedByReader(c)) return;
    if (c.cdbLength < entry.cdbLength) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    // Each command that gets this far counts as one poll of the long operation, whether or not it
    // then runs.
    AdvanceLongOp();
    if (state_.op.Active() && !(entry.flags & kDuringLongOp)) {
        c.FailWithProgress(state_.op.sense, LongOpProgress());
        return;
    }
    // These identifying commands still answer during the not-ready countdown and do not use it up.
    bool identifying =
        c.opcode == mmc::kInquiry || c.opcode == mmc::kRequestSense || c.opcode == mmc::kGetConfiguration;
    if (state_.faults.notReadyPolls > 0 && !identifying) {
        --state_.faults.notReadyPolls;
        dirty_ = true;
        c.Fail(sense::kBecomingReady);
        return;
    }
    // Any non-write command that reaches this point decrements the count, even one refused below.
    if (state_.busyRemaining > 0 && c.opcode != mmc::kWrite10 && c.opcode != mmc::kWrite12) {
        --state_.busyRemaining;  // the buffer drains while the host asks around
        dirty_ = true;
    }
    // A reader knows no writing command.
    if (!state_.config.writer && IsWritingCommand(c.opcode)) {
        c.Fail(sense::kInvalidOpcode);
        return;
    }
    if ((entry.flags & kNeedsMedium) && !CheckMedium(c)) return;
    (this->*entry.handler)(c);
}

// Only the first fault entry for the opcode applies. skip lets that many matches through. count 0
// means the fault never expires; otherwise it is removed when count reaches 0. Every match marks
// the state dirty so the counters persist.
bool Recorder::CheckCommandFaults(Command& c) {
    for (std::size_t i = 0; i < state_.faults.commands.size(); ++i) {
        CommandFault& f = state_.faults.commands[i];
        if (f.opcode != c.opcode) continue;
        dirty_ = true;
        if (f.skip > 0) {
            --f.skip;
            return false;
        }
        // These are copied out before the erase below invalidates f.
        bool hang = f.hang;
        bool lost = f.lost;
        Sense s = f.sense;
        if (f.count > 0 && --f.count == 0)
            state_.faults.commands.erase(state_.faults.commands.begin() + static_cast<std::ptrdiff_t>(i));
        // A hang takes precedence over a lost command, which takes precedence over the sense.
        if (hang)
            c.reply.hang = true;
        else if (lost)
            c.Lost();
        else
            c.Fail(s);
        return true;
    }
    return false;
}

// An open tray is reported before a missing disc, and both before a kind the configuration does
// not support.
bool Recorder::CheckMedium(Command& c) {
    if (state_.trayOpen || state_.faults.trayOpen) {
        c.Fail(sense::kNoMediumTrayOpen);
        return false;
    }
    if (!state_.disc || state_.faults.noDisc) {
        c.Fail(sense::kNoMediumTrayClosed);
        return false;
    }
    if (!state_.config.SupportsMedium(state_.disc->kind)) {
        c.Fail(sense::kIncompatibleMedium);
        return false;
    }
    return true;
}

bool Recorder::MediumUsable() const {
    return !state_.trayOpen && !state_.faults.trayOpen && state_.disc && !state_.faults.noDisc &&
           state_.config.SupportsMedium(state_.disc->kind);
}

// A polled operation starting at 3 is decremented to 2, 1 and 0 by the next three commands, which
// are refused as busy. The fourth finds 0, clears the operation and runs. A real-time operation
// ends once the clock passes endUs.
void Recorder::AdvanceLongOp() {
    LongOp& op = state_.op;
    if (!op.Active()) return;
    dirty_ = true;
    if (op.realTime) {
        if (Clock().NowUs() >= op.endUs) op = LongOp{};
        return;
    }
    if (op.remainingPolls == 0) {
        op = LongOp{};
        return;
    }
    --op.remainingPolls;
}

// The result is a fraction of 65536, capped at 65535. With totalPolls 4 the busy replies carry 0,
// 16384, 32768 and 49152. In real time it is the elapsed share of endUs − startUs.
std::uint16_t Recorder::LongOpProgress() const {
    const LongOp& op = state_.op;
    double done = 0;
    if (op.realTime) {
        std::uint64_t now = Clock().NowUs();
        if (op.endUs > op.startUs) done = double(now - std::min(now, op.startUs)) / double(op.endUs - op.startUs);
    } else if (op.totalPolls > 0) {
        // Counted after this command's poll: the first poll reports 0, the last (n-1)/n.
        done = double(op.totalPolls - std::min(op.totalPolls, op.remainingPolls + 1)) / double(op.totalPolls);
    }
    done = std::clamp(done, 0.0, 1.0);
    return static_cast<std::uint16_t>(std::min(65535.0, done * 65536.0));
}

// No operation starts in real time with a zero duration, or when the host's poll count is 0; the
// command then completes at once. A started operation is saved durably.
void Recorder::StartLongOp(LongOp::Kind kind, const Sense& busy, std::uint64_t realTimeUs) {
    LongOp op;
    op.kind = kind;
    op.sense = busy;
    if (RealTime()) {
        if (realTimeUs == 0) return;
        op.realTime = true;
        op.startUs = Clock().NowUs();
        op.endUs = op.startUs + realTimeUs;
    } else {
        std::uint32_t polls = longOpPolls();
        if (polls == 0) return;
        op.totalPolls = op.remainingPolls = polls;
    }
    state_.op = op;
    dirty_ = durable_ = true;
}

// Status 0xFF marks a hang and 0xFE a host error. The CDB is cut to 16 bytes, and only FORMAT UNIT
// keeps parameter bytes, the first 12. The log file is opened and appended for each command, and a
// failed write is ignored.
void Recorder::Record(const Command& c, const ScsiReply& reply) {
    LoggedCommand e;
    e.sequence = ++sequence_;
    if (c.cdb) e.cdb.assign(c.cdb, c.cdb + std::min<std::size_t>(c.cdbLength, 16));
    e.direction = c.direction;
    e.length = c.length;
    e.status = reply.hang ? 0xFF : (reply.hostStatus ? 0xFE : reply.status);
    e.sense = c.sense;
    if (c.opcode == mmc::kFormatUnit && c.direction == Direction::Out && c.data)
        e.parameters.assign(c.data, c.data + std::min<std::uint32_t>(c.length, 12));
    if (state_.logToFile) {
        std::string line = FormatLoggedCommand(e) + "\n";
        int fd = open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, line.data(), line.size());
            (void)ignored;
            close(fd);
        }
    }
    log_.push_back(std::move(e));
    if (log_.size() > kLogLimit) log_.pop_front();
}

// ---------------------------------------------------------------------------
// Time

bool Recorder::RealTime() const { return host_.Settings().time == TimeMode::RealTime; }

VrecClock& Recorder::Clock() const { return host_.Clock(); }

std::uint32_t Recorder::longOpPolls() const { return host_.Settings().longOpPolls; }

// With no speed chosen, the family's 1x speed applies. For example, DVD at 1385 kB/s gives
// 1,385,000 bytes a second, or 692,500 on a disc that verifies writes; BD at 8990 gives 8,990,000.
std::uint64_t Recorder::BytesPerSecond() const {
    std::uint64_t kbs = CurrentWriteSpeed();
    if (kbs == 0)
        kbs = !state_.disc || state_.disc->IsCd() ? static_cast<std::uint64_t>(kCdSpeedUnit)
              : state_.disc->IsBd()               ? kBdSpeedUnit
                                                  : kDvdSpeedUnit;
    // CD speeds count 2352-byte sectors; the host sends 2048 bytes of each.
    if (!state_.disc || state_.disc->IsCd()) return kbs * 1000 * kSectorSize / 2352;
    // A BD-R with spare areas is verified while it is written: half the rate.
    if (state_.disc->VerifiesWrites()) return kbs * 1000 / 2;
    return kbs * 1000;
}

// Every underrun is counted. It is fatal only on a sequential medium that uses the write page,
// when BUFE is not set in both the page and the configuration. A fatal underrun damages the track,
// if there is one, and sets lossOfStreaming_.
void Recorder::NoteUnderrun(Disc& target, Track* track) {
    ++state_.underruns;
    dirty_ = true;
    // With BUFE the drive stops and links seamlessly; DVD+ and BD media always link losslessly.
    bool protectedWrite =
        (CurrentWriteParams().bufe && state_.config.bufe) || target.IgnoresWritePage() || !target.IsSequential();
    if (protectedWrite) return;
    ++state_.fatalUnderruns;
    if (track) track->damaged = true;
    lossOfStreaming_ = true;
}

void Recorder::TakeTime(std::uint64_t us) {
    if (RealTime() && us > 0) Clock().SleepUs(us);
}

// ---------------------------------------------------------------------------
// Values derived from the state

WriteParams Recorder::CurrentWriteParams() const {
    const auto& p = state_.writePage;
    WriteParams wp;
    wp.bufe = (p[2] & 0x40) != 0;
    wp.linkSizeValid = (p[2] & 0x20) != 0;
    wp.testWrite = (p[2] & 0x10) != 0;
    wp.writeType = p[2] & 0x0F;
    wp.multiSession = p[3] >> 6;
    wp.fixedPacket = (p[3] & 0x20) != 0;
    wp.trackMode = p[3] & 0x0F;
    wp.dataBlockType = p[4] & 0x0F;
    wp.linkSize = p[5];
    wp.packetSize = Get32(&p[10]);
    return wp;
}

bool Recorder::TestWriteActive(const WriteParams& wp) const {
    // DVD+ media have no simulation: their drives ignore the bit.
    return wp.testWrite && state_.config.testWrite && state_.disc &&
           (state_.disc->IsCd() || state_.disc->IsDvdMinusSequential());
}

// In test-write mode, writes go to a copy of the disc made on first use and kept across commands,
// so the real disc is unchanged. Leaving the mode drops the copy.
Disc& Recorder::WriteTarget(const WriteParams& wp) {
    if (!TestWriteActive(wp)) {
        simulation_.reset();
        return *state_.disc;
    }
    if (!simulation_) simulation_ = *state_.disc;
    return *simulation_;
}

// A read-only drive lists no speeds; with no usable disc, the CD-R list is used.
std::vector<std::uint32_t> Recorder::WriteSpeeds() const {
    if (state_.config.readOnly) return {};
    if (state_.disc && MediumUsable()) return state_.config.WriteSpeedsFor(state_.disc->kind);
    return state_.config.WriteSpeedsFor(MediaKind::CdR);
}

namespace {

// Expects the speeds fastest first. With {9173, 7056, 3528}, a request of 8000 gives 7056 and a
// request of 1000 gives 3528.
std::uint32_t PickSpeed(const std::vector<std::uint32_t>& speeds, std::uint32_t request) {
    if (speeds.empty()) return 0;
    // The fastest supported speed not above the request; below the slowest, the slowest.
    for (std::uint32_t s : speeds)
        if (s <= request) return s;
    return speeds.back();
}

}  // namespace

std::uint32_t Recorder::CurrentWriteSpeed() const {
    return PickSpeed(WriteSpeeds(), state_.writeSpeedRequest == 0xFFFF ? UINT32_MAX : state_.writeSpeedRequest);
}

std::uint32_t Recorder::MaxReadSpeed() const {
    MediaFamily family = state_.disc && MediumUsable() ? state_.disc->traits().family : MediaFamily::Cd;
    return state_.config.ReadMaxFor(family);
}

std::uint32_t Recorder::CurrentReadSpeed() const {
    std::uint32_t max = MaxReadSpeed();
    if (state_.readSpeedRequest == 0xFFFF || state_.readSpeedRequest >= max) return max;
    // A request below 1x is raised to 176 kB/s, the truncated CD unit. With a maximum of 7056, a
    // request of 100 gives 176 and a request of 4000 stays 4000.
    return std::max<std::uint32_t>(state_.readSpeedRequest, static_cast<std::uint32_t>(kCdSpeedUnit));
}

}  // namespace corvana::vrec
