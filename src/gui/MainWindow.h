// TForm1: the main window. It owns the front end (GuiPort) and the
// application core, shows the project tree, the file information panel, the
// indicator and the status line, and offers every command as an action. The
// commands run the flows of the application core; no flow logic lives here.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/ProjectFile.h"
#include "app/Sizes.h"

class QAction;
class QLabel;
class QMenu;

namespace corvana::app {
class AppCore;
class BurnFlow;
class ProjectTree;
enum class OperationKind;
}  // namespace corvana::app

namespace corvana::gui {

class AddProgress;

class DiscIndicator;
class GuiPort;
class ProjectTreeView;
class TForm8;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // FormCreate: the front end, the core (recording component, project with
    // its root), the windows' controls. No transport yet.
    explicit TForm1(QWidget* parent = nullptr);
    // FormDestroy: the tray is unlocked and the core shut down.
    ~TForm1() override;

    GuiPort& Port() { return *port_; }
    app::AppCore& Core() { return *core_; }
    app::ProjectTree& Project();
    ProjectTreeView& TreeView() { return *treeView1_; }
    TForm8& SettingsWindow() { return *form8_; }

    // Before the window is shown: the ASPI-manager library to use instead of
    // the pass-through layer (empty: the pass-through layer, the plugin when
    // it finds no drive), and the command line's arguments.
    void SetAspiLibrary(const QString& library) { aspiLibrary_ = library; }
    void SetStartupArguments(const QStringList& arguments) { startupArguments_ = arguments; }
    // Where the Send To entry lives (tests put it into their own folder).
    void SetSendToPath(const QString& path) { sendToPath_ = path; }

    // FormShow's start-up, run once when the window is first shown (tests
    // call it directly): settings, transport, drive menu, start drive,
    // command line, indicator.
    void FormShow();
    bool Started() const { return started_; }

    // ShowAppMessage: the application's message box.
    void ShowAppMessage(const QString& text, bool error);
    QString StatusText() const;

    // The drive entries of the drive menu, in DeviceList order.
    QList<QAction*> DriveActions() const;
    // changDriv: the drive entry's action chosen.
    void changDriv(QAction* action);

    // Opens a project file without a dialog (the command line's).
    void OpenProjectFile(const QString& path);

    // Paths handed over by a later start, dropped from a file manager or
    // given on the command line: added to the project; those that are no
    // longer there are named in one message.
    void AddExternalPaths(const QStringList& paths);
    // A hand-off from a later start: the window comes to the front first.
    void ReceiveHandOff(const QStringList& paths);

    // RefreshIndicator: counters, and the disc in the drive when no
    // operation runs.
    void RefreshIndicator();
    // The file information panel for the current selection.
    void TreeView1Change();
    // The context menu's enable rules, applied (PopupMenu2Popup), and the menu
    // opened at a point.
    void PopupMenu2Popup();
    void ShowContextMenu(const QPoint& globalPos);
    QMenu* PopupMenuBar1() const { return popupMenuBar1_; }

    QAction* Action(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* NewAction(const char* name, const QString& text, void (TForm1::*handler)(),
                       const QKeySequence& shortcut = {}, bool checkable = false);
    void BuildControls();
    void BuildMenus();
    void BuildDriveMenu();
    void UpdateDriveChecks();
    void UpdateActions();
    void ApplySettingsToControls();
    void CheckSendTo();
    void CreateSendTo(bool create);
    void RestoreGeometry();
    // The size of a first start: the whole tool bar, a tree of some height,
    // within the screen.
    QSize InitialSize() const;
    void SaveGeometry();
    bool FormCloseQuery();

    // Commands (actions' handlers).
    void BurnExecute();
    void EraseExecute();
    void mBurnISOClick();  // writes an .iso file to a blank disc
    void mCDtoISOClick();  // saves the disc into an .iso file
    void aInfoExecute();
    void aJect0Execute();  // ejects or loads the tray
    void aReloadExecute();
    void aShowCDExecute();       // toggles showing the disc's files in the tree
    void aJectExecute();         // toggles ejecting the disc after a burn
    void aTestSessionExecute();  // toggles the read check after a burn
    void aDopExecute();          // opens the settings window
    void About1Click();
    void aExitExecute();
    void aOpenPrtExecute();  // opens a project file
    void aSavePrtExecute();  // saves the project file
    void mAddClick();
    void mAddFClick();  // adds a folder with its contents
    void mCreateFoldClick();
    void mRenamClick();
    void N19Click();  // renames the disc (the tree's root) in place
    void mRemoveClick();
    void mClearAllClick();
    void mExpandClick();
    void mCollapsClick();
    void mToNameClick();  // makes the selected item's name the disc name
    void mPropClick();    // shows the selected file's properties

    // The project file's four options, taken from and given to the write options.
    app::ProjectOptions ProjectOptionsFromBurn() const;
    void BurnOptionsFromProject(const app::ProjectOptions& options);
    // Runs an add of files or folders with progress on the status line and
    // the means to cancel it.
    void RunAdd(const std::function<void()>& add);

    std::unique_ptr<GuiPort> port_;
    std::unique_ptr<app::AppCore> core_;
    std::unique_ptr<app::BurnFlow> burn_;

    QWidget* panel1_ = nullptr;
    ProjectTreeView* treeView1_ = nullptr;
    DiscIndicator* indicator_ = nullptr;
    QLabel* label10_ = nullptr;
    QLabel* label15_ = nullptr;
    QLabel* label16_ = nullptr;
    QLabel* label17_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    QMenu* driveMenu_ = nullptr;
    QMenu* popupMenuBar1_ = nullptr;
    TForm8* form8_ = nullptr;
    AddProgress* addProgress_ = nullptr;
    QString statusBeforeAdd_;
    QHash<QString, QAction*> actions_;
    QList<QAction*> driveActions_;

    QString aspiLibrary_;
    QStringList startupArguments_;
    QString sendToPath_;
    bool started_ = false;
    bool closing_ = false;
};

}  // namespace corvana::gui
