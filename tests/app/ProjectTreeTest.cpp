// The item model: order, disc content, expansion, panels, image conversion.
#include "ProjectTreeFixture.h"

#include <unistd.h>

using namespace corvana::app;
using namespace corvana::app::testing;

namespace {

TEST_F(ProjectTreeTest, SiblingOrderIgnoresCaseAndPunctuation) {
    // Cool sorts before coop because l < p. Ignoring the hyphen, co-op ties with coop and stands
    // first. Folders Eta and zeta come before every file.
    for (const char* name : {"coop", "Cool", "co-op", "beta", "Alpha", "gamma"}) MakeFile(QString::fromUtf8(name));
    for (const char* name : {"zeta", "Eta"}) MakeDir(QString::fromUtf8(name));
    QStringList paths;
    // Names are fed in directory order, so only the tree's own sort decides the expected order.
    for (const QString& name : QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        paths << dir_.filePath(name);
    tree_->AddFiles(paths);
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"Eta", "zeta", "Alpha", "beta", "Cool", "co-op", "coop", "gamma"}));
}

TEST_F(ProjectTreeTest, CyrillicNamesSortInTheUsersLocale) {
    tree_->SetLocale(QLocale(QLocale::Russian, QLocale::Russia));
    // арбуз before Банан shows that case is ignored here too.
    for (const char* name : {"Яблоко", "арбуз", "Банан", "ёлка", "Ель"}) MakeFile(QString::fromUtf8(name));
    QStringList paths;
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) paths << dir_.filePath(name);
    tree_->AddFiles(paths);
    // Ё is Е with a mark: ёлка before Ель because к comes before ь.
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"арбуз", "Банан", "ёлка", "Ель", "Яблоко"}));
}

TEST_F(ProjectTreeTest, DiscNodesComeFirstGreyedAndUncounted) {
    MakeFile(QStringLiteral("a.txt"), 3);
    MakeFile(QStringLiteral("AAA/b.txt"), 4);
    tree_->AddFiles({dir_.filePath(QStringLiteral("a.txt")), dir_.filePath(QStringLiteral("AAA"))});
    const ProjectCounters before = tree_->Counters();
    QSignalSpy refresh(tree_.get(), &ProjectTree::RefreshIndicatorRequested);

    // Reading the disc puts its entries at the top ahead of the project's nodes and leaves the
    // counters unchanged. It also asks once for an indicator refresh and moves the selection back
    // to the root.
    EXPECT_TRUE(tree_->ReloadCD(true));
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"*Old", "*zz readme.txt", "AAA", "a.txt"}));
    EXPECT_EQ(tree_->Counters().fileCount, before.fileCount);
    EXPECT_EQ(tree_->Counters().folderCount, before.folderCount);
    EXPECT_EQ(tree_->Counters().totalBytes, before.totalBytes);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(tree_->Selected(), tree_->Root());

    ProjectNode* old = Node("Old");
    ProjectNode* readme = Node("zz readme.txt");
    EXPECT_TRUE(old->IsDisc());
    EXPECT_EQ(old->ImageIndex(), kImageDiscFolder);
    EXPECT_EQ(readme->ImageIndex(), kImageDiscFile);
    // The source path joins the media name and the ISO name with a backslash, not the long name.
    EXPECT_EQ(readme->Cat().SourcePath(), "CD-R\\ZZ_READM.TXT");
    EXPECT_EQ(readme->Cat().FileInfo.Size, 1234);
    const QModelIndex oldIndex = tree_->IndexOf(old);
    EXPECT_TRUE(tree_->data(oldIndex, ProjectTree::IsDiscRole).toBool());
    EXPECT_FALSE(tree_->flags(oldIndex) & Qt::ItemIsEditable);
    EXPECT_FALSE(tree_->flags(oldIndex) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(tree_->flags(oldIndex) & Qt::ItemIsDropEnabled);

    // Expanding and collapsing a disc folder switches between the disc folder images, not the
    // plain folder ones.
    tree_->TreeView1Expanded(old);
    EXPECT_EQ(old->ImageIndex(), kImageDiscFolderOpen);
    tree_->TreeView1Collapsed(old);
    EXPECT_EQ(old->ImageIndex(), kImageDiscFolder);

    // Not editable, not removable.
    EXPECT_FALSE(tree_->TreeView1Editing(old));
    EXPECT_FALSE(tree_->TreeView1Edited(old, QStringLiteral("New")));
    // Even with all three disc nodes selected, remove leaves Old and its inner.txt in place.
    tree_->SetSelection({old, readme, Node("Old/inner.txt")}, old);
    tree_->mRemoveClick();
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"*Old", "*zz readme.txt", "AAA", "a.txt"}));
    EXPECT_EQ(Node("Old")->ChildCount(), 1);

    // The file panel of a disc file names the media.
    tree_->Select(readme);
    const FileInfoPanel panel = tree_->TreeView1Change();
    // 1234 / 1024 = 1.2051 KB, shown with three decimals and the English point as 1.205. The time
    // is the one FakeDisc stored, in the fixture's English short format.
    EXPECT_EQ(panel.size, "1.205 KБ");
    EXPECT_EQ(panel.folder, "CD-R");
    EXPECT_EQ(panel.time, "3/5/24 2:30:20 PM");

    // Not shown any more: only the disc nodes go.
    EXPECT_TRUE(tree_->ReloadCD(false));
    // ReloadCD(false) drops only the disc nodes and still reports success. A failed read returns
    // false and changes nothing.
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"AAA", "a.txt"}));
    disc_.readable = false;
    EXPECT_FALSE(tree_->ReloadCD(true));
    EXPECT_EQ(Children(tree_->Root()), (QStringList{"AAA", "a.txt"}));
}

TEST_F(ProjectTreeTest, ReloadKeepsTheStatusLine) {
    port_.SetStatus(QStringLiteral("Привод  X"));
    // This source overwrites the status line while reading; ReloadCD must restore the text that
    // was there before.
    class NoisyDisc : public DiscContentSource {
    public:
        explicit NoisyDisc(ScriptedAppPort& port) : port_(port) {}
        bool ReadLastSession(DiscContent& out) override {
            port_.SetStatus(QStringLiteral("Импорт сессии # 1"));
            out.mediaName = QStringLiteral("DVD+R");
            return true;
        }
        ScriptedAppPort& port_;
    } noisy(port_);
    tree_->SetDiscSource(&noisy);
    EXPECT_TRUE(tree_->ReloadCD(true));
    EXPECT_EQ(port_.status, QStringLiteral("Привод  X"));
}

TEST_F(ProjectTreeTest, ExpansionAndImages) {
    MakeFile(QStringLiteral("A/B/c.txt"));
    tree_->AddFiles({dir_.filePath("A")});
    ProjectNode* a = Node("A");
    // The root can never be collapsed, while an ordinary folder may be.
    EXPECT_FALSE(tree_->TreeView1Collapsing(tree_->Root()));
    EXPECT_TRUE(tree_->TreeView1Collapsing(a));

    // Expand all opens every folder image, nested B included. Collapse all closes them again but
    // keeps the root expanded with its own image.
    tree_->mExpandClick();
    EXPECT_EQ(a->ImageIndex(), kImageFolderOpen);
    EXPECT_EQ(Node("A/B")->ImageIndex(), kImageFolderOpen);
    EXPECT_EQ(tree_->data(tree_->IndexOf(a), ProjectTree::ImageIndexRole).toInt(), kImageFolderOpen);
    tree_->mCollapsClick();
    EXPECT_EQ(a->ImageIndex(), kImageFolder);
    EXPECT_TRUE(tree_->Root()->Expanded());
    EXPECT_EQ(tree_->Root()->ImageIndex(), kImageRoot);
}

TEST_F(ProjectTreeTest, ContextMenuAndFilePanel) {
    const QString path = MakeFile(QStringLiteral("Dir/size.bin"), 1536);
    tree_->AddFiles({dir_.filePath("Dir")});
    ASSERT_TRUE(tree_->ReloadCD(true));
    // Each row lists, for one selected node, whether rename, to-disk-name and property are
    // enabled. The root may only be renamed, only a project file gets property, and disc nodes
    // allow neither rename nor property.
    struct Case {
        const char* node;
        bool rename, toDiskName, property;
    } cases[] = {
        {"", true, false, false},
        {"Dir", true, true, false},
        {"Dir/size.bin", false, true, true},
        {"Old", false, true, false},
        {"zz readme.txt", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        tree_->Select(Node(QString::fromUtf8(c.node)));
        const TreeActionStates s = tree_->PopupMenu2Popup();
        EXPECT_EQ(s.rename, c.rename);
        EXPECT_EQ(s.toDiskName, c.toDiskName);
        EXPECT_EQ(s.property, c.property);
    }
    // With nothing selected, to-disk-name is off.
    tree_->Select(nullptr);
    EXPECT_FALSE(tree_->PopupMenu2Popup().toDiskName);

    tree_->Select(Node("Dir/size.bin"));
    FileInfoPanel panel = tree_->TreeView1Change();
    // 1536 / 1024 = 1.5 exactly. The folder shown is the file's parent folder on disc, and a
    // folder node leaves all three panel fields empty.
    EXPECT_EQ(panel.size, "1.500 KБ");
    EXPECT_EQ(panel.folder, dir_.filePath("Dir"));
    EXPECT_FALSE(panel.time.isEmpty());
    tree_->Select(Node("Dir"));
    panel = tree_->TreeView1Change();
    EXPECT_TRUE(panel.size.isEmpty() && panel.time.isEmpty() && panel.folder.isEmpty());
}

// Records every call to the image tree as one text line. Returning null for the folder named in
// refuseFolder imitates an image that cannot take it.
class RecordingSink : public ImageTreeSink {
public:
    QStringList log;
    QString refuseFolder;
    // The root's name is empty, so every logged path starts with "/".
    Dir RootDir() override { return Handle(QStringLiteral("")); }
    Dir AddFolder(Dir parent, const QString& name, quint32 attributes) override {
        log << QStringLiteral("D %1/%2 %3").arg(Name(parent), name).arg(attributes, 0, 16);
        if (name == refuseFolder) return nullptr;
        return Handle(Name(parent) + QLatin1Char('/') + name);
    }
    bool AddFile(Dir parent, const FileRecord& record, quint32 discAddress, const QString& sourcePath) override {
        log << QStringLiteral("F %1/%2 %3 %4 %5")
                   .arg(Name(parent), record.Name)
                   .arg(record.Size)
                   .arg(discAddress)
                   .arg(QFileInfo(sourcePath).fileName());
        return true;
    }
    bool AddLink(Dir parent, const FileRecord& record, const QString& target) override {
        log << QStringLiteral("L %1/%2 -> %3 %4").arg(Name(parent), record.Name, target).arg(record.Posix.Mode, 0, 8);
        return true;
    }

private:
    // Each name lives in its own heap string, so the handle stays valid when the vector grows.
    // Name casts the opaque handle back to that string.
    Dir Handle(const QString& name) {
        names_.push_back(std::make_unique<QString>(name));
        return names_.back().get();
    }
    static QString Name(Dir dir) { return *static_cast<QString*>(dir); }
    std::vector<std::unique_ptr<QString>> names_;
};

// Links to a file, to a folder and to a place outside the project: followed
// (what they point to is written) unless the write keeps links, which then
// go in as links, a folder's content left behind.
TEST_F(ProjectTreeTest, LinksAreFollowedOrKeptAsTheWriteChooses) {
    MakeFile(QStringLiteral("A/real.txt"), 3);
    MakeFile(QStringLiteral("A/Sub/in.txt"), 2);
    MakeFile(QStringLiteral("Outside/far.txt"), 7);
    // file-link and folder-link hold relative targets; far-link holds an absolute path outside the
    // folder added to the project.
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(dir_.filePath("A/file-link")).constData()), 0);
    ASSERT_EQ(::symlink("Sub", QFile::encodeName(dir_.filePath("A/folder-link")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir_.filePath("Outside/far.txt")).constData(),
                        QFile::encodeName(dir_.filePath("A/far-link")).constData()),
              0);
    tree_->AddFiles({dir_.filePath("A")});

    // Followed links are written as what they point to, under the link's own name. folder-link
    // becomes a folder with in.txt, and far-link becomes a 7-byte file. Every file is logged at
    // disc address 0.
    RecordingSink follow;
    EXPECT_TRUE(tree_->AddFilesToCD(follow));
    // In the project's order: folders first, then files, by name.
    EXPECT_EQ(follow.log, (QStringList{"D /A 10", "D /A/folder-link 10", "F /A/folder-link/in.txt 2 0 in.txt",
                                       "D /A/Sub 10", "F /A/Sub/in.txt 2 0 in.txt", "F /A/far-link 7 0 far-link",
                                       "F /A/file-link 3 0 file-link", "F /A/real.txt 3 0 real.txt"}));

    RecordingSink keep;
    // keepLinks is not declared in RecordingSink, so it comes from ImageTreeSink. With it set,
    // each link is logged with its target text exactly as given to symlink, and Sub's content
    // under folder-link is not written.
    keep.keepLinks = true;
    EXPECT_TRUE(tree_->AddFilesToCD(keep));
    EXPECT_EQ(keep.log,
              (QStringList{"D /A 10", "L /A/folder-link -> Sub 120777", "D /A/Sub 10", "F /A/Sub/in.txt 2 0 in.txt",
                           "L /A/far-link -> " + dir_.filePath("Outside/far.txt") + " 120777",
                           "L /A/file-link -> real.txt 120777", "F /A/real.txt 3 0 real.txt"}));
}

TEST_F(ProjectTreeTest, AddFilesToCDCopiesOwnNodesOnly) {
    MakeFile(QStringLiteral("A/B/c.txt"), 3);
    MakeFile(QStringLiteral("A/d.txt"), 4);
    MakeFile(QStringLiteral("e.txt"), 5);
    tree_->AddFiles({dir_.filePath("A"), dir_.filePath("e.txt")});
    ASSERT_TRUE(tree_->ReloadCD(true));

    RecordingSink sink;
    // The disc nodes Old and zz readme.txt loaded just before do not reach the sink.
    EXPECT_TRUE(tree_->AddFilesToCD(sink));
    EXPECT_EQ(sink.log, (QStringList{"D /A 10", "D /A/B 10", "F /A/B/c.txt 3 0 c.txt", "F /A/d.txt 4 0 d.txt",
                                     "F /e.txt 5 0 e.txt"}));

    // A folder the image tree refuses takes its content with it.
    RecordingSink full;
    full.refuseFolder = QStringLiteral("B");
    // The refused B is still logged as an attempt, its c.txt is skipped, and the remaining nodes
    // are written. The whole call then returns false.
    EXPECT_FALSE(tree_->AddFilesToCD(full));
    EXPECT_EQ(full.log, (QStringList{"D /A 10", "D /A/B 10", "F /A/d.txt 4 0 d.txt", "F /e.txt 5 0 e.txt"}));
}

TEST_F(ProjectTreeTest, ModelShape) {
    MakeFile(QStringLiteral("A/B/c.txt"));
    tree_->AddFiles({dir_.filePath("A")});
    // The model has a single top-level row, the root, shown with the volume name; project nodes
    // hang below it.
    EXPECT_EQ(tree_->rowCount(), 1);
    const QModelIndex root = tree_->index(0, 0);
    EXPECT_EQ(root.data().toString(), tree_->VolumeName());
    EXPECT_EQ(tree_->rowCount(root), 1);
    const QModelIndex a = tree_->index(0, 0, root);
    EXPECT_EQ(a.data().toString(), "A");
    EXPECT_EQ(tree_->parent(a), root);
    EXPECT_FALSE(tree_->parent(root).isValid());
    EXPECT_EQ(tree_->data(a, ProjectTree::KindRole).toChar(), QChar(u'0'));
    // The root can be renamed and dropped onto but not dragged; a file can be dragged but takes no
    // drops.
    EXPECT_TRUE(tree_->flags(root) & Qt::ItemIsEditable);
    EXPECT_FALSE(tree_->flags(root) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(tree_->flags(root) & Qt::ItemIsDropEnabled);
    const QModelIndex c = tree_->index(0, 0, tree_->index(0, 0, a));
    EXPECT_EQ(c.data().toString(), "c.txt");
    EXPECT_FALSE(tree_->flags(c) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(tree_->flags(c) & Qt::ItemIsDragEnabled);
    // SourcePathRole gives the file's full path on disc.
    EXPECT_EQ(tree_->data(c, ProjectTree::SourcePathRole).toString(), dir_.filePath("A/B/c.txt"));
}

}  // namespace
