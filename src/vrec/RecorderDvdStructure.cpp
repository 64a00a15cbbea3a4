// READ DVD STRUCTURE (ADh): the structures a DVD writer answers from the loaded
// disc: physical format (00h), copyright (01h), DVD-RAM spare area (0Ah) and
// write protection (C0h), the DVD+R DL layer boundary (20h) and the list of
// structures (FFh); with media type BD, the disc information (00h), spare area
// (0Ah) and list (FFh) of a BD.
#include <vector>

#include "vrec/RecorderCommand.h"

namespace corvana::vrec {
namespace {

// Physical sector number of the first block of the data area (LBA 0).
constexpr std::uint32_t kDataAreaStart = 0x030000;
constexpr std::uint32_t kDvdRamDataAreaStart = 0x031000;
// DVD-RAM 4.7 GB: supplementary spare area between the 2236704 user blocks
// and the 2295072 of a format without it; the primary spare area.
constexpr std::uint32_t kDvdRamSupplementarySpare = 2295072 - 2236704;
constexpr std::uint32_t kDvdRamPrimarySpare = 12800;
// BD: the disc information answer (4096 bytes, a DI unit of 64 bytes per layer)
// and the first physical sector of the data zone.
constexpr std::uint16_t kBdDiscInformationLength = 4096;
constexpr std::uint8_t kBdDiscInformationUnit = 64;
constexpr std::uint32_t kBdDataZoneStart = 0x100000;

constexpr std::uint8_t kLayerDescriptor = 0x00;
constexpr std::uint8_t kCopyright = 0x01;
constexpr std::uint8_t kSpareArea = 0x0A;
constexpr std::uint8_t kTimestamp = 0x0F;
constexpr std::uint8_t kLayerBoundary = 0x20;
constexpr std::uint8_t kWriteProtection = 0xC0;
constexpr std::uint8_t kStructureList = 0xFF;

struct Listed {
    std::uint8_t format;
    bool send;             // SDS: SEND DVD STRUCTURE takes it
    bool read;             // RDS: READ DVD STRUCTURE answers it
    std::uint16_t length;  // bytes of the answer, header included
};

// What this disc offers, in format order.
std::vector<Listed> Structures(const Disc& d) {
    std::vector<Listed> list{{kLayerDescriptor, false, true, 4 + 2048}, {kCopyright, false, true, 8}};
    if (d.kind == MediaKind::DvdRam) list.push_back({kSpareArea, false, true, 16});
    if (d.IsDvdMinusSequential()) list.push_back({kTimestamp, true, false, 4 + 18});
    if (d.kind == MediaKind::DvdPlusRDl) list.push_back({kLayerBoundary, true, true, 12});
    if (d.kind == MediaKind::DvdRam) list.push_back({kWriteProtection, true, true, 8});
    list.push_back({kStructureList, false, true, 0});
    list.back().length = static_cast<std::uint16_t>(4 + 4 * list.size());
    return list;
}

// Book type (bits 7-4) and part version of the disc's specification.
std::uint8_t BookType(const Disc& d) {
    switch (d.kind) {
    case MediaKind::DvdRom:
        return 0x01;
    case MediaKind::DvdRam:
        return 0x16;
    case MediaKind::DvdR:
        return 0x25;
    case MediaKind::DvdRw:
        return 0x32;
    case MediaKind::DvdPlusRw:
        return 0x92;
    case MediaKind::DvdPlusR:
        return 0xA1;
    case MediaKind::DvdPlusRDl:
        return 0xE1;
    default:
        return 0x00;
    }
}

}  // namespace

std::int32_t Disc::LayerZeroBlocks() const {
    if (kind != MediaKind::DvdPlusRDl) return capacity;
    if (layerZero > 0) return layerZero;
    return capacity / 2 / kDvdEccBlock * kDvdEccBlock;
}

void Recorder::ReadDvdStructure(Command& c) {
    std::uint8_t mediaType = c.cdb[1] & 0x0F;
    std::uint8_t layer = c.cdb[6];
    std::uint8_t format = c.cdb[7];
    std::uint32_t allocation = Get16(c.cdb + 8);
    const Disc& d = *state_.disc;
    if (mediaType == 1 && d.IsBd()) {
        ReadBdStructure(c, format, allocation);
        return;
    }
    if (mediaType != 0) {
        c.Fail(sense::kInvalidFieldInCdb);  // BD structures: not a BD drive, or not a BD
        return;
    }
    if (d.IsCd() || d.IsBd()) {
        c.Fail(sense::kCannotReadIncompatible);
        return;
    }
    std::vector<Listed> list = Structures(d);
    const Listed* entry = nullptr;
    for (const Listed& l : list)
        if (l.format == format && l.read) entry = &l;
    bool twoLayers = d.kind == MediaKind::DvdPlusRDl;
    if (!entry || (format == kLayerDescriptor && layer > (twoLayers ? 1 : 0))) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::vector<std::uint8_t> out(entry->length, 0);
    Put16(&out[0], static_cast<std::uint32_t>(out.size() - 2));
    std::uint8_t* p = &out[4];
    auto capacity = static_cast<std::uint32_t>(d.capacity);
    switch (format) {
    case kLayerDescriptor: {
        bool rewritable = d.kind == MediaKind::DvdRam || d.kind == MediaKind::DvdRw || d.kind == MediaKind::DvdPlusRw;
        std::uint32_t start = d.kind == MediaKind::DvdRam ? kDvdRamDataAreaStart : kDataAreaStart;
        p[0] = BookType(d);
        // 120 mm; maximum rate 10.08 Mbit/s (pressed and DVD+ media) or not specified.
        p[1] = d.IsRom() || d.kind == MediaKind::DvdPlusR || d.kind == MediaKind::DvdPlusRw || twoLayers ? 0x02 : 0x0F;
        // Layers, track path (opposite on dual layer), layer type: embossed, recordable or rewritable.
        p[2] = static_cast<std::uint8_t>((twoLayers ? 0x20 | 0x10 : 0) | (d.IsRom() ? 0x01 : rewritable ? 0x04 : 0x02));
        p[3] = 0x10;  // 0.267 um/bit, 0.74 um track pitch
        Put32(p + 4, start);
        if (twoLayers) {
            // Opposite track path: layer 1 counts down from the complement of layer 0's end.
            auto l0 = static_cast<std::uint32_t>(d.LayerZeroBlocks());
            std::uint32_t l0End = start + l0 - 1;
            std::uint32_t l1Start = 0xFFFFFFu - l0End;
            Put32(p + 8, l1Start + (capacity - l0) - 1);
            Put32(p + 12, l0End);
        } else {
            Put32(p + 8, start + capacity - 1);
        }
        if (d.kind == MediaKind::DvdPlusR || d.kind == MediaKind::DvdPlusRw || twoLayers) {
            // DVD+ media: manufacturer and media type of the ADIP.
            static const char kMaker[] = "CORVANA ";
            static const char kType[] = "V01";
            std::copy(kMaker, kMaker + 8, p + 19);
            std::copy(kType, kType + 3, p + 27);
        }
        break;
    }
    case kCopyright:
        break;  // no protection system, all regions
    case kSpareArea:
        Put32(p, kDvdRamPrimarySpare);
        Put32(p + 4, kDvdRamSupplementarySpare);
        Put32(p + 8, kDvdRamSupplementarySpare);
        break;
    case kLayerBoundary:
        // Bit 7 (InitStatus): the boundary is fixed, by the host or by recording.
        p[0] = d.layerZeroFixed || !d.IsBlank() ? 0x80 : 0x00;
        Put32(p + 4, static_cast<std::uint32_t>(d.LayerZeroBlocks()));
        break;
    case kWriteProtection:
        break;  // no cartridge tab, no software or persistent protection
    case kStructureList:
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::uint8_t* e = p + 4 * i;
            e[0] = list[i].format;
            e[1] = static_cast<std::uint8_t>((list[i].send ? 0x80 : 0) | (list[i].read ? 0x40 : 0));
            Put16(e + 2, list[i].length);
        }
        break;
    default:
        break;
    }
    c.Respond(out.data(), out.size(), allocation);
}

void Recorder::ReadBdStructure(Command& c, std::uint8_t format, std::uint32_t allocation) {
    const Disc& d = *state_.disc;
    std::vector<Listed> list{{kLayerDescriptor, false, true, 4 + kBdDiscInformationLength}};
    if (d.HasSpareAreas()) list.push_back({kSpareArea, false, true, 16});
    list.push_back({kStructureList, false, true, 0});
    list.back().length = static_cast<std::uint16_t>(4 + 4 * list.size());
    const Listed* entry = nullptr;
    for (const Listed& l : list)
        if (l.format == format) entry = &l;
    if (!entry) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::vector<std::uint8_t> out(entry->length, 0);
    Put16(&out[0], static_cast<std::uint32_t>(out.size() - 2));
    std::uint8_t* p = &out[4];
    switch (format) {
    case kLayerDescriptor: {
        // One disc information unit of 64 bytes per layer.
        const int layers = d.Layers();
        const auto perLayer = static_cast<std::uint32_t>(d.BdRawBlocks() / layers);
        const char* type = d.IsRom() ? "BDO" : d.IsBdR() ? "BDR" : "BDW";
        for (int layer = 0; layer < layers; ++layer) {
            std::uint8_t* u = p + kBdDiscInformationUnit * layer;
            u[0] = 'D';
            u[1] = 'I';
            u[2] = 0x01;                                               // DI format 1
            u[3] = static_cast<std::uint8_t>((layers << 3) | layer);   // units in the block, this unit
            u[6] = kBdDiscInformationUnit;                             // bytes in use
            std::copy(type, type + 3, u + 8);                          // disc type identifier
            u[11] = 0x01;                                              // 120 mm, class 0, version 1
            u[12] = static_cast<std::uint8_t>((layers << 4) | layer);  // layers, this layer
            Put32(u + 16, kBdDataZoneStart + perLayer * static_cast<std::uint32_t>(layer));
            Put32(u + 20, kBdDataZoneStart + perLayer * static_cast<std::uint32_t>(layer + 1) - 1);
        }
        break;
    }
    case kSpareArea: {
        // Free and allocated spare clusters: a new format has used none.
        auto clusters = static_cast<std::uint32_t>(d.spare / kBdCluster);
        Put32(p + 4, clusters);
        Put32(p + 8, clusters);
        break;
    }
    case kStructureList:
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::uint8_t* e = p + 4 * i;
            e[0] = list[i].format;
            e[1] = 0x40;  // readable
            Put16(e + 2, list[i].length);
        }
        break;
    default:
        break;
    }
    c.Respond(out.data(), out.size(), allocation);
}

}  // namespace corvana::vrec
