// Pictures of the windows for the README, taken from the program's own
// windows on the virtual recorder: the main window with a project, the write
// options, the progress window, the read check, the settings and the about
// window, and the main window after the write (the disc's old data in the
// indicator). Run by scripts/screenshots, which prepares the state folders.
//   gui_screenshots OUTPUT_DIR FILE_OR_FOLDER...
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "app/ProjectTree.h"
#include "app/core/AppCore.h"
#include "app/flows/FlowContext.h"
#include "gui/AppIcon.h"
#include "gui/GuiPort.h"
#include "gui/MainWindow.h"
#include "transport/EngineClock.h"

using namespace corvana;

namespace {

// Output folder taken from the first argument. It is shared by Save calls from main and from the
// hooks below.
QString g_output;

void Save(QWidget* window, const QString& name) {
    // Pending layout and paint events run first, so the grab shows the window's current state.
    QApplication::processEvents();
    const QString path = QDir(g_output).filePath(name + QStringLiteral(".png"));
    // Each written path goes to standard output for the calling script. A failed write is only
    // reported on stderr, and the run goes on.
    if (window->grab().save(path))
        std::printf("%s\n", qPrintable(path));
    else
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

void Press(QWidget* window, const char* name) {
    // Does nothing when no button has that object name.
    if (auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(gui::ApplicationIcon());
    // A manual clock replaces the engine clock. It is static, so it lives until the program ends,
    // after every object that may read it.
    static ManualClock clock;
    SetClock(&clock);
    const QStringList args = app.arguments();
    // An output folder and at least one file or folder are required.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: gui_screenshots OUTPUT_DIR FILE_OR_FOLDER...\n");
        return 2;
    }
    g_output = args[1];
    QDir().mkpath(g_output);

    gui::TForm1 form1;
    form1.Port().SetNativeDialogs(false);
    // The Send To entry path points into the temporary folder, away from the user's own entry.
    form1.SetSendToPath(QDir::temp().filePath(QStringLiteral("corvana-screenshots-sendto.desktop")));
    form1.SetStartupArguments(args.mid(2));
    form1.resize(860, 600);
    form1.show();
    form1.FormShow();
    form1.Project().SetVolumeName(QStringLiteral("Отпуск 2026"));
    form1.Project().mExpandClick();
    // The photo is selected only when the given files hold that node.
    if (app::ProjectNode* file = form1.Project().FindNode(QStringLiteral("Фото/море.jpg")))
        form1.Project().Select(file);
    Save(&form1, QStringLiteral("main-window"));

    bool progressTaken = false;
    bool checkTaken = false;
    // Operation windows are grabbed while they run. A write is taken once a third is done
    // (position*3 >= maximum, e.g. 40 of 120), the read check at half, each only once.
    QObject::connect(&form1.Port(), &gui::GuiPort::operationChanged, [&](const app::ProgressState& state) {
        QWidget* window = form1.Port().ActiveOperationWindow();
        if (!window) return;
        if (state.operation == app::kWriteProject && !progressTaken && state.position * 3 >= state.maximum) {
            progressTaken = true;
            Save(window, QStringLiteral("progress"));
        } else if (state.operation >= 10 && !checkTaken && state.position * 2 >= state.maximum) {
            checkTaken = true;
            Save(window, QStringLiteral("read-check"));
        }
    });
    // Every window the port opens passes through this hook. Known ones are grabbed and closed so
    // the triggered action returns. Any other dialog is rejected, and a message box's text is
    // printed.
    form1.Port().SetWindowHook([&](QWidget* window) {
        const QString name = window->objectName();
        // The operation windows close when their operation ends.
        if (name == QLatin1String("TForm3") || name == QLatin1String("TForm7")) return;
        if (name == QLatin1String("TForm4")) {
            Save(window, QStringLiteral("write-options"));
            Press(window, "bAll");
        } else if (name == QLatin1String("TForm8")) {
            Save(window, QStringLiteral("settings"));
            static_cast<QDialog*>(window)->accept();
        } else if (name == QLatin1String("TForm5")) {
            Save(window, QStringLiteral("about"));
            static_cast<QDialog*>(window)->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
            if (auto* box = qobject_cast<QMessageBox*>(window))
                std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
            dialog->reject();
        }
    });

    // Runs the whole write. The hook answers the write options with bAll, and the operation
    // windows are taken on progress.
    form1.Action(QStringLiteral("aBurn"))->trigger();
    form1.Project().Select(form1.Project().Root());
    // The root is selected and the indicator refreshed, so the picture shows the disc's old data
    // after the write.
    form1.RefreshIndicator();
    Save(&form1, QStringLiteral("main-window-after-write"));
    // The settings window, then the about window, each grabbed and accepted by the hook.
    form1.Action(QStringLiteral("aDop"))->trigger();
    form1.Action(QStringLiteral("aAbout"))->trigger();
    return 0;
}
