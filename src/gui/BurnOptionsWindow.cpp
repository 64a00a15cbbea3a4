/*
 * Builds the burn options dialog and moves an app::BurnDialog in and out of it: Load fills the
 * widgets from the dialog data, and Store writes the user's choices back. The further options sit
 * in Panel20, which is folded by default, and the two more-options buttons swap places as it
 * folds. showEvent unfolds the panel when a loaded option differs from its usual setting. The boot
 * image's full path lives in the file field's tooltip, while the field itself shows only the file
 * name.
 */
#include "gui/BurnOptionsWindow.h"

#include "app/Texts.h"
#include "gui/GuiApplication.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace corvana::gui {

// The window is modal; widgets get object names through Named, and the members kept are the ones
// that Load, Store and the slots read later.
BurnOptionsWindow::BurnOptionsWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(app::Texts::tr("Запись"));
    setModal(true);

    auto* lVolume = Named(new QLabel(app::Texts::tr("Метка тома:"), this), "lVolume");
    eVolume_ = Named(new QLineEdit(this), "eVolume");
    lVolume->setBuddy(eVolume_);
    label1_ = Named(new QLabel(app::Texts::tr("Скорость записи:"), this), "Label1");
    cbSpeed_ = Named(new QComboBox(this), "cbSpeed");
    label1_->setBuddy(cbSpeed_);
    cOPC_ = Named(new QCheckBox(app::Texts::tr("Калибровка лазера перед записью (OPC)"), this), "cOPC");
    cVerify_ = Named(new QCheckBox(app::Texts::tr("Проверить диск после записи"), this), "cVerify");
    cVerifyContent_ = Named(new QCheckBox(app::Texts::tr("Сравнить файлы на диске с исходными после записи"), this),
                            "cVerifyContent");
    cChecksums_ =
        Named(new QCheckBox(app::Texts::tr("Записать список контрольных сумм (SHA256SUMS)"), this), "cChecksums");

    auto* modeBox = Named(new QGroupBox(app::Texts::tr("Сессия"), this), "GroupBox1");
    rsContin_ =
        Named(new QRadioButton(app::Texts::tr("Продолжить диск (добавить к последней сессии)"), modeBox), "rsContin");
    rsNew_ = Named(new QRadioButton(app::Texts::tr("Новая сессия (только проект)"), modeBox), "rsNew");
    rsISO_ = Named(new QRadioButton(app::Texts::tr("Записать в ISO-файл"), modeBox), "rsISO");
    auto* modeLayout = new QVBoxLayout(modeBox);
    modeLayout->addWidget(rsContin_);
    modeLayout->addWidget(rsNew_);
    modeLayout->addWidget(rsISO_);

    speedButton1_ = Named(new QToolButton(this), "SpeedButton1");
    speedButton1_->setText(app::Texts::tr("Дополнительно >>"));
    speedButton1_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    speedButton2_ = Named(new QToolButton(this), "SpeedButton2");
    speedButton2_->setText(app::Texts::tr("<< Дополнительно"));
    speedButton2_->setToolButtonStyle(Qt::ToolButtonTextOnly);

    panel20_ = Named(new QFrame(this), "Panel20");
    panel20_->setFrameShape(QFrame::StyledPanel);
    cFinalize_ =
        Named(new QCheckBox(app::Texts::tr("Закрыть диск (дальнейшая запись невозможна)"), panel20_), "cFinalize");
    cISO9660_ = Named(new QCheckBox(app::Texts::tr("Только имена ISO 9660 (без Joliet)"), panel20_), "cISO9660");
    cRockRidge_ = Named(new QCheckBox(app::Texts::tr("Rock Ridge (имена, права, даты и ссылки для Linux)"), panel20_),
                        "cRockRidge");
    cPortableOwners_ = Named(
        new QCheckBox(app::Texts::tr("Владелец root, чтение для всех (не как на диске)"), panel20_), "cPortableOwners");
    // The owner and link options only mean something with Rock Ridge, so they follow its check
    // box. toggled fires only on changes, which is why Load sets their enabled state itself.
    connect(cRockRidge_, &QCheckBox::toggled, cPortableOwners_, &QWidget::setEnabled);
    cKeepLinks_ =
        Named(new QCheckBox(app::Texts::tr("Символьные ссылки как ссылки (не копировать то, на что они указывают)"),
                            panel20_),
              "cKeepLinks");
    connect(cRockRidge_, &QCheckBox::toggled, cKeepLinks_, &QWidget::setEnabled);
    cTestWrite_ = Named(new QCheckBox(app::Texts::tr("Тестовая запись (лазер не включается)"), panel20_), "cTestWrite");
    cSpareAreas_ = Named(
        new QCheckBox(app::Texts::tr("Резервные области BD-R (проверка при записи, скорость вдвое ниже)"), panel20_),
        "cSpareAreas");
    cBoot_ = Named(new QCheckBox(app::Texts::tr("Загрузочный диск"), panel20_), "cBoot");
    panel2_ = Named(new QFrame(panel20_), "Panel2");
    rFlop_ = Named(new QRadioButton(app::Texts::tr("Образ с дискеты"), panel2_), "rFlop");
    rFile_ = Named(new QRadioButton(app::Texts::tr("Образ из файла:"), panel2_), "rFile");
    edit1_ = Named(new QLineEdit(panel2_), "Edit1");
    edit1_->setReadOnly(true);
    button1_ = Named(new QPushButton(QStringLiteral("..."), panel2_), "Button1");
    button1_->setToolTip(app::Texts::tr("Выбрать загрузочный образ"));
    // The group keeps one of the two boot sources checked, separately from the session radios in
    // GroupBox1.
    auto* bootGroup = new QButtonGroup(panel2_);
    bootGroup->addButton(rFlop_);
    bootGroup->addButton(rFile_);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(rFile_);
    fileRow->addWidget(edit1_, 1);
    fileRow->addWidget(button1_);
    auto* panel2Layout = new QVBoxLayout(panel2_);
    panel2Layout->setContentsMargins(20, 0, 0, 0);
    panel2Layout->addWidget(rFlop_);
    panel2Layout->addLayout(fileRow);
    auto* panel20Layout = new QVBoxLayout(panel20_);
    panel20Layout->addWidget(cFinalize_);
    panel20Layout->addWidget(cISO9660_);
    panel20Layout->addWidget(cRockRidge_);
    auto* ownersRow = new QHBoxLayout;
    // Indented under Rock Ridge, on which these options depend.
    ownersRow->setContentsMargins(20, 0, 0, 0);
    ownersRow->addWidget(cPortableOwners_);
    panel20Layout->addLayout(ownersRow);
    auto* linksRow = new QHBoxLayout;
    linksRow->setContentsMargins(20, 0, 0, 0);
    linksRow->addWidget(cKeepLinks_);
    panel20Layout->addLayout(linksRow);
    panel20Layout->addWidget(cTestWrite_);
    panel20Layout->addWidget(cSpareAreas_);
    panel20Layout->addWidget(cBoot_);
    panel20Layout->addWidget(panel2_);

    bAll_ = Named(new QPushButton(app::Texts::tr("Записать"), this), "bAll");
    bAll_->setDefault(true);
    bCancel_ = Named(new QPushButton(app::Texts::tr("Отмена"), this), "bCancel");

    auto* top = new QGridLayout;
    top->addWidget(lVolume, 0, 0);
    top->addWidget(eVolume_, 0, 1);
    top->addWidget(label1_, 1, 0);
    top->addWidget(cbSpeed_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(speedButton1_);
    buttons->addWidget(speedButton2_);
    buttons->addStretch(1);
    buttons->addWidget(bAll_);
    buttons->addWidget(bCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(modeBox);
    layout->addWidget(cOPC_);
    layout->addWidget(cVerify_);
    layout->addWidget(cVerifyContent_);
    layout->addWidget(cChecksums_);
    layout->addWidget(panel20_);
    layout->addLayout(buttons);
    // A fixed size makes the window grow and shrink to fit as Panel20 or the boot panel is shown
    // or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(speedButton1_, &QToolButton::clicked, this, &BurnOptionsWindow::SpeedButton1Click);
    // Both buttons toggle the same panel; only one of them is visible at a time.
    connect(speedButton2_, &QToolButton::clicked, this, &BurnOptionsWindow::SpeedButton1Click);
    connect(cBoot_, &QCheckBox::clicked, this, &BurnOptionsWindow::cBootClick);
    connect(rFlop_, &QRadioButton::clicked, this, &BurnOptionsWindow::cBootClick);
    connect(rFile_, &QRadioButton::clicked, this, &BurnOptionsWindow::cBootClick);
    connect(button1_, &QPushButton::clicked, this, &BurnOptionsWindow::Button1Click);
    connect(bAll_, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Starts folded with the floppy source chosen. cBootClick then hides the boot panel and
    // disables the file field, since Boot is unchecked.
    SetPanel20Visible(false);
    rFlop_->setChecked(true);
    cBootClick();
}

void BurnOptionsWindow::SetPanel20Visible(bool visible) {
    panel20_->setVisible(visible);
    speedButton1_->setVisible(!visible);
    speedButton2_->setVisible(visible);
    // The boot panel is only shown here, never hidden; folding hides it along with its parent, and
    // only cBootClick hides it itself.
    if (visible && cBoot_->isChecked()) panel2_->setVisible(true);
}

// isHidden reads the panel's own flag, so the toggle works even before the window is first shown,
// when isVisible would be false for every child.
void BurnOptionsWindow::SpeedButton1Click() { SetPanel20Visible(panel20_->isHidden()); }

void BurnOptionsWindow::cBootClick() {
    // The boot panel follows the Boot check box. The file field and its browse button work only
    // with the file source, whether or not Boot is on.
    panel2_->setVisible(cBoot_->isChecked());
    const bool fromFile = rFile_->isChecked();
    edit1_->setEnabled(fromFile);
    button1_->setEnabled(fromFile);
    // The field looks like an input when it is one, like the window otherwise.
    QPalette palette = edit1_->palette();
    palette.setColor(QPalette::Base,
                     fromFile ? this->palette().color(QPalette::Base) : this->palette().color(QPalette::Button));
    edit1_->setPalette(palette);
}

void BurnOptionsWindow::Button1Click() {
    QString path;
    // A missing chooser, a cancelled choice or an empty path leaves the earlier image in place.
    if (!chooseBootImage_ || !chooseBootImage_(path) || path.isEmpty()) return;
    // The field shows the file name, and the full path goes to the tooltip, which Store reads back
    // as bootImagePath.
    edit1_->setText(QFileInfo(path).fileName());
    edit1_->setToolTip(path);
}

void BurnOptionsWindow::Load(const app::BurnDialog& dialog) {
    const app::BurnOptions& o = dialog.options;
    cbSpeed_->clear();
    cbSpeed_->addItems(dialog.speeds);
    // An index outside the list leaves the combo on the first speed, which addItems made current;
    // for example index 5 of three speeds, or -1.
    if (dialog.speedIndex >= 0 && dialog.speedIndex < cbSpeed_->count()) cbSpeed_->setCurrentIndex(dialog.speedIndex);
    cbSpeed_->setEnabled(dialog.speedEnabled);
    label1_->setEnabled(dialog.speedEnabled);

    rsContin_->setEnabled(dialog.continueEnabled);
    rsNew_->setEnabled(dialog.newEnabled);
    // Exactly one session radio is checked per mode, and a disabled radio can still be checked
    // this way when the mode asks for it.
    switch (o.mode) {
    case app::SessionMode::Continue:
        rsContin_->setChecked(true);
        break;
    case app::SessionMode::New:
        rsNew_->setChecked(true);
        break;
    case app::SessionMode::ImageFile:
        rsISO_->setChecked(true);
        break;
    }

    eVolume_->setText(dialog.volumeName);
    cOPC_->setChecked(dialog.performOpc);
    cVerify_->setChecked(dialog.verify);
    cVerifyContent_->setChecked(dialog.verifyContent);
    cChecksums_->setChecked(dialog.checksums);
    cFinalize_->setChecked(o.finalize);
    cISO9660_->setChecked(o.iso9660Only);
    cRockRidge_->setChecked(o.rockRidge);
    cPortableOwners_->setChecked(o.portableOwners);
    cPortableOwners_->setEnabled(o.rockRidge);
    cKeepLinks_->setChecked(o.keepLinks);
    cKeepLinks_->setEnabled(o.rockRidge);
    cTestWrite_->setChecked(o.testWrite);
    // Spare areas are chosen on a blank BD-R only.
    cSpareAreas_->setChecked(o.bdrSpareAreas);
    cSpareAreas_->setEnabled(dialog.spareAreasEnabled);
    cBoot_->setChecked(o.boot);
    (o.bootFromFloppy ? rFlop_ : rFile_)->setChecked(true);
    // An empty path clears both the field and its tooltip, so Store keeps it empty.
    edit1_->setText(o.bootImagePath.isEmpty() ? QString() : QFileInfo(o.bootImagePath).fileName());
    edit1_->setToolTip(o.bootImagePath);
    // Brings the boot panel and the file field in line with the loaded values.
    cBootClick();
}

void BurnOptionsWindow::Store(app::BurnDialog& dialog) const {
    app::BurnOptions& o = dialog.options;
    // With neither of the first two radios checked, the mode is ImageFile.
    if (rsContin_->isChecked())
        o.mode = app::SessionMode::Continue;
    else if (rsNew_->isChecked())
        o.mode = app::SessionMode::New;
    else
        o.mode = app::SessionMode::ImageFile;
    o.finalize = cFinalize_->isChecked();
    o.iso9660Only = cISO9660_->isChecked();
    o.rockRidge = cRockRidge_->isChecked();
    o.portableOwners = cPortableOwners_->isChecked();
    o.keepLinks = cKeepLinks_->isChecked();
    o.testWrite = cTestWrite_->isChecked();
    o.bdrSpareAreas = cSpareAreas_->isChecked();
    o.boot = cBoot_->isChecked();
    o.bootFromFloppy = rFlop_->isChecked();
    const QString before = o.bootImagePath;
    // The tooltip holds the full path set by Load or Button1Click.
    o.bootImagePath = edit1_->toolTip();
    // A boot image chosen in this window is the user's own choice.
    if (o.bootImagePath != before) o.bootFromProjectFile = false;
    // currentIndex is -1 when Load got no speeds.
    dialog.speedIndex = cbSpeed_->currentIndex();
    dialog.volumeName = eVolume_->text();
    dialog.performOpc = cOPC_->isChecked();
    dialog.verify = cVerify_->isChecked();
    dialog.verifyContent = cVerifyContent_->isChecked();
    dialog.checksums = cChecksums_->isChecked();
}

void BurnOptionsWindow::showEvent(QShowEvent* event) {
    // Chosen further options are never hidden from the user.
    if ((cFinalize_->isChecked() || cISO9660_->isChecked() || cBoot_->isChecked() || cTestWrite_->isChecked() ||
         !cRockRidge_->isChecked() || !cPortableOwners_->isChecked() || cKeepLinks_->isChecked() ||
         (cSpareAreas_->isChecked() && cSpareAreas_->isEnabled())) &&
        panel20_->isHidden())
        SetPanel20Visible(true);
    // The panel is unfolded before the base show, so the fixed-size window is already sized for it
    // when it appears.
    QDialog::showEvent(event);
}

void BurnOptionsWindow::mousePressEvent(QMouseEvent* event) {
    // DragWindowByBody decides whether the press moves the window; a press it does not take gets
    // the dialog's usual handling.
    if (!DragWindowByBody(this, event)) QDialog::mousePressEvent(event);
}

}  // namespace corvana::gui
