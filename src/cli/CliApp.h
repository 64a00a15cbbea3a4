// corvana-cli's commands: each opens the transport and the drive, then runs
// the application model's flow for it through the terminal port.
#pragma once

#include <memory>

#include "app/ProjectTree.h"
#include "app/Settings.h"
#include "app/flows/BriselRecorder.h"
#include "app/flows/DiscCommands.h"
#include "app/flows/FlowContext.h"
#include "app/flows/ProjectBinding.h"
#include "cli/CliOptions.h"
#include "cli/CliPort.h"

namespace corvana {
class TBrisel;
}

namespace corvana::cli {

// Exit statuses.
enum ExitStatus { kExitDone = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

class CliApp {
public:
    explicit CliApp(Options options);
    ~CliApp();

    int Run();

private:
    // Opens the transport and selects the drive. With required false a
    // missing transport or drive is no error (an image file needs neither).
    int OpenDrive(bool required);
    int ExitFor(app::Outcome outcome) const;

    int Drives();
    int Info();
    int Burn();
    int WriteImage();
    int Blank();
    int Copy();
    int Verify();
    int Ls();
    int Extract();
    int EjectOrLoad(bool eject);

    // Reads the disc's sessions into info and gives the index of --session N,
    // or of the last session; -1 (with the message shown) when there is none.
    int ChooseSession(app::DiscInformation& info);

    Options options_;
    CliPort port_;
    app::AppSettings settings_;
    std::unique_ptr<corvana::TBrisel> brisel_;
    app::QtMainThreadInvoker invoker_;
    std::unique_ptr<app::BriselRecorder> recorder_;
    std::unique_ptr<app::RecorderDiscContent> discContent_;
    std::unique_ptr<app::ProjectTree> tree_;
    std::unique_ptr<app::ProjectTreeSource> project_;
    std::unique_ptr<app::FlowContext> ctx_;
    std::vector<bool> recorders_;
    int selected_ = -1;
};

}  // namespace corvana::cli
