// The content of the disc's last session as the project tree shows it: plain
// data, so that the tree does not depend on how the session was read.
#pragma once

#include <QString>

#include <vector>

namespace corvana::app {

struct DiscEntry {
    QString longName;  // the name shown (Joliet, or ISO 9660 without Joliet)
    QString isoName;   // the ISO 9660 name of the entry
    bool isDirectory = false;
    qint64 size = 0;
    quint32 dosDateTime = 0;  // the entry's date as a local DOS date-time
    std::vector<DiscEntry> children;
};

struct DiscContent {
    QString mediaName;  // the media name of the disc (e.g. "CD-R")
    std::vector<DiscEntry> entries;
};

// Reads the last session of the disc in the drive: the drive must answer
// TEST UNIT READY within 5000 ms, the image file tree is reset (65535 files,
// 8191 folders), the disc information read and the last session imported into
// the tree's root. False when there is no disc, no session, or the import
// fails; out is then left empty.
class DiscContentSource {
public:
    virtual ~DiscContentSource() = default;
    virtual bool ReadLastSession(DiscContent& out) = 0;
};

}  // namespace corvana::app
