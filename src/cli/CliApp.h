// corvana-cli's commands: each opens the transport and the drive through the
// application core, then runs the application model's flow for it through
// the terminal port.
#pragma once

#include <memory>

#include "app/core/AppCore.h"
#include "app/flows/DiscCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliPort.h"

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
    // settingsOnly: the settings and the trace, no drive layer at all.
    int OpenDrive(bool required, bool settingsOnly = false);
    int ExitFor(app::Outcome outcome) const;

    int Drives();
    int Info();
    int Burn();
    int WriteImage();
    int Blank();
    int Copy();
    int Verify();
    int VerifyContent();  // verify --against, --checksums
    int Ls();
    int Extract();
    int EjectOrLoad(bool eject);

    // Reads the disc's sessions into info and gives the index of --session N,
    // or of the last session; -1 (with the message shown) when there is none.
    int ChooseSession(app::DiscInformation& info);

    // The operation a command runs, for the core's operation guard.
    app::OperationKind KindOf(Command command) const;

    Options options_;
    CliPort port_;
    // Created by Run; the port outlives it.
    std::unique_ptr<app::AppCore> core_;
    int selected_ = -1;
};

}  // namespace corvana::cli
