// Big-endian field access and CD address arithmetic used by every response
// builder of the virtual recorder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvana::vrec {

inline void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void Put24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline std::uint32_t Get16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
inline std::uint32_t Get24(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}
inline std::uint32_t Get32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct Msf {
    int minute = 0;
    int second = 0;
    int frame = 0;
};

// LBA 0 is MSF 00:02:00; lead-in addresses (negative LBAs) map to minutes 90
// and above, as the Q sub-channel counts them.
inline Msf LbaToMsf(std::int32_t lba) {
    std::int64_t n = lba >= -150 ? std::int64_t(lba) + 150 : std::int64_t(lba) + 450150;
    Msf m;
    m.minute = static_cast<int>(n / 4500);
    m.second = static_cast<int>((n / 75) % 60);
    m.frame = static_cast<int>(n % 75);
    return m;
}
inline std::int32_t MsfToLba(int minute, int second, int frame) {
    std::int32_t n = (minute * 60 + second) * 75 + frame;
    return minute < 90 ? n - 150 : n - 450150;
}
// An address field of a response: four bytes 00 M S F.
inline void PutMsf(std::uint8_t* p, std::int32_t lba) {
    Msf m = LbaToMsf(lba);
    p[0] = 0;
    p[1] = static_cast<std::uint8_t>(m.minute);
    p[2] = static_cast<std::uint8_t>(m.second);
    p[3] = static_cast<std::uint8_t>(m.frame);
}
inline void PutAddress(std::uint8_t* p, std::int32_t lba, bool msf) {
    if (msf)
        PutMsf(p, lba);
    else
        Put32(p, static_cast<std::uint32_t>(lba));
}

}  // namespace corvana::vrec
