#include "cli/CliApp.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "app/ProjectFile.h"
#include "app/Sizes.h"
#include "app/flows/BurnFlow.h"
#include "app/flows/SessionBrowser.h"
#include "recorder/Brisel.h"

namespace corvana::cli {

namespace {

void Print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString Absolute(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool IsRecorder(std::uint32_t capabilities)
{
    return (capabilities & (CapWriteCDR | CapWriteDVDR | CapWriteDVDRAM)) != 0;
}

QString DiscStatusText(int status)
{
    switch (status) {
    case 0: return QStringLiteral("blank");
    case 1: return QStringLiteral("appendable");
    case 2: return QStringLiteral("closed");
    default: return QStringLiteral("other");
    }
}

QString DateText(double days)
{
    if (days == 0)
        return QStringLiteral("                   ");
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(qint64(days * 86400000.0 + 0.5)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void PrintTree(const std::vector<app::BrowserNode>& nodes, const QString& prefix)
{
    for (const app::BrowserNode& node : nodes) {
        const QString path = prefix + node.text;
        if (node.imageIndex == 2) {
            Print(QStringLiteral("%1  %2  %3\n").arg(node.size, 12).arg(DateText(node.date), path));
        } else {
            Print(QStringLiteral("%1  %2  %3/\n").arg(QStringLiteral("<DIR>"), 12).arg(QString(19, QLatin1Char(' ')),
                                                                                       path));
            PrintTree(node.children, path + QLatin1Char('/'));
        }
    }
}

const app::BrowserNode* FindNode(const std::vector<app::BrowserNode>& nodes, const QStringList& path)
{
    const std::vector<app::BrowserNode>* level = &nodes;
    const app::BrowserNode* found = nullptr;
    for (const QString& name : path) {
        found = nullptr;
        for (const app::BrowserNode& node : *level) {
            if (node.text == name) {
                found = &node;
                break;
            }
        }
        if (!found)
            return nullptr;
        level = &found->children;
    }
    return found;
}

}  // namespace

CliApp::CliApp(Options options) : options_(std::move(options)), port_(options_) {}

CliApp::~CliApp()
{
    ctx_.reset();
    recorder_.reset();
    if (brisel_)
        brisel_->SetMainThreadInvoker(nullptr);
}

int CliApp::ExitFor(app::Outcome outcome) const
{
    if (port_.usageError())
        return kExitUsage;
    // What happened counts: an operation that could not be interrupted and
    // ended well is done.
    if (outcome == app::Outcome::Done)
        return kExitDone;
    return InterruptRequested() ? kExitInterrupted : kExitFailed;
}

int CliApp::OpenDrive(bool required)
{
    settings_ = app::LoadSettings(app::DefaultSettingsFilePath());
    brisel_ = std::make_unique<TBrisel>();
    brisel_->SetMainThreadInvoker(&invoker_);
    brisel_->ResetImageTree(600000, 20000);
    brisel_->DoDebug = options_.debug;
    brisel_->SetReplaceFile(true);
    recorder_ = std::make_unique<app::BriselRecorder>(*brisel_);
    if (options_.debug) {
        recorder_->SetTraceTap([](const std::string& line, int) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        });
    }
    discContent_ = std::make_unique<app::RecorderDiscContent>(*recorder_);
    tree_ = std::make_unique<app::ProjectTree>(&port_);
    tree_->SetDiscSource(discContent_.get());
    project_ = std::make_unique<app::ProjectTreeSource>(*tree_);
    ctx_ = std::make_unique<app::FlowContext>(*recorder_, port_, *project_, settings_);

    const bool preferPassThrough = options_.aspiLibrary.isEmpty();
    const std::string library = Absolute(options_.aspiLibrary).toStdString();
    if (!brisel_->InitializeTransport(preferPassThrough, library) || !brisel_->ASPIInitialized()) {
        if (!required)
            return kExitDone;
        port_.ShowMessage(QStringLiteral("Ошибка инициализации ASPI."), true);
        return kExitFailed;
    }
    const std::vector<std::string> devices = brisel_->DeviceList;
    recorders_.assign(devices.size(), false);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        brisel_->SelectDevice(devices[i]);
        recorders_[i] = IsRecorder(brisel_->DeviceCapabilities);
    }
    if (options_.drive) {
        if (*options_.drive >= int(devices.size())) {
            port_.Note(QStringLiteral("no drive %1: 'corvana-cli drives' lists %2").arg(*options_.drive).arg(
                devices.size()));
            return kExitUsage;
        }
        selected_ = *options_.drive;
    } else {
        const int last = settings_.LastDrive;
        if (last >= 0 && last < int(devices.size()) && recorders_[std::size_t(last)])
            selected_ = last;
        for (std::size_t i = 0; selected_ < 0 && i < devices.size(); ++i)
            if (recorders_[i])
                selected_ = int(i);
        // Reading works on any drive.
        if (selected_ < 0 && !devices.empty() && options_.command != Command::Burn &&
            options_.command != Command::WriteImage && options_.command != Command::Blank)
            selected_ = 0;
    }
    if (selected_ < 0) {
        brisel_->SelectDevice(std::string());
        if (!required)
            return kExitDone;
        port_.Note(devices.empty() ? QStringLiteral("no drive found") : QStringLiteral("no recorder found"));
        return kExitFailed;
    }
    brisel_->SelectDevice(devices[std::size_t(selected_)]);
    brisel_->UnderrunProtection = (brisel_->DeviceCapabilities & CapUnderrunProtection) != 0;
    brisel_->PerformOPC = settings_.PerformOPC;
    return kExitDone;
}

int CliApp::Run()
{
    if (options_.command == Command::Drives)
        return Drives();
    const bool imageOnly = options_.command == Command::Burn && !options_.imageFile.isEmpty();
    const int opened = OpenDrive(!imageOnly);
    if (opened != kExitDone)
        return opened;
    switch (options_.command) {
    case Command::Info: return Info();
    case Command::Burn: return Burn();
    case Command::WriteImage: return WriteImage();
    case Command::Blank: return Blank();
    case Command::Copy: return Copy();
    case Command::Verify: return Verify();
    case Command::Ls: return Ls();
    case Command::Extract: return Extract();
    case Command::Eject: return EjectOrLoad(true);
    case Command::Load: return EjectOrLoad(false);
    default: return kExitUsage;
    }
}

int CliApp::Drives()
{
    const int opened = OpenDrive(false);
    if (opened != kExitDone)
        return opened;
    if (!brisel_->ASPIInitialized()) {
        port_.ShowMessage(QStringLiteral("Ошибка инициализации ASPI."), true);
        return kExitFailed;
    }
    const std::vector<std::string>& devices = brisel_->DeviceList;
    if (devices.empty())
        port_.Note(QStringLiteral("no drive found"));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        Print(QStringLiteral("%1\t%2\t%3%4\n")
                  .arg(i)
                  .arg(QString::fromStdString(devices[i]))
                  .arg(recorders_[i] ? QStringLiteral("recorder") : QStringLiteral("reader"))
                  .arg(int(i) == selected_ ? QStringLiteral("\t*") : QString()));
    }
    return devices.empty() ? kExitFailed : kExitDone;
}

int CliApp::ChooseSession(app::DiscInformation& info)
{
    if (!app::ReadDiscInformation(*ctx_, info))
        return -1;
    if (info.sessions.empty()) {
        port_.ShowMessage(QStringLiteral("Нет данных о сессиях на диске."), false);
        return -1;
    }
    if (!options_.session)
        return int(info.sessions.size()) - 1;
    for (std::size_t i = 0; i < info.sessions.size(); ++i)
        if (int(info.sessions[i].info.session) == *options_.session)
            return int(i);
    port_.Note(QStringLiteral("no session %1 on the disc").arg(*options_.session));
    return -1;
}

int CliApp::Info()
{
    app::DiscInformation info;
    if (!app::ReadDiscInformation(*ctx_, info))
        return kExitFailed;
    Print(QStringLiteral("drive:      %1\n").arg(QString::fromStdString(brisel_->DeviceName)));
    Print(QStringLiteral("media:      %1 (%2)\n").arg(info.mediaName, QString::fromStdString(info.disc.mediaText)));
    Print(QStringLiteral("status:     %1%2\n")
              .arg(DiscStatusText(info.disc.discStatus))
              .arg(info.disc.erasable ? QStringLiteral(", rewritable") : QString()));
    Print(QStringLiteral("capacity:   %1 (%2 sectors)\n").arg(info.capacityText).arg(info.capacity));
    Print(QStringLiteral("free:       %1 (%2 sectors)\n").arg(info.freeText).arg(info.freeBlocks));
    Print(QStringLiteral("max speed:  %1\n").arg(info.speedText.trimmed()));
    Print(QStringLiteral("sessions:   %1\n").arg(info.sessions.size()));
    for (const app::SessionRecord& s : info.sessions) {
        Print(QStringLiteral("%1\n").arg(s.nodeText));
        Print(QStringLiteral("  number:       %1\n").arg(s.info.session));
        Print(QStringLiteral("  start:        %1\n").arg(s.start));
        Print(QStringLiteral("  size:         %1 sectors\n").arg(s.size));
        Print(QStringLiteral("  volume:       %1\n").arg(s.info.volume));
        Print(QStringLiteral("  volume set:   %1\n").arg(s.info.volumeSet));
        Print(QStringLiteral("  publisher:    %1\n").arg(s.info.publisher));
        Print(QStringLiteral("  preparer:     %1\n").arg(s.info.preparer));
        Print(QStringLiteral("  application:  %1\n").arg(s.info.application));
        Print(QStringLiteral("  copyright:    %1\n").arg(s.info.copyright));
        Print(QStringLiteral("  created:      %1\n").arg(s.info.creationDate));
    }
    return kExitDone;
}

int CliApp::Burn()
{
    if (options_.noOpc) {
        settings_.PerformOPC = false;
        brisel_->PerformOPC = false;
    }
    if (options_.verify)
        settings_.TestCD = *options_.verify;
    if (options_.eject)
        settings_.EjectCD = true;

    app::BurnFlow burn(*ctx_);
    if (!options_.projectFile.isEmpty()) {
        app::ProjectOptions projectOptions;
        const app::ProjectLoad load = app::LoadProjectFile(Absolute(options_.projectFile), *tree_, projectOptions);
        if (!load.read) {
            port_.ShowMessage(load.error, true);
            return kExitFailed;
        }
        if (!load.header) {
            port_.Note(options_.projectFile + QStringLiteral(": not a project file"));
            return kExitFailed;
        }
        if (load.skipped > 0)
            port_.ShowMessage(QStringLiteral("Пропущено файлов: %1.\nВозможно они были удалены или перемещены.")
                                  .arg(load.skipped),
                              false);
        app::BurnOptions& o = burn.Options();
        o.iso9660Only = projectOptions.iso9660Only;
        o.finalize = projectOptions.finalize;
        o.boot = projectOptions.boot;
        o.bootFromFloppy = projectOptions.bootFromFloppy;
        o.bootImagePath = projectOptions.bootImagePath;
    }
    // A path that names nothing is a mistake of the command line, not a
    // file to leave out quietly.
    QStringList paths;
    for (const QString& path : options_.paths) {
        const QFileInfo fi(path);
        if (!fi.exists()) {
            port_.Note(QStringLiteral("no such file or folder: ") + path);
            return kExitFailed;
        }
        paths.append(Absolute(path));
    }
    if (!paths.isEmpty())
        tree_->AddFiles(paths);
    if (options_.volume)
        tree_->SetVolumeName(app::CutVolumeName(*options_.volume));
    if (!options_.imageFile.isEmpty())
        port_.saveFile = Absolute(options_.imageFile);
    if (!options_.bootFile.isEmpty() && !QFileInfo(options_.bootFile).isFile()) {
        port_.ShowMessage(
            QStringLiteral("Не удается открыть файл \"%1\" или он занят другой программой").arg(options_.bootFile),
            true);
        return kExitFailed;
    }
    return ExitFor(burn.BurnExecute());
}

int CliApp::WriteImage()
{
    if (options_.verify)
        settings_.TestCD = *options_.verify;
    if (options_.eject)
        settings_.EjectCD = true;
    port_.openFile = Absolute(options_.file);
    return ExitFor(app::BurnImageFile(*ctx_));
}

int CliApp::Blank()
{
    return ExitFor(app::EraseExecute(*ctx_));
}

int CliApp::Copy()
{
    port_.saveFile = Absolute(options_.file);
    return ExitFor(app::CopyDiscToImage(*ctx_));
}

int CliApp::Verify()
{
    if (options_.retries)
        settings_.ReadRetry = *options_.retries;
    const app::ReadCheckResult result = app::TestRead(*ctx_);
    if (!result.ran) {
        port_.Note(QStringLiteral("nothing to check: no disc, or no session on it"));
        return InterruptRequested() ? kExitInterrupted : kExitFailed;
    }
    if (result.tag < 0)
        return kExitInterrupted;
    return result.tag == 0 ? kExitDone : kExitFailed;
}

int CliApp::Ls()
{
    app::DiscInformation info;
    const int index = ChooseSession(info);
    if (index < 0)
        return kExitFailed;
    app::SessionBrowser browser(*ctx_, info);
    browser.FillSession(std::size_t(index));
    const app::SessionTree& tree = browser.Sessions()[std::size_t(index)];
    const app::SessionDetails details = browser.Details(index);
    Print(tree.record.nodeText + QStringLiteral("  \"") + tree.record.info.volume + QStringLiteral("\"  ") +
          QStringLiteral("%1 folders, %2 files, %3\n").arg(details.folders, details.files, details.size));
    PrintTree(tree.children, QString());
    return InterruptRequested() ? kExitInterrupted : kExitDone;
}

int CliApp::Extract()
{
    app::DiscInformation info;
    const int index = ChooseSession(info);
    if (index < 0)
        return kExitFailed;
    app::SessionBrowser browser(*ctx_, info);
    const QStringList path = options_.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!path.isEmpty()) {
        browser.FillSession(std::size_t(index));
        if (!FindNode(browser.Sessions()[std::size_t(index)].children, path)) {
            port_.Note(QStringLiteral("no %1 in session %2").arg(options_.path).arg(info.sessions[std::size_t(index)].info.session));
            return kExitFailed;
        }
    }
    const QString destination = Absolute(options_.destination);
    if (!QDir().mkpath(destination)) {
        port_.Note(QStringLiteral("cannot create the folder ") + destination);
        return kExitFailed;
    }
    port_.folder = destination;
    const app::ExtractResult result = browser.Extract(index, path);
    if (result.targetExisted)
        port_.Note(QStringLiteral("the target folder exists already in %1: nothing extracted").arg(destination));
    return ExitFor(result.outcome);
}

int CliApp::EjectOrLoad(bool eject)
{
    recorder_->ResetImageTree(600000, 20000);
    if (!recorder_->EjectDisc(eject)) {
        port_.ShowMessage(QString::fromStdString(brisel_->LastErrorText), true);
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace corvana::cli
