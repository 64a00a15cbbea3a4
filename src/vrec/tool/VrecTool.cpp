// corvana-vrec: handles the virtual drives of a state folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vrec/Host.h"
#include "vrec/Recorder.h"
#include "vrec/StateFile.h"

namespace {

using namespace corvana::vrec;

// One command's entry; kCommands serves both as the help text and as the list of command names
// RunVrecTool accepts.
struct Help {
    const char* name;
    const char* usage;
    const char* text;  // its first line is the summary in the command list
};

// A command must be listed here to run at all: RunVrecTool rejects any name not in this table
// before it calls Host::Create.
const Help kCommands[] = {
    {"status", "status",
     "Lists the drives: identity, tray, disc, sessions, tracks, underruns and faults.\n"
     "Also shows any long operation in progress; underruns are counted recovered and fatal."},
    {"insert", "insert MEDIA [--capacity SECTORS]",
     "Inserts a blank disc (closing the tray): cd-r, cd-rw, dvd-r, dvd-rw, dvd-rw-seq, ...\n"
     "MEDIA is one of cd-r, cd-rw, dvd-r, dvd-rw (restricted overwrite), dvd-rw-seq\n"
     "(sequential), dvd-ram, dvd+r, dvd+rw (unformatted, as new), dvd+r-dl, bd-r,\n"
     "bd-r-dl (sequential recording, without spare areas), bd-re, bd-re-dl (unformatted,\n"
     "as new). The usual capacity of the medium is used unless --capacity gives another\n"
     "(for CD media: the last possible lead-out start; for BD-RE: the capacity of the\n"
     "default format)."},
    {"insert-image", "insert-image FILE[@LBA]... --media cd-rom|dvd-rom|bd-rom",
     "Inserts a pressed disc whose content is a copy of the image FILE.\n"
     "Several FILEs make a disc of several sessions, one track each, in that order. A\n"
     "session starts at its LBA when given (an image built for it, e.g. genisoimage -C),\n"
     "else where a recorder would put it: CD after the lead-out, lead-in and pre-gap of\n"
     "the session before; DVD and BD right after the session before."},
    {"append-session", "append-session FILE | append-session --msinfo",
     "Records the image FILE on the recordable disc in the drive as another program\n"
     "would: a track at the next writable address, the session closed, the disc left\n"
     "appendable. The image must be built for that address: --msinfo prints\n"
     "START,NEXT (the last session's start and the next writable address), as\n"
     "mkisofs -C takes them."},
    {"eject", "eject [--force]",
     "Opens the tray (the disc stays in it).\n"
     "Refused while the program using the drive prevents medium removal, unless --force."},
    {"load", "load", "Closes the tray; a disc in it is reported to every program as a new disc."},
    {"remove", "remove", "Takes the disc out of the drive."},
    {"image-path", "image-path", "Prints the absolute path of the disc's sector file (sector N at byte N x 2048)."},
    {"add-drive", "add-drive [--vendor V] [--product P] [--revision R] [drive options]",
     "Adds a drive with a blank CD-R and prints its number.\n"
     "It is target N of the plugin's adapter 0. Drive options as for configure."},
    {"configure", "configure [drive options]",
     "Changes what kind of drive --drive is (identity, speeds, answers of other models).\n"
     "  --vendor V --product P --revision R --serial S   identity (INQUIRY)\n"
     "  --buffer-kib N                 write buffer size\n"
     "  --cd-speeds LIST --dvd-speeds LIST --bd-speeds LIST   write speeds in kB/s, e.g. 7056,5645\n"
     "  --cd-only                      a CD recorder (no DVD or BD media)\n"
     "  --dvd-plus on|off --dvd-ram on|off --dual-layer on|off\n"
     "  --bd on|off                    BD media (BD-ROM, BD-R, BD-RE)\n"
     "  --bufe on|off                  buffer underrun protection\n"
     "  --test-write on|off            simulation\n"
     "  --writer on|off                off: a reader (writes nothing, rejects writing commands)\n"
     "  --get-configuration on|off     off: GET CONFIGURATION is rejected (an MMC-2 drive)\n"
     "  --block-descriptor on|off      MODE SENSE answers carry a block descriptor (page at 16)\n"
     "  --page30 on|off                answers vendor mode page 30h\n"
     "  --caps-length N                length byte of page 2Ah (0: full page; 24 MMC-2; 20 MMC-1)\n"
     "  --read-only on|off             a CD-ROM/DVD-ROM reader: discs show as pressed, READ TRACK\n"
     "                                 INFORMATION and the write commands are rejected (5/20/00)\n"
     "  --toc-format-byte9 on|off      READ TOC takes its format from CDB byte 9 bits 7-6 (older ATAPI)"},
    {"fault",
     "fault list|clear|write-busy|not-ready|power-on|fail|hang|lost|unreadable|wrong-data|tray-open|no-disc ...",
     "Arms faults on --drive (kept in the state, so the program's process sees them).\n"
     "  fault list                                   shows the armed faults\n"
     "  fault clear                                  removes them all\n"
     "  fault write-busy --every N --polls K [--busy-status]\n"
     "        every N-th WRITE is refused K times with LONG WRITE IN PROGRESS (or BUSY status)\n"
     "  fault not-ready --polls K                    the next K commands answer BECOMING READY\n"
     "  fault power-on [--polls K]                   as a drive just switched on: the next command\n"
     "        answers POWER ON, RESET (6/29/00), the K after it BECOMING READY (default 3)\n"
     "  fault fail OPCODE SK/ASC/ASCQ [--count N] [--skip M]\n"
     "        the opcode (hex) fails with that sense N times (0: always) after M successes\n"
     "  fault hang OPCODE [--count N] [--skip M]     the opcode never completes (asynchronous plugin)\n"
     "  fault lost OPCODE [--count N] [--skip M]     the opcode finds no drive: a host adapter error\n"
     "        (selection timeout) without sense, as from an unplugged drive\n"
     "  fault unreadable FIRST[-LAST]                READ of those blocks fails (MEDIUM ERROR 11/00)\n"
     "  fault wrong-data FIRST[-LAST]                WRITE stores those blocks altered; they read\n"
     "        back without an error (arm it before the write)\n"
     "  fault tray-open | fault no-disc              the drive reports an open tray / no disc\n"
     "        (the disc is kept; fault clear brings it back)"},
    {"time", "time instant|realtime [--polls N]",
     "Chooses how time passes for all drives: instant (for tests) or real time.\n"
     "Instant: nothing takes time; long operations (blank, format, close, immediate\n"
     "flush) last N commands (default 3). Realtime: writes, blanking, formatting and\n"
     "closing take the time the speed implies and the buffer can run dry."},
    {"async", "async on|off [--delay-ms N]",
     "Chooses whether the plugin completes requests later (for all drives).\n"
     "on: the plugin answers requests with the event flag SS_PENDING and completes them\n"
     "from a worker thread through the request's eventfd."},
    {"max-transfer", "max-transfer KIB",
     "Sets the plugin adapter's maximum transfer in KiB (for all drives; default 512).\n"
     "The adapter inquiry answers it, as a real adapter answers its kernel limit, and a\n"
     "request carrying more bytes is refused as the kernel refuses such a command\n"
     "(EINVAL): for testing how programs keep within an adapter's limit (120 for a USB\n"
     "bridge). From 4 to 16320."},
    {"log", "log on|off|show|path|clear",
     "Keeps a log file of the command blocks --drive receives (for FORMAT UNIT also the\n"
     "format descriptor sent with it).\n"
     "on/off: append every command block to the log file; show prints the file, path\n"
     "its location, clear empties it."},
};

// Lists each command with only the first line of its text. A text without a newline is shown
// whole, since find returns npos and substr then takes everything.
void PrintUsage(std::ostream& out) {
    out << "Usage: corvana-vrec [--dir DIR] [--drive N] COMMAND [ARGUMENTS]\n\n"
           "Handles the virtual CD/DVD/BD recorders used by Corvana when no real recorder is\n"
           "present. They live in DIR (default $CORVANA_VREC_DIR, else\n"
           "$XDG_DATA_HOME/corvana/vrec, else ~/.local/share/corvana/vrec), one folder per\n"
           "drive; a new folder gets one recorder with a blank CD-R.\n\n"
           "Commands:\n";
    for (const Help& h : kCommands) {
        std::string summary = h.text;
        summary = summary.substr(0, summary.find('\n'));
        out << "  " << h.usage << "\n      " << summary << "\n";
    }
    out << "\nGlobal options:\n"
           "  --dir DIR    the state folder\n"
           "  --drive N    the drive to act on (default 0)\n"
           "  --help       this text; COMMAND --help explains one command\n";
}

// Prints the full entry of the named command. Returns false when no entry has that name, so
// callers fall back to the general usage.
bool PrintCommandHelp(const std::string& name, std::ostream& out) {
    for (const Help& h : kCommands)
        if (name == h.name) {
            out << "Usage: corvana-vrec [--dir DIR] [--drive N] " << h.usage << "\n\n" << h.text << "\n";
            return true;
        }
    return false;
}

// Owns the arguments not yet consumed. Flag and Option remove what they match wherever it stands,
// so options may come before or after positionals, and Rest holds what nothing has claimed yet.
// NoMoreArguments then reports the first leftover.
class Args {
public:
    explicit Args(std::vector<std::string> a) : args_(std::move(a)) {}
    bool Flag(const std::string& name) {
        for (std::size_t i = 0; i < args_.size(); ++i)
            if (args_[i] == name) {
                args_.erase(args_.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        return false;
    }
    // Accepts both "--name value" and "--name=value" and takes only the first match. A "--name"
    // that is the last token has no value and is not matched, so it stays in Rest and later
    // triggers "unexpected argument".
    std::optional<std::string> Option(const std::string& name) {
        for (std::size_t i = 0; i < args_.size(); ++i) {
            if (args_[i] == name && i + 1 < args_.size()) {
                std::string v = args_[i + 1];
                args_.erase(args_.begin() + static_cast<std::ptrdiff_t>(i),
                            args_.begin() + static_cast<std::ptrdiff_t>(i) + 2);
                return v;
            }
            // rfind from position 0 is a prefix test: "--drive=2" matches "--drive=", while
            // "--drives" does not.
            if (args_[i].rfind(name + "=", 0) == 0) {
                std::string v = args_[i].substr(name.size() + 1);
                args_.erase(args_.begin() + static_cast<std::ptrdiff_t>(i));
                return v;
            }
        }
        return std::nullopt;
    }
    std::vector<std::string>& Rest() { return args_; }

private:
    std::vector<std::string> args_;
};

// Marks bad command lines. RunVrecTool catches it, prints the message with a hint and exits with
// 2, whereas failed operations exit with 1.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts only a whole non-negative integer in the given base, so std::stoll must consume every
// character. "12" gives 12; "12k" stops after two of three characters and "-1" is negative, so
// both are rejected. The empty inner UsageError and any std::stoll exception (no digits, out of
// range) are caught alike and replaced by one message naming the value.
std::uint64_t ParseNumber(const std::string& text, const char* what, int base = 10) {
    try {
        std::size_t used = 0;
        long long v = std::stoll(text, &used, base);
        if (used != text.size() || v < 0) throw UsageError("");
        return static_cast<std::uint64_t>(v);
    } catch (const std::exception&) {
        throw UsageError(std::string("bad ") + what + ": " + text);
    }
}

// Three spellings each way; anything else is a usage error naming the option.
bool ParseOnOff(const std::string& text, const char* what) {
    if (text == "on" || text == "1" || text == "yes") return true;
    if (text == "off" || text == "0" || text == "no") return false;
    throw UsageError(std::string(what) + " takes on or off");
}

// Items are separated by commas and each must be a number, so an empty item as in "7056,,5645" is
// rejected. The list is sorted fastest first: "5645,7056" becomes 7056,5645.
std::vector<std::uint32_t> ParseSpeeds(const std::string& text) {
    std::vector<std::uint32_t> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(static_cast<std::uint32_t>(ParseNumber(item, "speed")));
    if (out.empty()) throw UsageError("empty speed list");
    std::sort(out.rbegin(), out.rend());
    return out;
}

// Changes only the fields whose option is given, so add-drive starts from a default DriveConfig
// and configure from the drive's current one. Each option it handles is removed from the
// arguments.
void ApplyDriveOptions(Args& a, DriveConfig& c) {
    if (auto v = a.Option("--vendor")) c.vendor = *v;
    if (auto v = a.Option("--product")) c.product = *v;
    if (auto v = a.Option("--revision")) c.revision = *v;
    if (auto v = a.Option("--serial")) c.serial = *v;
    if (auto v = a.Option("--buffer-kib")) c.bufferKiB = static_cast<std::uint32_t>(ParseNumber(*v, "buffer size"));
    if (auto v = a.Option("--cd-speeds")) c.cdWriteSpeeds = ParseSpeeds(*v);
    if (auto v = a.Option("--dvd-speeds")) c.dvdWriteSpeeds = ParseSpeeds(*v);
    if (auto v = a.Option("--bd-speeds")) c.bdWriteSpeeds = ParseSpeeds(*v);
    // --cd-only is applied before --dvd, so an explicit --dvd on|off given with it decides the
    // flag.
    if (a.Flag("--cd-only")) c.dvd = false;
    if (auto v = a.Option("--dvd")) c.dvd = ParseOnOff(*v, "--dvd");
    if (auto v = a.Option("--dvd-plus")) c.dvdPlus = ParseOnOff(*v, "--dvd-plus");
    if (auto v = a.Option("--dvd-ram")) c.dvdRam = ParseOnOff(*v, "--dvd-ram");
    if (auto v = a.Option("--bd")) c.bd = ParseOnOff(*v, "--bd");
    if (auto v = a.Option("--dual-layer")) c.dualLayer = ParseOnOff(*v, "--dual-layer");
    if (auto v = a.Option("--bufe")) c.bufe = ParseOnOff(*v, "--bufe");
    if (auto v = a.Option("--test-write")) c.testWrite = ParseOnOff(*v, "--test-write");
    if (auto v = a.Option("--writer")) c.writer = ParseOnOff(*v, "--writer");
    if (auto v = a.Option("--get-configuration")) c.getConfiguration = ParseOnOff(*v, "--get-configuration");
    if (auto v = a.Option("--block-descriptor")) c.blockDescriptor = ParseOnOff(*v, "--block-descriptor");
    if (auto v = a.Option("--page30")) c.vendorPage30 = ParseOnOff(*v, "--page30");
    if (auto v = a.Option("--read-only")) c.readOnly = ParseOnOff(*v, "--read-only");
    if (auto v = a.Option("--toc-format-byte9")) c.tocFormatInByte9 = ParseOnOff(*v, "--toc-format-byte9");
    // Must be 0 or 20 to 255 (14h to FFh): 24 passes, while 10 and 300 are refused.
    if (auto v = a.Option("--caps-length")) {
        std::uint64_t n = ParseNumber(*v, "page length");
        if (n != 0 && (n < 0x14 || n > 0xFF)) throw UsageError("--caps-length is 0 or 20..255");
        c.capabilitiesPageLength = static_cast<std::uint8_t>(n);
    }
}

// Called once all options of a command have been taken out, so unknown options and extra words
// both end up here.
void NoMoreArguments(Args& a) {
    if (!a.Rest().empty()) throw UsageError("unexpected argument: " + a.Rest().front());
}

// Prints one drive from the copy of its state returned by State(); the target number shown is the
// drive's index.
void PrintDrive(std::size_t index, Recorder& r, std::ostream& out) {
    DriveState st = r.State();
    const DriveConfig& c = st.config;
    out << "drive " << index << ": " << c.vendor << " " << c.product << " " << c.revision << " (adapter 0, target "
        << index << ", LUN 0)\n";
    out << "  folder: " << r.Folder() << "\n";
    out << "  tray: " << (st.trayOpen ? "open" : "closed") << (st.preventRemoval ? ", removal prevented" : "") << "\n";
    out << "  underruns: " << st.underruns << " (" << st.fatalUnderruns << " fatal)\n";
    if (!st.disc) {
        out << "  disc: none\n";
    } else {
        const Disc& d = *st.disc;
        // Indexed by Disc::Status(), in this order.
        static const char* statusNames[] = {"blank", "appendable", "closed", "overwritable"};
        std::string kind = d.traits().display;
        // Only DVD-RW gets its recording mode appended; other media show their display name alone.
        if (d.kind == MediaKind::DvdRw)
            kind += d.dvdRwSequential
                        ? " (sequential)"
                        : (d.intermediate ? " (restricted overwrite, quick formatted)" : " (restricted overwrite)");
        out << "  disc: " << kind << ", " << statusNames[d.Status()] << ", capacity " << d.capacity << " sectors, "
            << d.UsedBlocks() << " written\n";
        if (d.kind == MediaKind::DvdPlusRw)
            out << "  formatted: " << (d.formatted ? "yes" : "no") << ", background format status " << d.bgFormat
                << "\n";
        if (d.IsBdRe())
            out << "  formatted: " << (d.formatted ? "yes" : "no") << ", spare areas " << d.spare << " sectors\n";
        if (d.IsBdR())
            out << "  spare areas: " << (d.spare > 0 ? std::to_string(d.spare) + " sectors" : "none") << "\n";
        for (const Session& s : d.sessions) {
            out << "  session " << s.number << ": " << (s.closed ? "closed" : "open");
            if (s.closed) out << ", lead-out at " << s.leadOutStart;
            out << "\n";
            // Tracks are printed under the session whose number equals their session field, so a
            // track naming no listed session is not printed.
            for (const Track& t : d.tracks) {
                if (t.session != s.number) continue;
                out << "    track " << t.number << ": " << TrackStateName(t.state) << ", start " << t.start;
                // The size is shown only for complete or reserved tracks.
                if (t.state == TrackState::Complete || t.state == TrackState::Reserved) out << ", size " << t.size;
                out << ", written " << t.recorded << (t.damaged ? ", damaged" : "") << "\n";
            }
        }
        if (!d.timestamp.empty()) out << "  time stamp: " << d.timestamp << "\n";
    }
    if (st.op.Active()) out << "  busy: long operation in progress\n";
    for (const std::string& f : DescribeFaults(st.faults)) out << "  fault " << f << "\n";
}

// The trailing %c makes sscanf return 4 when anything follows the third number, so exactly 3 means
// the whole text was used. "3/0C/00" gives key 3, ASC 0Ch and ASCQ 0. "3/0C/00/1" is refused, and
// so is a key above Fh, since the key is a 4-bit field.
Sense ParseSense(const std::string& text) {
    unsigned k = 0, asc = 0, ascq = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%x/%x/%x%c", &k, &asc, &ascq, &extra) != 3 || k > 15 || asc > 255 || ascq > 255)
        throw UsageError("sense is SK/ASC/ASCQ in hex, e.g. 3/0C/00");
    return Sense{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(asc), static_cast<std::uint8_t>(ascq)};
}

// FIRST[-LAST] blocks.
ReadFault ParseRange(const std::string& range) {
    // Split at the first '-': "100-200" gives 100 to 200 and "100" gives 100 to 100. "-5" leaves
    // an empty FIRST, which ParseNumber rejects.
    auto dash = range.find('-');
    ReadFault rf;
    rf.first = static_cast<std::int32_t>(ParseNumber(range.substr(0, dash), "block"));
    rf.last =
        dash == std::string::npos ? rf.first : static_cast<std::int32_t>(ParseNumber(range.substr(dash + 1), "block"));
    if (rf.last < rf.first) throw UsageError("the range ends before it starts");
    return rf;
}

// Reads the drive's current faults, changes only the kind named and stores the whole set back with
// SetFaults, so each call adds to what is armed and only clear removes faults. list prints and
// returns before storing anything.
int FaultCommand(Args& a, Recorder& r, std::ostream& out, std::ostream& err) {
    if (a.Rest().empty())
        throw UsageError(
            "fault needs a kind: list, clear, write-busy, not-ready, power-on, fail, hang, lost, unreadable, "
            "wrong-data, tray-open, no-disc");
    std::string kind = a.Rest().front();
    a.Rest().erase(a.Rest().begin());
    Faults f = r.GetFaults();
    if (kind == "list") {
        NoMoreArguments(a);
        auto lines = DescribeFaults(f);
        if (lines.empty()) out << "no faults\n";
        for (const std::string& l : lines) out << l << "\n";
        return 0;
    }
    if (kind == "clear") {
        f = Faults{};
    } else if (kind == "write-busy") {
        auto every = a.Option("--every");
        auto polls = a.Option("--polls");
        if (!every) throw UsageError("write-busy needs --every N");
        f.writeBusyEvery = static_cast<std::uint32_t>(ParseNumber(*every, "--every"));
        // --polls defaults to 3 for write-busy, not-ready and power-on.
        f.writeBusyPolls = polls ? static_cast<std::uint32_t>(ParseNumber(*polls, "--polls")) : 3;
        f.writeBusyStatus = a.Flag("--busy-status");
    } else if (kind == "not-ready") {
        auto polls = a.Option("--polls");
        f.notReadyPolls = polls ? static_cast<std::uint32_t>(ParseNumber(*polls, "--polls")) : 3;
    } else if (kind == "power-on") {
        auto polls = a.Option("--polls");
        f.powerOnReset = true;
        // power-on shares notReadyPolls with not-ready, so it replaces any not-ready count already
        // armed.
        f.notReadyPolls = polls ? static_cast<std::uint32_t>(ParseNumber(*polls, "--polls")) : 3;
    } else if (kind == "fail" || kind == "hang" || kind == "lost") {
        // The options are taken out first, so the opcode and the sense are found at the front of
        // what remains, wherever --count and --skip were written.
        auto count = a.Option("--count");
        auto skip = a.Option("--skip");
        CommandFault cf;
        if (a.Rest().empty()) throw UsageError(kind + " needs an opcode");
        // The opcode is read in hex, so "2A" gives 2Ah; values above FFh are refused.
        std::uint64_t op = ParseNumber(a.Rest().front(), "opcode", 16);
        if (op > 0xFF) throw UsageError("opcode is one byte");
        cf.opcode = static_cast<std::uint8_t>(op);
        a.Rest().erase(a.Rest().begin());
        cf.hang = kind == "hang";
        cf.lost = kind == "lost";
        // Only fail takes a sense; hang and lost leave cf.sense as CommandFault initialises it.
        if (!cf.hang && !cf.lost) {
            if (a.Rest().empty()) throw UsageError("fail needs a sense SK/ASC/ASCQ");
            cf.sense = ParseSense(a.Rest().front());
            a.Rest().erase(a.Rest().begin());
        }
        // count defaults to 1 and skip to 0 when the options are absent.
        cf.count = count ? static_cast<std::uint32_t>(ParseNumber(*count, "--count")) : 1;
        cf.skip = skip ? static_cast<std::uint32_t>(ParseNumber(*skip, "--skip")) : 0;
        f.commands.push_back(cf);
    } else if (kind == "unreadable") {
        if (a.Rest().empty()) throw UsageError("unreadable needs FIRST[-LAST]");
        f.unreadable.push_back(ParseRange(a.Rest().front()));
        a.Rest().erase(a.Rest().begin());
    } else if (kind == "wrong-data") {
        if (a.Rest().empty()) throw UsageError("wrong-data needs FIRST[-LAST]");
        f.wrongData.push_back(ParseRange(a.Rest().front()));
        a.Rest().erase(a.Rest().begin());
    } else if (kind == "tray-open") {
        f.trayOpen = true;
    } else if (kind == "no-disc") {
        f.noDisc = true;
    } else {
        throw UsageError("unknown fault kind: " + kind);
    }
    // Leftover arguments are refused before anything is stored, so a mistyped option arms nothing.
    NoMoreArguments(a);
    std::string error;
    if (!r.SetFaults(f, &error)) {
        err << "corvana-vrec: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Exits with 0 on success, with 1 when an operation or the state folder fails, and with 2 for a
// usage error or when no command is given. Global options are taken out first and may stand
// anywhere on the line, since Args searches all arguments.
int RunVrecTool(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> raw(argv + 1, argv + argc);
    Args a(raw);
    try {
        // Either --help or -h turns help on; the one matched is removed from the arguments.
        bool help = a.Flag("--help") || a.Flag("-h");
        std::string dir = a.Option("--dir").value_or("");
        std::size_t driveIndex = 0;
        // Read before the command, so --drive is accepted with every command, though status and
        // the host-wide commands do not use it.
        if (auto d = a.Option("--drive")) driveIndex = static_cast<std::size_t>(ParseNumber(*d, "drive number"));
        // Without a command the usage goes to out with exit 0 when help was asked for, else to err
        // with exit 2.
        if (a.Rest().empty()) {
            PrintUsage(help ? out : err);
            return help ? 0 : 2;
        }
        std::string command = a.Rest().front();
        a.Rest().erase(a.Rest().begin());
        // "help COMMAND" prints that command's entry. help alone, or with a name not in the table,
        // prints the general usage; both exit with 0.
        if (command == "help") {
            if (!a.Rest().empty() && PrintCommandHelp(a.Rest().front(), out)) return 0;
            PrintUsage(out);
            return 0;
        }
        if (help) {
            if (!PrintCommandHelp(command, out)) PrintUsage(out);
            return 0;
        }
        // Checked before Host::Create, so a mistyped command never reaches the state folder.
        bool known = false;
        for (const Help& h : kCommands) known = known || command == h.name;
        if (!known) throw UsageError("unknown command: " + command);

        std::string error;
        auto host = Host::Create(dir, {}, &error);
        if (!host) {
            err << "corvana-vrec: " << error << "\n";
            return 1;
        }
        // Starts from a default DriveConfig and prints the new drive's index; size_t(-1) is
        // AddDrive's failure value.
        if (command == "add-drive") {
            DriveConfig c;
            ApplyDriveOptions(a, c);
            NoMoreArguments(a);
            std::size_t n = host->AddDrive(c, &error);
            if (n == static_cast<std::size_t>(-1)) {
                err << "corvana-vrec: " << error << "\n";
                return 1;
            }
            out << n << "\n";
            return 0;
        }
        if (command == "max-transfer") {
            if (a.Rest().empty()) throw UsageError("max-transfer needs a size in KiB");
            const std::uint64_t kib = ParseNumber(a.Rest().front(), "size");
            a.Rest().erase(a.Rest().begin());
            NoMoreArguments(a);
            // kib is checked against the HostSettings limits before the settings are read and
            // written back.
            if (kib < HostSettings::kMinMaxTransferKib || kib > HostSettings::kMaxMaxTransferKib)
                throw UsageError("max-transfer is from " + std::to_string(HostSettings::kMinMaxTransferKib) + " to " +
                                 std::to_string(HostSettings::kMaxMaxTransferKib) + " KiB");
            HostSettings s = host->Settings();
            s.maxTransferKib = static_cast<std::uint32_t>(kib);
            if (!host->SetSettings(s, &error)) {
                err << "corvana-vrec: " << error << "\n";
                return 1;
            }
            return 0;
        }
        // Host-wide settings are read, one field is changed and the whole set is written back, so
        // the other settings keep their values.
        if (command == "time" || command == "async") {
            HostSettings s = host->Settings();
            if (a.Rest().empty()) throw UsageError(command + " needs a value");
            std::string v = a.Rest().front();
            a.Rest().erase(a.Rest().begin());
            if (command == "time") {
                if (v != "instant" && v != "realtime") throw UsageError("time is instant or realtime");
                s.time = v == "realtime" ? TimeMode::RealTime : TimeMode::Instant;
                // --polls belongs to time only and --delay-ms to async only; given to the other
                // command they are left over and refused by NoMoreArguments.
                if (auto p = a.Option("--polls"))
                    s.longOpPolls = static_cast<std::uint32_t>(ParseNumber(*p, "--polls"));
            } else {
                s.async = ParseOnOff(v, "async");
                if (auto d = a.Option("--delay-ms"))
                    s.asyncDelayMs = static_cast<std::uint32_t>(ParseNumber(*d, "--delay-ms"));
            }
            NoMoreArguments(a);
            if (!host->SetSettings(s, &error)) {
                err << "corvana-vrec: " << error << "\n";
                return 1;
            }
            return 0;
        }
        // status lists every drive and comes before the drive number check, so a --drive beyond
        // the count does not stop it.
        if (command == "status") {
            NoMoreArguments(a);
            HostSettings s = host->Settings();
            out << "state folder: " << host->Dir() << "\n";
            out << "time: " << (s.time == TimeMode::RealTime ? "realtime" : "instant") << ", long operations last "
                << s.longOpPolls << " polls; plugin: " << (s.async ? "asynchronous" : "synchronous")
                << ", maximum transfer " << s.maxTransferKib << " KiB\n";
            for (std::size_t i = 0; i < host->DriveCount(); ++i) PrintDrive(i, host->RecorderAt(i), out);
            return 0;
        }
        // The remaining commands act on the one drive chosen by --drive.
        if (driveIndex >= host->DriveCount()) {
            err << "corvana-vrec: there is no drive " << driveIndex << " (" << host->DriveCount() << " drive(s))\n";
            return 1;
        }
        Recorder& r = host->RecorderAt(driveIndex);
        bool ok = true;
        if (command == "insert") {
            auto capacity = a.Option("--capacity");
            if (a.Rest().empty())
                throw UsageError(
                    "insert needs a medium: cd-r, cd-rw, dvd-r, dvd-rw, dvd-rw-seq, dvd-ram, dvd+r, dvd+rw, dvd+r-dl, "
                    "bd-r, bd-r-dl, bd-re, bd-re-dl");
            bool sequential = false;
            // ParseMediaName also reports whether the name asked for sequential recording. Pressed
            // media kinds are refused here; they belong to insert-image.
            auto kind = ParseMediaName(a.Rest().front(), &sequential);
            if (!kind || Traits(*kind).rom) throw UsageError("unknown blank medium: " + a.Rest().front());
            a.Rest().erase(a.Rest().begin());
            NoMoreArguments(a);
            // Capacity 0 is passed when --capacity is absent.
            std::int32_t cap = capacity ? static_cast<std::int32_t>(ParseNumber(*capacity, "capacity")) : 0;
            ok = r.InsertBlank(*kind, cap, sequential, &error);
        } else if (command == "insert-image") {
            auto media = a.Option("--media");
            if (a.Rest().empty() || !media)
                throw UsageError("insert-image needs FILE and --media cd-rom|dvd-rom|bd-rom");
            auto kind = ParseMediaName(*media);
            if (!kind || !Traits(*kind).rom) throw UsageError("--media is cd-rom, dvd-rom or bd-rom");
            std::vector<PressedImage> images;
            for (const std::string& arg : a.Rest()) {
                PressedImage image;
                const auto at = arg.rfind('@');
                image.file = at == std::string::npos ? arg : arg.substr(0, at);
                if (at != std::string::npos)
                    image.start = static_cast<std::int32_t>(ParseNumber(arg.substr(at + 1), "session start"));
                images.push_back(image);
            }
            a.Rest().clear();
            NoMoreArguments(a);
            ok = r.InsertImages(images, *kind, &error);
        } else if (command == "append-session") {
            const bool msinfo = a.Flag("--msinfo");
            if (msinfo) {
                NoMoreArguments(a);
                std::int32_t start = 0, next = 0;
                ok = r.MultiSessionInfo(start, next, &error);
                // Printed as START,NEXT on one line, and only when MultiSessionInfo succeeds.
                if (ok) out << start << "," << next << "\n";
            } else {
                // Exactly one FILE is allowed; a second one is a usage error.
                if (a.Rest().size() != 1) throw UsageError("append-session needs FILE or --msinfo");
                const std::string file = a.Rest().front();
                a.Rest().clear();
                NoMoreArguments(a);
                ok = r.AppendSession(file, &error);
            }
        } else if (command == "eject") {
            bool force = a.Flag("--force");
            NoMoreArguments(a);
            ok = r.OpenTray(force, &error);
        } else if (command == "load") {
            NoMoreArguments(a);
            ok = r.CloseTray(&error);
        } else if (command == "remove") {
            NoMoreArguments(a);
            ok = r.RemoveDisc(&error);
        } else if (command == "image-path") {
            NoMoreArguments(a);
            // Checked here because a drive without a disc has no sector file to point to.
            if (!r.State().disc) {
                err << "corvana-vrec: drive " << driveIndex << " holds no disc\n";
                return 1;
            }
            out << r.ImagePath() << "\n";
        } else if (command == "configure") {
            // configure edits a copy of the current config, so options not given keep their
            // values.
            DriveConfig c = r.State().config;
            ApplyDriveOptions(a, c);
            NoMoreArguments(a);
            ok = r.Configure(c, &error);
        } else if (command == "fault") {
            // fault returns its own exit code; its usage errors are caught below like the others.
            return FaultCommand(a, r, out, err);
        } else if (command == "log") {
            if (a.Rest().empty()) throw UsageError("log needs on, off, show, path or clear");
            std::string v = a.Rest().front();
            a.Rest().erase(a.Rest().begin());
            NoMoreArguments(a);
            if (v == "on" || v == "off") {
                ok = r.SetLogToFile(v == "on", &error);
            } else if (v == "path") {
                out << r.LogPath() << "\n";
            } else if (v == "show") {
                // A missing log file prints nothing and still exits with 0.
                FILE* f = std::fopen(r.LogPath().c_str(), "r");
                if (f) {
                    char buf[4096];
                    std::size_t n;
                    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.write(buf, static_cast<std::streamsize>(n));
                    std::fclose(f);
                }
            } else if (v == "clear") {
                // Opening with "w" truncates the file to empty, and creates it when absent.
                std::FILE* f = std::fopen(r.LogPath().c_str(), "w");
                if (f) std::fclose(f);
            } else {
                throw UsageError("log takes on, off, show, path or clear");
            }
        }
        // Commands with no step that can fail leave ok true.
        if (!ok) {
            err << "corvana-vrec: " << error << "\n";
            return 1;
        }
        return 0;
    } catch (const UsageError& e) {
        // Usage errors exit with 2 after a pointer to --help; exceptions of other types are not
        // caught here.
        err << "corvana-vrec: " << e.what() << "\nTry 'corvana-vrec --help'.\n";
        return 2;
    }
}
