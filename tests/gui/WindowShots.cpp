// corvana-window-shots: pictures of the operation windows as a user sees them,
// for the README. Runs the real flows on a virtual recorder of its own (a
// temporary state folder) and saves each window as a PNG when it is on screen:
//
//     corvana-window-shots OUTDIR
//
// scripts/screenshots builds and runs it (under Xvfb when there is no display).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

#include "app/ProjectTree.h"
#include "app/core/AppCore.h"
#include "app/flows/BriselRecorder.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/DiscCommands.h"
#include "app/flows/FlowContext.h"
#include "gui/GuiPort.h"
#include "gui/SessionBrowserWindow.h"
#include "vrec/Host.h"
#include "vrec/Recorder.h"

namespace {

using namespace corvana;

// Output folder for the pictures, set from argv[1] before the first Save.
QString gOut;
// Count of pictures written; main's exit code depends on it.
int gSaved = 0;

void Save(QWidget* window, const QString& name) {
    // adjustSize and event processing are repeated so layout changes made by one pass are settled
    // before the window is grabbed.
    for (int i = 0; i < 5; ++i) {
        window->adjustSize();
        QApplication::processEvents();
    }
    const QString path = QDir(gOut).filePath(name + QStringLiteral(".png"));
    // Without a window manager there is no title bar: one is drawn, since
    // the caption is part of what these windows show.
    const QPixmap body = window->grab();
    // A bar one text line high plus 10 pixels, e.g. 26 pixels for a 16-pixel font, drawn in the
    // highlight colours above the grabbed body.
    const int bar = window->fontMetrics().height() + 10;
    QPixmap picture(body.width(), body.height() + bar);
    picture.fill(window->palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.fillRect(0, 0, body.width(), bar, window->palette().color(QPalette::Highlight));
    painter.setPen(window->palette().color(QPalette::HighlightedText));
    painter.drawText(QRect(8, 0, body.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    painter.drawPixmap(0, bar, body);
    painter.end();
    // Each saved path is printed on stdout and failures go to stderr, so a caller can collect the
    // files.
    if (picture.save(path)) {
        ++gSaved;
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
    }
}

void Click(QWidget* window, const char* name) {
    // Does nothing when no button of that name exists.
    if (auto* b = window->findChild<QAbstractButton*>(QString::fromLatin1(name))) b->click();
}

void Write(const QString& path, const QByteArray& data) {
    // Creates missing parent folders first, so paths such as Фото/2026/море.jpg can be written in
    // one call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(data);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the run creates lives under this temporary folder, which QTemporaryDir removes on
    // exit.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/corvana-XXXXXX"));
    // Both variables are set before QApplication and the recorder host exist, so the virtual
    // recorder state and the configuration live in the temporary folder.
    qputenv("CORVANA_VREC_DIR", QFile::encodeName(work.filePath(QStringLiteral("vrec"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    // QApplication removes its own options from argc and argv, so the check sees only the
    // remaining arguments.
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvana-window-shots OUTDIR\n");
        return 2;
    }
    gOut = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(gOut);

    auto host = vrec::Host::Create(work.filePath(QStringLiteral("vrec")).toStdString());
    if (!host) return 1;
    // A blank CD-RW in recorder 0, so the burn, the erase and the image burn below all have a
    // medium.
    host->RecorderAt(0).InsertBlank(vrec::MediaKind::CdRw);

    gui::GuiPort port;
    port.SetNativeDialogs(false);
    app::AppCore core(port);
    core.LoadSettingsFrom(work.filePath(QStringLiteral("corvana.ini")));
    if (!core.InitializeTransport(QStringLiteral(CORVANA_BINARY_DIR "/lib/libwnaspi32.so")) || !core.SelectStartDrive())
        return 1;
    core.Recorder().TestUnitReady(0);
    core.Settings().TestCD = true;
    core.Settings().ReadRetry = 2;

    const QString src = work.filePath(QStringLiteral("src"));
    Write(src + QStringLiteral("/Документы/отчёт.odt"), QByteArray(300000, 'a'));
    Write(src + QStringLiteral("/Документы/письмо.txt"), "hello\n");
    Write(src + QStringLiteral("/Фото/2026/море.jpg"), QByteArray(8000000, 'b'));
    Write(src + QStringLiteral("/readme.txt"), "readme\n");
    app::ProjectTree& tree = core.Tree();
    tree.AddFiles(
        {src + QStringLiteral("/Документы"), src + QStringLiteral("/Фото"), src + QStringLiteral("/readme.txt")});
    tree.SetVolumeName(QStringLiteral("Архив 2026"));
    tree.SetLastFolder(work.path());

    // What to do with each window when it shows; operation windows are
    // photographed once, half way.
    std::function<void(QWidget*)> next;
    // TForm3 and TForm7 are skipped here because they are photographed from operationChanged; any
    // other dialog goes to next, or is rejected when next is empty so no flow waits on an
    // unanswered window.
    port.SetWindowHook([&](QWidget* w) {
        if (w->objectName() == QLatin1String("TForm3") || w->objectName() == QLatin1String("TForm7")) return;
        if (next)
            next(w);
        else if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
    QStringList shot;
    QObject::connect(&port, &gui::GuiPort::operationChanged, [&](const app::ProgressState& s) {
        QWidget* w = port.ActiveOperationWindow();
        // Operation 10 and 11 are named for TForm7, finalizing for TForm3, and any other operation
        // number gets its own TForm3 name.
        const QString name = s.operation == 10   ? QStringLiteral("TForm7-read-check")
                             : s.operation == 11 ? QStringLiteral("TForm7-disc-copy")
                             : s.finalizing      ? QStringLiteral("TForm3-finalizing")
                                                 : QStringLiteral("TForm3-op%1").arg(s.operation);
        const bool retrying = !s.windowCaption.isEmpty();
        // Each name is saved once, only after progress has started or finalizing began, and
        // operation 10 only once a retry caption is shown.
        if (w && !shot.contains(name) && (s.position > 0 || s.finalizing) && (s.operation != 10 || retrying)) {
            shot.append(name);
            Save(w, name);
        }
    });

    // Real time is switched on only around the burn and the erase, so their windows stay on screen
    // while progress advances; the other flows run instantly.
    auto setRealTime = [&](bool on) {
        vrec::HostSettings settings = host->Settings();
        settings.time = on ? vrec::TimeMode::RealTime : vrec::TimeMode::Instant;
        host->SetSettings(settings);
    };
    app::BurnFlow burn(core.Context());
    setRealTime(true);
    // cFinalize is clicked twice and cBoot twice so both end as they started while the picture
    // shows cBoot toggled; next is cleared before bAll so windows opened by that click get the
    // default handling.
    next = [&](QWidget* w) {
        Click(w, "SpeedButton1");
        Click(w, "cFinalize");
        Click(w, "cFinalize");
        Click(w, "cBoot");
        Save(w, QStringLiteral("TForm4-write-options"));
        Click(w, "cBoot");
        next = nullptr;
        Click(w, "bAll");
    };
    burn.BurnExecute();
    setRealTime(false);

    // The read check of a disc with an unreadable sector: its retries in the caption.
    vrec::Faults faults;
    // A single unreadable sector at 30, cleared right after the read check so later flows read the
    // disc without faults.
    faults.unreadable.push_back({30, 30});
    host->RecorderAt(0).SetFaults(faults);
    app::TestRead(core.Context());
    host->RecorderAt(0).SetFaults({});

    // Expands the last session and its children and selects the first grandchild when there is
    // one; every step is guarded against an empty tree.
    next = [&](QWidget* w) {
        if (auto* view = w->findChild<QTreeWidget*>(QStringLiteral("TreeView1"))) {
            QTreeWidgetItem* session = view->topLevelItem(view->topLevelItemCount() - 1);
            view->expandItem(session);
            for (int i = 0; session && i < session->childCount(); ++i) view->expandItem(session->child(i));
            if (session && session->childCount() > 0 && session->child(0)->childCount() > 0)
                view->setCurrentItem(session->child(0)->child(0));
        }
        Save(w, QStringLiteral("TForm2-session-browser"));
        next = nullptr;
        static_cast<QDialog*>(w)->reject();
    };
    gui::ShowDiscInformation(core.Context(), port);

    const QString copy = work.filePath(QStringLiteral("copy.iso"));
    // next is cleared before accepting, so the copy's own windows are not answered with this file
    // choice.
    next = [&](QWidget* w) {
        next = nullptr;
        static_cast<QFileDialog*>(w)->selectFile(copy);
        QMetaObject::invokeMethod(w, "accept");
    };
    app::CopyDiscToImage(core.Context());

    setRealTime(true);
    next = [&](QWidget* w) {
        Save(w, QStringLiteral("TForm9-blank"));
        next = nullptr;
        Click(w, "Button1");
    };
    app::EraseExecute(core.Context());
    setRealTime(false);

    // The image file dialog chains a second handler for the speed window that follows it, which is
    // photographed and then answered with Button2.
    next = [&](QWidget* w) {
        static_cast<QFileDialog*>(w)->selectFile(copy);
        next = [&](QWidget* speed) {
            Save(speed, QStringLiteral("TForm6-image-speed"));
            next = nullptr;
            Click(speed, "Button2");
        };
        QMetaObject::invokeMethod(w, "accept");
    };
    app::BurnImageFile(core.Context());

    std::printf("%d pictures\n", gSaved);
    // Succeeds when at least one picture was saved.
    return gSaved > 0 ? 0 : 1;
}
