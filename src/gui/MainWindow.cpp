/*
 * Builds the main window of the disc-writing program: the project tree with the volume label above
 * it, a file information row, the disc indicator and the status line, plus a menu bar, tool bar
 * and context menu that all share one set of named actions. It owns the GuiPort, the AppCore built
 * over that port and the BurnFlow built over the core's context, and it wires their signals to its
 * widgets. The start-up (settings, transport, drives, command line) runs once, after the window is
 * first shown. Tree commands go straight to the ProjectTree, while disc commands run only when an
 * OperationGuard grants them. Closing asks before it aborts a running operation, then saves the
 * settings and the window geometry.
 */
#include "gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

#include "app/IniFile.h"
#include "app/ProjectTree.h"
#include "app/Texts.h"
#include "app/core/AppCore.h"
#include "app/core/OptionMapping.h"
#include "app/flows/BriselRecorder.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/DiscCommands.h"
#include "gui/AboutWindow.h"
#include "gui/AddProgress.h"
#include "gui/CommandLine.h"
#include "gui/DiscIndicator.h"
#include "gui/FileProperties.h"
#include "gui/GuiApplication.h"
#include "gui/GuiPort.h"
#include "gui/ProjectTreeView.h"
#include "gui/SendTo.h"
#include "gui/SessionBrowserWindow.h"
#include "gui/SettingsWindow.h"

namespace corvana::gui {

namespace {

// Settings file section that holds the window geometry; RestoreGeometry and SaveGeometry both read
// and write it.
const QString kWindowSection = QStringLiteral("Window");
// How many missing paths a message names before it only counts the rest.
constexpr int kListedMissing = 10;

// The object name lets the label be found by name, the way the port's window hook finds controls.
QLabel* NamedLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

// ---------------------------------------------------------------- creation

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), sendToPath_(SendToPath()) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(ApplicationTitle());
    // An empty display name keeps Qt from adding one to window titles, so the title is exactly
    // what titleChanged sets.
    QApplication::setApplicationDisplayName(QString());
    // Drops are accepted only for URL data (dragEnterEvent) and only local files are used
    // (dropEvent).
    setAcceptDrops(true);

    // The order matters: the core takes the port by reference, the quitting check reads core_, and
    // the BurnFlow is built from the core's context. The lambda tests core_ because the port can
    // call it while core_ is still empty or already gone.
    port_ = std::make_unique<GuiPort>();
    port_->SetMainWindow(this);
    core_ = std::make_unique<app::AppCore>(*port_);
    port_->SetQuittingCheck([this] { return core_ && core_->Quitting(); });
    burn_ = std::make_unique<app::BurnFlow>(core_->Context());

    // BuildControls needs core_ for the settings window. resize must come after BuildMenus because
    // InitialSize measures the tool bar.
    BuildControls();
    BuildMenus();
    resize(InitialSize());

    connect(port_.get(), &GuiPort::statusChanged, this, [this](const QString& text) {
        statusPanel_->setText(text);
        statusPanel_->setToolTip(text);
    });
    connect(port_.get(), &GuiPort::titleChanged, this, [this](const QString& title) { setWindowTitle(title); });

    app::ProjectTree& tree = Project();
    // Each scan step of an add goes to the add progress, and the tree gets back whatever Tick
    // returns.
    tree.SetScanHook([this](const app::ScanProgress& progress) { return addProgress_->Tick(progress); });
    connect(&tree, &app::ProjectTree::RefreshIndicatorRequested, this, &TForm1::RefreshIndicator);
    connect(&tree, &app::ProjectTree::VolumeNameChanged, label10_, &QLabel::setText);
    connect(&tree, &app::ProjectTree::SelectionChanged, this, &TForm1::TreeView1Change);
    // Blocked so that mirroring the tree's state into the check mark emits no signals from the
    // action.
    connect(&tree, &app::ProjectTree::ShowCDChanged, this, [this](bool show) {
        const QSignalBlocker blocker(Action(QStringLiteral("aShowCD")));
        Action(QStringLiteral("aShowCD"))->setChecked(show);
    });
    // The signal covers only later changes, so the current volume name is set once here.
    label10_->setText(tree.VolumeName());

    connect(core_.get(), &app::AppCore::drivesChanged, this, &TForm1::BuildDriveMenu);
    connect(core_.get(), &app::AppCore::driveSelected, this, &TForm1::UpdateDriveChecks);
    // Another drive, another disc: the bar shows the disc of the drive chosen.
    connect(core_.get(), &app::AppCore::driveSelected, this, &TForm1::RefreshIndicator);
    connect(core_.get(), &app::AppCore::busyChanged, this, &TForm1::UpdateActions);
    connect(core_.get(), &app::AppCore::operationFinished, this, [this] { RefreshIndicator(); });
    // closing_ lets FormCloseQuery pass without asking again once the core has finished quitting.
    connect(core_.get(), &app::AppCore::quitReady, this, [this] {
        closing_ = true;
        close();
    });
    // Sets the first enabled state before any busyChanged arrives.
    UpdateActions();
}

TForm1::~TForm1() {
    // The tray is not left locked.
    core_->Shutdown();
    // Released here, after Shutdown and before the remaining members are destroyed, whatever their
    // declaration order.
    burn_.reset();
}

app::ProjectTree& TForm1::Project() { return core_->Tree(); }

// Each action is owned by the window, registered in actions_ under its object name and added to
// the window, so its shortcut works even while no menu is open.
QAction* TForm1::NewAction(const char* name, const QString& text, void (TForm1::*handler)(),
                           const QKeySequence& shortcut, bool checkable) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, handler);
    actions_.insert(action->objectName(), action);
    addAction(action);
    return action;
}

// Gives nullptr for a name that was never registered; the callers dereference the result directly.
QAction* TForm1::Action(const QString& name) const { return actions_.value(name); }

void TForm1::BuildControls() {
    panel1_ = new QWidget(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    auto* layout = new QVBoxLayout(panel1_);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(3);

    label10_ = NamedLabel("Label10", panel1_);
    QFont volumeFont = label10_->font();
    volumeFont.setBold(true);
    // For example, a 10 pt font becomes 12 pt.
    volumeFont.setPointSizeF(volumeFont.pointSizeF() * 1.2);
    label10_->setFont(volumeFont);
    label10_->setToolTip(app::Texts::tr("Имя диска"));
    layout->addWidget(label10_);

    treeView1_ = new ProjectTreeView(panel1_);
    treeView1_->SetProject(&Project());
    // Stretch 1 gives the tree all the spare height.
    layout->addWidget(treeView1_, 1);
    // Both signals go to AddExternalPaths, which splits the paths into existing and missing ones
    // itself.
    connect(treeView1_, &ProjectTreeView::FilesDropped, this, &TForm1::AddExternalPaths);
    connect(treeView1_, &ProjectTreeView::MissingFilesDropped, this, &TForm1::AddExternalPaths);
    connect(treeView1_, &ProjectTreeView::ContextMenuAt, this, &TForm1::ShowContextMenu);

    // The file information panel.
    auto* info = new QWidget(panel1_);
    info->setObjectName(QStringLiteral("Panel6"));
    auto* infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    label15_ = NamedLabel("Label15", info);
    label16_ = NamedLabel("Label16", info);
    label17_ = NamedLabel("Label17", info);
    // The Ignored width policy keeps a long folder path from widening the window; TreeView1Change
    // puts the full text in the tool tip.
    label17_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label17_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    infoLayout->addWidget(label15_);
    infoLayout->addSpacing(12);
    infoLayout->addWidget(label16_);
    infoLayout->addSpacing(12);
    infoLayout->addWidget(label17_, 1);
    layout->addWidget(info);

    indicator_ = new DiscIndicator(panel1_);
    layout->addWidget(indicator_);
    setCentralWidget(panel1_);

    auto* statusBar1 = new QStatusBar(this);
    statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    statusPanel_ = NamedLabel("StatusPanel0", statusBar1);
    statusBar1->addWidget(statusPanel_, 1);
    setStatusBar(statusBar1);
    // The add progress writes through the port's status line and reads the same quitting test as
    // the port.
    addProgress_ = new AddProgress(
        this, statusBar1, [this](const QString& text) { port_->SetStatus(text); },
        [this] { return core_ && core_->Quitting(); });

    // The settings window edits the core's settings; its send-to check box calls CreateSendTo.
    form8_ = new TForm8(core_->Settings(), this);
    form8_->SetSendToHandler([this](bool create) { CreateSendTo(create); });
}

// Each action is built once and placed in several menus and bars, so enabling, disabling or
// checking it changes every place at once.
void TForm1::BuildMenus() {
    QStyle* s = style();
    // Project.
    QAction* aOpenPrt =
        NewAction("aOpenPrt", app::Texts::tr("Открыть проект..."), &TForm1::aOpenPrtExecute, QKeySequence::Open);
    QAction* aSavePrt =
        NewAction("aSavePrt", app::Texts::tr("Сохранить проект..."), &TForm1::aSavePrtExecute, QKeySequence::Save);
    QAction* aAddFiles =
        NewAction("aAddFiles", app::Texts::tr("Добавить файлы..."), &TForm1::mAddClick, QKeySequence(Qt::Key_Insert));
    QAction* aAddFolders = NewAction("aAddFolders", app::Texts::tr("Добавить папку..."), &TForm1::mAddFClick,
                                     QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    QAction* aCreateFolder = NewAction("aCreateFolder", app::Texts::tr("Создать папку"), &TForm1::mCreateFoldClick,
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    QAction* aRename =
        NewAction("aRename", app::Texts::tr("Переименовать"), &TForm1::mRenamClick, QKeySequence(Qt::Key_F2));
    QAction* n19 = NewAction("N19", app::Texts::tr("Изменить имя диска"), &TForm1::N19Click);
    QAction* aRemove =
        NewAction("aRemove", app::Texts::tr("Удалить из проекта"), &TForm1::mRemoveClick, QKeySequence(Qt::Key_Delete));
    QAction* aClear = NewAction("aClear", app::Texts::tr("Очистить проект"), &TForm1::mClearAllClick,
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    QAction* aExpand = NewAction("aExpand", app::Texts::tr("Развернуть всё"), &TForm1::mExpandClick,
                                 QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QAction* aCollapse = NewAction("aCollapse", app::Texts::tr("Свернуть всё"), &TForm1::mCollapsClick,
                                   QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QAction* aToDiskName = NewAction("aToDiskName", app::Texts::tr("Сделать именем диска"), &TForm1::mToNameClick);
    QAction* aProperty = NewAction("aProperty", app::Texts::tr("Свойства..."), &TForm1::mPropClick,
                                   QKeySequence(Qt::ALT | Qt::Key_Return));
    QAction* aExit = NewAction("aExit", app::Texts::tr("Выход"), &TForm1::aExitExecute, QKeySequence::Quit);
    // Disc.
    QAction* aBurn = NewAction("aBurn", app::Texts::tr("Записать проект..."), &TForm1::BurnExecute,
                               QKeySequence(Qt::CTRL | Qt::Key_B));
    QAction* aISOBurn = NewAction("aISOBurn", app::Texts::tr("Записать ISO-образ на диск..."), &TForm1::mBurnISOClick);
    QAction* aCDtoFile =
        NewAction("aCDtoFile", app::Texts::tr("Сохранить диск в ISO-образ..."), &TForm1::mCDtoISOClick);
    QAction* aErase = NewAction("aErase", app::Texts::tr("Очистить диск..."), &TForm1::EraseExecute);
    QAction* aInfo = NewAction("aInfo", app::Texts::tr("Информация о диске..."), &TForm1::aInfoExecute,
                               QKeySequence(Qt::CTRL | Qt::Key_I));
    QAction* aJect0 = NewAction("aJect0", app::Texts::tr("Извлечь / загрузить диск"), &TForm1::aJect0Execute,
                                QKeySequence(Qt::CTRL | Qt::Key_E));
    QAction* aReload =
        NewAction("aReload", app::Texts::tr("Перечитать диск"), &TForm1::aReloadExecute, QKeySequence::Refresh);
    // Checkable actions get an empty shortcut; their handlers read the new check state after Qt
    // has toggled it.
    QAction* aShowCD =
        NewAction("aShowCD", app::Texts::tr("Показывать содержимое диска"), &TForm1::aShowCDExecute, {}, true);
    QAction* aJect = NewAction("aJect", app::Texts::tr("Извлекать диск после записи"), &TForm1::aJectExecute, {}, true);
    QAction* aTestSession = NewAction("aTestSession", app::Texts::tr("Проверять диск после записи"),
                                      &TForm1::aTestSessionExecute, {}, true);
    // Service.
    QAction* aDop = NewAction("aDop", app::Texts::tr("Настройки..."), &TForm1::aDopExecute);
    QAction* aAbout =
        NewAction("aAbout", app::Texts::tr("О программе..."), &TForm1::About1Click, QKeySequence::HelpContents);

    aOpenPrt->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    aSavePrt->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    aAddFiles->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    aAddFolders->setIcon(s->standardIcon(QStyle::SP_DirIcon));
    aCreateFolder->setIcon(s->standardIcon(QStyle::SP_FileDialogNewFolder));
    aRemove->setIcon(s->standardIcon(QStyle::SP_TrashIcon));
    aBurn->setIcon(s->standardIcon(QStyle::SP_DriveCDIcon));
    aInfo->setIcon(s->standardIcon(QStyle::SP_MessageBoxInformation));
    aJect0->setIcon(s->standardIcon(QStyle::SP_ArrowUp));
    aReload->setIcon(s->standardIcon(QStyle::SP_BrowserReload));

    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("ActionMainMenuBar1"));
    setMenuBar(bar);

    QMenu* project = bar->addMenu(app::Texts::tr("&Проект"));
    project->setObjectName(QStringLiteral("ProjectMenu"));
    project->addActions({aOpenPrt, aSavePrt});
    project->addSeparator();
    project->addActions({aAddFiles, aAddFolders});
    project->addSeparator();
    project->addAction(aExit);

    QMenu* edit = bar->addMenu(app::Texts::tr("П&равка"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    edit->addActions({aCreateFolder, aRename, n19, aToDiskName, aRemove, aClear});
    edit->addSeparator();
    edit->addActions({aExpand, aCollapse});
    edit->addSeparator();
    edit->addAction(aProperty);

    // The third menu: its first entry holds the drive entries.
    QMenu* disc = bar->addMenu(app::Texts::tr("&Диск"));
    disc->setObjectName(QStringLiteral("DiscMenu"));
    // Stays empty until BuildDriveMenu fills it after the transport has started.
    driveMenu_ = disc->addMenu(app::Texts::tr("Привод"));
    driveMenu_->setObjectName(QStringLiteral("DriveMenu"));
    disc->addSeparator();
    disc->addActions({aBurn, aISOBurn, aCDtoFile, aErase});
    disc->addSeparator();
    disc->addActions({aInfo, aReload, aJect0});
    disc->addSeparator();
    disc->addActions({aShowCD, aJect, aTestSession});

    QMenu* service = bar->addMenu(app::Texts::tr("&Сервис"));
    service->setObjectName(QStringLiteral("ServiceMenu"));
    service->addAction(aDop);
    service->addSeparator();
    service->addAction(aAbout);

    auto* tools = addToolBar(app::Texts::tr("Команды"));
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->addActions({aAddFiles, aAddFolders, aCreateFolder, aRemove});
    tools->addSeparator();
    tools->addActions({aBurn, aInfo, aJect0});

    // The tree's context menu.
    popupMenuBar1_ = new QMenu(this);
    popupMenuBar1_->setObjectName(QStringLiteral("PopupMenuBar1"));
    popupMenuBar1_->addActions({aAddFiles, aAddFolders, aCreateFolder});
    popupMenuBar1_->addSeparator();
    popupMenuBar1_->addActions({aRename, n19, aToDiskName, aRemove});
    popupMenuBar1_->addSeparator();
    popupMenuBar1_->addActions({aExpand, aCollapse});
    popupMenuBar1_->addSeparator();
    popupMenuBar1_->addActions({aProperty, aClear});
}

// ---------------------------------------------------------------- start-up

void TForm1::showEvent(QShowEvent* event) {
    // A second show event before the timer fires queues a second call, which FormShow drops
    // through its own started_ test.
    QMainWindow::showEvent(event);
    // The start-up runs once the window is on screen, so that its messages
    // have an owner to stand over.
    if (!started_) QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TForm1::FormShow() {
    if (started_) return;
    started_ = true;
    // Runs before the busy scope, because it may ask a question.
    CheckSendTo();
    // The busy scope spans the rest of the start-up.
    app::BusyScope busy(port_.get());
    core_->LoadSettings();
    ApplySettingsToControls();
    RestoreGeometry();
    if (!core_->InitializeTransport(aspiLibrary_)) {
        // The window stays for closing only.
        panel1_->setEnabled(false);
        // Every action except aExit and aAbout is disabled; UpdateActions later leaves them alone
        // because panel1_ is disabled.
        for (QAction* action : std::as_const(actions_))
            if (action->objectName() != QLatin1String("aExit") && action->objectName() != QLatin1String("aAbout"))
                action->setEnabled(false);
        // The wait cursor is dropped while the error box is up, then set again so the busy scope
        // still has its own level to release.
        port_->SetBusy(false);
        ShowAppMessage(app::AppCore::TransportErrorText(), true);
        port_->SetBusy(true);
        return;
    }
    // The drives are listed, the start drive is chosen, and the check marks follow the core's
    // current drive.
    BuildDriveMenu();
    core_->SelectStartDrive();
    UpdateDriveChecks();
    const StartupRequest request = ParseStartupArguments(startupArguments_);
    // A project file on the command line wins over plain paths; with neither, nothing is opened or
    // added.
    if (!request.projectFile.isEmpty())
        OpenProjectFile(request.projectFile);
    else if (!request.paths.isEmpty())
        AddExternalPaths(request.paths);
    // Runs last so the bar shows the project that was just loaded and the disc in the chosen
    // drive.
    RefreshIndicator();
}

void TForm1::ApplySettingsToControls() {
    const app::AppSettings& settings = core_->Settings();
    Action(QStringLiteral("aJect"))->setChecked(settings.EjectCD);
    Action(QStringLiteral("aTestSession"))->setChecked(settings.TestCD);
    // The settings window is loaded again whenever it is opened (aDopExecute) as well.
    form8_->Load();
}

void TForm1::CheckSendTo() {
    const QString program = QCoreApplication::applicationFilePath();
    // Missing changes nothing; Current checks the send-to box; OtherProgram checks it only when
    // the user answers yes.
    switch (gui::CheckSendTo(program, sendToPath_)) {
    case SendToState::Missing:
        break;
    case SendToState::Current:
        form8_->SetSendToChecked(true);
        break;
    case SendToState::OtherProgram:
        if (port_->AskYesNo(app::Texts::tr("Изменить путь к программе Corvana\r\nв меню проводника \"Отправить\"?"),
                            false))
            form8_->SetSendToChecked(true);
        break;
    }
}

void TForm1::CreateSendTo(bool create) {
    // Failures give no message.
    gui::CreateSendTo(create, QCoreApplication::applicationFilePath(), sendToPath_);
}

// ---------------------------------------------------------------- drives

QList<QAction*> TForm1::DriveActions() const { return driveActions_; }

void TForm1::BuildDriveMenu() {
    // The entries belong to the menu: clearing it deletes them.
    driveMenu_->clear();
    driveActions_.clear();
    const auto& drives = core_->Drives();
    for (std::size_t i = 0; i < drives.size(); ++i) {
        // The drive index is kept in the action's data, and the object name carries it too: the
        // second drive is "Drive1" with data 1.
        auto* action = new QAction(drives[i].caption, driveMenu_);
        action->setObjectName(QStringLiteral("Drive%1").arg(i));
        action->setData(int(i));
        action->setCheckable(true);
        // A disabled drive is still listed but cannot be chosen.
        action->setEnabled(drives[i].enabled);
        connect(action, &QAction::triggered, this, [this, action] { changDriv(action); });
        driveMenu_->addAction(action);
        driveActions_ << action;
    }
    UpdateDriveChecks();
}

// A null action only resyncs the check marks. Because the checks are read back from the core, a
// selection the core does not take leaves the mark on the old drive.
void TForm1::changDriv(QAction* action) {
    if (action) core_->SelectDrive(action->data().toInt());
    UpdateDriveChecks();
}

void TForm1::UpdateDriveChecks() {
    const int current = core_->CurrentDrive();
    for (QAction* action : std::as_const(driveActions_)) action->setChecked(action->data().toInt() == current);
}

// The skip on a disabled panel1_ keeps the actions switched off after a failed start-up. The drive
// menu is handled separately and follows the busy state alone.
void TForm1::UpdateActions() {
    // While an operation runs only what cannot disturb it stays available.
    const bool busy = core_->Busy();
    static const QStringList kDuringOperation = {QStringLiteral("aExit"), QStringLiteral("aAbout")};
    for (QAction* action : std::as_const(actions_))
        if (!kDuringOperation.contains(action->objectName()) && panel1_->isEnabled()) action->setEnabled(!busy);
    driveMenu_->setEnabled(!busy);
}

// ---------------------------------------------------------------- messages

void TForm1::ShowAppMessage(const QString& text, bool error) { port_->ShowMessage(text, error); }

QString TForm1::StatusText() const { return port_->Status(); }

// ---------------------------------------------------------------- indicator

void TForm1::RefreshIndicator() {
    // The indicator is computed from the project's counters, the disc in the current drive, the
    // bar's pixel width and the project's locale.
    indicator_->Show(app::ComputeIndicator(Project().Counters(), core_->IndicatorDisc(), indicator_->BarWidth(),
                                           Project().Locale()));
}

// ---------------------------------------------------------------- tree

void TForm1::TreeView1Change() {
    // The tree works out the size, time and folder texts of the current selection; the window only
    // displays them.
    const app::FileInfoPanel panel = Project().TreeView1Change();
    label15_->setText(panel.size);
    label16_->setText(panel.time);
    label17_->setText(panel.folder);
    label17_->setToolTip(panel.folder);
}

void TForm1::PopupMenu2Popup() {
    // Rename and make-volume-name are also blocked while an operation runs; Properties depends
    // only on the selection.
    const app::TreeActionStates states = Project().PopupMenu2Popup();
    const bool busy = core_->Busy();
    Action(QStringLiteral("aRename"))->setEnabled(states.rename && !busy);
    Action(QStringLiteral("aToDiskName"))->setEnabled(states.toDiskName && !busy);
    Action(QStringLiteral("aProperty"))->setEnabled(states.property);
}

// The action states are refreshed before the menu opens, because the selection may have changed.
void TForm1::ShowContextMenu(const QPoint& globalPos) {
    PopupMenu2Popup();
    popupMenuBar1_->popup(globalPos);
}

// Empty entries are skipped, existing paths are added in a single RunAdd, and missing ones are
// reported in one message. For example, 13 missing paths name the first 10 and end with a note
// that 3 more were not found.
void TForm1::AddExternalPaths(const QStringList& paths) {
    QStringList present, missing;
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        (QFileInfo::exists(path) ? present : missing) << path;
    }
    // present is captured by value, because the add runs inside RunAdd.
    if (!present.isEmpty()) RunAdd([this, present] { Project().AddFiles(present); });
    if (!missing.isEmpty()) {
        QString text = app::Texts::tr("Не найдены и не добавлены в проект:");
        for (qsizetype i = 0; i < missing.size() && i < kListedMissing; ++i) text += QLatin1Char('\n') + missing[i];
        if (missing.size() > kListedMissing)
            text += app::Texts::tr("\n... и ещё %1").arg(missing.size() - kListedMissing);
        ShowAppMessage(text, false);
    }
}

// The window is brought to the front before adding, so that any message about missing paths stands
// over a visible owner.
void TForm1::ReceiveHandOff(const QStringList& paths) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    AddExternalPaths(paths);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Non-local URLs are dropped silently; AddExternalPaths handles an empty list by doing nothing.
void TForm1::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    raise();
    activateWindow();
    AddExternalPaths(paths);
}

void TForm1::mAddClick() {
    RunAdd([this] { Project().mAddClick(); });
}

void TForm1::mAddFClick() {
    RunAdd([this] { Project().mAddFClick(); });
}

// A second add while one is running is refused with a message. When no operation runs, the add
// takes its own guard and gives up if the guard is not granted; inside another operation it runs
// without a guard.
void TForm1::RunAdd(const std::function<void()>& add) {
    if (addProgress_->Running()) {
        ShowAppMessage(app::Texts::tr("Выполняется операция \"%1\". Дождитесь её окончания.")
                           .arg(app::OperationName(app::OperationKind::AddFiles)),
                       false);
        return;
    }
    // While another operation runs its window holds the input, and a path
    // handed over meanwhile is added as ever; otherwise the add is an
    // operation of its own, and the commands wait for its end.
    std::optional<app::OperationGuard> guard;
    if (!core_->Busy()) {
        guard.emplace(*core_, app::OperationKind::AddFiles);
        if (!*guard) return;
    }
    const QString cancelledText = app::Texts::tr("Добавление отменено: проект не изменён");
    // The status line gets back what it said before, not the note of an
    // earlier cancelled add.
    if (port_->Status() != cancelledText) statusBeforeAdd_ = port_->Status();
    // Cancelled is read between Begin and End, before the progress is closed.
    addProgress_->Begin();
    add();
    const bool cancelled = addProgress_->Cancelled();
    addProgress_->End();
    // Example: the status reads "Ready" and an add is cancelled, so the cancel note is shown. A
    // later add keeps "Ready" as the saved text, because the note is never saved, and "Ready"
    // comes back once that add ends.
    port_->SetStatus(cancelled ? cancelledText : statusBeforeAdd_);
}

void TForm1::mCreateFoldClick() { Project().mCreateFoldClick(); }

void TForm1::mRenamClick() {
    // When the tree returns no node there is nothing to rename, so no editor opens.
    if (app::ProjectNode* node = Project().mRenamClick()) treeView1_->EditNode(Project().IndexOf(node));
}

void TForm1::N19Click() { treeView1_->EditNode(Project().IndexOf(Project().N19Click())); }

void TForm1::mRemoveClick() { Project().mRemoveClick(); }
void TForm1::mClearAllClick() { Project().mClearAllClick(true); }

// After expanding, the view scrolls so the selected node stays in sight.
void TForm1::mExpandClick() {
    Project().mExpandClick();
    if (app::ProjectNode* node = Project().Selected()) treeView1_->scrollTo(Project().IndexOf(node));
}

void TForm1::mCollapsClick() { Project().mCollapsClick(); }
void TForm1::mToNameClick() { Project().mToNameClick(); }

void TForm1::mPropClick() {
    const app::ProjectNode* node = Project().Selected();
    // Properties are shown only for a file node from the disk; the disc node and folders are
    // ignored.
    if (!node || !node->IsFile() || node->IsDisc()) return;
    ShowFileProperties(node->Cat().SourcePath(), this);
}

// ---------------------------------------------------------------- project file

app::ProjectOptions TForm1::ProjectOptionsFromBurn() const { return app::ProjectOptionsOf(burn_->Options()); }

// Writes the options a project file carries back into the burn options.
void TForm1::BurnOptionsFromProject(const app::ProjectOptions& options) {
    app::ApplyProjectOptions(options, burn_->Options());
}

void TForm1::aSavePrtExecute() { app::aSavePrtExecute(Project(), ProjectOptionsFromBurn()); }

// The options round-trip: the current burn options go in, opening a project may replace them, and
// the result is written back even when nothing was opened.
void TForm1::aOpenPrtExecute() {
    app::ProjectOptions options = ProjectOptionsFromBurn();
    app::aOpenPrtExecute(Project(), options, true);
    BurnOptionsFromProject(options);
}

void TForm1::OpenProjectFile(const QString& path) {
    app::ProjectOptions options = ProjectOptionsFromBurn();
    // The path is made absolute, because a command-line path is relative to the start folder.
    app::aOpenPrtExecute(Project(), options, false, QFileInfo(path).absoluteFilePath());
    BurnOptionsFromProject(options);
}

// ---------------------------------------------------------------- disc commands

void TForm1::BurnExecute() {
    // Each disc command runs only when the core grants a guard of its own operation kind; when the
    // guard is refused, nothing happens.
    app::OperationGuard guard(*core_, app::OperationKind::Burn);
    if (guard) burn_->BurnExecute();
}

void TForm1::EraseExecute() {
    app::OperationGuard guard(*core_, app::OperationKind::Blank);
    if (guard) app::EraseExecute(core_->Context());
}

void TForm1::mBurnISOClick() {
    app::OperationGuard guard(*core_, app::OperationKind::WriteImage);
    if (guard) app::BurnImageFile(core_->Context());
}

void TForm1::mCDtoISOClick() {
    app::OperationGuard guard(*core_, app::OperationKind::Copy);
    if (guard) app::CopyDiscToImage(core_->Context());
}

void TForm1::aInfoExecute() {
    app::OperationGuard guard(*core_, app::OperationKind::Browse);
    if (guard) ShowDiscInformation(core_->Context(), *port_, this);
}

void TForm1::aJect0Execute() {
    app::OperationGuard guard(*core_, app::OperationKind::DiscQuery);
    if (guard) app::EjectOrLoad(core_->Context());
}

void TForm1::aReloadExecute() {
    app::OperationGuard guard(*core_, app::OperationKind::DiscQuery);
    if (guard) app::ReloadDisc(core_->Context());
}

// The reload may not run, for example when its guard is refused, so the check mark is set back
// from the tree's actual state afterwards.
void TForm1::aShowCDExecute() {
    // The check mark has toggled; the reload works with the new state.
    Project().SetShowCD(Action(QStringLiteral("aShowCD"))->isChecked());
    aReloadExecute();
    Action(QStringLiteral("aShowCD"))->setChecked(Project().ShowCD());
}

// The settings change in memory at once and are written by SaveSettings when the window closes.
void TForm1::aJectExecute() { core_->Settings().EjectCD = Action(QStringLiteral("aJect"))->isChecked(); }

void TForm1::aTestSessionExecute() { core_->Settings().TestCD = Action(QStringLiteral("aTestSession"))->isChecked(); }

// Reloaded so the window shows the current settings rather than edits that were cancelled earlier.
void TForm1::aDopExecute() {
    form8_->Load();
    port_->RunModal(*form8_);
}

void TForm1::About1Click() {
    // A new about window is created on every call, parented to the main window.
    auto* about = new TForm5(this);
    about->setWindowIcon(windowIcon());
    port_->RunModal(*about);
}

// Goes through closeEvent, so it gets the same busy question and the same saving as any other
// close.
void TForm1::aExitExecute() { close(); }

// ---------------------------------------------------------------- closing

bool TForm1::FormCloseQuery() {
    // When busy, the user must agree to abort, and RequestQuit must allow it. When RequestQuit
    // returns false, the window stays for now and closes later through quitReady, which sets
    // closing_ so this question is skipped.
    if (core_->Busy() && !closing_) {
        if (!port_->AskYesNo(app::Texts::tr("Выполняется операция с диском. Прервать её и закрыть программу?"), true))
            return false;
        if (!core_->RequestQuit()) return false;  // closes on quitReady
    }
    // Errors while saving are swallowed: closing goes on.
    core_->SaveSettings();
    SaveGeometry();
    return true;
}

// FormCloseQuery decides whether the close event is accepted or ignored.
void TForm1::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

// The width is at least the tool bar's width plus two frame widths. The height is at least 560, at
// least two thirds of the screen's free height, and at most that height. Example: with a hint of
// 500 by 400 and a free area of 1920 by 1040, the height is max(400, 560) = 560, then max(560,
// 693) = 693, and min(693, 1040) = 693.
QSize TForm1::InitialSize() const {
    const QSize hint = sizeHint();
    int width = hint.width();
    if (const auto* tools = findChild<QToolBar*>(QStringLiteral("ToolBar1")))
        width = std::max(width, tools->sizeHint().width() + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    int height = std::max(hint.height(), 560);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        width = std::min(width, room.width());
        height = std::min(std::max(height, room.height() * 2 / 3), room.height());
    }
    return {width, height};
}

// The geometry is stored as base64 text; when it is empty or missing, the window keeps the
// InitialSize set in the constructor.
void TForm1::RestoreGeometry() {
    app::IniFile ini;
    ini.Load(core_->SettingsPath());
    const QByteArray geometry =
        QByteArray::fromBase64(ini.ReadString(kWindowSection, QStringLiteral("Geometry"), QString()).toLatin1());
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

// The file is loaded before writing, so the other sections it holds (including the settings
// SaveSettings has just stored) are kept when it is saved again.
void TForm1::SaveGeometry() {
    app::IniFile ini;
    ini.Load(core_->SettingsPath());
    ini.SetValue(kWindowSection, QStringLiteral("Geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    ini.Save(core_->SettingsPath());
}

}  // namespace corvana::gui
