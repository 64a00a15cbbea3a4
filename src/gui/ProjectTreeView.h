// TreeView1: the project tree as the user sees it. Several nodes can be
// selected; the volume name and the project's own folders are renamed in
// place; the selection is moved by dragging it onto a folder (the tree
// scrolls while the pointer rests near its top or bottom edge); files and
// folders dropped from a file manager (text/uri-list) are handed on.
#pragma once

#include <QStyledItemDelegate>
#include <QTreeView>

namespace corvana::app {
class ProjectTree;
}

class QTimer;

namespace corvana::gui {

// The node images and the greyed look of the disc's content.
class ProjectItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class ProjectTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ProjectTreeView(QWidget* parent = nullptr);

    void SetProject(app::ProjectTree* tree);
    app::ProjectTree* Project() const { return tree_; }

    // The drag scrolling timer and the direction it scrolls (-1 up, 1 down, 0 none).
    QTimer* Timer3() const { return timer3_; }
    int ScrollDirection() const { return scrollDirection_; }
    // Height of the band along the top and bottom edges that scrolls a drag.
    static constexpr int kScrollBand = 16;

    // Starts in-place editing of a node's name (aRename, N19).
    void EditNode(const QModelIndex& index);
    bool Editing() const { return state() == EditingState; }

signals:
    // Local files and folders dropped from outside, in order.
    void FilesDropped(const QStringList& paths);
    // The files of a drop that are no longer there.
    void MissingFilesDropped(const QStringList& paths);
    void ContextMenuAt(const QPoint& globalPos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool IsExternalDrop(const QMimeData* data) const;
    void UpdateScrolling(const QPoint& pos);
    void StopScrolling();
    void Timer3Timer();
    void SelectionToModel();
    void SelectionFromModel();
    void FollowExpansion(const QModelIndex& index, bool expand);

    app::ProjectTree* tree_ = nullptr;
    QTimer* timer3_;
    int scrollDirection_ = 0;
    bool syncing_ = false;
};

}  // namespace corvana::gui
