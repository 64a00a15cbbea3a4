/*
 * Builds the modal window that reports a content check: the summary in a wrapping label, a list
 * with one entry per given line, and a single OK button that accepts the dialog.
 */
#include "gui/CheckResultWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Texts.h"
#include "gui/GuiApplication.h"

namespace corvana::gui {

CheckResultWindow::CheckResultWindow(const QString& summary, const QStringList& lines, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TFormCheckResult"));
    setWindowTitle(app::Texts::tr("Проверка содержимого"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lSummary_ = Named(new QLabel(summary, this), "lSummary");
    lSummary_->setWordWrap(true);
    lbFiles_ = Named(new QListWidget(this), "lbFiles");
    // Lines keep the order they were given in; an empty list leaves an empty box under the
    // summary.
    lbFiles_->addItems(lines);
    // The minimum size gives a long list room to scroll instead of shrinking to a few rows.
    lbFiles_->setMinimumSize(480, 240);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    Named(buttons->button(QDialogButtonBox::Ok), "bOK");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lSummary_);
    layout->addWidget(lbFiles_);
    layout->addWidget(buttons);
}

}  // namespace corvana::gui
