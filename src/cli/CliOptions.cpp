/*
 * Turns the program's argument list into an Options record plus a usage error, and supplies each
 * command's name and help text. ParseCommandLine reads in three stages: global options up to the
 * first word without a leading dash, then that word looked up in the command table, then the
 * command's own options mixed with positional words. A final switch checks the positional count
 * and the option combinations. Parsing stops at the first error and returns the options filled so
 * far, so a caller must check error before trusting them. No drive, file or setting is touched
 * here.
 */
#include "cli/CliOptions.h"

#include <algorithm>
#include <map>

#include "app/DisplayText.h"
#include "app/Settings.h"

namespace corvana::cli {

namespace {

// One table, built on first use, serves both lookups: by name in ParseCommandLine and by value in
// CommandName. Command::None has no entry, so it can never be typed and its name is the empty
// string.
const std::map<QString, Command>& Commands() {
    static const std::map<QString, Command> commands = {
        {QStringLiteral("drives"), Command::Drives},   {QStringLiteral("info"), Command::Info},
        {QStringLiteral("burn"), Command::Burn},       {QStringLiteral("write-image"), Command::WriteImage},
        {QStringLiteral("blank"), Command::Blank},     {QStringLiteral("copy"), Command::Copy},
        {QStringLiteral("verify"), Command::Verify},   {QStringLiteral("ls"), Command::Ls},
        {QStringLiteral("extract"), Command::Extract}, {QStringLiteral("eject"), Command::Eject},
        {QStringLiteral("load"), Command::Load},
    };
    return commands;
}

// Decimal only, with base 10 given explicitly. A value below minimum fails like a non-number, and
// out is written only on success, so the caller's default survives a failure. Example: "3" with
// minimum 1 gives 3, while "0" with minimum 1 fails. QString::toInt also reports failure when the
// text overflows int.
bool ParseInt(const QString& text, int minimum, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < minimum) return false;
    out = value;
    return true;
}

}  // namespace

// A linear search of the table by value; the first match is returned, which is also the only one.
QString CommandName(Command command) {
    for (const auto& [name, c] : Commands())
        if (c == command) return name;
    return {};
}

// Any command the switch does not return for, None included, falls through to the program-wide
// help after the switch.
QString HelpText(Command command) {
    switch (command) {
    case Command::Drives:
        return QStringLiteral(
            "usage: corvana-cli [global options] drives\n"
            "List the drives: index, the drive's entry (host:target:lun,device vendor product revision)\n"
            "and whether it is a recorder or a reader. The index is what --drive takes.\n");
    case Command::Info:
        return QStringLiteral(
            "usage: corvana-cli [global options] info\n"
            "Disc information: media, status, capacity, free space, on a BD whether it is\n"
            "formatted with spare areas, and each session with its number, start, size and\n"
            "volume identifiers.\n");
    case Command::Burn:
        return QStringLiteral(
            "usage: corvana-cli [global options] burn [options] PATH...\n"
            "Write the files and folders as a new session (folders are added with their content,\n"
            "as the project tree adds them).\n"
            "  --image FILE       write into an image file instead of a disc (replaced if it exists)\n"
            "  --project FILE     take tree, volume name and options from a project file (.cvp)\n"
            "  --volume NAME      volume name (default: as a new project's, today's date)\n"
            "  --new              a session with the project only\n"
            "  --continue         a session that also lists the disc's last session (default when\n"
            "                     the disc holds sessions)\n"
            "  --finalize         close the disc\n"
            "  --iso9660-only     no Joliet names\n"
            "  --no-rock-ridge    no Rock Ridge (POSIX names, permissions, times, links) in the\n"
            "                     ISO 9660 tree\n"
            "  --owners portable|disk  Rock Ridge owner and permissions: root and readable by\n"
            "                     all (portable, the default), or as on the disk\n"
            "  --keep-links       symbolic links written as links (Rock Ridge)\n"
            "  --follow-links     symbolic links written as what they point to (the default)\n"
            "  --boot FILE        bootable (El Torito) from this floppy image file\n"
            "  --boot-floppy      bootable from the floppy device of the settings\n"
            "  --speed SPEED      e.g. 16X or 2.4X as the speed list shows them; default the fastest\n"
            "  --test-write       simulate: the drive does not burn\n"
            "  --spare-areas, --no-spare-areas  format a blank BD-R with spare areas first (the\n"
            "                     drive then checks what it writes, at half the speed; default off)\n"
            "  --no-opc           no power calibration before writing\n"
            "  --verify, --no-verify  read check of the new session (default from the settings)\n"
            "  --verify-content   read every file back through the drive and compare it with its source\n"
            "  --checksums        put a SHA256SUMS list of the session's files at its root\n"
            "  --eject            eject the disc afterwards\n");
    case Command::WriteImage:
        return QStringLiteral(
            "usage: corvana-cli [global options] write-image FILE [--speed SPEED] [--verify|--no-verify] [--eject]\n"
            "Write an image file to a blank disc.\n");
    case Command::Blank:
        return QStringLiteral(
            "usage: corvana-cli [global options] blank [--full] [--speed SPEED]\n"
            "Blank a rewritable disc: quickly by default, the whole disc with --full.\n");
    case Command::Copy:
        return QStringLiteral(
            "usage: corvana-cli [global options] copy FILE\n"
            "Copy the disc into an image file, sector by sector (unreadable sectors become zeros).\n");
    case Command::Verify:
        return QStringLiteral(
            "usage: corvana-cli [global options] verify [--retries N]\n"
            "       corvana-cli [global options] verify [--against PATH...] [--checksums]\n"
            "Read check of the last session: every sector is read, a failing one up to N more\n"
            "times (default: ReadRetry of the settings).\n"
            "  --against PATH...  instead: every file of the last session that PATH (what was burned,\n"
            "                     as burn takes it) holds is read and compared with its source\n"
            "  --checksums        instead: every file the session's SHA256SUMS names is read and\n"
            "                     compared with its digest there\n"
            "Exit status 1 when a file differs, is missing or cannot be read.\n");
    case Command::Ls:
        return QStringLiteral(
            "usage: corvana-cli [global options] ls [--session N]\n"
            "List a session's tree (default: the last session) with sizes and dates.\n");
    case Command::Extract:
        return QStringLiteral(
            "usage: corvana-cli [global options] extract [--session N] [--path PATH] DEST\n"
            "Extract a session (into DEST/<volume name>), a folder (DEST/<folder>) or a file\n"
            "(PATH as ls shows it, e.g. docs/a.txt) into the folder DEST.\n");
    case Command::Eject:
        return QStringLiteral("usage: corvana-cli [global options] eject\nOpen the tray.\n");
    case Command::Load:
        return QStringLiteral("usage: corvana-cli [global options] load\nClose the tray.\n");
    case Command::None:
        break;
    }
    return QStringLiteral(
        "usage: corvana-cli [--drive N] [--aspi LIBRARY] [--debug] [--yes] COMMAND ...\n"
        "\n"
        "Writes data discs (ISO 9660 + Joliet, El Torito) and image files from a terminal.\n"
        "\n"
        "Commands:\n"
        "  drives                 list the drives: index, the DeviceList entry, recorder or reader\n"
        "  info                   disc information: media, status, capacity, free space, sessions\n"
        "  burn [options] PATH... write the files and folders as a new session\n"
        "  write-image FILE       write an image file to a blank disc\n"
        "  blank [--full]         blank a rewritable disc (quick by default)\n"
        "  copy FILE              copy the disc into an image file\n"
        "  verify [--retries N]   read check of the last session\n"
        "  ls [--session N]       list a session's tree with sizes and dates\n"
        "  extract [--session N] [--path PATH] DEST   extract a session, a folder or a file\n"
        "  eject | load           open or close the tray\n"
        "\n"
        "Global options:\n"
        "  --drive N              drive index of 'drives' (default: the last drive of the settings\n"
        "                         when it is a recorder, else the first recorder)\n"
        "  --aspi LIBRARY         use this ASPI-manager library instead of the SCSI pass-through\n"
        "  --debug                print the command trace on standard error\n"
        "  --yes                  answer yes to the questions (blank this disc first? ...)\n"
        "  --help                 this text; COMMAND --help for a command\n"
        "\n"
        "Exit status: 0 done, 1 the operation failed or found errors, 2 usage error,\n"
        "130 cancelled with Ctrl-C.\n");
}

// Both lambdas below share the index i with the loops. value advances i onto the consumed word, so
// the loop's own ++i then moves to the next option.
ParseResult ParseCommandLine(const QStringList& arguments) {
    ParseResult result;
    Options& o = result.options;
    int i = 0;
    // The next word is taken whatever it looks like, so "--volume --new" sets the volume name to
    // "--new" rather than reporting a missing value.
    auto value = [&](const QString& option, QString& out) {
        if (i + 1 >= arguments.size()) {
            result.error = option + QStringLiteral(" needs a value");
            return false;
        }
        out = arguments.at(++i);
        return true;
    };
    // Separates the two failures: "needs a value" when the list ends, or "not a valid number" when
    // the text is non-numeric, overflows or lies below minimum.
    auto intValue = [&](const QString& option, int minimum, int& out) {
        QString text;
        if (!value(option, text)) return false;
        if (!ParseInt(text, minimum, out)) {
            result.error = option + QStringLiteral(": not a valid number: ") + text;
            return false;
        }
        return true;
    };

    // Global options come before the command.
    for (; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--drive")) {
            int n = 0;
            if (!intValue(a, 0, n)) return result;
            o.drive = n;
        } else if (a == QLatin1String("--aspi")) {
            if (!value(a, o.aspiLibrary)) return result;
        } else if (a == QLatin1String("--debug")) {
            o.debug = true;
        } else if (a == QLatin1String("--yes") || a == QLatin1String("-y")) {
            o.yes = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a.startsWith(QLatin1Char('-'))) {
            result.error = QStringLiteral("unknown option: ") + a;
            return result;
        } else {
            break;
        }
    }
    // Only global options were given. With --help the result has no error and command None, so the
    // caller can show the global help. Otherwise it is a usage error.
    if (i >= arguments.size()) {
        if (!o.help) result.error = QStringLiteral("no command given");
        return result;
    }
    o.commandName = arguments.at(i);
    // The lookup is an exact, case-sensitive match, so "Burn" is an unknown command.
    const auto found = Commands().find(o.commandName);
    if (found == Commands().end()) {
        result.error = QStringLiteral("unknown command: ") + o.commandName;
        return result;
    }
    o.command = found->second;
    ++i;

    QStringList positional;
    bool onlyPositional = false;
    for (; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // A word is positional after "--", when it lacks a leading dash, or when it is the lone
        // "-".
        if (onlyPositional || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            positional.append(a);
            continue;
        }
        // Each branch below names the commands it belongs to. A known option given to any other
        // command reaches the final else and is an error; for example, "blank --eject" fails
        // because --eject is only for burn and write-image.
        const Command c = o.command;
        const bool burn = c == Command::Burn;
        const bool writes = burn || c == Command::WriteImage;
        if (a == QLatin1String("--")) {
            onlyPositional = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (burn && a == QLatin1String("--image")) {
            if (!value(a, o.imageFile)) return result;
        } else if (burn && a == QLatin1String("--project")) {
            if (!value(a, o.projectFile)) return result;
        } else if (burn && a == QLatin1String("--volume")) {
            QString v;
            if (!value(a, v)) return result;
            // The name is checked character by character with app::IsControlChar, and any control
            // character rejects the whole value.
            if (std::any_of(v.begin(), v.end(), [](QChar c) { return app::IsControlChar(c); })) {
                result.error = a + QStringLiteral(": control characters are not allowed in a volume name");
                return result;
            }
            o.volume = v;
        } else if (burn && (a == QLatin1String("--new") || a == QLatin1String("--continue"))) {
            const bool isNew = a == QLatin1String("--new");
            if (o.newSession && *o.newSession != isNew) {
                result.error = QStringLiteral("--new and --continue exclude each other");
                return result;
            }
            o.newSession = isNew;
        } else if (burn && a == QLatin1String("--finalize")) {
            o.finalize = true;
        } else if (burn && a == QLatin1String("--iso9660-only")) {
            o.iso9660Only = true;
        } else if (burn && a == QLatin1String("--no-rock-ridge")) {
            o.rockRidge = false;
        } else if (burn && (a == QLatin1String("--keep-links") || a == QLatin1String("--follow-links"))) {
            o.keepLinks = a == QLatin1String("--keep-links");
        } else if (burn && a == QLatin1String("--owners")) {
            QString v;
            if (!value(a, v)) return result;
            // Only the exact lowercase words are accepted.
            if (v != QLatin1String("portable") && v != QLatin1String("disk")) {
                result.error = a + QStringLiteral(": portable or disk");
                return result;
            }
            o.portableOwners = v == QLatin1String("portable");
        } else if (burn && a == QLatin1String("--boot")) {
            if (!value(a, o.bootFile)) return result;
        } else if (burn && a == QLatin1String("--boot-floppy")) {
            o.bootFloppy = true;
        } else if (burn && (a == QLatin1String("--spare-areas") || a == QLatin1String("--no-spare-areas"))) {
            o.spareAreas = a == QLatin1String("--spare-areas");
        } else if (burn && a == QLatin1String("--test-write")) {
            o.testWrite = true;
        } else if (burn && a == QLatin1String("--no-opc")) {
            o.noOpc = true;
        } else if ((writes || c == Command::Blank) && a == QLatin1String("--speed")) {
            if (!value(a, o.speed)) return result;
        } else if (writes && (a == QLatin1String("--verify") || a == QLatin1String("--no-verify"))) {
            o.verify = a == QLatin1String("--verify");
        } else if (burn && a == QLatin1String("--verify-content")) {
            o.verifyContent = true;
        } else if ((burn || c == Command::Verify) && a == QLatin1String("--checksums")) {
            o.checksums = true;
        } else if (c == Command::Verify && a == QLatin1String("--against")) {
            o.against = true;
        } else if (writes && a == QLatin1String("--eject")) {
            o.eject = true;
        } else if (c == Command::Blank && a == QLatin1String("--full")) {
            o.full = true;
        } else if (c == Command::Verify && a == QLatin1String("--retries")) {
            int n = 0;
            if (!intValue(a, 0, n)) return result;
            if (n > app::kMaxReadRetry) {
                result.error = a + QStringLiteral(": at most %1").arg(app::kMaxReadRetry);
                return result;
            }
            o.retries = n;
        } else if ((c == Command::Ls || c == Command::Extract) && a == QLatin1String("--session")) {
            int n = 0;
            if (!intValue(a, 1, n)) return result;
            o.session = n;
        } else if (c == Command::Extract && a == QLatin1String("--path")) {
            if (!value(a, o.path)) return result;
        } else {
            result.error = QStringLiteral("unknown option for ") + o.commandName + QStringLiteral(": ") + a;
            return result;
        }
    }
    // With --help the positional checks are skipped, so "burn --help" without PATH is no error. An
    // unknown option after --help still fails, because all options were parsed first.
    if (o.help) return result;

    switch (o.command) {
    case Command::Burn:
        o.paths = positional;
        // The paths may be empty at this point, since nothing here requires at least one. Because
        // newSession is optional, it tests true whenever --new or --continue was given, whatever
        // its value.
        if (!o.bootFile.isEmpty() && o.bootFloppy)
            result.error = QStringLiteral("--boot and --boot-floppy exclude each other");
        else if (!o.imageFile.isEmpty() && o.newSession)
            result.error = QStringLiteral("--image writes a file: --new and --continue do not apply");
        break;
    case Command::WriteImage:
    case Command::Copy:
        // write-image reads FILE and copy writes FILE; both need exactly one word.
        if (positional.size() != 1)
            result.error = o.commandName + QStringLiteral(" takes exactly one FILE");
        else
            o.file = positional.front();
        break;
    case Command::Verify:
        // With --against the positional words become the paths to compare. Without it, any
        // positional word is an error.
        if (o.against) {
            o.paths = positional;
            if (o.paths.isEmpty()) result.error = QStringLiteral("--against needs the PATH that was burned");
        } else if (!positional.isEmpty()) {
            result.error = o.commandName + QStringLiteral(" takes no argument: ") + positional.front();
        }
        // This runs only when no earlier error is set. Because retries is optional, an explicit
        // "--retries 0" counts as given and conflicts as well.
        if (result.error.isEmpty() && o.retries && (o.against || o.checksums))
            result.error = QStringLiteral("--retries belongs to the read check, not to --against or --checksums");
        break;
    case Command::Extract:
        if (positional.size() != 1)
            result.error = QStringLiteral("extract takes exactly one DEST");
        else
            o.destination = positional.front();
        break;
    // drives, info, blank, ls, eject and load take no positional word.
    default:
        if (!positional.isEmpty())
            result.error = o.commandName + QStringLiteral(" takes no argument: ") + positional.front();
        break;
    }
    return result;
}

}  // namespace corvana::cli
