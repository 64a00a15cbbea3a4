/*
 * Builds the Rock Ridge system-use bytes of one ISO 9660 directory record and lays out
 * continuation areas for what does not fit. BuildSystemUse writes every entry in a fixed order
 * into a scratch buffer. It then copies whole entries into the record until the room runs out,
 * leaves a CE entry there, and sends the rest to the continuation area, with a long NM split into
 * pieces. The caller then places that area with ContinuationAreas::Place and writes its position
 * into the CE entry with PutContinuation, so BuildSystemUse must run first. EffectivePosix and
 * RecordDateOfUnixTime prepare the attributes and dates a RockRidgeRecord carries.
 */
#include "isofs/RockRidge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "isofs/IsoBytes.h"

namespace corvana {
namespace {

using iso::PutBoth32;

constexpr char kErId[] = "IEEE_P1282";
constexpr char kErDescriptor[] = "THE IEEE P1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.";
constexpr char kErSource[] =
    "PLEASE CONTACT THE IEEE STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE P1282 SPECIFICATION.";
// The ER payload is the identifier, descriptor and source lengths plus the extension version after
// the 4-byte header, then the three strings without their terminating zero.
constexpr std::size_t kErLength = 8 + sizeof kErId - 1 + sizeof kErDescriptor - 1 + sizeof kErSource - 1;
// A 4-byte header plus five both-endian 32-bit fields of 8 bytes each: mode, links, owner, group
// and serial.
constexpr std::size_t kPxLength = 44;
// A header, a flag byte and three 7-byte dates.
constexpr std::size_t kTfLength = 5 + 3 * 7;
constexpr std::size_t kLinkLength = 12;  // CL, PL
// An entry's length byte tops out at 255, which bounds every NM and SL entry built below.
constexpr std::size_t kMaxEntry = 255;

// Writes the two signature bytes, the entry length and version 1, and returns where the payload
// begins; length must already count these 4 bytes.
std::uint8_t* Header(std::uint8_t* p, const char* sig, std::size_t length) {
    p[0] = static_cast<std::uint8_t>(sig[0]);
    p[1] = static_cast<std::uint8_t>(sig[1]);
    p[2] = static_cast<std::uint8_t>(length);
    p[3] = 1;
    return p + 4;
}

// The SL entries of a link target, one after the other into out; returns
// their total length. Each entry holds whole component records; a component
// too long for one entry is split with the component's continue flag.
std::size_t PutLinkEntries(const std::string& target, std::uint8_t* out, std::size_t* entryEnds,
                           std::size_t& entryCount) {
    // Component records first.
    std::array<std::uint8_t, 4096> comps{};
    // comps holds the component records back to back, and compEnds[i] is where record i ends, so
    // the packing step below cuts only between records.
    std::size_t clen = 0;
    std::array<std::size_t, 2048> compEnds{};
    std::size_t ncomps = 0;
    const auto addComponent = [&](std::uint8_t flags, std::string_view bytes) {
        do {
            // 248 keeps a component record (2 bytes plus data) within the 250 payload bytes an SL
            // entry has after its 5-byte head, so every record fits some entry. A 300-byte name
            // becomes a 248-byte record flagged 0x01 and a 52-byte one. The do-loop still emits
            // one empty record for root, "." and "..".
            const std::size_t n = std::min<std::size_t>(bytes.size(), 248);
            const bool more = n < bytes.size();
            comps[clen] = static_cast<std::uint8_t>(flags | (more ? 0x01 : 0));
            comps[clen + 1] = static_cast<std::uint8_t>(n);
            if (n > 0) std::memcpy(&comps[clen + 2], bytes.data(), n);
            clen += 2 + n;
            compEnds[ncomps++] = clen;
            bytes.remove_prefix(n);
        } while (!bytes.empty());
    };
    std::string_view rest = target;
    // A leading slash, however many, becomes one root component (flag 0x08).
    if (!rest.empty() && rest.front() == '/') {
        addComponent(0x08, {});
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Flags 0x02 and 0x04 mark current and parent. Empty parts from doubled or trailing
        // slashes are dropped, so "a//b/" gives two components.
        if (part == ".")
            addComponent(0x02, {});
        else if (part == "..")
            addComponent(0x04, {});
        else if (!part.empty())
            addComponent(0x00, part);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // Then as many whole component records per SL entry as fit.
    std::size_t written = 0, from = 0, c = 0;
    entryCount = 0;
    while (c < ncomps) {
        std::size_t to = c;
        while (to < ncomps && compEnds[to] - from <= kMaxEntry - 5) ++to;
        const std::size_t payload = compEnds[to - 1] - from;
        std::uint8_t* p = Header(out + written, "SL", 5 + payload);
        // This entry's own 0x01 flag says another SL entry carries more of the link.
        p[0] = to < ncomps ? 0x01 : 0x00;
        std::memcpy(p + 1, &comps[from], payload);
        written += 5 + payload;
        entryEnds[entryCount++] = written;
        from = compEnds[to - 1];
        c = to;
    }
    return written;
}

}  // namespace

// Without known attributes, a folder gets S_IFDIR|0755 and anything else a regular S_IFREG|0644.
// Portable drops the owners and keeps only whether any execute bit is set: a file with 0750
// becomes 0555, one with 0640 becomes 0444, and links get 0777.
PosixAttributes EffectivePosix(const PosixAttributes& posix, bool directory, RockRidgeOwners owners) {
    PosixAttributes p = posix;
    if (!p.Known()) p.Mode = directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    if (owners == RockRidgeOwners::Portable) {
        p.Uid = p.Gid = 0;
        if (S_ISDIR(p.Mode))
            p.Mode = S_IFDIR | 0555;
        else if (S_ISLNK(p.Mode))
            p.Mode = S_IFLNK | 0777;
        else
            p.Mode = S_IFREG | ((p.Mode & 0111) ? 0555 : 0444);
    }
    return p;
}

std::array<std::uint8_t, 7> RecordDateOfUnixTime(std::int64_t seconds) {
    // Years 1900..2155 are what the 7-byte form holds.
    constexpr std::int64_t kFirst = -2208988800LL, kLast = 5996851199LL;
    // Clamping keeps tm_year within 0..255 for its byte. tm_sec is capped at 59 because gmtime_r
    // may report a leap second as 60, and the last byte, the offset from GMT, is 0.
    const std::time_t t = static_cast<std::time_t>(std::clamp(seconds, kFirst, kLast));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {static_cast<std::uint8_t>(tm.tm_year),
            static_cast<std::uint8_t>(tm.tm_mon + 1),
            static_cast<std::uint8_t>(tm.tm_mday),
            static_cast<std::uint8_t>(tm.tm_hour),
            static_cast<std::uint8_t>(tm.tm_min),
            static_cast<std::uint8_t>(std::min(tm.tm_sec, 59)),
            0};
}

void BuildSystemUse(const RockRidgeRecord& r, std::size_t room, SystemUse& out) {
    // Every entry in order into one buffer, then split between the record
    // and the continuation area.
    std::array<std::uint8_t, 2400> all{};
    std::array<std::size_t, 64> ends{};  // end offsets of the entries
    std::size_t count = 0, len = 0;
    std::size_t nameAt = 0, nameEntries = 0;  // where NM starts, 0 or 1 entries (split later)
    // SP comes first in the root's "." record; its two check bytes and a skip count of 0 let
    // readers recognise the entries.
    if (r.rootDot) {
        std::uint8_t* p = Header(&all[len], "SP", 7);
        p[0] = 0xBE;
        p[1] = 0xEF;
        p[2] = 0;
        len += 7;
        ends[count++] = len;
    }
    {
        std::uint8_t* p = Header(&all[len], "PX", kPxLength);
        // Each value is stored in both byte orders within its 8 bytes; the link count and serial
        // fill the second and fifth slots.
        PutBoth32(p, r.posix.Mode);
        PutBoth32(p + 8, r.links);
        PutBoth32(p + 16, r.posix.Uid);
        PutBoth32(p + 24, r.posix.Gid);
        PutBoth32(p + 32, r.serial);
        len += kPxLength;
        ends[count++] = len;
    }
    {
        std::uint8_t* p = Header(&all[len], "TF", kTfLength);
        // The flags say which dates follow, and the dates follow in bit order: modification,
        // access, change.
        p[0] = 0x02 | 0x04 | 0x08;  // modification, access, attribute change
        std::memcpy(p + 1, r.modified.data(), 7);
        std::memcpy(p + 8, r.accessed.data(), 7);
        std::memcpy(p + 15, r.changed.data(), 7);
        len += kTfLength;
        ends[count++] = len;
    }
    for (const auto& [sig, extent] : {std::pair{"CL", r.childLink}, std::pair{"PL", r.parentLink}}) {
        if (!extent) continue;
        PutBoth32(Header(&all[len], sig, kLinkLength), *extent);
        len += kLinkLength;
        ends[count++] = len;
    }
    if (r.relocated) {
        Header(&all[len], "RE", 4);
        len += 4;
        ends[count++] = len;
    }
    // The NM built here is only valid when the name fits one entry. The split path below rebuilds
    // NM from r.name and never copies these bytes, which is why nameFitsOneEntry forces that path.
    if (!r.name.empty()) {
        // One NM of the whole name for now; the split below cuts it.
        nameAt = len;
        nameEntries = 1;
        std::uint8_t* p = Header(&all[len], "NM", 5 + r.name.size());
        p[0] = 0;
        std::memcpy(p + 1, r.name.data(), r.name.size());
        len += 5 + r.name.size();
        ends[count++] = len;
    }
    if (r.link) {
        std::array<std::size_t, 32> slEnds{};
        std::size_t n = 0;
        const std::size_t start = len;
        // A link may need several SL entries; each end offset is recorded so the split can move
        // them whole.
        len += PutLinkEntries(*r.link, &all[len], slEnds.data(), n);
        for (std::size_t i = 0; i < n; ++i) ends[count++] = start + slEnds[i];
    }
    // ER goes last in the root's "." record.
    if (r.rootDot) {
        std::uint8_t* p = Header(&all[len], "ER", kErLength);
        p[0] = sizeof kErId - 1;
        p[1] = sizeof kErDescriptor - 1;
        p[2] = sizeof kErSource - 1;
        p[3] = 1;
        std::memcpy(p + 4, kErId, sizeof kErId - 1);
        std::memcpy(p + 4 + sizeof kErId - 1, kErDescriptor, sizeof kErDescriptor - 1);
        std::memcpy(p + 4 + sizeof kErId - 1 + sizeof kErDescriptor - 1, kErSource, sizeof kErSource - 1);
        len += kErLength;
        ends[count++] = len;
    }

    out.moreLength = 0;
    out.ceAt = 0;
    // A long name may exceed one entry even when it would fit the record.
    const bool nameFitsOneEntry = r.name.size() + 5 <= kMaxEntry;
    // Everything fits the room, and the name needs only one NM: the record holds it all and no
    // continuation is made.
    if (len <= room && nameFitsOneEntry) {
        std::memcpy(out.main.data(), all.data(), len);
        out.mainLength = len;
    } else {
        // 28 bytes stay free for the CE entry after what the record holds.
        const std::size_t budget = room - kContinuationEntry;
        std::size_t m = 0, k = 0, start = 0;
        // Whole entries while they fit.
        for (; k < count; ++k) {
            const std::size_t size = ends[k] - start;
            // Entries keep their order. The first entry that does not fit, or NM, goes to the
            // continuation area together with everything after it, even when a later entry would
            // fit.
            const bool isName = nameEntries && start == nameAt;
            if (isName || m + size > budget) break;
            std::memcpy(&out.main[m], &all[start], size);
            m += size;
            start = ends[k];
        }
        out.ceAt = m;
        m += kContinuationEntry;
        std::uint8_t* more = out.more.data();
        std::size_t mlen = 0;
        for (; k < count; ++k) {
            const std::size_t size = ends[k] - start;
            if (nameEntries && start == nameAt) {
                // The name in pieces: the first in the record when room is
                // left there, the rest in the continuation area.
                std::string_view name = r.name;
                // left counts the record bytes still free, including the CE slot. With room 100
                // and PX 44 plus TF 26 in the record, m is 98 and left is 2, so the whole name
                // goes to the continuation area.
                const std::size_t left = budget + kContinuationEntry - m;
                // At least 6 bytes are needed: a 5-byte NM head and one character. The piece is
                // flagged 0x01 when more of the name follows.
                if (left >= 6) {
                    // The CE entry moves behind this piece.
                    const std::size_t n = std::min(name.size(), left - 5);
                    m -= kContinuationEntry;
                    std::uint8_t* p = Header(&out.main[m], "NM", 5 + n);
                    p[0] = n < name.size() ? 0x01 : 0x00;
                    std::memcpy(p + 1, name.data(), n);
                    m += 5 + n;
                    out.ceAt = m;
                    m += kContinuationEntry;
                    name.remove_prefix(n);
                }
                while (!name.empty()) {
                    // Pieces carry up to 250 characters each, so a 300-character name gives NM
                    // entries of 250 and 50, and only the first is flagged to continue.
                    const std::size_t n = std::min(name.size(), kMaxEntry - 5);
                    std::uint8_t* p = Header(more + mlen, "NM", 5 + n);
                    p[0] = n < name.size() ? 0x01 : 0x00;
                    std::memcpy(p + 1, name.data(), n);
                    mlen += 5 + n;
                    name.remove_prefix(n);
                }
            } else {
                std::memcpy(more + mlen, &all[start], size);
                mlen += size;
            }
            start = ends[k];
        }
        // Only the CE head is written here; PutContinuation fills in its block, offset and length
        // later.
        Header(&out.main[out.ceAt], "CE", kContinuationEntry);
        out.moreLength = mlen;
        out.mainLength = m;
    }
    // The record's length is even: a zero byte ends an odd area.
    if (out.mainLength % 2) out.main[out.mainLength++] = 0;
}

void PutContinuation(SystemUse& out, std::uint32_t block, std::uint32_t offset) {
    // Skips the 4-byte head; block, offset and length each take 8 bytes in both byte orders.
    std::uint8_t* p = &out.main[out.ceAt] + 4;
    PutBoth32(p, block);
    PutBoth32(p + 8, offset);
    PutBoth32(p + 16, static_cast<std::uint32_t>(out.moreLength));
}

void ContinuationAreas::Place(std::size_t length, std::uint32_t& sector, std::uint32_t& offset) {
    // An area never crosses a sector boundary. With 2000 bytes used, a 100-byte area starts the
    // next sector at offset 0.
    if (used_ + length > 2048) {
        ++sector_;
        used_ = 0;
    }
    sector = sector_;
    offset = static_cast<std::uint32_t>(used_);
    used_ += length;
}

}  // namespace corvana
