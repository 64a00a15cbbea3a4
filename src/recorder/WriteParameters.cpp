/*
 * Derives the write parameters page for one write from a copy of the drive's current page, then
 * wraps it for MODE SELECT. BuildWriteParametersPage first sets a base write type for the media,
 * then applies the session and flag bits from the request. Later per-media blocks then overwrite
 * earlier choices, so the order of the blocks decides the result. WriteParametersList puts the
 * finished page behind a zeroed header.
 */
#include "recorder/WriteParameters.h"

#include "recorder/DiscResponses.h"
#include "recorder/MediaTables.h"

#include <algorithm>

namespace corvana {

namespace {

// Stores the size big-endian in page bytes 10-13.
void SetPacketSize(WriteParamsPage& p, std::uint32_t size) { PutBe32(p.data() + 10, size); }

}  // namespace

WriteParamsPage BuildWriteParametersPage(const WriteParamsPage& current, const WriteParametersRequest& r) {
    WriteParamsPage p = current;
    const unsigned m = r.mediaType;
    p[1] = 50;
    if (m == kMediaDvdR) {
        p[2] = 0x60;  // incremental, link size valid
        p[3] = 0xE5;
        p[5] = 16;
        SetPacketSize(p, 16);
    } else {
        p[2] = 0x01;  // track at once
        p[3] = 0x04;
        p[5] = 0;
        SetPacketSize(p, 0);
    }
    p[4] = 8;  // Mode 1, 2048 bytes
    if (m == kMediaDvdPlusRw || m == kMediaDvdPlusR) {
        p[2] = 0x22;
        p[3] |= 0xC0;
    }
    if (r.linkSizeValidQuirk) p[2] |= 0x20;

    if (m == kMediaDvdR || m == kMediaDvdRw || IsDvdRw(m) || m == kMediaDvdPlusR) {
        p[3] |= 0xE0;
    } else if (!r.testWrite && !r.finalizeDisc) {
        p[3] |= 0xC0;  // next session allowed
    } else if ((p[3] & 0xC0) == 0xC0) {
        p[3] &= 0x3F;
    }

    if (r.canUnderrunProtect && r.underrunProtection)
        p[2] |= 0x40;
    else
        p[2] &= ~0x40;
    if (r.canTestWrite && r.testWrite)
        p[2] |= 0x10;
    else
        p[2] &= ~0x10;
    // Bytes 6-9 are zeroed whatever the drive returned in them.
    p[6] = p[7] = p[8] = p[9] = 0;

    // DVD-RW keeps only the test-write bit (0x10) of byte 2, dropping the underrun bit and
    // anything set above.
    if (IsDvdRw(m)) {
        p[2] = 0x20 | (p[2] & 0x10);
        p[3] = 0xC5;
        p[5] = 16;
    }
    // For DVD+R, byte 3 goes 0x04, then 0xC4, then 0xE4, and is finally fixed here at 0xC4.
    if (m == kMediaDvdPlusR) {
        p[3] = 0xC4;
        SetPacketSize(p, 16);
    }
    if (m == kMediaDvdPlusRDl) {
        p[2] = (p[2] & 0xF0) | 0x22;
        p[3] = (p[3] & 0xD0) | 0x04;
        p[5] = 0;
        SetPacketSize(p, 0);
        p[3] = r.closeDisc ? (p[3] | 0xC0) : (p[3] & 0x3F);
    } else if (r.underrunProtection && r.capabilitiesBufe) {
        p[2] |= 0x40;
    }
    // DVD+RW byte 3 is replaced outright, so the 0xC0 set for it earlier does not survive.
    if (m == kMediaDvdPlusRw) {
        p[3] = 0x04;
        p[5] = 16;
    }
    // Their border close finalises the disc when no next session is allowed.
    if (r.lastSession && (m == kMediaDvdR || m == kMediaDvdRwSequential)) p[3] &= 0x3F;
    PutBe16(p.data() + 14, 150);
    return p;
}

std::array<std::uint8_t, kWriteParametersListSize> WriteParametersList(const WriteParamsPage& page) {
    std::array<std::uint8_t, kWriteParametersListSize> list{};
    // 8 + 52 = 60 bytes; page bytes 52-53 are not copied.
    std::copy_n(page.begin(), 52, list.begin() + 8);
    return list;
}

}  // namespace corvana
