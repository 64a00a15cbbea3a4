// MODE SENSE (10) and MODE SELECT (10): pages 01h, 05h, 2Ah (and the vendor
// page 30h of drives configured with it).
#include <vector>

#include "vrec/RecorderCommand.h"

namespace corvana::vrec {
namespace {

// Page control values taken from the top two bits of CDB byte 2: current values, the changeable
// mask (1 bits mark what MODE SELECT may alter) and defaults. The fourth value, 3, is refused by
// ModeSense.
constexpr int kCurrent = 0;
constexpr int kChangeable = 1;
constexpr int kDefault = 2;

// Data block type values that ModeSelect rejects outright for page 05h: 4 to 6 and 14.
bool ReservedBlockType(std::uint8_t dbt) { return (dbt >= 4 && dbt <= 6) || dbt == 14; }

}  // namespace

// The page is a fixed 32-byte head plus one 4-byte descriptor per write speed, with the speed in
// the descriptor's last two bytes. For example, three speeds give 44 bytes and a length byte of
// 42. With defaults set, the current read and write speeds report the maxima instead of the live
// settings.
std::vector<std::uint8_t> Recorder::CapabilitiesPage(bool defaults) const {
    const DriveConfig& cfg = state_.config;
    std::vector<std::uint32_t> speeds = WriteSpeeds();
    std::vector<std::uint8_t> p(32 + 4 * speeds.size(), 0);
    p[0] = 0x2A;
    p[2] = static_cast<std::uint8_t>(0x01 | 0x02 | 0x04 | (cfg.dvd ? 0x08 | 0x10 : 0) |
                                     (cfg.dvd && cfg.dvdRam ? 0x20 : 0));
    p[3] = cfg.writer ? static_cast<std::uint8_t>(0x01 | 0x02 | (cfg.testWrite ? 0x04 : 0) | (cfg.dvd ? 0x10 : 0) |
                                                  (cfg.dvd && cfg.dvdRam ? 0x20 : 0))
                      : std::uint8_t{0};
    p[4] = static_cast<std::uint8_t>((cfg.bufe ? 0x80 : 0) | 0x40 | 0x20 | 0x10);  // multi-session, Mode 2 forms
    // A read-only drive clears all of byte 3 and the 0x80 bit of byte 4 that cfg.bufe set, so it
    // advertises no writing at all.
    if (cfg.readOnly) {
        p[3] = 0;  // writes nothing
        p[4] &= 0x7F;
    }
    p[5] = 0x00;
    p[6] = static_cast<std::uint8_t>(0x20 | 0x08 | 0x01 | (state_.preventRemoval ? 0x02 : 0));  // tray, eject, lock
    // The page's speed fields are 16 bits: BD speeds above 65535 kB/s show as
    // FFFFh (hosts take BD speeds from GET PERFORMANCE).
    for (std::uint32_t& s : speeds) s = std::min<std::uint32_t>(s, 0xFFFF);
    std::uint32_t maxRead = std::min<std::uint32_t>(MaxReadSpeed(), 0xFFFF);
    // The first entry of WriteSpeeds is reported as the maximum write speed. With no write speeds
    // both write fields are 0.
    std::uint32_t maxWrite = speeds.empty() ? 0 : speeds.front();
    std::uint32_t curWrite = defaults ? maxWrite : std::min<std::uint32_t>(CurrentWriteSpeed(), 0xFFFF);
    std::uint32_t curRead = defaults ? maxRead : std::min<std::uint32_t>(CurrentReadSpeed(), 0xFFFF);
    Put16(&p[8], maxRead);
    Put16(&p[10], 0x0100);
    Put16(&p[12], cfg.bufferKiB > 0xFFFF ? 0xFFFF : cfg.bufferKiB);
    Put16(&p[14], curRead);
    Put16(&p[18], maxWrite);
    Put16(&p[20], curWrite);
    Put16(&p[22], 0x0001);
    p[27] = 0;  // CLV
    Put16(&p[28], curWrite);
    Put16(&p[30], static_cast<std::uint32_t>(speeds.size()));
    for (std::size_t i = 0; i < speeds.size(); ++i) Put16(&p[32 + 4 * i + 2], speeds[i]);
    // A configured page length can shorten the page, but never below 0x14 or past the built size.
    // For example, with 40 bytes built, a setting of 0x18 keeps 26 bytes and drops descriptors, a
    // setting of 0x10 is raised to 0x14, and 0 keeps all 38.
    std::size_t length = cfg.capabilitiesPageLength ? cfg.capabilitiesPageLength : p.size() - 2;
    length = std::clamp<std::size_t>(length, 0x14, p.size() - 2);
    p.resize(length + 2);
    p[1] = static_cast<std::uint8_t>(length);
    return p;
}

// Returns a whole page (code, length, body) for the given page control, or an empty vector when
// this drive has no such page. ModeSense and ModeSelect both treat empty as "not supported".
std::vector<std::uint8_t> Recorder::ModePage(std::uint8_t code, int pc) const {
    const DriveConfig& cfg = state_.config;
    switch (code) {
    case 0x01: {
        std::vector<std::uint8_t> p{0x01, 0x0A, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0};
        // Page 01h has no changeable fields, so its mask is all zero after the two header bytes.
        if (pc == kChangeable) std::fill(p.begin() + 2, p.end(), 0);
        return p;
    }
    case 0x05: {
        if (cfg.readOnly) return {};  // a reader has no write parameters
        // The current page 05h is the stored state, so values committed by ModeSelect show up
        // here.
        if (pc == kCurrent) return {state_.writePage.begin(), state_.writePage.end()};
        auto def = DefaultWritePage();
        if (!cfg.bufe) def[2] &= ~0x40;
        if (pc == kDefault) return {def.begin(), def.end()};
        // The mask starts with every bit changeable and is then narrowed in bytes 2, 4, 6, 7 and
        // 9, depending on the configured features.
        std::vector<std::uint8_t> mask(kWritePageLength + 2, 0xFF);
        mask[0] = 0x05;
        mask[1] = kWritePageLength;
        mask[2] = static_cast<std::uint8_t>((cfg.bufe ? 0x40 : 0) | 0x20 | (cfg.testWrite ? 0x10 : 0) | 0x0F);
        mask[4] = 0x0F;
        mask[6] = 0x00;
        mask[7] = 0x3F;
        mask[9] = 0x00;
        return mask;
    }
    case 0x2A: {
        // Nothing in page 2Ah is changeable, so any differing value sent in MODE SELECT is
        // rejected.
        std::vector<std::uint8_t> p = CapabilitiesPage(pc == kDefault);
        if (pc == kChangeable) std::fill(p.begin() + 2, p.end(), 0);
        return p;
    }
    // Page 30h reports the bufe setting in byte 2, but its changeable mask is zero, so a host
    // cannot change it here.
    case 0x30:
        if (!cfg.vendorPage30) return {};
        return pc == kChangeable
                   ? std::vector<std::uint8_t>{0x30, 0x02, 0, 0}
                   : std::vector<std::uint8_t>{0x30, 0x02, static_cast<std::uint8_t>(cfg.bufe ? 1 : 0), 0};
    default:
        return {};
    }
}

// The reply is an 8-byte mode parameter header, an optional 8-byte block descriptor, then the
// pages. Respond is given the allocation length from the CDB.
void Recorder::ModeSense(Command& c) {
    bool dbd = c.cdb[1] & 0x08;
    int pc = c.cdb[2] >> 6;
    std::uint8_t code = c.cdb[2] & 0x3F;
    std::uint8_t subpage = c.cdb[3];
    std::uint32_t allocation = Alloc10(c.cdb);
    if (pc == 3) {
        c.Fail(sense::kSavingNotSupported);
        return;
    }
    // Only subpage 0 is accepted, except FFh when it is combined with page code 3Fh.
    if (subpage != 0 && !(code == 0x3F && subpage == 0xFF)) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::vector<std::uint8_t> pages;
    if (code == 0x3F) {
        // Page code 3Fh concatenates the pages in this order. Pages this drive lacks come back
        // empty and add nothing, so this path never fails.
        for (std::uint8_t each : {0x01, 0x05, 0x2A, 0x30}) {
            auto p = ModePage(each, pc);
            pages.insert(pages.end(), p.begin(), p.end());
        }
    } else {
        pages = ModePage(code, pc);
        if (pages.empty()) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
    }
    // The descriptor is sent only when the configuration enables it and the host did not set DBD.
    bool descriptor = state_.config.blockDescriptor && !dbd;
    std::vector<std::uint8_t> out(8, 0);
    if (descriptor) {
        std::uint8_t bd[8] = {};
        std::uint32_t blocks = 0;
        // The block count is LastReadableBlock + 1, floored at 0, and is 0 without a usable
        // medium. It is capped to 24 bits, so any disc with more than FFFFFFh blocks reports
        // FFFFFFh.
        if (state_.disc && MediumUsable())
            blocks = static_cast<std::uint32_t>(std::max(0, state_.disc->LastReadableBlock() + 1));
        Put24(&bd[1], std::min<std::uint32_t>(blocks, 0xFFFFFF));
        Put24(&bd[5], kSectorSize);
        out.insert(out.end(), bd, bd + 8);
        // Header bytes 6 and 7 hold the block descriptor length.
        Put16(&out[6], 8);
    }
    out.insert(out.end(), pages.begin(), pages.end());
    // The mode data length excludes its own two bytes. For example, header 8 + descriptor 8 + page
    // 01h (12 bytes) is 28 bytes in total, so the field is 26.
    Put16(&out[0], static_cast<std::uint32_t>(out.size() - 2));
    c.Respond(out.data(), out.size(), allocation);
}

// Every page in the list is checked against the current values and the changeable mask before
// anything is stored. Page 05h is edited in a staged copy that is committed only after the whole
// list, and the disc checks, pass. Other pages pass only if they change nothing.
void Recorder::ModeSelect(Command& c) {
    bool pf = c.cdb[1] & 0x10;
    bool sp = c.cdb[1] & 0x01;
    std::uint32_t length = Alloc10(c.cdb);
    if (!pf || sp) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    // An empty parameter list is a successful no-op.
    if (length == 0) return;
    const std::uint8_t* p = c.Parameters(length);
    if (!p) {
        c.DataUnderrun();
        return;
    }
    if (length < 8) {
        c.Fail(sense::kParameterListLength);
        return;
    }
    // The block descriptor length comes from header bytes 6 and 7 and may only be 0 or 8.
    std::uint32_t bdl = Get16(p + 6);
    if (bdl != 0 && bdl != 8) {
        c.Fail(sense::kInvalidFieldInParameterList);
        return;
    }
    if (8 + bdl > length) {
        c.Fail(sense::kParameterListLength);
        return;
    }
    // The descriptor's block length (its bytes 5 to 7) must be 0 or kSectorSize.
    if (bdl == 8 && Get24(p + 13) != 0 && Get24(p + 13) != kSectorSize) {
        c.Fail(sense::kInvalidFieldInParameterList);
        return;
    }
    auto staged = state_.writePage;
    bool writePageSent = false;
    std::uint32_t off = 8 + bdl;
    // Each page needs its two header bytes and its whole body inside the list, otherwise the list
    // length error is returned.
    while (off < length) {
        if (length - off < 2) {
            c.Fail(sense::kParameterListLength);
            return;
        }
        std::uint8_t code = p[off] & 0x3F;
        std::uint32_t pageLength = p[off + 1];
        if (off + 2 + pageLength > length) {
            c.Fail(sense::kParameterListLength);
            return;
        }
        std::vector<std::uint8_t> current = ModePage(code, kCurrent);
        std::vector<std::uint8_t> mask = ModePage(code, kChangeable);
        // The two top bits of the page code byte must be clear, the page must exist, and its
        // length must equal this drive's page length exactly.
        if ((p[off] & 0xC0) != 0 || current.empty() || current.size() != pageLength + 2) {
            c.Fail(sense::kInvalidFieldInParameterList);
            return;
        }
        // Any bit that differs from the current value where the mask bit is 0 rejects the whole
        // list.
        for (std::size_t i = 2; i < current.size(); ++i) {
            if ((p[off + i] ^ current[i]) & ~mask[i]) {
                c.Fail(sense::kInvalidFieldInParameterList);
                return;
            }
        }
        if (code == 0x05) {
            // The copy can use staged.size() because the length check above made the sent page
            // exactly as long as the current page 05h, which is staged's source.
            std::copy(p + off, p + off + staged.size(), staged.begin());
            writePageSent = true;
        }
        off += 2 + pageLength;
    }
    // Without page 05h there is nothing to validate further or commit.
    if (!writePageSent) return;
    // What the loaded disc can be written with (checked again when writing if
    // the page was chosen without a disc).
    std::uint8_t wt = staged[2] & 0x0F;
    std::uint8_t ms = staged[3] >> 6;
    std::uint8_t tm = staged[3] & 0x0F;
    std::uint8_t dbt = staged[4] & 0x0F;
    bool lsv = staged[2] & 0x20;
    bool fp = staged[3] & 0x20;
    // These checks hold for every disc: write type up to 4, multi-session field not 2, and a block
    // type outside the rejected set.
    bool valid = wt <= 4 && ms != 2 && !ReservedBlockType(dbt);
    const Disc* d = MediumUsable() ? &*state_.disc : nullptr;
    if (valid && d && !d->IsRom() && d->IsCd()) {
        // Track at once with data tracks of 2048 bytes, or session at once (the
        // cue sheet then says what the tracks hold): this drive records no audio,
        // packets or RAW on CD.
        bool session = staged[8] == 0x00 || staged[8] == 0x10 || staged[8] == 0x20;
        valid = session && (wt == 2 || (wt == 1 && (dbt == 8 || dbt == 10) && (tm & 0x0C) == 0x04));
    } else if (valid && d && d->IsDvdMinusSequential()) {
        // Incremental is accepted after a minimal blank too (blanking and
        // formatting tools send it first); such a disc refuses the WRITE.
        valid = (wt == 0 || wt == 2) && dbt == 8 && (!lsv || staged[5] == 16) && (!fp || Get32(&staged[10]) == 16);
    }
    if (!valid) {
        c.Fail(sense::kInvalidFieldInParameterList);
        return;
    }
    // The state is marked changed only when the page actually differs, so resending the same page
    // persists nothing.
    if (staged != state_.writePage) {
        state_.writePage = staged;
        dirty_ = durable_ = true;
    }
}

}  // namespace corvana::vrec
