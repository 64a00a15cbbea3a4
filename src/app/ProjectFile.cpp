/*
 * Writes and reads project files as UTF-8 text: a header line, the bracketed volume name, one "Key
 * = value" line per write option, then one line per folder or file of the project, whose leading
 * kind character and count of tabs give its type and depth. Saving builds the whole text in memory
 * with ProjectFileText and hands it to QSaveFile. Loading opens only a regular file, takes lines
 * one at a time through ProjectLineReader, and rebuilds the tree between BeginBulkChange and
 * EndBulkChange, climbing from the last appended node to the depth each line names. The two
 * command functions ask for a path through the tree's AppPort, remember its folder, and turn a
 * ProjectLoad into messages.
 */
#include "app/ProjectFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/AppPort.h"
#include "app/ProjectTree.h"
#include "app/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana::app {

namespace {

// The save and open dialogs both use this, so they offer the same description and pattern.
QString ProjectFilter() { return Texts::tr("Файлы проекта (*.cvp)|*.cvp"); }

// Lines whose name or path is written percent-encoded (UTF-8): the plain
// kinds cannot carry it.
constexpr char16_t kKindEncodedFolder = u'2';
constexpr char16_t kKindEncodedFile = u'3';
// No line of a project is longer: a path of 4096 bytes, encoded, with its tabs.
constexpr qint64 kMaxLineBytes = 64 * 1024;

// A line break or tab would make lines of their own, and reading trims
// blanks and control characters at both ends.
bool CarriedPlain(const QString& text) {
    if (text.isEmpty()) return true;
    // A blank or control character at either end would be lost to TrimLine on reading, so a name
    // such as " a.txt" goes out percent-encoded.
    if (text.front().unicode() <= 0x20 || text.back().unicode() <= 0x20) return false;
    // A control character inside the text (tab, CR, LF) would shift the depth or split the line,
    // so it also forces encoding.
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
}

// Capitalised forms, which ProjectBoolValue reads back in any letter case.
QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Leading and trailing blanks and control characters (tabs included) removed.
QString TrimLine(const QString& line) {
    // Unlike QString::trimmed, the test is the code unit's value alone: everything up to 0x20 goes
    // and nothing above it, which is the same rule CarriedPlain uses for deciding what needs
    // encoding.
    qsizetype first = 0, last = line.size();
    while (first < last && line.at(first).unicode() <= 0x20) ++first;
    while (last > first && line.at(last - 1).unicode() <= 0x20) --last;
    return line.mid(first, last - first);
}

// The text after the first "=", trimmed.
QString OptionValue(const QString& line) {
    // Only the first "=" splits, so "BootImage = /a=b.img" gives "/a=b.img". With no "=" the
    // result is empty, which ProjectBoolValue reads as false.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
}

// Appends one line per child of node: its kind character, depth tabs, then the name or path. Disc
// children are skipped together with their subtrees. For example, a root folder "Docs" holding
// /home/u/a.txt gives "0Docs" and then "1", one tab, "/home/u/a.txt".
void WriteNodes(const ProjectNode* node, int depth, QString& text) {
    for (int i = 0; i < node->ChildCount(); ++i) {
        const ProjectNode* child = node->Child(i);
        if (child->IsDisc()) continue;
        // A folder stores its shown name, and a file stores its full source path, which is
        // SourceFolder followed by the record's name.
        const QString value = child->IsFolder() ? child->Text() : child->Cat().SourcePath();
        const bool plain = CarriedPlain(value);
        // A plain node keeps its own kind character ('0' or '1'). An encoded one is written as '2'
        // for a folder or '3' for a file.
        text += plain ? child->Kind() : QChar(child->IsFolder() ? kKindEncodedFolder : kKindEncodedFile);
        text += QString(depth, QLatin1Char('\t'));
        // "/" is left unencoded so that paths stay readable. The percent-encoded bytes are plain
        // ASCII, so fromLatin1 carries them unchanged. For example, a tab becomes "%09".
        text += plain ? value : QString::fromLatin1(value.toUtf8().toPercentEncoding("/"));
        text += QStringLiteral("\r\n");
        // A folder's children follow its own line one tab deeper, which is the order the loader
        // needs in order to nest them.
        if (child->IsFolder()) WriteNodes(child, depth + 1, text);
    }
}

// A folder name from a file may hold characters no folder name may have;
// they would end up as path separators or worse in the image.
QString SafeFolderName(QString name) {
    // "." and ".." would be records that readers take for the folder itself
    // or its parent (and extract into the parent); control characters would
    // reach every reader's screen.
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('_');
    // ".", ".." and names made only of blanks become the same number of underscores, at least one:
    // ".." becomes "__" and "" becomes "_".
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.trimmed().isEmpty())
        name.fill(QLatin1Char('_'), std::max<qsizetype>(name.size(), 1));
    // A name the tree already accepts is returned as it is.
    if (ProjectTree::IsValidName(name)) return name;
    // Otherwise each of these separator and wildcard characters becomes '_', so "a:b" becomes
    // "a_b". The result is not checked again.
    for (QChar& c : name)
        if (QStringLiteral("\\/:*<>\"|?").contains(c)) c = QLatin1Char('_');
    return name;
}

}  // namespace

bool ProjectBoolValue(const QString& value) {
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && number != 0;
}

// The option lines come in this fixed order, but the loader matches them by key prefix, so their
// order is not needed when reading.
QByteArray ProjectFileText(const ProjectTree& tree, const ProjectOptions& options) {
    const QString eol = QStringLiteral("\r\n");
    // The loader rejects any file whose first line, after trimming, is not this header.
    QString text = kProjectHeader + eol;
    // The volume name must be the line right after the header, because the loader accepts a
    // bracketed name only there.
    text += QLatin1Char('[') + tree.VolumeName() + QLatin1Char(']') + eol;
    text += QStringLiteral("ISO9660 = ") + BoolText(options.iso9660Only) + eol;
    text += QStringLiteral("Finalize = ") + BoolText(options.finalize) + eol;
    text += QStringLiteral("BootCD = ") + BoolText(options.boot) + eol;
    // The floppy choice is stored as kFloppyBootSource in place of a path, and the loader compares
    // the value with it exactly.
    text += QStringLiteral("BootImage = ") + (options.bootFromFloppy ? kFloppyBootSource : options.bootImagePath) + eol;
    text += QStringLiteral("RockRidge = ") + BoolText(options.rockRidge) + eol;
    text += QStringLiteral("Owners = ") +
            (options.portableOwners ? QStringLiteral("Portable") : QStringLiteral("Disk")) + eol;
    text += QStringLiteral("SpareAreas = ") + BoolText(options.bdrSpareAreas) + eol;
    text += QStringLiteral("Links = ") + (options.keepLinks ? QStringLiteral("Keep") : QStringLiteral("Follow")) + eol;
    // The node lines come after all options, so the whole project depends on one recursive walk
    // from the root.
    WriteNodes(tree.Root(), 0, text);
    // The text is converted to UTF-8 once, with no byte-order mark. The loader strips one if a
    // file has it.
    return text.toUtf8();
}

bool SaveProjectFile(const QString& path, const ProjectTree& tree, const ProjectOptions& options, QString* error) {
    // QSaveFile writes to a temporary file and replaces path only on commit. A QSaveFile destroyed
    // without commit discards the temporary file, so an existing project is left intact on
    // failure.
    QSaveFile file(path);
    // The text is built before the file is opened.
    const QByteArray data = ProjectFileText(tree, options);
    // A short write counts as failure, and because of short-circuiting, commit is then never
    // reached.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) return true;
    if (error)
        *error =
            Texts::tr("Не удается записать файл \"%1\".\n%2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

namespace {

// The lines of a project file, read as they are needed: no more of the file
// is held than one line. CR LF, LF and CR end a line.
class ProjectLineReader {
public:
    // Holds a reference to file, so the QFile must outlive the reader.
    explicit ProjectLineReader(QFile& file) : file_(file) {}
    // False at the end of the file or on a read error.
    bool Next(QString& line) {
        // ReadChunk either yields at least one line or reports the end, so this loop ends.
        while (pending_.isEmpty()) {
            if (!ReadChunk()) return false;
        }
        // One chunk can hold several lines when lines are split at CR, so lines queue in pending_.
        line = pending_.takeFirst();
        return true;
    }
    // After Next returns false, the caller checks this to tell the end of the file from a read
    // error.
    bool Failed() const { return file_.error() != QFileDevice::NoError; }

private:
    bool ReadChunk() {
        // Stops at the end of the file and after any earlier read error, so a failed device is not
        // read again.
        if (file_.atEnd() || Failed()) return false;
        // Reads up to and including the next LF, bounded so that a file without line breaks cannot
        // grow one string without limit.
        QByteArray bytes = file_.readLine(kMaxLineBytes + 1);
        if (bytes.isEmpty()) return false;
        // A chunk with no LF while more data remains means the line is longer than any project
        // line. A last line that lacks an LF because the file ends is accepted.
        if (!bytes.endsWith('\n') && !file_.atEnd()) {
            // No line of a project is this long: the rest of it is passed over.
            QByteArray rest;
            // Drops the rest of the long line chunk by chunk until its LF or the end of the file.
            do rest = file_.readLine(kMaxLineBytes + 1);
            while (!rest.isEmpty() && !rest.endsWith('\n'));
            // The over-long line yields one empty string, which the loader skips as too short,
            // while the loader's line count still advances by one.
            pending_ << QString();
            return true;
        }
        // "a\r\n" and "a\n" both lose their ending here, leaving "a".
        if (bytes.endsWith('\n')) bytes.chop(1);
        if (bytes.endsWith('\r')) bytes.chop(1);
        // Any CR left inside ends a line of its own, so "a\rb" yields "a" and "b". Invalid UTF-8
        // becomes replacement characters.
        const QStringList parts = QString::fromUtf8(bytes).split(QLatin1Char('\r'));
        pending_ << parts;
        return true;
    }

    QFile& file_;
    QStringList pending_;
};

// Opens only a regular file, without waiting on a pipe or a device.
bool OpenRegularFile(const QString& path, QFile& file, QString& error) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO. For a regular file it does
    // not change how reads behave. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Texts::tr("Не удается открыть файл \"%1\".\n%2")
                    .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // fstat on the open descriptor checks the very file that was opened, not the path looked up
    // again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = Texts::tr("Не удается открыть файл \"%1\".\nЭто не обычный файл.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // With AutoCloseHandle, QFile closes the descriptor once it has taken it. If the open fails,
    // the descriptor is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error =
            Texts::tr("Не удается открыть файл \"%1\".\n%2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// Reverses the encoding done by WriteNodes: "%XX" escapes go back to bytes, and the bytes are read
// as UTF-8. For example, "a%09b" becomes a, a tab, and b.
QString Decoded(const QString& text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1())); }

// Returns the nearest ancestor that is not a file (the node itself when it is a folder or the
// root). A skipped file's left-out entry is attached to the folder it would have gone into.
const ProjectNode* FolderOf(const ProjectNode* node) {
    while (node && node->IsFile()) node = node->Parent();
    return node;
}

}  // namespace

ProjectLoad LoadProjectFile(const QString& path, ProjectTree& tree, ProjectOptions& options) {
    ProjectLoad result;
    QFile file;
    // If the open fails, read stays false and error holds the reason.
    if (!OpenRegularFile(path, file, result.error)) return result;
    ProjectLineReader lines(file);
    auto readError = [&] {
        result.read = false;
        result.error =
            Texts::tr("Ошибка чтения файла \"%1\".\n%2").arg(QDir::toNativeSeparators(path), file.errorString());
    };
    QString first;
    // The first line must be the header. An empty file gives any false.
    const bool any = lines.Next(first);
    // A read error here is reported before anything is checked, and the project is left untouched.
    if (lines.Failed()) {
        readError();
        return result;
    }
    result.read = true;
    // A UTF-8 byte-order mark decodes to U+FEFF at the start and would otherwise spoil the header
    // match.
    if (first.startsWith(QChar(0xFEFF))) first.remove(0, 1);
    // A file that is no project (its first line is not the header) leaves
    // the project as it is: nothing is lost to a wrong choice of file.
    if (!any || TrimLine(first) != kProjectHeader) return result;
    result.header = true;

    // Only past the header check is the project cleared.
    tree.mClearAllClick(false);
    AppPort* port = tree.Port();
    // BusyScope lasts until the function returns, so it covers the whole read.
    BusyScope busy(port);
    if (port) port->ProcessEvents();
    // Inside the bulk change, the tree sends no row or data signals. The views get a single reset
    // at EndBulkChange.
    tree.BeginBulkChange();

    // The project's limits bound what is read: past them the rest of the
    // file is left out, and the write says so.
    std::uint32_t folders = 0, entries = 0;
    // node is the last node appended. Each node line climbs from it to the depth that line gives.
    ProjectNode* node = tree.Root();
    QString line;
    // k counts lines after the header, so k == 1 is the line where the volume name is accepted.
    for (qsizetype k = 1; lines.Next(line); ++k) {
        const QString d = TrimLine(line);
        // Blank lines and a lone kind character with no name are passed over.
        if (d.size() <= 1) continue;
        // The first "]" must be the last character. "[A]B]" fails this test, falls to the node
        // branch and is tried as a file path, which is not absolute.
        if (k == 1 && d.startsWith(QLatin1Char('[')) && d.indexOf(QLatin1Char(']')) == d.size() - 1) {
            tree.SetVolumeName(d.mid(1, d.size() - 2));
        } else if (d.startsWith(QLatin1String("ISO9660"))) {
            options.iso9660Only = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("Finalize"))) {
            options.finalize = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("BootCD"))) {
            options.boot = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("RockRidge"))) {
            options.rockRidge = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("Links"))) {
            // Any value but "Keep" means links are followed.
            options.keepLinks = OptionValue(d).compare(QLatin1String("Keep"), Qt::CaseInsensitive) == 0;
        } else if (d.startsWith(QLatin1String("Owners"))) {
            // Any value but "Disk" means portable owners: "Owners = disk" gives false, and "Owners
            // = Portable" or a missing value gives true.
            options.portableOwners = OptionValue(d).compare(QLatin1String("Disk"), Qt::CaseInsensitive) != 0;
        } else if (d.startsWith(QLatin1String("SpareAreas"))) {
            options.bdrSpareAreas = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("BootImage"))) {
            const QString value = OptionValue(d);
            // bootFromFloppy becomes false for any other value, even when that path is later not
            // taken.
            options.bootFromFloppy = value == kFloppyBootSource;
            // A path is taken only if it names an existing file now. Otherwise the earlier
            // bootImagePath stays.
            if (!options.bootFromFloppy && QFileInfo(value).isFile()) options.bootImagePath = value;
        } else {
            // Every kind other than '0' and '2' is handled as a file, including unknown
            // characters.
            const QChar kind = d.at(0);
            const bool folder = kind == QChar(kKindFolder) || kind == QChar(kKindEncodedFolder);
            const bool encoded = kind == QChar(kKindEncodedFolder) || kind == QChar(kKindEncodedFile);
            // A folder needs room under both limits, because it also counts as an entry. A file
            // needs room only under the entry limit.
            if (folder ? folders >= kProjectMaxFolders || entries >= kProjectMaxFiles : entries >= kProjectMaxFiles) {
                // A folder stopped only by the entry count reports FileLimit.
                result.limit =
                    folder && folders >= kProjectMaxFolders ? LeftOutReason::FolderLimit : LeftOutReason::FileLimit;
                // One left-out entry names the project file itself under the root, and reading
                // stops. The check for a read error after the loop still runs.
                tree.AddLeftOut({path, *result.limit}, tree.Root());
                break;
            }
            // depth is the number of tabs right after the kind character.
            int depth = 0;
            while (1 + depth < d.size() && d.at(1 + depth) == QLatin1Char('\t')) ++depth;
            while (depth < node->Level()) node = node->Parent();
            // The tabs after the kind character are trimmed off the name.
            const QString raw = d.mid(1).trimmed();
            const QString name = encoded ? Decoded(raw) : raw;
            LeftOutReason why = LeftOutReason::NotFound;
            if (folder) {
                // node becomes the new folder, so deeper lines that follow go inside it.
                node = tree.AppendFolder(node, SafeFolderName(name));
                ++folders;
                ++entries;
            } else if (ProjectNode* file = tree.AppendFile(node, name, &why)) {
                // node becomes the file, so the next line climbs back from the file's level.
                node = file;
                ++entries;
            } else {
                // The file is counted as skipped and kept in the left-out list, with the reason
                // AppendFile gave, under its folder.
                ++result.skipped;
                tree.AddLeftOut({name, why}, FolderOf(node));
            }
        }
    }
    // A read error mid-file sets read false and the error text. The nodes read so far stay in the
    // tree.
    if (lines.Failed()) readError();

    // The single model reset ends here, and expansion is replayed to the views.
    tree.EndBulkChange();
    // The loaded tree is shown collapsed, with the root expanded and selected.
    tree.CollapseToRoot();
    tree.RefreshIndicator();
    return result;
}

// Returns an empty string when there is nothing to tell, and aOpenPrtExecute then shows no
// message.
QString ProjectLoadNotice(const ProjectLoad& load) {
    QStringList parts;
    if (load.skipped > 0)
        parts << Texts::tr("Пропущено файлов: ") + QString::number(load.skipped) +
                     Texts::tr(".\nВозможно они были удалены или перемещены.");
    if (load.limit)
        parts << Texts::tr("Проект прочитан не полностью: ") + LeftOutReasonText(*load.limit) + QLatin1Char('.');
    // With both a skip count and a limit, the two notices are joined on separate lines.
    return parts.join(QLatin1Char('\n'));
}

void aSavePrtExecute(ProjectTree& tree, const ProjectOptions& options) {
    AppPort* port = tree.Port();
    // Nothing is saved when the root has no children at all (disc nodes count here), or when there
    // is no port to ask through.
    if (tree.Root()->ChildCount() == 0 || !port) return;
    FileDialogRequest request;
    request.filter = ProjectFilter();
    request.defaultExtension = QStringLiteral("cvp");
    request.title = Texts::tr("Сохранение проекта");
    QString suggested = tree.VolumeName();
    // A "/" in the volume name would make the suggested name a path, so "A/B" is suggested as
    // "A_B.cvp".
    suggested.replace(QLatin1Char('/'), QLatin1Char('_'));
    request.fileName = suggested + QStringLiteral(".cvp");
    request.folder = tree.LastFolder();
    QString path;
    // A cancelled dialog or an empty path ends the command.
    if (!port->ChooseSaveFile(request, path) || path.isEmpty()) return;
    // The folder is remembered before saving, so it is kept even when the save fails.
    tree.SetLastFolder(QFileInfo(path).absolutePath());
    QString error;
    if (!SaveProjectFile(path, tree, options, &error)) port->ShowMessage(error, true);
}

void aOpenPrtExecute(ProjectTree& tree, ProjectOptions& options, bool showDialog, const QString& presetFile) {
    AppPort* port = tree.Port();
    QString path = presetFile;
    if (showDialog) {
        // The dialog needs a port, but a preset file is loaded without one.
        if (!port) return;
        FileDialogRequest request;
        request.filter = ProjectFilter();
        request.title = Texts::tr("Открытие проекта");
        request.folder = tree.LastFolder();
        if (!port->ChooseOpenFile(request, path) || path.isEmpty()) return;
    }
    // With no dialog and no preset file there is nothing to load.
    if (path.isEmpty()) return;
    tree.SetLastFolder(QFileInfo(path).absolutePath());
    // The load runs even without a port, as for a file from the command line. Only the messages
    // need the port.
    const ProjectLoad load = LoadProjectFile(path, tree, options);
    if (!port) return;
    if (!load.read) {
        port->ShowMessage(load.error, true);
        return;
    }
    // A file that is not a project is reported, and the project stays as it was.
    if (!load.header) {
        port->ShowMessage(Texts::tr("Файл \"%1\" не является проектом Corvana.").arg(QDir::toNativeSeparators(path)),
                          false);
        return;
    }
    const QString notice = ProjectLoadNotice(load);
    if (!notice.isEmpty()) port->ShowMessage(notice, false);
}

}  // namespace corvana::app
