// A copy of the program reduced to its single-instance election: prints "F"
// when it became the first copy (then prints every path handed over, one per
// line, until its standard input closes) or "H" after handing its arguments
// over, "X" when that failed.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>
#include <cstdio>

#include "gui/SingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return 2;
    corvana::gui::SingleInstance instance(args.first());
    const auto role = instance.Start(args.mid(1));
    if (role != corvana::gui::SingleInstance::Role::First) {
        std::fputs(role == corvana::gui::SingleInstance::Role::HandedOff ? "H" : "X", stdout);
        return role == corvana::gui::SingleInstance::Role::HandedOff ? 0 : 1;
    }
    std::fputs("F", stdout);
    std::fflush(stdout);
    QObject::connect(&instance, &corvana::gui::SingleInstance::PathsReceived, [](const QStringList& paths) {
        for (const QString& path : paths) std::printf("%s\n", path.toUtf8().constData());
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0) app.quit();
    });
    return app.exec();
}
