// corvana: the program with windows. The main window is built next.
#include <QApplication>

#include "gui/GuiApplication.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(corvana::gui::ApplicationTitle());
    return 0;
}
