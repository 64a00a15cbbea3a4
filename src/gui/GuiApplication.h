// Application-wide facts of the windows.
#pragma once

#include <QString>

class QMouseEvent;
class QWidget;

namespace corvana::gui {

// The application title: every message box's caption and the main window's title.
QString ApplicationTitle();

// Gives a widget the name it has in the window's description, so that tests
// and accessibility tools find it.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Loads Qt's own Russian texts (the buttons of the message boxes, "Show
// Details...", the file dialogs), which the system's Qt translations bring
// (Debian: qt6-translations-l10n): the interface is Russian whatever the
// locale. False when they are not installed; the standard texts stay English.
bool InstallQtTranslations();

// The small windows can be dragged by their body, as by a title bar: true
// when a left-button press started the move.
bool DragWindowByBody(QWidget* window, QMouseEvent* event);

}  // namespace corvana::gui
