/*
 * Turns raw drive answers into host-order values: track information, format capacity lists, buffer
 * capacity, ATIP, an ISO 9660 volume descriptor and a mode page offset. Each function only reads
 * fixed offsets of the buffer it is given and never talks to a drive. The Parse functions do not
 * check length, so the caller must pass the full answer; only the format-list and mode-page
 * functions are bounded by a length.
 */
#include "recorder/DiscResponses.h"

#include <algorithm>
#include <cstring>

namespace corvana {

TrackInformation TrackInformation::Parse(const std::uint8_t* b) {
    TrackInformation t;
    t.dataLength = Be16(b);
    t.trackNumber = b[2];
    t.sessionNumber = b[3];
    t.trackMode = b[5];
    t.dataMode = b[6];
    t.validFlags = b[7];
    t.trackStart = Be32(b + 8);
    t.nextWritable = Be32(b + 12);
    t.freeBlocks = Be32(b + 16);
    t.fixedPacketSize = Be32(b + 20);
    t.trackSize = Be32(b + 24);
    t.lastRecorded = Be32(b + 28);
    return t;
}

std::uint32_t FormatCapacityBlocks(const std::uint8_t* a) {
    auto is2048 = [](const std::uint8_t* d) { return d[0] == 0x00 && d[1] == 0x00 && d[2] == 0x08 && d[3] == 0x00; };
    // Bytes 9-11 are the current descriptor's block length; 0x000800 means 2048-byte blocks.
    if (a[8] == 0x00 && a[9] == 0x00 && a[10] == 0x08 && a[11] == 0x00) return Be32(a + 4);
    // Failing that, it tries the first formattable descriptor at offset 12, whose parameter bytes
    // 17-19 give 2048 or match one other fixed pattern; otherwise it tries the second one at 20,
    // then falls back to the current count.
    if (is2048(a + 16) || (a[16] == 0x98 && a[17] == 0 && a[18] == 0 && a[19] == 0)) return Be32(a + 12);
    if (is2048(a + 24)) return Be32(a + 20);
    return Be32(a + 4);
}

std::optional<std::uint32_t> OfferedFormatBlocks(const std::uint8_t* a, std::size_t length, std::uint8_t formatType) {
    if (length < 4) return std::nullopt;
    // The end is bounded by both the buffer and the list length in byte 3 plus the 4-byte header:
    // with a[3] = 16 and length 248, end is 20, so only the descriptor at 12 is read.
    const std::size_t end = std::min<std::size_t>(length, 4u + a[3]);
    // The first descriptor (offset 4) is the current/maximum capacity.
    for (std::size_t at = 12; at + 8 <= end; at += 8)
        if ((a[at + 4] >> 2) == formatType) return Be32(a + at);
    return std::nullopt;
}

std::vector<FormatOffer> FormatOffers(const std::uint8_t* a, std::size_t length) {
    std::vector<FormatOffer> out;
    if (length < 4) return out;
    const std::size_t end = std::min<std::size_t>(length, 4u + a[3]);
    for (std::size_t at = 12; at + 8 <= end; at += 8)
        out.push_back({Be32(a + at), static_cast<std::uint8_t>(a[at + 4] >> 2),
                       (std::uint32_t(a[at + 5]) << 16) | (std::uint32_t(a[at + 6]) << 8) | a[at + 7]});
    return out;
}

std::uint32_t CurrentFormatBlocks(const std::uint8_t* a, bool* formatted) {
    // Bits 1-0 of the descriptor type byte hold the format state.
    if (formatted) *formatted = (a[8] & 0x03) == 0x02;
    return Be32(a + 4);
}

BufferCapacity BufferCapacity::Parse(const std::uint8_t* a) {
    BufferCapacity c;
    c.bufferLength = Be32(a + 4);
    c.freeLength = Be32(a + 8);
    // An all-ones free length is taken as the whole buffer being free.
    if (c.freeLength == 0xFFFFFFFFu) c.freeLength = c.bufferLength;
    return c;
}

AtipInformation AtipInformation::Parse(const std::uint8_t* a) {
    AtipInformation info;
    info.recordable = (a[6] & 0x80) != 0;
    info.rewritable = info.recordable && (a[6] & 0x40) != 0;
    // 4500 frames per minute and 75 per second: 79:59:74 gives 359999.
    info.leadOutFrames = std::uint32_t{a[12]} * 4500u + std::uint32_t{a[13]} * 75u + a[14];
    return info;
}

std::optional<std::uint32_t> VolumeSpaceSize(const std::uint8_t* s) {
    // The volume space size is a both-byte-order field, and its little-endian half sits at 80-83.
    if (std::memcmp(s + 1, "CD001", 5) != 0 || (s[0] != 1 && s[0] != 2)) return std::nullopt;
    return std::uint32_t{s[80]} | (std::uint32_t{s[81]} << 8) | (std::uint32_t{s[82]} << 16) |
           (std::uint32_t{s[83]} << 24);
}

std::size_t FindModePage(const std::uint8_t* a, std::size_t length, std::uint8_t pageCode) {
    auto holds = [&](std::size_t at) { return at < length && (a[at] & 0x3F) == pageCode; };
    if (length >= 8) {
        // An 8-byte header plus the block descriptor length in bytes 6-7; a length of 8 gives
        // offset 16.
        const std::size_t declared = 8 + Be16(a + 6);
        if (holds(declared)) return declared;
    }
    for (std::size_t at : {16u, 8u, 7u})
        if (holds(at)) return at;
    // 8 is returned even when no offset holds the page, so callers cannot tell that case from a
    // match at 8.
    return 8;
}

}  // namespace corvana
