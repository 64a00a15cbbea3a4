/*
 * Shows the project's counts, its total size and the disc's capacity, with a three-part bar (old
 * data, project, free space) and a status lamp. Show takes a state that was computed for a given
 * bar width and records that width as computedFor_. PlaceParts then rescales the stored part
 * widths to whatever width the bar has now. The event filter on the bar calls PlaceParts on every
 * resize, so the bar follows the window without a new state being computed. Show repaints only the
 * free part and the lamp; the old-data and project parts keep the fixed colours set in the
 * constructor.
 */
#include "gui/DiscIndicator.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "app/Texts.h"

namespace corvana::gui {

namespace {

constexpr int kBarHeight = 18;
constexpr int kLampSize = 16;

// Makes a label with an object name, so the value labels can be found by name.
QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The parts are bare frames that draw only their background, which Paint sets through the Window
// role.
QFrame* NamedPart(const char* name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setAutoFillBackground(true);
    return frame;
}

// IndicatorRgb gives a negative value for the neutral colour, and the code draws that case with
// the style's standard button colour instead of a fixed RGB value.
void Paint(QWidget* widget, app::IndicatorColour colour) {
    QPalette palette = widget->palette();
    const int rgb = app::IndicatorRgb(colour);
    // Neutral is the system's button face.
    const QColor fill =
        rgb < 0 ? widget->style()->standardPalette().color(QPalette::Button) : QColor::fromRgb(QRgb(rgb));
    palette.setColor(QPalette::Window, fill);
    widget->setPalette(palette);
}

}  // namespace

DiscIndicator::DiscIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("IndicatorPanel"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    label11_ = NamedLabel("Label11", QStringLiteral("0"), this);
    label12_ = NamedLabel("Label12", QStringLiteral("0"), this);
    label13_ = NamedLabel("Label13", QString(), this);
    label18_ = NamedLabel("Label18", app::Texts::tr("MБ"), this);
    label19_ = NamedLabel("Label19", QStringLiteral("?"), this);
    // The value labels can be selected with the mouse, so the numbers can be copied; the static
    // caption labels cannot.
    for (QLabel* value : {label11_, label12_, label13_, label19_})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);

    grid->addWidget(new QLabel(app::Texts::tr("Папок:"), this), 0, 0);
    grid->addWidget(label11_, 0, 1);
    grid->addWidget(new QLabel(app::Texts::tr("Файлов:"), this), 0, 2);
    grid->addWidget(label12_, 0, 3);
    grid->addWidget(new QLabel(app::Texts::tr("Размер:"), this), 0, 4);
    grid->addWidget(label13_, 0, 5);
    // The stretch column pushes the disc capacity and its unit label to the right end of the first
    // row.
    grid->setColumnStretch(6, 1);
    grid->addWidget(new QLabel(app::Texts::tr("Диск:"), this), 0, 7);
    grid->addWidget(label19_, 0, 8, Qt::AlignRight);
    grid->addWidget(label18_, 0, 9);

    // The bar: old data at the left end, free space at the right end, the
    // project in between.
    panel14_ = new QFrame(this);
    panel14_->setObjectName(QStringLiteral("Panel14"));
    panel14_->setFrameShape(QFrame::StyledPanel);
    panel14_->setFrameShadow(QFrame::Sunken);
    // Adding the frame width on both sides leaves exactly kBarHeight for the contents, where the
    // parts are placed.
    panel14_->setFixedHeight(kBarHeight + 2 * panel14_->frameWidth());
    // Any width: the parts follow the bar (PlaceParts), not the other way round.
    panel14_->setMinimumWidth(0);
    panel14_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The parts are placed by hand rather than by a layout, so the bar's resize events are watched
    // to re-place them.
    panel14_->installEventFilter(this);
    pOld_ = NamedPart("pOld", panel14_);
    pNew_ = NamedPart("pNew", panel14_);
    pFree_ = NamedPart("pFree", panel14_);
    pOld_->setToolTip(app::Texts::tr("Данные на диске"));
    pNew_->setToolTip(app::Texts::tr("Проект"));
    Paint(pOld_, app::IndicatorColour::Neutral);
    QPalette oldPalette = pOld_->palette();
    // The neutral paint above is overridden at once: old data is always grey and the project is
    // always blue, and only the free part and the lamp change colour later.
    oldPalette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    pOld_->setPalette(oldPalette);
    QPalette newPalette = pNew_->palette();
    newPalette.setColor(QPalette::Window, QColor(0x31, 0x6A, 0xC5));
    pNew_->setPalette(newPalette);

    iErr_ = NamedPart("iErr", this);
    iErr_->setFixedSize(kLampSize, kLampSize);
    iErr_->setFrameShape(QFrame::Box);

    grid->addWidget(panel14_, 1, 0, 1, 10);
    grid->addWidget(iErr_, 1, 10);

    // Sets the labels, colours and parts from an empty computation at the bar's current width, so
    // everything has a defined state before the first real Show.
    Show(app::ComputeIndicator({}, {}, BarWidth()));
}

int DiscIndicator::BarWidth() const { return panel14_->contentsRect().width(); }

bool DiscIndicator::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the bar are handled here. The event still goes on to the base class, so
    // nothing is swallowed.
    if (watched == panel14_ && event->type() == QEvent::Resize) PlaceParts();
    return QWidget::eventFilter(watched, event);
}

void DiscIndicator::PlaceParts() {
    const QRect inner = panel14_->contentsRect();
    const int width = std::max(inner.width(), 0);
    // Scales a stored width from computedFor_ to the current width and rounds it. Example: old 50
    // and free 100 computed for 200, with the bar now 300 wide, give 75 and 150. With no recorded
    // width yet, both parts become 0 and the project fills the bar.
    auto scaled = [&](int part) {
        if (computedFor_ <= 0) return 0;
        return int(std::lround(double(part) * double(width) / double(computedFor_)));
    };
    const int oldWidth = std::clamp(scaled(oldWidth_), 0, width);
    // Free space is clamped to what old data leaves, and the project part takes the remainder, so
    // the three parts always add up to the bar's inner width. In the example above the project
    // gets 300 − 75 − 150 = 75.
    const int freeWidth = std::clamp(scaled(freeWidth_), 0, width - oldWidth);
    const int newWidth = width - oldWidth - freeWidth;
    pOld_->setGeometry(inner.x(), inner.y(), oldWidth, inner.height());
    pNew_->setGeometry(inner.x() + oldWidth, inner.y(), newWidth, inner.height());
    pFree_->setGeometry(inner.x() + oldWidth + newWidth, inner.y(), freeWidth, inner.height());
}

void DiscIndicator::Show(const app::IndicatorState& state) {
    label11_->setText(state.folders);
    label12_->setText(state.files);
    label13_->setText(state.totalSize);
    label19_->setText(state.capacity);
    QPalette palette = label19_->palette();
    palette.setColor(QPalette::WindowText,
                     state.capacityRed ? QColor(Qt::red) : label18_->palette().color(QPalette::WindowText));
    label19_->setPalette(palette);

    oldWidth_ = state.oldWidth;
    freeWidth_ = state.freeWidth;
    // The state's widths were computed against the bar as it is now, so the current width becomes
    // the scale for later resizes.
    computedFor_ = BarWidth();
    PlaceParts();
    Paint(pFree_, state.freeColour);
    pFree_->setToolTip(state.freeHint);
    Paint(iErr_, state.lamp);
}

}  // namespace corvana::gui
