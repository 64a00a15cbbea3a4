// Sizes as text ("512 байт", "1,500 KБ", "3 MБ") and the project size / disc
// usage indicator of the main window, computed without any window.
#pragma once

#include <QLocale>
#include <QString>

namespace corvana::app {

enum class SizeUnit { Bytes = 0, Kilobytes = 1, Megabytes = 2 };

// The size text: bytes below 1024 as "N байт", else kilobytes ("KБ") or
// megabytes ("MБ", the largest unit) with three decimals when threeDecimals
// is set. The decimal separator is the locale's; halves round away from zero.
QString FormatSize(double value, SizeUnit unit, bool threeDecimals, const QLocale& locale = QLocale());

// The project counters (own nodes only).
struct ProjectCounters {
    qint32 folderCount = 0;
    qint32 fileCount = 0;
    qint64 totalBytes = 0;
};

// What the drive says, read by the caller: TestUnitReady (5000 ms), then
// GetDiscInfo, GetDiscCapacity and GetFreeBlocks, all in sectors of 2048 bytes.
struct DiscFigures {
    bool ready = false;        // TestUnitReady succeeded
    bool discPresent = false;  // the disc information says a disc is there
    qint64 capacity = 0;       // GetDiscCapacity
    qint64 freeBlocks = 0;     // GetFreeBlocks
};

enum class IndicatorColour {
    Neutral,  // the system's button face
    Free,     // the free part on a readable disc: red 166, green 202, blue 240
    Red,
    Green,
    Yellow,
};

// 0xRRGGBB of a colour; Neutral has none (-1): use the platform's button face.
int IndicatorRgb(IndicatorColour colour);

// Everything the indicator shows.
struct IndicatorState {
    QString folders;           // Label11
    QString files;             // Label12
    QString totalSize;         // Label13
    QString capacity;          // Label19: megabytes, or "?" when unknown
    bool capacityRed = false;  // Label19 in red; otherwise Label18's colour
    int oldWidth = 0;          // pOld: space used by earlier sessions
    int newWidth = 1;          // pNew: fills whatever the two others leave
    int freeWidth = 0;         // pFree
    IndicatorColour freeColour = IndicatorColour::Neutral;
    QString freeHint;  // "Свободно на диске" or "Переполнение диска"
    IndicatorColour lamp = IndicatorColour::Neutral;  // iErr
};

// RefreshIndicator's computation for a bar of barWidth pixels.
IndicatorState ComputeIndicator(const ProjectCounters& counters, const DiscFigures& disc, int barWidth,
                                const QLocale& locale = QLocale());

}  // namespace corvana::app
