// The program's settings: section "SETTING" of corvana.ini, read at start-up
// and written when the main window closes.
#pragma once

#include <QString>

namespace corvana::app {

// Identifier limits of the volume descriptor; the same cut applies when the
// settings are saved and when the identifiers are put on an image.
inline constexpr int kPreparerLimit = 128;
inline constexpr int kPublisherLimit = 128;
inline constexpr int kCopyrightLimit = 37;

// Retries per unreadable sector of the read check: each may take seconds on a
// real drive, so a few hundred already means hours for one bad spot.
inline constexpr int kMaxReadRetry = 100;

// The first limit characters of text (never half a surrogate pair), trimmed.
QString IdentifierText(const QString& text, int limit);

struct AppSettings {
    bool EjectCD = false;    // eject the disc after writing (aJect)
    bool PerformOPC = true;  // the recording component's PerformOPC
    bool TestCD = true;      // check the last session after writing (aTestSession)
    int ReadRetry = 10;      // retries per sector of the read check
    // After writing, compare every file of the project read back through the
    // drive with its source.
    bool TestContent = false;
    bool WriteChecksums = false;  // put a SHA256SUMS list of the session's files at its root
    QString Preparer;        // ePreparer
    QString Publisher;       // ePublisher
    QString Copyright;       // eCopyright
    int LastDrive = -1;      // index of the drive chosen last; -1 none
    // The device read as the floppy for boot images; a floppy image file works too.
    QString FloppyDevice = QStringLiteral("/dev/fd0");
};

// Where the settings live: corvana.ini beside the executable when that file
// exists and is writable (portable use), otherwise corvana/corvana.ini in the
// user's configuration folder. configHome empty means $XDG_CONFIG_HOME, or
// ~/.config when that is not set.
QString SettingsFilePath(const QString& executableDir, const QString& configHome = QString());
// The same for the running program.
QString DefaultSettingsFilePath();

// A missing file or key, or a value that is not a number where one is
// expected, gives the default.
AppSettings LoadSettings(const QString& path);
// Writes the keys in the program's order, keeping anything else the file
// holds. False on any error; the caller may ignore it.
bool SaveSettings(const QString& path, const AppSettings& settings);

}  // namespace corvana::app
