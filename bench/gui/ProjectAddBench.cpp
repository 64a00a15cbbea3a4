// Adds a folder of many files to the project through the model, with the
// project tree view on screen, and compares the time with a plain directory
// walk (readdir and stat of every entry) of the same tree in the same run.
// The aim is a ratio of at most 3.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/AppPort.h"
#include "app/ProjectTree.h"
#include "gui/AddProgress.h"
#include "gui/ProjectTreeView.h"

using namespace corvana;

namespace {

constexpr int kFilesPerFolder = 1000;

// Answers nothing; lets the window repaint while the model works.
class BenchPort : public app::AppPort {
public:
    void ShowMessage(const QString& text, bool) override {
        std::fprintf(stderr, "%s\n", qPrintable(text.section(QLatin1Char('\n'), 0, 2)));
    }
    bool AskYesNo(const QString&, bool) override { return false; }
    bool AskOkCancel(const QString&) override { return false; }
    void SetStatus(const QString& text) override { status_ = text; }
    QString Status() const override { return status_; }
    bool ChooseOpenFile(const app::FileDialogRequest&, QString&) override { return false; }
    bool ChooseOpenFiles(const app::FileDialogRequest&, QStringList&) override { return false; }
    bool ChooseSaveFile(const app::FileDialogRequest&, QString&) override { return false; }
    bool ChooseFolder(const QString&, const QString&, QString&) override { return false; }
    void ProcessEvents() override { QCoreApplication::processEvents(); }

private:
    QString status_;
};

// N empty files in folders of kFilesPerFolder.
void MakeTree(const QString& root, int files) {
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/d%2").arg(root).arg(i / kFilesPerFolder, 4, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0) QDir().mkpath(folder);
        QFile f(QStringLiteral("%1/file_%2.dat").arg(folder).arg(i, 7, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
}

long Walk(const std::string& path) {
    long count = 0;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return 0;
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string full = path + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;
        ++count;
        if (S_ISDIR(st.st_mode)) subfolders.push_back(full);
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders) count += Walk(sub);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<int> sizes{100000, 600000};
    QString base;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--files")) {
            sizes.clear();
            for (const QString& n : args[i + 1].split(u',')) sizes << n.toInt();
        } else if (args[i] == QLatin1String("--dir")) {
            base = args[i + 1];
        }
    }

    for (int files : sizes) {
        QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/project_add_bench-XXXXXX")
                                         : base + QStringLiteral("/project_add_bench-XXXXXX"));
        const QString root = dir.filePath(QStringLiteral("tree"));
        std::printf("%d files: creating...\n", files);
        std::fflush(stdout);
        MakeTree(root, files);
        // A first walk warms the directory cache for both measurements.
        Walk(root.toStdString());

        QElapsedTimer walkTimer;
        walkTimer.start();
        const long walked = Walk(root.toStdString());
        const double walkMs = double(walkTimer.nsecsElapsed()) / 1e6;

        BenchPort port;
        app::ProjectTree tree(&port);
        // The window's way: the view under a status line that counts while
        // the walk goes on and lets the window repaint between slices.
        QMainWindow window;
        auto* view = new gui::ProjectTreeView(&window);
        view->SetProject(&tree);
        window.setCentralWidget(view);
        auto* status = new QLabel(&window);
        window.statusBar()->addWidget(status, 1);
        gui::AddProgress progress(&window, window.statusBar(), [status](const QString& text) { status->setText(text); },
                                  {});
        int reports = 0;
        tree.SetScanHook([&](const app::ScanProgress& p) {
            const QString before = status->text();
            const bool goOn = progress.Tick(p);
            if (status->text() != before) ++reports;
            return goOn;
        });
        window.resize(600, 800);
        window.show();
        QCoreApplication::processEvents();

        QElapsedTimer addTimer;
        addTimer.start();
        progress.Begin();
        tree.AddFiles({root});
        progress.End();
        view->expandAll();
        QCoreApplication::processEvents();
        view->repaint();
        const double addMs = double(addTimer.nsecsElapsed()) / 1e6;

        std::printf(
            "%d files: walk %ld entries %.0f ms; project %d files %d folders (%zu left out), shown, "
            "%.0f ms, %d progress repaints; ratio %.2f\n",
            files, walked, walkMs, tree.FileCount(), tree.FolderCount(), tree.LeftOut().size(), addMs, reports,
            addMs / walkMs);
        std::fflush(stdout);
    }
    return 0;
}
