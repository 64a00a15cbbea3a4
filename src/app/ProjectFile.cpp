#include "app/ProjectFile.h"

#include <algorithm>

#include "app/AppPort.h"
#include "app/ProjectTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvana::app {

namespace {

const QString kProjectFilter = QStringLiteral("Файлы проекта (*.cvp)|*.cvp");

QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Leading and trailing blanks and control characters (tabs included) removed.
QString TrimLine(const QString& line) {
    qsizetype first = 0, last = line.size();
    while (first < last && line.at(first).unicode() <= 0x20) ++first;
    while (last > first && line.at(last - 1).unicode() <= 0x20) --last;
    return line.mid(first, last - first);
}

// The text after the first "=", trimmed.
QString OptionValue(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
}

void WriteNodes(const ProjectNode* node, int depth, QString& text) {
    for (int i = 0; i < node->ChildCount(); ++i) {
        const ProjectNode* child = node->Child(i);
        if (child->IsDisc()) continue;
        text += child->Kind();
        text += QString(depth, QLatin1Char('\t'));
        text += child->IsFolder() ? child->Text() : child->Cat().SourcePath;
        text += QStringLiteral("\r\n");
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
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.trimmed().isEmpty())
        name.fill(QLatin1Char('_'), std::max<qsizetype>(name.size(), 1));
    if (ProjectTree::IsValidName(name)) return name;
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

QByteArray ProjectFileText(const ProjectTree& tree, const ProjectOptions& options) {
    const QString eol = QStringLiteral("\r\n");
    QString text = kProjectHeader + eol;
    text += QLatin1Char('[') + tree.VolumeName() + QLatin1Char(']') + eol;
    text += QStringLiteral("ISO9660 = ") + BoolText(options.iso9660Only) + eol;
    text += QStringLiteral("Finalize = ") + BoolText(options.finalize) + eol;
    text += QStringLiteral("BootCD = ") + BoolText(options.boot) + eol;
    text += QStringLiteral("BootImage = ") + (options.bootFromFloppy ? kFloppyBootSource : options.bootImagePath) + eol;
    WriteNodes(tree.Root(), 0, text);
    return text.toUtf8();
}

bool SaveProjectFile(const QString& path, const ProjectTree& tree, const ProjectOptions& options, QString* error) {
    QSaveFile file(path);
    const QByteArray data = ProjectFileText(tree, options);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) return true;
    if (error)
        *error = QStringLiteral("Не удается записать файл \"%1\".\n%2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

ProjectLoad LoadProjectFile(const QString& path, ProjectTree& tree, ProjectOptions& options) {
    ProjectLoad result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Не удается открыть файл \"%1\".\n%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    QString text = QString::fromUtf8(file.readAll());
    if (file.error() != QFileDevice::NoError) {
        result.error =
            QStringLiteral("Ошибка чтения файла \"%1\".\n%2").arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    result.read = true;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // A file that is no project (its first line is not the header) leaves
    // the project as it is: nothing is lost to a wrong choice of file.
    if (lines.isEmpty() || TrimLine(lines.first()) != kProjectHeader) return result;

    tree.mClearAllClick(false);
    AppPort* port = tree.Port();
    BusyScope busy(port);
    if (port) port->ProcessEvents();
    tree.BeginBulkChange();

    ProjectNode* node = tree.Root();
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString d = TrimLine(lines[k]);
        if (k == 0) {
            // Without the header this is no project (an empty first line included).
            if (d != kProjectHeader) break;
            result.header = true;
            continue;
        }
        if (d.size() <= 1) continue;
        if (k == 1 && d.startsWith(QLatin1Char('[')) && d.indexOf(QLatin1Char(']')) == d.size() - 1) {
            tree.SetVolumeName(d.mid(1, d.size() - 2));
        } else if (d.startsWith(QLatin1String("ISO9660"))) {
            options.iso9660Only = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("Finalize"))) {
            options.finalize = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("BootCD"))) {
            options.boot = ProjectBoolValue(OptionValue(d));
        } else if (d.startsWith(QLatin1String("BootImage"))) {
            const QString value = OptionValue(d);
            options.bootFromFloppy = value == kFloppyBootSource;
            if (!options.bootFromFloppy && QFileInfo(value).isFile()) options.bootImagePath = value;
        } else {
            int depth = 0;
            while (1 + depth < d.size() && d.at(1 + depth) == QLatin1Char('\t')) ++depth;
            while (depth < node->Level()) node = node->Parent();
            const QString name = d.mid(1).trimmed();
            if (d.at(0) == QLatin1Char(kKindFolder)) {
                node = tree.AppendFolder(node, SafeFolderName(name));
            } else if (ProjectNode* file = tree.AppendFile(node, name)) {
                node = file;
            } else {
                ++result.skipped;
            }
        }
    }

    tree.EndBulkChange();
    tree.CollapseToRoot();
    tree.RefreshIndicator();
    return result;
}

void aSavePrtExecute(ProjectTree& tree, const ProjectOptions& options) {
    AppPort* port = tree.Port();
    if (tree.Root()->ChildCount() == 0 || !port) return;
    FileDialogRequest request;
    request.filter = kProjectFilter;
    request.defaultExtension = QStringLiteral("cvp");
    request.title = QStringLiteral("Сохранение проекта");
    QString suggested = tree.VolumeName();
    suggested.replace(QLatin1Char('/'), QLatin1Char('_'));
    request.fileName = suggested + QStringLiteral(".cvp");
    request.folder = tree.LastFolder();
    QString path;
    if (!port->ChooseSaveFile(request, path) || path.isEmpty()) return;
    tree.SetLastFolder(QFileInfo(path).absolutePath());
    QString error;
    if (!SaveProjectFile(path, tree, options, &error)) port->ShowMessage(error, true);
}

void aOpenPrtExecute(ProjectTree& tree, ProjectOptions& options, bool showDialog, const QString& presetFile) {
    AppPort* port = tree.Port();
    QString path = presetFile;
    if (showDialog) {
        if (!port) return;
        FileDialogRequest request;
        request.filter = kProjectFilter;
        request.title = QStringLiteral("Открытие проекта");
        request.folder = tree.LastFolder();
        if (!port->ChooseOpenFile(request, path) || path.isEmpty()) return;
    }
    if (path.isEmpty()) return;
    tree.SetLastFolder(QFileInfo(path).absolutePath());
    const ProjectLoad load = LoadProjectFile(path, tree, options);
    if (!port) return;
    if (!load.read) {
        port->ShowMessage(load.error, true);
        return;
    }
    if (!load.header) {
        port->ShowMessage(
            QStringLiteral("Файл \"%1\" не является проектом Corvana.").arg(QDir::toNativeSeparators(path)), false);
        return;
    }
    if (load.skipped > 0)
        port->ShowMessage(QStringLiteral("Пропущено файлов: ") + QString::number(load.skipped) +
                              QStringLiteral(".\nВозможно они были удалены или перемещены."),
                          false);
}

}  // namespace corvana::app
