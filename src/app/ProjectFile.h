// Project files (".cvp"): the volume name, four write options and the
// project's own folders and files, one line each, nested by tabs. UTF-8 text
// with CR LF line ends.
#pragma once

#include <QByteArray>
#include <QString>

namespace corvana::app {

class ProjectTree;

inline const QString kProjectHeader = QStringLiteral("=Corvana project=");
// The boot image line's value that stands for the floppy.
inline const QString kFloppyBootSource = QStringLiteral("A:\\");

// The write options a project stores (of the write options window).
struct ProjectOptions {
    bool iso9660Only = false;    // cISO9660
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
};

// Clears the project (without asking) and reads the file into it. Nothing
// changes when the file cannot be read at all or is no project file (its
// first line is not the header).
ProjectLoad LoadProjectFile(const QString& path, ProjectTree& tree, ProjectOptions& options);

// A "True"/"False" value in any letter case, or a number (non-zero is true);
// anything else is false.
bool ProjectBoolValue(const QString& value);

// The commands: ask for the file through the tree's port, remember its folder,
// save or load, and report errors and skipped files. Loading with showDialog
// false takes presetFile (a project file given on the command line).
void aSavePrtExecute(ProjectTree& tree, const ProjectOptions& options);
void aOpenPrtExecute(ProjectTree& tree, ProjectOptions& options, bool showDialog, const QString& presetFile = {});

}  // namespace corvana::app
