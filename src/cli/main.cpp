// corvana-cli: the program's commands from a terminal, on the same
// application model as the windows.
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "app/Language.h"
#include "cli/CliApp.h"
#include "cli/CliOptions.h"
#include "cli/CliPort.h"
#include "transport/EngineClock.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvana"));
    // Messages in English when the user's locale asks for it (--help is English anyway).
    if (!corvana::app::InstallTranslation(corvana::app::ChooseLanguage()))
        std::fputs("corvana-cli: the English translation cannot be loaded\n", stderr);
    const corvana::cli::ParseResult parsed = corvana::cli::ParseCommandLine(app.arguments().mid(1));
    const corvana::cli::Options& options = parsed.options;
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "corvana-cli: %s\n%s", parsed.error.toUtf8().constData(), "Try 'corvana-cli --help'.\n");
        return corvana::cli::kExitUsage;
    }
    if (options.help) {
        std::fputs(corvana::cli::HelpText(options.command).toUtf8().constData(), stdout);
        return corvana::cli::kExitDone;
    }
    // The end-to-end tests drive the virtual recorder in its instant mode,
    // where the engine's waits for a slow drive only cost time: they ask for
    // the engine clock that lets sleeps pass at once.
    static corvana::ManualClock manualClock;
    if (qEnvironmentVariable("CORVANA_ENGINE_CLOCK") == QLatin1String("manual")) corvana::SetClock(&manualClock);
    corvana::cli::InstallInterruptHandler();
    corvana::cli::CliApp cli(options);
    return cli.Run();
}
