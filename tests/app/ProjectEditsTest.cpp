// The edit commands: adding, creating, renaming, removing, clearing, moving.
#include "ProjectTreeFixture.h"

using namespace corvana::app;
using namespace corvana::app::testing;

namespace {

TEST_F(ProjectTreeTest, AddingAFolderTwiceAddsNothingTheSecondTime) {
    MakeFile(QStringLiteral("Docs/a.txt"), 10);
    MakeFile(QStringLiteral("Docs/Sub/b.txt"), 20);
    MakeDir(QStringLiteral("Docs/Empty"));
    const QString docs = dir_.filePath(QStringLiteral("Docs"));

    tree_->AddFiles({docs});
    EXPECT_EQ(Children(tree_->Root()), QStringList{"Docs"});
    EXPECT_EQ(Children(Node("Docs")), (QStringList{"Empty", "Sub", "a.txt"}));
    ExpectCounters(3, 2, 30);
    EXPECT_EQ(Node("Docs/Sub/b.txt")->Cat().SourcePath(), dir_.filePath(QStringLiteral("Docs/Sub/b.txt")));
    EXPECT_EQ(Node("Docs/Sub/b.txt")->ImageIndex(), kImageFile);
    EXPECT_EQ(Node("Docs")->ImageIndex(), kImageFolder);
    // A folder node's own size stays 0; bytes are counted only through its files.
    EXPECT_EQ(Node("Docs")->Cat().FileInfo.Size, 0);

    // Again, with a trailing slash and in another letter case of the path's parent: still Docs.
    tree_->AddFiles({docs + QLatin1Char('/')});
    EXPECT_EQ(Children(tree_->Root()), QStringList{"Docs"});
    ExpectCounters(3, 2, 30);
    // Every busy state opened while adding must be closed again, leaving the depth at 0. Each
    // AddFiles call opens one at least, hence two or more calls.
    EXPECT_EQ(port_.busyDepth, 0);
    EXPECT_GE(port_.busyCalls, 2);
}

// A folder and a file with equal names may sit side by side: the folder at index 0, the file at
// index 1. The counters come to 1 folder, 2 files (x.bin and Data) and 3 + 4 = 7 bytes.
TEST_F(ProjectTreeTest, AFileAndAFolderOfTheSameNameBothExist) {
    MakeFile(QStringLiteral("one/Data/x.bin"), 3);
    MakeFile(QStringLiteral("two/Data"), 4);
    tree_->AddFiles({dir_.filePath(QStringLiteral("one/Data")), dir_.filePath(QStringLiteral("two/Data"))});
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"Data", "Data"}));
    EXPECT_TRUE(tree_->Root()->Child(0)->IsFolder());
    EXPECT_TRUE(tree_->Root()->Child(1)->IsFile());
    ExpectCounters(1, 2, 7);
}

// Only the four files are added, not their folders, so there are 0 folders. report.txt and
// REPORT.TXT collapse into one node while the two Cyrillic names stay apart, giving 3 files. The
// total is 13 = 1 + 4 + 8, so the first-added report.txt is kept and REPORT.TXT's 2 bytes are
// dropped.
TEST_F(ProjectTreeTest, LatinCaseMakesDuplicatesCyrillicCaseDoesNot) {
    const QString latinLower = MakeFile(QStringLiteral("a/report.txt"), 1);
    const QString latinUpper = MakeFile(QStringLiteral("b/REPORT.TXT"), 2);
    const QString cyrLower = MakeFile(QStringLiteral("a/отчёт.txt"), 4);
    const QString cyrUpper = MakeFile(QStringLiteral("b/ОТЧЁТ.txt"), 8);
    tree_->AddFiles({latinLower, latinUpper, cyrLower, cyrUpper});
    // Equal but for case: one fixed order, capitals first.
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"report.txt", "ОТЧЁТ.txt", "отчёт.txt"}));
    ExpectCounters(0, 3, 13);

    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Docs", "DOCS", true},   {"a.txt", "A.TXT", true}, {"Папка", "ПАПКА", false},    {"ёж", "Ёж", false},
        {"Docs", "Docs ", false}, {"x1", "X1", true},       {"Straße", "STRASSE", false},
    };
    // SameName folds case only for ASCII letters. The Cyrillic pairs differ, "Straße" and
    // "STRASSE" differ, and a trailing blank makes two names different.
    for (const auto& c : cases)
        EXPECT_EQ(ProjectTree::SameName(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " " << c.b;
}

// Added files go to the selected folder, or to the parent folder of a selected file. With nothing
// selected, or with a disc node selected, they go to the root. mCreateFoldClick selects the folder
// it creates, so the first file lands in it.
TEST_F(ProjectTreeTest, TargetFollowsTheSelection) {
    MakeFile(QStringLiteral("src/f.txt"));
    MakeFile(QStringLiteral("src/g.txt"));
    MakeFile(QStringLiteral("src/h.txt"));
    MakeFile(QStringLiteral("src/i.txt"));
    ProjectNode* folder = tree_->mCreateFoldClick();  // selected afterwards
    tree_->AddFiles({dir_.filePath(QStringLiteral("src/f.txt"))});
    EXPECT_EQ(Children(folder), QStringList{"f.txt"});

    tree_->Select(folder->Child(0));  // a file: its folder
    tree_->AddFiles({dir_.filePath(QStringLiteral("src/g.txt"))});
    EXPECT_EQ(Children(folder), (QStringList{"f.txt", "g.txt"}));

    tree_->Select(nullptr);  // nothing: the root
    tree_->AddFiles({dir_.filePath(QStringLiteral("src/h.txt"))});

    // Disc nodes appear in Children with a leading "*" and are listed first. Old still has only
    // its one child, so nothing was added under the disc node.
    ASSERT_TRUE(tree_->ReloadCD(true));
    tree_->Select(Node("Old"));  // a disc node: the root
    tree_->AddFiles({dir_.filePath(QStringLiteral("src/i.txt"))});
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"*Old", "*zz readme.txt", kNewFolder, "h.txt", "i.txt"}));
    EXPECT_EQ(Node("Old")->ChildCount(), 1);
}

// A path for which the drive-root check holds has its content added straight into the target, with
// no folder for the drive itself. other/top.txt (7 bytes) is added first, so drive/top.txt (5
// bytes) is skipped. That leaves folder Dir, files top.txt and in.txt, and 7 + 6 = 13 bytes.
TEST_F(ProjectTreeTest, DriveRootContentGoesStraightIntoTheTarget) {
    MakeFile(QStringLiteral("drive/top.txt"), 5);
    MakeFile(QStringLiteral("drive/Dir/in.txt"), 6);
    MakeFile(QStringLiteral("other/top.txt"), 7);
    const QString drive = dir_.filePath(QStringLiteral("drive"));
    tree_->SetDriveRootCheck([drive](const QString& path) { return path == drive; });

    tree_->AddFiles({dir_.filePath(QStringLiteral("other/top.txt"))});
    tree_->AddFiles({drive});
    // No folder named after the drive; a name already at the target is not added twice.
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"Dir", "top.txt"}));
    EXPECT_EQ(Node("top.txt")->Cat().SourcePath(), dir_.filePath(QStringLiteral("other/top.txt")));
    ExpectCounters(1, 2, 13);

    // IsMountRoot does not consult the check set above: the temporary folder standing for the
    // drive is not a mount root.
    EXPECT_TRUE(IsMountRoot(QStringLiteral("/")));
    EXPECT_FALSE(IsMountRoot(drive));
}

// Names are numbered when they clash with a sibling folder: the first is kNewFolder, then " 1", "
// 2". Each creation emits exactly one refresh request.
TEST_F(ProjectTreeTest, NewFolderNames) {
    QSignalSpy refresh(tree_.get(), &ProjectTree::RefreshIndicatorRequested);
    for (int i = 0; i < 3; ++i) {
        tree_->Select(tree_->Root());
        tree_->mCreateFoldClick();
    }
    EXPECT_EQ(Children(tree_->Root()), (QStringList{kNewFolder, kNewFolder + " 1", kNewFolder + " 2"}));
    EXPECT_EQ(tree_->FolderCount(), 3);
    EXPECT_EQ(refresh.count(), 3);

    // Without selecting the root again each folder goes into the previous one.
    tree_->mClearAllClick(false);
    tree_->mCreateFoldClick();
    tree_->mCreateFoldClick();
    ProjectNode* third = tree_->mCreateFoldClick();
    EXPECT_EQ(third->Level(), 3);
    EXPECT_EQ(third->Text(), kNewFolder);
    EXPECT_EQ(tree_->Selected(), third);
    EXPECT_EQ(tree_->FolderCount(), 3);

    // A file selected: beside it. A Latin-case twin of the name counts, a file does not.
    tree_->mClearAllClick(false);
    // The file named "Новая папка" does not force a number on the new folder beside it. The new
    // folder is then selected, so the next creation goes inside it.
    MakeFile(QStringLiteral("Новая папка"));
    tree_->AddFiles({dir_.filePath(QStringLiteral("Новая папка"))});
    tree_->Select(tree_->Root()->Child(0));
    EXPECT_EQ(tree_->mCreateFoldClick()->Text(), kNewFolder);
    EXPECT_EQ(tree_->mCreateFoldClick()->Parent(), Node(kNewFolder));
}

// The project holds folders kNewFolder and Music and a file Video. The rows act on the same folder
// in order, so each row starts from the name the previous row left. A refused row keeps the last
// accepted name, e.g. "a:b" leaves "PHOTOS". Blanks are trimmed before the character check, as "
// x?y " shows.
TEST_F(ProjectTreeTest, FolderRenameRules) {
    tree_->mCreateFoldClick();
    tree_->Select(tree_->Root());
    ProjectNode* other = tree_->mCreateFoldClick();
    tree_->TreeView1Edited(other, QStringLiteral("Music"));
    tree_->Select(tree_->Root());
    MakeFile(QStringLiteral("Video"));
    tree_->AddFiles({dir_.filePath(QStringLiteral("Video"))});
    ProjectNode* folder = Node(kNewFolder);
    ASSERT_NE(folder, nullptr);
    QSignalSpy refresh(tree_.get(), &ProjectTree::RefreshIndicatorRequested);

    struct Case {
        const char* typed;
        const char* result;   // the folder's name afterwards
        const char* message;  // error shown, empty for none
    } cases[] = {
        {"Новая папка", "Новая папка", ""},  // unchanged
        {"  Photos  ", "Photos", ""},        // trimmed
        {"PHOTOS", "PHOTOS", ""},            // only Latin case changed
        {"a:b", "PHOTOS", "Недопустимое имя папки: \"a:b\""},
        {" x?y ", "PHOTOS", "Недопустимое имя папки: \"x?y\""},
        {"   ", "PHOTOS", "Недопустимое имя папки: \"\""},
        {"music", "PHOTOS", "Имя \"music\" уже существует."},  // a sibling folder, Latin case ignored
        {"Video", "Video", ""},                                // a file of that name does not count
        {"Фото", "Фото", ""},
        {"ФОТО", "ФОТО", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        port_.messages.clear();
        const bool accepted = tree_->TreeView1Edited(folder, QString::fromUtf8(c.typed));
        EXPECT_EQ(folder->Text(), QString::fromUtf8(c.result));
        // An empty expected message means the edit must be accepted without any message. Otherwise
        // it must be refused with exactly one error, quoting the trimmed name.
        if (*c.message) {
            EXPECT_FALSE(accepted);
            ASSERT_EQ(port_.messages.size(), 1u);
            EXPECT_EQ(port_.messages[0].text, QString::fromUtf8(c.message));
            EXPECT_TRUE(port_.messages[0].error);
        } else {
            EXPECT_TRUE(accepted);
            EXPECT_TRUE(port_.messages.empty());
        }
    }
    // Renames emit no refresh request and never change the folder count.
    EXPECT_EQ(refresh.count(), 0);
    EXPECT_EQ(tree_->FolderCount(), 2);

    // Through the model as a view edits.
    EXPECT_TRUE(tree_->setData(tree_->IndexOf(folder), QStringLiteral("Via view")));
    EXPECT_EQ(folder->Text(), "Via view");
    // Files cannot be edited at all.
    ProjectNode* file = Node("Video");
    // A file is refused at every entry point: editing start, setData and the rename command. The
    // rename command returns the node to edit only when a folder is selected.
    EXPECT_FALSE(tree_->TreeView1Editing(file));
    EXPECT_FALSE(tree_->setData(tree_->IndexOf(file), QStringLiteral("Other")));
    EXPECT_EQ(file->Text(), "Video");
    tree_->Select(file);
    EXPECT_EQ(tree_->mRenamClick(), nullptr);
    tree_->Select(folder);
    EXPECT_EQ(tree_->mRenamClick(), folder);
}

// The volume name lives on the root node. A typed name is cut to 32 characters first and then
// trimmed: "  My:Disc " is 10 characters, plus 22 of the 30 z's, and losing the two leading blanks
// gives 30. The colon shows that no character check applies. Exactly one VolumeNameChanged carries
// the new name.
TEST_F(ProjectTreeTest, VolumeNameRules) {
    EXPECT_EQ(tree_->VolumeName(), "07 Jan 2025");
    QSignalSpy label(tree_.get(), &ProjectTree::VolumeNameChanged);
    ProjectNode* root = tree_->Root();

    // Typed with 40 characters: the first 32, trimmed; no character check.
    const QString forty = QStringLiteral("  My:Disc ") + QString(30, QLatin1Char('z'));
    ASSERT_EQ(forty.size(), 40);
    EXPECT_TRUE(tree_->TreeView1Edited(root, forty));
    EXPECT_EQ(tree_->VolumeName(), QStringLiteral("My:Disc ") + QString(22, QLatin1Char('z')));
    EXPECT_EQ(label.count(), 1);
    EXPECT_EQ(label.last().at(0).toString(), tree_->VolumeName());
    EXPECT_EQ(tree_->N19Click(), root);

    // Blanks only: the name stays.
    EXPECT_FALSE(tree_->TreeView1Edited(root, QStringLiteral("   ")));
    EXPECT_EQ(tree_->VolumeName(), QStringLiteral("My:Disc ") + QString(22, QLatin1Char('z')));

    // Taken from an item.
    struct Case {
        const char* item;
        const char* volume;
    } cases[] = {
        {"report.final.doc", "Report.final"},
        {"ёлка.txt", "Ёлка"},
        {" spaced name .iso", "Spaced name"},
        {"Поэма о конце и начале всего сущего на Земле.txt", "Поэма о конце и начале всего сущ"},
        {".txt", "Поэма о конце и начале всего сущ"},  // nothing left: the name stays
    };
    for (const auto& c : cases) {
        const QString path = MakeFile(QStringLiteral("names/") + QString::fromUtf8(c.item));
        tree_->Select(tree_->Root());
        tree_->AddFiles({path});
        tree_->Select(tree_->FindNode(QString::fromUtf8(c.item)));
        ASSERT_NE(tree_->Selected(), nullptr) << c.item;
        tree_->mToNameClick();
        EXPECT_EQ(tree_->VolumeName(), QString::fromUtf8(c.volume)) << c.item;
    }
    // The root itself gives nothing.
    tree_->Select(root);
    tree_->mToNameClick();
    EXPECT_EQ(tree_->VolumeName(), QString::fromUtf8(cases[3].volume));
}

// Before removal: F and Sub make 2 folders; a, b, c and keep.txt make 4 files; 30 + 100 makes 130
// bytes. Removing F takes its whole subtree, leaving 0, 1, 100. It emits one refresh and clears
// the selection.
TEST_F(ProjectTreeTest, RemovingAFolderCountsItsWholeContent) {
    for (const char* f : {"F/a", "F/b", "F/Sub/c"}) MakeFile(QString::fromUtf8(f), 10);
    MakeFile(QStringLiteral("keep.txt"), 100);
    tree_->AddFiles({dir_.filePath(QStringLiteral("F")), dir_.filePath(QStringLiteral("keep.txt"))});
    ExpectCounters(2, 4, 130);
    QSignalSpy refresh(tree_.get(), &ProjectTree::RefreshIndicatorRequested);

    tree_->Select(Node("F"));
    tree_->mRemoveClick();
    ExpectCounters(0, 1, 100);
    EXPECT_EQ(Children(tree_->Root()), QStringList{"keep.txt"});
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(tree_->Selected(), nullptr);
}

// The selection holds folder F, its own file c, the root and G/d. Whichever of F and c comes
// first, c is removed once. The root in the selection is not cleared: G stays with 0 files and 0
// bytes.
TEST_F(ProjectTreeTest, ASelectedFolderAndItsFileAreCountedOnce) {
    for (const char* f : {"F/a", "F/b", "F/Sub/c"}) MakeFile(QString::fromUtf8(f), 10);
    MakeFile(QStringLiteral("G/d"), 10);
    for (bool fileFirst : {false, true}) {
        SCOPED_TRACE(fileFirst);
        tree_->mClearAllClick(false);
        tree_->AddFiles({dir_.filePath(QStringLiteral("F")), dir_.filePath(QStringLiteral("G"))});
        ProjectNode* folder = Node("F");
        ProjectNode* file = Node("F/Sub/c");
        std::vector<ProjectNode*> selection{folder, file, tree_->Root(), Node("G/d")};
        if (fileFirst) std::swap(selection[0], selection[1]);
        tree_->SetSelection(selection, file);
        tree_->mRemoveClick();
        ExpectCounters(1, 0, 0);
        EXPECT_EQ(Children(tree_->Root()), QStringList{"G"});
    }
    // Nothing selected: nothing happens.
    tree_->SetSelection({}, nullptr);
    tree_->mRemoveClick();
    EXPECT_EQ(Children(tree_->Root()), QStringList{"G"});
}

// With confirmation requested, a "no" answer keeps everything. A "yes" empties the tree, resets
// the volume name from "Backup" to the default and zeroes the counters.
TEST_F(ProjectTreeTest, ClearingAsksAndStartsANewRoot) {
    MakeFile(QStringLiteral("a.txt"), 3);
    tree_->AddFiles({dir_.filePath(QStringLiteral("a.txt"))});
    tree_->TreeView1Edited(tree_->Root(), QStringLiteral("Backup"));

    port_.answers = {false};
    tree_->mClearAllClick(true);
    EXPECT_EQ(port_.questions, QStringList{"Очистить весь проект?"});
    EXPECT_EQ(tree_->Root()->ChildCount(), 1);

    port_.answers = {true};
    tree_->mClearAllClick(true);
    EXPECT_EQ(tree_->Root()->ChildCount(), 0);
    EXPECT_EQ(tree_->VolumeName(), "07 Jan 2025");
    ExpectCounters(0, 0, 0);
}

// A project that holds only disc nodes has nothing to clear. No question is asked, the disc is not
// read again and its nodes stay.
TEST_F(ProjectTreeTest, ClearingAProjectOfOnlyDiscNodesDoesNothing) {
    tree_->SetShowCD(true);
    ASSERT_TRUE(tree_->ReloadCD(true));
    const int reads = disc_.reads;
    tree_->mClearAllClick(true);
    EXPECT_TRUE(port_.questions.isEmpty());
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"*Old", "*zz readme.txt"}));
    EXPECT_EQ(disc_.reads, reads);
}

// While the disc is shown, clearing reads it again so its nodes come back. If the disc cannot be
// read, the tree stays empty and ShowCD turns off with exactly one change signal.
TEST_F(ProjectTreeTest, ClearingRereadsTheDiscWhenItIsShown) {
    MakeFile(QStringLiteral("a.txt"), 3);
    tree_->AddFiles({dir_.filePath(QStringLiteral("a.txt"))});
    tree_->SetShowCD(true);
    ASSERT_TRUE(tree_->ReloadCD(true));
    tree_->mClearAllClick(false);
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"*Old", "*zz readme.txt"}));
    EXPECT_TRUE(tree_->ShowCD());

    // The disc cannot be read any more: the option goes off.
    tree_->AddFiles({dir_.filePath(QStringLiteral("a.txt"))});
    disc_.readable = false;
    QSignalSpy showSpy(tree_.get(), &ProjectTree::ShowCDChanged);
    tree_->mClearAllClick(false);
    EXPECT_EQ(tree_->Root()->ChildCount(), 0);
    EXPECT_FALSE(tree_->ShowCD());
    EXPECT_EQ(showSpy.count(), 1);
}

// DragOver accepts or refuses a target for the current selection, and it remembers a drop target
// only when it accepts. The rows run in order, and the last row leaves A/Deep remembered for the
// expansion check below.
TEST_F(ProjectTreeTest, DropAcceptance) {
    MakeFile(QStringLiteral("A/in.txt"));
    MakeFile(QStringLiteral("A/Deep/deeper.txt"));
    MakeFile(QStringLiteral("B/x.txt"));
    MakeFile(QStringLiteral("top.txt"));
    tree_->AddFiles({dir_.filePath("A"), dir_.filePath("B"), dir_.filePath("top.txt")});
    ASSERT_TRUE(tree_->ReloadCD(true));

    ProjectNode* a = Node("A");
    ProjectNode* inA = Node("A/in.txt");
    struct Case {
        const char* selected;
        const char* target;
        bool accepted;
    } cases[] = {
        {"A/in.txt", "A", false},        // onto its own folder
        {"A/in.txt", "top.txt", false},  // onto a file
        {"A/in.txt", "Old", false},      // onto a disc folder
        {"Old/inner.txt", "B", false},   // a disc node
        {"A", "A", false},               // onto itself
        {"A", "", false},                // the root is its parent
        {"", "B", false},                // the root cannot move
        {"A/in.txt", "B", true},
        {"A/in.txt", "", true},  // to the root
        {"B", "A/Deep", true},   // allowed while dragging, refused on drop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " -> " + c.target);
        tree_->Select(Node(QString::fromUtf8(c.selected)));
        EXPECT_EQ(tree_->TreeView1DragOver(Node(QString::fromUtf8(c.target))), c.accepted);
        EXPECT_EQ(tree_->DropTarget() != nullptr, c.accepted);
    }
    // A remembered target does not expand while the pointer rests on it.
    EXPECT_FALSE(tree_->TreeView1Expanding(Node("A/Deep")));
    EXPECT_TRUE(tree_->TreeView1Expanding(a));

    // Dropping a folder into its own subfolder leaves it where it is.
    tree_->Select(a);
    ASSERT_TRUE(tree_->TreeView1DragOver(Node("A/Deep")));
    tree_->TreeView1EndDrag();
    EXPECT_EQ(Node("A")->Parent(), tree_->Root());
    EXPECT_EQ(tree_->DropTarget(), nullptr);
    EXPECT_EQ(inA, Node("A/in.txt"));
}

// z.txt, m.txt and Sub are moved into B. A/m.txt meets B/m.txt and stays behind, and B/m.txt keeps
// its 16 bytes. B is re-sorted, the moved nodes leave the selection with one SelectionChanged, and
// Sub is now at level 2. A move never changes the counters.
TEST_F(ProjectTreeTest, DroppingMovesTheSelectionAndSortsTheTarget) {
    MakeFile(QStringLiteral("A/z.txt"), 1);
    MakeFile(QStringLiteral("A/m.txt"), 2);
    MakeFile(QStringLiteral("A/Sub/s.txt"), 4);
    MakeFile(QStringLiteral("B/a.txt"), 8);
    MakeFile(QStringLiteral("B/m.txt"), 16);  // the same name as A/m.txt: stays
    tree_->AddFiles({dir_.filePath("A"), dir_.filePath("B")});
    const ProjectCounters before = tree_->Counters();

    std::vector<ProjectNode*> selection{Node("A/z.txt"), Node("A/m.txt"), Node("A/Sub")};
    tree_->SetSelection(selection, selection[0]);
    ASSERT_TRUE(tree_->TreeView1DragOver(Node("B")));
    QSignalSpy selectionSpy(tree_.get(), &ProjectTree::SelectionChanged);
    tree_->TreeView1EndDrag();
    EXPECT_EQ(Children(Node("B")), (QStringList{"Sub", "a.txt", "m.txt", "z.txt"}));
    EXPECT_EQ(Children(Node("A")), QStringList{"m.txt"});
    EXPECT_EQ(Node("B/m.txt")->Cat().FileInfo.Size, 16);
    EXPECT_EQ(Node("B/Sub/s.txt")->Cat().FileInfo.Size, 4);
    // The moved nodes lost their selection; the one left behind keeps it.
    EXPECT_EQ(tree_->Selection(), std::vector<ProjectNode*>{Node("A/m.txt")});
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(tree_->Counters().fileCount, before.fileCount);
    EXPECT_EQ(tree_->Counters().folderCount, before.folderCount);
    EXPECT_EQ(tree_->Counters().totalBytes, before.totalBytes);
    EXPECT_EQ(Node("B/Sub")->Level(), 2);
}

// canDropMimeData applies the same rules as DragOver: refused into the node's own folder, accepted
// into B. dropMimeData moves the node itself and returns false. Data that did not come from the
// tree, such as plain text, is refused.
TEST_F(ProjectTreeTest, DropThroughTheModelInterface) {
    MakeFile(QStringLiteral("A/f.txt"));
    MakeDir(QStringLiteral("B"));
    tree_->AddFiles({dir_.filePath("A"), dir_.filePath("B")});
    tree_->Select(Node("A/f.txt"));
    std::unique_ptr<QMimeData> data(tree_->mimeData({tree_->IndexOf(Node("A/f.txt"))}));
    EXPECT_FALSE(tree_->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, tree_->IndexOf(Node("A"))));
    EXPECT_TRUE(tree_->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, tree_->IndexOf(Node("B"))));
    // The move is done; false keeps the view from removing the source rows.
    EXPECT_FALSE(tree_->dropMimeData(data.get(), Qt::MoveAction, -1, 0, tree_->IndexOf(Node("B"))));
    EXPECT_NE(Node("B/f.txt"), nullptr);
    EXPECT_EQ(Node("A")->ChildCount(), 0);
    QMimeData foreign;
    foreign.setText(QStringLiteral("x"));
    EXPECT_FALSE(tree_->canDropMimeData(&foreign, Qt::MoveAction, -1, 0, tree_->IndexOf(Node("A"))));
}

// The first file dialog opens with no start folder, and the folder of the chosen files becomes
// LastFolder. With the one scripted answer used up, the second dialog is cancelled; it opens at
// the remembered folder and adds nothing.
TEST_F(ProjectTreeTest, AddDialogsRememberTheFolder) {
    const QString a = MakeFile(QStringLiteral("pick/a.txt"));
    const QString b = MakeFile(QStringLiteral("pick/b.txt"));
    port_.fileAnswers = {{a, b}};
    tree_->mAddClick();
    ASSERT_EQ(port_.dialogs.size(), 1u);
    EXPECT_EQ(port_.dialogs[0].title, "Добавить файлы в проект");
    EXPECT_EQ(port_.dialogs[0].filter, "Все файлы (*.*)|*");
    EXPECT_TRUE(port_.dialogs[0].folder.isEmpty());
    EXPECT_EQ(tree_->LastFolder(), dir_.filePath("pick"));
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"a.txt", "b.txt"}));

    // Cancelled: nothing changes.
    tree_->mAddClick();
    EXPECT_EQ(port_.dialogs.back().folder, dir_.filePath("pick"));
    EXPECT_EQ(tree_->Root()->ChildCount(), 2);

    MakeFile(QStringLiteral("folder/inside.txt"));
    port_.folderAnswers = {dir_.filePath("folder")};
    // Trailing slashes are stripped from the start folder passed to the folder dialog. The chosen
    // folder then becomes LastFolder and its content is added.
    tree_->SetLastFolder(dir_.path() + QStringLiteral("/pick///"));
    tree_->mAddFClick();
    EXPECT_EQ(port_.folderDialogTitles.last(), "Укажите папку для добавления в проект");
    EXPECT_EQ(port_.folderDialogStarts.last(), dir_.filePath("pick"));  // trailing slashes gone
    EXPECT_EQ(tree_->LastFolder(), dir_.filePath("folder"));
    EXPECT_NE(Node("folder/inside.txt"), nullptr);

    // The root of the file system is a folder like any other: its slash stays.
    port_.folderAnswers = {QStringLiteral("/")};
    EXPECT_TRUE(tree_->GetLocaleFolder(QStringLiteral("t"), QStringLiteral("/")));
    EXPECT_EQ(port_.folderDialogStarts.last(), "/");
    EXPECT_EQ(tree_->LastFolder(), "/");
    EXPECT_FALSE(tree_->GetLocaleFolder(QStringLiteral("t"), QString()));  // cancelled
    EXPECT_EQ(tree_->LastFolder(), "/");
}

}  // namespace
