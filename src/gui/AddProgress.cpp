/*
 * Keeps the window alive and cancellable while a folder walk runs on the GUI thread. Begin starts
 * the slice clock. Tick is the walk's hook: at most once per slice it shows the counts, handles
 * pending events and checks for a cancel. End removes the cancel controls.
 */
#include "gui/AddProgress.h"

#include <QCoreApplication>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>

#include "app/Texts.h"

namespace corvana::gui {

namespace {

// The longest the window goes without handling its events during a walk.
constexpr qint64 kSliceMs = 40;

}  // namespace

AddProgress::AddProgress(QWidget* window, QStatusBar* bar, std::function<void(const QString&)> status,
                         std::function<bool()> stop)
    : QObject(window), status_(std::move(status)), stop_(std::move(stop)), sliceMs_(kSliceMs) {
    setObjectName(QStringLiteral("AddProgress"));
    button_ = new QToolButton(bar);
    button_->setObjectName(QStringLiteral("bAddCancel"));
    button_->setText(app::Texts::tr("Отмена"));
    button_->setToolTip(app::Texts::tr("Прервать добавление (Esc)"));
    button_->hide();
    bar->addPermanentWidget(button_);
    // Cancel only sets the flag; the walk sees it at its next Tick.
    connect(button_, &QToolButton::clicked, this, &AddProgress::Cancel);
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape_->setObjectName(QStringLiteral("AddCancelShortcut"));
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, &AddProgress::Cancel);
}

QString AddProgress::Text(const app::ScanProgress& progress) {
    return app::Texts::tr("Добавление в проект: папок %1, файлов %2... (Esc - отмена)")
        .arg(progress.folders)
        .arg(progress.files);
}

void AddProgress::Begin() {
    running_ = true;
    cancelled_ = false;
    slice_.start();
}

void AddProgress::End() {
    if (!running_) return;
    running_ = false;
    button_->hide();
    escape_->setEnabled(false);
}

bool AddProgress::Tick(const app::ScanProgress& progress) {
    if (stop_ && stop_()) cancelled_ = true;
    // Outside Begin and End the hook never handles events; it only reports a cancel or a stop.
    if (!running_ || cancelled_) return !cancelled_;
    if (slice_.elapsed() < sliceMs_) return true;
    // The cancel controls appear at the first full slice, so an add shorter than 40 ms never shows
    // them.
    if (!button_->isVisible()) {
        button_->show();
        escape_->setEnabled(true);
    }
    status_(Text(progress));
    // Events are handled for up to 20 ms, including the Esc and button clicks that call Cancel.
    // The stop callback is read again afterwards.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kSliceMs / 2);
    slice_.restart();
    if (stop_ && stop_()) cancelled_ = true;
    return !cancelled_;
}

}  // namespace corvana::gui
