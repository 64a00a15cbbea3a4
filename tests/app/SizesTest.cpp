/*
 * Tests FormatSize, which turns a value in bytes, kilobytes or megabytes into text, and
 * ComputeIndicator, which turns project counters and disc figures into the texts, lamp colour and
 * pixel widths of the capacity bar. Compute fixes 3 folders, 7 files, a 200-pixel bar and the
 * English locale, so each case varies only the project's bytes and the disc figures. Sizes are
 * measured in 2048-byte sectors and powers of 1024.
 */
#include "app/Sizes.h"

#include <gtest/gtest.h>

using namespace corvana::app;

namespace {

const QLocale kRussian(QLocale::Russian, QLocale::Russia);  // decimal comma
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

struct SizeCase {
    double value;
    SizeUnit unit;
    bool decimals;
    const char* russian;
    const char* english;
};

// Below 1024 of the given unit the value stays in that unit as a whole number; otherwise it moves
// up. Decimals give three places, and without them the value is rounded: 1536 bytes = 1.5 KB gives
// 2. 4700000 × 2 KB = 9179.69 MB, shown as 9180.
TEST(FormatSize, UnitsDecimalsAndLocaleSeparator) {
    const SizeCase cases[] = {
        {512, SizeUnit::Bytes, true, "512 байт", "512 байт"},
        {0, SizeUnit::Bytes, true, "0 байт", "0 байт"},
        {1023, SizeUnit::Bytes, true, "1023 байт", "1023 байт"},
        {1024, SizeUnit::Bytes, true, "1,000 KБ", "1.000 KБ"},
        {1536, SizeUnit::Bytes, true, "1,500 KБ", "1.500 KБ"},
        {1536, SizeUnit::Bytes, false, "2 KБ", "2 KБ"},
        {3145728, SizeUnit::Bytes, false, "3 MБ", "3 MБ"},
        {2048, SizeUnit::Kilobytes, true, "2,000 MБ", "2.000 MБ"},
        {100, SizeUnit::Kilobytes, true, "100,000 KБ", "100.000 KБ"},
        {5, SizeUnit::Megabytes, true, "5,000 MБ", "5.000 MБ"},
        // No gigabytes: large values stay in megabytes, without grouping.
        {5.0 * 1024 * 1024 * 1024, SizeUnit::Bytes, true, "5120,000 MБ", "5120.000 MБ"},
        {4700000.0 * 2, SizeUnit::Kilobytes, false, "9180 MБ", "9180 MБ"},
        // Halves round away from zero: 1088 bytes are 1.0625 KB.
        {1088, SizeUnit::Bytes, true, "1,063 KБ", "1.063 KБ"},
        // 1048575 bytes are 1023.999 KB, shown rounded as kilobytes.
        {1048575, SizeUnit::Bytes, true, "1023,999 KБ", "1023.999 KБ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(FormatSize(c.value, c.unit, c.decimals, kRussian), QString::fromUtf8(c.russian));
        EXPECT_EQ(FormatSize(c.value, c.unit, c.decimals, kEnglish), QString::fromUtf8(c.english));
    }
}

TEST(FormatSize, UnitLettersAreLatinWithCyrillicBe) {
    const QString text = FormatSize(1536, SizeUnit::Bytes, true, kEnglish);
    // "1.500 KБ" has 8 characters: the number in 0–4, a blank at 5 and the two unit letters at 6
    // and 7.
    ASSERT_EQ(text.size(), 8);
    EXPECT_EQ(text.at(6), QChar(u'K'));       // Latin K
    EXPECT_EQ(text.at(7).unicode(), 0x0411);  // Cyrillic Б
}

constexpr int kBar = 200;

IndicatorState Compute(qint64 totalBytes, DiscFigures disc) {
    ProjectCounters counters{3, 7, totalBytes};
    return ComputeIndicator(counters, disc, kBar, kEnglish);
}

TEST(Indicator, NoDiscIsNeutral) {
    for (const DiscFigures disc :
         {DiscFigures{false, false, 0, 0}, DiscFigures{false, true, 359849, 359849}, DiscFigures{true, false, 0, 0}}) {
        const IndicatorState s = Compute(5000, disc);
        EXPECT_EQ(s.folders, "3");
        EXPECT_EQ(s.files, "7");
        EXPECT_EQ(s.totalSize, "4.883 KБ");
        EXPECT_EQ(s.capacity, "?");
        EXPECT_FALSE(s.capacityRed);
        EXPECT_EQ(s.lamp, IndicatorColour::Neutral);
        EXPECT_EQ(s.freeColour, IndicatorColour::Neutral);
        EXPECT_EQ(s.oldWidth, 0);
        EXPECT_EQ(s.freeWidth, kBar);
        EXPECT_EQ(s.freeHint, QStringLiteral("Свободно на диске"));
    }
}

TEST(Indicator, BlankDiscEmptyProject) {
    // An 80-minute CD-R: 359849 sectors, 702 whole megabytes.
    const IndicatorState s = Compute(0, {true, true, 359849, 359849});
    EXPECT_EQ(s.capacity, "702");
    EXPECT_EQ(s.lamp, IndicatorColour::Green);
    EXPECT_EQ(s.freeColour, IndicatorColour::Free);
    EXPECT_EQ(s.oldWidth, 0);
    EXPECT_EQ(s.freeWidth, kBar);
    EXPECT_EQ(s.newWidth, 1);
}

TEST(Indicator, FitAndOverflowThresholds) {
    const qint64 c = 100000, f = 60000;  // 40000 sectors used by earlier sessions
    struct Case {
        qint64 projectSectors;
        IndicatorColour lamp;
        const char* hint;
    } cases[] = {
        {f, IndicatorColour::Red, "Переполнение диска"},        // exactly the free space
        {f - 1, IndicatorColour::Yellow, "Свободно на диске"},  // one sector left
        {f - 1499, IndicatorColour::Yellow, "Свободно на диске"},
        {f - 1500, IndicatorColour::Green, "Свободно на диске"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.projectSectors);
        const IndicatorState s = Compute(k.projectSectors * 2048, {true, true, c, f});
        EXPECT_EQ(s.lamp, k.lamp);
        EXPECT_EQ(s.freeHint, QString::fromUtf8(k.hint));
        EXPECT_EQ(s.oldWidth, 80);  // 200 / 100000 * 40000
        EXPECT_EQ(s.capacityRed, k.lamp == IndicatorColour::Red);
    }
}

TEST(Indicator, OverflowShowsNeededMegabytesAndRedFreePart) {
    // 100 MB used on a 300 MB disc, project of 250 MB.
    const qint64 c = 153600, f = 102400;
    const qint64 total = 250LL * 1048576;
    const IndicatorState s = Compute(total, {true, true, c, f});
    EXPECT_EQ(s.lamp, IndicatorColour::Red);
    EXPECT_TRUE(s.capacityRed);
    EXPECT_EQ(s.capacity, "350");  // what the disc would need: 250 + 100
    EXPECT_EQ(s.oldWidth, 67);     // 200 / 153600 * 51200 = 66.67
    // R = 200 - 67 - 167 = -34: shown as a red part of 34 pixels.
    EXPECT_EQ(s.freeColour, IndicatorColour::Red);
    EXPECT_EQ(s.freeWidth, 34);
}

// Here 50000 used sectors of 100000 give an old part of 100 pixels, leaving a red part of at most
// 200 − 100 − 2 = 98.
TEST(Indicator, OverflowWidthCappedAndNeverNegative) {
    // A huge project: the red part is capped at W - O - 2.
    IndicatorState s = Compute(1000000LL * 2048, {true, true, 100000, 50000});
    EXPECT_EQ(s.oldWidth, 100);
    EXPECT_EQ(s.freeWidth, kBar - 100 - 2);
    // A full disc leaves W - O - 2 below zero: no negative width.
    s = Compute(1000LL * 2048, {true, true, 100000, 0});
    EXPECT_EQ(s.oldWidth, kBar);
    EXPECT_EQ(s.freeWidth, 0);
}

TEST(Indicator, FullDiscKeepsNormalCapacityColour) {
    // A full disc shows the overflow lamp and hint even for an empty project, but the capacity
    // text keeps its normal colour.
    for (qint64 total : {0LL, 4096LL, 1000000LL}) {
        const IndicatorState s = Compute(total, {true, true, 359849, 0});
        EXPECT_EQ(s.lamp, IndicatorColour::Red);
        EXPECT_FALSE(s.capacityRed);
        EXPECT_EQ(s.freeHint, QStringLiteral("Переполнение диска"));
    }
}

TEST(Indicator, FreeAboveCapacityCountsAsNoFreeSpace) {
    // 2000 free sectors on a 1000-sector disc behave as a full disc: the lamp is red and the old
    // part fills the bar.
    const IndicatorState s = Compute(0, {true, true, 1000, 2000});
    EXPECT_EQ(s.lamp, IndicatorColour::Red);
    EXPECT_EQ(s.oldWidth, kBar);
}

TEST(Indicator, HalvesRoundToEven) {
    // 200 / 400 * 1 = 0.5 -> 0; 200 / 400 * 3 = 1.5 -> 2.
    EXPECT_EQ(Compute(0, {true, true, 400, 399}).oldWidth, 0);
    EXPECT_EQ(Compute(0, {true, true, 400, 397}).oldWidth, 2);
}

TEST(Indicator, ColourValues) {
    // Each colour maps to a fixed RGB value, and Neutral gives −1.
    EXPECT_EQ(IndicatorRgb(IndicatorColour::Free), 0xA6CAF0);
    EXPECT_EQ(IndicatorRgb(IndicatorColour::Red), 0xFF0000);
    EXPECT_EQ(IndicatorRgb(IndicatorColour::Green), 0x00FF00);
    EXPECT_EQ(IndicatorRgb(IndicatorColour::Yellow), 0xFFFF00);
    EXPECT_EQ(IndicatorRgb(IndicatorColour::Neutral), -1);
}

}  // namespace
