// Project files (".cvp"): the volume name, four write options and the
// project's own folders and files, one line each, nested by tabs. UTF-8 text
// with CR LF line ends. A line starts with its kind: "0" a folder's name,
// "1" a file's absolute path; "2" and "3" the same percent-encoded, for names
// a plain line cannot carry (line breaks, tabs, blanks at either end).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "app/LeftOut.h"

namespace corvana::app {

class ProjectTree;

inline const QString kProjectHeader = QStringLiteral("=Corvana project=");
// The boot image line's value that stands for the floppy.
inline const QString kFloppyBootSource = QStringLiteral("A:\\");

// The write options a project stores (of the write options window).
struct ProjectOptions {
    bool iso9660Only = false;    // cISO9660
    bool rockRidge = true;       // cRockRidge
    bool portableOwners = true;  // cPortableOwners
    bool bdrSpareAreas = false;  // cSpareAreas
    bool keepLinks = false;      // cKeepLinks: symbolic links written as links, else followed
    bool finalize = false;       // cFinalize
    bool boot = false;           // cBoot
    bool bootFromFloppy = true;  // rFlop; otherwise rFile
    QString bootImagePath;       // the boot image file (Edit1's hint)
};

// The file's content for the project as it stands; disc nodes are left out.
QByteArray ProjectFileText(const ProjectTree& tree, const ProjectOptions& options);
// Writes the file, replacing it (never half written). On failure error holds
// the reason.
bool SaveProjectFile(const QString& path, const ProjectTree& tree, const ProjectOptions& options,
                     QString* error = nullptr);

struct ProjectLoad {
    bool read = false;  // the file could be read; otherwise error says why
    QString error;
    bool header = false;  // the first line was the header and the project was read
    int skipped = 0;      // files that no longer exist (or cannot be written)
    // Reading stopped at this limit of the project; the rest is left out.
    std::optional<LeftOutReason> limit;
};

// Clears the project (without asking) and reads the file into it. Nothing
// changes when the file cannot be read at all, is no regular file or is no
// project file (its first line is not the header). Entries that are not
// taken (missing, no regular file, ...) and what lies past the project's
// limits join the project's left-out list, which a write asks about.
ProjectLoad LoadProjectFile(const QString& path, ProjectTree& tree, ProjectOptions& options);
// What a load tells the user besides errors: skipped files, a limit reached.
QString ProjectLoadNotice(const ProjectLoad& load);

// A "True"/"False" value in any letter case, or a number (non-zero is true);
// anything else is false.
bool ProjectBoolValue(const QString& value);

// The commands: ask for the file through the tree's port, remember its folder,
// save or load, and report errors and skipped files. Loading with showDialog
// false takes presetFile (a project file given on the command line).
void aSavePrtExecute(ProjectTree& tree, const ProjectOptions& options);
void aOpenPrtExecute(ProjectTree& tree, ProjectOptions& options, bool showDialog, const QString& presetFile = {});

}  // namespace corvana::app
