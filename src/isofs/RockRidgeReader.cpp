/*
 * Parses the SUSP and Rock Ridge entries of one ISO 9660 directory record into RockRidgeFields and
 * turns them into POSIX attributes. ReadSystemUse runs ReadArea over the record's own area, then
 * follows each CE entry by reading the sectors that cover it. The symbolic-link continuation state
 * is carried from one area to the next. Bad lengths, unusable continuations and overlong chains
 * set damaged rather than failing. RecordedTime converts TF dates through Seconds and
 * DaysFromCivil, and PosixOf settles the file type and fills in missing times.
 */
#include "isofs/RockRidgeReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "isofs/IsoBytes.h"

namespace corvana {
namespace {

constexpr std::size_t kSector = 2048;
// A continuation area is read whole; none of a sane writer is larger.
constexpr std::size_t kMaxContinuation = 8 * kSector;
// Bounds the number of CE hops, so a CE that points back into its own chain still ends.
constexpr int kMaxContinuations = 32;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so the leap day ends a year; era is a 400-year cycle, floored
    // for negative years. For 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> Seconds(int year, int month, int day, int hour, int minute, int second, int offset15) {
    // Only ranges are checked, not the days of each month; second 60 admits a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // offset15 counts 15-minute steps, and a value outside -48..52 is taken as 0. Subtracting it
    // gives UTC: 12:00 at offset 4 (+1 h) becomes 11:00 UTC.
    if (offset15 < -48 || offset15 > 52) offset15 = 0;
    const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t{offset15} * 15 * 60;
}

// Returns the value of n ASCII digits, or -1 if any byte is not a digit.
int Digits(const std::uint8_t* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

bool Is(const std::uint8_t* e, const char* sig) { return e[0] == sig[0] && e[1] == sig[1]; }

struct Continuation {
    std::uint32_t block = 0, offset = 0, length = 0;
};

// One area's entries into out; the area's CE, if any, into next.
void ReadArea(const std::uint8_t* p, std::size_t length, RockRidgeFields& out, std::optional<Continuation>& next,
              bool& linkContinues) {
    std::size_t pos = 0;
    // Each entry holds its own length at byte 2. pos moves past the entry before its type is
    // checked, so continue and unknown types still advance.
    while (pos + 4 <= length) {
        const std::uint8_t* e = p + pos;
        const std::size_t len = e[2];
        if (len < 4 || pos + len > length) {
            // Padding (zero bytes) ends an area; anything else is damage.
            if (e[0] != 0) out.damaged = true;
            break;
        }
        pos += len;
        // ST ends the area early.
        if (Is(e, "ST")) break;
        if (Is(e, "SP") && len >= 7 && e[4] == 0xBE && e[5] == 0xEF) {
            out.sp = true;
            // The skip count is only recorded here; it takes effect when a caller passes it to
            // ReadSystemUse.
            out.skip = e[6];
        } else if (Is(e, "CE") && len >= 28) {
            // CE fields are both-endian; the little-endian halves sit at payload offsets 0, 8 and
            // 16.
            next = Continuation{iso::Le32(e + 4), iso::Le32(e + 12), iso::Le32(e + 20)};
        } else if (Is(e, "ER") && len >= 8) {
            // e[4] is the identifier's length; clamping it to len - 8 keeps the view inside the
            // entry.
            const std::size_t idLen = std::min<std::size_t>(e[4], len - 8);
            const std::string_view id(reinterpret_cast<const char*>(e + 8), idLen);
            if (id == "RRIP_1991A" || id == "IEEE_P1282" || id == "IEEE_1282") out.rockRidgeId = true;
        } else if (Is(e, "RR")) {
            out.rockRidgeId = true;
        } else if (Is(e, "PX") && len >= 36) {
            out.any = out.px = true;
            out.mode = iso::Le32(e + 4);
            out.uid = iso::Le32(e + 20);
            out.gid = iso::Le32(e + 28);
        } else if (Is(e, "NM") && len >= 5) {
            out.any = true;
            // "." and ".." come as flags; such a name is no name of an entry.
            if (e[4] & 0x06) continue;
            if (!out.name) out.name.emplace();
            out.name->append(reinterpret_cast<const char*>(e + 5), len - 5);
            // Pieces are appended in the order read, across areas, and only the last piece's flag
            // counts.
            out.nameIncomplete = (e[4] & 0x01) != 0;
        } else if (Is(e, "TF") && len >= 5) {
            out.any = true;
            const std::uint8_t flags = e[4];
            const bool longForm = (flags & 0x80) != 0;
            // Bit 7 selects 17-byte digit dates over 7-byte binary ones. Every set bit 0..6 takes
            // a slot in bit order, but only modification (1), access (2) and change (3) are kept.
            const std::size_t size = longForm ? 17 : 7;
            std::size_t at = 5;
            for (int bit = 0; bit < 7; ++bit) {
                if (!(flags & (1u << bit))) continue;
                if (at + size > len) {
                    out.damaged = true;
                    break;
                }
                const auto t = RecordedTime(e + at, longForm);
                if (bit == 1) out.mtime = t;
                if (bit == 2) out.atime = t;
                if (bit == 3) out.ctime = t;
                at += size;
            }
        } else if (Is(e, "SL") && len >= 5) {
            out.any = true;
            if (!out.link) out.link.emplace();
            std::string& target = *out.link;
            std::size_t at = 5;
            while (at + 2 <= len) {
                const std::uint8_t cflags = e[at];
                const std::size_t clen = e[at + 1];
                if (at + 2 + clen > len) {
                    out.damaged = true;
                    break;
                }
                // A component continued from the one before joins it without a slash.
                if (!linkContinues && !target.empty() && target.back() != '/') target += '/';
                // A root component replaces everything gathered so far with "/".
                if (cflags & 0x02)
                    target += '.';
                else if (cflags & 0x04)
                    target += "..";
                else if (cflags & 0x08)
                    target = "/";
                else
                    target.append(reinterpret_cast<const char*>(e + at + 2), clen);
                linkContinues = (cflags & 0x01) != 0;
                at += 2 + clen;
            }
        } else if (Is(e, "RE")) {
            out.any = out.relocated = true;
        } else if (Is(e, "CL") && len >= 12) {
            out.any = true;
            out.childLink = iso::Le32(e + 4);
        } else if (Is(e, "PL") || Is(e, "PN") || Is(e, "SF")) {
            out.any = true;
        }
    }
}

}  // namespace

std::optional<std::int64_t> RecordedTime(const std::uint8_t* p, bool longForm) {
    if (!longForm) {
        // A zero year, month and day in the short form mean no date.
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) return std::nullopt;
        return Seconds(1900 + p[0], p[1], p[2], p[3], p[4], p[5], static_cast<std::int8_t>(p[6]));
    }
    const int year = Digits(p, 4), month = Digits(p + 4, 2), day = Digits(p + 6, 2);
    const int hour = Digits(p + 8, 2), minute = Digits(p + 10, 2), second = Digits(p + 12, 2);
    // Year 0 or non-digit bytes give no date; a bad month or day gives -1, which Seconds then
    // rejects.
    if (year <= 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    return Seconds(year, month, day, hour, minute, second, static_cast<std::int8_t>(p[16]));
}

void SystemUseArea(const std::uint8_t* record, std::size_t& offset, std::size_t& length) {
    const std::size_t len = record[0];
    const std::size_t idLen = record[32];
    // Byte 0 is the record length and byte 32 the identifier length. An even identifier length is
    // followed by a pad byte, so idLen 10 puts the area at 44 and idLen 1 puts it at 34.
    offset = 33 + idLen + (idLen % 2 == 0 ? 1 : 0);
    length = len > offset ? len - offset : 0;
}

void ReadSystemUse(const std::uint8_t* area, std::size_t length, std::size_t skip, SectorReader& disc,
                   std::uint32_t readableEnd, RockRidgeFields& out) {
    std::optional<Continuation> next;
    bool linkContinues = false;
    // skip applies to the record's own area only; continuation areas are read from their CE
    // offset.
    if (skip < length) ReadArea(area + skip, length - skip, out, next, linkContinues);
    std::vector<std::uint8_t> buffer;
    for (int hops = 0; next && hops < kMaxContinuations; ++hops) {
        const Continuation ce = *next;
        next.reset();
        const std::uint64_t end = std::uint64_t{ce.offset} + ce.length;
        // Whole sectors covering offset plus length are read: offset 2000 with length 100 ends at
        // 2100, which is two sectors.
        const std::uint64_t sectors = (end + kSector - 1) / kSector;
        const std::uint64_t last = std::uint64_t{ce.block} + sectors;
        // A zero length, an area past 8 sectors, block 0, a sector past 32 bits, or a place at or
        // beyond readableEnd marks damage and stops the chain.
        if (ce.length == 0 || end > kMaxContinuation || ce.block == 0 || last > 0xFFFFFFFFull ||
            (readableEnd != 0 && last > readableEnd)) {
            out.damaged = true;
            break;
        }
        buffer.resize(static_cast<std::size_t>(sectors) * kSector);
        if (!disc.ReadSectors(ce.block, static_cast<std::uint32_t>(sectors), buffer.data())) {
            out.damaged = true;
            break;
        }
        ReadArea(buffer.data() + ce.offset, ce.length, out, next, linkContinues);
    }
    if (next) out.damaged = true;  // a chain of continuations too long to be sane
    // A name whose last piece said more follows, and nothing did, is cut.
    if (out.nameIncomplete) out.name.reset();
}

PosixAttributes PosixOf(const RockRidgeFields& f, bool directory, std::int64_t recordTime) {
    PosixAttributes p;
    // Without PX the default attributes are returned, whatever else was read.
    if (!f.px) return p;
    p.Uid = f.uid;
    p.Gid = f.gid;
    std::uint32_t type = f.mode & S_IFMT;
    // The record's own kind wins over what PX claims; a link needs its
    // target, and what the tree cannot hold (devices, pipes, sockets) is
    // kept as a plain file.
    if (directory)
        type = S_IFDIR;
    else if (type == S_IFLNK && !f.link)
        type = S_IFREG;
    else if (type != S_IFLNK)
        type = S_IFREG;
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions.
    p.Mode = type | (f.mode & 07777);
    // A missing modification time falls back to the record's date; access and change fall back to
    // the modification time.
    p.MTime = f.mtime.value_or(recordTime);
    p.ATime = f.atime.value_or(p.MTime);
    p.CTime = f.ctime.value_or(p.MTime);
    return p;
}

}  // namespace corvana
