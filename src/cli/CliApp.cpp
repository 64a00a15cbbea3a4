/*
 * Runs one command-line command. Run builds the AppCore over the port, wires Ctrl-C and the forced
 * exit, opens a drive when the command needs one, holds an OperationGuard and dispatches to a
 * command method. Each method drives the app's flows through core_->Context() and turns their
 * Outcome or result into an exit code, with ExitFor choosing among done, failed, interrupted and
 * usage. Results go to stdout as UTF-8 through Print, and notes and messages go through the port.
 * Text read from the disc passes through EscapeControls before it is printed.
 */
#include "cli/CliApp.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "app/DisplayText.h"
#include "app/ProjectFile.h"
#include "app/ProjectTree.h"
#include "app/Sizes.h"
#include "app/Texts.h"
#include "app/core/OptionMapping.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/ContentCheck.h"
#include "app/flows/DiscCommands.h"
#include "app/flows/FlowContext.h"
#include "app/flows/SessionBrowser.h"

namespace corvana::cli {

namespace {

// Raw UTF-8 bytes are written and flushed on each call, so every line appears at once even when
// stdout is a pipe.
void Print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Relative paths are resolved against the current folder and cleaned; an empty path stays empty,
// so an unset option does not turn into the current folder.
QString Absolute(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Status numbers other than 0, 1 and 2 all print as other.
QString DiscStatusText(int status) {
    switch (status) {
    case 0:
        return QStringLiteral("blank");
    case 1:
        return QStringLiteral("appendable");
    case 2:
        return QStringLiteral("closed");
    default:
        return QStringLiteral("other");
    }
}

// days counts from the base date below, with the fraction as time of day, rounded to the
// millisecond: 1.5 is noon of the day after. Zero prints 19 spaces, as wide as a formatted date,
// so the columns stay aligned.
QString DateText(double days) {
    if (days == 0) return QStringLiteral("                   ");
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(qint64(days * 86400000.0 + 0.5)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Lists depth first, one line per node: a 12-wide right-aligned size or tag, the date, and the
// path under prefix. Links show their target, nodes with imageIndex 2 show their size, and every
// other node prints as a folder ending in a slash, with its children listed under it.
void PrintTree(const std::vector<app::BrowserNode>& nodes, const QString& prefix) {
    for (const app::BrowserNode& node : nodes) {
        const QString path = prefix + app::EscapeControls(node.text);
        if (node.IsLink()) {
            Print(QStringLiteral("%1  %2  %3 -> %4\n")
                      .arg(QStringLiteral("<LINK>"), 12)
                      .arg(DateText(node.date), path,
                           app::EscapeControls(
                               QString::fromUtf8(node.linkTarget.data(), qsizetype(node.linkTarget.size())))));
        } else if (node.imageIndex == 2) {
            Print(QStringLiteral("%1  %2  %3\n").arg(node.size, 12).arg(DateText(node.date), path));
        } else {
            Print(QStringLiteral("%1  %2  %3/\n")
                      .arg(QStringLiteral("<DIR>"), 12)
                      .arg(QString(19, QLatin1Char(' ')), path));
            PrintTree(node.children, path + QLatin1Char('/'));
        }
    }
}

// Matches one name per level, exactly and first match only; a name missing at any level gives
// null, and so does an empty path.
const app::BrowserNode* FindNode(const std::vector<app::BrowserNode>& nodes, const QStringList& path) {
    const std::vector<app::BrowserNode>* level = &nodes;
    const app::BrowserNode* found = nullptr;
    for (const QString& name : path) {
        found = nullptr;
        for (const app::BrowserNode& node : *level) {
            if (node.text == name) {
                found = &node;
                break;
            }
        }
        if (!found) return nullptr;
        level = &found->children;
    }
    return found;
}

}  // namespace

CliApp::CliApp(Options options) : options_(std::move(options)), port_(options_) {}

CliApp::~CliApp() = default;

// A usage error reported by the port outranks the outcome. Done gives kExitDone even after Ctrl-C;
// any other outcome gives interrupted when Ctrl-C was asked for, and failed otherwise.
int CliApp::ExitFor(app::Outcome outcome) const {
    if (port_.usageError()) return kExitUsage;
    // What happened counts: an operation that could not be interrupted and
    // ended well is done.
    if (outcome == app::Outcome::Done) return kExitDone;
    return InterruptRequested() ? kExitInterrupted : kExitFailed;
}

// Loads the settings and the trace hook first, so settingsOnly callers get them too, then loads
// the transport, picks a drive and selects it. kExitDone means go on; any other value is the exit
// code to end with.
int CliApp::OpenDrive(bool required, bool settingsOnly) {
    core_->LoadSettings();
    core_->SetDebug(options_.debug);
    if (options_.debug) {
        // Trace lines go to stderr, so stdout keeps only the command's own output.
        core_->SetTraceTap([](const std::string& line, int) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        });
    }
    if (settingsOnly) return kExitDone;
    if (!core_->InitializeTransport(options_.aspiLibrary)) {
        // A library the user named that does not load is an error whatever
        // the command, and says which library.
        if (!required && options_.aspiLibrary.isEmpty()) return kExitDone;
        port_.ShowMessage(app::AppCore::TransportErrorText(), true);
        const QString why = app::AppCore::TransportLoadError();
        if (!why.isEmpty()) port_.Note(why);
        return kExitFailed;
    }
    // Ctrl-C while a drive that is becoming ready was waited for.
    if (InterruptRequested()) return kExitInterrupted;
    const std::vector<app::DriveEntry>& drives = core_->Drives();
    if (options_.drive) {
        // --drive indexes the list that 'drives' prints, so an index at or past its size is a
        // usage error.
        if (*options_.drive >= int(drives.size())) {
            port_.Note(
                QStringLiteral("no drive %1: 'corvana-cli drives' lists %2").arg(*options_.drive).arg(drives.size()));
            return kExitUsage;
        }
        selected_ = *options_.drive;
    } else {
        // Reading works on any drive.
        selected_ = core_->CommandDrive(options_.command != Command::Burn && options_.command != Command::WriteImage &&
                                        options_.command != Command::Blank);
    }
    // A negative selection means no suitable drive; commands that do not require one go on with
    // none selected.
    if (selected_ < 0) {
        core_->SelectNoDrive();
        if (!required) return kExitDone;
        // A drive that never became ready may well be a recorder: it is named.
        for (const app::DriveEntry& entry : drives) {
            if (!entry.neverReady) continue;
            port_.Note(QStringLiteral("drive not ready: %1 (it did not become ready within %2 seconds)")
                           .arg(entry.caption)
                           .arg(core_->BecomingReadyLimitSeconds()));
            return kExitFailed;
        }
        port_.Note(drives.empty() ? QStringLiteral("no drive found") : QStringLiteral("no recorder found"));
        return kExitFailed;
    }
    // The command line only reads the settings: the drive chosen here is
    // not remembered (nothing is saved).
    core_->SelectDrive(selected_, false);
    return kExitDone;
}

// Every command not listed, Info, Eject and Load among them, counts as a disc query for the guard.
app::OperationKind CliApp::KindOf(Command command) const {
    switch (command) {
    case Command::Burn:
        return app::OperationKind::Burn;
    case Command::WriteImage:
        return app::OperationKind::WriteImage;
    case Command::Blank:
        return app::OperationKind::Blank;
    case Command::Copy:
        return app::OperationKind::Copy;
    case Command::Verify:
        return app::OperationKind::Verify;
    case Command::Ls:
        return app::OperationKind::Browse;
    case Command::Extract:
        return app::OperationKind::Extract;
    default:
        return app::OperationKind::DiscQuery;
    }
}

int CliApp::Run() {
    // core_ is created before anything else, because Drives and OpenDrive both use it.
    core_ = std::make_unique<app::AppCore>(port_);
    // Ctrl-C and SIGTERM close the program as closing the main window does:
    // the running operation is cancelled and waited for a bounded time.
    core_->WatchInterrupt(&InterruptRequested);
    // _Exit ends the process at once, without destructors or atexit handlers, so all output
    // streams are flushed first.
    core_->SetForcedExit([] {
        std::fflush(nullptr);
        std::_Exit(kExitInterrupted);
    });
    // Drives opens the transport itself with no drive required, and runs without an
    // OperationGuard.
    if (options_.command == Command::Drives) return Drives();
    // An image file needs no drive: no drive library is loaded (not even one
    // named with --aspi), no drive opened or queried, no drive state kept.
    const bool imageOnly = options_.command == Command::Burn && !options_.imageFile.isEmpty();
    // For an image-only burn, required is false and settingsOnly is true, so OpenDrive returns
    // right after loading the settings.
    const int opened = OpenDrive(!imageOnly, imageOnly);
    if (opened != kExitDone) return opened;
    // The guard is held until the command method returns; a refused guard ends the command as
    // failed.
    const app::OperationGuard guard(*core_, KindOf(options_.command));
    if (!guard) return kExitFailed;
    switch (options_.command) {
    case Command::Info:
        return Info();
    case Command::Burn:
        return Burn();
    case Command::WriteImage:
        return WriteImage();
    case Command::Blank:
        return Blank();
    case Command::Copy:
        return Copy();
    case Command::Verify:
        return Verify();
    case Command::Ls:
        return Ls();
    case Command::Extract:
        return Extract();
    case Command::Eject:
        return EjectOrLoad(true);
    case Command::Load:
        return EjectOrLoad(false);
    default:
        return kExitUsage;
    }
}

// Prints index, device, reader or recorder, and a star after the drive OpenDrive selected, all
// separated by tabs; finding no drive at all is a failure.
int CliApp::Drives() {
    const int opened = OpenDrive(false);
    if (opened != kExitDone) return opened;
    if (!core_->TransportReady()) {
        port_.ShowMessage(app::AppCore::TransportErrorText(), true);
        return kExitFailed;
    }
    const std::vector<app::DriveEntry>& drives = core_->Drives();
    if (drives.empty()) port_.Note(QStringLiteral("no drive found"));
    for (std::size_t i = 0; i < drives.size(); ++i) {
        Print(QStringLiteral("%1\t%2\t%3%4\n")
                  .arg(i)
                  .arg(QString::fromStdString(drives[i].device))
                  .arg(drives[i].recorder ? QStringLiteral("recorder") : QStringLiteral("reader"))
                  .arg(int(i) == selected_ ? QStringLiteral("\t*") : QString()));
    }
    return drives.empty() ? kExitFailed : kExitDone;
}

// Returns a position in info.sessions, not a session number: with no --session the last entry,
// otherwise the entry whose number matches; -1 when there is none.
int CliApp::ChooseSession(app::DiscInformation& info) {
    if (!app::ReadDiscInformation(core_->Context(), info)) return -1;
    if (info.sessions.empty()) {
        port_.ShowMessage(app::Texts::tr("Нет данных о сессиях на диске."), false);
        return -1;
    }
    if (!options_.session) return int(info.sessions.size()) - 1;
    for (std::size_t i = 0; i < info.sessions.size(); ++i)
        if (int(info.sessions[i].info.session) == *options_.session) return int(i);
    port_.Note(QStringLiteral("no session %1 on the disc").arg(*options_.session));
    return -1;
}

int CliApp::Info() {
    app::DiscInformation info;
    // The disc information is read once and printed field by field; text from the disc is escaped
    // first.
    if (!app::ReadDiscInformation(core_->Context(), info)) return kExitFailed;
    Print(QStringLiteral("drive:      %1\n")
              .arg(app::EscapeControls(QString::fromStdString(core_->Context().recorder.DeviceName()))));
    Print(QStringLiteral("media:      %1 (%2)\n")
              .arg(info.mediaName, app::EscapeControls(QString::fromStdString(info.disc.mediaText))));
    Print(QStringLiteral("status:     %1%2\n")
              .arg(DiscStatusText(info.disc.discStatus))
              .arg(info.disc.erasable ? QStringLiteral(", rewritable") : QString()));
    Print(QStringLiteral("capacity:   %1 (%2 sectors)\n").arg(info.capacityText).arg(info.capacity));
    Print(QStringLiteral("free:       %1 (%2 sectors)\n").arg(info.freeText).arg(info.freeBlocks));
    Print(QStringLiteral("max speed:  %1\n").arg(info.speedText.trimmed()));
    // Spare areas are printed only when the drive reported them.
    if (info.spareAreasKnown)
        Print(info.spareAreas.inUse ? QStringLiteral("spare areas: yes, %1 clusters, %2 free\n")
                                          .arg(info.spareAreas.allocatedClusters)
                                          .arg(info.spareAreas.freeClusters)
                                    : QStringLiteral("spare areas: no\n"));
    Print(QStringLiteral("sessions:   %1\n").arg(info.sessions.size()));
    for (const app::SessionRecord& s : info.sessions) {
        Print(QStringLiteral("%1\n").arg(app::EscapeControls(s.nodeText)));
        Print(QStringLiteral("  number:       %1\n").arg(s.info.session));
        Print(QStringLiteral("  start:        %1\n").arg(s.start));
        Print(QStringLiteral("  size:         %1 sectors\n").arg(s.size));
        Print(QStringLiteral("  volume:       %1\n").arg(app::EscapeControls(s.info.volume)));
        Print(QStringLiteral("  volume set:   %1\n").arg(app::EscapeControls(s.info.volumeSet)));
        Print(QStringLiteral("  publisher:    %1\n").arg(app::EscapeControls(s.info.publisher)));
        Print(QStringLiteral("  preparer:     %1\n").arg(app::EscapeControls(s.info.preparer)));
        Print(QStringLiteral("  application:  %1\n").arg(app::EscapeControls(s.info.application)));
        Print(QStringLiteral("  copyright:    %1\n").arg(app::EscapeControls(s.info.copyright)));
        Print(QStringLiteral("  created:      %1\n").arg(app::EscapeControls(s.info.creationDate)));
    }
    return kExitDone;
}

// --no-opc is applied at once through ApplySettings, while --verify and --eject only set their
// values before the flow runs.
int CliApp::Burn() {
    if (options_.noOpc) {
        core_->Settings().PerformOPC = false;
        core_->ApplySettings();
    }
    if (options_.verify) core_->Settings().TestCD = *options_.verify;
    if (options_.eject) core_->Settings().EjectCD = true;

    app::BurnFlow burn(core_->Context());
    // The project file is loaded into the tree first, so paths from the command line are added to
    // the loaded project and its options apply to this burn.
    if (!options_.projectFile.isEmpty()) {
        app::ProjectOptions projectOptions;
        const app::ProjectLoad load =
            app::LoadProjectFile(Absolute(options_.projectFile), core_->Tree(), projectOptions);
        if (!load.read) {
            port_.ShowMessage(load.error, true);
            return kExitFailed;
        }
        // A readable file without the project header is refused rather than taken as an empty
        // project.
        if (!load.header) {
            port_.Note(options_.projectFile + QStringLiteral(": not a project file"));
            return kExitFailed;
        }
        const QString notice = app::ProjectLoadNotice(load);
        if (!notice.isEmpty()) port_.ShowMessage(notice, false);
        app::ApplyProjectOptions(projectOptions, burn.Options());
    }
    // A path that names nothing is a mistake of the command line, not a
    // file to leave out quietly.
    QStringList paths;
    for (const QString& path : options_.paths) {
        const QFileInfo fi(path);
        if (!fi.exists()) {
            port_.Note(QStringLiteral("no such file or folder: ") + path);
            return kExitFailed;
        }
        paths.append(Absolute(path));
    }
    if (!paths.isEmpty()) core_->Tree().AddFiles(paths);
    if (options_.volume) core_->Tree().SetVolumeName(app::CutVolumeName(*options_.volume));
    // An image file name is given to the port as saveFile before BurnExecute runs.
    if (!options_.imageFile.isEmpty()) port_.saveFile = Absolute(options_.imageFile);
    // Here the boot file is only checked to be an existing regular file.
    if (!options_.bootFile.isEmpty() && !QFileInfo(options_.bootFile).isFile()) {
        port_.ShowMessage(
            app::Texts::tr("Не удается открыть файл \"%1\" или он занят другой программой").arg(options_.bootFile),
            true);
        return kExitFailed;
    }
    return ExitFor(burn.BurnExecute());
}

int CliApp::WriteImage() {
    if (options_.verify) core_->Settings().TestCD = *options_.verify;
    if (options_.eject) core_->Settings().EjectCD = true;
    // The image to write is given to the port as openFile before the flow runs.
    port_.openFile = Absolute(options_.file);
    return ExitFor(app::BurnImageFile(core_->Context()));
}

int CliApp::Blank() { return ExitFor(app::EraseExecute(core_->Context())); }

int CliApp::Copy() {
    // The destination image path is given to the port as saveFile.
    port_.saveFile = Absolute(options_.file);
    return ExitFor(app::CopyDiscToImage(core_->Context()));
}

// Runs the comparison with the --against paths, the checksum list with --checksums, or both in
// that order. Either one failing makes the exit failed, and a cancel in either ends at once as
// interrupted.
int CliApp::VerifyContent() {
    app::FlowContext& ctx = core_->Context();
    bool failed = false;
    // finish returns kExitInterrupted only on a cancel; other failures are just recorded in
    // failed, so the second check still runs.
    auto finish = [&](const app::ContentCheckResult& result) {
        if (result.outcome == app::Outcome::Cancelled) return kExitInterrupted;
        if (!result.ran || result.outcome != app::Outcome::Done) failed = true;
        if (result.ran)
            Print(QStringLiteral("checked %1 files, %2 bytes; not checked %3; differ %4, missing %5, unreadable %6\n")
                      .arg(result.checked)
                      .arg(result.bytes)
                      .arg(result.skipped)
                      .arg(result.differing.size())
                      .arg(result.missing.size())
                      .arg(result.unreadable.size()));
        return kExitDone;
    };
    if (options_.against) {
        QStringList paths;
        for (const QString& path : options_.paths) {
            if (!QFileInfo::exists(path)) {
                port_.Note(QStringLiteral("no such file or folder: ") + path);
                return kExitFailed;
            }
            paths.append(Absolute(path));
        }
        // Mapped as burn maps them: the same project tree.
        core_->Tree().AddFiles(paths);
        // The expected files are read back from the project tree the paths were just added to.
        const std::vector<app::ExpectedFile> expected = app::ProjectFiles(ctx);
        if (expected.empty()) {
            port_.Note(QStringLiteral("nothing to compare: no file in ") + options_.paths.join(QLatin1Char(' ')));
            return kExitFailed;
        }
        if (finish(app::CheckContent(ctx, expected)) == kExitInterrupted) return kExitInterrupted;
    }
    if (options_.checksums && finish(app::CheckChecksumList(ctx)) == kExitInterrupted) return kExitInterrupted;
    // An interrupt asked for after the checks have ended still gives kExitInterrupted.
    if (InterruptRequested()) return kExitInterrupted;
    return failed ? kExitFailed : kExitDone;
}

// --retries changes only ReadRetry for this run. A negative tag means the read check was
// interrupted, zero means success, and any other value is a failure.
int CliApp::Verify() {
    if (options_.against || options_.checksums) return VerifyContent();
    if (options_.retries) core_->Settings().ReadRetry = *options_.retries;
    const app::ReadCheckResult result = app::TestRead(core_->Context());
    if (!result.ran) {
        port_.Note(QStringLiteral("nothing to check: no disc, or no session on it"));
        return InterruptRequested() ? kExitInterrupted : kExitFailed;
    }
    if (result.tag < 0) return kExitInterrupted;
    return result.tag == 0 ? kExitDone : kExitFailed;
}

int CliApp::Ls() {
    app::DiscInformation info;
    const int index = ChooseSession(info);
    if (index < 0) return kExitFailed;
    app::SessionBrowser browser(core_->Context(), info);
    // Only the chosen session is filled, then a summary line and its tree are printed.
    browser.FillSession(std::size_t(index));
    const app::SessionTree& tree = browser.Sessions()[std::size_t(index)];
    if (InterruptRequested() || tree.gaps.cancelled) return kExitInterrupted;
    const QStringList problems = browser.Problems(index);
    if (tree.importFailed) {
        // Not an empty session: one that could not be read.
        port_.ShowMessage(problems.join(QLatin1Char('\n')), true);
        return kExitFailed;
    }
    const app::SessionDetails details = browser.Details(index);
    Print(app::EscapeControls(tree.record.nodeText) + QStringLiteral("  \"") +
          app::EscapeControls(tree.record.info.volume) + QStringLiteral("\"  ") +
          QStringLiteral("%1 folders, %2 files, %3\n").arg(details.folders, details.files, details.size));
    PrintTree(tree.children, QString());
    // The tree read so far is printed first; the parts that could not be read are listed after it
    // and make the exit failed.
    if (!problems.isEmpty()) {
        port_.ShowErrorList(app::Texts::tr("Сессия прочитана не полностью, не показано:\n") +
                            problems.join(QLatin1Char('\n')));
        return kExitFailed;
    }
    return kExitDone;
}

int CliApp::Extract() {
    app::DiscInformation info;
    const int index = ChooseSession(info);
    if (index < 0) return kExitFailed;
    app::SessionBrowser browser(core_->Context(), info);
    // An empty or all-slash --path extracts the whole session; any other path is checked first,
    // which needs the session filled.
    const QStringList path = options_.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!path.isEmpty()) {
        browser.FillSession(std::size_t(index));
        if (!FindNode(browser.Sessions()[std::size_t(index)].children, path)) {
            port_.Note(QStringLiteral("no %1 in session %2")
                           .arg(options_.path)
                           .arg(info.sessions[std::size_t(index)].info.session));
            return kExitFailed;
        }
    }
    const QString destination = Absolute(options_.destination);
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(destination)) {
        port_.Note(QStringLiteral("cannot create the folder ") + destination);
        return kExitFailed;
    }
    // The extraction target reaches the flow through the port's folder.
    port_.folder = destination;
    const app::ExtractResult result = browser.Extract(index, path);
    // An existing target folder only gets a note; the exit code still follows result.outcome.
    if (result.targetExisted)
        port_.Note(QStringLiteral("the target folder exists already in %1: nothing extracted").arg(destination));
    return ExitFor(result.outcome);
}

// Ejects when eject is true and loads the tray otherwise; with no Outcome involved, only done or
// failed can result.
int CliApp::EjectOrLoad(bool eject) { return app::MoveTray(core_->Context(), eject) ? kExitDone : kExitFailed; }

}  // namespace corvana::cli
