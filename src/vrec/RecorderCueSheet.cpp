// SEND CUE SHEET (5Dh): the layout of a CD session written session at once.
#include <vector>

#include "vrec/RecorderCommand.h"

namespace corvana::vrec {

void Recorder::SendCueSheet(Command& c) {
    std::uint32_t length = Get24(c.cdb + 6);
    WriteParams wp = CurrentWriteParams();
    const Disc& loaded = *state_.disc;
    // A cue sheet only means something to a CD recorder set up for session at once.
    if (!loaded.IsCd() || loaded.IsRom() || wp.writeType != 2) {
        c.Fail(sense::kCommandSequenceError);
        return;
    }
    if (length == 0 || length % 8 != 0) {
        c.Fail(sense::kParameterListLength);
        return;
    }
    if (length > kMaxCueSheetLength) {
        c.Fail(sense::kInvalidFieldInParameterList);
        return;
    }
    const std::uint8_t* p = c.Parameters(length);
    if (!p) {
        c.DataUnderrun();
        return;
    }
    std::vector<CueEntry> entries;
    for (std::uint32_t at = 0; at < length; at += 8) {
        const std::uint8_t* e = p + at;
        // Minutes, seconds and frames are binary; a frame past 74 or a second past 59 is no time.
        if (e[6] > 59 || e[7] > 74) {
            c.Fail(sense::kInvalidFieldInParameterList);
            return;
        }
        CueEntry entry;
        entry.control = static_cast<std::uint8_t>(e[0] >> 4);
        entry.adr = static_cast<std::uint8_t>(e[0] & 0x0F);
        entry.tno = e[1];
        entry.index = e[2];
        entry.dataForm = e[3];
        // Absolute time: 00:00:00 is the start of track 1's pre-gap, LBA -150.
        entry.lba = (e[5] * 60 + e[6]) * 75 + e[7] - kCdPreGap;
        entries.push_back(entry);
    }
    Disc& d = WriteTarget(wp);
    Sense s = d.AcceptCueSheet(entries);
    if (s) {
        c.Fail(s);
        return;
    }
    if (!TestWriteActive(wp)) dirty_ = durable_ = true;
}

}  // namespace corvana::vrec
