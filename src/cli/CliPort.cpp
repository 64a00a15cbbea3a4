/*
 * Carries the application flows' messages, questions, file choices, speed choice, burn options and
 * progress to a terminal, taking from the parsed command-line options the answers that dialogs
 * would give. Messages, questions and progress go to standard error; only status lines go to
 * standard output. A question is answered yes by --yes, otherwise read as a line from standard
 * input when that is a terminal, and answered no when it is not. Progress is a single redrawn bar
 * when standard error is a terminal, or occasional percentage lines otherwise. ClearBar runs
 * before other output, so a message never lands inside the bar.
 */
#include "cli/CliPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>

#include "app/DisplayText.h"
#include "app/Texts.h"
#include "app/flows/ContentCheck.h"
#include "app/flows/FlowContext.h"
#include "app/flows/Speeds.h"

namespace corvana::cli {

namespace {

// Set only by the signal handler and never reset here, so after the first signal every
// CancelRequested call returns true.
std::atomic<bool> gInterrupted{false};

// C linkage because it is handed to sigaction. It only stores to the atomic flag, leaving the
// flows to notice the request when they poll.
extern "C" void OnInterrupt(int) { gInterrupted = true; }

// A message of the flows: its lines stay lines; any other control character
// (from a name on a disc, say) is shown escaped, never sent to the terminal.
QString Plain(QString text) {
    // CRLF is folded to LF first, so the '\r' is not escaped as a stray control character.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString out;
    qsizetype from = 0;
    // The loop runs to i == size inclusive so that the last segment is flushed. Each segment
    // between newlines and tabs goes through EscapeControls, while the newline or tab itself is
    // copied as is. Example: "a\tb" becomes "a", a tab, then "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\t')) {
            out += app::EscapeControls(text.mid(from, i - from), false);
            if (i < text.size()) out += text[i];
            from = i + 1;
        }
    }
    return out;
}

// UTF-8 bytes are written straight to the C stream and flushed at once, so bar redraws and
// messages keep their order across stderr and stdout.
void Err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void Out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

bool InterruptRequested() { return gInterrupted; }

// SIGTERM shares the same action as SIGINT, and SA_RESETHAND restores the default separately for
// each signal after it first arrives.
void InstallInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The terminal checks are made once. Standard error decides bar versus plain lines, and standard
// input decides whether a question can be asked.
CliPort::CliPort(const Options& options) : options_(options) {
    terminalOut_ = ::isatty(STDERR_FILENO) == 1;
    terminalIn_ = ::isatty(STDIN_FILENO) == 1;
    drawTimer_.start();
    rateTimer_.start();
}

void CliPort::Note(const QString& text) {
    ClearBar();
    Err(QStringLiteral("corvana-cli: ") + text + QLatin1Char('\n'));
}

void CliPort::ShowMessage(const QString& text, bool error) {
    ClearBar();
    Err((error ? app::Texts::tr("Ошибка: ") : QString()) + Plain(text) + QLatin1Char('\n'));
}

void CliPort::ShowErrorList(const QString& text) {
    ClearBar();
    Err(Plain(text) + QLatin1Char('\n'));
}

// The checks run in a fixed order: --yes first, then no terminal (answered no), then a line read
// from standard input. End of input is no. The answer is trimmed and lowercased, and only "y",
// "yes" and the two non-Latin answers listed count as yes, so an empty line means no.
bool CliPort::Ask(const QString& text) {
    ClearBar();
    Err(Plain(text) + QLatin1Char('\n'));
    if (options_.yes) {
        Err(QStringLiteral("  -> yes (--yes)\n"));
        return true;
    }
    if (!terminalIn_) {
        Err(QStringLiteral("  -> no (no terminal to ask; --yes answers yes)\n"));
        return false;
    }
    Err(QStringLiteral("[y/N] "));
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    const QString answer = QString::fromStdString(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes") || answer == QStringLiteral("д") ||
           answer == QStringLiteral("да");
}

// The default answer passed in is ignored; Ask's answer is the only one.
bool CliPort::AskYesNo(const QString& text, bool) { return Ask(text); }

bool CliPort::ConfirmLeftOut(const app::LeftOutList& list) {
    ClearBar();
    // The whole list: a terminal scrolls, and a script's log keeps it.
    Err(app::Texts::tr("Не войдут в запись:\n") + Plain(app::LeftOutDetails(list, int(list.size()))) +
        QLatin1Char('\n'));
    // On refusal the note names the count, so a log shows why nothing was written.
    if (Ask(app::LeftOutQuestion(list))) return true;
    Note(QStringLiteral("nothing written: %1 item(s) of the project would be left out (listed above); "
                        "--yes writes without them")
             .arg(list.size()));
    return false;
}

bool CliPort::AskOkCancel(const QString& text) { return Ask(text); }

// A repeated text prints nothing. An empty text only resets the remembered status, so the same
// text after it prints again.
void CliPort::SetStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    if (text.isEmpty()) return;
    ClearBar();
    Out(Plain(text) + QLatin1Char('\n'));
}

// The file choices come from the public fields openFile, saveFile and folder, which are set before
// the flow runs. An empty field counts as a cancelled dialog, and the request itself is ignored.
bool CliPort::ChooseOpenFile(const app::FileDialogRequest&, QString& path) {
    path = openFile;
    return !path.isEmpty();
}

bool CliPort::ChooseOpenFiles(const app::FileDialogRequest&, QStringList& paths) {
    if (openFile.isEmpty()) return false;
    paths = QStringList{openFile};
    return true;
}

bool CliPort::ChooseSaveFile(const app::FileDialogRequest&, QString& path) {
    path = saveFile;
    return !path.isEmpty();
}

bool CliPort::ChooseFolder(const QString&, const QString&, QString& chosen) {
    chosen = folder;
    return !chosen.isEmpty();
}

void CliPort::ProcessEvents() { QCoreApplication::processEvents(); }

bool CliPort::CancelRequested() { return InterruptRequested(); }

// The bell is sent only when standard error is a terminal, so logs and pipes never receive it.
void CliPort::Beep() {
    if (terminalOut_) Err(QStringLiteral("\a"));
}

// Without --speed, index 0, the first speed offered, is used. Speeds are compared as KB/s through
// SpeedTextToKBps rather than as text. A --speed that converts to 0 matches nothing, and any
// failure sets usageError_ after listing the offered speeds.
bool CliPort::PickSpeed(const QStringList& speeds, int, int& speedIndex) {
    speedIndex = 0;
    if (options_.speed.isEmpty()) return true;
    const int wanted = app::SpeedTextToKBps(options_.speed, 0);
    for (int i = 0; i < speeds.size(); ++i) {
        if (wanted > 0 && app::SpeedTextToKBps(speeds.at(i), 0) == wanted) {
            speedIndex = i;
            return true;
        }
    }
    QStringList offered;
    for (const QString& s : speeds) offered.append(s.trimmed());
    Note(QStringLiteral("speed %1 is not offered for this disc; the drive offers: %2")
             .arg(options_.speed, offered.isEmpty() ? QStringLiteral("none") : offered.join(QStringLiteral(", "))));
    usageError_ = true;
    return false;
}

// --image forces the image-file mode. Otherwise --continue falls back to a new session when the
// dialog does not allow continuing. The speed is picked only when the dialog enables it, and a
// failed pick returns false before any other option is set.
bool CliPort::EditBurnOptions(app::BurnDialog& dialog) {
    app::BurnOptions& o = dialog.options;
    if (!options_.imageFile.isEmpty()) {
        o.mode = app::SessionMode::ImageFile;
    } else {
        if (options_.newSession) {
            if (*options_.newSession)
                o.mode = app::SessionMode::New;
            else if (dialog.continueEnabled)
                o.mode = app::SessionMode::Continue;
            else
                o.mode = app::SessionMode::New;
        }
        // Without a ready drive the dialog leaves only the image file; the
        // command then says the disc is not ready.
        if (o.mode == app::SessionMode::ImageFile) o.mode = app::SessionMode::New;
        if (dialog.speedEnabled && !PickSpeed(dialog.speeds, 0, dialog.speedIndex)) return false;
    }
    o.finalize = options_.finalize;
    o.iso9660Only = options_.iso9660Only;
    // Given on the command line, these replace what a project file says.
    if (options_.rockRidge) o.rockRidge = *options_.rockRidge;
    if (options_.portableOwners) o.portableOwners = *options_.portableOwners;
    if (options_.spareAreas) o.bdrSpareAreas = *options_.spareAreas;
    if (options_.keepLinks) o.keepLinks = *options_.keepLinks;
    o.testWrite = options_.testWrite;
    if (options_.verifyContent) dialog.verifyContent = true;
    if (options_.checksums) dialog.checksums = true;
    // The parser already rejects --boot with --boot-floppy, so at most one branch applies. The
    // file path is made absolute against the current directory.
    if (!options_.bootFile.isEmpty()) {
        o.boot = true;
        o.bootFromFloppy = false;
        o.bootImagePath = QDir::current().absoluteFilePath(options_.bootFile);
        o.bootFromProjectFile = false;  // named on the command line
    } else if (options_.bootFloppy) {
        o.boot = true;
        o.bootFromFloppy = true;
    }
    return true;
}

// An unmatched --speed cancels the erase instead of falling back to another speed.
app::EraseChoice CliPort::ChooseEraseMode(const QStringList& speeds, int& speedIndex) {
    if (!PickSpeed(speeds, 0, speedIndex)) return app::EraseChoice::Cancel;
    return options_.full ? app::EraseChoice::Full : app::EraseChoice::Quick;
}

bool CliPort::ChooseImageSpeed(const QStringList& speeds, const QString& label, int& speedIndex) {
    if (!PickSpeed(speeds, 0, speedIndex)) return false;
    SetStatus(label);
    return true;
}

// Carriage return, then the ANSI erase-to-end-of-line sequence, blanks the bar's line in place.
void CliPort::ClearBar() {
    if (!barShown_) return;
    Err(QStringLiteral("\r\033[K"));
    barShown_ = false;
}

// A maximum of 0 is treated as 1, so the divisions below cannot divide by zero. Example: position
// 500 of 2000 gives filled = 500*30/2000 = 7 marks and 25%. A file name longer than 40 characters
// is cut to "..." plus its last 37.
void CliPort::DrawBar(const app::ProgressState& s) {
    const int width = 30;
    const qint64 max = std::max<qint64>(1, s.maximum);
    const qint64 pos = std::clamp<qint64>(s.position, 0, max);
    const int filled = int(pos * width / max);
    QString line = QStringLiteral("\r\033[K") + s.caption + QStringLiteral(" [") + QString(filled, QLatin1Char('#')) +
                   QString(width - filled, QLatin1Char('-')) + QStringLiteral("] ") + QString::number(pos * 100 / max) +
                   QLatin1Char('%');
    if (s.finalizing) {
        line += QStringLiteral("  ") + app::Texts::tr("Финализация...");
    } else if (!s.step.isEmpty()) {
        line += QStringLiteral("  ") + s.step;  // before the first block: what the write prepares
    } else {
        line += QStringLiteral("  %1/%2").arg(s.position).arg(s.maximum);
        if (s.operation >= app::kWriteProject && s.operation <= app::kProjectToImageFile)
            line += QLatin1Char(' ') + app::Texts::tr("секторов");
        if (rateKBps_ > 0) line += QStringLiteral("  %1 KB/s").arg(qint64(rateKBps_));
        if (!s.remaining.isEmpty()) line += QStringLiteral("  ") + s.remaining;
        if (!s.windowCaption.isEmpty()) line += QStringLiteral("  ") + s.windowCaption;
        if (s.operation == app::kContentCheck && !s.currentFile.isEmpty()) {
            const QString file = Plain(s.currentFile);
            line += QStringLiteral("  ") + (file.size() > 40 ? QStringLiteral("...") + file.right(37) : file);
        }
    }
    Err(line);
    barShown_ = true;
}

// Resets the rate sampling and the plain-line throttle, so values from the previous operation do
// not carry over.
void CliPort::OperationOpened(const app::ProgressState& state) {
    last_ = state;
    ratePosition_ = 0;
    rateMs_ = 0;
    rateKBps_ = 0;
    rateTimer_.restart();
    lastPlainPercent_ = -1;
    lastPlainMs_ = 0;
    if (terminalOut_)
        DrawBar(state);
    else
        Err(state.caption + QStringLiteral("...\n"));
}

// finalizingNow is true only on the change into finalizing, so that moment is shown once.
void CliPort::OperationChanged(const app::ProgressState& state) {
    const bool finalizingNow = state.finalizing && !last_.finalizing;
    last_ = state;
    // The write rate over the last second or so.
    const qint64 now = rateTimer_.elapsed();
    // The rate is sampled at most once a second, and only for the write operations. The first
    // sample only sets the base, because rateMs_ is still 0. Positions are 2048-byte sectors, so
    // 4000 sectors in 1 s give 4000*2048/1024/1 = 8000 KB/s.
    if (now - rateMs_ >= 1000 && state.operation >= app::kWriteProject && state.operation <= app::kProjectToImageFile) {
        if (rateMs_ > 0 && state.position >= ratePosition_)
            rateKBps_ = double(state.position - ratePosition_) * 2048 / 1024 / (double(now - rateMs_) / 1000);
        rateMs_ = now;
        ratePosition_ = state.position;
    }
    if (terminalOut_) {
        // Redraws are limited to one per 100 ms, except the change into finalizing or a window
        // caption, which are drawn at once.
        if (drawTimer_.elapsed() >= 100 || finalizingNow || !state.windowCaption.isEmpty()) {
            drawTimer_.restart();
            DrawBar(state);
        }
        return;
    }
    if (finalizingNow) {
        Err(app::Texts::tr("Финализация...") + QLatin1Char('\n'));
        return;
    }
    const int percent =
        state.maximum > 0 ? int(std::clamp<qint64>(state.position, 0, state.maximum) * 100 / state.maximum) : 0;
    if (!state.windowCaption.isEmpty()) Err(state.windowCaption + QLatin1Char('\n'));
    // A line is printed when the tens digit of the percent changes and a second has passed, or at
    // 100%. From 23%, the next line comes at 30% or later.
    if (percent / 10 != lastPlainPercent_ / 10 && (now - lastPlainMs_ >= 1000 || percent == 100)) {
        lastPlainPercent_ = percent;
        lastPlainMs_ = now;
        QString line =
            QStringLiteral("%1: %2% (%3/%4)").arg(state.caption).arg(percent).arg(state.position).arg(state.maximum);
        if (!state.remaining.isEmpty()) line += QStringLiteral(" ") + state.remaining;
        Err(line + QLatin1Char('\n'));
    }
}

// Ends the bar's line so that later output starts on a fresh line.
void CliPort::OperationClosed() {
    if (terminalOut_ && barShown_) {
        Err(QStringLiteral("\n"));
        barShown_ = false;
    }
}

}  // namespace corvana::cli
