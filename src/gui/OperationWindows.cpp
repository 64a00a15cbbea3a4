/*
 * Runs the modal windows of long operations. The command flows call Open once, then Change with
 * each new ProgressState, then Finish; the user's only input is a cancel request, which sets
 * cancelRequested_ and disables Button1 for the rest of the operation. OperationWindow keeps the
 * main gauge, the cancel button and the flags. ProgressWindow and ReadLoopWindow override Change:
 * each first runs the base Change, then shows or hides its own labels according to the state's
 * operation, its finalising flag and its buffer percent.
 */
#include "gui/OperationWindows.h"

#include "app/Texts.h"
#include "app/flows/ContentCheck.h"
#include "gui/GuiApplication.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvana::gui {

namespace {

// A gauge counts in int; sector counts of the largest discs fit, anything
// larger is scaled so that the bar still moves evenly.
constexpr qint64 kGaugeLimit = 1 << 30;

}  // namespace

OperationWindow::OperationWindow(QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    gauge1_ = Named(new QProgressBar(this), "Gauge1");
    gauge1_->setMinimumWidth(360);
    gauge1_->setTextVisible(true);
    button1_ = Named(new QPushButton(app::Texts::tr("Отмена"), this), "Button1");
    button1_->setAutoDefault(false);
    connect(button1_, &QPushButton::clicked, this, &OperationWindow::Button1Click);
}

// Maps any position onto the range that SetGauge gives the bar. A maximum of zero or less shows 0,
// and the position is clamped first. A maximum of 2^31 with position 2^30 is scaled to 0.5 × 2^30
// = 536870912 of a bar that runs to 2^30. Maxima up to kGaugeLimit are shown unscaled.
int OperationWindow::GaugeValue(qint64 position, qint64 maximum) {
    if (maximum <= 0) return 0;
    position = std::clamp<qint64>(position, 0, maximum);
    if (maximum > kGaugeLimit) return int(double(position) / double(maximum) * double(kGaugeLimit));
    return int(position);
}

void OperationWindow::SetGauge(qint64 position, qint64 maximum) {
    // The range top matches GaugeValue's scale. A maximum of zero or less gives 0..1, so the bar
    // shows empty rather than busy. setRange is called only when the top changes, not on every
    // progress tick.
    const int top = maximum <= 0 ? 1 : int(std::min(maximum, kGaugeLimit));
    if (gauge1_->maximum() != top) gauge1_->setRange(0, top);
    gauge1_->setValue(GaugeValue(position, maximum));
}

void OperationWindow::Open(const app::ProgressState& state) {
    // Both flags are reset, because one window object serves one operation after another.
    cancelRequested_ = false;
    finishing_ = false;
    // Drops the previous operation's range before Change sets the new one. Change is virtual, so
    // the subclass's layout rules apply from the first frame.
    gauge1_->setRange(0, 1);
    gauge1_->setValue(0);
    gauge1_->setVisible(true);
    button1_->setText(app::Texts::tr("Отмена"));
    Change(state);
    // Application-modal, so the rest of the application gets no input while the operation runs.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void OperationWindow::Change(const app::ProgressState& state) {
    // A separate window caption, when given, wins over the operation's caption.
    setWindowTitle(state.windowCaption.isEmpty() ? state.caption : state.windowCaption);
    SetGauge(state.position, state.maximum);
    // A cancel once asked stays asked: the button does not come back.
    button1_->setEnabled(state.cancelEnabled && !cancelRequested_);
}

// While finishing_ is true, closeEvent accepts the close instead of turning it into a cancel
// request.
void OperationWindow::Finish() {
    finishing_ = true;
    hide();
    finishing_ = false;
}

void OperationWindow::Button1Click() {
    // Ignores repeated Esc presses or close clicks once a cancel is asked for. It also ignores
    // them when the state never enabled cancelling.
    if (!button1_->isEnabled()) return;
    cancelRequested_ = true;
    button1_->setEnabled(false);
    button1_->setText(app::Texts::tr("Остановка..."));
}

void OperationWindow::reject() {
    // Esc asks to stop, as the button does; the operation closes the window.
    Button1Click();
}

void OperationWindow::closeEvent(QCloseEvent* event) {
    if (finishing_) {
        event->accept();
        return;
    }
    Button1Click();
    // Ignoring the event keeps the window open until the flow calls Finish.
    event->ignore();
}

// ---- TForm3 ----------------------------------------------------------------

ProgressWindow::ProgressWindow(QWidget* parent) : OperationWindow(parent) {
    setObjectName(QStringLiteral("TForm3"));
    label1_ =
        Named(new QLabel(app::Texts::tr("Финализация диска. Подождите, это может занять несколько минут..."), this),
              "Label1");
    label1_->setWordWrap(true);
    label1_->setAlignment(Qt::AlignCenter);
    label2_ = Named(new QLabel(this), "Label2");
    label3_ = Named(new QLabel(this), "Label3");
    label3_->setVisible(false);
    lFile_ = Named(new QLabel(this), "lFile");
    lFile_->setMinimumWidth(360);
    lFile_->setTextFormat(Qt::PlainText);
    lBuffer_ = Named(new QLabel(app::Texts::tr("Буфер:"), this), "lBuffer");
    gauge2_ = Named(new QProgressBar(this), "Gauge2");
    gauge2_->setRange(0, 100);
    gauge2_->setMaximumWidth(120);

    auto* bufferRow = new QHBoxLayout;
    bufferRow->addWidget(label2_);
    bufferRow->addStretch(1);
    bufferRow->addWidget(lBuffer_);
    bufferRow->addWidget(gauge2_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(button1_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lFile_);
    layout->addWidget(gauge1_);
    layout->addWidget(label1_);
    layout->addLayout(bufferRow);
    layout->addWidget(label3_);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ProgressWindow::Change(const app::ProgressState& state) {
    OperationWindow::Change(state);
    const bool finalizing = state.finalizing;
    gauge1_->setVisible(!finalizing);
    label1_->setVisible(finalizing);
    label2_->setVisible(state.remainingVisible && !finalizing);
    label2_->setText(state.remaining);
    // The file name and the preparation step belong only to these three writing operations.
    // Blanking and the other operations leave lFile hidden.
    const bool writing = state.operation == app::kWriteProject || state.operation == app::kWriteImageFile ||
                         state.operation == app::kProjectToImageFile;
    const QString file = writing && !finalizing ? state.currentFile : QString();
    // Elided to the label's current width, with the full path in the tooltip.
    lFile_->setText(lFile_->fontMetrics().elidedText(file, Qt::ElideMiddle, lFile_->width()));
    lFile_->setToolTip(file);
    lFile_->setVisible(writing);
    // The preparation before the first block: what it does now.
    label3_->setText(state.step);
    label3_->setVisible(writing && !finalizing && !state.step.isEmpty());
    // A negative bufferPercent means no buffer figure. The row is hidden then, and while
    // finalising.
    const bool buffer = state.bufferPercent >= 0 && !finalizing;
    lBuffer_->setVisible(buffer);
    gauge2_->setVisible(buffer);
    if (buffer) gauge2_->setValue(std::clamp(state.bufferPercent, 0, 100));
}

// ---- TForm7 ----------------------------------------------------------------

ReadLoopWindow::ReadLoopWindow(QWidget* parent) : OperationWindow(parent) {
    setObjectName(QStringLiteral("TForm7"));
    label1_ = Named(new QLabel(this), "Label1");
    lFile_ = Named(new QLabel(this), "lFile");
    lFile_->setMinimumWidth(360);
    lFile_->setTextFormat(Qt::PlainText);
    lFile_->setVisible(false);
    label2_ = Named(new QLabel(this), "Label2");
    label2_->setVisible(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(label1_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(label2_);
    buttonRow->addWidget(button1_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lFile_);
    layout->addWidget(gauge1_);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ReadLoopWindow::Change(const app::ProgressState& state) {
    OperationWindow::Change(state);
    // The check by content counts bytes and names the file it reads.
    const bool content = state.operation == app::kContentCheck;
    if (content) {
        // The default locale picks the decimal separator. 5242880 bytes are shown as 5.0 (or 5,0)
        // with one decimal, in 1048576-byte units.
        const QLocale locale;
        label1_->setText(app::Texts::tr("%1 / %2 МБ")
                             .arg(locale.toString(double(state.position) / 1048576.0, 'f', 1),
                                  locale.toString(double(state.maximum) / 1048576.0, 'f', 1)));
        lFile_->setText(lFile_->fontMetrics().elidedText(state.currentFile, Qt::ElideMiddle, lFile_->width()));
        lFile_->setToolTip(state.currentFile);
        label2_->setText(state.remaining);
    } else {
        // Sector loops show "position / maximum". Without a known maximum the label is cleared.
        label1_->setText(state.maximum > 0 ? QStringLiteral("%1 / %2").arg(state.position).arg(state.maximum)
                                           : QString());
    }
    lFile_->setVisible(content);
    label2_->setVisible(content && state.remainingVisible);
}

}  // namespace corvana::gui
