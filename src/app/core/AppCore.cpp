#include "app/core/AppCore.h"

#include "transport/Transport.h"

#include <QDir>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

#include "app/ProjectTree.h"
#include "app/Texts.h"
#include "app/flows/BriselRecorder.h"
#include "app/flows/FlowContext.h"
#include "app/flows/ProjectBinding.h"
#include "recorder/Brisel.h"

namespace corvana::app {

namespace {

// Limits of the image file tree the program works with.
constexpr std::uint32_t kMaxImageFiles = 600000;
constexpr std::uint32_t kMaxImageFolders = 20000;
// How long the indicator waits for a drive to say it is ready.
constexpr std::uint32_t kIndicatorReadyMs = 5000;

bool IsRecorder(std::uint32_t capabilities) {
    return (capabilities & (CapWriteCDR | CapWriteDVDR | CapWriteDVDRAM)) != 0;
}

}  // namespace

QString OperationName(OperationKind kind) {
    switch (kind) {
    case OperationKind::Burn:
        return Texts::tr("Запись диска");
    case OperationKind::Blank:
        return Texts::tr("Очистка диска");
    case OperationKind::WriteImage:
        return Texts::tr("Запись ISO-образа");
    case OperationKind::Copy:
        return Texts::tr("Копирование диска в ISO-образ");
    case OperationKind::Verify:
        return Texts::tr("Проверка диска");
    case OperationKind::Browse:
        return Texts::tr("Просмотр диска");
    case OperationKind::Extract:
        return Texts::tr("Извлечение файлов");
    case OperationKind::FloppyRead:
        return Texts::tr("Считывание дискеты");
    case OperationKind::DiscQuery:
        return Texts::tr("Обращение к приводу");
    case OperationKind::AddFiles:
        return Texts::tr("Добавление в проект");
    }
    return {};
}

QString DriveCaption(const std::string& deviceListEntry) {
    QString text = QString::fromStdString(deviceListEntry);
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) text = text.mid(comma + 1);
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    return text.replace(spaces, QStringLiteral(" "));
}

AppCore::AppCore(FlowPort& port, QObject* parent)
    : QObject(parent),
      port_(port),
      settingsPath_(DefaultSettingsFilePath()),
      invoker_(std::make_unique<QtMainThreadInvoker>()),
      brisel_(std::make_unique<TBrisel>()) {
    brisel_->SetMainThreadInvoker(invoker_.get());
    brisel_->ResetImageTree(kMaxImageFiles, kMaxImageFolders);
    brisel_->DoDebug = false;
    brisel_->SetReplaceFile(true);
    recorder_ = std::make_unique<BriselRecorder>(*brisel_);
    discContent_ = std::make_unique<RecorderDiscContent>(*recorder_);
    tree_ = std::make_unique<ProjectTree>(&port_);
    tree_->SetDiscSource(discContent_.get());
    project_ = std::make_unique<ProjectTreeSource>(*tree_);
    ctx_ = std::make_unique<FlowContext>(*recorder_, port_, *project_, settings_);
    ApplySettings();
    // A drive that is becoming ready (just switched on, spinning a disc up) is
    // waited for as it is examined or selected: the status line says which,
    // the progress display shows the wait.
    brisel_->OnWaitForReady = [this](TSCSIDevice* device, std::uint32_t waitedMs, std::uint32_t limitMs) {
        const QString text = Texts::tr("Ожидание готовности привода ") + DriveCaption(device->SelectedDevice);
        if (waitedMs == 0) port_.SetStatus(text);
        port_.ShowProgress(text, waitedMs, limitMs);
        waitedForDrive_ = true;
        return !port_.CancelRequested();
    };

    quitTimer_.setSingleShot(true);
    connect(&quitTimer_, &QTimer::timeout, this, &AppCore::OnQuitTimeout);
    interruptTimer_.setInterval(100);
    connect(&interruptTimer_, &QTimer::timeout, this, [this] {
        if (interrupted_ && interrupted_()) {
            interruptTimer_.stop();
            RequestQuit();
        }
    });
    forcedExit_ = [] {
        std::fflush(nullptr);
        std::_Exit(1);
    };
}

AppCore::~AppCore() {
    Shutdown();
    // The flows' context first (it unhooks the component's events), the
    // component last but one: its destructor joins the engine's threads, whose
    // calls into the main thread the closed invoker now runs directly.
    ctx_.reset();
    project_.reset();
    tree_.reset();
    discContent_.reset();
    recorder_.reset();
    brisel_.reset();
    invoker_.reset();
}

TBrisel& AppCore::Brisel() { return *brisel_; }
std::uint32_t AppCore::BecomingReadyLimitSeconds() { return brisel_->BecomingReadyLimitMs / 1000; }
BriselRecorder& AppCore::Recorder() { return *recorder_; }
ProjectTree& AppCore::Tree() { return *tree_; }
ProjectSource& AppCore::Project() { return *project_; }
FlowContext& AppCore::Context() { return *ctx_; }

void AppCore::LoadSettings() { LoadSettingsFrom(DefaultSettingsFilePath()); }

void AppCore::LoadSettingsFrom(const QString& path) {
    settingsPath_ = path;
    settings_ = app::LoadSettings(path);
    ApplySettings();
}

bool AppCore::SaveSettings() { return app::SaveSettings(settingsPath_, settings_); }

void AppCore::ApplySettings() { brisel_->PerformOPC = settings_.PerformOPC; }

void AppCore::SetDebug(bool on) { brisel_->DoDebug = on; }

void AppCore::SetTraceTap(std::function<void(const std::string&, int)> tap) { recorder_->SetTraceTap(std::move(tap)); }

bool AppCore::InitializeTransport(const QString& aspiLibrary) {
    const bool preferPassThrough = aspiLibrary.isEmpty();
    const std::string library =
        aspiLibrary.isEmpty() ? std::string() : QDir::current().absoluteFilePath(aspiLibrary).toStdString();
    drives_.clear();
    current_ = -1;
    if (!brisel_->InitializeTransport(preferPassThrough, library) || !brisel_->ASPIInitialized()) {
        emit drivesChanged();
        return false;
    }
    // Every drive is opened once to learn whether it records; the drive
    // object stays on the one examined last until a drive is selected.
    const std::vector<std::string> devices = brisel_->DeviceList;
    for (const std::string& device : devices) {
        DriveEntry entry;
        entry.device = device;
        entry.caption = DriveCaption(device);
        // Another program's claim that ended during the examination left its
        // answers incomplete: the drive is examined again.
        constexpr int kExaminations = 3;
        for (int examination = 1;; ++examination) {
            const unsigned refusedBefore = brisel_->ClaimRefusals();
            entry.neverReady = SelectDeviceWaiting(device, true);
            entry.recorder = IsRecorder(brisel_->DeviceCapabilities);
            const bool refused = brisel_->ClaimRefusals() != refusedBefore;
            // A drive another program holds was not examined: it is the
            // recorder that program writes to, and a command on it says it
            // is busy.
            if (brisel_->ClaimedElsewhere() || (refused && examination == kExaminations)) {
                entry.recorder = true, entry.neverReady = false;
                break;
            }
            if (!refused) break;
        }
        entry.enabled = entry.recorder;
        drives_.push_back(std::move(entry));
    }
    emit drivesChanged();
    return true;
}

bool AppCore::SelectDeviceWaiting(const std::string& device, bool wait) {
    waitedForDrive_ = false;
    const std::uint32_t limit = brisel_->BecomingReadyLimitMs;
    if (!wait) brisel_->BecomingReadyLimitMs = 0;
    brisel_->SelectDevice(device);
    brisel_->BecomingReadyLimitMs = limit;
    if (!waitedForDrive_) return false;
    port_.HideProgress();
    return brisel_->DeviceCapabilities == 0;
}

bool AppCore::TransportReady() const { return brisel_->ASPIInitialized(); }

QString AppCore::TransportErrorText() { return Texts::tr("Ошибка инициализации ASPI."); }

QString AppCore::TransportLoadError() { return QString::fromStdString(corvana::TransportLoadError()); }

int AppCore::StartDrive() const {
    const int last = settings_.LastDrive;
    for (std::size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].recorder && (last == -1 || last == int(i))) return int(i);
    return -1;
}

int AppCore::CommandDrive(bool readsOnly) const {
    if (const int start = StartDrive(); start >= 0) return start;
    for (std::size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].recorder) return int(i);
    return readsOnly && !drives_.empty() ? 0 : -1;
}

void AppCore::SelectNoDrive() {
    brisel_->SelectDevice(std::string());
    for (DriveEntry& entry : drives_) entry.checked = false;
    current_ = -1;
}

bool AppCore::SelectStartDrive() {
    const int start = StartDrive();
    return start >= 0 && SelectDrive(start);
}

bool AppCore::SelectDrive(int index, bool statusLine) {
    if (index < 0 || index >= int(drives_.size())) return false;
    if (running_) {
        port_.ShowMessage(RefusalText(*running_), false);
        return false;
    }
    brisel_->ResetImageTree(kMaxImageFiles, kMaxImageFolders);
    for (DriveEntry& entry : drives_) entry.checked = false;
    settings_.LastDrive = index;
    DriveEntry& entry = drives_[std::size_t(index)];
    SelectDeviceWaiting(entry.device, !entry.neverReady);
    brisel_->UnderrunProtection = (brisel_->DeviceCapabilities & CapUnderrunProtection) != 0;
    if (statusLine) port_.SetStatus(Texts::tr("Привод  ") + entry.caption);
    entry.checked = true;
    current_ = index;
    emit driveSelected(index);
    return true;
}

bool AppCore::DriveBusy() const { return recorder_->DriveBusy(); }

DiscFigures AppCore::IndicatorDisc() {
    if (running_ || DriveBusy()) return lastDisc_;
    DiscFigures disc;
    if (TransportReady() && current_ >= 0) {
        disc.ready = recorder_->TestUnitReady(kIndicatorReadyMs);
        if (disc.ready) {
            disc.discPresent = recorder_->GetDiscInfo().ready;
            std::uint32_t capacity = 0, freeBlocks = 0;
            recorder_->QueryDiscSize(capacity, freeBlocks);
            disc.capacity = capacity;
            disc.freeBlocks = freeBlocks;
        }
    }
    lastDisc_ = disc;
    return disc;
}

QString AppCore::RefusalText(OperationKind running) {
    return Texts::tr("Выполняется операция \"%1\". Дождитесь её окончания.").arg(OperationName(running));
}

bool AppCore::BeginOperation(OperationKind kind) {
    if (running_) {
        port_.ShowMessage(RefusalText(*running_), false);
        return false;
    }
    if (quitting_) return false;
    // Commands that need the drive (a burn may go into an image file: it
    // asks on its own) are refused at once while another program holds it.
    const bool needsDrive =
        kind != OperationKind::Burn && kind != OperationKind::AddFiles && kind != OperationKind::FloppyRead;
    if (needsDrive && current_ >= 0 && recorder_->ClaimedElsewhere()) {
        port_.ShowMessage(DriveBusyText(), true);
        return false;
    }
    running_ = kind;
    emit busyChanged(true);
    emit operationStarted(kind);
    return true;
}

void AppCore::EndOperation() {
    if (!running_) return;
    const OperationKind kind = *running_;
    running_.reset();
    emit operationFinished(kind);
    emit busyChanged(false);
    if (quitting_) {
        quitTimer_.stop();
        // From the event loop, once the flow that ran has returned.
        QTimer::singleShot(0, this, [this] { emit quitReady(); });
    }
}

bool AppCore::RequestQuit() {
    quitting_ = true;
    // The flow's progress loop passes the cancel on to the engine, now and on
    // every tick.
    ctx_->SetQuitting(true);
    if (!running_) return true;
    if (!quitTimer_.isActive()) quitTimer_.start(quitTimeout_);
    return false;
}

void AppCore::OnQuitTimeout() {
    if (!running_) return;
    std::fprintf(stderr, "corvana: the running operation did not end in time; ending without waiting\n");
    if (forcedExit_) forcedExit_();
}

void AppCore::WatchInterrupt(std::function<bool()> interrupted) {
    interrupted_ = std::move(interrupted);
    if (interrupted_)
        interruptTimer_.start();
    else
        interruptTimer_.stop();
}

void AppCore::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    quitTimer_.stop();
    interruptTimer_.stop();
    // The flows and the windows hear nothing more of the engine: once the
    // invoker is closed, an end event would run their code on the engine's
    // own thread.
    recorder_->SetEvents({});
    // From here on the engine's events run on the thread that raises them:
    // the engine can end without this thread's event loop.
    invoker_->Close();
    // The write engine's thread owns the drive until it ends, even after
    // its end event: a write that still runs (its front end closed without
    // waiting) is cancelled, and the thread is joined before this thread
    // sends a command of its own.
    if (recorder_->DriveBusy() && !brisel_->Erasing) brisel_->CancelOperation();
    brisel_->WaitForWrite();
    // Blanking cannot be stopped in the drive; its thread is followed to the
    // end before the component's events it calls are cleared.
    brisel_->WaitForErase();
    // The tray is not left locked.
    if (brisel_->ASPIInitialized() && !brisel_->SelectedDevice.empty()) brisel_->AllowMediumRemoval(true);
}

}  // namespace corvana::app
