#include "gui/GuiApplication.h"

namespace corvana::gui {

QString ApplicationTitle()
{
    return QStringLiteral("Corvana");
}

}  // namespace corvana::gui
