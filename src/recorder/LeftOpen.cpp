// A recording left open by an earlier run (interrupted, killed, a failed
// WRITE or close): found from the disc itself and closed on request. Data
// written after it would sit in a session no reader looks at.
#include "recorder/Brisel.h"

#include "recorder/MediaTables.h"

namespace corvana {

namespace {

// Media recorded track after track, where a track or session can stay open.
bool IsSequentialMedia(unsigned code) {
    return code == kMediaCdR || code == kMediaCdRw || code == kMediaDvdR || code == kMediaDvdRwSequential ||
           code == kMediaDvdPlusR || code == kMediaDvdPlusRDl || IsBdR(code);
}

constexpr std::uint8_t kBlankBit = 0x40;     // track information byte 6
constexpr std::uint8_t kNwaValidBit = 0x01;  // byte 7

}  // namespace

LeftOpenRecording TBrisel::FindLeftOpen() {
    LeftOpenRecording found;
    const std::uint8_t code = GetMediaType();
    if (!IsSequentialMedia(code) || !ReadDiscInfo()) return found;
    if (discInfo_.DiscStatus() != kDiscIncomplete || discInfo_.LastSessionState() != 1) return found;
    const DiscInformation disc = discInfo_;
    found.open = true;
    found.session = static_cast<int>(disc.SessionCount());
    const unsigned firstInLast = (unsigned{disc.bytes[10]} << 8) | disc.bytes[5];
    const unsigned lastInLast = disc.LastTrackInLastSession();
    // The last track of the session that holds data; it is still open when
    // the drive offers a next writable address in it.
    for (unsigned track = lastInLast; track >= firstInLast && track >= 1 && track <= 255; --track) {
        if (!ReadTrackInfo(static_cast<std::uint8_t>(track))) continue;
        if (trackInfo_.dataMode & kBlankBit) continue;
        found.track = static_cast<int>(track);
        found.trackOpen = (trackInfo_.validFlags & kNwaValidBit) != 0;
        break;
    }
    return found;
}

bool TBrisel::CloseLeftOpen(const LeftOpenRecording& open, std::string& error) {
    if (!open.open) return true;
    const std::uint8_t code = GetMediaType();
    // The page keeps the disc open for further sessions: closing what an
    // earlier run left must never finalise the disc.
    const bool finalize = FinalizeDisc;
    FinalizeDisc = false;
    SetWriteParameters(false, UnderrunProtection, code, false);
    FinalizeDisc = finalize;
    // DVD closes go with IMMED and a wait for the drive, as after a write.
    const bool cd = IsCdMedia(code);
    const auto track = static_cast<std::uint8_t>(open.track);
    if (open.trackOpen && open.track > 0 && !(cd ? CloseTrackSession(false, 1, track) : CloseAndWait(1, track))) {
        error = WriteStepError(kCloseFailed);
        return false;
    }
    const auto cancelled = [this, &error] {
        if (!operation_.CancelRequest.load()) return false;
        error = kCloseCancelled;
        return true;
    };
    WaitReadyUnlessCancelled(240000, 5000);
    if (cancelled()) return false;
    const bool closed = cd ? CloseCdSessionWithRetries(true) : CloseAndWait(2, code == kMediaDvdPlusR ? 0xFF : 0);
    if (cancelled()) return false;
    if (!closed) {
        error = WriteStepError(kCloseFailed);
        return false;
    }
    // Closed: the wait only lets the drive settle.
    WaitReadyUnlessCancelled(240000, 5000);
    return true;
}

}  // namespace corvana
