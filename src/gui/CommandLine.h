// What the program's own command line asks for at start-up: one project file
// to open, or paths to add to the project.
#pragma once

#include <QString>
#include <QStringList>

namespace corvana::gui {

struct StartupRequest {
    QString projectFile;  // set when the only argument is a ".cvp" file
    QStringList paths;    // otherwise the arguments to add, in order
};

// arguments: the process's arguments without the program itself. Empty
// arguments are dropped.
StartupRequest ParseStartupArguments(const QStringList& arguments);

}  // namespace corvana::gui
