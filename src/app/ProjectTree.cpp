#include "app/ProjectTree.h"

#include "app/AppPort.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_set>

namespace corvana::app {

const char* const ProjectTree::kMimeType = "application/x-corvana-project-nodes";

namespace {

const QString kInvalidNameChars = QStringLiteral("\\/:*<>\"|?");
constexpr int kVolumeNameLength = 32;
// How many names a refusal message lists before it only counts the rest.
constexpr int kListedRefusals = 10;

QString FolderOf(const QString& path, QChar separator) {
    const qsizetype at = path.lastIndexOf(separator);
    if (at < 0) return QString();
    return at == 0 ? path.left(1) : path.left(at);
}

// The long time format without the time zone that Qt's long formats carry.
QString LongTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return format.trimmed();
}

QCollator MakeCollator(const QLocale& locale) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(true);
    collator.setNumericMode(false);
    return collator;
}

}  // namespace

struct ProjectTree::Refusals {
    QStringList tooLarge;  // 4 GiB or more
    QStringList badNames;  // names the file system holds in another encoding
};

// ---------------------------------------------------------------- nodes

int ProjectNode::ImageIndex() const {
    if (IsRoot()) return kImageRoot;
    if (IsFile()) return cut_ ? kImageDiscFile : kImageFile;
    if (cut_) return expanded_ ? kImageDiscFolderOpen : kImageDiscFolder;
    return expanded_ ? kImageFolderOpen : kImageFolder;
}

int ProjectNode::Level() const {
    int level = 0;
    for (const ProjectNode* p = parent_; p; p = p->parent_) ++level;
    return level;
}

bool ProjectNode::Contains(const ProjectNode* node) const {
    for (; node; node = node->parent_)
        if (node == this) return true;
    return false;
}

QString CutVolumeName(const QString& name) {
    qsizetype n = std::min<qsizetype>(kVolumeNameLength, name.size());
    if (n > 0 && n < name.size() && name.at(n - 1).isHighSurrogate()) --n;
    return name.left(n).trimmed();
}

// ---------------------------------------------------------------- life

ProjectTree::ProjectTree(AppPort* port, QObject* parent)
    : QAbstractItemModel(parent), port_(port), today_([] { return QDate::currentDate(); }), isDriveRoot_(&IsMountRoot) {
    CreateFirst();
}

ProjectTree::~ProjectTree() = default;

std::unique_ptr<ProjectNode> ProjectTree::NewNode(QChar kind, const QString& text) const {
    auto node = std::make_unique<ProjectNode>();
    node->cat_.Kind = kind;
    node->text_ = text;
    return node;
}

void ProjectTree::CreateFirst() {
    if (!bulk_) beginResetModel();
    selection_.clear();
    selected_ = nullptr;
    dropTarget_ = nullptr;
    root_ = NewNode(QChar(kKindRoot), locale_.toString(today_(), QStringLiteral("dd MMM yyyy")));
    root_->expanded_ = true;  // the root never collapses
    counters_ = ProjectCounters();
    if (!bulk_) endResetModel();
    emit VolumeNameChanged(root_->text_);
}

void ProjectTree::SetVolumeName(const QString& name) {
    root_->text_ = name;
    if (!bulk_) emit dataChanged(IndexOf(root_.get()), IndexOf(root_.get()));
    emit VolumeNameChanged(name);
}

bool ProjectTree::HasOwnNodes() const {
    return std::any_of(root_->children_.begin(), root_->children_.end(),
                       [](const auto& child) { return !child->cut_; });
}

void ProjectTree::SetShowCD(bool show) {
    if (showCD_ == show) return;
    showCD_ = show;
    emit ShowCDChanged(show);
}

void ProjectTree::Select(ProjectNode* node) {
    selection_.clear();
    if (node) selection_.push_back(node);
    selected_ = node;
    emit SelectionChanged();
}

void ProjectTree::SetSelection(const std::vector<ProjectNode*>& nodes, ProjectNode* current) {
    selection_ = nodes;
    selected_ = current;
}

ProjectNode* ProjectTree::FindNode(const QString& path) const {
    ProjectNode* node = root_.get();
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        ProjectNode* next = nullptr;
        for (const auto& child : node->children_)
            if (child->text_ == part) {
                next = child.get();
                break;
            }
        if (!next) return nullptr;
        node = next;
    }
    return node;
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

bool ProjectTree::ChildExists(const QString& name, const ProjectNode* parent, QChar kind) {
    if (!parent) return false;
    return std::any_of(parent->children_.begin(), parent->children_.end(), [&](const auto& child) {
        return !child->cut_ && child->cat_.Kind == kind && SameName(child->text_, name);
    });
}

// ---------------------------------------------------------------- adding

ProjectNode* ProjectTree::AdditionTarget() const {
    ProjectNode* s = selected_;
    if (!s || s->cut_) return root_.get();
    if (s->IsFile()) return s->parent_;
    return s;
}

void ProjectTree::AddFiles(const QStringList& paths) {
    BusyScope busy(port_);
    if (port_) port_->ProcessEvents();
    ProjectNode* target = AdditionTarget();
    Refusals refusals;
    bool sortRecursively = false;

    for (const QString& given : paths) {
        if (given.isEmpty()) continue;
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        const FileStat st = StatPath(path);
        std::vector<std::pair<dev_t, ino_t>> ancestors;
        if (st.kind == FileKind::Directory) {
            if (IsPseudoFileSystem(path)) continue;
            ancestors.emplace_back(st.device, st.inode);
            const QString folderPath = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            if (isDriveRoot_(path)) {
                // A drive: its content goes straight into the target.
                ProjectNode collector;
                ScanFolder(folderPath, &collector, refusals, ancestors, target);
                InsertChildren(target, std::move(collector.children_));
                sortRecursively = true;
                continue;
            }
            const QString name = st.record.Name;
            if (ChildExists(name, target, QChar(kKindFolder))) continue;
            auto folder = NewNode(QChar(kKindFolder), name);
            ++counters_.folderCount;
            ScanFolder(folderPath, folder.get(), refusals, ancestors, nullptr);
            SortNode(folder.get(), true, MakeCollator(locale_));
            std::vector<std::unique_ptr<ProjectNode>> one;
            one.push_back(std::move(folder));
            InsertChildren(target, std::move(one));
        } else {
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (ChildExists(name, target, QChar(kKindFile))) continue;
            ProjectNode collector;
            ScanFolder(path, &collector, refusals, ancestors, nullptr);
            InsertChildren(target, std::move(collector.children_));
        }
    }

    SortChildren(target, sortRecursively);
    SetExpandedState(root_.get(), true, true);
    RequestRefresh();
    if (port_) port_->ProcessEvents();
    ShowRefusals(refusals);
}

void ProjectTree::ScanFolder(const QString& path, ProjectNode* node, Refusals& refusals,
                             std::vector<std::pair<dev_t, ino_t>>& ancestors, const ProjectNode* existing) {
    auto addFile = [&](const QString& fullPath, const FileStat& st) {
        if (existing && ChildExists(st.record.Name, existing, QChar(kKindFile))) return;
        if (st.record.Size > kMaxFileSize) {
            refusals.tooLarge << fullPath;
            return;
        }
        auto file = NewNode(QChar(kKindFile), st.record.Name);
        file->cat_.SourcePath = fullPath;
        file->cat_.FileInfo = st.record;
        file->parent_ = node;
        node->children_.push_back(std::move(file));
        ++counters_.fileCount;
        counters_.totalBytes += st.record.Size;
    };

    if (!path.endsWith(QLatin1Char('/'))) {
        // A single file; anything else at that path adds nothing.
        const FileStat st = StatPath(path);
        if (st.kind == FileKind::Regular) addFile(path, st);
        return;
    }

    // The names are read first so that no directory stays open during the
    // recursion: a deep tree would otherwise run out of descriptors.
    std::vector<QByteArray> names;
    if (DIR* dir = ::opendir(QFile::encodeName(path).constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }

    for (const QByteArray& raw : names) {
        const QString name = QFile::decodeName(raw);
        const QString fullPath = path + name;
        if (QFile::encodeName(name) != raw) {
            // The path could not be opened again at writing time.
            refusals.badNames << QFile::decodeName(QFile::encodeName(path) + raw);
            continue;
        }
        const FileStat st = StatPath(fullPath, name);
        switch (st.kind) {
        case FileKind::Directory: {
            if (name == QLatin1String("RECYCLED") && (st.record.Attributes & kAttrSystem)) break;
            const auto id = std::make_pair(st.device, st.inode);
            // A link back to a folder being scanned would never end.
            if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) break;
            if (st.device != ancestors.back().first && IsPseudoFileSystem(fullPath)) break;
            if (existing && ChildExists(name, existing, QChar(kKindFolder))) break;
            auto folder = NewNode(QChar(kKindFolder), name);
            ++counters_.folderCount;
            ancestors.push_back(id);
            ScanFolder(fullPath + QLatin1Char('/'), folder.get(), refusals, ancestors, nullptr);
            ancestors.pop_back();
            folder->parent_ = node;
            node->children_.push_back(std::move(folder));
            break;
        }
        case FileKind::Regular:
            addFile(fullPath, st);
            break;
        case FileKind::Other:    // devices, pipes, sockets: no data to write
        case FileKind::Missing:  // a dangling link
            break;
        }
    }
}

void ProjectTree::ShowRefusals(const Refusals& refusals) {
    if (!port_) return;
    auto listed = [](const QString& heading, const QStringList& paths) {
        QString text = heading;
        for (qsizetype i = 0; i < paths.size() && i < kListedRefusals; ++i) text += QLatin1Char('\n') + paths[i];
        if (paths.size() > kListedRefusals)
            text += QStringLiteral("\n... и ещё %1").arg(paths.size() - kListedRefusals);
        return text;
    };
    QStringList parts;
    if (!refusals.tooLarge.isEmpty())
        parts << listed(QStringLiteral("Файлы размером 4 ГБ и больше не могут быть записаны и не добавлены:"),
                        refusals.tooLarge);
    if (!refusals.badNames.isEmpty())
        parts << listed(QStringLiteral("Имена этих файлов не в кодировке UTF-8, файлы не добавлены:"),
                        refusals.badNames);
    if (!parts.isEmpty()) port_->ShowMessage(parts.join(QStringLiteral("\n\n")), false);
}

void ProjectTree::InsertChildren(ProjectNode* parent, std::vector<std::unique_ptr<ProjectNode>> nodes) {
    if (nodes.empty()) return;
    const int first = parent->ChildCount();
    const int last = first + static_cast<int>(nodes.size()) - 1;
    if (!bulk_) beginInsertRows(IndexOf(parent), first, last);
    for (auto& node : nodes) {
        node->parent_ = parent;
        parent->children_.push_back(std::move(node));
    }
    Renumber(parent, first);
    if (!bulk_) endInsertRows();
}

void ProjectTree::mAddClick() {
    if (!port_) return;
    FileDialogRequest request;
    request.filter = QStringLiteral("Все файлы (*.*)|*");
    request.title = QStringLiteral("Добавить файлы в проект");
    request.folder = lastFolder_;
    QStringList files;
    if (!port_->ChooseOpenFiles(request, files) || files.isEmpty()) return;
    lastFolder_ = QFileInfo(files.first()).absolutePath();
    AddFiles(files);
}

void ProjectTree::mAddFClick() {
    if (GetLocaleFolder(QStringLiteral("Укажите папку для добавления в проект"), lastFolder_)) AddFiles({lastFolder_});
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
    const QString base = QStringLiteral("Новая папка");
    QString name = base;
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
    if (node->IsFile()) {
        --counters_.fileCount;
        counters_.totalBytes -= node->cat_.FileInfo.Size;
        return;
    }
    for (const auto& child : node->children_) SubtractCounters(child.get());
    if (node->IsFolder()) --counters_.folderCount;
}

void ProjectTree::ForgetNodes(const ProjectNode* subtree) {
    std::erase_if(selection_, [subtree](const ProjectNode* n) { return subtree->Contains(n); });
    if (selected_ && subtree->Contains(selected_)) selected_ = nullptr;
    if (dropTarget_ && subtree->Contains(dropTarget_)) dropTarget_ = nullptr;
}

void ProjectTree::RemoveNode(ProjectNode* node) {
    ProjectNode* parent = node->parent_;
    ForgetNodes(node);
    const int row = node->row_;
    if (!bulk_) beginRemoveRows(IndexOf(parent), row, row);
    parent->children_.erase(parent->children_.begin() + row);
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
    std::erase_if(selection_, gone);
    if (selected_ && gone(selected_)) selected_ = nullptr;
    if (dropTarget_ && gone(dropTarget_)) dropTarget_ = nullptr;

    for (auto& [parent, rows] : rowsByParent) {
        for (int row : rows) SubtractCounters(parent->Child(row));
        // Highest rows first, contiguous runs at once: the rows below stay valid.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (size_t i = 0; i < rows.size();) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1) ++j;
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
    if (ask && port_ && !port_->AskYesNo(QStringLiteral("Очистить весь проект?"), false)) return;
    CreateFirst();
    emit SelectionChanged();
    RequestRefresh();
    if (showCD_) SetShowCD(ReloadCD(true));
}

// ---------------------------------------------------------------- names of nodes

bool ProjectTree::TreeView1Editing(const ProjectNode* node) const {
    return node && !node->cut_ && (node->IsRoot() || node->IsFolder());
}

ProjectNode* ProjectTree::mRenamClick() const { return TreeView1Editing(selected_) ? selected_ : nullptr; }

bool ProjectTree::TreeView1Edited(ProjectNode* node, const QString& text) {
    if (!TreeView1Editing(node)) return false;
    if (node->IsRoot()) {
        const QString name = CutVolumeName(text);
        // An empty volume name would leave the disc without a label.
        if (name.isEmpty()) return false;
        SetVolumeName(name);
        return true;
    }

    const QString name = text.trimmed();
    QString error;
    if (!IsValidName(name)) {
        error = QStringLiteral("Недопустимое имя ") + QStringLiteral("папки") + QStringLiteral(": ") +
                QLatin1Char('"') + name + QLatin1Char('"');
    } else {
        for (const auto& sibling : node->parent_->children_) {
            if (sibling.get() != node && !sibling->cut_ && sibling->IsFolder() && SameName(sibling->text_, name)) {
                error = QStringLiteral("Имя ") + QLatin1Char('"') + name + QLatin1Char('"') +
                        QStringLiteral(" уже существует.");
                break;
            }
        }
    }
    if (!error.isEmpty()) {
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
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    name = CutVolumeName(name);
    // A name that is all extension (".txt") gives nothing to take.
    if (name.isEmpty()) return;
    const qsizetype firstLength = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    name = locale_.toUpper(name.left(firstLength)) + name.mid(firstLength);
    SetVolumeName(name);
}

// ---------------------------------------------------------------- expansion

void ProjectTree::SetExpandedState(ProjectNode* node, bool expanded, bool tellViews) {
    if (node->IsRoot()) expanded = true;
    const bool changed = node->expanded_ != expanded;
    node->expanded_ = expanded;
    if (changed && !bulk_) {
        const QModelIndex index = IndexOf(node);
        emit dataChanged(index, index, {ImageIndexRole, Qt::DecorationRole});
    }
    if (tellViews && !bulk_) emit ExpandRequested(IndexOf(node), expanded);
}

void ProjectTree::EmitExpansion(ProjectNode* node) {
    if (node->expanded_ && !node->children_.empty()) emit ExpandRequested(IndexOf(node), true);
    for (const auto& child : node->children_) EmitExpansion(child.get());
}

bool ProjectTree::TreeView1Expanding(const ProjectNode* node) const {
    // The remembered drop target stays as it is while the pointer rests on it.
    return node && node != dropTarget_;
}

bool ProjectTree::TreeView1Collapsing(const ProjectNode* node) const { return node && !node->IsRoot(); }

void ProjectTree::TreeView1Expanded(ProjectNode* node) {
    if (node) SetExpandedState(node, true, false);
}

void ProjectTree::TreeView1Collapsed(ProjectNode* node) {
    if (node) SetExpandedState(node, false, false);
}

void ProjectTree::mExpandClick() {
    std::function<void(ProjectNode*)> expand = [&](ProjectNode* node) {
        if (!node->children_.empty()) SetExpandedState(node, true, true);
        for (const auto& child : node->children_) expand(child.get());
    };
    expand(root_.get());
}

void ProjectTree::mCollapsClick() {
    std::function<void(ProjectNode*)> collapse = [&](ProjectNode* node) {
        for (const auto& child : node->children_) collapse(child.get());
        if (!node->IsRoot()) SetExpandedState(node, false, true);
    };
    collapse(root_.get());
}

void ProjectTree::CollapseToRoot() {
    mCollapsClick();
    SetExpandedState(root_.get(), true, true);
    Select(root_.get());
}

// ---------------------------------------------------------------- moving

bool ProjectTree::TreeView1DragOver(ProjectNode* target) {
    dropTarget_ = nullptr;
    const ProjectNode* s = selected_;
    if (!target || !s) return false;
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
        if (!s || s->IsRoot() || s->cut_ || s->Contains(target) || s->parent_ == target) continue;
        if (ChildExists(s->text_, target, s->cat_.Kind)) continue;
        ProjectNode* from = s->parent_;
        const int row = s->row_;
        if (!bulk_) beginMoveRows(IndexOf(from), row, row, IndexOf(target), target->ChildCount());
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
    std::erase_if(selection_, [&moved](const ProjectNode* n) { return moved.count(n) != 0; });
    SortChildren(target, false);
    dropTarget_ = nullptr;
    emit SelectionChanged();
}

// ---------------------------------------------------------------- panels

FileInfoPanel ProjectTree::TreeView1Change() const {
    FileInfoPanel panel;
    const ProjectNode* node = selected_;
    if (!node || !node->IsFile()) return panel;
    const FileRecord& info = node->cat_.FileInfo;
    panel.size = FormatSize(static_cast<double>(info.Size), SizeUnit::Bytes, true, locale_);
    const QDateTime when = LocalFromDosDateTime(info.DosDateTime);
    if (when.isValid())
        panel.time = locale_.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                     locale_.toString(when.time(), LongTimeFormat(locale_));
    // A disc file's path is the media name, "\" and its ISO name.
    panel.folder = FolderOf(node->cat_.SourcePath, node->cut_ ? QLatin1Char('\\') : QLatin1Char('/'));
    return panel;
}

TreeActionStates ProjectTree::PopupMenu2Popup() const {
    TreeActionStates states;
    const ProjectNode* node = selected_;
    if (!node) return states;
    states.rename = !node->IsFile() && !node->cut_;
    states.toDiskName = !node->IsRoot();
    states.property = node->IsFile() && !node->cut_;
    return states;
}

// ---------------------------------------------------------------- order

int ProjectTree::TreeView1Compare(const ProjectNode* a, const ProjectNode* b) const {
    if (a->cut_ != b->cut_) return a->cut_ ? -1 : 1;
    if (a->cat_.Kind != b->cat_.Kind) return a->cat_.Kind < b->cat_.Kind ? -1 : 1;
    const int byName = MakeCollator(locale_).compare(a->text_, b->text_);
    if (byName != 0) return byName;
    // Names the collation counts as equal still get one fixed order.
    return a->text_.compare(b->text_);
}

void ProjectTree::SortNode(ProjectNode* node, bool recursive, const QCollator& collator) {
    auto& children = node->children_;
    if (children.size() > 1) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(children.size());
        for (const auto& child : children) keys.push_back(collator.sortKey(child->text_));
        std::vector<size_t> order(children.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            const ProjectNode* a = children[x].get();
            const ProjectNode* b = children[y].get();
            if (a->cut_ != b->cut_) return a->cut_;
            if (a->cat_.Kind != b->cat_.Kind) return a->cat_.Kind < b->cat_.Kind;
            const int byName = keys[x].compare(keys[y]);
            if (byName != 0) return byName < 0;
            return a->text_.compare(b->text_) < 0;
        });
        std::vector<std::unique_ptr<ProjectNode>> sorted;
        sorted.reserve(children.size());
        for (size_t i : order) sorted.push_back(std::move(children[i]));
        children = std::move(sorted);
        Renumber(node);
    }
    if (recursive)
        for (const auto& child : children) SortNode(child.get(), true, collator);
}

void ProjectTree::SortChildren(ProjectNode* node, bool recursive) {
    const QCollator collator = MakeCollator(locale_);
    if (bulk_) {
        SortNode(node, recursive, collator);
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    SortNode(node, recursive, collator);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        ProjectNode* n = NodeOf(index);
        to << (n ? createIndex(n->row_, index.column(), n) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ProjectTree::Renumber(ProjectNode* parent, int from) {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < parent->children_.size(); ++i)
        parent->children_[i]->row_ = static_cast<int>(i);
}

// ---------------------------------------------------------------- disc content

void ProjectTree::AddDiscEntries(ProjectNode* parent, const std::vector<DiscEntry>& entries, const QString& mediaName) {
    for (const DiscEntry& entry : entries) {
        auto node = NewNode(QChar(entry.isDirectory ? kKindFolder : kKindFile), entry.longName);
        node->cut_ = true;
        if (entry.isDirectory) {
            AddDiscEntries(node.get(), entry.children, mediaName);
        } else {
            node->cat_.FileInfo.Size = entry.size;
            node->cat_.FileInfo.DosDateTime = entry.dosDateTime;
            node->cat_.SourcePath = mediaName + QLatin1Char('\\') + entry.isoName;
        }
        node->parent_ = parent;
        parent->children_.push_back(std::move(node));
    }
    Renumber(parent);
}

bool ProjectTree::ReloadCD(bool show) {
    BusyScope busy(port_);
    Select(nullptr);
    for (int i = root_->ChildCount(); i-- > 0;)
        if (root_->Child(i)->cut_) RemoveNode(root_->Child(i));

    bool shown = true;
    if (show) {
        const QString kept = port_ ? port_->Status() : QString();
        DiscContent content;
        if (discSource_ && discSource_->ReadLastSession(content)) {
            ProjectNode collector;
            AddDiscEntries(&collector, content.entries, content.mediaName);
            InsertChildren(root_.get(), std::move(collector.children_));
            SetExpandedState(root_.get(), true, true);
            if (port_) port_->SetStatus(kept);
        } else {
            shown = false;
        }
    }
    SortChildren(root_.get(), true);
    Select(root_.get());
    RequestRefresh();
    return shown;
}

bool ProjectTree::CopyToImage(const ProjectNode* node, ImageTreeSink& sink, ImageTreeSink::Dir dir) const {
    if (node->IsFile()) return sink.AddFile(dir, node->cat_.FileInfo, 0, node->cat_.SourcePath);
    ImageTreeSink::Dir folder = sink.AddFolder(dir, node->text_, kAttrDirectory);
    // At a limit of the image tree the folder's content is left out.
    if (!folder) return false;
    bool all = true;
    for (const auto& child : node->children_) all = CopyToImage(child.get(), sink, folder) && all;
    return all;
}

bool ProjectTree::AddFilesToCD(ImageTreeSink& sink) const {
    ImageTreeSink::Dir root = sink.RootDir();
    bool all = true;
    for (const auto& child : root_->children_)
        if (!child->cut_) all = CopyToImage(child.get(), sink, root) && all;
    return all;
}

// ---------------------------------------------------------------- project file support

void ProjectTree::BeginBulkChange() {
    if (bulk_++ == 0) beginResetModel();
}

void ProjectTree::EndBulkChange() {
    if (bulk_ == 0 || --bulk_ != 0) return;
    endResetModel();
    EmitExpansion(root_.get());
}

ProjectNode* ProjectTree::AppendFolder(ProjectNode* parent, const QString& name) {
    // Folders and files never go below a file, own nodes never into the disc's content.
    while (parent && !parent->IsRoot() && (parent->IsFile() || parent->cut_)) parent = parent->parent_;
    if (!parent) parent = root_.get();
    auto folder = NewNode(QChar(kKindFolder), name);
    ProjectNode* created = folder.get();
    std::vector<std::unique_ptr<ProjectNode>> one;
    one.push_back(std::move(folder));
    InsertChildren(parent, std::move(one));
    ++counters_.folderCount;
    return created;
}

ProjectNode* ProjectTree::AppendFile(ProjectNode* parent, const QString& path) {
    while (parent && !parent->IsRoot() && (parent->IsFile() || parent->cut_)) parent = parent->parent_;
    if (!parent) parent = root_.get();
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const FileStat st = StatPath(full);
    if (st.kind != FileKind::Regular || st.record.Size > kMaxFileSize) return nullptr;
    auto file = NewNode(QChar(kKindFile), st.record.Name);
    file->cat_.SourcePath = full;
    file->cat_.FileInfo = st.record;
    ProjectNode* created = file.get();
    std::vector<std::unique_ptr<ProjectNode>> one;
    one.push_back(std::move(file));
    InsertChildren(parent, std::move(one));
    ++counters_.fileCount;
    counters_.totalBytes += st.record.Size;
    return created;
}

// ---------------------------------------------------------------- model

QModelIndex ProjectTree::IndexOf(const ProjectNode* node) const {
    if (!node) return QModelIndex();
    return createIndex(node->row_, 0, const_cast<ProjectNode*>(node));
}

ProjectNode* ProjectTree::NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<ProjectNode*>(index.internalPointer()) : nullptr;
}

QModelIndex ProjectTree::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    if (!parent.isValid()) return row == 0 ? IndexOf(root_.get()) : QModelIndex();
    const ProjectNode* node = NodeOf(parent);
    if (!node || parent.column() != 0 || row >= node->ChildCount()) return QModelIndex();
    return IndexOf(node->Child(row));
}

QModelIndex ProjectTree::parent(const QModelIndex& child) const {
    const ProjectNode* node = NodeOf(child);
    return node ? IndexOf(node->parent_) : QModelIndex();
}

int ProjectTree::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return 1;
    if (parent.column() != 0) return 0;
    const ProjectNode* node = NodeOf(parent);
    return node ? node->ChildCount() : 0;
}

int ProjectTree::columnCount(const QModelIndex&) const { return 1; }

QVariant ProjectTree::data(const QModelIndex& index, int role) const {
    const ProjectNode* node = NodeOf(index);
    if (!node) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->text_;
    case ImageIndexRole:
        return node->ImageIndex();
    case KindRole:
        return node->cat_.Kind;
    case IsDiscRole:
        return node->cut_;
    case SourcePathRole:
        return node->cat_.SourcePath;
    case SizeRole:
        return node->cat_.FileInfo.Size;
    default:
        return QVariant();
    }
}

bool ProjectTree::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole) return false;
    return TreeView1Edited(NodeOf(index), value.toString());
}

Qt::ItemFlags ProjectTree::flags(const QModelIndex& index) const {
    const ProjectNode* node = NodeOf(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (TreeView1Editing(node)) f |= Qt::ItemIsEditable;
    if (!node->IsRoot() && !node->cut_) f |= Qt::ItemIsDragEnabled;
    if (node->IsRoot() || (node->IsFolder() && !node->cut_)) f |= Qt::ItemIsDropEnabled;
    return f;
}

Qt::DropActions ProjectTree::supportedDropActions() const { return Qt::MoveAction; }

QStringList ProjectTree::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

QMimeData* ProjectTree::mimeData(const QModelIndexList&) const {
    // A move always takes the current selection; the data only marks the source.
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), QByteArray());
    return data;
}

bool ProjectTree::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const {
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType))) return false;
    return const_cast<ProjectTree*>(this)->TreeView1DragOver(NodeOf(parent));
}

bool ProjectTree::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                               const QModelIndex& parent) {
    if (canDropMimeData(data, action, row, column, parent)) TreeView1EndDrag();
    return false;
}

}  // namespace corvana::app
