// GET CONFIGURATION: the profile list and the feature descriptors of the drive,
// with the Current bits of the loaded disc.
#include <vector>

#include "vrec/RecorderCommand.h"

namespace corvana::vrec {
namespace {

struct Feature {
    std::uint16_t code;
    std::uint8_t version;
    bool persistent;
    bool current;
    std::vector<std::uint8_t> data;  // bytes after the 4-byte descriptor header
};

void Append(std::vector<std::uint8_t>& out, const Feature& f) {
    std::size_t at = out.size();
    out.resize(at + 4);
    Put16(&out[at], f.code);
    out[at + 2] = static_cast<std::uint8_t>((f.version << 2) | (f.persistent ? 2 : 0) | (f.current ? 1 : 0));
    out[at + 3] = static_cast<std::uint8_t>(f.data.size());
    out.insert(out.end(), f.data.begin(), f.data.end());
}

std::vector<std::uint16_t> Profiles(const DriveConfig& cfg) {
    std::vector<std::uint16_t> p;
    bool bd = cfg.dvd && cfg.bd;
    if (cfg.readOnly) {
        if (bd) p.push_back(kProfileBdRom);
        if (cfg.dvd) p.push_back(kProfileDvdRom);
        p.push_back(kProfileCdRom);
        return p;
    }
    if (bd) {
        p.push_back(kProfileBdRe);
        p.push_back(kProfileBdRSrm);
        p.push_back(kProfileBdRom);
    }
    if (cfg.dvd) {
        if (cfg.dvdPlus && cfg.dualLayer) p.push_back(kProfileDvdPlusRDl);
        if (cfg.dvdPlus) {
            p.push_back(kProfileDvdPlusR);
            p.push_back(kProfileDvdPlusRw);
        }
        p.push_back(kProfileDvdRwSeq);
        p.push_back(kProfileDvdRwRo);
        if (cfg.dvdRam) p.push_back(kProfileDvdRam);
        p.push_back(kProfileDvdR);
        p.push_back(kProfileDvdRom);
    }
    p.push_back(kProfileCdRw);
    p.push_back(kProfileCdR);
    p.push_back(kProfileCdRom);
    return p;
}

// Features of recording, which a reader does not list.
bool IsWriteFeature(std::uint16_t code) {
    switch (code) {
    case 0x0020:
    case 0x0021:
    case 0x0023:
    case 0x0024:
    case 0x0026:
    case 0x002A:
    case 0x002B:
    case 0x002C:
    case 0x002D:
    case 0x002F:
    case 0x003B:
    case 0x0041:
        return true;
    default:
        return false;
    }
}

}  // namespace

void Recorder::GetConfiguration(Command& c) {
    const DriveConfig& cfg = state_.config;
    if (!cfg.getConfiguration) {
        c.Fail(sense::kInvalidOpcode);  // an MMC-2 drive knows no features
        return;
    }
    std::uint8_t rt = c.cdb[1] & 0x03;
    std::uint16_t start = static_cast<std::uint16_t>(Get16(c.cdb + 2));
    std::uint32_t allocation = Alloc10(c.cdb);
    if (rt == 3) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    const Disc* d = MediumUsable() ? &*state_.disc : nullptr;
    std::uint16_t profile = d ? d->Profile() : kProfileNone;
    // A reader knows only the read-only profiles: every disc is one to it.
    if (d && cfg.readOnly) profile = d->IsCd() ? kProfileCdRom : d->IsBd() ? kProfileBdRom : kProfileDvdRom;
    bool cd = d && d->IsCd();
    bool bdDisc = d && d->IsBd();
    bool dvd = d && !d->IsCd() && !bdDisc;
    bool bdDrive = cfg.dvd && cfg.bd;
    MediaKind k = d ? d->kind : MediaKind::CdRom;
    bool dvdMinusSeq = d && d->IsDvdMinusSequential();
    bool rw = d && k == MediaKind::DvdRw;

    std::vector<Feature> features;
    std::vector<std::uint8_t> list;
    for (std::uint16_t p : Profiles(cfg)) {
        std::uint8_t entry[4] = {};
        Put16(entry, p);
        entry[2] = p == profile ? 1 : 0;
        list.insert(list.end(), entry, entry + 4);
    }
    features.push_back({0x0000, 0, true, true, list});
    features.push_back({0x0001, 2, true, true, {0, 0, 0, cfg.physicalInterface, 0x01, 0, 0, 0}});
    features.push_back({0x0002, 1, true, true, {0x02, 0, 0, 0}});
    features.push_back({0x0003, 0, true, true, {0x29, 0, 0, 0}});  // tray, eject, lock
    {
        std::vector<std::uint8_t> data(8);
        Put32(&data[0], kSectorSize);
        Put16(&data[4], dvd ? 16 : bdDisc ? kBdCluster : 1);
        data[6] = 0x01;  // PP
        features.push_back({0x0010, 0, false, d != nullptr, data});
    }
    features.push_back({0x001D, 0, false, cd, {}});
    features.push_back({0x001E, 2, false, cd, {0, 0, 0, 0}});
    if (cfg.dvd)
        features.push_back({0x001F, 1, false, dvd, {0x01, 0, static_cast<std::uint8_t>(cfg.dualLayer ? 1 : 0), 0}});
    if ((cfg.dvd && cfg.dvdRam) || bdDrive) {
        // Random writable: DVD-RAM, and BD-RE once formatted.
        std::vector<std::uint8_t> data(12);
        bool ram = d && (k == MediaKind::DvdRam || (d->IsBdRe() && d->formatted));
        Put32(&data[0], ram ? static_cast<std::uint32_t>(d->capacity - 1) : 0);
        Put32(&data[4], kSectorSize);
        Put16(&data[8], d && d->IsBdRe() ? kBdCluster : 16);
        data[10] = 0x01;
        features.push_back({0x0020, 1, false, ram, data});
    }
    if (cfg.dvd) {
        // Incremental streaming: DVD-R/-RW sequential, Mode 1 only, link size 16.
        std::vector<std::uint8_t> data{0x01, 0x00, static_cast<std::uint8_t>((cfg.bufe ? 1 : 0) | 0x02), 1, 16, 0,
                                       0,    0};
        features.push_back({0x0021, 1, false, dvdMinusSeq && !d->daoOnly, data});
    }
    bool formattable = d && (k == MediaKind::DvdPlusRw || k == MediaKind::DvdRw || k == MediaKind::DvdRam ||
                             d->IsBdRe() || (d->IsBdR() && d->IsBlank() && d->spare == 0));
    if (cfg.dvd && !bdDrive) features.push_back({0x0023, 0, false, formattable, {0, 0, 0, 0}});
    // BD drives: version 1 with the BD-RE bits (Cert, QCert, RENoSA) and no RRM.
    if (bdDrive) features.push_back({0x0023, 1, false, formattable, {0x0B, 0, 0, 0, 0, 0, 0, 0}});
    // Hardware defect management: DVD-RAM, BD-RE and a BD-R with spare areas.
    bool defects = d && (k == MediaKind::DvdRam || d->HasSpareAreas());
    if ((cfg.dvd && cfg.dvdRam) || bdDrive) features.push_back({0x0024, 1, false, defects, {0x80, 0, 0, 0}});
    if (cfg.dvd) features.push_back({0x0026, 0, false, rw && !d->dvdRwSequential, {}});
    if (cfg.dvd && cfg.dvdPlus) {
        features.push_back({0x002A, 1, false, d && k == MediaKind::DvdPlusRw, {0x01, 0, 0, 0}});
        features.push_back({0x002B, 0, false, d && k == MediaKind::DvdPlusR, {0x01, 0, 0, 0}});
    }
    if (cfg.dvd) features.push_back({0x002C, 1, false, rw, {0x0F, 0, 0, 0}});
    {
        std::uint8_t flags = static_cast<std::uint8_t>((cfg.bufe ? 0x40 : 0) | (cfg.testWrite ? 0x04 : 0) | 0x02);
        // Data block types written: Mode 1 (8) and Mode 2 Form 1 (10), 2048 bytes each.
        features.push_back({0x002D, 2, false, cd && !d->IsRom(), {flags, 0, 0x05, 0x00}});
    }
    {
        // CD Mastering: session at once (no raw), with the longest cue sheet taken.
        std::uint8_t flags =
            static_cast<std::uint8_t>((cfg.bufe ? 0x40 : 0) | 0x20 | (cfg.testWrite ? 0x04 : 0) | 0x02);
        std::vector<std::uint8_t> data{flags, 0, 0, 0};
        Put24(&data[1], kMaxCueSheetLength);
        features.push_back({0x002E, 0, false, cd && !d->IsRom(), data});
    }
    if (cfg.dvd) {
        std::uint8_t flags = static_cast<std::uint8_t>((cfg.bufe ? 0x40 : 0) | (cfg.testWrite ? 0x04 : 0) | 0x02);
        features.push_back({0x002F, 1, false, dvdMinusSeq, {flags, 0, 0, 0}});
    }
    if (cfg.dvd && cfg.dvdPlus && cfg.dualLayer)
        features.push_back({0x003B, 0, false, d && k == MediaKind::DvdPlusRDl, {0x01, 0, 0, 0}});
    if (bdDrive) {
        // BD Read: bitmaps of the classes and versions read (class 0, version
        // 1: bit 1) for BD-RE, BD-R and BD-ROM, at descriptor bytes 8, 16 and 24.
        std::vector<std::uint8_t> read(28, 0);
        read[5] = read[13] = read[21] = 0x02;
        features.push_back({0x0040, 1, false, bdDisc, read});
        // BD Write: SVNR clear (the drive verifies what it is told to); bitmaps for BD-RE and BD-R.
        std::vector<std::uint8_t> write(20, 0);
        write[5] = write[13] = 0x02;
        features.push_back({0x0041, 1, false, bdDisc && !d->IsRom(), write});
    }
    if (!cfg.writer) {
        // A reader: no writing features, and the DVD+ features without their write bit.
        std::erase_if(features, [](const Feature& f) {
            return f.code == 0x0021 || f.code == 0x0023 || f.code == 0x0024 || f.code == 0x0026 || f.code == 0x002C ||
                   f.code == 0x002D || f.code == 0x002F || f.code == 0x0041;
        });
        for (Feature& f : features)
            if ((f.code == 0x002A || f.code == 0x002B || f.code == 0x003B) && !f.data.empty()) f.data[0] = 0;
    }
    features.push_back({0x0100, 0, true, true, {}});
    features.push_back({0x0105, 0, true, true, {0, 0, 0, 0}});
    // Real-time streaming: READ BUFFER CAPACITY by blocks, SET CD SPEED, write speeds in GET PERFORMANCE.
    features.push_back({0x0107, 3, false, d != nullptr, {0x1A, 0, 0, 0}});
    {
        std::string serial = cfg.serial;
        serial.resize((serial.size() + 3) / 4 * 4, ' ');
        features.push_back({0x0108, 0, true, true, std::vector<std::uint8_t>(serial.begin(), serial.end())});
    }

    std::vector<std::uint8_t> out(8, 0);
    Put16(&out[6], profile);
    for (const Feature& f : features) {
        if (cfg.readOnly && IsWriteFeature(f.code)) continue;
        bool take = rt == 2 ? f.code == start : (f.code >= start && (rt == 0 || f.current));
        if (take) Append(out, f);
    }
    Put32(&out[0], static_cast<std::uint32_t>(out.size() - 4));
    c.Respond(out.data(), out.size(), allocation);
}

}  // namespace corvana::vrec
