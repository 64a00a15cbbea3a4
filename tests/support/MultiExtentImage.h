// A small ISO 9660 image whose files are recorded in several extents (the
// multi-extent flag on every record but the last), as level 3 allows for
// files of any size: extents of a few sectors show what the readers do
// with a file of 4 GiB and more without writing gigabytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace corvana::testsupport {

struct ExtentFile {
    std::string id;                    // "BIG.BIN;1"
    std::vector<std::uint32_t> parts;  // bytes of each extent; all but the last whole sectors
    std::string content;               // filled by MakeMultiExtentImage
};

// Writes the image (primary descriptor, path tables, root, then each file's
// extents one after the other) to path; each file's content is a pattern
// of its own. Optionally a Joliet tree naming the same extents.
inline bool MakeMultiExtentImage(const std::string& path, std::vector<ExtentFile>& files, bool joliet = false) {
    constexpr std::uint32_t kSector = 2048;
    constexpr std::uint32_t kRoot = 20, kJolietRoot = 21, kPathL = 22, kPathM = 23, kJPathL = 24, kJPathM = 25;
    constexpr std::uint32_t kData = 30;
    std::uint32_t next = kData;
    for (ExtentFile& f : files)
        for (std::uint32_t part : f.parts) next += (part + kSector - 1) / kSector;
    const std::uint32_t total = next;
    std::vector<std::uint8_t> img(std::size_t(total) * kSector, 0);
    auto at = [&](std::uint32_t sector) { return img.data() + std::size_t(sector) * kSector; };
    auto both16 = [](std::uint8_t* p, std::uint16_t v) {
        p[0] = p[3] = std::uint8_t(v);
        p[1] = p[2] = std::uint8_t(v >> 8);
    };
    auto both32 = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = std::uint8_t(v >> (8 * i));
    };
    const std::uint8_t date[7] = {126, 12, 13, 12, 0, 0, 0};
    auto record = [&](std::uint8_t* r, const std::string& id, std::uint32_t extent, std::uint32_t size,
                      std::uint8_t flags) {
        const std::size_t len = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        r[0] = std::uint8_t(len);
        both32(r + 2, extent);
        both32(r + 10, size);
        std::memcpy(r + 18, date, 7);
        r[25] = flags;
        both16(r + 28, 1);
        r[32] = std::uint8_t(id.size());
        std::memcpy(r + 33, id.data(), id.size());
        return len;
    };
    auto ucs2 = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) out += std::string{'\0', c};
        return out;
    };
    auto descriptor = [&](std::uint32_t sector, std::uint8_t type, std::uint32_t root, std::uint32_t pathL,
                          std::uint32_t pathM) {
        std::uint8_t* p = at(sector);
        p[0] = type;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        std::memset(p + 8, ' ', 64);
        std::memcpy(p + 40, "MULTI", 5);
        if (type == 2) {
            std::memset(p + 40, 0, 32);
            for (int i = 0; i < 16; ++i) p[40 + 2 * i + 1] = ' ';
            std::memcpy(p + 88, "\x25\x2F\x45", 3);
        }
        both32(p + 80, total);
        both16(p + 120, 1);
        both16(p + 124, 1);
        both16(p + 128, kSector);
        both32(p + 132, 10);
        p[140] = std::uint8_t(pathL);  // little-endian, < 256
        p[151] = std::uint8_t(pathM);  // big-endian, < 256
        record(p + 156, std::string(1, '\0'), root, kSector, 2);
        std::memset(p + 190, ' ', 623);
        p[881] = 1;
        // The path tables: the root only.
        std::uint8_t* l = at(pathL);
        l[0] = 1;
        l[2] = std::uint8_t(root);
        l[6] = 1;
        std::uint8_t* m = at(pathM);
        m[0] = 1;
        m[5] = std::uint8_t(root);
        m[7] = 1;
    };
    descriptor(16, 1, kRoot, kPathL, kPathM);
    std::uint32_t terminator = 17;
    if (joliet) {
        descriptor(17, 2, kJolietRoot, kJPathL, kJPathM);
        terminator = 18;
    }
    std::uint8_t* end = at(terminator);
    end[0] = 0xFF;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;

    for (std::uint32_t root : {kRoot, kJolietRoot}) {
        if (root == kJolietRoot && !joliet) continue;
        std::size_t pos = record(at(root), std::string(1, '\0'), root, kSector, 2);
        pos += record(at(root) + pos, std::string(1, '\1'), root, kSector, 2);
        std::uint32_t sector = kData;
        unsigned seed = 1;
        for (ExtentFile& f : files) {
            std::string content;
            for (std::size_t i = 0; i < f.parts.size(); ++i) {
                const std::uint32_t part = f.parts[i];
                const bool last = i + 1 == f.parts.size();
                const std::string id = root == kJolietRoot ? ucs2(f.id) : f.id;
                pos += record(at(root) + pos, id, sector, part, last ? 0 : 0x80);
                for (std::uint32_t b = 0; b < part; ++b) {
                    const char c = char('a' + (seed * 7 + b / 509) % 26);
                    at(sector)[b] = std::uint8_t(c);
                    content += c;
                }
                sector += (part + kSector - 1) / kSector;
                ++seed;
            }
            f.content = content;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    return bool(out);
}

}  // namespace corvana::testsupport
