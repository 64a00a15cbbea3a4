// A scripted recorder for the drive-object tests: mode pages 2Ah (default and
// current), 05h and 30h, GET CONFIGURATION features, and a log of MODE SELECT.
#pragma once

#include "FakeDrives.h"

#include <map>
#include <set>

namespace corvana::testing {

struct CapabilityValues {
    std::uint8_t byte2 = 0, byte3 = 0, byte4 = 0;
    std::uint16_t maxRead = 0, bufferKiB = 0, currentRead = 0, maxWrite = 0, currentWrite = 0;
};

// A 2Ah page of 28 bytes with big-endian speeds.
inline std::vector<std::uint8_t> CapabilitiesPageBytes(const CapabilityValues& v) {
    std::vector<std::uint8_t> p(28, 0);
    p[0] = 0x2A;
    p[1] = 26;
    p[2] = v.byte2;
    p[3] = v.byte3;
    p[4] = v.byte4;
    auto put = [&](std::size_t at, std::uint16_t value) {
        p[at] = static_cast<std::uint8_t>(value >> 8);
        p[at + 1] = static_cast<std::uint8_t>(value);
    };
    put(8, v.maxRead);
    put(12, v.bufferKiB);
    put(14, v.currentRead);
    put(18, v.maxWrite);
    put(20, v.currentWrite);
    return p;
}

// A MODE SENSE (10) answer with the page at the given offset: 16 behind a block
// descriptor, 8 behind the plain header, 7 for drives that get it wrong.
inline std::vector<std::uint8_t> ModeAnswer(const std::vector<std::uint8_t>& page, int pageAt) {
    std::vector<std::uint8_t> a(static_cast<std::size_t>(pageAt) + page.size(), 0);
    const std::size_t dataLength = a.size() - 2;
    a[0] = static_cast<std::uint8_t>(dataLength >> 8);
    a[1] = static_cast<std::uint8_t>(dataLength);
    if (pageAt == 16) a[7] = 8;
    std::copy(page.begin(), page.end(), a.begin() + pageAt);
    return a;
}

// Page 05h as a drive reports it (52 bytes).
inline std::vector<std::uint8_t> WriteParametersPageBytes() {
    std::vector<std::uint8_t> p(52, 0);
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = 0x61;  // BUFE, TAO
    p[3] = 0xC5;  // multi-session, FP, track mode 5
    p[4] = 0x08;  // mode 1
    p[8] = 0x20;
    p[9] = 0x11;
    for (std::size_t i = 10; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(0x80 + i);
    return p;
}

class RecorderModel : public FakeDrive {
public:
    CapabilityValues defaults, current;
    int pageAt = 8;  // where this drive puts its pages
    bool defaultPageFails = false;
    bool currentPageFails = false;
    bool hasPage30 = false;
    bool hasPage05 = true;
    std::set<std::uint8_t> rejectedWriteTypes;
    std::map<std::uint16_t, std::uint8_t> features;  // feature -> descriptor byte 4
    std::vector<std::vector<std::uint8_t>> modeSelects;

    RecorderModel() {
        On(0x5A, [this](const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length) {
            const std::uint8_t page = cdb[2] & 0x3F;
            const bool defaultValues = (cdb[2] & 0xC0) == 0x80;
            if (page == 0x2A) {
                if (defaultValues ? defaultPageFails : currentPageFails) return CheckCondition(5, 0x24, 0);
                return Answer(ModeAnswer(CapabilitiesPageBytes(defaultValues ? defaults : current), pageAt), data,
                              length);
            }
            if (page == 0x30 && hasPage30) {
                std::vector<std::uint8_t> vendor(20, 0);
                vendor[0] = 0x30;
                vendor[1] = 18;
                return Answer(ModeAnswer(vendor, pageAt), data, length);
            }
            if (page == 0x05 && hasPage05) return Answer(ModeAnswer(WriteParametersPageBytes(), pageAt), data, length);
            return CheckCondition(5, 0x24, 0);
        });
        On(0x55, [this](const std::uint8_t*, std::uint8_t* data, std::uint32_t length) {
            modeSelects.emplace_back(data, data + length);
            if (length > 10 && rejectedWriteTypes.count(data[10] & 0x0F)) return CheckCondition(5, 0x26, 0);
            return ScsiReply{};
        });
        On(0x46, [this](const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length) {
            const std::uint16_t feature = static_cast<std::uint16_t>((cdb[2] << 8) | cdb[3]);
            std::vector<std::uint8_t> a(8, 0);
            a[7] = 0x12;  // current profile CD-R
            auto it = features.find(feature);
            if (it != features.end()) {
                a.insert(a.end(), {static_cast<std::uint8_t>(feature >> 8), static_cast<std::uint8_t>(feature), 0x05,
                                   0x04, it->second, 0, 0, 0});
            }
            a[3] = static_cast<std::uint8_t>(a.size() - 4);
            return Answer(a, data, length);
        });
    }
};

}  // namespace corvana::testing
