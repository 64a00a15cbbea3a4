/*
 * Holds process-wide window helpers: the fixed application title, a one-time install of Qt's
 * Russian standard texts, and moving a window by a left-button press anywhere on its body.
 */
#include "gui/GuiApplication.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace corvana::gui {

QString ApplicationTitle() { return QStringLiteral("Corvana"); }

bool InstallQtTranslations() {
    // The static pointer remembers a successful install, so later calls return true without
    // loading again. After a failure it stays null, the unique_ptr frees the translator, and the
    // next call tries again.
    static QTranslator* installed = nullptr;
    if (installed) return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!QCoreApplication::installTranslator(translator.get())) return false;
    // Kept for the whole run: the application refers to it.
    installed = translator.release();
    return true;
}

bool DragWindowByBody(QWidget* window, QMouseEvent* event) {
    // The system move needs a native window handle; a window that has none is not moved.
    if (event->button() != Qt::LeftButton || !window->windowHandle()) return false;
    // The window system carries out the drag from here.
    window->windowHandle()->startSystemMove();
    event->accept();
    return true;
}

}  // namespace corvana::gui
