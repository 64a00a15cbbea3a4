// The disc commands besides writing the project: blanking, writing an image
// file, copying the disc into an image file, the read check, the disc and
// session information, eject/load and the reload of the disc content.
#pragma once

#include <QString>

#include <vector>

#include "app/flows/FlowContext.h"
#include "app/flows/SessionInfo.h"

namespace corvana::app {

// Blanking (aErase).
Outcome EraseExecute(FlowContext& ctx);
// The end of blanking (briselEraseDone); true when the disc was blanked.
bool EraseDone(FlowContext& ctx, bool failed);

// Writing an image file to a blank disc (aISOBurn).
Outcome BurnImageFile(FlowContext& ctx);

// The end of a write (codes 3, 4, 5): result, read check, eject, the image
// tree emptied, the floppy image removed, the disc content re-read.
// A simulated write skips the read check.
Outcome FinishWrite(FlowContext& ctx, int operation, const QString& error, bool simulated = false);

// Copying the disc into an image file (aCDtoFile). CreateISO is the sector
// loop: 0 all read, -1 cancelled, N > 0 unreadable sectors (written as zeros).
Outcome CopyDiscToImage(FlowContext& ctx);
// What a copy covered: its sectors (0: nothing to copy, no file written) and
// how many of them came from the disc.
struct CopyCounts {
    std::uint64_t sectors = 0;
    std::uint64_t read = 0;
};
qint64 CreateISO(FlowContext& ctx, const QString& fileName, QString* fileError = nullptr, CopyCounts* counts = nullptr);

// The read check of the last session (TestRead and TestSession).
struct ReadCheckResult {
    bool ran = false;  // false: no ready drive, no disc or no track information
    qint64 tag = 0;    // 0 all read, -1 cancelled, N > 0 first unreadable sector + 1
};
ReadCheckResult TestRead(FlowContext& ctx);

// Disc information (aInfo): the disc's figures and one record per session.
// Shows "Диск не готов." or "Ошибка получения информации о сессии." and
// returns false when there is nothing to show.
bool ReadDiscInformation(FlowContext& ctx, DiscInformation& info);

// Eject or close the tray (aJect0): closes an open tray, else ejects.
void EjectOrLoad(FlowContext& ctx);
// Opens (eject) or closes the tray; a tray left locked (a program killed
// during a burn) is unlocked first. A refusal is shown with the drive's
// reason; false then.
bool MoveTray(FlowContext& ctx, bool eject);
// Reload of the disc content shown in the project tree (aReload).
void ReloadDisc(FlowContext& ctx);

}  // namespace corvana::app
