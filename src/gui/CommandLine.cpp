/*
 * Turns the program's start-up arguments into a request: a lone .cvp argument becomes the project
 * to open, and anything else stays a list of paths to add.
 */
#include "gui/CommandLine.h"

namespace corvana::gui {

StartupRequest ParseStartupArguments(const QStringList& arguments) {
    StartupRequest request;
    for (const QString& argument : arguments)
        if (!argument.isEmpty()) request.paths << argument;
    // The match ignores case, so "A.CVP" counts; with two or more arguments a .cvp file stays an
    // ordinary path.
    if (request.paths.size() == 1 && request.paths.first().endsWith(QStringLiteral(".cvp"), Qt::CaseInsensitive)) {
        request.projectFile = request.paths.first();
        request.paths.clear();
    }
    return request;
}

}  // namespace corvana::gui
