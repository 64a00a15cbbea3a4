/*
 * Keeps the project as a tree of ProjectNode objects, each owning its children through unique_ptr
 * under root_. It exposes the tree to Qt views as a one-column model whose single top row is the
 * root, and each QModelIndex carries its node as the internal pointer. Nodes store row_, so
 * finding a parent index needs no search, and inserts and sorts renumber rows. A bulk_ counter
 * lets the project loader add many nodes inside one model reset, holding back row and data signals
 * until EndBulkChange. Greyed disc nodes (cut_) from the last session sit beside the project's own
 * nodes, sort before them, and are skipped when the project is copied into an image.
 */
#include "app/ProjectTree.h"

#include "app/AppPort.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace corvana::app {

const char* const ProjectTree::kMimeType = "application/x-corvana-project-nodes";

namespace {

// Returns the text before the last separator: "/a/b" gives "/a", "/a" gives "/", and "name" gives
// "".
QString FolderOf(const QString& path, QChar separator) {
    const qsizetype at = path.lastIndexOf(separator);
    if (at < 0) return QString();
    return at == 0 ? path.left(1) : path.left(at);
}

// The long time format without the time zone that Qt's long formats carry.
QString LongTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Removes the time-zone letters together with the blanks before them, so "HH:mm:ss t" becomes
    // "HH:mm:ss".
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return format.trimmed();
}

}  // namespace

// The collator compares case-insensitively and ignores punctuation. With numeric mode off, digits
// compare as characters, so "file10" sorts before "file2".
QCollator ProjectTree::Collator() const {
    QCollator collator(locale_);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(true);
    collator.setNumericMode(false);
    return collator;
}

// ---------------------------------------------------------------- life

ProjectTree::ProjectTree(AppPort* port, QObject* parent)
    : QAbstractItemModel(parent), port_(port), today_([] { return QDate::currentDate(); }), isDriveRoot_(&IsMountRoot) {
    CreateFirst();
}

ProjectTree::~ProjectTree() = default;

// Sets only the kind and the text. parent_ and row_ are set when the node is inserted.
std::unique_ptr<ProjectNode> ProjectTree::NewNode(QChar kind, const QString& text) const {
    auto node = std::make_unique<ProjectNode>();
    node->cat_.Kind = kind;
    node->text_ = text;
    return node;
}

void ProjectTree::CreateFirst() {
    // Inside a bulk change, the outer reset already covers this one.
    if (!bulk_) beginResetModel();
    // The selection, the current node and the drop target all point into the old tree and would
    // dangle once root_ is replaced.
    selection_.clear();
    selected_ = nullptr;
    dropTarget_ = nullptr;
    // The new root is named after today's date, written in the locale's "dd MMM yyyy" form.
    root_ = NewNode(QChar(kKindRoot), locale_.toString(today_(), QStringLiteral("dd MMM yyyy")));
    root_->expanded_ = true;  // the root never collapses
    counters_ = ProjectCounters();
    // Left-out entries belong to the old project and are cleared with it.
    leftOut_.clear();
    if (!bulk_) endResetModel();
    // The name signal goes out even during a bulk change, so listeners see the name at once.
    emit VolumeNameChanged(root_->text_);
}

void ProjectTree::SetVolumeName(const QString& name) {
    root_->text_ = name;
    // Outside a bulk change, only the root's row is reported as changed.
    if (!bulk_) emit dataChanged(IndexOf(root_.get()), IndexOf(root_.get()));
    emit VolumeNameChanged(name);
}

bool ProjectTree::HasOwnNodes() const {
    // True when the root has any child that is not a disc node. A tree holding only disc content
    // counts as empty here.
    return std::any_of(root_->children_.begin(), root_->children_.end(),
                       [](const auto& child) { return !child->cut_; });
}

void ProjectTree::SetShowCD(bool show) {
    // No signal is sent when the value does not change.
    if (showCD_ == show) return;
    showCD_ = show;
    emit ShowCDChanged(show);
}

void ProjectTree::Select(ProjectNode* node) {
    selection_.clear();
    if (node) selection_.push_back(node);
    // An empty node clears the selection.
    selected_ = node;
    emit SelectionChanged();
}

// Unlike Select, this sends no signal.
void ProjectTree::SetSelection(const std::vector<ProjectNode*>& nodes, ProjectNode* current) {
    selection_ = nodes;
    selected_ = current;
}

// Splits on "/" and skips empty parts, so "" and "/" give the root. Each part must match a child's
// text exactly, and the first match wins.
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

// Appends nodes after the existing children. For example, with 3 children and 2 new nodes, the
// rows reported are 3 to 4.
void ProjectTree::InsertChildren(ProjectNode* parent, std::vector<std::unique_ptr<ProjectNode>> nodes) {
    if (nodes.empty()) return;
    const int first = parent->ChildCount();
    const int last = first + static_cast<int>(nodes.size()) - 1;
    if (!bulk_) beginInsertRows(IndexOf(parent), first, last);
    for (auto& node : nodes) {
        node->parent_ = parent;
        parent->children_.push_back(std::move(node));
    }
    // Only the new rows need numbers, because the earlier rows did not move.
    Renumber(parent, first);
    if (!bulk_) endInsertRows();
}

// ---------------------------------------------------------------- expansion

void ProjectTree::SetExpandedState(ProjectNode* node, bool expanded, bool tellViews) {
    // The root always stays expanded, whatever is asked.
    if (node->IsRoot()) expanded = true;
    const bool changed = node->expanded_ != expanded;
    node->expanded_ = expanded;
    // The icon depends on expanded_, so the views are told only when the state actually changed.
    if (changed && !bulk_) {
        const QModelIndex index = IndexOf(node);
        emit dataChanged(index, index, {ImageIndexRole, Qt::DecorationRole});
    }
    // tellViews asks the views to follow. The view's own expand and collapse notifications pass
    // false, so they are not echoed back.
    if (tellViews && !bulk_) emit ExpandRequested(IndexOf(node), expanded);
}

// After a model reset the views forget expansion. This replays it depth-first, parents before
// children, for every expanded node that has children.
void ProjectTree::EmitExpansion(ProjectNode* node) {
    if (node->expanded_ && !node->children_.empty()) emit ExpandRequested(IndexOf(node), true);
    for (const auto& child : node->children_) EmitExpansion(child.get());
}

bool ProjectTree::TreeView1Expanding(const ProjectNode* node) const {
    // The remembered drop target stays as it is while the pointer rests on it.
    return node && node != dropTarget_;
}

// Any node but the root may collapse.
bool ProjectTree::TreeView1Collapsing(const ProjectNode* node) const { return node && !node->IsRoot(); }

void ProjectTree::TreeView1Expanded(ProjectNode* node) {
    if (node) SetExpandedState(node, true, false);
}

void ProjectTree::TreeView1Collapsed(ProjectNode* node) {
    if (node) SetExpandedState(node, false, false);
}

void ProjectTree::mExpandClick() {
    // std::function lets the lambda call itself. Parents open before their children.
    std::function<void(ProjectNode*)> expand = [&](ProjectNode* node) {
        if (!node->children_.empty()) SetExpandedState(node, true, true);
        for (const auto& child : node->children_) expand(child.get());
    };
    expand(root_.get());
}

void ProjectTree::mCollapsClick() {
    // Children collapse before their parents. The root stays open.
    std::function<void(ProjectNode*)> collapse = [&](ProjectNode* node) {
        for (const auto& child : node->children_) collapse(child.get());
        if (!node->IsRoot()) SetExpandedState(node, false, true);
    };
    collapse(root_.get());
}

void ProjectTree::CollapseToRoot() {
    mCollapsClick();
    // The root is opened again explicitly, and the root becomes the selection.
    SetExpandedState(root_.get(), true, true);
    Select(root_.get());
}

// ---------------------------------------------------------------- panels

FileInfoPanel ProjectTree::TreeView1Change() const {
    FileInfoPanel panel;
    const ProjectNode* node = selected_;
    // Only a selected file fills the panel. For anything else the fields stay empty.
    if (!node || !node->IsFile()) return panel;
    const FileRecord& info = node->cat_.FileInfo;
    panel.size = FormatSize(static_cast<double>(info.Size), SizeUnit::Bytes, true, locale_);
    // An invalid DOS date-time leaves the time field empty.
    const QDateTime when = LocalFromDosDateTime(info.DosDateTime);
    if (when.isValid())
        panel.time = locale_.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                     locale_.toString(when.time(), LongTimeFormat(locale_));
    // A disc file's path is the media name, "\" and its ISO name.
    panel.folder = FolderOf(node->cat_.SourcePath(), node->cut_ ? QLatin1Char('\\') : QLatin1Char('/'));
    return panel;
}

TreeActionStates ProjectTree::PopupMenu2Popup() const {
    TreeActionStates states;
    const ProjectNode* node = selected_;
    if (!node) return states;
    // Rename is offered only for the root and own folders, never for files or disc nodes.
    states.rename = !node->IsFile() && !node->cut_;
    states.toDiskName = !node->IsRoot();
    states.property = node->IsFile() && !node->cut_;
    return states;
}

// ---------------------------------------------------------------- order

int ProjectTree::TreeView1Compare(const ProjectNode* a, const ProjectNode* b) const {
    // Disc nodes come first, then the kind character ('0' folders before '1' files), then the
    // collation. For example, "README" and "readme" collate equal and are then ordered by code
    // unit, with "README" first.
    if (a->cut_ != b->cut_) return a->cut_ ? -1 : 1;
    if (a->cat_.Kind != b->cat_.Kind) return a->cat_.Kind < b->cat_.Kind ? -1 : 1;
    const int byName = Collator().compare(a->text_, b->text_);
    if (byName != 0) return byName;
    // Names the collation counts as equal still get one fixed order.
    return a->text_.compare(b->text_);
}

void ProjectTree::SortNode(ProjectNode* node, bool recursive, const QCollator& collator) {
    auto& children = node->children_;
    if (children.size() > 1) {
        // Each child's sort key is computed once instead of once per comparison.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(children.size());
        for (const auto& child : children) keys.push_back(collator.sortKey(child->text_));
        std::vector<size_t> order(children.size());
        std::iota(order.begin(), order.end(), size_t{0});
        // Sorts child positions by the same rules as TreeView1Compare. The sort is stable, so
        // children that compare equal keep their order.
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
        // The children are moved into their new order, and row_ is refreshed to match.
        for (size_t i : order) sorted.push_back(std::move(children[i]));
        children = std::move(sorted);
        Renumber(node);
    }
    if (recursive)
        for (const auto& child : children) SortNode(child.get(), true, collator);
}

void ProjectTree::SortChildren(ProjectNode* node, bool recursive) {
    const QCollator collator = Collator();
    // Inside a bulk change the pending reset covers the new order, so no layout signals are sent.
    if (bulk_) {
        SortNode(node, recursive, collator);
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    SortNode(node, recursive, collator);
    // Each persistent index is rebuilt from its node's new row_, because the node pointer inside
    // the index stays the same.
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
    // A negative start is taken as 0.
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < parent->children_.size(); ++i)
        parent->children_[i]->row_ = static_cast<int>(i);
}

// ---------------------------------------------------------------- disc content

void ProjectTree::AddDiscEntries(ProjectNode* parent, const std::vector<DiscEntry>& entries, const QString& mediaName) {
    // Builds greyed nodes recursively without model signals, so parent must not yet be in the
    // model. Files get their size, date and a source of the media name, "\" and the ISO name.
    for (const DiscEntry& entry : entries) {
        auto node = NewNode(QChar(entry.isDirectory ? kKindFolder : kKindFile), entry.longName);
        node->cut_ = true;
        if (entry.isDirectory) {
            AddDiscEntries(node.get(), entry.children, mediaName);
        } else {
            node->cat_.FileInfo.Size = entry.size;
            node->cat_.FileInfo.DosDateTime = entry.dosDateTime;
            node->cat_.SourceFolder = mediaName + QLatin1Char('\\') + entry.isoName;
        }
        node->parent_ = parent;
        parent->children_.push_back(std::move(node));
    }
    Renumber(parent);
}

bool ProjectTree::ReloadCD(bool show) {
    BusyScope busy(port_);
    Select(nullptr);
    // Counts down, so removing a child does not move the ones still to be checked.
    for (int i = root_->ChildCount(); i-- > 0;)
        if (root_->Child(i)->cut_) RemoveNode(root_->Child(i));

    bool shown = true;
    if (show) {
        // The status text is saved so it can be put back after the read.
        const QString kept = port_ ? port_->Status() : QString();
        DiscContent content;
        if (discSource_ && discSource_->ReadLastSession(content)) {
            // A temporary parent collects the disc nodes. InsertChildren moves them into the root
            // and resets their parent_, so the collector can go out of scope empty.
            ProjectNode collector;
            AddDiscEntries(&collector, content.entries, content.mediaName);
            InsertChildren(root_.get(), std::move(collector.children_));
            SetExpandedState(root_.get(), true, true);
            if (port_) port_->SetStatus(kept);
        } else {
            // false is returned when showing was asked for but there was no source or the read
            // failed.
            shown = false;
        }
    }
    // Sorting places the disc nodes before the project's own nodes.
    SortChildren(root_.get(), true);
    Select(root_.get());
    RequestRefresh();
    return shown;
}

QString ProjectTree::ProjectPath(const ProjectNode* node) const {
    QStringList parts;
    // Names from just below the root, joined by "/". The root itself gives "".
    for (; node && !node->IsRoot(); node = node->parent_) parts.prepend(node->text_);
    return parts.join(QLatin1Char('/'));
}

namespace {

// The link at path as a record named name, and its target; false when path
// is no symbolic link.
bool ReadLink(const QString& path, const QString& name, FileRecord& record, QString& target) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat is used so that the link itself is examined and not its target.
    if (native.isEmpty() || ::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    QByteArray bytes(4096, '\0');
    const ssize_t n = ::readlink(native.constData(), bytes.data(), static_cast<size_t>(bytes.size()));
    // A result that fills the whole buffer may be cut short, so it is rejected.
    if (n <= 0 || n >= static_cast<ssize_t>(bytes.size())) return false;
    bytes.truncate(static_cast<int>(n));
    record = StatFrom(st, name).record;
    record.Posix = FileRecord::PosixRecord::From(PosixFromStat(st));
    // The link's record gets size 0, because the link carries no file data of its own.
    record.Size = 0;
    target = QFile::decodeName(bytes);
    return true;
}

}  // namespace

bool ProjectTree::CopyToImage(const ProjectNode* node, ImageTreeSink& sink, ImageTreeSink::Dir dir,
                              LeftOutList* leftOut) const {
    // A link kept as a link: a file's source, or the link a folder was reached by.
    if (sink.keepLinks && !node->cut_ && (node->IsFile() || !node->cat_.SourceFolder.isEmpty())) {
        // A file is checked at its source path, and a folder at the path of the link it was
        // reached by.
        const QString path = node->IsFile() ? node->cat_.SourcePath() : node->cat_.SourceFolder;
        FileRecord link;
        QString target;
        // When path is not a link, the node falls through and is copied as a file or a folder.
        if (ReadLink(path, node->IsFile() ? node->cat_.FileInfo.Name : node->text_, link, target)) {
            if (sink.AddLink(dir, link, target)) return true;
            if (leftOut) leftOut->push_back({path, sink.LastRefusal()});
            return false;
        }
    }
    if (node->IsFile()) {
        if (sink.AddFile(dir, node->cat_.FileInfo, 0, node->cat_.SourcePath())) return true;
        if (leftOut) leftOut->push_back({node->cat_.SourcePath(), sink.LastRefusal()});
        return false;
    }
    // A refused folder returns an empty Dir, which the check below tests.
    ImageTreeSink::Dir folder = sink.AddFolder(dir, node->text_, kAttrDirectory);
    // At a limit of the image tree the folder's content is left out.
    if (!folder) {
        if (leftOut) leftOut->push_back({ProjectPath(node), sink.LastRefusal()});
        return false;
    }
    if (node->cat_.FileInfo.Posix.Known()) sink.SetFolderAttributes(folder, node->cat_.FileInfo.Posix.Expand());
    bool all = true;
    // The recursive call comes before "&&", so every child is tried even after one is refused.
    for (const auto& child : node->children_) all = CopyToImage(child.get(), sink, folder, leftOut) && all;
    return all;
}

bool ProjectTree::AddFilesToCD(ImageTreeSink& sink, LeftOutList* leftOut) const {
    ImageTreeSink::Dir root = sink.RootDir();
    bool all = true;
    // Disc nodes are skipped. Only the project's own top-level nodes and their subtrees go to the
    // sink.
    for (const auto& child : root_->children_)
        if (!child->cut_) all = CopyToImage(child.get(), sink, root, leftOut) && all;
    return all;
}

// ---------------------------------------------------------------- project file support

void ProjectTree::BeginBulkChange() {
    // Calls can nest, and only the outermost one starts the reset.
    if (bulk_++ == 0) beginResetModel();
}

void ProjectTree::EndBulkChange() {
    // An End without a matching Begin is ignored, and inner Ends do nothing.
    if (bulk_ == 0 || --bulk_ != 0) return;
    endResetModel();
    // Views lose expansion on a reset, so it is sent again here.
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

ProjectNode* ProjectTree::AppendFile(ProjectNode* parent, const QString& path, LeftOutReason* why) {
    while (parent && !parent->IsRoot() && (parent->IsFile() || parent->cut_)) parent = parent->parent_;
    if (!parent) parent = root_.get();
    LeftOutReason unused;
    // why is optional, and without it the reason is written to a local variable.
    LeftOutReason& reason = why ? *why : unused;
    // Project files name their files by absolute paths: a relative one would
    // be taken from whatever folder the program runs in.
    if (!QDir::isAbsolutePath(path)) {
        reason = LeftOutReason::NotFound;
        return nullptr;
    }
    // For example, "/a/./b/../c.txt" becomes "/a/c.txt" before it is checked.
    const QString full = QDir::cleanPath(path);
    const FileStat st = StatPath(full);
    if (st.kind != FileKind::Regular) {
        reason = st.kind == FileKind::Missing ? LeftOutReason::NotFound : LeftOutReason::NotRegular;
        return nullptr;
    }
    if (IsPseudoFileSystem(full)) {
        reason = LeftOutReason::PseudoFile;
        return nullptr;
    }
    auto file = NewNode(QChar(kKindFile), st.record.Name);
    // Files of one folder follow each other in a project file: they share the
    // folder's string.
    const QStringView folder = QStringView(full).first(full.size() - st.record.Name.size());
    const ProjectNode* before = parent->children_.empty() ? nullptr : parent->children_.back().get();
    file->cat_.SourceFolder =
        before && before->cat_.SourceFolder == folder ? before->cat_.SourceFolder : folder.toString();
    file->cat_.FileInfo = st.record;
    ProjectNode* created = file.get();
    std::vector<std::unique_ptr<ProjectNode>> one;
    one.push_back(std::move(file));
    InsertChildren(parent, std::move(one));
    ++counters_.fileCount;
    // Counters grow with each append, and CreateFirst resets them.
    counters_.totalBytes += st.record.Size;
    return created;
}

void ProjectTree::AddLeftOut(const LeftOutEntry& entry, const ProjectNode* folder) {
    // The folder pointer records where the entry would have gone.
    leftOut_.push_back({entry, folder});
}

// ---------------------------------------------------------------- model

QModelIndex ProjectTree::IndexOf(const ProjectNode* node) const {
    // A null node gives the invalid index, which is the root's parent.
    if (!node) return QModelIndex();
    // The column is always 0, and the node itself is the index's internal pointer.
    return createIndex(node->row_, 0, const_cast<ProjectNode*>(node));
}

ProjectNode* ProjectTree::NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<ProjectNode*>(index.internalPointer()) : nullptr;
}

QModelIndex ProjectTree::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    // The invisible top level has a single row: the volume root.
    if (!parent.isValid()) return row == 0 ? IndexOf(root_.get()) : QModelIndex();
    const ProjectNode* node = NodeOf(parent);
    if (!node || parent.column() != 0 || row >= node->ChildCount()) return QModelIndex();
    return IndexOf(node->Child(row));
}

QModelIndex ProjectTree::parent(const QModelIndex& child) const {
    const ProjectNode* node = NodeOf(child);
    // The root has a null parent_, so its parent is the invalid index.
    return node ? IndexOf(node->parent_) : QModelIndex();
}

int ProjectTree::rowCount(const QModelIndex& parent) const {
    // The top level always reports one row, the root.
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
        return node->cat_.SourcePath();
    case SizeRole:
        return node->cat_.FileInfo.Size;
    default:
        return QVariant();
    }
}

bool ProjectTree::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole) return false;
    // Edits are passed to TreeView1Edited, and other roles are refused.
    return TreeView1Edited(NodeOf(index), value.toString());
}

Qt::ItemFlags ProjectTree::flags(const QModelIndex& index) const {
    const ProjectNode* node = NodeOf(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (TreeView1Editing(node)) f |= Qt::ItemIsEditable;
    // The root and disc nodes cannot be dragged.
    if (!node->IsRoot() && !node->cut_) f |= Qt::ItemIsDragEnabled;
    // Drops land only on the root or on the project's own folders.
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
    // Whether the target accepts the drop is decided by TreeView1DragOver on the target node.
    return const_cast<ProjectTree*>(this)->TreeView1DragOver(NodeOf(parent));
}

bool ProjectTree::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                               const QModelIndex& parent) {
    // The move itself is carried out by TreeView1EndDrag on the tree. The result reported to the
    // view is always false.
    if (canDropMimeData(data, action, row, column, parent)) TreeView1EndDrag();
    return false;
}

}  // namespace corvana::app
