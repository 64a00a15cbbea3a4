/*
 * Builds the about dialog and turns the build's version into the short text it shows.
 * ProgramFileVersion pads the build version to four parts, ShortVersionText folds those into a
 * short major.minor text, and the dialog shows it under the icon with an optional homepage link.
 * The dialog deletes itself when closed.
 */
#include "gui/AboutWindow.h"

#include "app/Texts.h"
#include "gui/GuiApplication.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#ifndef CORVANA_VERSION
#define CORVANA_VERSION "1.0.0"
#endif
#ifndef CORVANA_HOMEPAGE
// With no homepage, the link label is hidden.
#define CORVANA_HOMEPAGE ""
#endif

namespace corvana::gui {

QString ShortVersionText(const QString& fileVersion) {
    QString text = fileVersion;
    QString version = QStringLiteral("1.0");
    const qsizetype first = text.indexOf(QLatin1Char('.'));
    if (first >= 0) {
        text[first] = QLatin1Char(',');
        const qsizetype second = text.indexOf(QLatin1Char('.'));
        if (second >= 0) {
            text.remove(second, 1);
            const qsizetype third = text.indexOf(QLatin1Char('.'));
            if (third >= 0) version = text.left(third);
        }
    }
    version.replace(QLatin1Char(','), QLatin1Char('.'));
    if (version.endsWith(QLatin1Char('0'))) version.chop(1);
    return version;
}

QString ProgramFileVersion() {
    // Parts past the fourth are dropped, and 1.2 becomes 1.2.0.0.
    QStringList parts = QString::fromLatin1(CORVANA_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4) parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm5"));
    setWindowTitle(app::Texts::tr("О программе"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFrameShape(QFrame::StyledPanel);
    auto* icon = new QLabel(panel1);
    icon->setPixmap(windowIcon().pixmap(48, 48));

    auto* label1 = new QLabel(app::Texts::tr("Corvana\nверсия ") + ShortVersionText(ProgramFileVersion()), panel1);
    label1->setObjectName(QStringLiteral("Label1"));
    QFont big = label1->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    label1->setFont(big);
    auto* label2 = new QLabel(
        app::Texts::tr("Запись дисков CD и DVD: проекты, ISO-образы,\nмультисессионные и загрузочные диски."), panel1);
    label2->setObjectName(QStringLiteral("Label2"));
    auto* label3 = new QLabel(panel1);
    label3->setObjectName(QStringLiteral("Label3"));
    const QString homepage = QString::fromLatin1(CORVANA_HOMEPAGE);
    // The address is HTML-escaped before it goes into the link's href.
    label3->setText(app::Texts::tr("<a href=\"%1\">Сайт программы</a>").arg(homepage.toHtmlEscaped()));
    label3->setVisible(!homepage.isEmpty());
    connect(label3, &QLabel::linkActivated, this, &TForm5::Label3Click);

    auto* inner = new QVBoxLayout(panel1);
    inner->addWidget(icon, 0, Qt::AlignHCenter);
    inner->addWidget(label1, 0, Qt::AlignHCenter);
    inner->addWidget(label2, 0, Qt::AlignHCenter);
    inner->addWidget(label3, 0, Qt::AlignHCenter);

    auto* button1 = new QPushButton(QStringLiteral("OK"), this);
    button1->setObjectName(QStringLiteral("Button1"));
    button1->setDefault(true);
    connect(button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel1);
    layout->addWidget(button1, 0, Qt::AlignHCenter);
}

void TForm5::Label3Click() {
    // Opens the homepage with the desktop's handler and closes the dialog, which then deletes
    // itself.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(CORVANA_HOMEPAGE)));
    close();
}

void TForm5::mousePressEvent(QMouseEvent* event) {
    if (!DragWindowByBody(this, event)) QDialog::mousePressEvent(event);
}

}  // namespace corvana::gui
