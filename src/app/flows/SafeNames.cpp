/*
 * Turns names read from a disc into single local file names and finds names that no entry in a
 * folder takes yet. SafeLocalName replaces separators and control characters, drops trailing dots
 * and blanks, and cuts the name to 255 UTF-8 bytes. FreeName probes the folder with lstat, so
 * links count as taken, and adds numbered suffixes while keeping the same byte limit.
 */
#include "app/flows/SafeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace corvana::app {

namespace {

// The byte limit shared by the cut and by the numbered suffixes.
constexpr int kMaxNameBytes = 255;

bool EntryExists(const QString& path) {
    struct stat st;
    // lstat does not follow a link, so a dangling symbolic link still makes its name taken.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Cuts text so that its UTF-8 form fits bytes, without splitting a character.
QString CutToBytes(const QString& text, int bytes) {
    QString result = text;
    // One UTF-16 unit is dropped per pass, and the string is encoded again each time. If the cut
    // leaves a high surrogate at the end, its pair is broken, so it goes too.
    while (!result.isEmpty() && result.toUtf8().size() > bytes) {
        result.chop(1);
        if (!result.isEmpty() && result.back().isHighSurrogate()) result.chop(1);
    }
    return result;
}

}  // namespace

QString SafeLocalName(const QString& discName, bool* cleaned) {
    bool changed = false;
    QString name;
    name.reserve(discName.size());
    for (const QChar c : discName) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == '/' || u == '\\') {
            name.append(QLatin1Char('_'));
            changed = true;
        } else {
            name.append(c);
        }
    }
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back() == QLatin1Char(' '))) name.chop(1);
    // Dropping trailing dots alone does not set changed. Only the replacement here does.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        name = QStringLiteral("_");
        changed = true;
    }
    if (name.toUtf8().size() > kMaxNameBytes) {
        // Keep the extension when the cut leaves room for it.
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        // An extension is kept only when the dot is not the first character and the extension, dot
        // included, is at most 16 characters. Example: a 300-byte ASCII name ending ".txt" keeps a
        // 251-byte stem, which makes 255 bytes in all.
        const QString ext = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
        name = CutToBytes(name.left(name.size() - ext.size()), kMaxNameBytes - int(ext.toUtf8().size())) + ext;
        changed = true;
    }
    if (cleaned) *cleaned = changed;
    return name;
}

QString FreeName(const QString& folder, const QString& name) {
    if (!EntryExists(QDir(folder).filePath(name))) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a name that only starts with a dot, like ".part", whole as the stem.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // Counting starts at 2 and ends only when a free name is found.
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString candidate =
            CutToBytes(stem, kMaxNameBytes - int(suffix.toUtf8().size() + ext.toUtf8().size())) + suffix + ext;
        if (!EntryExists(QDir(folder).filePath(candidate))) return candidate;
    }
}

}  // namespace corvana::app
