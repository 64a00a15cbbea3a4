/*
 * Draws the fallback icon in a 128-unit space scaled to each pixel size. It hands the set of six
 * pixmaps to QIcon::fromTheme, which uses them only when the theme lacks the named icon.
 */
#include "gui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace corvana::gui {

namespace {

// The disc of data/corvana.svg, drawn without an SVG renderer.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing in 128 units makes every size the same picture; at 16 pixels, one unit is 0.125
    // pixels.
    p.scale(size / 128.0, size / 128.0);
    QRadialGradient disc(64, 64, 58);
    disc.setColorAt(0.25, QColor(0xf4, 0xf6, 0xfa));
    disc.setColorAt(0.55, QColor(0xc9, 0xd3, 0xe6));
    disc.setColorAt(0.75, QColor(0xe9, 0xdc, 0xf5));
    disc.setColorAt(1.0, QColor(0xa9, 0xbd, 0xe0));
    const QColor edge(0x4a, 0x5a, 0x78);
    p.setPen(QPen(edge, 3));
    p.setBrush(disc);
    p.drawEllipse(QPointF(64, 64), 58, 58);
    p.setPen(QPen(edge, 2));
    p.setBrush(QColor(0xdf, 0xe5, 0xf0));
    p.drawEllipse(QPointF(64, 64), 20, 20);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(64, 64), 8, 8);
    // A closed five-point outline of a pen, whose tip at (58, 78) lies on the disc's hub.
    QPainterPath pen;
    pen.moveTo(92, 20);
    pen.lineTo(108, 36);
    pen.lineTo(70, 74);
    pen.lineTo(58, 78);
    pen.lineTo(62, 66);
    pen.closeSubpath();
    p.setPen(QPen(QColor(0x7a, 0x1f, 0x12), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xd8, 0x45, 0x2f));
    p.drawPath(pen);
    return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
    QIcon drawn;
    for (int size : {16, 24, 32, 48, 64, 128}) drawn.addPixmap(DrawIcon(size));
    return QIcon::fromTheme(QStringLiteral("corvana"), drawn);
}

}  // namespace corvana::gui
