// Speed texts of the speed lists (16X on CD, 2.4X on DVD) and the remaining
// time shown while writing.
#pragma once

#include <QString>
#include <QStringList>

namespace corvana::app {

class RecorderDevice;

// Steps the requested write speed down from the drive's maximum and lists the
// distinct current speeds the drive reports, fastest first. Each text ends in
// a space, as the speed boxes show them.
QStringList FillSpeedList(RecorderDevice& recorder);

// The number before the first "X" (the locale's decimal separator, or a
// point) times 177 on CD or 1385 on DVD, rounded; 0 when there is no number.
int SpeedTextToKBps(const QString& text, int mediaType);

// The speed factor used by the remaining-time estimate: the write speed in
// units of 176 kB/s (CD) or 352 kB/s (DVD). Below one unit the exact fraction
// is used, so a slow speed still gives an estimate; 0 means unknown.
double SpeedFactor(int writeSpeedKBps, bool cd);
// As the image writing command computes it: units of 176 kB/s for all media.
double ImageSpeedFactor(int writeSpeedKBps);

// "Осталось: M мин" for the sectors still to write; empty for operation 5
// (project into an image file) and when the speed factor is unknown.
QString RemainingTimeText(int operation, qint64 maximum, qint64 position, double speedFactor);

}  // namespace corvana::app
