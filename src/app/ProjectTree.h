// The project: a tree under the volume name, with the project's own folders
// and files and, optionally, the greyed content of the disc's last session.
// It is a QAbstractItemModel (one column) so that a tree view shows it; the
// commands of the main window work on it through the operations below, and
// corvana-cli drives the same operations without a view.
#pragma once

#include <QAbstractItemModel>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "app/DiscContent.h"
#include "app/FileRecord.h"
#include "app/FolderScanner.h"
#include "app/ImageTreeSink.h"
#include "app/ProjectNode.h"
#include "app/Sizes.h"

class QCollator;

namespace corvana::app {

class AppPort;

// The file information panel (Label15, Label16, Label17).
struct FileInfoPanel {
    QString size;    // Label15
    QString time;    // Label16
    QString folder;  // Label17 (its hint repeats it)
};

// Enabled state of the context menu's actions.
struct TreeActionStates {
    bool rename = false;      // aRename
    bool toDiskName = false;  // aToDiskName
    bool property = false;    // aProperty
};

class ProjectTree : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Roles {
        ImageIndexRole = Qt::UserRole + 1,
        KindRole,        // QChar
        IsDiscRole,      // bool
        SourcePathRole,  // QString
        SizeRole,        // qint64
    };

    explicit ProjectTree(AppPort* port = nullptr, QObject* parent = nullptr);
    ~ProjectTree() override;

    void SetPort(AppPort* port) { port_ = port; }
    AppPort* Port() const { return port_; }
    // Reads the last session for ReloadCD; none means no disc content.
    void SetDiscSource(DiscContentSource* source) { discSource_ = source; }
    // The locale of sorting, of dates and of sizes; the user's by default.
    void SetLocale(const QLocale& locale) { locale_ = locale; }
    const QLocale& Locale() const { return locale_; }
    // Today's date for a new root (tests fix it).
    void SetToday(std::function<QDate()> today) { today_ = std::move(today); }
    // Which folders count as drive roots (IsMountRoot unless tests say otherwise).
    void SetDriveRootCheck(std::function<bool(const QString&)> check) { isDriveRoot_ = std::move(check); }

    // ---- Nodes and state ----
    ProjectNode* Root() const { return root_.get(); }
    QString VolumeName() const { return root_->text_; }
    // Takes the name whole (a project file's volume line).
    void SetVolumeName(const QString& name);

    const ProjectCounters& Counters() const { return counters_; }
    qint32 FolderCount() const { return counters_.folderCount; }
    qint32 FileCount() const { return counters_.fileCount; }
    qint64 TotalBytes() const { return counters_.totalBytes; }
    // True when the root has a child that is not a disc node.
    bool HasOwnNodes() const;

    // The folder remembered for dialogs.
    const QString& LastFolder() const { return lastFolder_; }
    void SetLastFolder(const QString& folder) { lastFolder_ = folder; }

    // The option to show the disc content (aShowCD).
    bool ShowCD() const { return showCD_; }
    void SetShowCD(bool show);

    // The selection as the tree view has it: the selected nodes in selection
    // order, and the node that is "the" selected one (focus).
    ProjectNode* Selected() const { return selected_; }
    const std::vector<ProjectNode*>& Selection() const { return selection_; }
    void Select(ProjectNode* node);
    void SetSelection(const std::vector<ProjectNode*>& nodes, ProjectNode* current);

    // Finds a node by the texts of its path below the root ("A/B/c.txt").
    ProjectNode* FindNode(const QString& path) const;

    // ---- Name rules ----
    static bool IsValidName(const QString& name);
    // A non-disc child of parent of the given kind whose text equals name,
    // Latin letters A-Z compared without regard to case.
    static bool ChildExists(const QString& name, const ProjectNode* parent, QChar kind);
    static bool SameName(const QString& a, const QString& b);

    // ---- Commands ----
    void CreateFirst();
    // Adds the paths at the target folder. With a scan hook that cancels,
    // nothing is added: the project stays as it was. False when cancelled.
    bool AddFiles(const QStringList& paths);
    // Called now and then while AddFiles walks folders on disk.
    void SetScanHook(ScanHook hook) { scanHook_ = std::move(hook); }
    // What adding left out of the project and why, as long as the folder it
    // would have gone into is in the project.
    LeftOutList LeftOut() const;
    void mAddClick();
    void mAddFClick();
    bool GetLocaleFolder(const QString& title, const QString& initialFolder);
    ProjectNode* mCreateFoldClick();
    void mRemoveClick();
    void mClearAllClick(bool ask);
    void mToNameClick();
    // The node whose in-place editing the rename command starts, or none.
    ProjectNode* mRenamClick() const;
    // "Изменить имя диска": the root node, whose text is the volume name, to edit in place.
    ProjectNode* N19Click() const { return root_.get(); }
    void mExpandClick();
    void mCollapsClick();

    // ---- Tree view events ----
    bool TreeView1Editing(const ProjectNode* node) const;
    // True when the new text was taken.
    bool TreeView1Edited(ProjectNode* node, const QString& text);
    bool TreeView1Expanding(const ProjectNode* node) const;
    bool TreeView1Collapsing(const ProjectNode* node) const;
    void TreeView1Expanded(ProjectNode* node);
    void TreeView1Collapsed(ProjectNode* node);
    bool TreeView1DragOver(ProjectNode* target);
    void TreeView1EndDrag();
    void CancelDrag() { dropTarget_ = nullptr; }
    ProjectNode* DropTarget() const { return dropTarget_; }
    FileInfoPanel TreeView1Change() const;
    TreeActionStates PopupMenu2Popup() const;
    // Sibling order: negative when a comes first.
    int TreeView1Compare(const ProjectNode* a, const ProjectNode* b) const;

    // ---- Disc content and image ----
    bool ReloadCD(bool show);
    // Copies the project's own nodes into the image file tree; false when the
    // sink refused an item.
    // Items the sink refuses are added to leftOut when it is given.
    bool AddFilesToCD(ImageTreeSink& sink, LeftOutList* leftOut = nullptr) const;

    // ---- Building blocks of the project file ----
    // One node at a time, counters kept, nothing sorted. Between Begin and End
    // the view is told once that everything changed.
    void BeginBulkChange();
    void EndBulkChange();
    ProjectNode* AppendFolder(ProjectNode* parent, const QString& name);
    // The file as it is found now; none when it is missing or cannot be
    // written (not a regular file).
    // why (when given) says why nothing was appended.
    ProjectNode* AppendFile(ProjectNode* parent, const QString& path, LeftOutReason* why = nullptr);
    // An entry of a project file that is not in the project, listed before a
    // write like those an add leaves out; it goes with folder.
    void AddLeftOut(const LeftOutEntry& entry, const ProjectNode* folder);
    // Collapses every node but the root, expands the root and selects it.
    void CollapseToRoot();
    // Asks the front end to recompute the indicator.
    void RefreshIndicator() { emit RefreshIndicatorRequested(); }
    void SortChildren(ProjectNode* node, bool recursive);

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Moves the selection as a drop does and returns false, so that the view
    // does not remove the source rows itself.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    QModelIndex IndexOf(const ProjectNode* node) const;
    static ProjectNode* NodeOf(const QModelIndex& index);

    static const char* const kMimeType;

signals:
    // RefreshIndicator: the counters or the disc content changed.
    void RefreshIndicatorRequested();
    // Label10 shows the volume name.
    void VolumeNameChanged(const QString& name);
    // The model changed the selection (a new folder, a drop, a clear ...).
    void SelectionChanged();
    // The model expands or collapses a node; views follow.
    void ExpandRequested(const QModelIndex& index, bool expand);
    void ShowCDChanged(bool show);

private:
    ProjectNode* AdditionTarget() const;
    std::unique_ptr<ProjectNode> NewNode(QChar kind, const QString& text) const;
    void InsertChildren(ProjectNode* parent, std::vector<std::unique_ptr<ProjectNode>> nodes);
    void RemoveNode(ProjectNode* node);
    void ForgetNodes(const ProjectNode* subtree);
    void SubtractCounters(const ProjectNode* node);
    void Renumber(ProjectNode* parent, int from = 0);
    void SortNode(ProjectNode* node, bool recursive, const QCollator& collator);
    void SetExpandedState(ProjectNode* node, bool expanded, bool tellViews);
    void EmitExpansion(ProjectNode* node);
    void AddDiscEntries(ProjectNode* parent, const std::vector<DiscEntry>& entries, const QString& mediaName);
    bool CopyToImage(const ProjectNode* node, ImageTreeSink& sink, ImageTreeSink::Dir dir, LeftOutList* leftOut) const;
    QString ProjectPath(const ProjectNode* node) const;
    void ShowLeftOut(const LeftOutList& leftOut);
    void ForgetLeftOut(const std::function<bool(const ProjectNode*)>& gone);
    QCollator Collator() const;
    void RequestRefresh() { emit RefreshIndicatorRequested(); }

    AppPort* port_ = nullptr;
    DiscContentSource* discSource_ = nullptr;
    QLocale locale_;
    std::function<QDate()> today_;
    std::function<bool(const QString&)> isDriveRoot_;
    std::unique_ptr<ProjectNode> root_;
    ProjectCounters counters_;
    QString lastFolder_;
    bool showCD_ = false;
    ProjectNode* selected_ = nullptr;
    std::vector<ProjectNode*> selection_;
    ProjectNode* dropTarget_ = nullptr;
    int bulk_ = 0;
    ScanHook scanHook_;
    std::vector<FolderScanner::LeftOutAt> leftOut_;
};

// The volume name cut as the user's input is: the first 32 characters (never
// half a surrogate pair), trimmed.
QString CutVolumeName(const QString& name);

}  // namespace corvana::app
