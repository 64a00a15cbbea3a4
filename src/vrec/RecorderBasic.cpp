// Identification, sense, tray and locking commands.
#include <cstring>

#include "vrec/RecorderCommand.h"

namespace corvana::vrec {
namespace {

// Copies text into a fixed-width field, padding with spaces and truncating at width; bytes outside
// printable ASCII (below 0x20 or from 0x7F) become spaces, so "AB" at width 4 gives "AB  ".
void PutAscii(std::uint8_t* out, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) {
        char ch = i < text.size() ? text[i] : ' ';
        out[i] = static_cast<std::uint8_t>(ch >= 0x20 && ch < 0x7F ? ch : ' ');
    }
}

}  // namespace

void Recorder::TestUnitReady(Command&) {}

void Recorder::RezeroUnit(Command&) {}

// Reports one sense, chosen in order: a medium change not yet seen by this process, then a running
// long operation with its progress, then the reason the medium is unusable, and only then the
// sense of the last failed command.
void Recorder::RequestSense(Command& c) {
    if (c.cdb[1] & 0x01) {  // descriptor-format sense is not offered
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::uint8_t out[18];
    Sense s;
    bool progress = false;
    // The generation is compared per process, so each initiator gets the medium-changed report
    // once; storing it here marks it seen.
    if (state_.mediumGeneration != seenGeneration_) {
        seenGeneration_ = state_.mediumGeneration;
        s = sense::kMediumChanged;
    } else if (state_.op.Active()) {
        s = state_.op.sense;
        progress = true;
    } else if (!MediumUsable()) {
        // An open tray, real or faulted, outranks a missing disc; a present but unusable disc
        // reports incompatible medium.
        s = state_.trayOpen || state_.faults.trayOpen ? sense::kNoMediumTrayOpen
            : (!state_.disc || state_.faults.noDisc)  ? sense::kNoMediumTrayClosed
                                                      : sense::kIncompatibleMedium;
    } else {
        s = lastSense_;
    }
    Command::FillSense(out, s);
    if (progress) Command::SetProgress(out, LongOpProgress());
    // Cleared whichever branch answered, so a failed command's sense is returned by at most one
    // REQUEST SENSE.
    lastSense_ = Sense{};
    // Byte 4 is the allocation length, so a host asking for 8 bytes gets the first 8 of the 18.
    c.Respond(out, sizeof out, c.cdb[4]);
}

void Recorder::Inquiry(Command& c) {
    bool evpd = c.cdb[1] & 0x01;
    std::uint8_t page = c.cdb[2];
    std::uint32_t allocation = Get16(c.cdb + 3);
    const DriveConfig& cfg = state_.config;
    // A page code is only valid together with EVPD.
    if (!evpd && page != 0) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    if (evpd) {
        std::uint8_t out[64] = {0x05, page};
        std::size_t size = 4;
        if (page == 0x00) {
            out[3] = 2;
            out[4] = 0x00;
            out[5] = 0x80;
            size = 6;
        } else if (page == 0x80) {
            // The serial is cut to the 60 bytes left after the 4-byte page header.
            std::size_t n = std::min<std::size_t>(cfg.serial.size(), sizeof out - 4);
            out[3] = static_cast<std::uint8_t>(n);
            PutAscii(out + 4, n, cfg.serial);
            size = 4 + n;
        } else {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
        c.Respond(out, size, allocation);
        return;
    }
    std::uint8_t out[96] = {};
    out[0] = 0x05;  // CD/DVD device, connected
    out[1] = 0x80;  // removable
    out[2] = 0x05;  // SPC-3
    out[3] = 0x12;  // HiSup, response data format 2
    // Additional length counts the bytes after byte 4: 96 − 5 = 91.
    out[4] = sizeof out - 5;
    PutAscii(out + 8, 8, cfg.vendor);
    PutAscii(out + 16, 16, cfg.product);
    PutAscii(out + 32, 4, cfg.revision);
    Put16(out + 58, 0x02A0);  // MMC-5
    Put16(out + 60, 0x0300);  // SPC-3
    c.Respond(out, sizeof out, allocation);
}

void Recorder::StartStopUnit(Command& c) {
    std::uint8_t b4 = c.cdb[4];
    bool loadEject = b4 & 0x02;
    bool start = b4 & 0x01;
    // Nonzero power-condition bits or a clear LoEj end the command with GOOD status and change
    // nothing.
    if ((b4 >> 4) != 0 || !loadEject) return;  // power conditions and spindle control: nothing to model
    if (!start) {
        if (state_.preventRemoval) {
            c.Fail(sense::kRemovalPrevented);
            return;
        }
        // Opening the tray discards this process's simulated test-write disc and its buffer model;
        // nothing changes when the tray is already open.
        if (!state_.trayOpen) {
            state_.trayOpen = true;
            simulation_.reset();
            buffer_.Reset();
            dirty_ = durable_ = true;
        }
        return;
    }
    if (state_.trayOpen) {
        state_.trayOpen = false;
        // Closing an empty tray leaves the generation alone, so no unit attention follows.
        if (state_.disc) ++state_.mediumGeneration;  // every initiator learns of the (maybe new) disc
        dirty_ = durable_ = true;
    }
}

void Recorder::PreventAllow(Command& c) {
    bool prevent = c.cdb[4] & 0x01;
    if (prevent != state_.preventRemoval) {
        state_.preventRemoval = prevent;
        dirty_ = durable_ = true;
    }
}

void Recorder::GetEventStatus(Command& c) {
    // Only the polled form is served; bit 0 of byte 1 must be set.
    if (!(c.cdb[1] & 0x01)) {  // asynchronous notification is not offered
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::uint8_t classes = c.cdb[4];
    std::uint32_t allocation = Alloc10(c.cdb);
    std::uint8_t out[8] = {};
    out[3] = 0x10;  // supported: media events
    // Without the media class requested, only the 4-byte header is sent, with NEA set.
    if (!(classes & 0x10)) {
        Put16(out, 2);
        out[2] = 0x80;  // no event available
        c.Respond(out, 4, allocation);
        return;
    }
    Put16(out, 6);
    out[2] = 0x04;  // media class
    bool present = MediumUsable();
    out[4] = 0;
    // Media status: bit 1 is a usable disc present and bit 0 an open tray, so an open tray without
    // a disc gives 0x01.
    out[5] = static_cast<std::uint8_t>((present ? 0x02 : 0x00) | (state_.trayOpen ? 0x01 : 0x00));
    c.Respond(out, sizeof out, allocation);
}

}  // namespace corvana::vrec
