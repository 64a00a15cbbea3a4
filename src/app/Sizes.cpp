/*
 * Turns sizes into locale texts with a unit, and computes what the capacity indicator shows. It
 * works out the counter texts, the disc capacity in megabytes, the pixel widths of the bar's
 * old-session and free parts, and the lamp colour. Disc figures are counted in 2048-byte sectors
 * and the project in bytes, so the project total is divided by 2048 before it is compared.
 */
#include "app/Sizes.h"

#include <algorithm>
#include <cmath>

#include "app/Texts.h"

namespace corvana::app {

namespace {

// "0" or "0.000" with the locale's separator. Rounds half away from zero so
// that the texts do not depend on the C library's tie rule.
QString FormatNumber(double value, bool threeDecimals, const QLocale& locale) {
    // Scales before rounding, and the sign is added afterwards. With threeDecimals, 1.2345 gives
    // round(1234.5) = 1235, whole 1 and fraction 235, so the text is "1.235".
    const double scaled = std::round(std::fabs(value) * (threeDecimals ? 1000.0 : 1.0));
    QString text;
    if (threeDecimals) {
        const double whole = std::floor(scaled / 1000.0);
        const int fraction = static_cast<int>(scaled - whole * 1000.0);
        text = QString::number(whole, 'f', 0) + locale.decimalPoint() +
               QString::number(fraction).rightJustified(3, QLatin1Char('0'));
    } else {
        text = QString::number(scaled, 'f', 0);
    }
    // A negative value that rounds to zero, such as -0.0004, gives "0.000" without a minus sign.
    if (value < 0 && scaled > 0) text.prepend(QLatin1Char('-'));
    return text;
}

}  // namespace

// unit says what value is already counted in; it is divided by 1024 only while it is in a smaller
// unit. 1536 bytes gives "1.500 KБ", and 2,097,152 bytes becomes 2048 KB and then "2.000 MБ".
// Bytes are never shown with decimals, and a Megabytes value is never divided.
QString FormatSize(double value, SizeUnit unit, bool threeDecimals, const QLocale& locale) {
    enum class Shown { Bytes, Kilobytes, Megabytes } shown = Shown::Bytes;
    if (value < 1024 && unit == SizeUnit::Bytes) shown = Shown::Bytes;
    if (value >= 1024 || unit == SizeUnit::Kilobytes) {
        if (unit == SizeUnit::Bytes) value /= 1024;
        shown = Shown::Kilobytes;
    }
    if (value >= 1024 || unit == SizeUnit::Megabytes) {
        if (unit == SizeUnit::Bytes || unit == SizeUnit::Kilobytes) value /= 1024;
        shown = Shown::Megabytes;
    }
    switch (shown) {
    case Shown::Bytes:
        return FormatNumber(value, false, locale) + Texts::tr(" байт");
    case Shown::Kilobytes:
        return FormatNumber(value, threeDecimals, locale) + Texts::tr(" KБ");
    case Shown::Megabytes:
        break;
    }
    return FormatNumber(value, threeDecimals, locale) + Texts::tr(" MБ");
}

int IndicatorRgb(IndicatorColour colour) {
    switch (colour) {
    case IndicatorColour::Neutral:
        // -1 stands for Neutral and for any value outside the enum; the others are 0xRRGGBB.
        return -1;
    case IndicatorColour::Free:
        return 0xA6CAF0;
    case IndicatorColour::Red:
        return 0xFF0000;
    case IndicatorColour::Green:
        return 0x00FF00;
    case IndicatorColour::Yellow:
        return 0xFFFF00;
    }
    return -1;
}

IndicatorState ComputeIndicator(const ProjectCounters& counters, const DiscFigures& disc, int barWidth,
                                const QLocale& locale) {
    constexpr double kSectorBytes = 2048.0;
    // Rounding to the nearest integer takes halves to the even neighbour.
    auto roundEven = [](double v) { return static_cast<qint64>(std::nearbyint(v)); };

    IndicatorState s;
    s.folders = QString::number(counters.folderCount);
    s.files = QString::number(counters.fileCount);
    s.totalSize = FormatSize(static_cast<double>(counters.totalBytes), SizeUnit::Bytes, true, locale);

    const qint64 w = std::max(barWidth, 0);
    qint64 oldWidth = 0;
    qint64 freeWidth = w;
    s.freeHint = Texts::tr("Свободно на диске");
    s.capacity = QStringLiteral("?");

    if (disc.ready) {
        qint64 c = disc.capacity;
        qint64 f = disc.freeBlocks;
        // Free space larger than the capacity is treated as none, so used becomes the whole
        // capacity.
        if (c < f) f = 0;
        const qint64 used = c - f;
        if (c > 0 && disc.discPresent) {
            const double scale = static_cast<double>(w) / static_cast<double>(c);
            // Sectors become pixels at w/c each. With w 300 and c 300000 sectors, 100000 used
            // sectors give oldWidth 100. A project of 204,800,000 bytes (100000 sectors) takes 100
            // more pixels, leaving freeWidth 100.
            oldWidth = roundEven(scale * static_cast<double>(used));
            const double p = static_cast<double>(counters.totalBytes) / kSectorBytes;
            freeWidth = w - oldWidth - roundEven(scale * p);
            s.freeColour = IndicatorColour::Free;
            if (p >= static_cast<double>(f)) {
                s.lamp = IndicatorColour::Red;
                // capacityRed is set only when the disc still has some free space.
                if (f > 0) s.capacityRed = true;
                s.freeHint = Texts::tr("Переполнение диска");
                // Show what the disc would need.
                c = counters.totalBytes / 2048 + used;
            } else {
                // Green needs at least 1500 spare sectors.
                s.lamp = static_cast<double>(f) - p >= 1500.0 ? IndicatorColour::Green : IndicatorColour::Yellow;
            }
        }
        // 2048 bytes per sector over 1048576 bytes per megabyte, with integer division, is c /
        // 512. For example, 359847 sectors give 702.
        if (c > 0) s.capacity = QString::number(c * 2048 / 1048576);
    }

    if (freeWidth < 0) {
        // The project is wider than the free part: show the overflow in red.
        s.freeColour = IndicatorColour::Red;
        // The red part is the overflow width, capped to leave 2 pixels. With w 300, oldWidth 100
        // and freeWidth -50, the result is min(50, 198) = 50.
        freeWidth = std::min(-freeWidth, w - oldWidth - 2);
        // A disc that is (nearly) full leaves no room; a width is never negative.
        freeWidth = std::max<qint64>(freeWidth, 0);
    }
    s.oldWidth = static_cast<int>(oldWidth);
    s.newWidth = 1;
    s.freeWidth = static_cast<int>(freeWidth);
    return s;
}

}  // namespace corvana::app
