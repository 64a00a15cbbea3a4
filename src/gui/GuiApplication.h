// Application-wide facts of the windows.
#pragma once

#include <QString>

namespace corvana::gui {

// The application title: every message box's caption and the main window's title.
QString ApplicationTitle();

}  // namespace corvana::gui
