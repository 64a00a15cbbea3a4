// The program's icon for its windows: the desktop's "corvana" icon when the
// icon theme has it (installed with the program), else the same disc drawn here.
#pragma once

#include <QIcon>

namespace corvana::gui {

QIcon ApplicationIcon();

}  // namespace corvana::gui
