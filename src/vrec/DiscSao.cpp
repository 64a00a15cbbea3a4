// CD session at once: the cue sheet of the session, the WRITEs that follow it
// and the closing of the session by the drive (lead-in and lead-out).
#include <algorithm>
#include <climits>

#include "vrec/Disc.h"

namespace corvana::vrec {
namespace {

constexpr std::uint8_t kLeadInTno = 0x00;
constexpr std::uint8_t kLeadOutTno = 0xAA;
// Data forms (bits 5-0; bits 7-6 choose sub-channel data from the host).
constexpr std::uint8_t kMode1Host = 0x10;       // Mode 1, 2048 bytes a block from the host
constexpr std::uint8_t kMode1Generated = 0x14;  // Mode 1 blocks the drive makes up (0 bytes)
constexpr std::uint8_t kCdDaGenerated = 0x01;   // audio silence the drive makes up (0 bytes)
constexpr std::int32_t kUnset = INT32_MIN;

bool Generated(std::uint8_t form) { return form == kMode1Generated || form == kCdDaGenerated; }

}  // namespace

Sense Disc::AcceptCueSheet(const std::vector<CueEntry>& entries) {
    if (!IsCd() || IsRom()) return sense::kCommandSequenceError;
    Track* open = OpenTrack();
    // Session at once writes a whole session: the open one must still be empty.
    if (!open || open->state != TrackState::Invisible || open->recorded != 0 ||
        (cue.Active() && cue.next != cue.tracks.front().pregap && cue.next != cue.tracks.front().start))
        return sense::kCommandSequenceError;

    // Only Q-mode-1 entries place tracks (ADR 2 and 3 carry the catalogue number and ISRCs).
    std::vector<CueEntry> q;
    for (const CueEntry& e : entries) {
        if ((e.dataForm & 0xC0) != 0) return sense::kInvalidFieldInParameterList;  // no sub-channel data from the host
        if (e.adr == 1)
            q.push_back(e);
        else if (e.adr != 2 && e.adr != 3)
            return sense::kInvalidFieldInParameterList;
    }
    if (q.size() < 3 || q.front().tno != kLeadInTno || q.back().tno != kLeadOutTno)
        return sense::kInvalidFieldInParameterList;

    CueSheet sheet;
    std::int32_t previous = q[1].lba;
    for (std::size_t i = 1; i + 1 < q.size(); ++i) {
        const CueEntry& e = q[i];
        // Addresses never go back.
        if (e.lba < previous) return sense::kInvalidFieldInParameterList;
        previous = e.lba;
        // Track numbers are those of the disc: the session's first track number, then one up.
        bool newTrack = sheet.tracks.empty() || e.tno != sheet.tracks.back().number;
        if (newTrack) {
            int expected = sheet.tracks.empty() ? open->number : sheet.tracks.back().number + 1;
            if (e.tno != expected || expected > kCdMaxTracks) return sense::kInvalidFieldInParameterList;
            if (!sheet.tracks.empty() && sheet.tracks.back().start == kUnset)
                return sense::kInvalidFieldInParameterList;  // the previous track has no index 1
            CueTrack t;
            t.number = expected;
            t.pregap = e.lba;
            t.start = kUnset;
            sheet.tracks.push_back(t);
        }
        CueTrack& t = sheet.tracks.back();
        // Data tracks only: this recorder writes no audio.
        if ((e.control & 0x04) == 0) return sense::kInvalidFieldInParameterList;
        if (e.index == 0) {
            if (!newTrack || !(e.dataForm == kMode1Host || Generated(e.dataForm)))
                return sense::kInvalidFieldInParameterList;
            t.hostPregap = e.dataForm == kMode1Host;
        } else if (e.index == 1) {
            if (t.start != kUnset || e.dataForm != kMode1Host) return sense::kInvalidFieldInParameterList;
            t.start = e.lba;
            if (newTrack) t.pregap = e.lba;
            t.control = static_cast<std::uint8_t>(e.control & 0x0F);
        } else if (t.start == kUnset) {
            return sense::kInvalidFieldInParameterList;  // further indices mark places inside the track
        }
    }
    if (sheet.tracks.empty() || sheet.tracks.back().start == kUnset) return sense::kInvalidFieldInParameterList;
    sheet.leadOut = q.back().lba;

    // Geometry: the first track starts where the session's program area does
    // (its 2-second pre-gap before it); tracks last at least 4 seconds; the
    // lead-out starts no later than the disc allows.
    const CueTrack& first = sheet.tracks.front();
    if (first.start != open->start || (first.pregap != first.start && first.pregap != first.start - kCdPreGap))
        return sense::kInvalidFieldInParameterList;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        std::int32_t end = i + 1 < sheet.tracks.size() ? sheet.tracks[i + 1].pregap : sheet.leadOut;
        if (end - sheet.tracks[i].start < kCdMinTrack) return sense::kInvalidFieldInParameterList;
    }
    if (sheet.leadOut > capacity) return sense::kInvalidFieldInParameterList;
    sheet.next = first.hostPregap ? first.pregap : first.start;
    cue = sheet;
    return sense::kNone;
}

std::int32_t Disc::SaoRunEnd(std::int32_t lba) const {
    for (std::size_t i = 0; i < cue.tracks.size(); ++i) {
        std::int32_t end = i + 1 < cue.tracks.size() ? cue.tracks[i + 1].pregap : cue.leadOut;
        std::int32_t from = cue.tracks[i].hostPregap ? cue.tracks[i].pregap : cue.tracks[i].start;
        if (lba >= from && lba < end) {
            // Host pre-gaps continue the track before them without a break.
            while (i + 1 < cue.tracks.size() && cue.tracks[i + 1].hostPregap) {
                ++i;
                end = i + 1 < cue.tracks.size() ? cue.tracks[i + 1].pregap : cue.leadOut;
            }
            return end;
        }
    }
    return lba;
}

Sense Disc::CheckSaoWrite(std::int32_t lba, std::int32_t count) const {
    if (!cue.Active() || finalized) return sense::kCommandSequenceError;  // session at once needs its cue sheet first
    if (lba != cue.next) return sense::kInvalidAddressForWrite;
    std::int32_t end = SaoRunEnd(lba);
    if (std::int64_t(lba) + count > end)
        return end == cue.leadOut ? sense::kLbaOutOfRange : sense::kInvalidAddressForWrite;
    return sense::kNone;
}

void Disc::CommitSaoWrite(std::int32_t lba, std::int32_t count) {
    cue.next = lba + count;
    if (cue.next != SaoRunEnd(lba) || cue.next == cue.leadOut) return;
    // The drive makes up the next pre-gap: the host goes on at the track's start.
    for (const CueTrack& t : cue.tracks)
        if (t.pregap == cue.next) {
            cue.next = t.start;
            return;
        }
}

Sense Disc::FinishSao(bool keepOpen) {
    if (!SaoDataComplete()) return sense::kIncompleteTrackInSession;
    // The empty invisible track of the session gives way to the recorded ones.
    Track* open = OpenTrack();
    int session = open ? open->session : sessions.back().number;
    if (open) tracks.pop_back();
    for (std::size_t i = 0; i < cue.tracks.size(); ++i) {
        const CueTrack& c = cue.tracks[i];
        std::int32_t end = i + 1 < cue.tracks.size() ? cue.tracks[i + 1].pregap : cue.leadOut;
        Track t;
        t.number = c.number;
        t.session = session;
        t.start = c.start;
        t.size = end - c.start;
        t.recorded = t.readable = t.size;
        t.state = TrackState::Complete;
        t.trackMode = c.control;
        t.dataMode = 1;
        tracks.push_back(t);
    }
    cue = CueSheet{};
    return CloseSession(keepOpen);
}

}  // namespace corvana::vrec
