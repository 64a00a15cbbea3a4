/*
 * Shows a disc's sessions as trees and extracts a file, a folder or a whole session into a local
 * folder. The constructor keeps one SessionTree per recorded session and marks the browser visible
 * for as long as it exists. FillSessions imports each session once through the recorder and builds
 * sorted BrowserNodes through FillNode, keeping the gaps for Problems. Extract imports the chosen
 * session again, walks a path of node names to the selection, then creates folders and files
 * through ExtractRun, ExtractOne and ExtractFile. Stopping is the shared cancel check, and the
 * progress fields carry totals across these calls.
 */
#include "app/flows/SessionBrowser.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/DisplayText.h"
#include "app/Sizes.h"
#include "app/Texts.h"
#include "app/flows/SafeNames.h"

namespace corvana::app {

namespace {

// Uses the current locale's digit grouping.
QString Count(std::uint32_t n) { return QLocale().toString(qulonglong(n)); }

// Seconds since the epoch of a recorded date (days since 1899-12-30, local
// time), in the 2-second steps of a DOS date-time.
qint64 DosSeconds(double days) {
    // The day count becomes milliseconds rounded half away from zero, so 1.5 days gives 1899-12-31
    // 12:00 local time. The double modulo stays non-negative before the epoch, so odd seconds
    // round down: 1001 becomes 1000, and -1 becomes -2.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    const qint64 ms = qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5));
    qint64 secs = base.addMSecs(ms).toSecsSinceEpoch();
    return secs - (((secs % 2) + 2) % 2);
}

// Retries on EINTR and carries on after short writes. A zero or any other negative return fails
// and leaves errno for the caller.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

// 0777 before the umask. mkdir fails when anything stands at the path, and Extract takes that to
// mean the target existed.
bool MakeDir(const QString& path) { return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0; }

// The permissions restored: never set-user-ID, set-group-ID or sticky.
mode_t RestoredMode(std::uint32_t mode) { return mode_t(mode & 0777); }

// The modification time a node restores: Rock Ridge's, else the recorded date.
qint64 NodeSeconds(const BrowserNode& node) { return node.mode != 0 ? node.mtime : DosSeconds(node.date); }

// Gives a folder this extraction made the node's permissions and time, once
// its content is in: a folder without write permission could take nothing.
// The folder is opened without following a link.
void RestoreFolder(const QString& path, const BrowserNode& node) {
    // Mode 0 means no Rock Ridge attributes are known, so the folder keeps what mkdir gave it.
    if (node.mode == 0) return;
    // With O_NOFOLLOW, a link standing at the path makes the open fail, so nothing is changed
    // through it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // Both the access time and the modification time get the recorded mtime.
    const struct timespec times[2] = {{node.mtime, 0}, {node.mtime, 0}};
    ::futimens(fd, times);
    ::fchmod(fd, RestoredMode(node.mode));
    ::close(fd);
}

// Sums the sizes of files (imageIndex 2), recursing through folders. This total is the
// extraction's progress total.
std::uint64_t TotalSize(const std::vector<BrowserNode>& nodes) {
    std::uint64_t total = 0;
    for (const BrowserNode& node : nodes) total += node.imageIndex == 2 ? node.size : TotalSize(node.children);
    return total;
}

}  // namespace

// One line per set flag or nonzero count, in a fixed order. The result is empty when the import
// was whole.
QStringList DescribeImportGaps(const ImportGaps& g) {
    QStringList lines;
    if (g.jolietUnreadable) lines.append(Texts::tr("Дерево Joliet не читается: прочитаны имена ISO 9660"));
    if (g.isoUnreadable)
        lines.append(
            Texts::tr("Дерево ISO 9660 не читается: прочитаны имена Joliet, без прав доступа, времён и ссылок"));
    // QT_TRANSLATE_NOOP only marks the texts. They are translated here, at run time, by Texts::tr.
    const auto add = [&](std::uint32_t n, const char* text) {
        if (n > 0) lines.append(Texts::tr(text) + QStringLiteral(": ") + Count(n));
    };
    add(g.unreadableSectors, QT_TRANSLATE_NOOP("corvana", "Не прочитано секторов каталогов"));
    add(g.tooDeep, QT_TRANSLATE_NOOP("corvana", "Папок глубже предела вложенности"));
    add(g.repeatedFolders, QT_TRANSLATE_NOOP("corvana", "Папок, ссылающихся на уже прочитанную папку"));
    add(g.damagedRecords, QT_TRANSLATE_NOOP("corvana", "Повреждённых записей каталогов"));
    add(g.longNames, QT_TRANSLATE_NOOP("corvana", "Слишком длинных имён"));
    add(g.sameNames, QT_TRANSLATE_NOOP("corvana", "Совпадающих имён в одной папке"));
    add(g.refusedNames, QT_TRANSLATE_NOOP("corvana", "Недопустимых имён"));
    add(g.overLimit, QT_TRANSLATE_NOOP("corvana", "Пропущено сверх предела файлов и папок"));
    add(g.pastEnd, QT_TRANSLATE_NOOP("corvana", "Файлов, выходящих за конец диска"));
    if (g.directoryBudget) lines.append(Texts::tr("Чтение каталогов остановлено: слишком много секторов каталогов"));
    if (g.cancelled) lines.append(Texts::tr("Чтение прервано"));
    return lines;
}

// The sort key puts the imageIndex digit before the text, so folders (1) come before files (2) and
// names compare without regard to case within each group. The sort is stable, so equal keys keep
// import order. Children are sorted in turn.
void SortBrowserNodes(std::vector<BrowserNode>& nodes) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    std::stable_sort(nodes.begin(), nodes.end(), [&](const BrowserNode& a, const BrowserNode& b) {
        return collator.compare(QString::number(a.imageIndex) + a.text, QString::number(b.imageIndex) + b.text) < 0;
    });
    for (BrowserNode& node : nodes) SortBrowserNodes(node.children);
}

SessionBrowser::SessionBrowser(FlowContext& context, const DiscInformation& disc) : ctx_(context) {
    for (const SessionRecord& record : disc.sessions) {
        SessionTree tree;
        tree.record = record;
        sessions_.push_back(std::move(tree));
    }
    ctx_.SetBrowserVisible(true);
}

// Clears the flag the constructor set.
SessionBrowser::~SessionBrowser() { ctx_.SetBrowserVisible(false); }

// 0 is a session, 2 a file, and anything else a folder.
QString SessionBrowser::ExtractCaption(int imageIndex) {
    const QString what = imageIndex == 0   ? Texts::tr("сессию")
                         : imageIndex == 2 ? Texts::tr("файл")
                                           : Texts::tr("папку");
    return Texts::tr("Извлечь ") + what + QStringLiteral("...");
}

// Pumps events so that a cancel click can arrive. Once a cancel is seen, stopFill_ stays true
// until FillSessions or Extract resets it.
bool SessionBrowser::Stopping() {
    ctx_.port.ProcessEvents();
    if (!stopFill_ && ctx_.CancelRequested()) stopFill_ = true;
    return stopFill_;
}

// Appends a node per child and adds folder and file counts and file sizes into counts. It returns
// false as soon as Stopping does. A folder whose filling stopped is still appended before the
// false return, so the tree keeps what was read.
bool SessionBrowser::FillNode(std::vector<BrowserNode>& into, const SessionEntry& dir, PDInfo& counts) {
    for (const SessionEntry& entry : dir.children) {
        if (Stopping()) return false;
        BrowserNode node;
        // The name as the session's Rock Ridge gives it, without the dot the
        // image tree adds to a name that has none.
        node.text = QString::fromStdString(
            entry.dotAdded && !entry.name.empty() ? entry.name.substr(0, entry.name.size() - 1) : entry.name);
        // Mode and mtime come only from Rock Ridge. Where they are unknown, mode stays 0 and later
        // code uses the recorded date.
        if (entry.posix.Known()) {
            node.mode = entry.posix.Mode;
            node.mtime = entry.posix.MTime;
        }
        node.linkTarget = entry.linkTarget;
        if (entry.isDirectory) {
            node.imageIndex = 1;
            ++counts.folderCount;
            const bool complete = FillNode(node.children, entry, counts);
            into.push_back(std::move(node));
            if (!complete) return false;
        } else {
            node.imageIndex = 2;
            node.extent = entry.extent;
            node.size = entry.size;
            node.date = entry.date;
            ++counts.fileCount;
            counts.totalSize += entry.size;
            into.push_back(std::move(node));
        }
    }
    return true;
}

// A session is imported only once. filled is set even after a failed import, so the session is not
// tried again.
void SessionBrowser::FillSession(std::size_t index) {
    if (index >= sessions_.size() || sessions_[index].filled) return;
    SessionTree& tree = sessions_[index];
    ctx_.recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
    // The import polls Stopping between directory sectors. The question is removed right after, so
    // it does not stay on the recorder.
    ctx_.recorder.SetImportCancel([this] { return Stopping(); });
    // The session's own number, so that a session skipped by the disc
    // information cannot shift the trees onto the wrong nodes.
    const bool imported = ctx_.recorder.ImportSession(int(tree.record.info.session));
    ctx_.recorder.SetImportCancel({});
    tree.importFailed = !imported;
    tree.gaps = ctx_.recorder.LastImportGaps();
    // A stop while the nodes were built is recorded as a cancelled read, so Problems reports the
    // session as interrupted.
    if (imported && !FillNode(tree.children, ctx_.recorder.ImportedRoot(), tree.record.info))
        tree.gaps.cancelled = true;
    SortBrowserNodes(tree.children);
    tree.filled = true;
}

// Resets the stop flag, then fills the sessions in order. After a cancel, the remaining sessions
// stay unfilled and can be filled by a later call.
void SessionBrowser::FillSessions() {
    BusyScope busy(&ctx_.port);
    stopFill_ = false;
    ctx_.port.ProcessEvents();
    for (std::size_t k = 0; k < sessions_.size() && !stopFill_; ++k) {
        ctx_.port.ProcessEvents();
        FillSession(k);
    }
    ctx_.SetStatus(Texts::tr("Готово"));
}

// An index out of range gives no lines, and a failed import gives a single line.
QStringList SessionBrowser::Problems(int sessionIndex) const {
    if (sessionIndex < 0 || std::size_t(sessionIndex) >= sessions_.size()) return {};
    const SessionTree& tree = sessions_[std::size_t(sessionIndex)];
    if (tree.importFailed) return {Texts::tr("Файловая система сессии не прочитана")};
    return DescribeImportGaps(tree.gaps);
}

// An index out of range gives only the bare heading.
SessionDetails SessionBrowser::Details(int sessionIndex) const {
    SessionDetails details;
    if (sessionIndex < 0 || std::size_t(sessionIndex) >= sessions_.size()) {
        details.session = Texts::tr("Сессия");
        return details;
    }
    const PDInfo& info = sessions_[std::size_t(sessionIndex)].record.info;
    details.session = Texts::tr("Сессия ") + QString::number(info.session);
    details.info = info;
    details.folders = Count(info.folderCount);
    details.files = Count(info.fileCount);
    details.size = FormatSize(double(info.totalSize), SizeUnit::Bytes, true);
    return details;
}

// Writes one disc file at path and returns how that went. systemError receives strerror text only
// on CreateFailed.
ExtractStatus SessionBrowser::ExtractFile(const BrowserNode& file, const QString& path, QString* systemError) {
    ctx_.recorder.ReportMessage(
        (QStringLiteral(">>> ") + Texts::tr("Извлечение файла %1 в %2").arg(MarkControls(file.text), path))
            .toStdString(),
        1);
    const QByteArray localPath = QFile::encodeName(path);
    // symlink fails when anything stands at the path, so an existing entry is never replaced here.
    if (file.IsLink()) {
        // A link is made as a link, where nothing stands yet; nothing is
        // ever written through it.
        if (::symlink(file.linkTarget.c_str(), localPath.constData()) != 0) {
            if (systemError) *systemError = QString::fromLocal8Bit(std::strerror(errno));
            return ExtractStatus::CreateFailed;
        }
        // AT_SYMLINK_NOFOLLOW sets the link's own times, using the Rock Ridge mtime as it is.
        const struct timespec times[2] = {{file.mtime, 0}, {file.mtime, 0}};
        ::utimensat(AT_FDCWD, localPath.constData(), times, AT_SYMLINK_NOFOLLOW);
        return ExtractStatus::Ok;
    }
    // A new file only: never through a link that stands where the file is to
    // be, never into a file (or a hard link) that exists.
    const int fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // O_EXCL makes the open fail when the name already exists, and the errno text is kept for the
    // caller.
    if (fd < 0) {
        if (systemError) *systemError = QString::fromLocal8Bit(std::strerror(errno));
        return ExtractStatus::CreateFailed;
    }
    // One chunk is ReadRunSectors sectors of 2048 bytes. The default of 32 gives 65536 bytes.
    const std::uint32_t chunkBytes = ctx_.recorder.ReadRunSectors() * 2048;
    std::vector<std::uint8_t> buffer(chunkBytes);
    std::uint32_t sector = file.extent;
    std::uint64_t remaining = file.size;
    bool readFailed = false;
    while (remaining > 0) {
        // A cancelled file is closed and removed, so no partial file stays behind.
        if (Stopping()) {
            ::close(fd);
            ::unlink(localPath.constData());
            return ExtractStatus::Cancelled;
        }
        const std::uint32_t chunk = std::uint32_t(std::min<std::uint64_t>(remaining, chunkBytes));
        // Rounded up to whole sectors, but only chunk bytes are written. Example: 5000 bytes left
        // reads 3 sectors and writes 5000 bytes.
        const std::uint32_t sectors = (chunk + 2047) / 2048;
        if (!ctx_.recorder.ReadSectors(sector, sectors, buffer.data(), std::uint32_t(buffer.size()))) {
            // Try the sectors one by one so that only the unreadable ones are lost.
            for (std::uint32_t i = 0; i < sectors; ++i) {
                std::uint8_t* part = buffer.data() + std::size_t(i) * 2048;
                if (!ctx_.recorder.ReadSectors(sector + i, 1, part, 2048)) {
                    // An unreadable sector becomes zeros, so the file keeps its length and
                    // offsets. The result is then ReadErrors.
                    std::memset(part, 0, 2048);
                    readFailed = true;
                }
            }
        }
        if (!WriteAll(fd, buffer.data(), chunk)) {
            // errno is read before close, so close cannot change the reported error.
            if (systemError) *systemError = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return ExtractStatus::CreateFailed;
        }
        sector += sectors;
        remaining -= chunk;
        // progressDone_ keeps growing across all the files of one extraction.
        progressDone_ += chunk;
        ReportProgress();
    }
    // Times and permissions go through the open descriptor, so they land on the file this call
    // created.
    const qint64 secs = NodeSeconds(file);
    struct timespec times[2];
    times[0].tv_sec = secs;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::futimens(fd, times);
    if (file.mode != 0) ::fchmod(fd, RestoredMode(file.mode));
    // close can report a write error that showed up late, and that counts as a failure to create.
    if (::close(fd) != 0) {
        if (systemError) *systemError = QString::fromLocal8Bit(std::strerror(errno));
        return ExtractStatus::CreateFailed;
    }
    return readFailed ? ExtractStatus::ReadErrors : ExtractStatus::Ok;
}

// Does nothing while the total is 0, as for an empty selection. The done count is clamped so the
// bar never passes its end.
void SessionBrowser::ReportProgress() {
    if (progressTotal_ == 0) return;
    ctx_.port.ShowProgress(progressCaption_, qint64(std::min(progressDone_, progressTotal_)), qint64(progressTotal_));
    ctx_.port.ProcessEvents();
}

// freshFolder tells that this extraction made the folder, so any entry already there came from
// another disc entry.
void SessionBrowser::ExtractOne(const BrowserNode& file, const QString& folder, const QString& relative,
                                bool freshFolder, ExtractResult& result) {
    bool cleaned = false;
    QString name = SafeLocalName(file.text, &cleaned);
    QString replaced;  // the existing file the user agreed to replace
    if (freshFolder || cleaned) {
        // Names that clean to one name (or differ only in what the cleaning
        // removed) each get their own file; an existing file is never the
        // target of a name the disc merely made to look like it.
        name = FreeName(folder, name);
    } else if (FreeName(folder, name) != name) {
        // FreeName returned another name, so something stands at the cleaned name.
        const QString existing = QDir(folder).filePath(name);
        // A declined replacement lists the path in skipped, which makes the whole extraction count
        // as Failed.
        if (!ctx_.port.AskYesNo(Texts::tr("Файл \"%1\" уже существует.\nЗаменить?").arg(existing), true)) {
            result.skipped.append(existing);
            return;
        }
        replaced = existing;
        // Written beside it under a free name and renamed over it: the old
        // file stays whole until the new one is, and a hard link or symbolic
        // link at the name is replaced, never written through.
        name = FreeName(folder, QStringLiteral(".") + name + QStringLiteral(".part"));
    }
    ctx_.SetStatus(Texts::tr("Извлечение файла:  ") + MarkControls(file.text));
    progressCaption_ = Texts::tr("Извлечение файла:  ") + MarkControls(file.text);
    ReportProgress();
    QString error;
    // After a confirmed replacement, this is the hidden ".name.part" path, not the existing file.
    const QString target = QDir(folder).filePath(name);
    ExtractStatus status = ExtractFile(file, target, &error);
    // The rename happens only once the file is whole or zero-filled, and it swaps the entry in one
    // step. If it fails, the temporary file is removed and the file counts as CreateFailed.
    if (!replaced.isEmpty() && (status == ExtractStatus::Ok || status == ExtractStatus::ReadErrors)) {
        if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(replaced).constData()) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            ::unlink(QFile::encodeName(target).constData());
            status = ExtractStatus::CreateFailed;
        } else {
            // The replaced file's name is shown, not the temporary one.
            name = QFileInfo(replaced).fileName();
        }
    }
    // relative is empty for a single file, so the list shows "/name".
    const QString shown = relative + QLatin1Char('/') + name;
    switch (status) {
    case ExtractStatus::Ok:
        ++result.extracted;
        break;
    case ExtractStatus::ReadErrors:
        result.errors.append(shown + Texts::tr(" - прочитан не полностью, сохранён с нулями вместо "
                                               "нечитаемых секторов"));
        break;
    case ExtractStatus::CreateFailed:
        // Setting fatalError stops ExtractRun before its next node.
        result.fatalError = error;
        result.errors.append(shown);
        break;
    case ExtractStatus::Cancelled:
        result.cancelled = true;
        break;
    }
}

// Creates each folder under a free name and recurses into it, and extracts files with freshFolder
// set. It stops at the first fatal error or cancel.
void SessionBrowser::ExtractRun(const std::vector<BrowserNode>& nodes, const QString& folder, const QString& relative,
                                ExtractResult& result) {
    for (const BrowserNode& node : nodes) {
        if (!result.fatalError.isEmpty() || result.cancelled) return;
        if (Stopping()) {
            result.cancelled = true;
            return;
        }
        if (node.imageIndex == 2) {
            ExtractOne(node, folder, relative, true, result);
            continue;
        }
        // The folder was made by this extraction: a name taken already was
        // taken by another entry of the disc.
        const QString name = FreeName(folder, SafeLocalName(node.text));
        // The folder name is cleaned and made free, just as the file names are.
        const QString target = QDir(folder).filePath(name);
        // A folder that cannot be made ends the whole run with errno's text.
        if (!MakeDir(target)) {
            result.fatalError = QString::fromLocal8Bit(std::strerror(errno));
            result.errors.append(relative + QLatin1Char('/') + name);
            return;
        }
        ExtractRun(node.children, target, relative + QLatin1Char('/') + name, result);
        // Done after the content is in, so a folder without write permission still receives its
        // files.
        RestoreFolder(target, node);
    }
}

ExtractResult SessionBrowser::Extract(int sessionIndex, const QStringList& path) {
    ExtractResult result;
    // Every return goes through finish: it hides progress, shows the error and gap lists, sets the
    // status and stamps the outcome. Resetting progressTotal_ keeps the next call from reusing
    // this total.
    auto finish = [&](Outcome outcome) {
        if (progressTotal_ > 0) ctx_.port.HideProgress();
        progressTotal_ = 0;
        if (!result.errors.isEmpty()) {
            ctx_.port.ShowErrorList(Texts::tr("Ошибки при извлечении файлов:\n") +
                                    result.errors.join(QLatin1Char('\n')));
        }
        if (!result.gaps.isEmpty()) {
            ctx_.port.ShowErrorList(Texts::tr("Сессия прочитана не полностью, не извлечено:\n") +
                                    result.gaps.join(QLatin1Char('\n')));
        }
        ctx_.SetStatus(Texts::tr("Извлеченено файлов: ") + QString::number(result.extracted));
        result.outcome = outcome;
        return result;
    };
    // An index out of range fails before any folder is asked for.
    if (sessionIndex < 0 || std::size_t(sessionIndex) >= sessions_.size()) return finish(Outcome::Failed);
    const SessionTree& tree = sessions_[std::size_t(sessionIndex)];

    QString folder;
    if (!ctx_.port.ChooseFolder(Texts::tr("Укажите папку для извлечения файлов"), ctx_.project.LastFolder(), folder))
        return finish(Outcome::Cancelled);
    // Remembered as soon as it is chosen, even if the extraction then fails.
    ctx_.project.SetLastFolder(folder);

    BusyScope busy(&ctx_.port);
    stopFill_ = false;
    // The session is imported again rather than taken from the filled tree, so its extents and
    // gaps come from this import.
    ctx_.recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
    ctx_.SetStatus(Texts::tr("Чтение информации о сессии..."));
    ctx_.port.ProcessEvents();
    ctx_.recorder.SetImportCancel([this] { return Stopping(); });
    const bool imported = ctx_.recorder.ImportSession(int(tree.record.info.session));
    ctx_.recorder.SetImportCancel({});
    const ImportGaps gaps = ctx_.recorder.LastImportGaps();
    // A cancel during the import ends the extraction before a message about a failed read could
    // appear.
    if (gaps.cancelled || stopFill_) return finish(Outcome::Cancelled);
    if (!imported) {
        ctx_.port.ShowMessage(Texts::tr("Файловая система сессии не прочитана"), true);
        return finish(Outcome::Failed);
    }
    PDInfo counts;
    std::vector<BrowserNode> root;
    // The nodes are built from this import into a local root. A stop here ends the extraction as
    // cancelled.
    if (!FillNode(root, ctx_.recorder.ImportedRoot(), counts)) return finish(Outcome::Cancelled);
    result.gaps = DescribeImportGaps(gaps);

    // Walk down to the selected node.
    const std::vector<BrowserNode>* level = &root;
    // Stays null for an empty path, which means the whole session.
    const BrowserNode* selected = nullptr;
    // Each name must equal a node's text exactly, and the first match wins. A name not found fails
    // the extraction.
    for (const QString& name : path) {
        const auto it =
            std::find_if(level->begin(), level->end(), [&](const BrowserNode& n) { return n.text == name; });
        if (it == level->end()) return finish(Outcome::Failed);
        selected = &*it;
        level = &it->children;
    }

    progressDone_ = 0;
    // The progress total is the size of the selected file, otherwise the sum over the selected
    // folder or the whole session.
    progressTotal_ =
        selected && selected->imageIndex == 2 ? selected->size : TotalSize(selected ? selected->children : root);
    if (selected && selected->imageIndex == 2) {
        // The file was found whole: what the import left out elsewhere does
        // not touch it.
        result.gaps.clear();
        ExtractOne(*selected, folder, QString(), false, result);
    } else {
        // A session is extracted into a folder named after its volume.
        const QString name = SafeLocalName(selected ? selected->text : tree.record.info.volume);
        const QString target = QDir(folder).filePath(name);
        // The name is not made free here, so an existing folder makes mkdir fail. Nothing is then
        // extracted, and targetExisted is set.
        if (MakeDir(target)) {
            ExtractRun(selected ? selected->children : root, target, QLatin1Char('/') + name, result);
            if (selected) RestoreFolder(target, *selected);
        } else
            result.targetExisted = true;
    }
    // The error that stopped the extraction is shown on its own, in addition to the error list.
    if (!result.fatalError.isEmpty()) ctx_.port.ShowMessage(result.fatalError, true);
    if (result.cancelled) return finish(Outcome::Cancelled);
    // Any skipped file, listed gap or existing target makes the outcome Failed, even when some
    // files were extracted.
    const bool ok = result.errors.isEmpty() && result.fatalError.isEmpty() && !result.targetExisted &&
                    result.skipped.isEmpty() && result.gaps.isEmpty();
    return finish(ok ? Outcome::Done : Outcome::Failed);
}

}  // namespace corvana::app
