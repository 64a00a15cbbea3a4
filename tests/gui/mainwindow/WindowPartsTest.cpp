// The small windows and panels of the main window: the about window's
// version, the settings window, the indicator.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/Sizes.h"
#include "gui/AboutWindow.h"
#include "gui/DiscIndicator.h"
#include "gui/SettingsWindow.h"

using namespace corvana;
using namespace corvana::gui;

TEST(AboutWindow, VersionIsShortenedFromTheFileVersion) {
    const struct {
        const char* fileVersion;
        const char* shown;
    } cases[] = {
        {"1.2.3.4", "1.23"}, {"2.1.0.0", "2.1"}, {"3.0.0.0", "3.0"}, {"0.1.0.0", "0.1"},
        {"1.2", "1."},       {"7", "1."},        {"", "1."},
    };
    // The file version is streamed on failure, so a failing case names its own input.
    for (const auto& c : cases)
        EXPECT_EQ(ShortVersionText(QString::fromLatin1(c.fileVersion)), QString::fromLatin1(c.shown)) << c.fileVersion;
}

TEST(AboutWindow, ShowsTheBuildsVersion) {
    TForm5 about;
    const QLabel* label1 = about.findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label1, nullptr);
    EXPECT_EQ(label1->text(), QStringLiteral("Corvana\nверсия ") + ShortVersionText(ProgramFileVersion()));
    // The build's version has four parts, so the label goes through the real shortening and never
    // the "1." fallback.
    EXPECT_EQ(ProgramFileVersion().count(u'.'), 3);
}

TEST(SettingsWindow, ControlsEditTheSettingsAtOnce) {
    app::AppSettings settings;
    settings.Preparer = QStringLiteral("Иванов");
    settings.ReadRetry = 4;
    // The form edits settings in place: each control change is visible in settings at once, with
    // no apply step.
    TForm8 form8(settings);
    bool sendTo = false;
    form8.SetSendToHandler([&](bool create) { sendTo = create; });

    auto* ePreparer = form8.findChild<QLineEdit*>(QStringLiteral("ePreparer"));
    auto* eCopyright = form8.findChild<QLineEdit*>(QStringLiteral("eCopyright"));
    auto* spinEdit1 = form8.findChild<QSpinBox*>(QStringLiteral("SpinEdit1"));
    auto* cSendTo = form8.findChild<QCheckBox*>(QStringLiteral("cSendTo"));
    ASSERT_TRUE(ePreparer && eCopyright && spinEdit1 && cSendTo);
    EXPECT_EQ(ePreparer->text(), QStringLiteral("Иванов"));
    EXPECT_EQ(spinEdit1->value(), 4);

    // Selecting everything first makes the typed name replace "Иванов" instead of being appended
    // to it.
    ePreparer->selectAll();
    QTest::keyClicks(ePreparer, QStringLiteral("Petrov"));
    EXPECT_EQ(settings.Preparer, QStringLiteral("Petrov"));
    // Fifty characters are typed, but only kCopyrightLimit reach the settings, so the field caps
    // the length.
    QTest::keyClicks(eCopyright, QString(50, u'c'));
    EXPECT_EQ(settings.Copyright.size(), app::kCopyrightLimit);
    spinEdit1->setValue(0);
    EXPECT_EQ(settings.ReadRetry, 0);

    // The check box is toggled by mouse clicks, so the form is shown first for them to land on it.
    form8.show();
    // Each click flips the box, and the handler gets the new state: true, then false.
    QTest::mouseClick(cSendTo, Qt::LeftButton);
    EXPECT_TRUE(sendTo);
    QTest::mouseClick(cSendTo, Qt::LeftButton);
    EXPECT_FALSE(sendTo);
}

TEST(Indicator, ShowsTheComputedStateOnItsControls) {
    DiscIndicator indicator;
    // The size is set and the widget shown before BarWidth is read, because ComputeIndicator
    // derives the segment widths from that width.
    indicator.resize(500, 60);
    indicator.show();
    app::ProjectCounters counters{2, 5, 700LL * 1024 * 1024};
    app::DiscFigures disc{true, true, 359849, 300000};
    // The C locale keeps the formatted sizes independent of the machine's locale settings.
    const app::IndicatorState state = app::ComputeIndicator(counters, disc, indicator.BarWidth(), QLocale::c());
    indicator.Show(state);

    EXPECT_EQ(indicator.findChild<QLabel*>(QStringLiteral("Label11"))->text(), QStringLiteral("2"));
    EXPECT_EQ(indicator.findChild<QLabel*>(QStringLiteral("Label12"))->text(), QStringLiteral("5"));
    EXPECT_EQ(indicator.findChild<QLabel*>(QStringLiteral("Label13"))->text(), state.totalSize);
    // 700 MB do not fit on the 586 MB left: the lamp is red and the hint says so.
    const QFrame* iErr = indicator.findChild<QFrame*>(QStringLiteral("iErr"));
    EXPECT_EQ(iErr->palette().color(QPalette::Window), QColor(Qt::red));
    const QFrame* pFree = indicator.findChild<QFrame*>(QStringLiteral("pFree"));
    EXPECT_EQ(pFree->toolTip(), QStringLiteral("Переполнение диска"));
    // Show copies the computed widths onto the bar segments unchanged.
    EXPECT_EQ(indicator.findChild<QFrame*>(QStringLiteral("pOld"))->width(), state.oldWidth);
    EXPECT_EQ(pFree->width(), state.freeWidth);
    const QLabel* label19 = indicator.findChild<QLabel*>(QStringLiteral("Label19"));
    EXPECT_EQ(label19->text(), state.capacity);
    EXPECT_EQ(label19->palette().color(QPalette::WindowText), QColor(Qt::red));

    // No disc: the neutral state.
    indicator.Show(app::ComputeIndicator({}, {}, indicator.BarWidth(), QLocale::c()));
    // With default counters and no disc figures, the capacity reads "?" and the lamp leaves red.
    EXPECT_EQ(label19->text(), QStringLiteral("?"));
    EXPECT_EQ(pFree->toolTip(), QStringLiteral("Свободно на диске"));
    EXPECT_NE(iErr->palette().color(QPalette::Window), QColor(Qt::red));
}
