// Decoding of the drive answers the disc queries use. Every function works on
// the raw big-endian bytes as the drive sent them, so it can be checked
// without a drive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/ByteOrder.h"

namespace corvana {

constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;  // "not applicable" in track fields

// READ TRACK INFORMATION answer (40 bytes asked), fields in host order.
struct TrackInformation {
    static constexpr std::size_t kSize = 40;
    std::uint16_t dataLength = 0;
    std::uint8_t trackNumber = 0;
    std::uint8_t sessionNumber = 0;
    std::uint8_t trackMode = 0;   // byte 5: damage, copy, track mode
    std::uint8_t dataMode = 0;    // byte 6: RT, blank, packet, FP, data mode
    std::uint8_t validFlags = 0;  // byte 7: LRA_V, NWA_V
    std::uint32_t trackStart = 0;
    std::uint32_t nextWritable = 0;
    std::uint32_t freeBlocks = 0;
    std::uint32_t fixedPacketSize = 0;
    std::uint32_t trackSize = 0;
    std::uint32_t lastRecorded = 0;

    static TrackInformation Parse(const std::uint8_t* bytes);
};

// READ DISC INFORMATION answer (56 bytes asked).
struct DiscInformation {
    static constexpr std::size_t kSize = 56;
    std::array<std::uint8_t, kSize> bytes{};

    bool Erasable() const { return (bytes[2] & 0x10) != 0; }
    std::uint8_t LastSessionState() const { return (bytes[2] >> 2) & 0x03; }
    std::uint8_t DiscStatus() const { return bytes[2] & 0x03; }
    // Sessions including an empty trailing one (bytes 9 and 4).
    unsigned SessionCount() const { return (unsigned{bytes[9]} << 8) | bytes[4]; }
    // Last track in the last session (bytes 11 and 6).
    unsigned LastTrackInLastSession() const { return (unsigned{bytes[11]} << 8) | bytes[6]; }
};

// Disc status values (READ DISC INFORMATION byte 2 bits 1-0).
enum : std::uint8_t { kDiscEmpty = 0, kDiscIncomplete = 1, kDiscComplete = 2, kDiscOther = 3 };

// READ FORMAT CAPACITIES (248 bytes asked): the block count of a 2048-byte
// format, preferring the current capacity, then the formattable descriptors.
std::uint32_t FormatCapacityBlocks(const std::uint8_t* answer);

// READ FORMAT CAPACITIES: the block count the drive offers for a format type
// (formattable descriptors only), or nothing when it offers none.
std::optional<std::uint32_t> OfferedFormatBlocks(const std::uint8_t* answer, std::size_t answerLength,
                                                 std::uint8_t formatType);

// READ FORMAT CAPACITIES: a formattable descriptor (BD formats carry a
// subtype in bits 1-0 of the type byte and the spare size as the parameter).
struct FormatOffer {
    std::uint32_t blocks = 0;
    std::uint8_t type = 0;
    std::uint32_t parameter = 0;
};
std::vector<FormatOffer> FormatOffers(const std::uint8_t* answer, std::size_t answerLength);
// BD format types: BD-RE with spare areas, BD-R (sequential recording) with spare areas.
inline constexpr std::uint8_t kBdReFormatWithSpares = 0x30;
inline constexpr std::uint8_t kBdRFormatWithSpares = 0x32;
// The current/maximum descriptor: blocks, and whether the disc is formatted (10b).
std::uint32_t CurrentFormatBlocks(const std::uint8_t* answer, bool* formatted);

// READ BUFFER CAPACITY answer (32 bytes asked).
struct BufferCapacity {
    std::uint32_t bufferLength = 0;
    std::uint32_t freeLength = 0;
    static BufferCapacity Parse(const std::uint8_t* answer);
};

// READ TOC format 4 (ATIP, MSF) answer: whether the disc is recordable and
// rewritable, and the last possible start of the lead-out in frames.
struct AtipInformation {
    bool recordable = false;
    bool rewritable = false;
    std::uint32_t leadOutFrames = 0;
    static AtipInformation Parse(const std::uint8_t* answer);
};

// Volume space size of an ISO 9660 primary or supplementary volume descriptor
// sector, or nothing when the sector holds neither.
std::optional<std::uint32_t> VolumeSpaceSize(const std::uint8_t* sector);

// Offset of a mode page in a MODE SENSE (10) answer: where the header's block
// descriptor length puts it when the page code is found there, else the first
// of offsets 16, 8 and 7 that holds the page code, else 8.
std::size_t FindModePage(const std::uint8_t* answer, std::size_t answerLength, std::uint8_t pageCode);

}  // namespace corvana
