#include "app/flows/Speeds.h"

#include <QLocale>

#include <cmath>

#include "app/Texts.h"
#include "app/flows/RecorderDevice.h"

namespace corvana::app {

namespace {

QString FormatSpeed(double units, bool cd) {
    QLocale locale;
    // Formats round half away from zero, as the speed boxes always did.
    if (cd) return locale.toString(std::floor(units + 0.5), 'f', 0) + QStringLiteral("X ");
    return locale.toString(std::floor(units * 10 + 0.5) / 10, 'f', 1) + QStringLiteral("X ");
}

}  // namespace

QStringList FillSpeedList(RecorderDevice& recorder) {
    const int mediaType = recorder.GetMediaType();
    const bool cd = IsCdMedia(mediaType);
    const bool bd = IsBdMedia(mediaType);
    const double divisor = SpeedUnitKbps(mediaType);
    const int step = cd ? 176 : bd ? 2247 : 700;
    QStringList speeds;
    // The probe leaves the drive at the last speed it tried: put back the
    // speed chosen before, so that nothing is written at the probe's speed.
    const int chosen = recorder.WriteSpeed();
    for (int s = recorder.GetMaxWriteSpeed(); s > 0; s -= step) {
        recorder.SetWriteSpeed(s);
        const int current = recorder.GetCurrentWriteSpeed();
        // Page 2Ah's 16 bits hold no BD speed above 65535 kB/s: FFFFh is the
        // drive's fastest, which at 1X = 4495 kB/s is 16X.
        const double units = bd && current >= 0xFFFF ? 16.0 : current / divisor;
        const QString text = FormatSpeed(units, cd);
        if (!speeds.contains(text)) speeds.append(text);
    }
    if (!speeds.isEmpty()) recorder.SetWriteSpeed(chosen);
    return speeds;
}

int SpeedTextToKBps(const QString& text, int mediaType) {
    const int x = text.indexOf(QLatin1Char('X'), 0, Qt::CaseInsensitive);
    const QString number = (x < 0 ? text : text.left(x)).trimmed();
    if (number.isEmpty()) return 0;
    bool ok = false;
    double value = QLocale().toDouble(number, &ok);
    if (!ok) value = QLocale::c().toDouble(QString(number).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    if (!ok || !(value > 0) || value > 1000) return 0;
    const double factor = IsCdMedia(mediaType) ? 177.0 : SpeedUnitKbps(static_cast<unsigned>(mediaType));
    return static_cast<int>(std::nearbyint(value * factor));
}

double SpeedFactor(int writeSpeedKBps, bool cd) {
    const int unit = cd ? 176 : 352;
    if (writeSpeedKBps <= 0) return 0;
    const int whole = writeSpeedKBps / unit;
    return whole > 0 ? whole : static_cast<double>(writeSpeedKBps) / unit;
}

double ImageSpeedFactor(int writeSpeedKBps) { return SpeedFactor(writeSpeedKBps, true); }

QString RemainingTimeText(int operation, qint64 maximum, qint64 position, double speedFactor) {
    if (operation == 5 || !(speedFactor > 0)) return {};
    const double remaining = static_cast<double>(std::max<qint64>(0, maximum - position));
    const double minutes = std::ceil(remaining / 75.0 / speedFactor / 60.0 + 0.75);
    return Texts::tr("Осталось: %1 мин").arg(static_cast<qint64>(minutes));
}

}  // namespace corvana::app
