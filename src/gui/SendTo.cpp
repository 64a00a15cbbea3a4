/*
 * Builds, reads back and checks a freedesktop desktop entry that starts a given program with the
 * files sent to it. SendToEntry writes the entry's text, quoting the program path through
 * DesktopExecArgument. CreateSendTo writes that text through QSaveFile, or removes the entry.
 * CheckSendTo reads the entry back through SendToTarget, which undoes the same layers (string
 * escapes, then the Exec word's quoting, then doubled percent signs), and compares canonical
 * paths. Every path argument defaults to a file under the XDG data home.
 */
#include "gui/SendTo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include "app/Texts.h"

namespace corvana::gui {

namespace {

// XDG_DATA_HOME is used only when it is set and absolute; a value such as "data" falls back to the
// home folder's .local/share.
QString DataHome() {
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG path is invalid and is to be ignored.
    if (!home.isEmpty() && !QDir::isRelativePath(home)) return home;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// The value of a desktop entry string: \s \n \t \r \\ escapes resolved.
QString UnescapeValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case u's':
            out += u' ';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        default:
            out += n;
            break;
        }
    }
    return out;
}

// The first word of an Exec value, its quotes removed.
QString FirstExecWord(const QString& exec) {
    // Leading spaces are skipped. A quoted word runs to the next unescaped quote, or to the end if
    // there is none, and each backslash keeps the character after it. So `"/opt/my app/corvana"
    // %F` gives /opt/my app/corvana. An unquoted word ends at its first space.
    QString word;
    qsizetype i = 0;
    while (i < exec.size() && exec.at(i) == u' ') ++i;
    if (i < exec.size() && exec.at(i) == u'"') {
        for (++i; i < exec.size() && exec.at(i) != u'"'; ++i) {
            if (exec.at(i) == u'\\' && i + 1 < exec.size()) ++i;
            word += exec.at(i);
        }
        return word;
    }
    for (; i < exec.size() && exec.at(i) != u' '; ++i) word += exec.at(i);
    return word;
}

// A doubled percent sign stands for one.
QString WithoutFieldEscapes(const QString& word) {
    QString out = word;
    out.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return out;
}

// canonicalFilePath is empty for a path that does not exist; the cleaned path is compared instead,
// so a missing program still matches by its normalized text.
QString Canonical(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

QString SendToPath() { return DataHome() + QStringLiteral("/Thunar/sendto/corvana.desktop"); }

QString DesktopExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is always quoted so it stays one empty word; any reserved character also
    // forces quotes.
    bool quote = argument.isEmpty();
    for (QChar c : argument) quote = quote || reserved.contains(c);
    QString arg;
    if (quote) {
        arg = QStringLiteral("\"");
        for (QChar c : argument) {
            // Inside double quotes these four characters take a backslash. For example a`b becomes
            // "a\`b" here, and that backslash is doubled again below.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') arg += u'\\';
            arg += c;
        }
        arg += u'"';
    } else {
        arg = argument;
    }
    // A percent sign is a field code unless doubled.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The Exec value is a string of the file: its backslashes are escaped once more.
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return arg;
}

// %F hands the sent files over as separate arguments; Path makes the program's own folder the
// working folder.
QString SendToEntry(const QString& program) {
    QString text;
    QTextStream out(&text);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n"
        << "Name=Corvana\n"
        << "Comment=" << app::Texts::tr("Записать на диск") << "\n"
        << "Icon=corvana\n"
        << "Exec=" << DesktopExecArgument(program) << " %F\n"
        << "Path=" << QFileInfo(program).absolutePath() << "\n";
    return text;
}

// Only an Exec key inside the [Desktop Entry] group counts. Lines such as Exec[xx]= or ExecFoo=
// fail the key check and are skipped. An unreadable file or one without an Exec key gives an empty
// string.
QString SendToTarget(const QString& entryPath) {
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0 || line.left(eq).trimmed() != QLatin1String("Exec")) continue;
            return WithoutFieldEscapes(FirstExecWord(UnescapeValue(line.mid(eq + 1).trimmed())));
        }
    }
    return QString();
}

// Removing an entry that is not there counts as success. When creating, the parent folders are
// made first, and QSaveFile replaces the old entry only when commit succeeds.
bool CreateSendTo(bool create, const QString& program, const QString& entryPath) {
    if (!create) return !QFileInfo::exists(entryPath) || QFile::remove(entryPath);
    if (!QDir().mkpath(QFileInfo(entryPath).absolutePath())) return false;
    QSaveFile file(entryPath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(SendToEntry(program).toUtf8());
    return file.commit();
}

// Current needs a non-empty target whose canonical path equals the program's; everything else that
// exists counts as OtherProgram.
SendToState CheckSendTo(const QString& program, const QString& entryPath) {
    if (!QFileInfo::exists(entryPath)) return SendToState::Missing;
    // An entry that cannot be read counts as one for another program: the
    // user is asked whether to point it here.
    const QString target = SendToTarget(entryPath);
    if (!target.isEmpty() && Canonical(target) == Canonical(program)) return SendToState::Current;
    return SendToState::OtherProgram;
}

}  // namespace corvana::gui
