// The kinds of disc the recorder takes and their fixed properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::vrec {

enum class MediaKind {
    CdRom,
    CdR,
    CdRw,
    DvdRom,
    DvdR,
    DvdRw,  // restricted overwrite or sequential, see Disc::dvdRwSequential
    DvdRam,
    DvdPlusR,
    DvdPlusRw,
    DvdPlusRDl,
    BdRom,
    BdR,  // sequential recording (SRM), with or without spare areas
    BdRDl,
    BdRe,
    BdReDl,
};

enum class MediaFamily { Cd, Dvd, Bd };

struct MediaTraits {
    MediaKind kind;
    const char* name;       // the tool's name (cd-r, dvd+rw ...)
    const char* display;    // shown by `status`
    std::uint16_t profile;  // current profile of GET CONFIGURATION
    MediaFamily family;
    bool rom;                   // pressed: read only
    bool erasable;              // disc information "Erasable" bit
    bool sequential;            // written at the next writable address only
    std::int32_t capacity;      // default user blocks (CD: last possible lead-out start; BD-RE: formatted)
    std::uint32_t maxWriteKbs;  // the disc's rated maximum write speed
};

const MediaTraits& Traits(MediaKind kind);
std::string_view MediaName(MediaKind kind);
// Accepts the tool's names; "dvd-rw" is the restricted-overwrite state,
// "dvd-rw-seq" the sequential one (the second result).
std::optional<MediaKind> ParseMediaName(std::string_view name, bool* dvdRwSequential = nullptr);

constexpr std::uint16_t kProfileNone = 0x0000;
constexpr std::uint16_t kProfileCdRom = 0x0008;
constexpr std::uint16_t kProfileCdR = 0x0009;
constexpr std::uint16_t kProfileCdRw = 0x000A;
constexpr std::uint16_t kProfileDvdRom = 0x0010;
constexpr std::uint16_t kProfileDvdR = 0x0011;
constexpr std::uint16_t kProfileDvdRam = 0x0012;
constexpr std::uint16_t kProfileDvdRwRo = 0x0013;
constexpr std::uint16_t kProfileDvdRwSeq = 0x0014;
constexpr std::uint16_t kProfileDvdPlusRw = 0x001A;
constexpr std::uint16_t kProfileDvdPlusR = 0x001B;
constexpr std::uint16_t kProfileDvdPlusRDl = 0x002B;
constexpr std::uint16_t kProfileBdRom = 0x0040;
constexpr std::uint16_t kProfileBdRSrm = 0x0041;
constexpr std::uint16_t kProfileBdRe = 0x0043;

// Speed units in kB/s (k = 1000): CD 1x is 75 sectors of 2352 bytes a second.
constexpr double kCdSpeedUnit = 176.4;
constexpr std::uint32_t kDvdSpeedUnit = 1385;
constexpr std::uint32_t kBdSpeedUnit = 4495;

// ATIP lead-in start of the default CD media, 97:34:23.
constexpr std::int32_t kDefaultAtipLeadIn = -11077;

}  // namespace corvana::vrec
