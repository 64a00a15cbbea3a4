/*
 * Tests LoadSettings and SaveSettings on a SETTING section of an INI file: defaults, integer
 * parsing, bounds, length limits and keeping everything else in the file. SettingsFilePath is
 * tested for choosing between a file beside the executable and one under the XDG config folder.
 * IniFile is tested directly for quoting and for values that are missing or are not numbers.
 * WriteText and ReadText prepare and inspect files inside temporary folders.
 */
#include "app/IniFile.h"
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace corvana::app;

namespace {

// Creates missing parent folders first. A failed open ends only this helper, and the ASSERT
// records the failure.
void WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray ReadText(const QString& path) {
    QFile f(path);
    // An unopenable file yields an empty array rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    // This relies on dir_ being declared, and so built, before path_.
    QString path_ = dir_.filePath(QStringLiteral("corvana.ini"));
};

TEST_F(SettingsFile, DefaultsWithoutFile) {
    const AppSettings s = LoadSettings(path_);
    EXPECT_FALSE(s.EjectCD);
    EXPECT_TRUE(s.TestCD);
    EXPECT_TRUE(s.PerformOPC);
    EXPECT_EQ(s.ReadRetry, 10);
    EXPECT_TRUE(s.Preparer.isEmpty());
    EXPECT_TRUE(s.Publisher.isEmpty());
    EXPECT_TRUE(s.Copyright.isEmpty());
    EXPECT_EQ(s.LastDrive, -1);
    EXPECT_EQ(s.FloppyDevice, "/dev/fd0");
}

TEST_F(SettingsFile, ValuesThatAreNotNumbersGiveDefaults) {
    // The lowercase [setting] still matches and CRLF line ends are accepted. The ReadRetry=3 under
    // [Other] is never read, so the bad abc falls back to 10.
    WriteText(path_,
              "[setting]\r\nReadRetry=abc\r\nlastdrive = 2\r\nEjectCD=True\r\nTestCD=0\r\n"
              "PerformOPC=7\r\nPreparer=  \"Me\"  \r\n[Other]\r\nReadRetry=3\r\n");
    const AppSettings s = LoadSettings(path_);
    EXPECT_EQ(s.ReadRetry, 10);  // abc
    EXPECT_EQ(s.LastDrive, 2);   // names without regard to case, blanks around "="
    EXPECT_FALSE(s.EjectCD);     // "True" is not an integer: the default
    EXPECT_FALSE(s.TestCD);
    EXPECT_TRUE(s.PerformOPC);  // any non-zero value
    // Blanks around the value are dropped first, then the double quotes.
    EXPECT_EQ(s.Preparer, "Me");
}

TEST_F(SettingsFile, ReadRetriesAreBounded) {
    for (const auto& [text, expected] :
         {std::pair{"2147483647", kMaxReadRetry}, std::pair{"-5", 0}, std::pair{"100", 100}, std::pair{"7", 7}}) {
        WriteText(path_, QByteArray("[SETTING]\nReadRetry=") + text + "\n");
        EXPECT_EQ(LoadSettings(path_).ReadRetry, expected) << text;
    }
}

TEST_F(SettingsFile, WritesKeysInOrderAndReadsThemBack) {
    AppSettings s;
    s.EjectCD = true;
    s.TestCD = false;
    s.PerformOPC = false;
    s.ReadRetry = 0;
    s.Preparer = QStringLiteral("Иван");
    s.Publisher = QStringLiteral("Pub");
    s.Copyright = QStringLiteral("c.txt");
    s.LastDrive = 1;
    s.TestContent = true;
    ASSERT_TRUE(SaveSettings(path_, s));
    // Every key is written in a fixed order with \n line ends, defaults included, such as
    // FloppyDevice and WriteChecksums. Booleans are written as 1 or 0 and the text as UTF-8.
    EXPECT_EQ(ReadText(path_),
              QStringLiteral("[SETTING]\nEjectCD=1\nTestCD=0\nPerformOPC=0\nReadRetry=0\nPreparer=Иван\n"
                             "Publisher=Pub\nCopyright=c.txt\nLastDrive=1\nFloppyDevice=/dev/fd0\n"
                             "TestContent=1\nWriteChecksums=0\n")
                  .toUtf8());
    const AppSettings back = LoadSettings(path_);
    EXPECT_TRUE(back.EjectCD);
    EXPECT_FALSE(back.TestCD);
    EXPECT_FALSE(back.PerformOPC);
    EXPECT_EQ(back.ReadRetry, 0);
    EXPECT_EQ(back.Preparer, s.Preparer);
    EXPECT_EQ(back.LastDrive, 1);
    EXPECT_TRUE(back.TestContent);
    EXPECT_FALSE(back.WriteChecksums);
}

TEST_F(SettingsFile, IdentifiersCutToTheirLimitsThenTrimmed) {
    AppSettings s;
    s.Preparer = QString(130, QLatin1Char('p'));
    s.Publisher = QStringLiteral("  ") + QString(126, QLatin1Char('q')) + QStringLiteral("  tail");
    s.Copyright = QString(36, QLatin1Char('c')) + QStringLiteral(" x");  // cut falls on the blank
    ASSERT_TRUE(SaveSettings(path_, s));
    const AppSettings back = LoadSettings(path_);
    EXPECT_EQ(back.Preparer, QString(128, QLatin1Char('p')));
    EXPECT_EQ(back.Publisher, QString(126, QLatin1Char('q')));
    EXPECT_EQ(back.Copyright, QString(36, QLatin1Char('c')));
}

TEST_F(SettingsFile, KeepsForeignSectionsAndKeys) {
    // The comment, other sections, the unknown Custom key and the blank lines stay in place.
    // EjectCD is rewritten where it stood, and the missing keys are added at the end of SETTING,
    // before [Tail].
    WriteText(path_, "; comment\n[Window]\nLeft=10\n\n[SETTING]\nCustom=x\nEjectCD=0\n\n[Tail]\nA=1\n");
    AppSettings s;
    s.EjectCD = true;
    ASSERT_TRUE(SaveSettings(path_, s));
    const QString text = QString::fromUtf8(ReadText(path_));
    EXPECT_TRUE(text.startsWith(QStringLiteral("; comment\n[Window]\nLeft=10\n\n[SETTING]\nCustom=x\nEjectCD=1\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("FloppyDevice=/dev/fd0\nTestContent=0\nWriteChecksums=0\n\n[Tail]\nA=1\n")))
        << qPrintable(text);
}

TEST_F(SettingsFile, SaveFailsQuietlyWhereNothingCanBeWritten) {
    // A file stands where the parent folder would be, so the folder cannot be made and
    // SaveSettings returns false.
    WriteText(dir_.filePath(QStringLiteral("blocker")), "file, not a folder");
    EXPECT_FALSE(SaveSettings(dir_.filePath(QStringLiteral("blocker/corvana.ini")), AppSettings()));
}

TEST(SettingsLocation, BesideTheExecutableOnlyWhenThatFileIsWritable) {
    QTemporaryDir exeDir, config;
    const QString beside = exeDir.filePath(QStringLiteral("corvana.ini"));
    const QString inConfig = config.filePath(QStringLiteral("corvana/corvana.ini"));
    // Without a file beside the executable, the path is corvana/corvana.ini under the given config
    // folder.
    EXPECT_EQ(SettingsFilePath(exeDir.path(), config.path()), inConfig);

    WriteText(beside, "[SETTING]\n");
    EXPECT_EQ(SettingsFilePath(exeDir.path(), config.path()), beside);

    // Not a file: not the settings.
    QTemporaryDir otherExe;
    QDir().mkpath(otherExe.filePath(QStringLiteral("corvana.ini")));
    EXPECT_EQ(SettingsFilePath(otherExe.path(), config.path()), inConfig);

    // Read-only for the owner; an account that can still write, as root can, makes the check
    // meaningless, so the test is skipped.
    QFile::setPermissions(beside, QFile::ReadOwner);
    if (QFileInfo(beside).isWritable()) GTEST_SKIP() << "running with permissions that ignore file modes";
    EXPECT_EQ(SettingsFilePath(exeDir.path(), config.path()), inConfig);
}

TEST(SettingsLocation, XdgConfigHomeFromTheEnvironment) {
    QTemporaryDir exeDir, config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // An absolute XDG_CONFIG_HOME is used as given, while a relative one is ignored in favour of
    // ~/.config. The old value is put back at the end.
    EXPECT_EQ(SettingsFilePath(exeDir.path()), config.filePath(QStringLiteral("corvana/corvana.ini")));
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(SettingsFilePath(exeDir.path()), QDir::homePath() + QStringLiteral("/.config/corvana/corvana.ini"));
    qputenv("XDG_CONFIG_HOME", old);
}

TEST(IniFileTest, QuotesAndMissingValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    // Section and key names match without regard to case, and single quotes around a value are
    // removed. An empty value is returned as an empty string rather than the default. Blanks
    // around " -5 " are ignored, while "5x" and an empty value give the integer default.
    WriteText(path, "[S]\nq='x y'\nempty=\nnum= -5 \nbad=5x\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.ReadString("s", "Q", "d"), "x y");
    EXPECT_EQ(ini.ReadString("S", "empty", "d"), "");
    EXPECT_EQ(ini.ReadString("S", "none", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("S", "num", 1), -5);
    EXPECT_EQ(ini.ReadInteger("S", "bad", 1), 1);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 1), 1);
}

}  // namespace
