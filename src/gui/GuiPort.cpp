/*
 * Is the windows' side of the core's port: message boxes, file and folder dialogs, the busy
 * cursor, a progress dialog for long work on this thread, the burn option and speed windows, and
 * the operation windows. Option, speed and operation windows are created on first use, parented to
 * the main window, and kept in QPointer slots, so a destroyed one is rebuilt the next time.
 * operation_ records which operation window is open: 0 for none, 10 or more for ReadLoop,
 * otherwise Progress. While Quitting() is true, every dialog is skipped and gets a fixed negative
 * answer or a status-line message.
 */
#include "gui/GuiPort.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTimer>

#include "app/Texts.h"
#include "gui/BurnOptionsWindow.h"
#include "gui/CheckResultWindow.h"
#include "gui/GuiApplication.h"
#include "gui/OperationWindows.h"
#include "gui/SpeedWindows.h"

namespace corvana::gui {

namespace {

// Lines of the left-out list a message box holds; a longer list is counted.
constexpr int kListedLeftOut = 2000;

}  // namespace

// Converts a "description|patterns|description|patterns" filter into Qt's "description (patterns)"
// entries. Example: "Images (*.iso)|*.iso;*.img|All|*" gives "Images (*.iso *.img)" and "All (*)".
// A trailing description without patterns is dropped.
QStringList QtNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        patterns.removeAll(QString());
        // An entry whose pattern part holds only separators or blanks is skipped entirely.
        if (patterns.isEmpty()) continue;
        // Qt takes the patterns from the brackets at the end of the entry.
        static const QRegularExpression bracket(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        description.remove(bracket);
        // A description that is empty, or made only of the bracket, falls back to the patterns
        // themselves.
        if (description.isEmpty()) description = patterns.join(QLatin1Char(' '));
        result.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return result;
}

GuiPort::GuiPort(QObject* parent) : QObject(parent), title_(ApplicationTitle()) {}

GuiPort::~GuiPort() {
    while (busyDepth_ > 0) SetBusy(false);
    // Windows without an owner are the port's own.
    for (QWidget* w :
         std::initializer_list<QWidget*>{burnOptions_, eraseSpeed_, imageSpeed_, progress_, readLoop_, workProgress_}) {
        // Windows that have a parent are deleted by that parent, so only ownerless ones are
        // deleted here.
        if (w && !w->parent()) delete w;
    }
}

void GuiPort::SetMainWindow(QWidget* window) {
    mainWindow_ = window;
    for (QWidget* w : std::initializer_list<QWidget*>{burnOptions_, eraseSpeed_, imageSpeed_, progress_, readLoop_}) {
        // Windows created before the main window existed have no parent, and they are adopted now.
        // Passing their own flags keeps them as separate top-level windows.
        if (w && !w->parent()) w->setParent(window, w->windowFlags());
    }
}

QWidget* GuiPort::DialogOwner() const {
    // A window shown over the main window (the session browser, an
    // operation window) owns the dialogs asked for while it is open.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return mainWindow_;
}

template <typename W>
W& GuiPort::Window(QPointer<W>& slot) {
    // The QPointer becomes null when its window is destroyed, which leads to a fresh window on the
    // next request.
    if (!slot) slot = new W(mainWindow_);
    return *slot;
}

BurnOptionsWindow& GuiPort::BurnOptions() { return Window(burnOptions_); }

EraseSpeedWindow& GuiPort::EraseSpeed() { return Window(eraseSpeed_); }

ImageSpeedWindow& GuiPort::ImageSpeed() { return Window(imageSpeed_); }

ProgressWindow& GuiPort::Progress() { return Window(progress_); }

ReadLoopWindow& GuiPort::ReadLoop() { return Window(readLoop_); }

QWidget* GuiPort::ActiveOperationWindow() const {
    // The split at 10 here matches OperationOpened, OperationChanged, OperationClosed and
    // CancelRequested.
    if (operation_ == 0) return nullptr;
    if (operation_ >= 10) return readLoop_;
    return progress_;
}

void GuiPort::NotifyShown(QWidget* window) {
    if (!hook_) return;
    // After the window is on screen and its own loop waits for the user.
    QPointer<QWidget> guard(window);
    // A zero-delay timer runs the hook once the dialog's own event loop has started. The timer is
    // tied to the window and the guard is checked, so nothing runs for a window that has already
    // been deleted.
    QTimer::singleShot(0, window, [this, guard] {
        if (guard && hook_) hook_(guard);
    });
}

int GuiPort::RunModal(QDialog& dialog) {
    // While quitting, no dialog is shown and the caller gets Rejected.
    if (Quitting()) return QDialog::Rejected;
    NotifyShown(&dialog);
    return dialog.exec();
}

// ---- messages and questions ------------------------------------------------

int GuiPort::Ask(const QString& text, int icon, int buttons, int defaultButton) {
    if (Quitting()) {
        // Nobody is there to answer: the text stays on the status line.
        SetStatus(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        // Ok is answered only when Ok is offered without Cancel. Ok|Cancel and Yes|No both come
        // back as Cancel, so AskOkCancel and AskYesNo return false.
        return (buttons & QMessageBox::Ok) && !(buttons & QMessageBox::Cancel) ? QMessageBox::Ok : QMessageBox::Cancel;
    }
    QMessageBox box(QMessageBox::Icon(icon), ApplicationTitle(), text, QMessageBox::StandardButtons(buttons),
                    DialogOwner());
    box.setObjectName(QStringLiteral("MessageBox"));
    if (defaultButton != 0) box.setDefaultButton(QMessageBox::StandardButton(defaultButton));
    // The wait cursor of long work must not hide that an answer is wanted.
    const bool busy = QApplication::overrideCursor() != nullptr;
    // Pushes an arrow cursor over the wait cursor and pops it afterwards, so the busy state is
    // intact when the question closes.
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = RunModal(box);
    if (busy) QApplication::restoreOverrideCursor();
    return result;
}

void GuiPort::ShowMessage(const QString& text, bool error) {
    Ask(text, error ? QMessageBox::Critical : QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

void GuiPort::ShowErrorList(const QString& text) { Ask(text, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok); }

void GuiPort::ShowCheckResult(const QString& summary, const QStringList& lines) {
    if (Quitting()) {
        SetStatus(summary);
        return;
    }
    CheckResultWindow window(summary, lines, DialogOwner());
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    RunModal(window);
    if (busy) QApplication::restoreOverrideCursor();
}

bool GuiPort::AskYesNo(const QString& text, bool warning) {
    return Ask(text, warning ? QMessageBox::Warning : QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes) == QMessageBox::Yes;
}

bool GuiPort::ConfirmLeftOut(const app::LeftOutList& list) {
    // While quitting, nobody can agree, so the answer is no.
    if (Quitting()) return false;
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), app::LeftOutQuestion(list),
                    QMessageBox::Yes | QMessageBox::No, DialogOwner());
    box.setObjectName(QStringLiteral("LeftOutBox"));
    // The first lines at once, the whole list behind "Show Details...".
    box.setInformativeText(app::LeftOutDetails(list, 5));
    box.setDetailedText(app::LeftOutDetails(list, kListedLeftOut));
    // Leaving files out is the user's choice, never the Enter key's.
    box.setDefaultButton(QMessageBox::No);
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = RunModal(box);
    if (busy) QApplication::restoreOverrideCursor();
    return result == QMessageBox::Yes;
}

bool GuiPort::AskOkCancel(const QString& text) {
    return Ask(text, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

void GuiPort::SetStatus(const QString& text) {
    status_ = text;
    // The status is stored, passed to the sink if one is set, and then signalled, in that order.
    if (statusSink_) statusSink_(text);
    emit statusChanged(text);
}

void GuiPort::SetTitle(const QString& title) {
    // The signal fires only when the title actually changes.
    if (title == title_) return;
    title_ = title;
    emit titleChanged(title);
}

void GuiPort::Beep() { QApplication::beep(); }

// ---- file and folder dialogs -----------------------------------------------

namespace {

void Prepare(QFileDialog& dialog, const app::FileDialogRequest& request, bool native) {
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setWindowTitle(request.title);
    // The native-dialog setting comes from the port, and the same setting is used for every file
    // dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native);
    const QStringList filters = QtNameFilters(request.filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.folder.isEmpty()) dialog.setDirectory(request.folder);
    // The suffix is added by QFileDialog when a name is typed without one.
    if (!request.defaultExtension.isEmpty()) dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
}

}  // namespace

bool GuiPort::ChooseOpenFile(const app::FileDialogRequest& request, QString& path) {
    QFileDialog dialog(DialogOwner());
    Prepare(dialog, request, nativeDialogs_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // On cancel or an empty selection, the result is false and path is left untouched; the same
    // holds for the other choosers.
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().constFirst();
    return true;
}

bool GuiPort::ChooseOpenFiles(const app::FileDialogRequest& request, QStringList& paths) {
    QFileDialog dialog(DialogOwner());
    Prepare(dialog, request, nativeDialogs_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    paths = dialog.selectedFiles();
    return true;
}

bool GuiPort::ChooseSaveFile(const app::FileDialogRequest& request, QString& path) {
    QFileDialog dialog(DialogOwner());
    Prepare(dialog, request, nativeDialogs_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().constFirst();
    return true;
}

bool GuiPort::ChooseFolder(const QString& title, const QString& initialFolder, QString& folder) {
    QFileDialog dialog(DialogOwner());
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    dialog.setWindowTitle(title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeDialogs_);
    // Only folders are listed, and Directory mode returns the chosen folder itself.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    if (!initialFolder.isEmpty()) dialog.setDirectory(initialFolder);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    folder = dialog.selectedFiles().constFirst();
    return true;
}

// ---- long work on this thread ----------------------------------------------

void GuiPort::SetBusy(bool busy) {
    if (busy) {
        // Busy calls nest: the cursor and the signal change only on the 0→1 and 1→0 transitions.
        // Extra false calls at depth 0 are ignored.
        if (busyDepth_++ == 0) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            emit busyChanged(true);
        }
    } else if (busyDepth_ > 0) {
        if (--busyDepth_ == 0) {
            QApplication::restoreOverrideCursor();
            emit busyChanged(false);
        }
    }
}

void GuiPort::ProcessEvents() {
    // Input to other windows is held back by the modal operation window; a
    // command the main window starts meanwhile is refused by the core.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void GuiPort::ShowProgress(const QString& caption, qint64 position, qint64 maximum) {
    if (!workProgress_) {
        workProgress_ = new QProgressDialog(DialogOwner());
        workProgress_->setObjectName(QStringLiteral("WorkProgress"));
        workProgress_->setWindowTitle(ApplicationTitle());
        workProgress_->setCancelButtonText(app::Texts::tr("Отмена"));
        // The dialog is created on first use and is application-modal, so other windows get no
        // input during the work.
        workProgress_->setWindowModality(Qt::ApplicationModal);
        workProgress_->setAutoClose(false);
        // Auto-close and auto-reset are off, so reaching the maximum does not hide the dialog;
        // only HideProgress does.
        workProgress_->setAutoReset(false);
        // Short work never flashes a window.
        workProgress_->setMinimumDuration(500);
    }
    workProgress_->setLabelText(caption);
    const int top = maximum <= 0 ? 0 : 1000;
    workProgress_->setRange(0, top);
    // Progress is scaled to 0..1000, so 3 of 8 shows 375. A maximum of 0 or less sets the range to
    // 0..0, which Qt draws as a busy bar. The position is clamped into 0..maximum.
    workProgress_->setValue(maximum <= 0 ? 0 : int(std::clamp<qint64>(position, 0, maximum) * 1000 / maximum));
}

void GuiPort::HideProgress() {
    if (workProgress_) {
        workProgress_->reset();
        workProgress_->hide();
        // The pointer is cleared at once, so the next ShowProgress builds a new dialog while this
        // one is deleted later.
        workProgress_->deleteLater();
        workProgress_ = nullptr;
    }
}

bool GuiPort::CancelRequested() {
    // A cancel on the work progress dialog wins; otherwise the open operation window's cancel
    // button decides.
    if (workProgress_ && workProgress_->wasCanceled()) return true;
    if (operation_ == 0) return false;
    return operation_ >= 10 ? ReadLoop().CancelRequested() : Progress().CancelRequested();
}

// ---- the option and speed windows ------------------------------------------

bool GuiPort::EditBurnOptions(app::BurnDialog& dialog) {
    BurnOptionsWindow& window = BurnOptions();
    // The chooser captures the project's last folder by value, and it uses ChooseOpenFile, so the
    // port's rules for file dialogs apply to it too.
    window.SetBootImageChooser([this, folder = dialog.lastFolder](QString& path) {
        app::FileDialogRequest request;
        request.filter = app::Texts::tr("Файлы (*.img; *.ima; *.bin; *.bif)|*.img;*.ima;*.bin;*.bif|Все файлы (*.*)|*");
        request.title = app::Texts::tr("Выбрать загрузочный образ");
        request.folder = folder;
        return ChooseOpenFile(request, path);
    });
    // The controls are loaded before the window runs, and the choices are stored back only on OK;
    // a cancel leaves dialog unchanged.
    window.Load(dialog);
    if (RunModal(window) != QDialog::Accepted) return false;
    window.Store(dialog);
    return true;
}

app::EraseChoice GuiPort::ChooseEraseMode(const QStringList& speeds, int& speedIndex) {
    EraseSpeedWindow& window = EraseSpeed();
    window.Load(speeds, speedIndex);
    const int result = RunModal(window);
    // speedIndex is read back even when the user cancels, so a changed speed survives the cancel.
    speedIndex = window.SpeedIndex();
    if (result == EraseSpeedWindow::Quick) return app::EraseChoice::Quick;
    if (result == EraseSpeedWindow::Full) return app::EraseChoice::Full;
    return app::EraseChoice::Cancel;
}

bool GuiPort::ChooseImageSpeed(const QStringList& speeds, const QString& label, int& speedIndex) {
    ImageSpeedWindow& window = ImageSpeed();
    window.Load(speeds, speedIndex, label);
    // Here the speed is taken only when the user accepts.
    if (RunModal(window) != QDialog::Accepted) return false;
    speedIndex = window.SpeedIndex();
    return true;
}

// ---- the operation windows -------------------------------------------------

void GuiPort::OperationOpened(const app::ProgressState& state) {
    // One operation window at a time: a read check after a write follows
    // the write's window, never stands beside it.
    if (operation_ != 0) OperationClosed();
    // Values of 10 or more are kept as they are, and anything below is raised to at least 1, so an
    // operation numbered 0 still counts as open.
    operation_ = state.operation >= 10 ? state.operation : std::max(1, state.operation);
    app::ProgressState shown = state;
    gui::OperationWindow& window = operation_ >= 10 ? static_cast<gui::OperationWindow&>(ReadLoop())
                                                    : static_cast<gui::OperationWindow&>(Progress());
    window.Open(shown);
    NotifyShown(&window);
    emit operationOpened(state);
}

void GuiPort::OperationChanged(const app::ProgressState& state) {
    if (operation_ == 0) return;
    if (operation_ >= 10)
        ReadLoop().Change(state);
    else
        Progress().Change(state);
    emit operationChanged(state);
}

void GuiPort::OperationClosed() {
    if (operation_ == 0) return;
    gui::OperationWindow& window = operation_ >= 10 ? static_cast<gui::OperationWindow&>(ReadLoop())
                                                    : static_cast<gui::OperationWindow&>(Progress());
    // operation_ is cleared before Finish, so any call that arrives while the window finishes
    // finds no open operation.
    operation_ = 0;
    window.Finish();
    emit operationClosed();
}

}  // namespace corvana::gui
