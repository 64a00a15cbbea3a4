/*
 * Checks the files of the disc's last session by reading them back through the drive. CheckContent
 * compares them with the project's source files, which ProjectFiles lists; CheckChecksumList
 * compares them with the digests of the SHA256SUMS list read from the same session. Both hold the
 * drive claim, import the session's tree and resolve each expected path with FindPath. Each hit
 * becomes a Job of extent and size, and RunJobs feeds the data it reads to a SourceComparer or a
 * PieceHasher. Report then sets the outcome and shows it.
 */
#include "app/flows/ContentCheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "app/DisplayText.h"
#include "app/LeftOut.h"
#include "app/Sizes.h"
#include "app/Texts.h"
#include "app/flows/SourceComparer.h"
#include "app/flows/StreamHashers.h"

namespace corvana::app {

namespace {

// The list is read into memory; a larger file is no list this program wrote.
constexpr std::uint64_t kMaxListBytes = 256ull << 20;
// At most one progress redraw per 100 ms and one round of events per 10 ms, both timed on the
// Pacing clock.
constexpr qint64 kRedrawMs = 100;
constexpr qint64 kEventsMs = 10;
QString StoppedText() { return Texts::tr("Проверка содержимого остановлена пользователем"); }

QString Name(const SessionEntry& entry) { return QString::fromStdString(entry.name); }

// The child of dir that stands for name: the same name, else the same name
// as the user sees it, else one that differs only in case (a session without
// Joliet names, whose ISO 9660 names are upper case).
const SessionEntry* FindChild(const SessionEntry& dir, const QString& name) {
    // The plain match without a conversion per child: folders of thousands.
    const std::string exact = name.toStdString();
    for (const SessionEntry& child : dir.children)
        if (child.name == exact) return &child;
    const QString plain = PlainDiscName(name);
    for (const SessionEntry& child : dir.children)
        if (PlainDiscName(Name(child)) == plain) return &child;
    // Last pass, case-insensitive on the plain names: with children README and Readme, the name
    // readme matches both and gives null rather than a guess.
    const SessionEntry* found = nullptr;
    for (const SessionEntry& child : dir.children) {
        if (PlainDiscName(Name(child)).compare(plain, Qt::CaseInsensitive) != 0) continue;
        if (found) return nullptr;  // not one answer
        found = &child;
    }
    return found;
}

// Walks the path one name at a time from root; an empty path gives root itself, and a file met
// before the last name gives null.
const SessionEntry* FindPath(const SessionEntry& root, const QStringList& path) {
    const SessionEntry* at = &root;
    for (const QString& name : path) {
        if (!at->isDirectory) return nullptr;
        at = FindChild(*at, name);
        if (!at) return nullptr;
    }
    return at;
}

int CountFiles(const SessionEntry& dir) {
    int n = 0;
    for (const SessionEntry& child : dir.children) n += child.isDirectory ? CountFiles(child) : 1;
    return n;
}

QString ShownPath(const QStringList& path) {
    QStringList plain;
    for (const QString& name : path) plain.append(MarkControls(PlainDiscName(name)));
    return plain.join(QLatin1Char('/'));
}

// A linear estimate from the rate so far: with 100 of 400 MB done after 10 000 ms, 300 × 10 000 /
// 100 / 1000 = 30 s. From 60 s on it is given in whole minutes, rounded up. Empty until some bytes
// are done and a second has passed, and again once done reaches total.
QString RemainingText(qint64 done, qint64 total, qint64 elapsedMs) {
    if (done <= 0 || elapsedMs < 1000 || total <= done) return {};
    const double seconds = double(total - done) * double(elapsedMs) / double(done) / 1000.0;
    if (seconds < 60) return Texts::tr("Осталось: %1 с").arg(qint64(std::ceil(seconds)));
    return Texts::tr("Осталось: %1 мин").arg(qint64(std::ceil(seconds / 60)));
}

// One file of the session to read and what it is compared with.
struct Job {
    QString shown;
    // First sector of the file's data in the session; size is in bytes.
    std::uint32_t extent = 0;
    std::uint64_t size = 0;
    int source = -1;    // index into the source list, or -1: digest given
    QByteArray digest;  // the list's digest
};

// The last session's tree; false (with the message shown) when there is none.
bool ImportLastSession(FlowContext& ctx, SessionEntry& root, ContentCheckResult& result) {
    // The recorder's image tree is lent for the import: emptied before it, and again once the root
    // is taken or the import is cancelled.
    RecorderDevice& recorder = ctx.recorder;
    if (!recorder.TestUnitReady(5000)) {
        ctx.port.ShowMessage(Texts::tr("Диск не готов."), false);
        return false;
    }
    const DiscSummary disc = recorder.GetDiscInfo();
    const int sessions = recorder.GetSessionCount();
    if (!disc.ready || sessions <= 0) {
        ctx.port.ShowMessage(Texts::tr("Нет данных о сессиях на диске."), false);
        return false;
    }
    ctx.SetStatus(Texts::tr("Чтение информации о сессии..."));
    ctx.port.ProcessEvents();
    recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
    // Lets events run during the import so a press of Cancel is seen; cleared right after, as the
    // callback refers to ctx.
    recorder.SetImportCancel([&ctx] {
        ctx.port.ProcessEvents();
        return ctx.CancelRequested();
    });
    const bool imported = recorder.ImportSession(sessions);
    recorder.SetImportCancel({});
    const ImportGaps gaps = recorder.LastImportGaps();
    // A cancel is the only failure here that sets ran and Cancelled; the other failures leave ran
    // false after showing their message.
    if (gaps.cancelled || ctx.CancelRequested()) {
        recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
        result.ran = true;
        result.outcome = Outcome::Cancelled;
        ctx.SetStatus(StoppedText());
        return false;
    }
    if (!imported) {
        ctx.port.ShowMessage(Texts::tr("Файловая система сессии не прочитана"), true);
        return false;
    }
    // Taken into the caller's root before the reset empties the component's tree.
    root = recorder.ImportedRoot();
    recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
    return true;
}

// When the window was last drawn and events last let run.
struct Pacing {
    QElapsedTimer clock;
    // Starting one interval in the past makes the first check both draw and run events at once.
    qint64 lastDraw = -kRedrawMs;
    qint64 lastEvents = -kEventsMs;
};

// Reads the data of a file through the drive and hands it to the comparer,
// or the hasher when comparer is null; false when a sector could not be read
// (or the user cancelled: cancelled is then set).
bool ReadFile(FlowContext& ctx, const Job& job, std::size_t id, SourceComparer* comparer, PieceHasher& hasher,
              ProgressState& progress, Pacing& pacing, bool& cancelled) {
    // Reads runs of up to ReadRunSectors sectors of 2048 bytes, starting at the file's extent; a
    // file of size 0 reads nothing and is only ended.
    const std::uint32_t runSectors = ctx.recorder.ReadRunSectors();
    std::uint32_t sector = job.extent;
    std::uint64_t done = 0;
    while (done < job.size) {
        // Every few milliseconds, not every READ: asking for events costs a
        // system call, and the window stays as quick to answer.
        if (const qint64 now = pacing.clock.elapsed(); now - pacing.lastEvents >= kEventsMs) {
            pacing.lastEvents = now;
            ctx.port.ProcessEvents();
        }
        if (ctx.CancelRequested()) {
            cancelled = true;
            return false;
        }
        // Whole sectors still to read, rounded up: 5000 bytes give (5000 + 2047) / 2048 = 3.
        const std::uint64_t sectorsLeft = (job.size - done + 2047) / 2048;
        const std::uint32_t run = std::uint32_t(std::min<std::uint64_t>(runSectors, sectorsLeft));
        // The buffer comes from whichever consumer takes the data and goes back to it by move
        // below; it is sized in whole sectors, as the drive reads whole sectors.
        std::vector<std::uint8_t> buffer = comparer ? comparer->Buffer() : hasher.Buffer();
        buffer.resize(std::size_t(run) * 2048);
        // A sector that still fails on its own makes the whole file unreadable.
        if (!ctx.recorder.ReadSectors(sector, run, buffer.data(), run * 2048)) {
            // Sector by sector, as a drive may fail a run for one weak sector.
            for (std::uint32_t i = 0; i < run; ++i)
                if (!ctx.recorder.ReadSectors(sector + i, 1, buffer.data() + std::size_t(i) * 2048, 2048)) return false;
        }
        // The padding of the last run is left out: 3 sectors are 6144 bytes, but a 5000-byte file
        // counts 5000.
        const std::uint64_t bytes = std::min<std::uint64_t>(job.size - done, std::uint64_t(run) * 2048);
        if (comparer) {
            comparer->Compare(id, done, std::move(buffer), std::size_t(bytes));
        } else {
            // The hasher gets only the file's bytes; the comparer gets the padded buffer with the
            // byte count beside it.
            buffer.resize(std::size_t(bytes));
            hasher.Add(id, std::move(buffer));
        }
        sector += run;
        done += bytes;
        progress.position += qint64(bytes);
        const qint64 now = pacing.clock.elapsed();
        if (now - pacing.lastDraw >= kRedrawMs) {
            pacing.lastDraw = now;
            progress.remaining = RemainingText(progress.position, progress.maximum, now);
            progress.remainingVisible = !progress.remaining.isEmpty();
            ctx.port.OperationChanged(progress);
        }
    }
    // Ends the file for whichever consumer got its data, once all of its bytes have been handed
    // over.
    if (comparer)
        comparer->End(id);
    else
        hasher.End(id);
    return true;
}

// Reads every job's file and compares it with its source or its digest;
// fills the result.
void RunJobs(FlowContext& ctx, const std::vector<Job>& jobs, const std::vector<QString>& sources,
             ContentCheckResult& result) {
    qint64 total = 0;
    for (const Job& job : jobs) total += qint64(job.size);
    ProgressState progress;
    progress.operation = kContentCheck;
    progress.caption = Texts::tr("Проверка содержимого");
    progress.cancelEnabled = true;
    progress.maximum = total;
    ctx.port.OperationOpened(progress);

    // Both work on threads of their own while this one reads the disc.
    PieceHasher discHasher;
    // One Source per job, by job index; a job checked against a digest keeps a default Source.
    std::vector<SourceComparer::Source> wanted(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].source >= 0) wanted[i] = {sources[std::size_t(jobs[i].source)], jobs[i].size};
    SourceComparer comparer(std::move(wanted));
    std::vector<bool> read(jobs.size(), false);
    Pacing pacing;
    pacing.clock.start();
    bool cancelled = false;
    for (std::size_t i = 0; i < jobs.size() && !cancelled; ++i) {
        const Job& job = jobs[i];
        progress.currentFile = job.shown;
        // After each file the position is set to the file's end, so a file that failed half-way
        // still advances the bar by its full size.
        const qint64 before = progress.position;
        read[i] = ReadFile(ctx, job, i, job.source >= 0 ? &comparer : nullptr, discHasher, progress, pacing, cancelled);
        progress.position = before + qint64(job.size);
    }
    discHasher.Finish();
    ctx.port.OperationClosed();
    if (cancelled) {
        result.outcome = Outcome::Cancelled;
        return;
    }
    comparer.Finish();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        result.bytes += qint64(job.size);
        // A file that was not read goes to unreadable and is not counted as checked; every job
        // adds its size to bytes, read or not.
        if (!read[i]) {
            result.unreadable.append(job.shown + Texts::tr(" - ошибка чтения диска"));
            continue;
        }
        const SourceComparer::Outcome compared = comparer.Result(i);
        if (!compared.error.isEmpty()) {
            result.unreadable.append(job.shown + Texts::tr(" - источник не прочитан: ") + compared.error);
            continue;
        }
        // Checked counts every file that was read and compared, differing or not. The verdict
        // comes from the comparer for a source job, else from the disc digest against the list's.
        ++result.checked;
        if (job.source >= 0 ? compared.differs : discHasher.Digest(i) != job.digest) result.differing.append(job.shown);
    }
}

// Sets the outcome from the lines: Done with none, Failed with any. A cancel is only reported.
void Report(FlowContext& ctx, ContentCheckResult& result) {
    if (result.outcome == Outcome::Cancelled) {
        ctx.SetStatus(StoppedText());
        ctx.recorder.ReportMessage(StoppedText().toStdString(), 1);
        return;
    }
    const QStringList lines = result.Lines();
    result.outcome = lines.isEmpty() ? Outcome::Done : Outcome::Failed;
    if (lines.isEmpty()) {
        const QString text = Texts::tr("Проверка содержимого успешно завершена: файлов %1").arg(result.checked);
        ctx.SetStatus(text);
        ctx.recorder.ReportMessage(text.toStdString(), 1);
        return;
    }
    // The total is every expected file: 10 checked with 2 differing, plus 1 missing and 1
    // unreadable, gives 4 of 12.
    const QString text = Texts::tr("Проверка содержимого: не совпадает файлов %1 из %2")
                             .arg(lines.size())
                             .arg(result.checked + result.missing.size() + result.unreadable.size());
    ctx.SetStatus(text);
    ctx.recorder.ReportMessage(text.toStdString(), 0);
    ctx.port.Beep();
    ctx.port.ShowCheckResult(text, lines);
}

}  // namespace

// README. gives README, while a.b. and a lone dot stay as they are.
QString PlainDiscName(const QString& treeName) {
    // The tree adds the dot to a name without one; "a.b." keeps it.
    if (treeName.size() > 1 && treeName.endsWith(QLatin1Char('.')) && treeName.count(QLatin1Char('.')) == 1)
        return treeName.chopped(1);
    return treeName;
}

QStringList ContentCheckResult::Lines() const {
    QStringList lines;
    for (const QString& path : differing) lines.append(Texts::tr("Отличается: ") + path);
    for (const QString& path : missing) lines.append(Texts::tr("Нет на диске: ") + path);
    for (const QString& path : unreadable) lines.append(Texts::tr("Не прочитан: ") + path);
    return lines;
}

// Builds the project in the recorder's image tree to read back its layout, then empties the tree
// again. Only files that have a source path and are not already on the disc are expected. Their
// digest stays empty, so each is compared with its source.
std::vector<ExpectedFile> ProjectFiles(FlowContext& ctx) {
    RecorderDevice& recorder = ctx.recorder;
    recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
    ctx.project.AddFilesToCD(recorder);
    const SessionEntry root = recorder.ImportedRoot();
    recorder.ResetImageTree(kProjectMaxFiles, kProjectMaxFolders);
    std::vector<ExpectedFile> files;
    const auto walk = [&files](const auto& self, const SessionEntry& dir, const QStringList& path) -> void {
        for (const SessionEntry& child : dir.children) {
            const QStringList childPath = path + QStringList{Name(child)};
            if (child.isDirectory)
                self(self, child, childPath);
            else if (!child.onDisc && !child.sourcePath.empty())
                files.push_back(ExpectedFile{childPath, QString::fromStdString(child.sourcePath), {}});
        }
    };
    walk(walk, root, {});
    return files;
}

ContentCheckResult CheckContent(FlowContext& ctx, const std::vector<ExpectedFile>& expected) {
    ContentCheckResult result;
    BusyScope busy(&ctx.port);
    // Held for the whole check, as the copy holds it.
    const DriveWriteClaim claim(ctx);
    // Without the claim the result comes back with ran false and nothing read.
    if (!claim.Held()) return result;
    SessionEntry root;
    if (!ImportLastSession(ctx, root, result)) return result;
    result.ran = true;

    std::vector<Job> jobs;
    std::vector<QString> sources;
    // Entries already matched, by address: two expected paths that resolve to one entry count once
    // when the unnamed files are worked out.
    std::unordered_set<const SessionEntry*> matched;
    for (const ExpectedFile& file : expected) {
        const QString shown = ShownPath(file.discPath);
        const SessionEntry* entry = FindPath(root, file.discPath);
        if (!entry || entry->isDirectory) {
            result.missing.append(shown);
            continue;
        }
        matched.insert(entry);
        Job job;
        job.shown = shown;
        job.extent = entry->extent;
        job.size = entry->size;
        job.digest = file.digest;
        // A file with a source is compared with it; one without is checked against its digest.
        if (!file.source.isEmpty()) {
            job.source = int(sources.size());
            sources.push_back(file.source);
        }
        jobs.push_back(job);
    }
    // Skipped: the session's files that no expected path names, never below zero.
    result.skipped = std::max(0, CountFiles(root) - int(matched.size()));
    ctx.SetStatus(Texts::tr("Проверка содержимого..."));
    RunJobs(ctx, jobs, sources, result);
    Report(ctx, result);
    return result;
}

ContentCheckResult CheckChecksumList(FlowContext& ctx) {
    ContentCheckResult result;
    BusyScope busy(&ctx.port);
    // Held for the whole check, as the copy holds it.
    const DriveWriteClaim claim(ctx);
    if (!claim.Held()) return result;
    SessionEntry root;
    if (!ImportLastSession(ctx, root, result)) return result;
    const SessionEntry* list = FindChild(root, kChecksumListName);
    if (!list || list->isDirectory) {
        ctx.port.ShowMessage(
            Texts::tr("В последней сессии диска нет списка контрольных сумм %1.").arg(kChecksumListName), true);
        return result;
    }
    if (list->size > kMaxListBytes) {
        ctx.port.ShowMessage(Texts::tr("Список контрольных сумм %1 слишком велик.").arg(kChecksumListName), true);
        return result;
    }
    // The buffer is whole sectors: a 3000-byte list reads 2 sectors, 4096 bytes, and is cut back
    // to 3000 after the read. An empty list reads nothing.
    QByteArray text(qsizetype((list->size + 2047) / 2048 * 2048), '\0');
    if (list->size > 0 &&
        !ctx.recorder.ReadSectors(list->extent, std::uint32_t(text.size() / 2048),
                                  reinterpret_cast<std::uint8_t*>(text.data()), std::uint32_t(text.size()))) {
        ctx.port.ShowMessage(Texts::tr("Не удается прочитать список контрольных сумм %1.").arg(kChecksumListName),
                             true);
        return result;
    }
    text.truncate(qsizetype(list->size));
    std::vector<ChecksumEntry> entries;
    int badLine = 0;
    if (!ParseChecksumList(text, entries, &badLine)) {
        ctx.port.ShowMessage(
            Texts::tr("Список контрольных сумм %1 повреждён: строка %2.").arg(kChecksumListName).arg(badLine), true);
        return result;
    }
    result.ran = true;
    std::vector<Job> jobs;
    for (const ChecksumEntry& e : entries) {
        const QStringList path = e.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString shown = ShownPath(path);
        const SessionEntry* entry = FindPath(root, path);
        if (!entry || entry->isDirectory) {
            result.missing.append(shown);
            continue;
        }
        Job job;
        job.shown = shown;
        job.extent = entry->extent;
        job.size = entry->size;
        job.digest = e.digest;
        jobs.push_back(job);
    }
    // The list and the files it names.
    result.skipped = std::max(0, CountFiles(root) - int(jobs.size()) - 1);
    ctx.SetStatus(Texts::tr("Проверка содержимого..."));
    RunJobs(ctx, jobs, {}, result);
    Report(ctx, result);
    return result;
}

// Writes one line in the sha256sum text format: lowercase hex digest, two spaces, UTF-8 path,
// newline. A path containing a backslash, newline or CR gets them escaped, and the line then
// starts with a backslash.
QByteArray ChecksumLine(const QByteArray& digest, const QString& path) {
    QByteArray name = path.toUtf8();
    const bool escape = name.contains('\\') || name.contains('\n') || name.contains('\r');
    if (escape) name.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
    return (escape ? QByteArray("\\") : QByteArray()) + digest.toHex() + "  " + name + '\n';
}

bool ParseChecksumList(const QByteArray& text, std::vector<ChecksumEntry>& out, int* lineError) {
    out.clear();
    // A final newline leaves an empty last piece, which is skipped like blank lines and #
    // comments; a CR before the newline is dropped.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        const bool escaped = line.startsWith('\\');
        if (escaped) line.remove(0, 1);
        // "<64 hex>  name" or, in binary mode, "<64 hex> *name".
        const bool ok = line.size() > 66 && line[64] == ' ' && (line[65] == ' ' || line[65] == '*');
        const QByteArray digest = ok ? QByteArray::fromHex(line.left(64)) : QByteArray();
        // fromHex skips characters that are not hex, so the round trip through toHex catches them;
        // upper-case hex passes through toLower. More than 66 bytes means the name is not empty.
        if (!ok || digest.size() != 32 || line.left(64).toLower() != digest.toHex()) {
            // The line number is counted from 1; out keeps the entries parsed before the bad line.
            if (lineError) *lineError = int(n + 1);
            return false;
        }
        QByteArray name = line.mid(66);
        if (escaped) {
            QByteArray plain;
            for (qsizetype i = 0; i < name.size(); ++i) {
                // Only n and r after a backslash become control bytes; any other escaped byte
                // stands for itself, and a lone backslash at the end is kept.
                if (name[i] == '\\' && i + 1 < name.size()) {
                    const char next = name[++i];
                    plain += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
                } else {
                    plain += name[i];
                }
            }
            name = plain;
        }
        out.push_back(ChecksumEntry{QString::fromUtf8(name), digest});
    }
    return true;
}

}  // namespace corvana::app
