// The write command: options, checks of the project and the disc, blanking
// when needed, the floppy boot image, filling the recording component from
// the project, the write in the progress window and what follows it.
#pragma once

#include <QString>

#include <memory>

#include "app/flows/FlowContext.h"
#include "app/flows/ImageTarget.h"

namespace corvana::app {

class BurnFlow {
public:
    explicit BurnFlow(FlowContext& context) : ctx_(context) {}

    // The write options, kept from one use of the command to the next (the
    // project file loads four of them).
    BurnOptions& Options() { return dialog_.options; }
    const BurnDialog& Dialog() const { return dialog_; }

    // The command. The port shows the options window; everything else follows
    // from the answers.
    Outcome BurnExecute();

    // Fills the recording component from the project and the options. False
    // when the disc's last session cannot be imported and the user does not
    // want a session without its files.
    bool PrepareProject(bool continueDisc, bool bootable, const QString& bootPath, bool toImageFile);
    bool FinishPreparation(bool bootable, const QString& bootPath, bool toImageFile);
    // Quick-blanks the disc, then prepares the project for a new session.
    // False when blanking failed.
    bool BlankAndPrepare();

    // The end of a write operation (codes 3, 4 and 5): result, read check,
    // eject, the image tree emptied, the disc content re-read.
    Outcome WriteDone(int operation, const QString& error);

    // The image file or the write error of the last run.
    QString ImageFileName() const { return imageFileName_; }

private:
    Outcome Stop();

    FlowContext& ctx_;
    BurnDialog dialog_;
    QString bootPath_;       // the open dialog's file name: the boot image
    QString imageFileName_;  // the save dialog's file name: the image file
    int closedSession_ = 0;
    // The component's tree holds the project as the left-out look built it.
    bool treeBuilt_ = false;
    std::unique_ptr<ImageTarget> imageTarget_;  // the image file of the last run   // a session left open by an
                                                // interrupted write, closed by this run
};

}  // namespace corvana::app
