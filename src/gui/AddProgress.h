// Feedback while the project walks folders on disk: the status line counts
// what was found, the window repaints between slices of the walk, and Esc or
// the status line's cancel button stops the add (the project then stays as it
// was before it).
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

#include "app/FolderScanner.h"

class QShortcut;
class QStatusBar;
class QToolButton;
class QWidget;

namespace corvana::gui {

class AddProgress : public QObject {
    Q_OBJECT

public:
    // status shows a line of text; stop tells when the program closes.
    AddProgress(QWidget* window, QStatusBar* bar, std::function<void(const QString&)> status,
                std::function<bool()> stop);

    // The scan hook: false once the add is to stop.
    bool Tick(const app::ScanProgress& progress);
    // Around one add: the cancel controls live only while it runs.
    void Begin();
    void End();
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    bool Running() const { return running_; }
    // The longest the window goes without handling its events (tests take 0:
    // every call of the hook).
    void SetSliceMs(qint64 ms) { sliceMs_ = ms; }

    // The status line's text while the walk goes on.
    static QString Text(const app::ScanProgress& progress);

private:
    std::function<void(const QString&)> status_;
    std::function<bool()> stop_;
    QToolButton* button_ = nullptr;
    QShortcut* escape_ = nullptr;
    QElapsedTimer slice_;
    qint64 sliceMs_;
    bool running_ = false;
    bool cancelled_ = false;
};

}  // namespace corvana::gui
