/*
 * Keeps an INI file as its raw lines, so saving writes back everything it did not change. Load and
 * Save move the whole line list between disk and memory. FindSection and FindKey locate lines by
 * index, Value reads one line and unquotes it, and SetValue rewrites, inserts or appends lines in
 * place. The Read methods build on Value, and ReadBool builds on ReadInteger.
 */
#include "app/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvana::app {

namespace {

bool IsSectionHeader(const QString& trimmed) { return trimmed.startsWith(QLatin1Char('[')); }

QString SectionName(const QString& trimmed) {
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    // "[ Main ]" gives "Main"; without a closing bracket, the rest of the line after "[" is the
    // name.
    return (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
}

}  // namespace

bool IniFile::Load(const QString& path) {
    // Cleared first, so a failed open leaves no lines and returns false.
    lines_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // CRLF is replaced before a lone CR; the other order would turn each CRLF into two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines_ = text.split(QLatin1Char('\n'));
    // Save ends every line with a newline, so the split gives an empty last element; dropping it
    // keeps each load-save round trip from adding a blank line.
    if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
    return true;
}

bool IniFile::Save(const QString& path) const {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray data;
    for (const QString& line : lines_) {
        data += line.toUtf8();
        data += '\n';
    }
    // A short write discards the temporary file and leaves the file on disk as it was.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int IniFile::FindSection(const QString& section) const {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString trimmed = lines_[i].trimmed();
        if (IsSectionHeader(trimmed) && SectionName(trimmed).compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int IniFile::FindKey(int header, const QString& key) const {
    for (qsizetype i = header + 1; i < lines_.size(); ++i) {
        const QString trimmed = lines_[i].trimmed();
        if (IsSectionHeader(trimmed)) break;
        if (trimmed.startsWith(QLatin1Char(';'))) continue;
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // Lines without "=", or starting with it, have no key.
        if (eq <= 0) continue;
        if (trimmed.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const {
    const int header = FindSection(section);
    if (header < 0) return std::nullopt;
    const int line = FindKey(header, key);
    if (line < 0) return std::nullopt;
    const QString& text = lines_[line];
    QString value = text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        // Only one matching pair goes: "\"abc\"" gives abc, while "\"abc'" stays as it is.
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

void IniFile::SetValue(const QString& section, const QString& key, const QString& value) {
    // A value is one line: line breaks would start new keys.
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // When the key exists, its whole line is replaced, the old spelling of the key included.
    const QString entry = key + QLatin1Char('=') + flat;

    int header = FindSection(section);
    if (header < 0) {
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(entry);
        return;
    }
    const int line = FindKey(header, key);
    if (line >= 0) {
        lines_[line] = entry;
        return;
    }
    // After the section's last key (blank lines before the next section stay there).
    qsizetype insertAt = header + 1;
    for (qsizetype i = header + 1; i < lines_.size(); ++i) {
        const QString trimmed = lines_[i].trimmed();
        if (IsSectionHeader(trimmed)) break;
        // With "[A]", "x=1", "", "[B]", the new key lands after "x=1" and the blank line stays
        // before "[B]".
        if (!trimmed.isEmpty()) insertAt = i + 1;
    }
    lines_.insert(insertAt, entry);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const {
    return Value(section, key).value_or(fallback);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
    const auto value = Value(section, key);
    if (!value) return fallback;
    bool ok = false;
    const int number = value->toInt(&ok, 10);
    return ok ? number : fallback;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    // "2" and "-1" are true, "0" is false, and anything non-numeric gives the fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

}  // namespace corvana::app
