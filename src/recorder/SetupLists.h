// Fixed parameter lists of the write set-up: FORMAT UNIT lists, the
// performance descriptor of SET STREAMING and the DVD-R time stamp.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

namespace corvana {

using FormatList = std::array<std::uint8_t, 12>;

// Blanking by formatting.
inline constexpr FormatList kFormatDvdRamFull = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22,
                                                 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
inline constexpr FormatList kFormatDvdPlusRwBlank = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23,
                                                     0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
// Preparing a rewritable DVD for writing.
inline constexpr FormatList kFormatDvdRwSequential = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00,
                                                      0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
inline constexpr FormatList kFormatDvdRwRestricted = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                                      0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
inline constexpr FormatList kFormatDvdRwRetry = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                                 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
// Background format of a blank DVD+RW before the first write.
inline constexpr FormatList kFormatDvdPlusRwBackground = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23,
                                                          0x05, 0x40, 0x98, 0x00, 0x00, 0x00};

constexpr std::uint8_t kFormatUnitWithList = 0x11;  // FmtData, format code 001b

using PerformanceDescriptor = std::array<std::uint8_t, 28>;

struct Performance {
    std::uint32_t startLba = 0;
    std::uint32_t endLba = 0;
    std::uint32_t readSize = 0;   // kB per readTime
    std::uint32_t readTime = 0;   // ms
    std::uint32_t writeSize = 0;  // kB per writeTime
    std::uint32_t writeTime = 0;  // ms
};

// SET STREAMING type 0 descriptor, flags 0.
PerformanceDescriptor MakePerformanceDescriptor(const Performance& p);

// The descriptor sent to DVD-R before writing: the fixed one (write size
// 1,418 KB per second, about 1X) with the write size of the chosen speed, as
// the other streamed DVD media get it. At 1X or below, or with no speed
// chosen (0), it is the fixed descriptor itself.
PerformanceDescriptor DvdRPerformanceDescriptor(unsigned writeSpeed = 0);

// Streaming size in kB for a speed in kB/s (speed x 1440.25 / 1385, rounded).
std::uint32_t StreamingSizeForSpeed(unsigned speed);

using TimeStampList = std::array<std::uint8_t, 22>;

// SEND DVD STRUCTURE time stamp list for a local date and time.
TimeStampList MakeTimeStampList(const std::tm& local);

}  // namespace corvana
