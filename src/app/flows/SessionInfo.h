// The session records of the disc information and the session browser.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "app/flows/RecorderDevice.h"

namespace corvana::app {

// One session's volume information, read from its primary volume descriptor;
// the counters are added up when the session's tree is read.
struct PDInfo {
    QString preparer;
    QString publisher;
    QString creationDate;  // "DD.MM.YYYY hh:mm:ss", empty when not recorded
    QString application;
    QString volumeSet;
    QString volume;
    QString copyright;
    std::uint32_t fileCount = 0;
    std::uint32_t folderCount = 0;
    std::uint32_t session = 0;
    std::uint64_t totalSize = 0;
};

// Fills the strings from a 2048-byte primary volume descriptor.
PDInfo PDInfoFromDescriptor(const std::uint8_t* sector, int session);
// The volume space size (sectors) recorded in a volume descriptor.
std::uint32_t VolumeSpaceSize(const std::uint8_t* sector);

struct SessionRecord {
    PDInfo info;
    std::uint32_t start = 0;  // first sector of the session
    std::uint32_t size = 0;   // sectors; 0 when the session has no file system
    QString sizeText;         // "????" when unknown
    QString nodeText;         // "Сессия 001 - 1.234 MБ"
};

struct DiscInformation {
    DiscSummary disc;
    QString mediaName;     // Label4
    QString capacityText;  // Label5
    QString speedText;     // Label6, "-" for media that cannot be written
    QString freeText;      // Label8
    std::uint32_t capacity = 0;
    std::uint32_t freeBlocks = 0;
    // BD media: whether the disc is formatted with spare areas.
    bool spareAreasKnown = false;
    SpareAreaSummary spareAreas;
    std::vector<SessionRecord> sessions;
};

}  // namespace corvana::app
