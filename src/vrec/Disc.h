// The disc in a virtual drive: its kind, sessions and tracks, formatting, and
// the recording rules that change them. Nothing here knows SCSI encodings; the
// operations answer with the sense a drive reports when it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vrec/Media.h"
#include "vrec/Sense.h"

namespace corvana::vrec {

// CD geometry (blocks).
constexpr std::int32_t kCdPreGap = 150;
constexpr std::int32_t kCdRunOut = 2;
constexpr std::int32_t kCdMinTrack = 300;
constexpr std::int32_t kCdFirstLeadOut = 6750;
constexpr std::int32_t kCdLaterLeadOut = 2250;
constexpr std::int32_t kCdLeadIn = 4500;
constexpr int kCdMaxTracks = 99;
constexpr std::uint32_t kMaxCueSheetLength = 8 * 300;  // bytes of a cue sheet the drive takes
// DVD geometry (blocks).
constexpr std::int32_t kDvdEccBlock = 16;
constexpr std::int32_t kDvdMinusLink = 16;
constexpr std::int32_t kDvdMinusBorder = 28688;
constexpr std::int32_t kDvdPlusSessionGap = 2048;
constexpr int kDvdPlusMaxOpenFragments = 15;
// BD geometry (blocks): the cluster is the unit of recording; spare areas in
// clusters as FORMAT UNIT offers them, per layer (0x3000 the default).
constexpr std::int32_t kBdCluster = 32;
constexpr int kBdMaxOpenTracks = 16;
constexpr std::uint32_t kBdSpareSmall = 0x1000;
constexpr std::uint32_t kBdSpareDefault = 0x3000;
constexpr std::uint32_t kBdSpareLarge = 0x5000;
// What closing a BD-R session records in the disc management areas (time only).
constexpr std::int32_t kBdSessionCloseBlocks = 2048;

// What page 05h says about the next recording.
struct WriteParams {
    std::uint8_t writeType = 1;  // 0 packet/incremental, 1 TAO, 2 SAO/DAO, 3 RAW
    bool testWrite = false;
    bool bufe = false;
    bool linkSizeValid = false;
    std::uint8_t multiSession = 0;  // 00b closed, 01b closed with B0, 11b open
    bool fixedPacket = false;
    std::uint8_t trackMode = 4;
    std::uint8_t dataBlockType = 8;
    std::uint8_t linkSize = 0;
    std::uint32_t packetSize = 0;
};

enum class TrackState { Invisible, Incomplete, Reserved, Complete };

// One entry of a CD cue sheet (SEND CUE SHEET), its address as an LBA.
struct CueEntry {
    std::uint8_t control = 0;  // CTL: bit 2 data track
    std::uint8_t adr = 1;
    std::uint8_t tno = 0;  // 00h lead-in, 01h-63h tracks, AAh lead-out
    std::uint8_t index = 0;
    std::uint8_t dataForm = 0;
    std::int32_t lba = 0;
};

// A session at once announced by a cue sheet: its tracks, where the drive
// writes the lead-out, and the address the host's next WRITE must carry.
struct CueTrack {
    int number = 1;
    std::int32_t pregap = 0;  // index 0 (the track start when there is none)
    std::int32_t start = 0;   // index 1
    bool hostPregap = false;  // the host sends the pre-gap's blocks (data form 10h)
    std::uint8_t control = 4;
};
struct CueSheet {
    std::vector<CueTrack> tracks;
    std::int32_t leadOut = 0;
    std::int32_t next = 0;
    bool Active() const { return !tracks.empty(); }
};

struct Track {
    int number = 1;
    int session = 1;
    std::int32_t start = 0;
    // Reserved and complete tracks: blocks the track occupies (CD: with its
    // run-out). Open tracks extend to the end of the disc.
    std::int32_t size = 0;
    std::int32_t recorded = 0;  // user blocks written from the start
    std::int32_t readable = 0;  // recorded plus the padding the drive wrote at close
    TrackState state = TrackState::Invisible;
    bool reserved = false;  // made by RESERVE TRACK
    bool packet = false;    // incremental / packet track
    bool fixedPacket = false;
    std::uint32_t packetSize = 0;
    std::uint8_t trackMode = 4;
    std::uint8_t dataMode = 1;
    bool damaged = false;
};

struct Session {
    int number = 1;
    bool closed = false;
    std::int32_t leadInStart = 0;   // CD: lead-in of this session; DVD: start of its first track
    std::int32_t leadOutStart = 0;  // closed sessions: where the lead-out (or border) starts
};

class Disc {
public:
    MediaKind kind = MediaKind::CdR;
    std::int32_t capacity = 0;  // DVD: blocks; CD: last possible lead-out start
    std::int32_t atipLeadIn = kDefaultAtipLeadIn;
    bool dvdRwSequential = false;
    std::vector<Track> tracks;
    std::vector<Session> sessions;
    bool finalized = false;
    bool formatted = false;       // DVD+RW, DVD-RW restricted overwrite, DVD-RAM
    int bgFormat = 0;             // DVD+RW background format status (0..3)
    bool intermediate = false;    // DVD-RW quick-formatted, not yet closed
    bool daoOnly = false;         // DVD-RW after a minimal blank
    bool dao = false;             // DVD-R/-RW disc-at-once reservation made
    std::int32_t writtenEnd = 0;  // overwritable media: one past the highest block written
    std::string timestamp;        // SEND DVD STRUCTURE format 0Fh
    CueSheet cue;                 // CD session at once in progress
    std::int32_t layerZero = 0;   // DVD+R DL: layer 0 data zone capacity set by the host (0: the default)
    bool layerZeroFixed = false;  // DVD+R DL: the host set it; it can no longer change
    std::int32_t spare = 0;       // BD: blocks of the spare areas (capacity + spare = the whole user data zone)
    std::uint64_t id = 0;         // generation of the sector file; erasing starts a new one

    static Disc Blank(MediaKind kind, std::int32_t capacity = 0, bool dvdRwSequential = false);
    static Disc Pressed(MediaKind kind, std::int32_t blocks);

    const MediaTraits& traits() const { return Traits(kind); }
    // Blocks in layer 0: the whole disc on single-layer media.
    std::int32_t LayerZeroBlocks() const;
    std::uint16_t Profile() const;
    bool IsCd() const { return traits().family == MediaFamily::Cd; }
    bool IsBd() const { return traits().family == MediaFamily::Bd; }
    bool IsDvdPlusR() const { return kind == MediaKind::DvdPlusR || kind == MediaKind::DvdPlusRDl; }
    bool IsBdR() const { return kind == MediaKind::BdR || kind == MediaKind::BdRDl; }
    bool IsBdRe() const { return kind == MediaKind::BdRe || kind == MediaKind::BdReDl; }
    bool IsDvdMinusSequential() const {
        return kind == MediaKind::DvdR || (kind == MediaKind::DvdRw && dvdRwSequential);
    }
    bool IsSequential() const { return IsCd() ? !traits().rom : (IsDvdPlusR() || IsDvdMinusSequential() || IsBdR()); }
    bool IsOverwritable() const {
        return kind == MediaKind::DvdPlusRw || kind == MediaKind::DvdRam ||
               (kind == MediaKind::DvdRw && !dvdRwSequential) || IsBdRe();
    }
    // Media whose recording ignores page 05h (write type, test write, multi-session field).
    bool IgnoresWritePage() const { return IsDvdPlusR() || IsBd(); }
    int Layers() const { return kind == MediaKind::BdRDl || kind == MediaKind::BdReDl ? 2 : 1; }
    // BD: the user data zone without spare areas (BD-R as bought, BD-RE formatted without them).
    std::int32_t BdRawBlocks() const { return capacity + spare; }
    // BD: spare areas of a format, per the parameter FORMAT UNIT carries (clusters of the whole disc).
    std::int32_t BdSpareBlocks(std::uint32_t clusters) const {
        return static_cast<std::int32_t>(clusters) * kBdCluster;
    }
    // BD-R recorded with spare areas: the drive verifies what it writes.
    bool VerifiesWrites() const { return IsBdR() && spare > 0; }
    // Spare areas in use: a BD-R formatted with them, a BD-RE formatted with them.
    bool HasSpareAreas() const { return spare > 0 && (IsBdR() || (IsBdRe() && formatted)); }
    bool IsRom() const { return traits().rom; }

    // Disc information: 0 empty, 1 incomplete (appendable), 2 complete, 3 others.
    int Status() const;
    // State of the last session: 0 empty, 1 incomplete, 3 complete (also DVD-RAM).
    int LastSessionState() const;
    bool IsBlank() const { return Status() == 0; }
    // The track the next sequential write goes to, or nullptr when the disc is closed.
    Track* OpenTrack();
    const Track* OpenTrack() const;
    const Track* FindTrack(int number) const;
    // The track that holds or follows an address; nullptr past the last one.
    const Track* TrackAt(std::int32_t lba) const;
    std::int32_t NextWritable(const Track& t) const { return t.start + t.recorded; }
    // The open or reserved track whose next writable address is `lba`.
    Track* TrackWritableAt(std::int32_t lba);
    // Blocks a track may still take.
    std::int32_t FreeBlocks(const Track& t) const;
    // Size a track reports: reserved and complete tracks their own, open ones to the disc end.
    std::int32_t ReportedSize(const Track& t) const;
    int ClosedSessions() const;
    // Lead-out of the last closed session (where READ TOC's AAh points), or -1.
    std::int32_t LastLeadOut() const;
    // Highest user block in use, for READ CAPACITY.
    std::int32_t LastReadableBlock() const;
    // Blocks of user data written on the disc.
    std::int64_t UsedBlocks() const;

    // Recording. A write is checked first and committed only when the data arrived.
    Sense CheckWrite(std::int32_t lba, std::int32_t count, const WriteParams& wp) const;
    void CommitWrite(std::int32_t lba, std::int32_t count, const WriteParams& wp);
    Sense CheckRead(std::int32_t lba, std::int32_t count, std::int32_t* failedLba) const;
    Sense Reserve(std::int64_t blocks, const WriteParams& wp);
    Sense CloseTrack(int number);
    // Closes the open session; `keepOpen` decides whether the disc stays appendable.
    Sense CloseSession(bool keepOpen);
    Sense Finalize();
    Sense BlankDisc(int type);
    Sense Format(std::uint8_t type, std::uint32_t blocks, std::uint32_t parameter, std::uint8_t subtype = 0);
    // CD session at once (DiscSao.cpp): the cue sheet is checked against the
    // open session; WRITEs follow it; once the last block is there the drive
    // writes lead-in and lead-out and closes the session.
    Sense AcceptCueSheet(const std::vector<CueEntry>& entries);
    Sense CheckSaoWrite(std::int32_t lba, std::int32_t count) const;
    void CommitSaoWrite(std::int32_t lba, std::int32_t count);
    bool SaoDataComplete() const { return cue.Active() && cue.next == cue.leadOut; }
    Sense FinishSao(bool keepOpen);
    // Close functions 000b/010b/011b on DVD+RW stop the background format.
    void StopBackgroundFormat(bool complete);

private:
    void OpenNextSession(std::int32_t nextStart, std::int32_t leadIn);
    void AppendInvisible(int number, int session, std::int32_t start);
    // End of the stretch of host blocks that `lba` belongs to in the cue sheet.
    std::int32_t SaoRunEnd(std::int32_t lba) const;
    Sense FormatBd(std::uint8_t type, std::uint32_t blocks, std::uint32_t parameter, std::uint8_t subtype);
    void Erase();
};

}  // namespace corvana::vrec
