// The terminal as the flows' front end: messages on standard error, the
// status line on standard output, questions answered by --yes, by the user
// on a terminal, or no; dialogs answered from the command line; a progress
// bar on a terminal and plain lines otherwise; Ctrl-C as the cancel button.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

#include "app/flows/FlowPort.h"
#include "cli/CliOptions.h"

namespace corvana::cli {

// Set by the SIGINT handler.
bool InterruptRequested();
void InstallInterruptHandler();

class CliPort : public app::FlowPort {
public:
    explicit CliPort(const Options& options);

    // What the dialogs answer.
    QString openFile;
    QString saveFile;
    QString folder;

    // A usage problem found while answering a dialog (a speed the drive does
    // not offer): the command ends with exit status 2.
    bool usageError() const { return usageError_; }

    void ShowMessage(const QString& text, bool error) override;
    bool AskYesNo(const QString& text, bool warning) override;
    bool AskOkCancel(const QString& text) override;
    void SetStatus(const QString& text) override;
    QString Status() const override { return status_; }
    bool ChooseOpenFile(const app::FileDialogRequest& request, QString& path) override;
    bool ChooseOpenFiles(const app::FileDialogRequest& request, QStringList& paths) override;
    bool ChooseSaveFile(const app::FileDialogRequest& request, QString& path) override;
    bool ChooseFolder(const QString& title, const QString& initialFolder, QString& chosen) override;
    void ProcessEvents() override;
    bool CancelRequested() override;
    void ShowErrorList(const QString& text) override;
    bool ConfirmLeftOut(const app::LeftOutList& list) override;
    void Beep() override;

    bool EditBurnOptions(app::BurnDialog& dialog) override;
    app::EraseChoice ChooseEraseMode(const QStringList& speeds, int& speedIndex) override;
    bool ChooseImageSpeed(const QStringList& speeds, const QString& label, int& speedIndex) override;

    void OperationOpened(const app::ProgressState& state) override;
    void OperationChanged(const app::ProgressState& state) override;
    void OperationClosed() override;

    // A line of the program's own on standard error (notes of the terminal front end).
    void Note(const QString& text);

private:
    bool Ask(const QString& text);
    bool PickSpeed(const QStringList& speeds, int mediaTypeHint, int& speedIndex);
    void ClearBar();
    void DrawBar(const app::ProgressState& state);

    const Options& options_;
    bool terminalOut_ = false;  // standard error is a terminal: progress bar
    bool terminalIn_ = false;   // standard input is a terminal: questions asked
    bool barShown_ = false;
    bool usageError_ = false;
    QString status_;
    QElapsedTimer drawTimer_;
    QElapsedTimer rateTimer_;
    qint64 ratePosition_ = 0;
    qint64 rateMs_ = 0;
    double rateKBps_ = 0;
    int lastPlainPercent_ = -1;
    qint64 lastPlainMs_ = 0;
    app::ProgressState last_;
};

}  // namespace corvana::cli
