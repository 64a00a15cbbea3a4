/*
 * A modal dialog that shows the disc's figures, one tree node per session and the selected
 * session's volume information, and extracts the selected node. Browse fills the labels and the
 * session nodes, then runs exec. A zero-delay timer calls FormActivate once the window is on
 * screen; it has the browser read the sessions and copies their folders and files under the
 * session nodes. TreeView1Change follows the current item up to its session to show details, and
 * the popup menu and mExtractClick use SelectedPath to extract. filled_ limits the reading to once
 * per Browse, and filling_ disables extraction while a read or an extraction runs.
 */
#include "gui/SessionBrowserWindow.h"

#include "gui/GuiApplication.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "app/Texts.h"
#include "app/flows/DiscCommands.h"
#include "gui/GuiPort.h"

namespace corvana::gui {

namespace {

// Role that stores a node's Image value; the expand and collapse handlers and the menu caption
// read it back.
constexpr int kImageRole = Qt::UserRole;

// Everything a label shows here comes from the disc: plain text only.
QLabel* ValueLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("-"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(160);
    return label;
}

}  // namespace

SessionBrowserWindow::SessionBrowserWindow(GuiPort& port, QWidget* parent) : QDialog(parent), port_(port) {
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(app::Texts::tr("Информация о диске"));
    setModal(true);
    resize(760, 480);

    auto* discBox = new QGroupBox(app::Texts::tr("Диск"), this);
    discBox->setObjectName(QStringLiteral("GroupBox1"));
    label4_ = ValueLabel("Label4", discBox);
    label5_ = ValueLabel("Label5", discBox);
    label6_ = ValueLabel("Label6", discBox);
    label8_ = ValueLabel("Label8", discBox);
    auto* discLayout = new QFormLayout(discBox);
    discLayout->addRow(app::Texts::tr("Тип диска:"), label4_);
    discLayout->addRow(app::Texts::tr("Ёмкость:"), label5_);
    discLayout->addRow(app::Texts::tr("Скорость записи:"), label6_);
    discLayout->addRow(app::Texts::tr("Свободно:"), label8_);

    // This group has no title; the bold lSession_ row at its top names the session instead.
    auto* sessionBox = new QGroupBox(this);
    sessionBox->setObjectName(QStringLiteral("GroupBox2"));
    lSession_ = ValueLabel("lSession", sessionBox);
    QFont bold = lSession_->font();
    bold.setBold(true);
    lSession_->setFont(bold);
    lPreparer_ = ValueLabel("lPreparer", sessionBox);
    lPublisher_ = ValueLabel("lPublisher", sessionBox);
    lDate_ = ValueLabel("lDate", sessionBox);
    lApplication_ = ValueLabel("lApplication", sessionBox);
    lVolumeSet_ = ValueLabel("lVolumeSet", sessionBox);
    lVolume_ = ValueLabel("lVolume", sessionBox);
    lCopyright_ = ValueLabel("lCopyright", sessionBox);
    lFolders_ = ValueLabel("lFolders", sessionBox);
    lFiles_ = ValueLabel("lFiles", sessionBox);
    lSize_ = ValueLabel("lSize", sessionBox);
    auto* sessionLayout = new QFormLayout(sessionBox);
    sessionLayout->addRow(lSession_);
    sessionLayout->addRow(app::Texts::tr("Том:"), lVolume_);
    sessionLayout->addRow(app::Texts::tr("Набор томов:"), lVolumeSet_);
    sessionLayout->addRow(app::Texts::tr("Дата создания:"), lDate_);
    sessionLayout->addRow(app::Texts::tr("Подготовил:"), lPreparer_);
    sessionLayout->addRow(app::Texts::tr("Издатель:"), lPublisher_);
    sessionLayout->addRow(app::Texts::tr("Приложение:"), lApplication_);
    sessionLayout->addRow(app::Texts::tr("Авторские права:"), lCopyright_);
    sessionLayout->addRow(app::Texts::tr("Папок:"), lFolders_);
    sessionLayout->addRow(app::Texts::tr("Файлов:"), lFiles_);
    sessionLayout->addRow(app::Texts::tr("Размер:"), lSize_);

    treeView1_ = new QTreeWidget(this);
    treeView1_->setObjectName(QStringLiteral("TreeView1"));
    treeView1_->setHeaderHidden(true);
    treeView1_->setColumnCount(1);
    // Single selection, because details, the menu and extraction all follow only the current item.
    treeView1_->setSelectionMode(QAbstractItemView::SingleSelection);
    treeView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    treeView1_->setUniformRowHeights(true);

    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    mExtract_ = popupMenu1_->addAction(app::Texts::tr("Извлечь..."));
    mExtract_->setObjectName(QStringLiteral("mExtract"));

    statusBar1_ = new QStatusBar(this);
    statusBar1_->setObjectName(QStringLiteral("StatusBar1"));
    statusBar1_->setSizeGripEnabled(false);

    auto* closeButton = new QPushButton(app::Texts::tr("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("bClose"));
    closeButton->setAutoDefault(false);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(discBox);
    rightLayout->addWidget(sessionBox);
    rightLayout->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(closeButton);
    rightLayout->addLayout(buttonRow);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(treeView1_);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(splitter, 1);
    layout->addWidget(statusBar1_);

    connect(treeView1_, &QTreeWidget::currentItemChanged, this, [this] { TreeView1Change(); });
    // Only folder nodes swap images on expand and collapse; session and file nodes never hold
    // kFolder or kFolderOpen, so they keep theirs.
    connect(treeView1_, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (item->data(0, kImageRole).toInt() == kFolder) SetImage(item, kFolderOpen);
    });
    connect(treeView1_, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        if (item->data(0, kImageRole).toInt() == kFolderOpen) SetImage(item, kFolder);
    });
    // A right click on a node makes it current first, so the caption and the extraction apply to
    // it. A click on empty space keeps the previous current item.
    connect(treeView1_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTreeWidgetItem* item = treeView1_->itemAt(at)) treeView1_->setCurrentItem(item);
        PopupMenu1Popup();
        popupMenu1_->exec(treeView1_->viewport()->mapToGlobal(at));
    });
    connect(popupMenu1_, &QMenu::aboutToShow, this, &SessionBrowserWindow::PopupMenu1Popup);
    connect(mExtract_, &QAction::triggered, this, &SessionBrowserWindow::mExtractClick);
    connect(closeButton, &QPushButton::clicked, this, &SessionBrowserWindow::reject);
    // Puts the window into its empty look ("-" and cleared labels) before anything is browsed.
    FormClose();
}

SessionBrowserWindow::~SessionBrowserWindow() = default;

// Stores the image under kImageRole and picks a standard style icon. kFile and any unknown value
// get the file icon.
void SessionBrowserWindow::SetImage(QTreeWidgetItem* item, int image) {
    item->setData(0, kImageRole, image);
    QStyle* style = QApplication::style();
    QStyle::StandardPixmap pixmap = QStyle::SP_FileIcon;
    switch (image) {
    case kSession:
        pixmap = QStyle::SP_DriveCDIcon;
        break;
    case kFolder:
        pixmap = QStyle::SP_DirClosedIcon;
        break;
    case kFolderOpen:
        pixmap = QStyle::SP_DirOpenIcon;
        break;
    default:
        break;
    }
    item->setIcon(0, style->standardIcon(pixmap));
}

void SessionBrowserWindow::AddNodes(QTreeWidgetItem* parent, const std::vector<app::BrowserNode>& nodes) {
    for (const app::BrowserNode& node : nodes) {
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, node.text);
        // A node whose imageIndex is 2 becomes a file and any other becomes a folder. Children are
        // added recursively, so an empty folder still shows as a folder.
        SetImage(item, node.imageIndex == 2 ? kFile : kFolder);
        AddNodes(item, node.children);
    }
}

// All state is reset per call, so the same window can be browsed again. While exec runs, the
// port's status texts go to the status bar. Afterwards the sink is removed, the window is cleared,
// the browser is destroyed and the exec result is returned.
int SessionBrowserWindow::Browse(app::FlowContext& ctx, const app::DiscInformation& info) {
    ctx_ = &ctx;
    browser_ = std::make_unique<app::SessionBrowser>(ctx, info);
    filled_ = false;
    lastExtraction_ = app::ExtractResult{};
    label4_->setText(info.mediaName);
    label5_->setText(info.capacityText);
    label6_->setText(info.speedText);
    label8_->setText(info.freeText);
    treeView1_->clear();
    for (const app::SessionRecord& record : info.sessions) {
        auto* item = new QTreeWidgetItem(treeView1_);
        item->setText(0, record.nodeText);
        SetImage(item, kSession);
    }
    statusBar1_->showMessage(app::Texts::tr("Чтение информации о диске..."));
    port_.SetStatusSink([this](const QString& text) { statusBar1_->showMessage(text); });
    TreeView1Change();
    // The trees are read once the window is on screen; the user (or a test)
    // acts on the window when they are there.
    QTimer::singleShot(0, this, [this] {
        FormActivate();
        port_.NotifyShown(this);
    });
    const int result = exec();
    port_.SetStatusSink(nullptr);
    FormClose();
    browser_.reset();
    ctx_ = nullptr;
    return result;
}

void SessionBrowserWindow::FormActivate() {
    // Returns at once when there is no browser or the sessions were already read for this Browse
    // call.
    if (filled_ || !browser_) return;
    filled_ = true;
    // filling_ keeps the extract action disabled while FillSessions runs.
    filling_ = true;
    treeView1_->setFocus();
    browser_->FillSessions();
    filling_ = false;
    // If the window was closed while reading, the trees are not built.
    if (!isVisible()) return;
    treeView1_->setUpdatesEnabled(false);
    const auto& sessions = browser_->Sessions();
    // Nodes and sessions are paired by index up to the shorter list: with 3 nodes and 2 sessions
    // the third node stays empty. Old children are deleted first, so a rebuild does not double
    // them.
    for (int k = 0; k < treeView1_->topLevelItemCount() && std::size_t(k) < sessions.size(); ++k) {
        QTreeWidgetItem* node = treeView1_->topLevelItem(k);
        qDeleteAll(node->takeChildren());
        AddNodes(node, sessions[std::size_t(k)].children);
    }
    treeView1_->setUpdatesEnabled(true);
    // With no current item the last session becomes current: with 3 sessions that is node 2.
    if (!treeView1_->currentItem() && treeView1_->topLevelItemCount() > 0)
        treeView1_->setCurrentItem(treeView1_->topLevelItem(treeView1_->topLevelItemCount() - 1));
    TreeView1Change();
}

// Any node maps to its top-level session node, whose index selects the details. With no current
// item or no browser the generic caption shows and the volume labels are cleared.
void SessionBrowserWindow::TreeView1Change() {
    QTreeWidgetItem* item = treeView1_->currentItem();
    const QList<QLabel*> volume{lPreparer_, lPublisher_, lDate_,    lApplication_, lVolumeSet_,
                                lVolume_,   lCopyright_, lFolders_, lFiles_,       lSize_};
    if (!item || !browser_) {
        lSession_->setText(app::Texts::tr("Сессия"));
        for (QLabel* label : volume) label->clear();
        return;
    }
    while (item->parent()) item = item->parent();
    const app::SessionDetails details = browser_->Details(treeView1_->indexOfTopLevelItem(item));
    lSession_->setText(details.session);
    lPreparer_->setText(details.info.preparer);
    lPublisher_->setText(details.info.publisher);
    lDate_->setText(details.info.creationDate);
    lApplication_->setText(details.info.application);
    lVolumeSet_->setText(details.info.volumeSet);
    lVolume_->setText(details.info.volume);
    lCopyright_->setText(details.info.copyright);
    lFolders_->setText(details.folders);
    lFiles_->setText(details.files);
    lSize_->setText(details.size);
}

void SessionBrowserWindow::PopupMenu1Popup() {
    QTreeWidgetItem* item = treeView1_->currentItem();
    mExtract_->setEnabled(item != nullptr && !filling_);
    // With no item the folder caption is asked for. An open folder is reported as a folder, so the
    // caption does not depend on whether it is expanded.
    const int image = item ? item->data(0, kImageRole).toInt() : kFolder;
    mExtract_->setText(app::SessionBrowser::ExtractCaption(image == kFolderOpen ? kFolder : image));
}

// Returns the session's index and fills path with the names below the session down to the item.
// For session 1 > docs > a.txt it returns 1 with [docs, a.txt]; a session node gives an empty
// path, and no current item gives -1.
int SessionBrowserWindow::SelectedPath(QStringList& path) const {
    path.clear();
    QTreeWidgetItem* item = treeView1_->currentItem();
    if (!item) return -1;
    while (item->parent()) {
        path.prepend(item->text(0));
        item = item->parent();
    }
    return treeView1_->indexOfTopLevelItem(item);
}

void SessionBrowserWindow::mExtractClick() {
    // Recomputes the enabled state, so a trigger with no item or during a read or an extraction
    // does nothing.
    PopupMenu1Popup();
    if (!browser_ || !mExtract_->isEnabled()) return;
    QStringList path;
    const int session = SelectedPath(path);
    if (session < 0) return;
    // One extraction at a time: the menu stays off while this one runs.
    filling_ = true;
    // The result is kept for LastExtraction until the next Browse resets it.
    lastExtraction_ = browser_->Extract(session, path);
    filling_ = false;
}

// Restores the empty look: tree emptied, disc figures "-", volume labels blank, the generic
// session caption and no status message.
void SessionBrowserWindow::FormClose() {
    treeView1_->clear();
    for (QLabel* label : {label4_, label5_, label6_, label8_}) label->setText(QStringLiteral("-"));
    for (QLabel* label : {lPreparer_, lPublisher_, lDate_, lApplication_, lVolumeSet_, lVolume_, lCopyright_, lFolders_,
                          lFiles_, lSize_})
        label->clear();
    lSession_->setText(app::Texts::tr("Сессия"));
    statusBar1_->clearMessage();
}

void SessionBrowserWindow::reject() {
    // A fill stops after the entry it reads; the window closes at once.
    if (browser_) browser_->RequestStop();
    QDialog::reject();
}

void SessionBrowserWindow::closeEvent(QCloseEvent* event) {
    // The title-bar close asks the browser to stop just as reject does.
    if (browser_) browser_->RequestStop();
    QDialog::closeEvent(event);
}

void SessionBrowserWindow::mousePressEvent(QMouseEvent* event) {
    // When DragWindowByBody returns false, the press goes on to the normal dialog handling.
    if (!DragWindowByBody(this, event)) QDialog::mousePressEvent(event);
}

// BusyScope covers only the read, so the busy state ends before the dialog shows. A failed read
// returns false without opening a window. The parent falls back to the port's main window, and
// true is returned whatever the dialog's result.
bool ShowDiscInformation(app::FlowContext& ctx, GuiPort& port, QWidget* parent) {
    app::DiscInformation info;
    {
        app::BusyScope busy(&port);
        if (!app::ReadDiscInformation(ctx, info)) return false;
    }
    SessionBrowserWindow window(port, parent ? parent : port.MainWindow());
    window.Browse(ctx, info);
    return true;
}

}  // namespace corvana::gui
