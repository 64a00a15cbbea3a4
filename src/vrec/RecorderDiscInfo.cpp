// Disc, track, TOC, capacity and buffer queries.
#include <array>
#include <vector>

#include "vrec/RecorderCommand.h"

namespace corvana::vrec {
namespace {

constexpr std::uint32_t kUnknownAddress = 0xFFFFFFFFu;

std::uint8_t ControlNibble(const Disc& d, const Track& t) { return d.IsCd() ? (t.trackMode & 0x0F) : 0x04; }

}  // namespace

void Recorder::ReadDiscInformation(Command& c) {
    std::uint8_t type = c.cdb[1] & 0x07;
    std::uint32_t allocation = Alloc10(c.cdb);
    if (type != 0) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    const Disc& d = *state_.disc;
    std::uint8_t out[34] = {};
    // The data length counts only the bytes after this two-byte field, so the 34-byte block
    // reports 32.
    Put16(out, 32);
    int status = d.Status();
    // Byte 2 packs the erasable flag into bit 4, the last session state into bits 3-2 and the disc
    // status into bits 1-0. For example, an erasable disc with session state 1 and status 1 gives
    // 0x10 | 0x04 | 0x01 = 0x15.
    out[2] = static_cast<std::uint8_t>((d.traits().erasable ? 0x10 : 0) | (d.LastSessionState() << 2) | status);
    out[3] = 1;
    // These defaults of one session with track 1 are what overwritable media, and sequential or
    // pressed discs without any session entry, report.
    int sessions = 1;
    int firstInLast = 1;
    int lastInLast = 1;
    // firstInLast is reset to 0 so it can mark that no track of the last session has been seen
    // yet. The scan keeps the first and the latest track numbers whose session matches the last
    // session's number.
    if ((d.IsSequential() || d.IsRom()) && !d.sessions.empty()) {
        sessions = static_cast<int>(d.sessions.size());
        int last = d.sessions.back().number;
        firstInLast = 0;
        for (const Track& t : d.tracks) {
            if (t.session != last) continue;
            if (firstInLast == 0) firstInLast = t.number;
            lastInLast = t.number;
        }
        // If the last session holds no track, both fields fall back to the disc's final track
        // number, or to 1 when the track list is empty.
        if (firstInLast == 0) firstInLast = lastInLast = d.tracks.empty() ? 1 : d.tracks.back().number;
    }
    // Each count is split into a low byte in bytes 4-6 and a high byte in bytes 9-11. For example,
    // 300 tracks becomes 0x2C and 0x01.
    out[4] = static_cast<std::uint8_t>(sessions);
    out[5] = static_cast<std::uint8_t>(firstInLast);
    out[6] = static_cast<std::uint8_t>(lastInLast);
    out[9] = static_cast<std::uint8_t>(sessions >> 8);
    out[10] = static_cast<std::uint8_t>(firstInLast >> 8);
    out[11] = static_cast<std::uint8_t>(lastInLast >> 8);
    // 0x20 sets the unrestricted-use bit. Only DVD+RW also carries the low two bits of bgFormat
    // here.
    out[7] = static_cast<std::uint8_t>(0x20 | (d.kind == MediaKind::DvdPlusRw ? (d.bgFormat & 3) : 0));  // URU
    if (d.IsCd()) out[8] = d.ClosedSessions() > 0 ? 0x00 : 0xFF;  // CD-DA/CD-ROM, or undefined while nothing is closed
    if (d.IsSequential()) {
        // A sequential disc with status 2 reports both the lead-in start and the last possible
        // lead-out start as all ones. Otherwise they come from the open session and the capacity,
        // written in MSF form on CD.
        if (status == 2) {
            Put32(&out[16], kUnknownAddress);
            Put32(&out[20], kUnknownAddress);
        } else {
            const Session& open = d.sessions.back();
            PutAddress(&out[16], open.leadInStart, d.IsCd());
            PutAddress(&out[20], d.capacity, d.IsCd());
        }
    } else if (d.IsOverwritable()) {
        // Overwritable media fill only the last-possible-lead-out field, with their capacity. The
        // lead-in field stays zero.
        Put32(&out[20], static_cast<std::uint32_t>(d.capacity));
    } else {
        Put32(&out[16], kUnknownAddress);
        Put32(&out[20], kUnknownAddress);
    }
    c.Respond(out, sizeof out, allocation);
}

void Recorder::ReadTrackInformation(Command& c) {
    // The address type sits in the two low bits of byte 1: 0 is an LBA, 1 a track number and 2 a
    // session number. Type 3 falls through to the final failure branch.
    std::uint8_t type = c.cdb[1] & 0x03;
    std::uint32_t value = Get32(c.cdb + 2);
    std::uint32_t allocation = Alloc10(c.cdb);
    const Disc& d = *state_.disc;
    WriteParams wp = CurrentWriteParams();

    // Overwritable discs hold one track in one session; pressed discs are
    // looked up like closed sequential ones.
    Track single;
    const Track* t = nullptr;
    if (!d.IsSequential() && !d.IsRom()) {
        // Overwritable media accept an LBA below the capacity, or track or session number 1 only.
        // With a capacity of 1000, LBA 999 passes, LBA 1000 fails as out of range, and track 2
        // fails as an invalid field.
        bool ok =
            (type == 0 && value < static_cast<std::uint32_t>(d.capacity)) || ((type == 1 || type == 2) && value == 1);
        if (!ok) {
            c.Fail(type == 0 ? sense::kLbaOutOfRange : sense::kInvalidFieldInCdb);
            return;
        }
        // single lives on this stack frame and t points into it, so t must not be kept beyond this
        // call.
        single.start = 0;
        single.size = d.capacity;
        single.state = d.formatted ? TrackState::Complete : TrackState::Invisible;
        single.recorded = d.writtenEnd;
        t = &single;
    } else if (type == 0) {
        t = d.TrackAt(static_cast<std::int32_t>(value));
        // The value is also checked as signed, so a huge unsigned LBA that wraps negative is
        // refused even when TrackAt returns a track for it.
        if (!t || static_cast<std::int32_t>(value) < 0) {
            c.Fail(sense::kLbaOutOfRange);
            return;
        }
    } else if (type == 1) {
        // Track number 0xFF picks the open track on CD, DVD+R and BD-R only. A value of 0 leaves t
        // null and is refused below.
        if (value == 0xFF && (d.IsCd() || d.IsDvdPlusR() || d.IsBdR()))
            t = d.OpenTrack();  // the invisible or incomplete track
        else if (value != 0)
            t = d.FindTrack(static_cast<int>(value));
        if (!t) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
    } else if (type == 2) {
        // A session number resolves to the first track in list order whose session matches it.
        for (const Track& each : d.tracks)
            if (each.session == static_cast<int>(value)) {
                t = &each;
                break;
            }
        if (!t) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
    } else {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }

    std::uint8_t out[48] = {};
    // The length field excludes itself: 48 - 2 = 46.
    Put16(out, sizeof out - 2);
    out[2] = static_cast<std::uint8_t>(t->number);
    out[3] = static_cast<std::uint8_t>(t->session);
    out[32] = static_cast<std::uint8_t>(t->number >> 8);
    out[33] = static_cast<std::uint8_t>(t->session >> 8);
    // A track counts as blank while invisible, or while reserved with nothing recorded yet.
    bool blank = t->state == TrackState::Invisible || (t->state == TrackState::Reserved && t->recorded == 0);
    bool rt = t->state == TrackState::Reserved;
    bool packet = t->packet;
    bool fixedPacket = t->fixedPacket;
    std::uint32_t packetSize = t->packetSize;
    std::uint8_t dataMode = t->dataMode;
    if (t->state == TrackState::Invisible && d.IsDvdMinusSequential()) {
        // An empty RZone is incremental unless disc at once is chosen or is
        // all the disc can take. Incremental RZones have variable packets:
        // FP = 1 would mean a restricted-overwrite track, which hosts refuse
        // to append to.
        packet = wp.writeType != 2 && !d.daoOnly;
        fixedPacket = false;
        packetSize = 0;
    }
    // An invisible CD track reports data mode 0x0F whatever its stored dataMode is.
    if (t->state == TrackState::Invisible && d.IsCd()) dataMode = 0x0F;
    // A DVD-RW that is not sequential always reports fixed packets of one ECC block and never
    // blank, overriding the track's own flags.
    if (d.kind == MediaKind::DvdRw && !d.dvdRwSequential) {
        packet = fixedPacket = true;
        packetSize = kDvdEccBlock;
        blank = false;
    }
    // Byte 5 carries the damage bit (bit 5) over the control nibble.
    out[5] = static_cast<std::uint8_t>((t->damaged ? 0x20 : 0) | ControlNibble(d, *t));
    // Byte 6 bits, from high to low: RT, blank, packet, fixed packet, then the data mode in the
    // low nibble.
    out[6] = static_cast<std::uint8_t>((rt ? 0x80 : 0) | (blank ? 0x40 : 0) | (packet ? 0x20 : 0) |
                                       (fixedPacket ? 0x10 : 0) | (dataMode & 0x0F));
    Put32(&out[8], static_cast<std::uint32_t>(t->start));
    Put32(&out[20], packetSize);
    // Sequential media ask the disc for the size to report. Other media use the track's stored
    // size.
    std::int32_t size = d.IsSequential() ? d.ReportedSize(*t) : t->size;
    Put32(&out[24], static_cast<std::uint32_t>(size));
    bool nwaValid = false;
    bool lraValid = false;
    std::int32_t nwa = 0;
    std::int32_t free = 0;
    std::int32_t lra = 0;
    if (d.IsSequential()) {
        free = d.FreeBlocks(*t);
        // The next writable address is valid only on an unfinalized disc with free blocks, for a
        // track that is not complete.
        nwaValid = !d.finalized && free > 0 && t->state != TrackState::Complete;
        nwa = d.NextWritable(*t);
        // DVD+R reports no last recorded address.
        lraValid = !d.IsDvdPlusR() && t->readable > 0;
        // The last recorded address is the track's final readable block. For example, start 1000
        // with 50 readable blocks gives 1049.
        lra = t->start + t->readable - 1;
    } else if (d.kind == MediaKind::DvdRw) {
        // writtenEnd is rounded up to a whole ECC block. For example, with an ECC block of 16,
        // writtenEnd 17 gives NWA 32, and free is the capacity minus 32.
        nwa = (d.writtenEnd + kDvdEccBlock - 1) / kDvdEccBlock * kDvdEccBlock;
        nwaValid = nwa < d.capacity;
        free = d.capacity - nwa;
        lraValid = d.writtenEnd > 0;
        lra = d.writtenEnd - 1;
    } else if ((d.kind == MediaKind::DvdPlusRw || d.IsBdRe()) && !d.formatted) {
        // An unformatted DVD+RW or BD-RE reports its whole capacity as free, with no NWA or LRA.
        free = d.capacity;
    } else if (d.kind == MediaKind::DvdRam) {
        lraValid = true;
        lra = d.capacity - 1;
    } else if (d.IsBdRe() && d.formatted) {
        // The highest block written since the format.
        lraValid = d.writtenEnd > 0;
        lra = d.writtenEnd - 1;
    }
    // Byte 7 holds the LRA-valid bit (bit 1) and the NWA-valid bit (bit 0). Any invalid address is
    // written as 0.
    out[7] = static_cast<std::uint8_t>((lraValid ? 0x02 : 0) | (nwaValid ? 0x01 : 0));
    Put32(&out[12], nwaValid ? static_cast<std::uint32_t>(nwa) : 0);
    Put32(&out[16], static_cast<std::uint32_t>(free));
    Put32(&out[28], lraValid ? static_cast<std::uint32_t>(lra) : 0);
    c.Respond(out, sizeof out, allocation);
}

void Recorder::ReadToc(Command& c) {
    // The MSF bit only affects how PutAddress writes addresses in formats 0 and 1. The ATIP and
    // full TOC answers always use MSF.
    bool msf = c.cdb[1] & 0x02;
    std::uint8_t format = c.cdb[2] & 0x0F;
    // In this mode byte 9 always decides the format, even when byte 2 held a nonzero format of 2
    // or less. For example, byte 2 = 1 with byte 9 = 0 gives format 0.
    if (state_.config.tocFormatInByte9) {
        // An older ATAPI drive: formats 0-2 live in the control byte only,
        // and it knows no others.
        if (format > 2) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
        format = c.cdb[9] >> 6;
    } else if (format == 0 && (c.cdb[9] >> 6) != 0) {
        format = c.cdb[9] >> 6;  // the old ATAPI place of the format
    }
    std::uint8_t number = c.cdb[6];
    std::uint32_t allocation = Alloc10(c.cdb);
    const Disc& d = *state_.disc;

    if (format == 4) {
        // The ATIP answer is available only for recordable CDs.
        if (!d.IsCd() || d.IsRom()) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
        std::uint8_t out[28] = {};
        Put16(out, sizeof out - 2);
        out[4] = 0x80 | (4 << 4) | 0x01;  // indicative writing power 4, reference speed
        out[5] = 0x40;                    // unrestricted use
        // Bit 7 is always set here, and bit 6 is added only for CD-RW.
        out[6] = static_cast<std::uint8_t>(0x80 | (d.kind == MediaKind::CdRw ? 0x40 : 0));
        // Bytes 8-10 carry the ATIP lead-in start, and bytes 12-14 the last possible lead-out
        // start taken from the capacity.
        Msf in = LbaToMsf(d.atipLeadIn);
        Msf out2 = LbaToMsf(d.capacity);
        out[8] = static_cast<std::uint8_t>(in.minute);
        out[9] = static_cast<std::uint8_t>(in.second);
        out[10] = static_cast<std::uint8_t>(in.frame);
        out[12] = static_cast<std::uint8_t>(out2.minute);
        out[13] = static_cast<std::uint8_t>(out2.second);
        out[14] = static_cast<std::uint8_t>(out2.frame);
        c.Respond(out, sizeof out, allocation);
        return;
    }
    // Past the ATIP case only formats 0-2 remain, and the full TOC (format 2) is CD-only.
    if (format > 2 || (format == 2 && !d.IsCd())) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }

    // The tracks of the closed sessions (overwritable media: their one track).
    struct Entry {
        int session;
        int number;
        std::uint8_t control;
        std::int32_t start;
    };
    std::vector<Entry> entries;
    std::vector<std::pair<int, std::int32_t>> leadOuts;  // per closed session
    if (d.IsOverwritable()) {
        // Unformatted overwritable media have no TOC. Formatted ones show track 1 at LBA 0 with
        // data control, ending at the written end for DVD-RW (never below 0) or at the capacity
        // otherwise.
        if (!d.formatted) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
        entries.push_back({1, 1, 0x04, 0});
        leadOuts.push_back({1, d.kind == MediaKind::DvdRw ? std::max(d.writtenEnd, 0) : d.capacity});
    } else {
        // Entries follow the session list, then the track list within each session. Open sessions
        // contribute neither tracks nor a lead-out.
        for (const Session& s : d.sessions) {
            if (!s.closed) continue;
            for (const Track& t : d.tracks)
                if (t.session == s.number) entries.push_back({s.number, t.number, ControlNibble(d, t), t.start});
            leadOuts.push_back({s.number, s.leadOutStart});
        }
    }
    if (entries.empty()) {
        c.Fail(sense::kInvalidFieldInCdb);  // nothing closed yet: a blank disc has no TOC
        return;
    }
    // The first and last track numbers are read from the ends of the entries vector, so they
    // depend on that ordering.
    int firstTrack = entries.front().number;
    int lastTrack = entries.back().number;
    int lastSession = leadOuts.back().first;
    std::vector<std::uint8_t> out(4, 0);

    if (format == 0) {
        // Start track 0 and 0xAA are always accepted; a number above the last track is refused.
        // With last track 5, a request for 3 lists tracks 3, 4 and 5 and the lead-out, while 6
        // fails.
        if (number != 0 && number != 0xAA && number > lastTrack) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
        out[2] = static_cast<std::uint8_t>(firstTrack);
        out[3] = static_cast<std::uint8_t>(lastTrack);
        for (const Entry& e : entries) {
            // Start track 0xAA skips every track and leaves only the lead-out descriptor.
            if (number == 0xAA || e.number < number) continue;
            // Byte 1 puts ADR 1 in the high nibble over the track's control nibble.
            std::uint8_t desc[8] = {0, static_cast<std::uint8_t>(0x10 | e.control),
                                    static_cast<std::uint8_t>(e.number)};
            PutAddress(desc + 4, e.start, msf);
            out.insert(out.end(), desc, desc + 8);
        }
        // The lead-out uses the last entry's control and the last closed session's lead-out start.
        std::uint8_t leadOut[8] = {0, static_cast<std::uint8_t>(0x10 | entries.back().control), 0xAA};
        PutAddress(leadOut + 4, leadOuts.back().second, msf);
        out.insert(out.end(), leadOut, leadOut + 8);
    } else if (format == 1) {
        // Format 1 reports first session 1, the last closed session, and one descriptor for the
        // first track of that session.
        out[2] = 1;
        out[3] = static_cast<std::uint8_t>(lastSession);
        const Entry* first = nullptr;
        for (const Entry& e : entries)
            if (e.session == lastSession) {
                first = &e;
                break;
            }
        std::uint8_t desc[8] = {0, static_cast<std::uint8_t>(0x10 | first->control),
                                static_cast<std::uint8_t>(first->number)};
        PutAddress(desc + 4, first->start, msf);
        out.insert(out.end(), desc, desc + 8);
    } else {
        // Full TOC: raw Q entries per closed session, addresses as absolute MSF.
        out[2] = 1;
        out[3] = static_cast<std::uint8_t>(lastSession);
        auto add = [&](int session, std::uint8_t adrCtl, std::uint8_t point, const std::uint8_t(&msfA)[3],
                       const std::uint8_t(&pmsf)[3]) {
            // Each full-TOC descriptor is 11 bytes: session, ADR/control, TNO 0, POINT, three
            // ATIME bytes, a zero byte, then PMIN, PSEC and PFRAME.
            std::uint8_t desc[11] = {static_cast<std::uint8_t>(session),
                                     adrCtl,
                                     0,
                                     point,
                                     msfA[0],
                                     msfA[1],
                                     msfA[2],
                                     0,
                                     pmsf[0],
                                     pmsf[1],
                                     pmsf[2]};
            out.insert(out.end(), desc, desc + 11);
        };
        auto toMsf = [](std::int32_t lba) {
            Msf m = LbaToMsf(lba);
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(m.minute), static_cast<std::uint8_t>(m.second),
                                               static_cast<std::uint8_t>(m.frame)};
        };
        const std::uint8_t zero[3] = {0, 0, 0};
        // For each closed session the answer carries A0 (first track), A1 (last track) and A2
        // (lead-out start), then one descriptor per track. The control used for A0-A2 comes from
        // the session's last track, or 0x04 when it has none.
        for (const auto& [session, leadOut] : leadOuts) {
            int first = 0;
            int last = 0;
            std::uint8_t ctl = 0x04;
            for (const Entry& e : entries)
                if (e.session == session) {
                    // first is set only once, by the first matching entry; last keeps moving to
                    // the latest one.
                    first = first ? first : e.number;
                    last = e.number;
                    ctl = e.control;
                }
            std::uint8_t a0[3] = {static_cast<std::uint8_t>(first), 0x00, 0};
            std::uint8_t a1[3] = {static_cast<std::uint8_t>(last), 0, 0};
            auto lo = toMsf(leadOut);
            std::uint8_t a2[3] = {lo[0], lo[1], lo[2]};
            add(session, static_cast<std::uint8_t>(0x10 | ctl), 0xA0, zero, a0);
            add(session, static_cast<std::uint8_t>(0x10 | ctl), 0xA1, zero, a1);
            add(session, static_cast<std::uint8_t>(0x10 | ctl), 0xA2, zero, a2);
            for (const Entry& e : entries)
                if (e.session == session) {
                    auto s = toMsf(e.start);
                    std::uint8_t p[3] = {s[0], s[1], s[2]};
                    add(session, static_cast<std::uint8_t>(0x10 | e.control), static_cast<std::uint8_t>(e.number), zero,
                        p);
                }
            bool lastClosed = session == lastSession;
            // B0 appears in every session except the last one of a finalized disc. Its ATIME is
            // this session's lead-out start plus the lead-out length (first or later session), the
            // lead-in and the pre-gap. Its PMSF is the capacity.
            if (!lastClosed || !d.finalized) {
                // B0: where the next session's program area starts, and the latest lead-out.
                std::int32_t next =
                    leadOut + (session == 1 ? kCdFirstLeadOut : kCdLaterLeadOut) + kCdLeadIn + kCdPreGap;
                auto n = toMsf(next);
                auto mx = toMsf(d.capacity);
                std::uint8_t b0a[3] = {n[0], n[1], n[2]};
                std::uint8_t b0p[3] = {mx[0], mx[1], mx[2]};
                add(session, 0x50 | ctl, 0xB0, b0a, b0p);
            }
            // C0 is written only in session 1 of a recordable disc. Its PMSF is the ATIP lead-in
            // start.
            if (session == 1 && !d.IsRom()) {
                auto li = toMsf(d.atipLeadIn);
                std::uint8_t c0a[3] = {0xA0, 0, 0};  // writing power from the ATIP
                std::uint8_t c0p[3] = {li[0], li[1], li[2]};
                add(session, 0x50 | ctl, 0xC0, c0a, c0p);
            }
        }
    }
    // The length is filled in last, once every descriptor has been appended, and it excludes its
    // own two bytes.
    Put16(&out[0], static_cast<std::uint32_t>(out.size() - 2));
    c.Respond(out.data(), out.size(), allocation);
}

void Recorder::ReadCapacity(Command& c) {
    std::uint8_t out[8];
    // A negative last readable block is reported as 0. The allocation is fixed at the 8 bytes of
    // the answer.
    Put32(out, static_cast<std::uint32_t>(std::max(0, state_.disc->LastReadableBlock())));
    Put32(out + 4, kSectorSize);
    c.Respond(out, sizeof out, 8);
}

void Recorder::ReadFormatCapacities(Command& c) {
    std::uint32_t allocation = Alloc10(c.cdb);
    const Disc& d = *state_.disc;
    // The 12 bytes are the list header plus the current/maximum descriptor. Each formattable
    // descriptor appended after them is 8 bytes: a block count, the format type shifted into bits
    // 7-2, and a 24-bit parameter.
    std::vector<std::uint8_t> out(12, 0);
    auto descriptor = [&](std::uint32_t blocks, std::uint8_t typeByte, std::uint32_t param) {
        std::uint8_t desc[8];
        Put32(desc, blocks);
        desc[4] = typeByte;
        Put24(desc + 5, param);
        out.insert(out.end(), desc, desc + 8);
    };
    auto cap = static_cast<std::uint32_t>(d.capacity);
    // Current/maximum descriptor: 01b unformatted or blank, 10b formatted.
    std::uint8_t current = 0x02;
    // BD: the formats with spare areas of 4096, 12288 (the default) and
    // 20480 clusters per layer, and the one without (parameter: the block length).
    const auto layers = static_cast<std::uint32_t>(d.Layers());
    const std::int32_t raw = d.BdRawBlocks();
    // bdSpares adds one descriptor for each spare size, in the order default, large, small. Each
    // size is scaled by the layer count, and the spare blocks are subtracted from the raw block
    // count.
    auto bdSpares = [&](std::uint8_t type) {
        for (std::uint32_t clusters : {kBdSpareDefault, kBdSpareLarge, kBdSpareSmall})
            descriptor(static_cast<std::uint32_t>(raw - d.BdSpareBlocks(clusters * layers)), type << 2,
                       clusters * layers);
    };
    switch (d.kind) {
    case MediaKind::DvdPlusRw:
        current = d.formatted ? 0x02 : 0x01;
        descriptor(cap, 0x26 << 2, 0);
        break;
    case MediaKind::BdRe:
    case MediaKind::BdReDl:
        current = d.formatted ? 0x02 : 0x01;
        // On BD-RE the default spare size is listed twice: once as type 0 and again through
        // bdSpares with type 0x30.
        descriptor(static_cast<std::uint32_t>(raw - d.BdSpareBlocks(kBdSpareDefault * layers)), 0x00,
                   kBdSpareDefault * layers);
        bdSpares(0x30);
        descriptor(static_cast<std::uint32_t>(raw), 0x31 << 2, kSectorSize);
        break;
    case MediaKind::BdR:
    case MediaKind::BdRDl:
        // Spare areas are chosen on a blank disc only; afterwards the current descriptor alone.
        current = d.spare > 0 || !d.IsBlank() ? 0x02 : 0x01;
        if (d.IsBlank() && d.spare == 0) {
            descriptor(static_cast<std::uint32_t>(raw - d.BdSpareBlocks(kBdSpareDefault * layers)), 0x00,
                       kBdSpareDefault * layers);
            bdSpares(0x32);
        }
        break;
    case MediaKind::DvdRw:
        // A sequential DVD-RW reports itself as unformatted. The 0x13 descriptor appears only in
        // restricted overwrite mode and counts the blocks past the written end rounded up to an
        // ECC block.
        current = d.dvdRwSequential ? 0x01 : 0x02;
        descriptor(cap, 0x00, kSectorSize);
        descriptor(cap, 0x10 << 2, kDvdEccBlock);
        if (!d.dvdRwSequential) {
            std::int32_t nwa = (d.writtenEnd + kDvdEccBlock - 1) / kDvdEccBlock * kDvdEccBlock;
            descriptor(static_cast<std::uint32_t>(d.capacity - nwa), 0x13 << 2, kDvdEccBlock);
        }
        descriptor(cap, 0x15 << 2, kDvdEccBlock);
        break;
    case MediaKind::DvdRam:
        descriptor(cap, 0x00, kSectorSize);
        descriptor(cap, 0x01 << 2, kSectorSize);
        break;
    default:
        // Other media list no formattable descriptors. Pressed or written discs report formatted,
        // and blank ones unformatted.
        current = d.IsRom() || !d.IsBlank() ? 0x02 : 0x01;
        if (d.IsRom()) cap = static_cast<std::uint32_t>(d.capacity);
        break;
    }
    Put32(&out[4], cap);
    out[8] = current;
    Put24(&out[9], kSectorSize);
    // Byte 3 counts everything after the header. For example, DVD-RAM has 12 + 16 = 28 bytes, so
    // it reports 24.
    out[3] = static_cast<std::uint8_t>(out.size() - 4);
    c.Respond(out.data(), out.size(), allocation);
}

void Recorder::ReadBufferCapacity(Command& c) {
    bool blocks = c.cdb[1] & 0x01;
    std::uint32_t allocation = Alloc10(c.cdb);
    // The buffer counts as wholly free unless real-time emulation is on and the medium is usable.
    // In that case the free space is computed from the current time and the byte rate, and a
    // reported underrun is charged to the open track.
    std::uint64_t size = buffer_.Size();
    std::uint64_t free = size;
    if (RealTime() && MediumUsable()) {
        bool underrun = false;
        free = buffer_.Free(Clock().NowUs(), BytesPerSecond(), &underrun);
        if (underrun) {
            Disc& d = *state_.disc;
            NoteUnderrun(d, d.OpenTrack());
        }
    }
    std::uint8_t out[12] = {};
    Put16(out, 10);
    // The block form sets bit 0 of byte 3 and fills only the free space, divided by the sector
    // size. For example, with 2048-byte sectors, 1048576 free bytes give 512. The byte form
    // reports size and free in bytes, truncated to 32 bits.
    if (blocks) {
        out[3] = 0x01;
        Put32(out + 8, static_cast<std::uint32_t>(free / kSectorSize));
    } else {
        Put32(out + 4, static_cast<std::uint32_t>(size));
        Put32(out + 8, static_cast<std::uint32_t>(free));
    }
    c.Respond(out, sizeof out, allocation);
}

void Recorder::GetPerformance(Command& c) {
    std::uint8_t dataType = c.cdb[1] & 0x1F;
    std::uint32_t maxDescriptors = Get16(c.cdb + 8);
    std::uint8_t type = c.cdb[10];
    // The allocation is derived, not read: an 8-byte header plus 16 bytes per requested
    // descriptor. For example, 4 descriptors give 72.
    std::uint32_t allocation = maxDescriptors * 16 + 8;
    // Type 3 is answered without a usable medium; every other type first goes through CheckMedium.
    if (!MediumUsable() && type != 0x03) {
        CheckMedium(c);
        return;
    }
    std::vector<std::uint8_t> out(8, 0);
    if (type == 0x00) {
        // Nominal performance: one descriptor from the start to the end of the disc.
        bool write = dataType & 0x04;
        std::uint8_t desc[16];
        std::uint32_t speed = write ? CurrentWriteSpeed() : CurrentReadSpeed();
        Put32(desc, 0);
        Put32(desc + 4, speed);
        Put32(desc + 8, static_cast<std::uint32_t>(std::max(0, state_.disc->capacity - 1)));
        Put32(desc + 12, speed);
        out[4] = write ? 0x02 : 0x00;
        // With a maximum of 0 descriptors the header is still returned, but without the
        // descriptor.
        if (maxDescriptors > 0) out.insert(out.end(), desc, desc + 16);
    } else if (type == 0x03) {
        // Type 3 gives one descriptor per write speed, up to the requested maximum. Each has an
        // end LBA of the capacity (0 without a usable medium), the maximum read speed and the
        // write speed. With a maximum of 2 and four speeds, only the first two are sent.
        std::uint32_t end = MediumUsable() ? static_cast<std::uint32_t>(state_.disc->capacity) : 0;
        std::uint32_t n = 0;
        for (std::uint32_t s : WriteSpeeds()) {
            if (n++ >= maxDescriptors) break;
            std::uint8_t desc[16] = {};
            Put32(desc + 4, end);
            Put32(desc + 8, MaxReadSpeed());
            Put32(desc + 12, s);
            out.insert(out.end(), desc, desc + 16);
        }
    } else {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    // The header length excludes its own four bytes.
    Put32(&out[0], static_cast<std::uint32_t>(out.size() - 4));
    c.Respond(out.data(), out.size(), allocation);
}

}  // namespace corvana::vrec
