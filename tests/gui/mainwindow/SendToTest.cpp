// The Send To entry: made for this program, recognised at start-up, pointed
// elsewhere after a move, removed; checked by desktop-file-validate.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "gui/SendTo.h"

using namespace corvana::gui;

namespace {

// Gives an empty string when the entry passes. Otherwise it gives the validator's standard output,
// or a fixed text when the validator does not finish within 30 s.
QString Validate(const QString& path) {
    QProcess validator;
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validator.waitForFinished(30000)) return QStringLiteral("desktop-file-validate did not run");
    return validator.exitCode() == 0 ? QString() : QString::fromUtf8(validator.readAll());
}

}  // namespace

TEST(SendTo, EntryStartsThisProgramWithTheFilesSent) {
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("Thunar/sendto/corvana.desktop"));
    // A program path with the characters the Exec key must quote.
    const QString program = dir.filePath(QStringLiteral("my apps/$cor\"va\\na%1"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
    // Created empty, so the program path exists on disk.
    QFile(program).open(QIODevice::WriteOnly);

    // Missing before creation. Current afterwards, with the target read back equal to the program
    // path.
    EXPECT_EQ(CheckSendTo(program, entry), SendToState::Missing);
    ASSERT_TRUE(CreateSendTo(true, program, entry));
    EXPECT_EQ(SendToTarget(entry), program);
    EXPECT_EQ(CheckSendTo(program, entry), SendToState::Current);
    const QString text = QString::fromUtf8([&] {
        QFile f(entry);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    // The Exec line must end in %F, the field code for the list of files sent.
    EXPECT_TRUE(text.contains(QStringLiteral(" %F\n"))) << text.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(Validate(entry), QString());
}

TEST(SendTo, MovedProgramIsNoticedAndTheEntryCanBeRemoved) {
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("sendto/corvana.desktop"));
    // True writes the entry and false removes it.
    ASSERT_TRUE(CreateSendTo(true, QStringLiteral("/opt/old place/corvana"), entry));
    // An entry for another program path counts as OtherProgram; rewriting it makes it Current.
    EXPECT_EQ(CheckSendTo(QStringLiteral("/usr/bin/corvana"), entry), SendToState::OtherProgram);
    ASSERT_TRUE(CreateSendTo(true, QStringLiteral("/usr/bin/corvana"), entry));
    EXPECT_EQ(CheckSendTo(QStringLiteral("/usr/bin/corvana"), entry), SendToState::Current);
    ASSERT_TRUE(CreateSendTo(false, QStringLiteral("/usr/bin/corvana"), entry));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(CheckSendTo(QStringLiteral("/usr/bin/corvana"), entry), SendToState::Missing);
}

TEST(SendTo, UnreadableEntryCountsAsAnotherProgramAndStartUpGoesOn) {
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("corvana.desktop"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Control bytes open the file, and Exec appears only in an unrelated group, so no target can
    // be read.
    file.write("\x01\x02 not a desktop entry\n[Other]\nExec=/bin/corvana\n");
    file.close();
    EXPECT_EQ(SendToTarget(entry), QString());
    // An unreadable entry counts as OtherProgram, not Missing.
    EXPECT_EQ(CheckSendTo(QStringLiteral("/bin/corvana"), entry), SendToState::OtherProgram);
}

// A plain path passes unchanged, and a space wraps the path in quotes. Inside quotes, $ gets two
// backslashes before it and a backslash becomes four; this is quoting for Exec plus string
// escaping in the file. % is doubled even without quotes.
TEST(SendTo, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
    const struct {
        QString argument;
        QString exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/corvana"), QStringLiteral("/usr/bin/corvana")},
        {QStringLiteral("/opt/my apps/corvana"), QStringLiteral("\"/opt/my apps/corvana\"")},
        {QStringLiteral("/a$b"), QStringLiteral("\"/a\\\\$b\"")},
        {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {QStringLiteral("/100%"), QStringLiteral("/100%%")},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopExecArgument(c.argument), c.exec) << c.argument.toStdString();
}
