// The session browser TForm2: the disc's figures, one node per session with
// the session's folders and files under it, the selected session's volume
// information, and extraction of a session, a folder or a file through the
// popup menu ("Извлечь ...").
#pragma once

#include <QDialog>

#include <memory>

#include "app/flows/SessionBrowser.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvana::gui {

class GuiPort;

class SessionBrowserWindow : public QDialog {
    Q_OBJECT
public:
    // Image indexes of the nodes.
    enum Image { kSession = 0, kFolder = 1, kFile = 2, kFolderOpen = 15 };

    SessionBrowserWindow(GuiPort& port, QWidget* parent = nullptr);
    ~SessionBrowserWindow() override;

    // Shows the disc's sessions modally (the disc information command); the
    // sessions' trees are read once the window is on screen.
    int Browse(app::FlowContext& ctx, const app::DiscInformation& info);

    // The handlers of the window.
    void FormActivate();
    void TreeView1Change();
    void PopupMenu1Popup();
    void mExtractClick();

    // The last extraction's result (tests, the status of the main window).
    const app::ExtractResult& LastExtraction() const { return lastExtraction_; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FormClose();
    void AddNodes(QTreeWidgetItem* parent, const std::vector<app::BrowserNode>& nodes);
    static void SetImage(QTreeWidgetItem* item, int image);
    // The session node's index and the names from the session down.
    int SelectedPath(QStringList& path) const;

    GuiPort& port_;
    app::FlowContext* ctx_ = nullptr;
    std::unique_ptr<app::SessionBrowser> browser_;
    app::ExtractResult lastExtraction_;
    bool filled_ = false;
    bool filling_ = false;

    QTreeWidget* treeView1_;
    QMenu* popupMenu1_;
    QAction* mExtract_;
    QStatusBar* statusBar1_;
    QLabel* label4_;
    QLabel* label5_;
    QLabel* label6_;
    QLabel* label8_;
    QLabel* lSession_;
    QLabel* lPreparer_;
    QLabel* lPublisher_;
    QLabel* lDate_;
    QLabel* lApplication_;
    QLabel* lVolumeSet_;
    QLabel* lVolume_;
    QLabel* lCopyright_;
    QLabel* lFolders_;
    QLabel* lFiles_;
    QLabel* lSize_;
};

// The disc information command: reads the disc's figures and sessions and
// shows them in the session browser. False when there was nothing to show
// (the flow has said why).
bool ShowDiscInformation(app::FlowContext& ctx, GuiPort& port, QWidget* parent = nullptr);

}  // namespace corvana::gui
