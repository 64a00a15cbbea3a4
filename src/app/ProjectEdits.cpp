// The commands that change the project: adding from disk, creating,
// removing, clearing, renaming and moving nodes, and the name rules they share.
#include "app/ProjectTree.h"

#include "app/AppPort.h"
#include "app/FolderScanner.h"
#include "app/Texts.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_set>

namespace corvana::app {

namespace {

// Characters IsValidName refuses, on top of control characters.
const QString kInvalidNameChars = QStringLiteral("\\/:*<>\"|?");
// Counted in UTF-16 units by CutVolumeName.
constexpr int kVolumeNameLength = 32;
// How many names a refusal message lists before it only counts the rest.
constexpr int kListedRefusals = 10;

}  // namespace

QString CutVolumeName(const QString& name) {
    qsizetype n = std::min<qsizetype>(kVolumeNameLength, name.size());
    // Steps back so a surrogate pair is never split: with a high surrogate at index 31 of a
    // 40-unit name, 31 units are kept.
    if (n > 0 && n < name.size() && name.at(n - 1).isHighSurrogate()) --n;
    // Trimming after the cut may leave an empty name, which TreeView1Edited and mToNameClick
    // refuse.
    return name.left(n).trimmed();
}

// ---------------------------------------------------------------- names

bool ProjectTree::IsValidName(const QString& name) {
    if (name.trimmed().isEmpty()) return false;
    // Names a reader takes for the folder itself or its parent.
    if (name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return kInvalidNameChars.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

// So "Readme" and "README" clash, while "Ä" and "ä" do not.
bool ProjectTree::SameName(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        // Only the Latin letters A-Z are compared without regard to case.
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Cut nodes are ignored and only nodes of the given kind are compared, so a file and a folder may
// share a name; a null parent has no children.
bool ProjectTree::ChildExists(const QString& name, const ProjectNode* parent, QChar kind) {
    if (!parent) return false;
    return std::any_of(parent->children_.begin(), parent->children_.end(), [&](const auto& child) {
        return !child->cut_ && child->cat_.Kind == kind && SameName(child->text_, name);
    });
}

// ---------------------------------------------------------------- adding

ProjectNode* ProjectTree::AdditionTarget() const {
    // With nothing or a cut node selected, items go to the root; a selected file adds beside
    // itself, and a folder or the root adds into itself.
    ProjectNode* s = selected_;
    if (!s || s->cut_) return root_.get();
    if (s->IsFile()) return s->parent_;
    return s;
}

bool ProjectTree::AddFiles(const QStringList& paths) {
    BusyScope busy(port_);
    if (port_) port_->ProcessEvents();
    ProjectNode* target = AdditionTarget();
    FolderScanner::Room room;
    // The scanner's room is what the project limits leave after the nodes already in the project,
    // so its limits hold for the whole project.
    room.entries -= counters_.fileCount + counters_.folderCount;
    room.folders -= counters_.folderCount;
    FolderScanner scanner(room, scanHook_);
    // Everything is found first and goes into the tree at the end, so that a
    // cancelled scan leaves the project as it was.
    ProjectNode staged;
    bool sortRecursively = false;

    for (const QString& given : paths) {
        if (given.isEmpty()) continue;
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        const FileStat st = StatPath(path);
        if (st.kind == FileKind::Directory) {
            // A folder that IsPseudoFileSystem accepts is skipped with no left-out entry.
            if (IsPseudoFileSystem(path)) continue;
            // "/" keeps its single slash.
            const QString folderPath = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            if (isDriveRoot_(path)) {
                // A drive: its content goes straight into the target.
                ProjectNode collector;
                scanner.AddContent(folderPath, st, &collector, {target, &staged});
                // collector goes out of scope with this block, so it is rehomed to staged before
                // its children move there.
                scanner.Rehome(&collector, &staged);
                for (auto& child : collector.children_) staged.children_.push_back(std::move(child));
                sortRecursively = true;
            } else {
                const QString name = st.record.Name;
                // A folder whose name is already in the target or already staged is skipped, with
                // no left-out entry.
                if (ChildExists(name, target, QChar(kKindFolder)) || ChildExists(name, &staged, QChar(kKindFolder)))
                    continue;
                if (ProjectNode* folder = scanner.AddFolder(folderPath, st, &staged))
                    SortNode(folder, true, Collator());
            }
        } else {
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (ChildExists(name, target, QChar(kKindFile)) || ChildExists(name, &staged, QChar(kKindFile))) continue;
            scanner.AddFile(path, &staged);
        }
        if (scanner.Cancelled()) break;
    }
    if (scanner.Cancelled()) {
        if (port_) port_->ProcessEvents();
        // staged is dropped with everything scanned, and no counter or left-out list changes.
        return false;
    }

    InsertChildren(target, std::move(staged.children_));
    // Counters grow by what the scanner added only once the nodes are in the tree.
    counters_.folderCount += scanner.Added().folderCount;
    counters_.fileCount += scanner.Added().fileCount;
    counters_.totalBytes += scanner.Added().totalBytes;
    LeftOutList found;
    // What would have gone straight into the target is kept with it.
    scanner.Rehome(&staged, target);
    for (const FolderScanner::LeftOutAt& at : scanner.LeftOut()) {
        // leftOut_ keeps each entry with its folder, so removing that folder later drops the
        // entry; found holds only this call's entries, for the message.
        leftOut_.push_back(at);
        found.push_back(at.entry);
    }

    // Recursive sorting is needed only after a drive's content was merged; added folders were
    // sorted when scanned.
    SortChildren(target, sortRecursively);
    SetExpandedState(root_.get(), true, true);
    RequestRefresh();
    if (port_) port_->ProcessEvents();
    ShowLeftOut(found);
    return true;
}

LeftOutList ProjectTree::LeftOut() const {
    LeftOutList list;
    list.reserve(leftOut_.size());
    for (const auto& at : leftOut_) list.push_back(at.entry);
    return list;
}

void ProjectTree::ForgetLeftOut(const std::function<bool(const ProjectNode*)>& gone) {
    std::erase_if(leftOut_, [&](const FolderScanner::LeftOutAt& at) { return gone(at.folder); });
}

void ProjectTree::ShowLeftOut(const LeftOutList& leftOut) {
    if (!port_ || leftOut.empty()) return;
    // The message lists at most kListedRefusals lines and counts the rest.
    port_->ShowMessage(Texts::tr("Не добавлены в проект:\n") + LeftOutDetails(leftOut, kListedRefusals), false);
}

void ProjectTree::mAddClick() {
    if (!port_) return;
    FileDialogRequest request;
    request.filter = Texts::tr("Все файлы (*.*)|*");
    request.title = Texts::tr("Добавить файлы в проект");
    request.folder = lastFolder_;
    QStringList files;
    if (!port_->ChooseOpenFiles(request, files) || files.isEmpty()) return;
    // The next dialog opens in the folder of the first file chosen.
    lastFolder_ = QFileInfo(files.first()).absolutePath();
    AddFiles(files);
}

void ProjectTree::mAddFClick() {
    // AddFiles gets the folder the user chose, which GetLocaleFolder stored in lastFolder_.
    if (GetLocaleFolder(Texts::tr("Укажите папку для добавления в проект"), lastFolder_)) AddFiles({lastFolder_});
}

bool ProjectTree::GetLocaleFolder(const QString& title, const QString& initialFolder) {
    QString start = initialFolder;
    while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) start.chop(1);
    QString chosen;
    if (!port_ || !port_->ChooseFolder(title, start, chosen)) return false;
    // "/" is a folder like any other here (a drive root): only nothing is refused.
    if (chosen.isEmpty()) return false;
    lastFolder_ = chosen;
    return true;
}

ProjectNode* ProjectTree::mCreateFoldClick() {
    ProjectNode* target = AdditionTarget();
    const QString base = Texts::tr("Новая папка");
    QString name = base;
    // Names go base, then base 1, base 2 and so on, until none of the target's folders has the
    // name, compared as SameName does.
    for (int n = 1; ChildExists(name, target, QChar(kKindFolder)); ++n)
        name = base + QLatin1Char(' ') + QString::number(n);

    auto folder = NewNode(QChar(kKindFolder), name);
    ProjectNode* created = folder.get();
    std::vector<std::unique_ptr<ProjectNode>> one;
    one.push_back(std::move(folder));
    InsertChildren(target, std::move(one));
    SortChildren(target, false);
    // Selecting a node shows it, so its parent opens.
    SetExpandedState(target, true, true);
    Select(created);
    ++counters_.folderCount;
    RequestRefresh();
    return created;
}

// ---------------------------------------------------------------- removing

void ProjectTree::SubtractCounters(const ProjectNode* node) {
    // Only files carry bytes; a folder is counted after its subtree.
    if (node->IsFile()) {
        --counters_.fileCount;
        counters_.totalBytes -= node->cat_.FileInfo.Size;
        return;
    }
    for (const auto& child : node->children_) SubtractCounters(child.get());
    if (node->IsFolder()) --counters_.folderCount;
}

void ProjectTree::ForgetNodes(const ProjectNode* subtree) {
    // Every pointer into the subtree is cleared before the nodes are destroyed, so none of
    // selection_, selected_, dropTarget_ or the left-out list is left pointing at freed nodes.
    std::erase_if(selection_, [subtree](const ProjectNode* n) { return subtree->Contains(n); });
    if (selected_ && subtree->Contains(selected_)) selected_ = nullptr;
    if (dropTarget_ && subtree->Contains(dropTarget_)) dropTarget_ = nullptr;
    ForgetLeftOut([subtree](const ProjectNode* n) { return subtree->Contains(n); });
}

void ProjectTree::RemoveNode(ProjectNode* node) {
    ProjectNode* parent = node->parent_;
    ForgetNodes(node);
    // The row is read before erasing, since erasing destroys node.
    const int row = node->row_;
    // No row signals are sent while bulk_ is set.
    if (!bulk_) beginRemoveRows(IndexOf(parent), row, row);
    parent->children_.erase(parent->children_.begin() + row);
    // Rows after the removed one shift up and are renumbered from it.
    Renumber(parent, row);
    if (!bulk_) endRemoveRows();
}

void ProjectTree::mRemoveClick() {
    std::unordered_set<const ProjectNode*> chosen;
    for (ProjectNode* n : selection_)
        if (n && !n->IsRoot() && !n->cut_) chosen.insert(n);
    if (chosen.empty()) return;

    // A chosen node inside a chosen folder goes with the folder and is counted
    // with it, once.
    std::map<ProjectNode*, std::vector<int>> rowsByParent;
    std::unordered_set<const ProjectNode*> tops;
    for (const ProjectNode* n : chosen) {
        bool inside = false;
        // A node is skipped when any ancestor is chosen: with folder F and a file inside it both
        // selected, only F is removed, and its file is counted once through F.
        for (const ProjectNode* p = n->parent_; p && !inside; p = p->parent_) inside = chosen.count(p) != 0;
        if (inside) continue;
        rowsByParent[n->parent_].push_back(n->row_);
        tops.insert(n);
    }
    auto gone = [&tops](const ProjectNode* n) {
        for (; n; n = n->parent_)
            if (tops.count(n)) return true;
        return false;
    };
    // All references into the removed subtrees are cleared before erasing, as ForgetNodes does for
    // one node.
    std::erase_if(selection_, gone);
    ForgetLeftOut(gone);
    if (selected_ && gone(selected_)) selected_ = nullptr;
    if (dropTarget_ && gone(dropTarget_)) dropTarget_ = nullptr;

    for (auto& [parent, rows] : rowsByParent) {
        // Counters are taken while the nodes still exist.
        for (int row : rows) SubtractCounters(parent->Child(row));
        // Highest rows first, contiguous runs at once: the rows below stay valid.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (size_t i = 0; i < rows.size();) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1) ++j;
            // Rows {2, 3, 4, 7} sort to 7, 4, 3, 2 and are erased as 7 alone, then 2 to 4; first
            // is the run's lowest row and last its highest.
            const int first = rows[j], last = rows[i];
            if (!bulk_) beginRemoveRows(IndexOf(parent), first, last);
            parent->children_.erase(parent->children_.begin() + first, parent->children_.begin() + last + 1);
            Renumber(parent, first);
            if (!bulk_) endRemoveRows();
            i = j + 1;
        }
    }
    emit SelectionChanged();
    RequestRefresh();
}

void ProjectTree::mClearAllClick(bool ask) {
    if (!HasOwnNodes()) return;
    if (ask && port_ && !port_->AskYesNo(Texts::tr("Очистить весь проект?"), false)) return;
    CreateFirst();
    emit SelectionChanged();
    RequestRefresh();
    if (showCD_) SetShowCD(ReloadCD(true));
}

// ---------------------------------------------------------------- names of nodes

bool ProjectTree::TreeView1Editing(const ProjectNode* node) const {
    // Only the root and uncut folders can be renamed; files cannot.
    return node && !node->cut_ && (node->IsRoot() || node->IsFolder());
}

ProjectNode* ProjectTree::mRenamClick() const { return TreeView1Editing(selected_) ? selected_ : nullptr; }

bool ProjectTree::TreeView1Edited(ProjectNode* node, const QString& text) {
    if (!TreeView1Editing(node)) return false;
    if (node->IsRoot()) {
        // The root's text becomes the volume name, cut to 32 UTF-16 units and trimmed.
        const QString name = CutVolumeName(text);
        // An empty volume name would leave the disc without a label.
        if (name.isEmpty()) return false;
        SetVolumeName(name);
        return true;
    }

    // Folder names are trimmed, so "  Docs " is stored as "Docs".
    const QString name = text.trimmed();
    QString error;
    if (!IsValidName(name)) {
        error = Texts::tr("Недопустимое имя ") + Texts::tr("папки") + QStringLiteral(": ") + QLatin1Char('"') + name +
                QLatin1Char('"');
    } else {
        for (const auto& sibling : node->parent_->children_) {
            // Only uncut sibling folders clash; a file of the same name does not.
            if (sibling.get() != node && !sibling->cut_ && sibling->IsFolder() && SameName(sibling->text_, name)) {
                error = Texts::tr("Имя ") + QLatin1Char('"') + name + QLatin1Char('"') + Texts::tr(" уже существует.");
                break;
            }
        }
    }
    if (!error.isEmpty()) {
        // The error is shown through port_ and the edit is refused; with no port_ it is refused
        // silently.
        if (port_) port_->ShowMessage(error, true);
        return false;
    }
    node->text_ = name;
    if (!bulk_) emit dataChanged(IndexOf(node), IndexOf(node));
    return true;
}

void ProjectTree::mToNameClick() {
    const ProjectNode* node = selected_;
    if (!node || node->IsRoot()) return;
    QString name = node->text_;
    // The extension goes at the last dot: "report.final.txt" gives "Report.final".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    name = CutVolumeName(name);
    // A name that is all extension (".txt") gives nothing to take.
    if (name.isEmpty()) return;
    // A surrogate pair is upper-cased as one character, so a first letter outside the BMP is not
    // split.
    const qsizetype firstLength = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    name = locale_.toUpper(name.left(firstLength)) + name.mid(firstLength);
    SetVolumeName(name);
}

// ---------------------------------------------------------------- moving

bool ProjectTree::TreeView1DragOver(ProjectNode* target) {
    // Cleared first, so any refused drag leaves no drop target.
    dropTarget_ = nullptr;
    const ProjectNode* s = selected_;
    if (!target || !s) return false;
    // Checks only selected_: the root, a cut node, the target itself and a node already in the
    // target are refused.
    if (s->IsRoot() || s == target || s->cut_ || s->parent_ == target) return false;
    if (!target->IsRoot() && !(target->IsFolder() && !target->cut_)) return false;
    dropTarget_ = target;
    return true;
}

void ProjectTree::TreeView1EndDrag() {
    ProjectNode* target = dropTarget_;
    if (!target) return;
    const std::vector<ProjectNode*> moving = selection_;
    std::unordered_set<const ProjectNode*> moved;
    for (ProjectNode* s : moving) {
        // Each selected node is checked again, since the drag test looked only at selected_; a
        // node containing the target would otherwise be moved into its own subtree.
        if (!s || s->IsRoot() || s->cut_ || s->Contains(target) || s->parent_ == target) continue;
        // A name clash with a node of the same kind in the target skips the node silently.
        if (ChildExists(s->text_, target, s->cat_.Kind)) continue;
        ProjectNode* from = s->parent_;
        const int row = s->row_;
        // The destination row is the target's end; sorting comes after all moves.
        if (!bulk_) beginMoveRows(IndexOf(from), row, row, IndexOf(target), target->ChildCount());
        // Ownership moves from the old parent's vector to the target's, so the node object and its
        // subtree keep their addresses.
        std::unique_ptr<ProjectNode> taken = std::move(from->children_[static_cast<size_t>(row)]);
        from->children_.erase(from->children_.begin() + row);
        taken->parent_ = target;
        target->children_.push_back(std::move(taken));
        Renumber(from, row);
        Renumber(target, target->ChildCount() - 1);
        if (!bulk_) endMoveRows();
        moved.insert(s);
        if (selected_ == s) selected_ = nullptr;
    }
    // Moved nodes leave the selection; nodes that were skipped stay selected.
    std::erase_if(selection_, [&moved](const ProjectNode* n) { return moved.count(n) != 0; });
    SortChildren(target, false);
    dropTarget_ = nullptr;
    emit SelectionChanged();
}

}  // namespace corvana::app
