// The command line of corvana-cli: global options, the command and its
// options, parsed without touching any drive.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvana::cli {

enum class Command { None, Drives, Info, Burn, WriteImage, Blank, Copy, Verify, Ls, Extract, Eject, Load };

struct Options {
    // Global.
    std::optional<int> drive;
    QString aspiLibrary;
    bool debug = false;
    bool yes = false;
    bool help = false;

    Command command = Command::None;
    QString commandName;

    // burn
    QStringList paths;
    QString imageFile;    // burn --image
    QString projectFile;  // burn --project
    std::optional<QString> volume;
    std::optional<bool> newSession;  // --new true, --continue false
    bool finalize = false;
    bool iso9660Only = false;
    std::optional<bool> rockRidge;       // --no-rock-ridge false
    std::optional<bool> portableOwners;  // --owners portable | disk
    std::optional<bool> spareAreas;      // --spare-areas true, --no-spare-areas false
    std::optional<bool> keepLinks;       // --keep-links true, --follow-links false
    QString bootFile;
    bool bootFloppy = false;
    QString speed;
    bool testWrite = false;
    bool noOpc = false;
    std::optional<bool> verify;
    bool verifyContent = false;  // burn --verify-content
    bool checksums = false;      // burn, verify --checksums
    bool eject = false;

    // blank
    bool full = false;
    // write-image, copy
    QString file;
    // verify
    std::optional<int> retries;
    bool against = false;  // verify --against PATH... (in paths)
    // ls, extract
    std::optional<int> session;
    QString path;
    QString destination;
};

struct ParseResult {
    Options options;
    QString error;  // a usage error when not empty
};

ParseResult ParseCommandLine(const QStringList& arguments);

// The help text of the whole program, or of one command.
QString HelpText(Command command);
QString CommandName(Command command);

}  // namespace corvana::cli
