/*
 * Builds two modal speed dialogs that share the helpers below. A caller fills one with Load, runs
 * it, and then reads SpeedIndex. EraseSpeedWindow reports its choice through the dialog's result
 * code: Quick, Full or Rejected. ImageSpeedWindow accepts or rejects, and also shows a label that
 * is elided when long.
 */
#include "gui/SpeedWindows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Texts.h"

namespace corvana::gui {

namespace {

// Both windows name their box cbSpeed. A minimum content length of eight characters keeps the box
// from shrinking to the width of a short speed.
QComboBox* SpeedBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cbSpeed"));
    box->setMinimumContentsLength(8);
    return box;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// After addItems, QComboBox selects the first item, so a speedIndex outside 0..count-1 (for
// example -1) leaves item 0 selected. An empty list leaves no selection and disables the box, so
// SpeedIndex then returns -1.
void FillSpeeds(QComboBox* box, const QStringList& speeds, int speedIndex) {
    box->clear();
    box->addItems(speeds);
    if (speedIndex >= 0 && speedIndex < box->count()) box->setCurrentIndex(speedIndex);
    box->setEnabled(!speeds.isEmpty());
}

}  // namespace

EraseSpeedWindow::EraseSpeedWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm9"));
    setWindowTitle(app::Texts::tr("Очистка диска"));
    setModal(true);
    auto* label1 = new QLabel(app::Texts::tr("Скорость:"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    cbSpeed_ = SpeedBox(this);
    label1->setBuddy(cbSpeed_);
    QPushButton* quick = Button(app::Texts::tr("Быстрая очистка"), "Button1", this);
    QPushButton* full = Button(app::Texts::tr("Полная очистка"), "Button2", this);
    QPushButton* cancel = Button(app::Texts::tr("Отмена"), "Button3", this);
    quick->setDefault(true);
    // Quick equals QDialog::Accepted (1) and Full is 2, while Cancel's reject gives 0. The caller
    // can tell all three outcomes apart from the value exec returns.
    connect(quick, &QPushButton::clicked, this, [this] { done(Quick); });
    connect(full, &QPushButton::clicked, this, [this] { done(Full); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(label1);
    speedRow->addWidget(cbSpeed_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(quick);
    buttons->addWidget(full);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(speedRow);
    layout->addLayout(buttons);
    // The fixed-size constraint makes the window follow its contents, so the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Call this before exec, since the constructor leaves the box empty.
void EraseSpeedWindow::Load(const QStringList& speeds, int speedIndex) { FillSpeeds(cbSpeed_, speeds, speedIndex); }

int EraseSpeedWindow::SpeedIndex() const { return cbSpeed_->currentIndex(); }

ImageSpeedWindow::ImageSpeedWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(app::Texts::tr("Запись ISO-образа"));
    setModal(true);
    label2_ = new QLabel(this);
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setWordWrap(true);
    // Gives the wrapped label enough room before the middle-elided text is set in Load.
    label2_->setMinimumWidth(320);
    auto* label1 = new QLabel(app::Texts::tr("Скорость записи:"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    cbSpeed_ = SpeedBox(this);
    label1->setBuddy(cbSpeed_);
    QPushButton* ok = Button(app::Texts::tr("Записать"), "Button1", this);
    QPushButton* cancel = Button(app::Texts::tr("Отмена"), "Button2", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(label1);
    speedRow->addWidget(cbSpeed_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label2_);
    layout->addLayout(speedRow);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The speeds and index follow the same rules as in EraseSpeedWindow::Load.
void ImageSpeedWindow::Load(const QStringList& speeds, int speedIndex, const QString& label) {
    FillSpeeds(cbSpeed_, speeds, speedIndex);
    // A long path is shortened in the middle; the hint keeps it whole.
    label2_->setText(label2_->fontMetrics().elidedText(label, Qt::ElideMiddle, 480));
    label2_->setToolTip(label);
}

int ImageSpeedWindow::SpeedIndex() const { return cbSpeed_->currentIndex(); }

}  // namespace corvana::gui
