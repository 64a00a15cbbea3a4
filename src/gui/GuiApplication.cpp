#include "gui/GuiApplication.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace corvana::gui {

QString ApplicationTitle() { return QStringLiteral("Corvana"); }

bool DragWindowByBody(QWidget* window, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !window->windowHandle()) return false;
    window->windowHandle()->startSystemMove();
    event->accept();
    return true;
}

}  // namespace corvana::gui
