// The operation windows driven as a user drives them, end to end on the
// virtual recorder: the write options window, the speed windows, the progress
// and read loop windows; discs and image files read back by isoinfo.
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>

#include "OperationWindowsSupport.h"
#include "gui/BurnOptionsWindow.h"
#include "gui/OperationWindows.h"

namespace corvana::gui::testing {
namespace {

// One file of an ISO image through isoinfo (Joliet names), optionally of the
// session that starts at sessionStart.
QByteArray IsoFile(const QString& image, const QString& path, qint64 sessionStart = -1)
{
    QStringList args;
    if (sessionStart >= 0)
        args << QStringLiteral("-T") << QString::number(sessionStart);
    args << QStringLiteral("-i") << image << QStringLiteral("-J") << QStringLiteral("-x") << path + QStringLiteral(";1");
    QProcess p;
    p.start(QStringLiteral("isoinfo"), args);
    if (!p.waitForFinished(30000))
        return "<isoinfo did not end>";
    return p.readAllStandardOutput();
}

TEST(FileFilters, BecomeQtNameFilters)
{
    struct Case {
        const char* filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"ISO-файлы (*.iso)|*.iso", {QStringLiteral("ISO-файлы (*.iso)")}},
        // Qt reads the patterns from the brackets: they come from the pattern part.
        {"Файлы (*.img; *.ima; *.bin; *.bif)|*.img;*.ima;*.bin;*.bif|Все файлы (*.*)|*",
         {QStringLiteral("Файлы (*.img *.ima *.bin *.bif)"), QStringLiteral("Все файлы (*)")}},
        {"Проект|*.cvp", {QStringLiteral("Проект (*.cvp)")}},
        {"", {}},
        {"Без шаблона|", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtNameFilters(QString::fromUtf8(c.filter)), c.expected) << c.filter;
}

class BurnWindows : public GuiFixture {};

// The write options window as the user finds it and sets it.
TEST_F(BurnWindows, TwoSessionsOnACdRThroughTheWriteOptionsWindow)
{
    Insert(vrec::MediaKind::CdR);
    WriteFile(QStringLiteral("src/docs/a.txt"), "first session\n");
    tree->AddFiles({FilePath(QStringLiteral("src/docs"))});
    tree->SetVolumeName(QStringLiteral("First"));

    QStringList titles;
    QObject::connect(&port, &GuiPort::titleChanged, [&](const QString& t) { titles.append(t); });
    int progressOpened = 0;
    QObject::connect(&port, &GuiPort::operationOpened, [&](const app::ProgressState& s) {
        ++progressOpened;
        QWidget* window = port.ActiveOperationWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isModal());
        if (s.operation == app::kWriteProject) {
            EXPECT_EQ(window->objectName(), QStringLiteral("TForm3"));
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Запись диска"));
            EXPECT_TRUE(Child<QPushButton>(window, "Button1")->isEnabled());
            EXPECT_TRUE(Child<QLabel>(window, "Label2")->isVisible());
        }
    });

    script.Expect(QStringLiteral("TForm4"), [&](QWidget* w) {
        // A blank disc: nothing to continue, a new session offered and chosen.
        EXPECT_FALSE(Child<QRadioButton>(w, "rsContin")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(w, "rsNew")->isChecked());
        EXPECT_TRUE(Child<QComboBox>(w, "cbSpeed")->isEnabled());
        EXPECT_GT(Child<QComboBox>(w, "cbSpeed")->count(), 0);
        EXPECT_EQ(Child<QComboBox>(w, "cbSpeed")->currentIndex(), 0);
        Click(w, "bAll");
    });
    ASSERT_EQ(burn->BurnExecute(), app::Outcome::Done) << script.Report().toStdString();
    EXPECT_GE(progressOpened, 2);  // the write, then the read check
    EXPECT_EQ(port.Status(), QStringLiteral("Проверка успешно завершена."));
    EXPECT_TRUE(titles.contains(QStringLiteral("Проверка - Corvana")));
    EXPECT_EQ(port.Title(), QStringLiteral("Corvana"));
    EXPECT_FALSE(port.Progress().isVisible());
    EXPECT_EQ(IsoFile(QString::fromStdString(DiscImage()), QStringLiteral("/docs/a.txt")), "first session\n");

    // The second session continues the first.
    tree->mClearAllClick(false);
    WriteFile(QStringLiteral("src/b.txt"), "second session\n");
    tree->AddFiles({FilePath(QStringLiteral("src/b.txt"))});
    tree->SetVolumeName(QStringLiteral("Second"));
    script.Expect(QStringLiteral("TForm4"), [&](QWidget* w) {
        EXPECT_TRUE(Child<QRadioButton>(w, "rsContin")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(w, "rsContin")->isChecked());
        Click(w, "bAll");
    });
    ASSERT_EQ(burn->BurnExecute(), app::Outcome::Done) << script.Report().toStdString();
    app::DiscInformation info;
    ASSERT_TRUE(app::ReadDiscInformation(*ctx, info));
    ASSERT_EQ(info.sessions.size(), 2u);
    const qint64 second = info.sessions[1].start;
    const QString image = QString::fromStdString(DiscImage());
    EXPECT_EQ(IsoFile(image, QStringLiteral("/b.txt"), second), "second session\n");
    EXPECT_EQ(IsoFile(image, QStringLiteral("/docs/a.txt"), second), "first session\n");
}

TEST_F(BurnWindows, CancelledOptionsWindowWritesNothing)
{
    Insert(vrec::MediaKind::CdR);
    WriteFile(QStringLiteral("src/a.txt"), "x");
    tree->AddFiles({FilePath(QStringLiteral("src/a.txt"))});
    script.Expect(QStringLiteral("TForm4"), [](QWidget* w) { Click(w, "bCancel"); });
    EXPECT_EQ(burn->BurnExecute(), app::Outcome::Cancelled);
    EXPECT_EQ(brisel_->GetSessionCount(), 0);
}

}  // namespace
}  // namespace corvana::gui::testing
