// A small INI file in the Windows private-profile style: "[Section]" headers
// and "Key=Value" lines, names matched without regard to case, values taken
// trimmed with one pair of enclosing quotes removed. Lines it does not
// understand, other sections and other keys are kept as they are on saving.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvana::app {

class IniFile {
public:
    // Reads the file; a missing or unreadable file gives an empty one.
    bool Load(const QString& path);
    // Writes the file atomically (a crash never leaves half a file),
    // creating its folder when needed.
    bool Save(const QString& path) const;

    std::optional<QString> Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);

    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal integer (an optional sign, surrounding blanks allowed); anything
    // else, a missing key included, gives the fallback.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    // An integer; any value but zero is true.
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;

    const QStringList& Lines() const { return lines_; }

private:
    // Index of the section's header line, or -1.
    int FindSection(const QString& section) const;
    // Index of the key's line inside the section starting at header, or -1.
    int FindKey(int header, const QString& key) const;

    QStringList lines_;
};

}  // namespace corvana::app
