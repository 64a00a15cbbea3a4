/*
 * Settings dialog that edits the AppSettings it is given in place. Each edit of a field is written
 * into settings_ at once, there is no cancel step, and Close only accepts. Load copies the
 * settings into the widgets when the dialog is built. The Send To box does not touch the settings;
 * each click goes to the sendTo_ callback, which SetSendToChecked also calls.
 */
#include "gui/SettingsWindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Texts.h"

namespace corvana::gui {

namespace {

// Upper bound of the read retry box; 0 is allowed as its lower bound.
constexpr int kMaxReadRetry = 1000;

}  // namespace

TForm8::TForm8(app::AppSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("TForm8"));
    setWindowTitle(app::Texts::tr("Настройки"));

    auto* ids = new QGroupBox(app::Texts::tr("Сведения о диске"), this);
    auto* form = new QFormLayout(ids);
    ePreparer_ = new QLineEdit(ids);
    ePreparer_->setObjectName(QStringLiteral("ePreparer"));
    // The field lengths come from the app's limits, so typed text cannot go past them.
    ePreparer_->setMaxLength(app::kPreparerLimit);
    ePublisher_ = new QLineEdit(ids);
    ePublisher_->setObjectName(QStringLiteral("ePublisher"));
    ePublisher_->setMaxLength(app::kPublisherLimit);
    eCopyright_ = new QLineEdit(ids);
    eCopyright_->setObjectName(QStringLiteral("eCopyright"));
    eCopyright_->setMaxLength(app::kCopyrightLimit);
    form->addRow(app::Texts::tr("Подготовил:"), ePreparer_);
    form->addRow(app::Texts::tr("Издатель:"), ePublisher_);
    form->addRow(app::Texts::tr("Файл авторских прав:"), eCopyright_);

    auto* check = new QGroupBox(app::Texts::tr("Проверка диска"), this);
    auto* checkForm = new QFormLayout(check);
    spinEdit1_ = new QSpinBox(check);
    spinEdit1_->setObjectName(QStringLiteral("SpinEdit1"));
    spinEdit1_->setRange(0, kMaxReadRetry);
    checkForm->addRow(app::Texts::tr("Повторов чтения сектора:"), spinEdit1_);

    cSendTo_ = new QCheckBox(app::Texts::tr("Добавить Corvana в меню \"Отправить\" файлового менеджера"), this);
    cSendTo_->setObjectName(QStringLiteral("cSendTo"));

    auto* button1 = new QPushButton(app::Texts::tr("Закрыть"), this);
    button1->setObjectName(QStringLiteral("Button1"));
    button1->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ids);
    layout->addWidget(check);
    layout->addWidget(cSendTo_);
    layout->addWidget(button1, 0, Qt::AlignRight);

    // textEdited is not emitted by setText, so Load fills the fields without writing them back.
    connect(ePreparer_, &QLineEdit::textEdited, this, [this](const QString& t) { settings_.Preparer = t; });
    connect(ePublisher_, &QLineEdit::textEdited, this, [this](const QString& t) { settings_.Publisher = t; });
    connect(eCopyright_, &QLineEdit::textEdited, this, [this](const QString& t) { settings_.Copyright = t; });
    connect(spinEdit1_, &QSpinBox::valueChanged, this, [this](int v) { settings_.ReadRetry = v; });
    // clicked comes only from the user, so SetSendToChecked calls the handler itself after
    // setChecked.
    connect(cSendTo_, &QCheckBox::clicked, this, &TForm8::cSendToClick);
    connect(button1, &QPushButton::clicked, this, &QDialog::accept);
    Load();
}

void TForm8::Load() {
    ePreparer_->setText(settings_.Preparer);
    ePublisher_->setText(settings_.Publisher);
    eCopyright_->setText(settings_.Copyright);
    // The blocker keeps setValue from firing the handler. A stored value above 1000 shows clamped
    // to 1000, while settings_ keeps the stored value until the user changes the box.
    const QSignalBlocker blocker(spinEdit1_);
    spinEdit1_->setValue(settings_.ReadRetry);
}

void TForm8::cSendToClick(bool checked) {
    // With no callback set, a click changes only the box itself.
    if (sendTo_) sendTo_(checked);
}

void TForm8::SetSendToChecked(bool checked) {
    cSendTo_->setChecked(checked);
    cSendToClick(checked);
}

bool TForm8::SendToChecked() const { return cSendTo_->isChecked(); }

}  // namespace corvana::gui
