#include "app/flows/Speeds.h"

#include <QLocale>

#include <cmath>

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
    const bool cd = IsCdMedia(recorder.GetMediaType());
    const double divisor = cd ? 176.4 : 1385.0;
    const int step = cd ? 176 : 700;
    QStringList speeds;
    // The probe leaves the drive at the last speed it tried: put back the
    // speed chosen before, so that nothing is written at the probe's speed.
    const int chosen = recorder.WriteSpeed();
    for (int s = recorder.GetMaxWriteSpeed(); s > 0; s -= step) {
        recorder.SetWriteSpeed(s);
        const int current = recorder.GetCurrentWriteSpeed();
        const QString text = FormatSpeed(current / divisor, cd);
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
    const double factor = IsCdMedia(mediaType) ? 177.0 : 1385.0;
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
    return QStringLiteral("Осталось: %1 мин").arg(static_cast<qint64>(minutes));
}

}  // namespace corvana::app
