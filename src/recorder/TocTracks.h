// Track layout of a disc read from its table of contents, for drives that do
// not answer READ TRACK INFORMATION (read-only drives, older drives, some USB
// bridges). Only the lengths the drive states inside its answers are trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvana {

struct TocTrack {
    std::uint8_t number = 0;
    std::uint8_t session = 0;
    std::uint8_t control = 0;  // ADR/control nibble of the TOC entry
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// The answers the table is built from; an empty vector is an answer the drive
// did not give.
struct TocAnswers {
    std::vector<std::uint8_t> formatted;          // format 0, LBA addresses
    std::vector<std::uint8_t> sessions;           // format 1, LBA addresses
    std::vector<std::uint8_t> fullToc;            // format 2 (CD only)
    std::optional<std::uint32_t> capacityBlocks;  // READ CAPACITY: last LBA + 1
};

// Tracks with their sessions, start addresses and sizes: sizes run to the next
// track of the same session or to the session's lead-out (full TOC), else to
// the next track or the disc's lead-out, else to the capacity. Without a usable
// format 0 answer and with a capacity, the disc is one track in one session.
std::vector<TocTrack> TracksFromToc(const TocAnswers& answers);

// The bytes of a READ TOC answer that its own data length covers.
std::size_t TocAnswerLength(const std::uint8_t* answer, std::size_t received);

}  // namespace corvana
