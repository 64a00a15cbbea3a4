// corvana: the program with windows. One copy runs per user: a later start
// hands its paths to the running copy and ends.
#include <QApplication>

#include <cstdio>

#include "app/Language.h"
#include "gui/AppIcon.h"
#include "gui/GuiApplication.h"
#include "gui/MainWindow.h"
#include "gui/SingleInstance.h"
#include "transport/EngineClock.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvana"));
    QApplication::setApplicationDisplayName(corvana::gui::ApplicationTitle());
    QApplication::setDesktopFileName(QStringLiteral("corvana"));
    QApplication::setWindowIcon(corvana::gui::ApplicationIcon());
    // Russian unless the user's locale is English; Qt's own dialogs follow.
    const corvana::app::Language language = corvana::app::ChooseLanguage();
    if (language == corvana::app::Language::English) {
        if (!corvana::app::InstallTranslation(language))
            std::fputs("corvana: the English translation cannot be loaded\n", stderr);
    } else if (!corvana::gui::InstallQtTranslations()) {
        std::fprintf(stderr, "corvana: Qt's Russian translations (qtbase_ru.qm) are not installed\n");
    }
    const QStringList arguments = app.arguments().mid(1);

    corvana::gui::SingleInstance instance;
    QString error;
    switch (instance.Start(arguments, &error)) {
    case corvana::gui::SingleInstance::Role::HandedOff:
        return 0;
    case corvana::gui::SingleInstance::Role::Failed:
        std::fprintf(stderr, "corvana: %s\n", error.toUtf8().constData());
        // Paths that the running copy did not take are not dropped silently.
        if (!arguments.isEmpty() && instance.RunningCopyFound()) return 1;
        break;
    case corvana::gui::SingleInstance::Role::First:
        break;
    }

    // The virtual recorder's instant mode in tests and demonstrations: the
    // engine's waits for a slow drive pass at once.
    static corvana::ManualClock manualClock;
    if (qEnvironmentVariable("CORVANA_ENGINE_CLOCK") == QLatin1String("manual")) corvana::SetClock(&manualClock);

    corvana::gui::TForm1 form1;
    form1.SetAspiLibrary(qEnvironmentVariable("CORVANA_ASPI"));
    form1.SetStartupArguments(arguments);
    QObject::connect(&instance, &corvana::gui::SingleInstance::PathsReceived, &form1,
                     &corvana::gui::TForm1::ReceiveHandOff);
    form1.show();
    return app.exec();
}
