/*
 * Builds the byte lists that the write set-up sends to the drive: a SET STREAMING performance
 * descriptor, a DVD-R descriptor scaled to the chosen speed, and a time stamp list of ASCII
 * digits. Numeric fields are stored big-endian.
 */
#include "recorder/SetupLists.h"

#include "recorder/DiscResponses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvana {

PerformanceDescriptor MakePerformanceDescriptor(const Performance& p) {
    // Bytes 0 to 3 stay zero, and the six fields follow at 4-byte steps up to byte 27.
    PerformanceDescriptor d{};
    PutBe32(d.data() + 4, p.startLba);
    PutBe32(d.data() + 8, p.endLba);
    PutBe32(d.data() + 12, p.readSize);
    PutBe32(d.data() + 16, p.readTime);
    PutBe32(d.data() + 20, p.writeSize);
    PutBe32(d.data() + 24, p.writeTime);
    return d;
}

PerformanceDescriptor DvdRPerformanceDescriptor(unsigned writeSpeed) {
    constexpr std::uint32_t kFixedWriteSize = 0x0000058A;
    constexpr unsigned kDvd1X = 1385;
    // Above 1X, the streamed size for the speed replaces the fixed size only when it is larger. At
    // 5540 kB/s it is 5540 x 1440.25 / 1385 = 5761, so 5761 is sent.
    const std::uint32_t writeSize =
        writeSpeed <= kDvd1X ? kFixedWriteSize : std::max(kFixedWriteSize, StreamingSizeForSpeed(writeSpeed));
    return MakePerformanceDescriptor({0, 0x0023127F, 0x0000ABBD, 1000, writeSize, 1000});
}

std::uint32_t StreamingSizeForSpeed(unsigned speed) {
    return static_cast<std::uint32_t>(std::nearbyint(speed * 1440.25 / 1385.0));
}

TimeStampList MakeTimeStampList(const std::tm& t) {
    TimeStampList list{};
    PutBe16(list.data(), 20);
    char text[32];
    // Each field is taken modulo its width, so the text is always exactly 14 digits. Only those
    // digits are copied, to bytes 8 to 21, which leaves bytes 2 to 7 zero and drops the
    // terminator.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", (t.tm_year + 1900) % 10000, (t.tm_mon + 1) % 100,
                  t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    for (int i = 0; i < 14; ++i) list[8 + i] = static_cast<std::uint8_t>(text[i]);
    return list;
}

}  // namespace corvana
