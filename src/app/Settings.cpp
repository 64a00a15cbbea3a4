/*
 * Reads and writes the program's settings in the SETTING section of an ini file through IniFile,
 * and picks where that file lives. LoadSettings starts from the defaults of AppSettings and lets
 * each key of the file replace its field. SaveSettings first loads the file as it is, so that keys
 * and sections it does not write survive. It then sets every key, cutting the identifiers as
 * IdentifierText does.
 */
#include "app/Settings.h"

#include <algorithm>

#include "app/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvana::app {

namespace {

const QString kSection = QStringLiteral("SETTING");

QString BoolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

// The text is cut to limit characters, then trimmed, so the result can be shorter than limit. For
// example, with 40 characters and limit 37, n starts at 37.
QString IdentifierText(const QString& text, int limit) {
    qsizetype n = std::min<qsizetype>(limit, text.size());
    // Backs off one unit only when a cut actually happens and the last kept unit would be the
    // first half of a surrogate pair. For example, n 37 becomes 36, so the whole pair is dropped.
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n).trimmed();
}

QString SettingsFilePath(const QString& executableDir, const QString& configHome) {
    const QString portable = QDir(executableDir).filePath(QStringLiteral("corvana.ini"));
    const QFileInfo info(portable);
    // The portable file is used only when it already exists as a regular file and can be written.
    // An empty executableDir is refused so that a file in the current directory is never picked.
    if (!executableDir.isEmpty() && info.isFile() && info.isWritable()) return portable;

    QString home = configHome;
    // An explicit configHome wins over the environment.
    if (home.isEmpty()) home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG path is invalid and is to be ignored.
    if (home.isEmpty() || QDir::isRelativePath(home)) home = QDir::homePath() + QStringLiteral("/.config");
    return QDir(home).filePath(QStringLiteral("corvana/corvana.ini"));
}

QString DefaultSettingsFilePath() {
    // Without an application object the executable folder is empty, which rules out the portable
    // file.
    return SettingsFilePath(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

AppSettings LoadSettings(const QString& path) {
    IniFile ini;
    // The result of Load is not checked; each Read below falls back to the default it is given.
    ini.Load(path);
    AppSettings s;
    s.EjectCD = ini.ReadBool(kSection, QStringLiteral("EjectCD"), s.EjectCD);
    s.PerformOPC = ini.ReadBool(kSection, QStringLiteral("PerformOPC"), s.PerformOPC);
    s.TestCD = ini.ReadBool(kSection, QStringLiteral("TestCD"), s.TestCD);
    // Out-of-range counts are pulled into 0..kMaxReadRetry: 500 becomes 100, and -3 becomes 0.
    s.ReadRetry = std::clamp(ini.ReadInteger(kSection, QStringLiteral("ReadRetry"), s.ReadRetry), 0, kMaxReadRetry);
    s.TestContent = ini.ReadBool(kSection, QStringLiteral("TestContent"), s.TestContent);
    s.WriteChecksums = ini.ReadBool(kSection, QStringLiteral("WriteChecksums"), s.WriteChecksums);
    s.Preparer = ini.ReadString(kSection, QStringLiteral("Preparer"), s.Preparer);
    s.Publisher = ini.ReadString(kSection, QStringLiteral("Publisher"), s.Publisher);
    s.Copyright = ini.ReadString(kSection, QStringLiteral("Copyright"), s.Copyright);
    s.LastDrive = ini.ReadInteger(kSection, QStringLiteral("LastDrive"), s.LastDrive);
    s.FloppyDevice = ini.ReadString(kSection, QStringLiteral("FloppyDevice"), s.FloppyDevice);
    // An empty device in the file would otherwise replace the default device.
    if (s.FloppyDevice.isEmpty()) s.FloppyDevice = AppSettings().FloppyDevice;
    return s;
}

bool SaveSettings(const QString& path, const AppSettings& s) {
    IniFile ini;
    // Loading before setting keeps whatever else the file already holds.
    ini.Load(path);
    ini.SetValue(kSection, QStringLiteral("EjectCD"), BoolText(s.EjectCD));
    ini.SetValue(kSection, QStringLiteral("TestCD"), BoolText(s.TestCD));
    ini.SetValue(kSection, QStringLiteral("PerformOPC"), BoolText(s.PerformOPC));
    ini.SetValue(kSection, QStringLiteral("ReadRetry"), QString::number(s.ReadRetry));
    ini.SetValue(kSection, QStringLiteral("Preparer"), IdentifierText(s.Preparer, kPreparerLimit));
    ini.SetValue(kSection, QStringLiteral("Publisher"), IdentifierText(s.Publisher, kPublisherLimit));
    ini.SetValue(kSection, QStringLiteral("Copyright"), IdentifierText(s.Copyright, kCopyrightLimit));
    ini.SetValue(kSection, QStringLiteral("LastDrive"), QString::number(s.LastDrive));
    ini.SetValue(kSection, QStringLiteral("FloppyDevice"), s.FloppyDevice);
    ini.SetValue(kSection, QStringLiteral("TestContent"), BoolText(s.TestContent));
    ini.SetValue(kSection, QStringLiteral("WriteChecksums"), BoolText(s.WriteChecksums));
    // The result is only that of the write of the whole file.
    return ini.Save(path);
}

}  // namespace corvana::app
