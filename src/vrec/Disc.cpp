#include "vrec/Disc.h"

#include <algorithm>

namespace corvana::vrec {
namespace {

std::int32_t RoundUp16(std::int64_t blocks) {
    return static_cast<std::int32_t>((blocks + kDvdEccBlock - 1) / kDvdEccBlock * kDvdEccBlock);
}

std::int32_t RoundUpCluster(std::int64_t blocks) {
    return static_cast<std::int32_t>((blocks + kBdCluster - 1) / kBdCluster * kBdCluster);
}

// The unit a DVD or BD track is padded and reserved in.
std::int32_t RoundUpUnit(const Disc& d, std::int64_t blocks) {
    return d.IsBd() ? RoundUpCluster(blocks) : RoundUp16(blocks);
}

}  // namespace

Disc Disc::Blank(MediaKind kind, std::int32_t capacity, bool dvdRwSequential) {
    Disc d;
    d.kind = kind;
    d.capacity = capacity > 0 ? capacity : Traits(kind).capacity;
    d.dvdRwSequential = kind == MediaKind::DvdRw && dvdRwSequential;
    // DVD-RAM leaves the factory formatted; a new DVD+RW does not; a DVD-RW
    // in restricted overwrite has been formatted by definition.
    d.formatted = kind == MediaKind::DvdRam || (kind == MediaKind::DvdRw && !d.dvdRwSequential);
    // A new BD-RE is unformatted; its capacity is what the default format leaves.
    if (d.IsBdRe()) d.spare = d.BdSpareBlocks(kBdSpareDefault * static_cast<std::uint32_t>(d.Layers()));
    if (d.IsSequential()) {
        d.sessions.push_back(Session{1, false, d.IsCd() ? d.atipLeadIn : 0, 0});
        d.AppendInvisible(1, 1, 0);
    }
    return d;
}

Disc Disc::Pressed(MediaKind kind, std::int32_t blocks) {
    Disc d;
    d.kind = kind;
    d.capacity = blocks;
    d.finalized = true;
    Session s{1, true, d.IsCd() ? d.atipLeadIn : 0, blocks};
    d.sessions.push_back(s);
    Track t;
    t.start = 0;
    t.size = blocks;
    t.recorded = blocks;
    t.readable = blocks;
    t.state = TrackState::Complete;
    d.tracks.push_back(t);
    return d;
}

std::uint16_t Disc::Profile() const {
    if (kind == MediaKind::DvdRw) return dvdRwSequential ? kProfileDvdRwSeq : kProfileDvdRwRo;
    return traits().profile;
}

int Disc::Status() const {
    if (IsRom()) return 2;
    if (kind == MediaKind::DvdRam) return 3;
    if (kind == MediaKind::DvdPlusRw || IsBdRe()) return formatted ? 2 : 0;
    if (kind == MediaKind::DvdRw && !dvdRwSequential) return 2;
    if (finalized) return 2;
    if (ClosedSessions() > 0) return 1;
    bool anything = tracks.size() > 1;
    for (const Track& t : tracks) anything = anything || t.recorded > 0;
    return anything ? 1 : 0;
}

int Disc::LastSessionState() const {
    int status = Status();
    // A finalized disc, and a DVD-RAM (one complete session holding its one
    // track, as real drives report it), end with a complete session.
    if (status == 2 || status == 3) return 3;
    if (status == 0) return 0;
    // Appendable: the trailing open session is empty unless it holds tracks.
    int last = sessions.empty() ? 1 : sessions.back().number;
    for (const Track& t : tracks)
        if (t.session == last && (t.state != TrackState::Invisible || t.recorded > 0)) return 1;
    return 0;
}

Track* Disc::OpenTrack() {
    if (finalized || tracks.empty() || !IsSequential()) return nullptr;
    Track& t = tracks.back();
    return (t.state == TrackState::Invisible || t.state == TrackState::Incomplete) ? &t : nullptr;
}

const Track* Disc::OpenTrack() const { return const_cast<Disc*>(this)->OpenTrack(); }

Track* Disc::TrackWritableAt(std::int32_t lba) {
    for (Track& t : tracks)
        if (t.state != TrackState::Complete && NextWritable(t) == lba &&
            (t.state != TrackState::Reserved || FreeBlocks(t) > 0))
            return &t;
    return nullptr;
}

const Track* Disc::FindTrack(int number) const {
    for (const Track& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

const Track* Disc::TrackAt(std::int32_t lba) const {
    for (const Track& t : tracks) {
        std::int32_t end = t.start + ReportedSize(t);
        if (lba < end) return &t;  // inside it or in the gap before it (pre-gap, link, lead-in)
    }
    return nullptr;
}

std::int32_t Disc::FreeBlocks(const Track& t) const {
    switch (t.state) {
    case TrackState::Invisible:
    case TrackState::Incomplete:
        return std::max<std::int32_t>(0, capacity - NextWritable(t));
    case TrackState::Reserved: {
        std::int32_t user = IsCd() ? t.size - kCdRunOut : t.size;
        return std::max<std::int32_t>(0, user - t.recorded);
    }
    case TrackState::Complete:
        return 0;
    }
    return 0;
}

std::int32_t Disc::ReportedSize(const Track& t) const {
    if (t.state == TrackState::Invisible || t.state == TrackState::Incomplete)
        return std::max<std::int32_t>(0, capacity - t.start);
    return t.size;
}

int Disc::ClosedSessions() const {
    int n = 0;
    for (const Session& s : sessions) n += s.closed ? 1 : 0;
    return n;
}

std::int32_t Disc::LastLeadOut() const {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        if (it->closed) return it->leadOutStart;
    return -1;
}

std::int32_t Disc::LastReadableBlock() const {
    if (IsRom()) return capacity - 1;
    if (IsOverwritable()) return formatted ? capacity - 1 : 0;
    std::int32_t leadOut = LastLeadOut();
    return leadOut > 0 ? leadOut - 1 : 0;
}

std::int64_t Disc::UsedBlocks() const {
    if (IsOverwritable()) return writtenEnd;
    std::int64_t n = 0;
    for (const Track& t : tracks) n += t.recorded;
    return n;
}

Sense Disc::CheckWrite(std::int32_t lba, std::int32_t count, const WriteParams& wp) const {
    if (IsRom()) return sense::kCannotWriteIncompatible;
    if (IsOverwritable()) {
        if ((kind == MediaKind::DvdPlusRw || IsBdRe()) && !formatted) return sense::kMediumNotFormatted;
        if (lba < 0 || std::int64_t(lba) + count > capacity) return sense::kLbaOutOfRange;
        // Restricted overwrite records whole ECC blocks only.
        if (kind == MediaKind::DvdRw && (lba % kDvdEccBlock != 0 || count % kDvdEccBlock != 0))
            return sense::kInvalidAddressForWrite;
        return sense::kNone;
    }
    if (finalized) return sense::kInvalidAddressForWrite;
    // Write types this medium records with (DVD+R ignores page 05h).
    if (IsCd() && wp.writeType == 2) return CheckSaoWrite(lba, count);
    if (IsCd() && (wp.writeType != 1 || cue.Active())) return sense::kCommandSequenceError;
    if (IsDvdMinusSequential()) {
        if (wp.writeType != 0 && wp.writeType != 2) return sense::kCommandSequenceError;
        if (wp.writeType == 2 && !dao) return sense::kCommandSequenceError;  // disc-at-once needs its reservation first
        if (wp.writeType == 0 && (dao || daoOnly)) return sense::kCommandSequenceError;
    }
    const Track* t = const_cast<Disc*>(this)->TrackWritableAt(lba);
    if (!t) return sense::kInvalidAddressForWrite;
    if (count > FreeBlocks(*t)) return t->state == TrackState::Reserved ? sense::kEndOfUserArea : sense::kLbaOutOfRange;
    return sense::kNone;
}

void Disc::CommitWrite(std::int32_t lba, std::int32_t count, const WriteParams& wp) {
    if (IsOverwritable()) {
        writtenEnd = std::max(writtenEnd, lba + count);
        return;
    }
    if (IsCd() && wp.writeType == 2) {
        CommitSaoWrite(lba, count);
        return;
    }
    if (Track* found = TrackWritableAt(lba)) {
        Track& t = *found;
        if (t.state == TrackState::Invisible) {
            t.state = TrackState::Incomplete;
            if (IsCd()) {
                t.trackMode = wp.trackMode;
                t.dataMode = wp.dataBlockType == 8 ? 1 : 2;
            } else if (IsDvdMinusSequential()) {
                // Hosts send FP = 1 with packet size 16 for incremental
                // recording; drives accept and ignore it: the RZone has variable packets.
                t.packet = wp.writeType == 0;
                t.fixedPacket = false;
                t.packetSize = 0;
            }
        }
        t.recorded += count;
        t.readable = std::max(t.readable, t.recorded);
    }
}

Sense Disc::CheckRead(std::int32_t lba, std::int32_t count, std::int32_t* failedLba) const {
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t a = lba + i;
        *failedLba = a;
        if (a < 0) return sense::kLbaOutOfRange;
        if (IsOverwritable()) {
            if (a >= capacity || ((kind == MediaKind::DvdPlusRw || IsBdRe()) && !formatted))
                return sense::kLbaOutOfRange;
            continue;
        }
        const Track* t = TrackAt(a);
        if (!t || a < t->start) return sense::kLbaOutOfRange;
        if (a < t->start + t->readable) continue;
        // Inside a closed CD track but past its data: the run-out written by the drive.
        if (IsCd() && t->state == TrackState::Complete && a < t->start + t->size) return sense::kIllegalModeForTrack;
        return sense::kLbaOutOfRange;
    }
    return sense::kNone;
}

Sense Disc::Reserve(std::int64_t blocks, const WriteParams& wp) {
    if (IsRom() || IsOverwritable()) return sense::kCannotWriteIncompatible;
    Track* open = OpenTrack();
    if (!open || open->state != TrackState::Invisible) return sense::kCommandSequenceError;
    if (blocks <= 0) return sense::kInvalidFieldInCdb;
    bool daoReservation = IsDvdMinusSequential() && wp.writeType == 2;
    if (daoReservation && (!IsBlank() || open->number != 1)) return sense::kCommandSequenceError;
    if (IsCd() && open->number >= kCdMaxTracks) return sense::kNoMoreReservations;
    if (IsDvdPlusR() || IsBdR()) {
        int openFragments = 0;
        for (const Track& t : tracks)
            openFragments += (t.state == TrackState::Reserved && t.session == open->session) ? 1 : 0;
        // BD-R: the invisible track after the reservations is open too.
        int limit = IsBdR() ? kBdMaxOpenTracks - 1 : kDvdPlusMaxOpenFragments;
        if (openFragments >= limit) return sense::kNoMoreReservations;
    }
    // Disc at once reserves exactly what is asked (the drive pads the last ECC
    // block itself); other DVD reservations are whole ECC blocks, BD ones whole clusters.
    std::int64_t size = IsCd() ? blocks + kCdRunOut : (daoReservation ? blocks : RoundUpUnit(*this, blocks));
    std::int64_t following = IsCd() ? kCdPreGap : (IsDvdMinusSequential() && !daoReservation ? kDvdMinusLink : 0);
    if (open->start + size > capacity) return sense::kLbaOutOfRange;
    open->state = TrackState::Reserved;
    open->reserved = true;
    open->size = static_cast<std::int32_t>(size);
    if (IsDvdMinusSequential()) open->packet = !daoReservation;
    int number = open->number;
    int session = open->session;
    std::int32_t next = static_cast<std::int32_t>(open->start + size + following);
    if (daoReservation)
        dao = true;  // a disc-at-once disc holds this one track
    else if (next < capacity)
        AppendInvisible(number + 1, session, next);
    return sense::kNone;
}

Sense Disc::CloseTrack(int number) {
    if (IsRom()) return sense::kCannotWriteIncompatible;
    Track* t = nullptr;
    for (Track& candidate : tracks)
        if (candidate.number == number) t = &candidate;
    if (!t) return sense::kInvalidFieldInCdb;
    if (t->state == TrackState::Complete || (t->state == TrackState::Invisible && t->recorded == 0))
        return sense::kNone;  // nothing open there: a drive answers GOOD without effect
    bool wasOpen = t->state == TrackState::Incomplete;
    if (t->state == TrackState::Reserved) {
        if (IsCd() && FreeBlocks(*t) > 0) return sense::kPartialReservedTrack;
        // DVD drives pad what the host left of the reservation.
        t->readable = IsCd() ? t->recorded : t->size;
    } else if (IsCd()) {
        t->readable = std::max(t->recorded, kCdMinTrack);
        t->size = t->readable + kCdRunOut;
    } else {
        t->size = RoundUpUnit(*this, t->recorded);
        t->readable = t->size;
    }
    t->state = TrackState::Complete;
    if (wasOpen) {
        std::int32_t gap = IsCd() ? kCdPreGap : (IsDvdMinusSequential() ? kDvdMinusLink : 0);
        std::int32_t next = t->start + t->size + gap;
        bool room = next < capacity && !(IsCd() && t->number >= kCdMaxTracks);
        if (room) AppendInvisible(t->number + 1, t->session, next);
    }
    if (dao && tracks.size() == 1 && !sessions.empty() && !sessions.back().closed)
        return CloseSession(false);  // disc at once: lead-out after the only track, the disc is complete
    return sense::kNone;
}

Sense Disc::CloseSession(bool keepOpen) {
    if (IsRom()) return sense::kCannotWriteIncompatible;
    if (finalized || sessions.empty() || sessions.back().closed) return sense::kNone;
    Session& s = sessions.back();
    bool hasTracks = false;
    for (Track& t : tracks) {
        if (t.session != s.number || (t.state == TrackState::Invisible && t.recorded == 0)) continue;
        hasTracks = true;
        if (t.state == TrackState::Incomplete || t.state == TrackState::Reserved) {
            // CD fixation needs every track closed; DVD drives close the open one themselves.
            if (IsCd())
                return t.state == TrackState::Reserved ? sense::kPartialReservedTrack
                                                       : sense::kIncompleteTrackInSession;
            Sense closed = CloseTrack(t.number);
            if (closed) return closed;
        }
    }
    if (!hasTracks) return sense::kNone;  // closing an empty session leaves the disc as it is
    // The empty invisible track that followed the session's last track goes away.
    while (!tracks.empty() && tracks.back().state == TrackState::Invisible && tracks.back().recorded == 0)
        tracks.pop_back();
    const Track& last = tracks.back();
    std::int32_t end = last.start + last.size;
    s.closed = true;
    s.leadOutStart = end;
    if (!keepOpen) {
        finalized = true;
        return sense::kNone;
    }
    std::int32_t nextStart = 0;
    std::int32_t leadIn = 0;
    if (IsCd()) {
        bool first = s.number == 1;
        std::int32_t leadOut = first ? kCdFirstLeadOut : kCdLaterLeadOut;
        leadIn = end + leadOut;
        nextStart = leadIn + kCdLeadIn + kCdPreGap;
    } else if (IsDvdPlusR()) {
        nextStart = end + kDvdPlusSessionGap;
        leadIn = nextStart;
    } else if (IsBdR()) {
        // BD-R sequential recording keeps its sessions in the disc management
        // areas: the next session starts at the next cluster.
        nextStart = end;
        leadIn = nextStart;
    } else {
        nextStart = end + kDvdMinusBorder;
        leadIn = nextStart;
    }
    // No room for another session with its smallest track: the disc is full.
    std::int32_t smallest = IsCd() ? kCdMinTrack + kCdRunOut : (IsBd() ? kBdCluster : kDvdEccBlock);
    if (std::int64_t(nextStart) + smallest > capacity || (IsCd() && last.number >= kCdMaxTracks)) {
        finalized = true;
        return sense::kNone;
    }
    OpenNextSession(nextStart, leadIn);
    return sense::kNone;
}

Sense Disc::Finalize() {
    if (IsRom()) return sense::kCannotWriteIncompatible;
    if (finalized) return sense::kNone;
    if (LastSessionState() == 1) return CloseSession(false);
    if (IsBlank()) return sense::kNone;
    // The trailing session is empty: drop it and close the disc.
    while (!tracks.empty() && tracks.back().state == TrackState::Invisible) tracks.pop_back();
    if (!sessions.empty() && !sessions.back().closed) sessions.pop_back();
    finalized = true;
    return sense::kNone;
}

Sense Disc::BlankDisc(int type) {
    bool blankable = kind == MediaKind::CdRw || kind == MediaKind::DvdRw;
    if (!blankable) return sense::kCannotFormatIncompatible;
    if (type != 0 && type != 1) return sense::kInvalidFieldInCdb;
    std::uint64_t newId = id + 1;  // the recorded content is gone
    std::int32_t keepCapacity = capacity;
    std::int32_t keepLeadIn = atipLeadIn;
    *this = Blank(kind, keepCapacity, true);
    atipLeadIn = keepLeadIn;
    if (IsCd()) sessions.front().leadInStart = atipLeadIn;
    id = newId;
    // A minimal blank leaves a DVD-RW that only takes disc-at-once recording.
    daoOnly = kind == MediaKind::DvdRw && type == 1;
    return sense::kNone;
}

Sense Disc::Format(std::uint8_t type, std::uint32_t blocks, std::uint32_t parameter, std::uint8_t subtype) {
    if (IsRom() || kind == MediaKind::CdR || kind == MediaKind::DvdR || IsDvdPlusR())
        return sense::kCannotFormatIncompatible;
    if (IsBd()) return FormatBd(type, blocks, parameter, subtype);
    if (subtype != 0) return sense::kInvalidFieldInParameterList;
    switch (kind) {
    case MediaKind::DvdPlusRw:
        if (type != 0x26) return sense::kInvalidFieldInParameterList;
        if (blocks != 0xFFFFFFFFu && blocks != static_cast<std::uint32_t>(capacity))
            return sense::kInvalidFieldInParameterList;
        if (parameter == 1) {
            if (bgFormat != 1) return sense::kInvalidFieldInParameterList;  // nothing to resume
            bgFormat = 2;
            return sense::kNone;
        }
        if (parameter != 0) return sense::kInvalidFieldInParameterList;
        Erase();
        formatted = true;
        bgFormat = 2;
        return sense::kNone;
    case MediaKind::DvdRw:
        if (type == 0x00 || type == 0x10 || type == 0x15) {
            if ((type == 0x00 && parameter != 2048) || (type != 0x00 && parameter != kDvdEccBlock))
                return sense::kInvalidFieldInParameterList;
            std::uint64_t newId = id + 1;
            *this = Blank(MediaKind::DvdRw, capacity, false);
            id = newId;
            intermediate = type == 0x15;
            return sense::kNone;
        }
        if (type == 0x13) {
            // Growing the last border only applies to a restricted-overwrite disc.
            if (dvdRwSequential || parameter != kDvdEccBlock) return sense::kInvalidFieldInParameterList;
            return sense::kNone;
        }
        return sense::kInvalidFieldInParameterList;
    case MediaKind::DvdRam:
        if ((type != 0x00 && type != 0x01) || parameter != 2048) return sense::kInvalidFieldInParameterList;
        if (type == 0x00) Erase();
        formatted = true;
        return sense::kNone;
    default:
        return sense::kInvalidFieldInParameterList;  // CD-RW: packet formats are not offered
    }
}

Sense Disc::FormatBd(std::uint8_t type, std::uint32_t blocks, std::uint32_t parameter, std::uint8_t subtype) {
    const std::uint32_t layers = static_cast<std::uint32_t>(Layers());
    const std::int32_t raw = BdRawBlocks();
    // Spare areas: one of the sizes READ FORMAT CAPACITIES offers, or none (31h).
    auto offered = [&](std::uint32_t clusters) {
        return clusters == kBdSpareSmall * layers || clusters == kBdSpareDefault * layers ||
               clusters == kBdSpareLarge * layers;
    };
    std::int32_t newSpare = 0;
    bool quickReformat = false;
    if (IsBdR()) {
        // Spare areas are chosen once, on a blank disc: 00h (the default) or
        // 32h with subtype 00b (SRM with POW) or 01b (SRM without POW). RRM
        // (subtype 10b) is not offered.
        if (!IsBlank() || spare > 0) return sense::kCommandSequenceError;
        bool ok = (type == 0x00 && subtype == 0 && parameter == kBdSpareDefault * layers) ||
                  (type == 0x32 && subtype <= 1 && offered(parameter));
        if (!ok) return sense::kInvalidFieldInParameterList;
        newSpare = BdSpareBlocks(parameter);
    } else if (type == 0x00 && subtype == 0 && parameter == kBdSpareDefault * layers) {
        newSpare = BdSpareBlocks(parameter);
    } else if (type == 0x30 && subtype != 1 && offered(parameter)) {
        // 00b quick reformat (keeps the spare areas of the current format), 10b
        // full certification, 11b quick certification.
        quickReformat = subtype == 0;
        if (quickReformat && (!formatted || BdSpareBlocks(parameter) != spare))
            return sense::kInvalidFieldInParameterList;
        newSpare = BdSpareBlocks(parameter);
    } else if (type == 0x31 && subtype != 1 && parameter == 2048) {
        newSpare = 0;
    } else {
        return sense::kInvalidFieldInParameterList;
    }
    if (blocks != 0xFFFFFFFFu && blocks != static_cast<std::uint32_t>(raw - newSpare))
        return sense::kInvalidFieldInParameterList;
    spare = newSpare;
    capacity = raw - newSpare;
    if (IsBdRe()) {
        Erase();
        formatted = true;
    }
    return sense::kNone;
}

void Disc::StopBackgroundFormat(bool complete) {
    if (kind != MediaKind::DvdPlusRw || !formatted) return;
    if (complete)
        bgFormat = 3;
    else if (bgFormat == 2)
        bgFormat = 1;
}

void Disc::OpenNextSession(std::int32_t nextStart, std::int32_t leadIn) {
    int number = sessions.back().number + 1;
    sessions.push_back(Session{number, false, leadIn, 0});
    AppendInvisible(tracks.back().number + 1, number, nextStart);
}

void Disc::AppendInvisible(int number, int session, std::int32_t start) {
    Track t;
    t.number = number;
    t.session = session;
    t.start = start;
    t.state = TrackState::Invisible;
    tracks.push_back(t);
}

void Disc::Erase() {
    tracks.clear();
    sessions.clear();
    writtenEnd = 0;
    finalized = false;
    ++id;  // a new generation: the sector file starts empty again
}

}  // namespace corvana::vrec
