/*
 * Shows the project tree model and keeps the view and the model in step. SetProject binds the view
 * to a ProjectTree and wires two-way selection sync. A syncing_ flag stops each direction from
 * echoing back into the other. Expand and collapse are reported to the model, which may refuse a
 * collapse. Drags from outside become FilesDropped and MissingFilesDropped signals. Drags inside
 * ask the project whether the node under the pointer accepts the drop, and the project performs
 * the move. Timer3 scrolls during a drag, and the delegate draws each node's image, greyed look
 * and bold root from the model's roles.
 */
#include "gui/ProjectTreeView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "app/ProjectTree.h"

namespace corvana::gui {

namespace {

constexpr int kScrollIntervalMs = 60;

// The node images, made once: the style loads them from files, which would
// cost more than drawing a row.
const QIcon& NodeIcon(int image, bool disc) {
    // Built on the first call, so QApplication's style must already exist by then.
    static const auto icons = [] {
        QStyle* style = QApplication::style();
        QHash<int, QIcon> made;
        const std::pair<int, QStyle::StandardPixmap> images[] = {
            {app::kImageRoot, QStyle::SP_DriveCDIcon},         {app::kImageFolder, QStyle::SP_DirClosedIcon},
            {app::kImageFolderOpen, QStyle::SP_DirOpenIcon},   {app::kImageFile, QStyle::SP_FileIcon},
            {app::kImageDiscFolder, QStyle::SP_DirClosedIcon}, {app::kImageDiscFolderOpen, QStyle::SP_DirOpenIcon},
            {app::kImageDiscFile, QStyle::SP_FileIcon},
        };
        for (const auto& [index, pixmap] : images) {
            const QIcon icon = style->standardIcon(pixmap);
            made.insert(index, icon);
            // The disc's content: the greyed look of the same image.
            QIcon greyed;
            for (int size : {16, 22, 32}) greyed.addPixmap(icon.pixmap(QSize(size, size), QIcon::Disabled));
            // The greyed twin is stored under -1 - index: image 3 goes to key -4. The lookup below
            // applies the same transform when disc is true.
            made.insert(-1 - index, greyed);
        }
        return made;
    }();
    static const QIcon none;
    const auto found = icons.constFind(disc ? -1 - image : image);
    // An image index with no entry gets an empty icon instead of a missing-key lookup.
    return found == icons.constEnd() ? none : *found;
}

}  // namespace

void ProjectItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool disc = index.data(app::ProjectTree::IsDiscRole).toBool();
    // Forces the decoration slot, so every row reserves room for its image whatever the model
    // returns for the decoration role.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = NodeIcon(index.data(app::ProjectTree::ImageIndexRole).toInt(), disc);
    // The disc's content is drawn greyed ("cut").
    if (disc) {
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
        option->palette.setColor(QPalette::HighlightedText,
                                 option->palette.color(QPalette::Disabled, QPalette::HighlightedText));
    }
    if (index.data(app::ProjectTree::KindRole).toChar() == QChar(app::kKindRoot)) option->font.setBold(true);
}

ProjectTreeView::ProjectTreeView(QWidget* parent) : QTreeView(parent), timer3_(new QTimer(this)) {
    setObjectName(QStringLiteral("TreeView1"));
    setHeaderHidden(true);
    // The root is the only top-level node and never collapses: no handle for it.
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Renaming starts with the edit key or a click on an already selected node. A double click
    // does not start it.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // A drop goes onto a node, never between two.
    setDragDropOverwriteMode(true);
    // Scrolling while dragging is done by Timer3, one line per tick.
    setAutoScroll(false);
    setUniformRowHeights(true);
    setItemDelegate(new ProjectItemDelegate(this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    header()->setStretchLastSection(true);

    timer3_->setObjectName(QStringLiteral("Timer3"));
    timer3_->setInterval(kScrollIntervalMs);
    connect(timer3_, &QTimer::timeout, this, &ProjectTreeView::Timer3Timer);
}

void ProjectTreeView::SetProject(app::ProjectTree* tree) {
    tree_ = tree;
    setModel(tree);
    // Both selection and focus changes push into the model. Focus matters because it decides which
    // node becomes current.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ProjectTreeView::SelectionToModel);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &ProjectTreeView::SelectionToModel);
    connect(tree, &app::ProjectTree::SelectionChanged, this, &ProjectTreeView::SelectionFromModel);
    connect(tree, &app::ProjectTree::ExpandRequested, this, &ProjectTreeView::FollowExpansion);
    connect(tree, &QAbstractItemModel::modelReset, this, [this] {
        // After a reset the model tells the expansion again; the root always shows.
        expand(tree_->IndexOf(tree_->Root()));
        SelectionFromModel();
    });
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { tree_->TreeView1Expanded(app::ProjectTree::NodeOf(index)); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        app::ProjectNode* node = app::ProjectTree::NodeOf(index);
        // The root refuses to collapse.
        if (!tree_->TreeView1Collapsing(node)) {
            // Re-expanding reverses the collapse the view has already done. TreeView1Collapsed is
            // then not called.
            expand(index);
            return;
        }
        tree_->TreeView1Collapsed(node);
    });
    // Called after the connections, so the root's own expansion also reaches the model.
    expand(tree_->IndexOf(tree_->Root()));
}

void ProjectTreeView::FollowExpansion(const QModelIndex& index, bool expandIt) {
    if (!index.isValid()) return;
    setExpanded(index, expandIt);
}

void ProjectTreeView::EditNode(const QModelIndex& index) {
    if (!index.isValid()) return;
    scrollTo(index);
    setCurrentIndex(index);
    edit(index);
}

// ---------------------------------------------------------------- selection

void ProjectTreeView::SelectionToModel() {
    // syncing_ is set while SelectionFromModel writes into the selection model. Without this check
    // those writes would be fed back into the project.
    if (syncing_ || !tree_) return;
    std::vector<app::ProjectNode*> nodes;
    for (const QModelIndex& index : selectionModel()->selectedRows()) nodes.push_back(app::ProjectTree::NodeOf(index));
    app::ProjectNode* current = nullptr;
    const QModelIndex focus = currentIndex();
    // The focused row counts as current only if it is selected. Otherwise the last selected row is
    // current, and with no selection current stays null.
    if (focus.isValid() && selectionModel()->isSelected(focus))
        current = app::ProjectTree::NodeOf(focus);
    else if (!nodes.empty())
        current = nodes.back();
    tree_->SetSelection(nodes, current);
    // The project's SelectionChanged also reaches SelectionFromModel. syncing_ makes that call
    // return at once, so the view's selection is not rebuilt from itself.
    syncing_ = true;
    emit tree_->SelectionChanged();
    syncing_ = false;
}

void ProjectTreeView::SelectionFromModel() {
    if (syncing_ || !tree_) return;
    syncing_ = true;
    QItemSelection selection;
    for (app::ProjectNode* node : tree_->Selection()) {
        const QModelIndex index = tree_->IndexOf(node);
        selection.select(index, index);
    }
    // ClearAndSelect with Rows replaces the whole view selection with the project's nodes. An
    // empty project selection clears it.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (app::ProjectNode* current = tree_->Selected()) {
        const QModelIndex index = tree_->IndexOf(current);
        // NoUpdate moves the focus without changing the selection just set.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollTo(index);
    }
    syncing_ = false;
}

// ---------------------------------------------------------------- drag and drop

bool ProjectTreeView::IsExternalDrop(const QMimeData* data) const {
    // Local URLs carrying the project's own MIME type are an internal drag. Only URL data without
    // that type counts as external.
    return data && !data->hasFormat(QString::fromLatin1(app::ProjectTree::kMimeType)) && data->hasUrls();
}

void ProjectTreeView::dragEnterEvent(QDragEnterEvent* event) {
    if (IsExternalDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTreeView::dragEnterEvent(event);
}

void ProjectTreeView::dragMoveEvent(QDragMoveEvent* event) {
    UpdateScrolling(event->position().toPoint());
    if (IsExternalDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // The drop indicator is the view's; whether the node under the pointer
    // takes the selection is the project's rule (a file or a disc folder never
    // does, whatever the view would make of it).
    QTreeView::dragMoveEvent(event);
    // Runs after the base handler, so the project's answer overrides whatever the base handler
    // decided for the event.
    if (tree_ && tree_->TreeView1DragOver(app::ProjectTree::NodeOf(indexAt(event->position().toPoint())))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        // A rejected target clears the project's pending drag target.
        if (tree_) tree_->CancelDrag();
        event->ignore();
    }
}

void ProjectTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    StopScrolling();
    if (tree_) tree_->CancelDrag();
    QTreeView::dragLeaveEvent(event);
}

void ProjectTreeView::dropEvent(QDropEvent* event) {
    StopScrolling();
    if (IsExternalDrop(event->mimeData())) {
        QStringList paths, missing;
        for (const QUrl& url : event->mimeData()->urls()) {
            // Non-local URLs are dropped silently. Local paths are split by whether they still
            // exist, and each list is signalled only if it is non-empty.
            if (!url.isLocalFile()) continue;
            const QString path = url.toLocalFile();
            (QFileInfo::exists(path) ? paths : missing) << path;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (!paths.isEmpty()) emit FilesDropped(paths);
        if (!missing.isEmpty()) emit MissingFilesDropped(missing);
        return;
    }
    // The project moves the nodes itself. The drop is left unaccepted, so
    // that the drag's source never removes anything on its own.
    if (tree_) {
        // The target is checked again at the drop point. TreeView1EndDrag runs only if the project
        // accepts that node.
        if (tree_->TreeView1DragOver(app::ProjectTree::NodeOf(indexAt(event->position().toPoint())))) {
            app::ProjectNode* target = tree_->DropTarget();
            tree_->TreeView1EndDrag();
            scrollTo(tree_->IndexOf(target));
        }
        tree_->CancelDrag();
    }
    event->ignore();
    // Resets the view's drag state and repaints, removing the drop indicator that the ignored
    // event would leave behind.
    setState(NoState);
    viewport()->update();
}

void ProjectTreeView::UpdateScrolling(const QPoint& pos) {
    const int height = viewport()->height();
    // Within kScrollBand pixels of the top the view scrolls up, within that band of the bottom it
    // scrolls down, and elsewhere the timer stops. With a viewport 300 high, y = 300 - kScrollBand
    // already counts as the bottom band.
    scrollDirection_ = pos.y() < kScrollBand ? -1 : pos.y() >= height - kScrollBand ? 1 : 0;
    // The timer starts only when it is idle, so drag moves inside a band do not restart its
    // interval.
    if (scrollDirection_ == 0)
        timer3_->stop();
    else if (!timer3_->isActive())
        timer3_->start();
}

void ProjectTreeView::StopScrolling() {
    scrollDirection_ = 0;
    timer3_->stop();
}

void ProjectTreeView::Timer3Timer() {
    if (scrollDirection_ == 0) {
        timer3_->stop();
        return;
    }
    // One single step every 60 ms for as long as the pointer stays in a band.
    verticalScrollBar()->triggerAction(scrollDirection_ < 0 ? QAbstractSlider::SliderSingleStepSub
                                                            : QAbstractSlider::SliderSingleStepAdd);
}

void ProjectTreeView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on a node that is not selected selects it first.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit ContextMenuAt(event->globalPos());
    event->accept();
}

}  // namespace corvana::gui
