// The project tree view on the project model: selection both ways, in-place
// renaming, moving nodes by dropping them onto a folder, drops from a file
// manager, scrolling near the edges while dragging.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/ProjectTree.h"
#include "gui/ProjectTreeView.h"
#include "support/ScriptedAppPort.h"

using namespace corvana;
using namespace corvana::gui;

namespace {

class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Today's date and the C locale are fixed, so anything the tree derives from the date or
        // formats by locale is the same on every run.
        tree_.SetToday([] { return QDate(2026, 12, 13); });
        tree_.SetLocale(QLocale::c());
        tree_.CreateFirst();
        view_.SetProject(&tree_);
        view_.resize(300, 400);
        view_.show();
        // Tests rely on row geometry from visualRect and on the viewport taking events, so the
        // fixture stops here unless the window really appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    // Creates missing parent folders first, so "docs/a.txt" also makes docs. It returns the
    // absolute path. The QFile is closed when it goes out of scope on return, so the content is on
    // disk before the caller adds the file to the project.
    QString MakeFile(const QString& relative, const QByteArray& content = "data") {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // Takes a path relative to the volume root, such as "A/x.txt", and gives the model index of
    // the node at that path, which the view shows as a row.
    QModelIndex Index(const QString& path) { return tree_.IndexOf(tree_.FindNode(path)); }
    // Gives the middle of the row in viewport coordinates. A drop there lands on the item itself
    // rather than above or below it.
    QPoint Center(const QModelIndex& index) { return view_.visualRect(index).center(); }

    // Each setCurrentIndex with Select adds one row and moves the current index, so the last path
    // given becomes the current item. The first test checks that through tree_.Selected().
    void Select(const QStringList& paths) {
        view_.selectionModel()->clearSelection();
        for (const QString& path : paths)
            view_.selectionModel()->setCurrentIndex(Index(path),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Drops data on the viewport at pos, as a drag that ends there would.
    bool Drop(QMimeData* data, const QPoint& pos, Qt::DropActions actions = Qt::MoveAction) {
        // The enter event and then the move event mirror a real drag. Whether the move event is
        // accepted is the view's verdict on the drop.
        QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_.viewport(), &enter);
        QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_.viewport(), &move);
        // On refusal a leave event is sent instead of a drop, so the view ends the drag. The
        // refused-drop test then expects no drop target left. The return value only says whether
        // the drop event was delivered.
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(view_.viewport(), &leave);
            return false;
        }
        QDropEvent drop(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_.viewport(), &drop);
        return true;
    }

    // Finds the editor opened by EditNode as the index widget of that row. It is null when no
    // editor is open, which the tests assert against.
    QLineEdit* EditorOf(const QModelIndex& index) { return qobject_cast<QLineEdit*>(view_.indexWidget(index)); }

    // The delegate commits an edit from the event loop.
    static void Commit(QLineEdit* editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        // Return alone does not change the tree yet; processing events lets the delegate's commit
        // run before the test reads the project.
        QCoreApplication::processEvents();
    }

    // Builds the mime data the model gives for a drag of the selected rows. The caller owns the
    // returned object, so call sites wrap it in unique_ptr.
    QMimeData* InternalDrag() { return tree_.mimeData(view_.selectionModel()->selectedRows()); }

    // Members are built in declaration order, so the folder and the port exist before the tree
    // takes &port_. They are destroyed in reverse, so the view goes before the tree it shows.
    QTemporaryDir dir_;
    app::testing::ScriptedAppPort port_;
    app::ProjectTree tree_{&port_};
    ProjectTreeView view_;
};

}  // namespace

// Selection travels from the view to the project: two selected rows give two selected nodes, and
// the last one selected is the project's current node.
TEST_F(TreeViewTest, SelectionIsSharedWithTheProjectBothWays) {
    tree_.AddFiles({MakeFile(QStringLiteral("a.txt")), MakeFile(QStringLiteral("b.txt"))});
    Select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    ASSERT_EQ(tree_.Selection().size(), 2u);
    EXPECT_EQ(tree_.Selected(), tree_.FindNode(QStringLiteral("b.txt")));

    // A new folder becomes the selection in the view too.
    tree_.Select(tree_.Root());
    // A folder created from the project side must become the only selected row in the view and
    // also its current index.
    app::ProjectNode* folder = tree_.mCreateFoldClick();
    const QModelIndexList rows = view_.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(app::ProjectTree::NodeOf(rows.first()), folder);
    EXPECT_EQ(app::ProjectTree::NodeOf(view_.currentIndex()), folder);
}

TEST_F(TreeViewTest, FoldersAndTheVolumeAreRenamedInPlaceFilesAreNot) {
    MakeFile(QStringLiteral("docs/a.txt"));
    tree_.AddFiles({dir_.filePath(QStringLiteral("docs")), MakeFile(QStringLiteral("b.txt"))});
    const QModelIndex docs = Index(QStringLiteral("docs"));
    view_.EditNode(docs);
    auto* editor = EditorOf(docs);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // A non-Latin name checks that renaming keeps Unicode. Finding a.txt under the new name shows
    // the folder itself was renamed, not recreated empty.
    editor->setText(QStringLiteral("Документы"));
    Commit(editor);
    ASSERT_NE(tree_.FindNode(QStringLiteral("Документы/a.txt")), nullptr);

    // An invalid name keeps the old one and says why.
    view_.EditNode(Index(QStringLiteral("Документы")));
    editor = EditorOf(Index(QStringLiteral("Документы")));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // Typing after selectAll replaces the whole name. The colon makes it invalid, so the folder
    // keeps its name and the port records a message quoting the rejected text.
    QTest::keyClicks(editor, QStringLiteral("a:b"));
    Commit(editor);
    EXPECT_NE(tree_.FindNode(QStringLiteral("Документы")), nullptr);
    ASSERT_FALSE(port_.messages.empty());
    EXPECT_EQ(port_.messages.back().text, QStringLiteral("Недопустимое имя папки: \"a:b\""));

    // For a plain file EditNode opens no editor.
    view_.EditNode(Index(QStringLiteral("b.txt")));
    EXPECT_FALSE(view_.Editing());

    view_.EditNode(tree_.IndexOf(tree_.Root()));
    editor = EditorOf(tree_.IndexOf(tree_.Root()));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // 40 characters are typed but the volume name ends up as 32. An overlong volume name is cut to
    // 32 characters, not refused.
    QTest::keyClicks(editor, QString(40, u'V'));
    Commit(editor);
    EXPECT_EQ(tree_.VolumeName(), QString(32, u'V'));
}

TEST_F(TreeViewTest, DroppingTheSelectionOnAFolderMovesItThere) {
    MakeFile(QStringLiteral("A/x.txt"));
    MakeFile(QStringLiteral("B/y.txt"));
    tree_.AddFiles(
        {dir_.filePath(QStringLiteral("A")), dir_.filePath(QStringLiteral("B")), MakeFile(QStringLiteral("c.txt"))});
    view_.expandAll();
    // The selection mixes a top-level file and a file inside folder A; both must end up in B.
    Select({QStringLiteral("c.txt"), QStringLiteral("A/x.txt")});
    std::unique_ptr<QMimeData> data(InternalDrag());
    EXPECT_TRUE(Drop(data.get(), Center(Index(QStringLiteral("B")))));
    EXPECT_NE(tree_.FindNode(QStringLiteral("B/c.txt")), nullptr);
    EXPECT_NE(tree_.FindNode(QStringLiteral("B/x.txt")), nullptr);
    EXPECT_EQ(tree_.FindNode(QStringLiteral("c.txt")), nullptr);
    // Sorted in the target, counters unchanged.
    const app::ProjectNode* b = tree_.FindNode(QStringLiteral("B"));
    // B then holds c.txt, x.txt and y.txt. If the moved nodes were appended, y.txt would be child
    // 0; c.txt at index 0 shows that B's children are sorted after the move.
    EXPECT_EQ(b->Child(0)->Text(), QStringLiteral("c.txt"));
    // Three files before the move and three after: moving changes no count.
    EXPECT_EQ(tree_.FileCount(), 3);
}

TEST_F(TreeViewTest, DropsOnAFileOrOnTheOwnFolderAreRefused) {
    MakeFile(QStringLiteral("A/x.txt"));
    tree_.AddFiles({dir_.filePath(QStringLiteral("A")), MakeFile(QStringLiteral("c.txt"))});
    view_.expandAll();
    Select({QStringLiteral("A/x.txt")});
    std::unique_ptr<QMimeData> data(InternalDrag());
    // A file row is no drop target.
    EXPECT_FALSE(Drop(data.get(), Center(Index(QStringLiteral("c.txt")))));
    // Dropping x.txt on A, where it already is, is refused as well.
    EXPECT_FALSE(Drop(data.get(), Center(Index(QStringLiteral("A")))));
    EXPECT_NE(tree_.FindNode(QStringLiteral("A/x.txt")), nullptr);
    // Refused drops leave no drop target behind; the leave event sent by Drop ends the drag.
    EXPECT_EQ(tree_.DropTarget(), nullptr);
}

TEST_F(TreeViewTest, FilesFromAFileManagerAreHandedOnAndVanishedOnesNamed) {
    QStringList dropped, missing;
    QObject::connect(&view_, &ProjectTreeView::FilesDropped, [&](const QStringList& p) { dropped = p; });
    QObject::connect(&view_, &ProjectTreeView::MissingFilesDropped, [&](const QStringList& p) { missing = p; });
    const QString a = MakeFile(QStringLiteral("a.txt"));
    const QString gone = dir_.filePath(QStringLiteral("gone.txt"));
    QMimeData data;
    // Three URLs: an existing local file, a local file never created, and a non-local URL.
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(gone), QUrl(QStringLiteral("https://example.org/x"))});
    // Offered as a copy, as a file manager does, and dropped on the root row.
    EXPECT_TRUE(Drop(&data, Center(tree_.IndexOf(tree_.Root())), Qt::CopyAction));
    // The existing file is reported by FilesDropped and the vanished one by MissingFilesDropped.
    // The non-local URL appears in neither list.
    EXPECT_EQ(dropped, QStringList{a});
    EXPECT_EQ(missing, QStringList{gone});
}

TEST_F(TreeViewTest, DraggingNearAnEdgeScrollsOneLinePerTick) {
    QStringList files;
    // 80 files named f000 to f079, zero-padded to three digits, so they sort in creation order.
    // They are far more rows than fit in the 400-pixel view, which gives a scroll range.
    for (int i = 0; i < 80; ++i) files << MakeFile(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    tree_.AddFiles(files);
    tree_.Select(tree_.FindNode(QStringLiteral("f000.txt")));
    std::unique_ptr<QMimeData> data(InternalDrag());
    QScrollBar* bar = view_.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // Two pixels above the viewport's bottom counts as near the edge.
    const QPoint bottom(20, view_.viewport()->height() - 2);
    QDragEnterEvent enter(bottom, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.viewport(), &enter);
    QDragMoveEvent move(bottom, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.viewport(), &move);
    // Timer3 runs while the drag stays near an edge, and direction 1 scrolls down.
    EXPECT_TRUE(view_.Timer3()->isActive());
    EXPECT_EQ(view_.ScrollDirection(), 1);
    const int before = bar->value();
    // The timeout signal is emitted directly instead of waiting for the timer, so each call is
    // exactly one tick. Two ticks move the bar by two single steps.
    QMetaObject::invokeMethod(view_.Timer3(), "timeout", Qt::DirectConnection);
    QMetaObject::invokeMethod(view_.Timer3(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(bar->value(), before + 2 * bar->singleStep());

    const QPoint top(20, 2);
    QDragMoveEvent up(top, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.viewport(), &up);
    // Near the top the direction flips to -1, and one tick takes back one step, leaving the bar at
    // before + one step.
    EXPECT_EQ(view_.ScrollDirection(), -1);
    QMetaObject::invokeMethod(view_.Timer3(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(bar->value(), before + bar->singleStep());

    const QPoint middle(20, view_.viewport()->height() / 2);
    QDragMoveEvent inside(middle, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.viewport(), &inside);
    // Away from both edges the timer stops.
    EXPECT_FALSE(view_.Timer3()->isActive());
    // Ends the drag begun by the enter event above.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view_.viewport(), &leave);
}

TEST_F(TreeViewTest, TheRootStaysExpanded) {
    MakeFile(QStringLiteral("A/x.txt"));
    tree_.AddFiles({dir_.filePath(QStringLiteral("A"))});
    const QModelIndex root = tree_.IndexOf(tree_.Root());
    // A collapse request on the root is undone at once.
    view_.collapse(root);
    EXPECT_TRUE(view_.isExpanded(root));
    // Collapse-all from the project side folds the folders but leaves the root expanded.
    tree_.mCollapsClick();
    EXPECT_TRUE(view_.isExpanded(root));
    EXPECT_FALSE(view_.isExpanded(Index(QStringLiteral("A"))));
}
