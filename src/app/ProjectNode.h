// One node of the project: the volume root, a folder or a file, the project's
// own or greyed content of the disc's last session.
#pragma once

#include <QChar>
#include <QString>

#include <memory>
#include <vector>

#include "app/FileRecord.h"

namespace corvana::app {

// Node kinds.
inline constexpr char16_t kKindRoot = u'-';
inline constexpr char16_t kKindFolder = u'0';
inline constexpr char16_t kKindFile = u'1';

// Image indexes of the nodes.
enum NodeImage {
    kImageRoot = 0,
    kImageFolder = 1,
    kImageFile = 2,
    kImageFolderOpen = 15,
    kImageDiscFolder = 26,
    kImageDiscFile = 27,
    kImageDiscFolderOpen = 28,
};

// The project node record.
struct PCat {
    QChar Kind = QChar(kKindRoot);
    // Files: the source's folder, ending in "/" (one string shared by the
    // files added from the same folder: a project holds up to 600,000 files).
    // Disc files: the media name, "\" and the ISO 9660 name. Folders: the
    // path of the symbolic link they were reached by, else empty, as for the root.
    QString SourceFolder;
    // Files: the listing's record at the time the file was added; its name is
    // the source's. Disc files: size and date only. Folders and the root: all zero.
    FileRecord FileInfo;

    // Files: full path of the source file. Disc files: the media name, "\"
    // and the ISO 9660 name. Folders and the root: empty.
    QString SourcePath() const { return SourceFolder + FileInfo.Name; }
};

class ProjectNode {
public:
    const QString& Text() const { return text_; }
    const PCat& Cat() const { return cat_; }
    QChar Kind() const { return cat_.Kind; }
    bool IsRoot() const { return parent_ == nullptr; }
    bool IsFolder() const { return cat_.Kind == QChar(kKindFolder); }
    bool IsFile() const { return cat_.Kind == QChar(kKindFile); }
    // A disc node (the tree view's "cut" state, drawn greyed).
    bool IsDisc() const { return cut_; }
    bool Expanded() const { return expanded_; }
    int ImageIndex() const;

    ProjectNode* Parent() const { return parent_; }
    int ChildCount() const { return static_cast<int>(children_.size()); }
    ProjectNode* Child(int i) const { return children_[static_cast<size_t>(i)].get(); }
    int Row() const { return row_; }
    // 0 for the root, 1 for its children, ...
    int Level() const;
    // True when node lies in this node's subtree (this node included).
    bool Contains(const ProjectNode* node) const;

private:
    friend class ProjectTree;
    friend class FolderScanner;

    QString text_;
    PCat cat_;
    bool cut_ = false;
    bool expanded_ = false;
    int row_ = 0;
    ProjectNode* parent_ = nullptr;
    std::vector<std::unique_ptr<ProjectNode>> children_;
};

}  // namespace corvana::app
