// The operation windows' tests: a Qt application on the offscreen platform,
// the recording component on the virtual recorder's plugin (instant mode, a
// state folder of the test program's own), the project tree, the flows and
// the GUI port; and a script that answers the windows as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "app/ProjectTree.h"
#include "app/Settings.h"
#include "app/core/AppCore.h"
#include "app/flows/BriselRecorder.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/DiscCommands.h"
#include "app/flows/FlowContext.h"
#include "app/flows/ProjectBinding.h"
#include "gui/GuiPort.h"
#include "recorder/Brisel.h"
#include "transport/EngineClock.h"
#include "vrec/Host.h"
#include "vrec/Recorder.h"

namespace corvana::gui::testing {

// The application object, the offscreen platform and the process's own
// temporary and virtual recorder folders, made once.
inline QString ProcessFolder() {
    // Removed when the program ends.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/corvana-gui-test-XXXXXX"));
    static const bool once = [] {
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        qputenv("CORVANA_VREC_DIR", QFile::encodeName(dir.filePath(QStringLiteral("vrec"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        return true;
    }();
    (void)once;
    return dir.path();
}

inline void EnsureApplication() {
    ProcessFolder();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "gui_operation_windows_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

template <typename T = QWidget>
T* Child(QWidget* window, const char* name) {
    T* child = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(child, nullptr) << "no " << name << " in " << (window ? window->objectName().toStdString() : "-");
    return child;
}

inline void Click(QWidget* window, const char* name) {
    if (auto* button = Child<QAbstractButton>(window, name)) button->click();
}

// The windows the user answers, in the order they are expected. Each step
// names the window (object name) and acts on it; a window nobody expected is
// closed with cancel and recorded as a failure, so that no test can hang.
class WindowScript {
public:
    using Action = std::function<void(QWidget*)>;
    struct Step {
        QString window;
        Action action;
    };

    std::deque<Step> steps;
    QStringList unexpected;
    QStringList messages;  // texts of every message box shown
    QStringList seen;      // object names of the windows, in order

    void Expect(const QString& window, Action action) { steps.push_back({window, std::move(action)}); }
    // A message box whose text holds `part` is answered with `button`
    // whenever it comes, outside the order of the steps.
    void Standing(const QString& part, QMessageBox::StandardButton button) { standing.push_back({part, button}); }
    std::vector<std::pair<QString, QMessageBox::StandardButton>> standing;

    // Message boxes: the text is recorded, the button pressed.
    void Answer(QMessageBox::StandardButton button) {
        Expect(QStringLiteral("MessageBox"), [button](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        });
    }
    void Message() { Answer(QMessageBox::Ok); }
    // A file dialog answered with a path (relative names land in its folder).
    void File(const QString& path) {
        Expect(QStringLiteral("FileDialog"), [path](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }
    void Folder(const QString& path) {
        Expect(QStringLiteral("FolderDialog"), [path](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            dialog->setDirectory(path);
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    void Handle(QWidget* window) {
        const QString name = window->objectName();
        // The operation windows are watched through the port's signals.
        if (name == QLatin1String("TForm3") || name == QLatin1String("TForm7")) return;
        seen.append(name);
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            messages.append(box->text());
            for (const auto& [part, button] : standing) {
                if (box->text().contains(part) && box->button(button)) {
                    box->button(button)->click();
                    return;
                }
            }
        }
        if (steps.empty() || steps.front().window != name) {
            unexpected.append(name + (qobject_cast<QMessageBox*>(window)
                                          ? QStringLiteral(": ") + static_cast<QMessageBox*>(window)->text()
                                          : QString()));
            if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
            return;
        }
        Step step = std::move(steps.front());
        steps.pop_front();
        step.action(window);
    }

    bool Done() const { return steps.empty() && unexpected.isEmpty(); }
    QString Report() const {
        QStringList left;
        for (const Step& s : steps) left.append(s.window);
        return QStringLiteral("seen: %1; unexpected: %2; not shown: %3")
            .arg(seen.join(QLatin1Char(',')), unexpected.join(QLatin1Char(',')), left.join(QLatin1Char(',')));
    }
};

// Watches the operation windows through the port: what opened, the looks
// they had, and presses Button1 when a condition is met.
class OperationWatch {
public:
    struct Seen {
        int operation = 0;
        QString window;   // object name
        QString caption;  // window title when opened
        bool cancelEnabled = false;
        bool remainingVisible = false;
        bool trayLocked = false;  // while it ran
    };
    std::vector<Seen> opened;
    QStringList captions;  // every distinct window title while changing
    int closed = 0;
    bool finalizingSeen = false;
    bool finalizingLookRight = true;
    std::function<bool(const app::ProgressState&)> cancelWhen;
    bool cancelClicked = false;
    app::ProgressState cancelAt;  // the state in which Button1 was pressed

    void Attach(GuiPort& port, std::function<bool()> trayLocked) {
        trayLocked_ = std::move(trayLocked);
        QObject::connect(&port, &GuiPort::operationOpened, [this, &port](const app::ProgressState& s) {
            QWidget* w = port.ActiveOperationWindow();
            Seen seen;
            seen.operation = s.operation;
            if (w) {
                seen.window = w->objectName();
                seen.caption = w->windowTitle();
                if (auto* b = w->findChild<QPushButton*>(QStringLiteral("Button1")))
                    seen.cancelEnabled = b->isEnabled();
                if (auto* l = w->findChild<QWidget*>(QStringLiteral("Label2"))) seen.remainingVisible = l->isVisible();
            }
            opened.push_back(seen);
            Check(port, s);
        });
        QObject::connect(&port, &GuiPort::operationChanged,
                         [this, &port](const app::ProgressState& s) { Check(port, s); });
        QObject::connect(&port, &GuiPort::operationClosed, [this] { ++closed; });
    }

private:
    std::function<bool()> trayLocked_;

    void Check(GuiPort& port, const app::ProgressState& s) {
        QWidget* w = port.ActiveOperationWindow();
        if (!w) return;
        if (!opened.empty() && !opened.back().trayLocked && trayLocked_) opened.back().trayLocked = trayLocked_();
        if (captions.isEmpty() || captions.constLast() != w->windowTitle()) captions.append(w->windowTitle());
        if (s.finalizing) {
            finalizingSeen = true;
            auto* gauge = w->findChild<QWidget*>(QStringLiteral("Gauge1"));
            auto* notice = w->findChild<QWidget*>(QStringLiteral("Label1"));
            auto* button = w->findChild<QPushButton*>(QStringLiteral("Button1"));
            finalizingLookRight = finalizingLookRight && gauge && gauge->isHidden() && notice && notice->isVisible() &&
                                  button && !button->isEnabled() &&
                                  port.Title() == QStringLiteral("Финализация - Corvana");
        }
        if (cancelWhen && !cancelClicked && cancelWhen(s)) {
            if (auto* b = w->findChild<QPushButton*>(QStringLiteral("Button1")); b && b->isEnabled()) {
                cancelClicked = true;
                cancelAt = s;
                b->click();
            }
        }
    }
};

// The engine's clock of a test that must catch the engine in one of its
// waits: while hold() says so, a sleep of the engine lasts until the cancel
// has reached the component; every other sleep passes at once, as with
// ManualClock. hold() is asked on the engine's threads.
class HoldingClock : public ManualClock {
public:
    HoldingClock(TBrisel& brisel, std::function<bool()> hold) : brisel_(brisel), hold_(std::move(hold)) {}
    void SleepMs(std::uint32_t ms) override {
        if (hold_()) {
            // A bound only against a hang of the test itself.
            for (int i = 0; i < 2000 && !brisel_.Operation().CancelRequest.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ManualClock::SleepMs(ms);
    }

private:
    TBrisel& brisel_;
    std::function<bool()> hold_;
};

// Holds a write in its wait for the disc's format.
class FormatGateClock : public HoldingClock {
public:
    explicit FormatGateClock(TBrisel& brisel)
        : HoldingClock(brisel, [&brisel] { return brisel.OperationStep() == "Форматирование диска..."; }) {}
};

// Installs a clock until the end of the scope, then the one given back.
class SwappedClock {
public:
    SwappedClock(EngineClock& now, EngineClock& after) : after_(after) { SetClock(&now); }
    ~SwappedClock() { SetClock(&after_); }
    SwappedClock(const SwappedClock&) = delete;
    SwappedClock& operator=(const SwappedClock&) = delete;

private:
    EngineClock& after_;
};

// The program's parts as the main window holds them (the application core
// and the GUI port), on the virtual recorder.
class GuiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(dir_.isValid());
        host_ = vrec::Host::Create(Folder("vrec").toStdString());
        ASSERT_NE(host_, nullptr);
        SetRealTime(false);
        ASSERT_TRUE(Drive().SetFaults({}));

        port.SetNativeDialogs(false);
        port.SetWindowHook([this](QWidget* w) { script.Handle(w); });
        core = std::make_unique<app::AppCore>(port);
        core->LoadSettingsFrom(dir_.filePath(QStringLiteral("corvana.ini")));
        ASSERT_TRUE(core->InitializeTransport(QStringLiteral(CORVANA_BINARY_DIR "/lib/libwnaspi32.so")));
        ASSERT_TRUE(core->SelectStartDrive());
        port.SetQuittingCheck([this] { return core && core->Quitting(); });
        ctx = &core->Context();
        tree = &core->Tree();
        tree->SetLastFolder(dir_.path());
        brisel_ = &core->Brisel();
        recorder_ = &core->Recorder();
        Settings().EjectCD = false;
        Settings().TestCD = true;
        burn = std::make_unique<app::BurnFlow>(*ctx);
        watch.Attach(port, [this] { return Drive().State().preventRemoval; });
    }

    void TearDown() override {
        EXPECT_TRUE(script.Done()) << script.Report().toStdString();
        burn.reset();
        core.reset();
    }

    // The state folder of the plugin is the process's; the test's own files
    // live in a folder of the test.
    QString Folder(const char* name) const {
        if (QByteArray(name) == "vrec") return QString::fromLocal8Bit(qgetenv("CORVANA_VREC_DIR"));
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    }
    QString FilePath(const QString& relative) const { return dir_.filePath(relative); }
    QString WriteFile(const QString& relative, const QByteArray& data) const {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    vrec::Recorder& Drive() { return host_->RecorderAt(0); }
    void SetRealTime(bool on) {
        vrec::HostSettings hostSettings = host_->Settings();
        hostSettings.time = on ? vrec::TimeMode::RealTime : vrec::TimeMode::Instant;
        ASSERT_TRUE(host_->SetSettings(hostSettings));
    }
    void ArmFaults(const std::function<void(vrec::Faults&)>& change) {
        vrec::Faults faults = Drive().GetFaults();
        change(faults);
        ASSERT_TRUE(Drive().SetFaults(faults));
    }
    // A disc put in the drive; the main window's polling sees the drive's
    // "medium may have changed" before any command does.
    void Insert(vrec::MediaKind kind) {
        ASSERT_TRUE(Drive().InsertBlank(kind));
        recorder_->TestUnitReady(0);
    }
    std::string DiscImage() { return Drive().ImagePath(); }
    // A project of the given files (relative to the test folder).
    void Project(const QString& volume, const QStringList& files) {
        tree->mClearAllClick(false);
        QStringList paths;
        for (const QString& f : files) paths.append(FilePath(f));
        tree->AddFiles(paths);
        tree->SetVolumeName(volume);
    }
    // The write command through the write options window; options acts on
    // TForm4 before bAll is pressed.
    app::Outcome Burn(const std::function<void(QWidget*)>& options = {}) {
        // The options window comes first; steps already queued follow it.
        script.steps.push_front({QStringLiteral("TForm4"), [options](QWidget* w) {
                                     if (options) options(w);
                                     Click(w, "bAll");
                                 }});
        return burn->BurnExecute();
    }

    ManualClock clock_;
    ScopedClock scopedClock_{clock_};
    QTemporaryDir dir_;
    std::unique_ptr<vrec::Host> host_;
    TBrisel* brisel_ = nullptr;
    app::BriselRecorder* recorder_ = nullptr;

public:
    GuiPort port;
    WindowScript script;
    OperationWatch watch;
    std::unique_ptr<app::AppCore> core;
    app::FlowContext* ctx = nullptr;
    app::ProjectTree* tree = nullptr;
    std::unique_ptr<app::BurnFlow> burn;
    app::AppSettings& Settings() { return core->Settings(); }
};

}  // namespace corvana::gui::testing
