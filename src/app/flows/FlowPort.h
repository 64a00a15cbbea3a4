// What the command flows need from a front end: the windows of the GUI, the
// terminal of corvana-cli, or a scripted port in tests. A flow never shows
// anything itself; it asks the port.
#pragma once

#include <QString>
#include <QStringList>

#include "app/AppPort.h"
#include "app/LeftOut.h"

namespace corvana::app {

// The write options window: choices the user makes and what is enabled.
enum class SessionMode { Continue, New, ImageFile };

struct BurnOptions {
    SessionMode mode = SessionMode::New;
    bool finalize = false;
    bool iso9660Only = false;
    // Rock Ridge (POSIX names, modes, times, links) in the ISO 9660 tree; owner
    // root and read permissions for all when portable, else as on the disk.
    bool rockRidge = true;
    bool portableOwners = true;
    // Symbolic links written as links (Rock Ridge SL) rather than as what they
    // point to; only with Rock Ridge.
    bool keepLinks = false;
    bool boot = false;
    bool bootFromFloppy = true;  // else from bootImagePath
    QString bootImagePath;
    bool testWrite = false;
    // A blank BD-R is formatted with spare areas first: the drive then
    // verifies while writing, at half the speed.
    bool bdrSpareAreas = false;
    // The boot image was named by a project file rather than chosen by the
    // user: it is shown and confirmed before anything is written, since a
    // project file can name any file of the system.
    bool bootFromProjectFile = false;
};

struct BurnDialog {
    BurnOptions options;  // kept from one use to the next
    QStringList speeds;   // fastest first
    int speedIndex = 0;
    bool speedEnabled = false;     // the drive is ready
    bool continueEnabled = false;  // the disc holds sessions
    bool newEnabled = false;       // a disc target is possible
    bool spareAreasEnabled = false;  // a blank BD-R is in the drive
    QString lastFolder;            // where the boot image chooser starts
    // For this write, shown from the project and the settings; a front end
    // that does not show them leaves them as they are.
    QString volumeName;       // the project's volume name
    bool performOpc = false;  // the laser calibration before writing
    bool verify = true;       // the read check after writing
    bool verifyContent = false;  // the files compared with their sources after writing
    bool checksums = false;      // a SHA256SUMS list at the session's root
};

// The progress window of a long operation.
struct ProgressState {
    int operation = 0;  // 1..6 for the operation window, 10 read check, 11 disc copy, 12 content check
    QString caption;
    QString windowCaption;  // "Сектор: ..." while the read check retries
    qint64 maximum = 0;
    qint64 position = 0;
    QString remaining;
    bool remainingVisible = false;
    bool cancelEnabled = false;
    bool finalizing = false;
    QString currentFile;
    // What a write does before its first block ("Форматирование диска...",
    // "Открытие файлов: 12 из 340"), empty once it writes.
    QString step;
    int bufferPercent = -1;  // the drive's buffer fill while writing; -1 unknown
};

// The blanking speed window answers quick, full or cancel.
enum class EraseChoice { Cancel, Quick, Full };

// The application port with the windows of the disc commands.
class FlowPort : public AppPort {
public:
    // A message box with a list of problems (extraction errors), warning icon.
    virtual void ShowErrorList(const QString& text) { ShowMessage(text, false); }
    // The result of the check by content: what was found, one file a line.
    virtual void ShowCheckResult(const QString& summary, const QStringList& lines) {
        ShowErrorList(summary + QStringLiteral(":\n") + lines.join(QLatin1Char('\n')));
    }
    // The application title ("Corvana", "42% - Corvana", "Проверка - Corvana").
    virtual void SetTitle(const QString& title) { (void)title; }
    virtual void Beep() {}
    // Lines meant for whoever debugs a drive (the command trace): the debug
    // log of the windows; the CLI prints them with --debug on its own.
    virtual void DebugLine(const QString& text) { (void)text; }
    // Before a write that would leave items of the project out: the question
    // with the whole list to read; true goes on without them.
    virtual bool ConfirmLeftOut(const LeftOutList& list) {
        return AskYesNo(LeftOutQuestion(list) + QStringLiteral("\r\n\r\n") + LeftOutDetails(list, 20), true);
    }

    // The write options window (OK returns true); the blanking speed window;
    // the image writing speed window (OK returns true).
    virtual bool EditBurnOptions(BurnDialog& dialog) = 0;
    virtual EraseChoice ChooseEraseMode(const QStringList& speeds, int& speedIndex) = 0;
    virtual bool ChooseImageSpeed(const QStringList& speeds, const QString& label, int& speedIndex) = 0;

    // The progress window of an operation: opened, updated, closed. Its cancel
    // button is read through CancelRequested, which the flows poll.
    virtual void OperationOpened(const ProgressState& state) = 0;
    virtual void OperationChanged(const ProgressState& state) = 0;
    virtual void OperationClosed() = 0;
};

}  // namespace corvana::app
