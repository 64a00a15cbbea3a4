/*
 * Converts a DriveState to and from a line-oriented text form, and reads and writes whole files.
 * SerializeState writes a fixed header line, then one record per line: a type word followed by
 * key=value tokens built by Line. ParseState checks the header, splits each later line into a
 * Fields map, and fills a copy of DriveState::Default() record by record, so keys or lines that
 * are absent keep their defaults. Disc records (cue, cue-track, session, track) are read only
 * after a disc line, which is the order SerializeState writes them. WriteFileAtomically and
 * ReadWholeFile are plain POSIX helpers that take and give whole strings.
 */
#include "vrec/StateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>
#include <type_traits>

namespace corvana::vrec {
namespace {

// The first line of every state text; ParseState rejects any text whose first line differs from
// this in any byte, trailing blanks included.
constexpr const char* kHeader = "corvana-vrec-state 1";

// Values are single tokens: blanks, '=', '%' and control characters are escaped as %XX.
std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Each escaped byte becomes three characters: a tab gives %09 and '=' gives %3D. Bytes 80h
        // and above pass through unchanged, so UTF-8 text stays as it is.
        if (c <= 0x20 || c == '%' || c == '=' || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // A real '%' is always written as %25, so this lone marker cannot collide with the escaped
    // form of any non-empty value.
    return out.empty() ? std::string("%") : out;  // a lone % stands for the empty string
}

// Reverses Escape. Each '%' followed by two hex digits becomes that byte, in either letter case. A
// '%' not followed by two hex digits is copied as is: "a%3Db" gives "a=b", and "50%" stays "50%".
std::string Unescape(const std::string& s) {
    if (s == "%") return {};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned v = 0;
        if (s[i] == '%' && i + 2 < s.size() + 1 && i + 3 <= s.size()) {
            auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
            // Both characters must be consumed: "%4Z" parses only the 4, so the '%' is kept
            // literally.
            if (r.ec == std::errc() && r.ptr == s.data() + i + 3) {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Builds one record line: the type word, then " key=value" for each Add, chained by returning
// *this. Text appends the newline.
class Line {
public:
    explicit Line(const char* type) : text_(type) {}
    template <typename T>
    Line& Add(const char* key, T value) {
        text_ += ' ';
        text_ += key;
        text_ += '=';
        // bool is tested first because it is also arithmetic; it is written as 1 or 0, which
        // Fields::Bool reads back through Int. Strings go through Escape so blanks inside them
        // cannot split the token.
        if constexpr (std::is_same_v<T, bool>)
            text_ += value ? "1" : "0";
        else if constexpr (std::is_arithmetic_v<T>)
            text_ += std::to_string(value);
        else
            text_ += Escape(std::string(value));
        return *this;
    }
    std::string Text() const { return text_ + '\n'; }

private:
    std::string text_;
};

// Builds a comma list without spaces: {7056,5645} gives "7056,5645". An empty vector gives "",
// which Escape writes as "%" and the parser turns back into an empty list.
std::string JoinSpeeds(const std::vector<std::uint32_t>& v) {
    std::string s;
    for (std::uint32_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

// Empty items are skipped, so "7056,,5645" gives two speeds. An item with no leading number makes
// std::stoul throw, which ParseState turns into a "malformed state" failure.
std::vector<std::uint32_t> SplitSpeeds(const std::string& s) {
    std::vector<std::uint32_t> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    return out;
}

// Inverse of TrackStateName. Any other word, including an empty or missing state, yields
// Invisible, the same state TrackStateName uses as its fallback.
TrackState ParseTrackState(const std::string& s) {
    if (s == "incomplete") return TrackState::Incomplete;
    if (s == "reserved") return TrackState::Reserved;
    if (s == "complete") return TrackState::Complete;
    return TrackState::Invisible;
}

// Names written for LongOp kinds; ParseOpKind maps them back and reads any unknown word as None.
const char* OpName(LongOp::Kind k) {
    switch (k) {
    case LongOp::Kind::None:
        return "none";
    case LongOp::Kind::Blank:
        return "blank";
    case LongOp::Kind::Format:
        return "format";
    case LongOp::Kind::Close:
        return "close";
    case LongOp::Kind::Sync:
        return "sync";
    }
    return "none";
}

// A missing kind key reads as an empty string and therefore as None.
LongOp::Kind ParseOpKind(const std::string& s) {
    if (s == "blank") return LongOp::Kind::Blank;
    if (s == "format") return LongOp::Kind::Format;
    if (s == "close") return LongOp::Kind::Close;
    if (s == "sync") return LongOp::Kind::Sync;
    return LongOp::Kind::None;
}

// Holds the raw key=value tokens of one line, with values still escaped. Str unescapes them. Int
// and UInt parse leading decimal digits and keep the default when none parse: "x12" returns def,
// "12x" returns 12. UInt also keeps the default for a negative value.
struct Fields {
    std::map<std::string, std::string> values;
    std::string Str(const char* key, const std::string& def = {}) const {
        auto it = values.find(key);
        return it == values.end() ? def : Unescape(it->second);
    }
    std::int64_t Int(const char* key, std::int64_t def = 0) const {
        auto it = values.find(key);
        if (it == values.end()) return def;
        std::int64_t v = def;
        std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
        return v;
    }
    std::uint64_t UInt(const char* key, std::uint64_t def = 0) const {
        auto it = values.find(key);
        if (it == values.end()) return def;
        std::uint64_t v = def;
        std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
        return v;
    }
    // def is passed on as 1 or 0 so a missing key yields def; any nonzero number, such as "2",
    // reads as true.
    bool Bool(const char* key, bool def = false) const { return Int(key, def ? 1 : 0) != 0; }
};

// Reads key, asc and ascq as written by the op and fault-command lines, each cut to its low 8
// bits; missing keys read as 0.
Sense ReadSense(const Fields& f) {
    return Sense{static_cast<std::uint8_t>(f.Int("key")), static_cast<std::uint8_t>(f.Int("asc")),
                 static_cast<std::uint8_t>(f.Int("ascq"))};
}

}  // namespace

// The fallback after the switch is reached only for a value outside the four named states.
const char* TrackStateName(TrackState s) {
    switch (s) {
    case TrackState::Invisible:
        return "invisible";
    case TrackState::Incomplete:
        return "incomplete";
    case TrackState::Reserved:
        return "reserved";
    case TrackState::Complete:
        return "complete";
    }
    return "invisible";
}

// Writes records in a fixed order: drive, unit and page05, then the disc with its cue, sessions
// and tracks, then op and the faults. Records whose state is off are left out, such as no disc, an
// inactive cue or op, or faults at zero, and ParseState leaves those at their defaults.
std::string SerializeState(const DriveState& st) {
    std::string out = std::string(kHeader) + "\n";
    const DriveConfig& c = st.config;
    out += Line("drive")
               .Add("vendor", c.vendor)
               .Add("product", c.product)
               .Add("revision", c.revision)
               .Add("serial", c.serial)
               .Add("buffer-kib", c.bufferKiB)
               .Add("cd-write", JoinSpeeds(c.cdWriteSpeeds))
               .Add("dvd-write", JoinSpeeds(c.dvdWriteSpeeds))
               .Add("bd-write", JoinSpeeds(c.bdWriteSpeeds))
               .Add("cd-read", c.cdReadMax)
               .Add("dvd-read", c.dvdReadMax)
               .Add("bd-read", c.bdReadMax)
               .Add("dvd", c.dvd)
               .Add("bd", c.bd)
               .Add("dvd-plus", c.dvdPlus)
               .Add("dvd-ram", c.dvdRam)
               .Add("dual-layer", c.dualLayer)
               .Add("test-write", c.testWrite)
               .Add("writer", c.writer)
               .Add("bufe", c.bufe)
               .Add("get-configuration", c.getConfiguration)
               .Add("block-descriptor", c.blockDescriptor)
               .Add("page30", c.vendorPage30)
               .Add("caps-length", unsigned(c.capabilitiesPageLength))
               .Add("interface", unsigned(c.physicalInterface))
               .Add("read-only", c.readOnly)
               .Add("toc-format-byte9", c.tocFormatInByte9)
               .Text();
    // ParseState reads read-speed and write-speed back with FFFFh when they are absent, and the
    // other unit fields with 0 or false.
    out += Line("unit")
               .Add("tray-open", st.trayOpen)
               .Add("prevent", st.preventRemoval)
               .Add("generation", st.mediumGeneration)
               .Add("read-speed", st.readSpeedRequest)
               .Add("write-speed", st.writeSpeedRequest)
               .Add("write-commands", st.writeCommands)
               .Add("busy-remaining", st.busyRemaining)
               .Add("busy-armed", st.busyArmedFor)
               .Add("underruns", st.underruns)
               .Add("fatal-underruns", st.fatalUnderruns)
               .Add("log", st.logToFile)
               .Text();
    // The write parameters page is stored as two lowercase hex digits per byte. ParseState takes
    // it back only when the string has exactly twice as many characters as writePage has bytes.
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (std::uint8_t b : st.writePage) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    out += Line("page05").Add("bytes", hex).Text();
    // Its cue, session and track lines follow the disc line because the parser drops those records
    // until it has seen a disc.
    if (st.disc) {
        const Disc& d = *st.disc;
        out += Line("disc")
                   .Add("kind", MediaName(d.kind))
                   .Add("capacity", d.capacity)
                   .Add("atip-lead-in", d.atipLeadIn)
                   .Add("sequential", d.dvdRwSequential)
                   .Add("finalized", d.finalized)
                   .Add("formatted", d.formatted)
                   .Add("bg-format", d.bgFormat)
                   .Add("intermediate", d.intermediate)
                   .Add("dao-only", d.daoOnly)
                   .Add("dao", d.dao)
                   .Add("written-end", d.writtenEnd)
                   .Add("timestamp", d.timestamp)
                   .Add("id", d.id)
                   .Add("layer0", d.layerZero)
                   .Add("layer0-fixed", d.layerZeroFixed)
                   .Add("spare", d.spare)
                   .Text();
        // The cue record and its tracks are written only while the cue is active.
        if (d.cue.Active()) {
            out += Line("cue").Add("lead-out", d.cue.leadOut).Add("next", d.cue.next).Text();
            for (const CueTrack& t : d.cue.tracks)
                out += Line("cue-track")
                           .Add("n", t.number)
                           .Add("pregap", t.pregap)
                           .Add("start", t.start)
                           .Add("host-pregap", t.hostPregap)
                           .Add("control", unsigned(t.control))
                           .Text();
        }
        // Each session and each track is a line of its own, in vector order, and the parser
        // appends them in that same order.
        for (const Session& s : d.sessions)
            out += Line("session")
                       .Add("n", s.number)
                       .Add("closed", s.closed)
                       .Add("lead-in", s.leadInStart)
                       .Add("lead-out", s.leadOutStart)
                       .Text();
        for (const Track& t : d.tracks)
            out += Line("track")
                       .Add("n", t.number)
                       .Add("session", t.session)
                       .Add("start", t.start)
                       .Add("size", t.size)
                       .Add("recorded", t.recorded)
                       .Add("readable", t.readable)
                       .Add("state", TrackStateName(t.state))
                       .Add("reserved", t.reserved)
                       .Add("packet", t.packet)
                       .Add("fp", t.fixedPacket)
                       .Add("packet-size", t.packetSize)
                       .Add("mode", unsigned(t.trackMode))
                       .Add("data-mode", unsigned(t.dataMode))
                       .Add("damaged", t.damaged)
                       .Text();
    }
    // Written only while a long operation is active. Its sense comes out as three separate numbers
    // that ReadSense puts back together.
    if (st.op.Active())
        out += Line("op")
                   .Add("kind", OpName(st.op.kind))
                   .Add("key", unsigned(st.op.sense.key))
                   .Add("asc", unsigned(st.op.sense.asc))
                   .Add("ascq", unsigned(st.op.sense.ascq))
                   .Add("total", st.op.totalPolls)
                   .Add("remaining", st.op.remainingPolls)
                   .Add("start", st.op.startUs)
                   .Add("end", st.op.endUs)
                   .Add("realtime", st.op.realTime)
                   .Text();
    const Faults& f = st.faults;
    // Keyed on writeBusyEvery: when it is 0, polls and status are not written at all.
    if (f.writeBusyEvery)
        out += Line("fault-busy")
                   .Add("every", f.writeBusyEvery)
                   .Add("polls", f.writeBusyPolls)
                   .Add("status", f.writeBusyStatus)
                   .Text();
    // Flag-like faults become lines with no keys; the mere presence of the line sets the flag on
    // parse.
    if (f.notReadyPolls) out += Line("fault-not-ready").Add("polls", f.notReadyPolls).Text();
    if (f.powerOnReset) out += Line("fault-power-on").Text();
    // One line per armed command fault, and below, one line per block range for unreadable and
    // wrong-data.
    for (const CommandFault& cf : f.commands)
        out += Line("fault-command")
                   .Add("op", unsigned(cf.opcode))
                   .Add("key", unsigned(cf.sense.key))
                   .Add("asc", unsigned(cf.sense.asc))
                   .Add("ascq", unsigned(cf.sense.ascq))
                   .Add("hang", cf.hang)
                   .Add("lost", cf.lost)
                   .Add("skip", cf.skip)
                   .Add("count", cf.count)
                   .Text();
    for (const ReadFault& rf : f.unreadable)
        out += Line("fault-unreadable").Add("first", rf.first).Add("last", rf.last).Text();
    for (const ReadFault& rf : f.wrongData)
        out += Line("fault-wrong-data").Add("first", rf.first).Add("last", rf.last).Text();
    if (f.trayOpen) out += Line("fault-tray-open").Text();
    if (f.noDisc) out += Line("fault-no-disc").Text();
    return out;
}

// Builds the result in a local copy of DriveState::Default() and moves it into st only at the end,
// so st is left untouched on any failure. Failure comes from a wrong header, an unknown medium
// kind, or an exception from stoul on a bad speed list or page05 hex. Blank lines, '#' lines,
// unknown record types and tokens without '=' are skipped, and a key given twice keeps its last
// value.
bool ParseState(const std::string& text, DriveState& st, std::string* error) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        if (error) *error = "not a virtual drive state";
        return false;
    }
    DriveState out = DriveState::Default();
    try {
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string type, word;
            words >> type;
            Fields f;
            // Tokens are split on whitespace, which is why every string value is escaped; each
            // token is split at its first '='.
            while (words >> word) {
                auto eq = word.find('=');
                if (eq != std::string::npos) f.values[word.substr(0, eq)] = word.substr(eq + 1);
            }
            // Each drive field falls back to the value already in the config, so a drive line
            // missing a key keeps the default configuration's value, not zero.
            if (type == "drive") {
                DriveConfig& c = out.config;
                c.vendor = f.Str("vendor", c.vendor);
                c.product = f.Str("product", c.product);
                c.revision = f.Str("revision", c.revision);
                c.serial = f.Str("serial", c.serial);
                c.bufferKiB = static_cast<std::uint32_t>(f.UInt("buffer-kib", c.bufferKiB));
                // Speed lists are replaced only when their key is present; a present but empty
                // list ("%") clears them.
                if (f.values.count("cd-write")) c.cdWriteSpeeds = SplitSpeeds(f.Str("cd-write"));
                if (f.values.count("dvd-write")) c.dvdWriteSpeeds = SplitSpeeds(f.Str("dvd-write"));
                if (f.values.count("bd-write")) c.bdWriteSpeeds = SplitSpeeds(f.Str("bd-write"));
                c.bdReadMax = static_cast<std::uint32_t>(f.UInt("bd-read", c.bdReadMax));
                c.bd = f.Bool("bd", c.bd);
                c.cdReadMax = static_cast<std::uint32_t>(f.UInt("cd-read", c.cdReadMax));
                c.dvdReadMax = static_cast<std::uint32_t>(f.UInt("dvd-read", c.dvdReadMax));
                c.dvd = f.Bool("dvd", c.dvd);
                c.dvdPlus = f.Bool("dvd-plus", c.dvdPlus);
                c.dvdRam = f.Bool("dvd-ram", c.dvdRam);
                c.dualLayer = f.Bool("dual-layer", c.dualLayer);
                c.testWrite = f.Bool("test-write", c.testWrite);
                c.writer = f.Bool("writer", c.writer);
                c.bufe = f.Bool("bufe", c.bufe);
                c.getConfiguration = f.Bool("get-configuration", c.getConfiguration);
                c.blockDescriptor = f.Bool("block-descriptor", c.blockDescriptor);
                c.vendorPage30 = f.Bool("page30", c.vendorPage30);
                c.capabilitiesPageLength = static_cast<std::uint8_t>(f.UInt("caps-length", c.capabilitiesPageLength));
                c.physicalInterface = static_cast<std::uint8_t>(f.UInt("interface", c.physicalInterface));
                c.readOnly = f.Bool("read-only", c.readOnly);
                c.tocFormatInByte9 = f.Bool("toc-format-byte9", c.tocFormatInByte9);
            } else if (type == "unit") {
                // Unlike the drive fields, these fall back to fixed values (0, false, FFFFh
                // speeds) rather than to what out already holds.
                out.trayOpen = f.Bool("tray-open");
                out.preventRemoval = f.Bool("prevent");
                out.mediumGeneration = f.UInt("generation");
                out.readSpeedRequest = static_cast<std::uint32_t>(f.UInt("read-speed", 0xFFFF));
                out.writeSpeedRequest = static_cast<std::uint32_t>(f.UInt("write-speed", 0xFFFF));
                out.writeCommands = f.UInt("write-commands");
                out.busyRemaining = static_cast<std::uint32_t>(f.UInt("busy-remaining"));
                out.busyArmedFor = f.UInt("busy-armed");
                out.underruns = f.UInt("underruns");
                out.fatalUnderruns = f.UInt("fatal-underruns");
                out.logToFile = f.Bool("log");
            } else if (type == "page05") {
                // Hex of the wrong length is ignored and the page keeps its default; a pair that
                // is not hex makes stoul throw.
                std::string hex = f.Str("bytes");
                if (hex.size() == out.writePage.size() * 2)
                    for (std::size_t i = 0; i < out.writePage.size(); ++i)
                        out.writePage[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
            } else if (type == "disc") {
                // An unknown kind fails the whole parse, with its own message.
                auto kind = ParseMediaName(f.Str("kind"));
                if (!kind) {
                    if (error) *error = "unknown medium " + f.Str("kind");
                    return false;
                }
                // A fresh Disc replaces any earlier one, so a second disc line discards the cue,
                // sessions and tracks read so far.
                Disc d;
                d.kind = *kind;
                d.capacity = static_cast<std::int32_t>(f.Int("capacity"));
                // atip-lead-in defaults to kDefaultAtipLeadIn rather than 0 when absent.
                d.atipLeadIn = static_cast<std::int32_t>(f.Int("atip-lead-in", kDefaultAtipLeadIn));
                d.dvdRwSequential = f.Bool("sequential");
                d.finalized = f.Bool("finalized");
                d.formatted = f.Bool("formatted");
                d.bgFormat = static_cast<int>(f.Int("bg-format"));
                d.intermediate = f.Bool("intermediate");
                d.daoOnly = f.Bool("dao-only");
                d.dao = f.Bool("dao");
                d.writtenEnd = static_cast<std::int32_t>(f.Int("written-end"));
                d.timestamp = f.Str("timestamp");
                d.layerZero = static_cast<std::int32_t>(f.Int("layer0"));
                d.layerZeroFixed = f.Bool("layer0-fixed");
                d.spare = static_cast<std::int32_t>(f.Int("spare"));
                d.id = f.UInt("id");
                out.disc = d;
            } else if (type == "cue" && out.disc) {
                out.disc->cue.leadOut = static_cast<std::int32_t>(f.Int("lead-out"));
                out.disc->cue.next = static_cast<std::int32_t>(f.Int("next"));
            } else if (type == "cue-track" && out.disc) {
                CueTrack t;
                // A missing number defaults to 1 and control to 4.
                t.number = static_cast<int>(f.Int("n", 1));
                t.pregap = static_cast<std::int32_t>(f.Int("pregap"));
                t.start = static_cast<std::int32_t>(f.Int("start"));
                t.hostPregap = f.Bool("host-pregap");
                t.control = static_cast<std::uint8_t>(f.UInt("control", 4));
                out.disc->cue.tracks.push_back(t);
            } else if (type == "session" && out.disc) {
                Session s;
                s.number = static_cast<int>(f.Int("n", 1));
                s.closed = f.Bool("closed");
                s.leadInStart = static_cast<std::int32_t>(f.Int("lead-in"));
                s.leadOutStart = static_cast<std::int32_t>(f.Int("lead-out"));
                out.disc->sessions.push_back(s);
            } else if (type == "track" && out.disc) {
                Track t;
                // n and session default to 1, mode to 4 and data-mode to 1, and an unknown state
                // word reads as Invisible.
                t.number = static_cast<int>(f.Int("n", 1));
                t.session = static_cast<int>(f.Int("session", 1));
                t.start = static_cast<std::int32_t>(f.Int("start"));
                t.size = static_cast<std::int32_t>(f.Int("size"));
                t.recorded = static_cast<std::int32_t>(f.Int("recorded"));
                t.readable = static_cast<std::int32_t>(f.Int("readable"));
                t.state = ParseTrackState(f.Str("state"));
                t.reserved = f.Bool("reserved");
                t.packet = f.Bool("packet");
                t.fixedPacket = f.Bool("fp");
                t.packetSize = static_cast<std::uint32_t>(f.UInt("packet-size"));
                t.trackMode = static_cast<std::uint8_t>(f.UInt("mode", 4));
                t.dataMode = static_cast<std::uint8_t>(f.UInt("data-mode", 1));
                t.damaged = f.Bool("damaged");
                out.disc->tracks.push_back(t);
            } else if (type == "op") {
                // Any op line sets the operation fields, even one whose kind reads as None.
                out.op.kind = ParseOpKind(f.Str("kind"));
                out.op.sense = ReadSense(f);
                out.op.totalPolls = static_cast<std::uint32_t>(f.UInt("total"));
                out.op.remainingPolls = static_cast<std::uint32_t>(f.UInt("remaining"));
                out.op.startUs = f.UInt("start");
                out.op.endUs = f.UInt("end");
                out.op.realTime = f.Bool("realtime");
            } else if (type == "fault-busy") {
                out.faults.writeBusyEvery = static_cast<std::uint32_t>(f.UInt("every"));
                out.faults.writeBusyPolls = static_cast<std::uint32_t>(f.UInt("polls"));
                out.faults.writeBusyStatus = f.Bool("status");
            } else if (type == "fault-not-ready") {
                out.faults.notReadyPolls = static_cast<std::uint32_t>(f.UInt("polls"));
            } else if (type == "fault-power-on") {
                out.faults.powerOnReset = true;
            } else if (type == "fault-command") {
                CommandFault cf;
                cf.opcode = static_cast<std::uint8_t>(f.UInt("op"));
                cf.sense = ReadSense(f);
                cf.hang = f.Bool("hang");
                cf.lost = f.Bool("lost");
                cf.skip = static_cast<std::uint32_t>(f.UInt("skip"));
                // count defaults to 1 when absent, the same default the tool's --count uses.
                cf.count = static_cast<std::uint32_t>(f.UInt("count", 1));
                out.faults.commands.push_back(cf);
            } else if (type == "fault-unreadable") {
                out.faults.unreadable.push_back(
                    ReadFault{static_cast<std::int32_t>(f.Int("first")), static_cast<std::int32_t>(f.Int("last"))});
            } else if (type == "fault-wrong-data") {
                out.faults.wrongData.push_back(
                    ReadFault{static_cast<std::int32_t>(f.Int("first")), static_cast<std::int32_t>(f.Int("last"))});
            } else if (type == "fault-tray-open") {
                out.faults.trayOpen = true;
            } else if (type == "fault-no-disc") {
                out.faults.noDisc = true;
            }
        }
    } catch (const std::exception& e) {
        // std::stoul throws invalid_argument or out_of_range; the exception text is appended to
        // the message.
        if (error) *error = std::string("malformed state: ") + e.what();
        return false;
    }
    st = std::move(out);
    return true;
}

// Writes content to a temporary file next to path, named with the process id so two processes
// saving the same path use different files, then renames it over path. Rename within one directory
// replaces the target atomically on POSIX, so readers see either the old file or the new one. On
// any failure the temporary file is removed and error gets path and the errno text.
bool WriteFileAtomically(const std::string& path, const std::string& content, bool sync, std::string* error) {
    std::string temp = path + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = temp + ": " + std::strerror(errno);
        return false;
    }
    const char* p = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        // Loops over short writes. EINTR retries, and a return of 0 is treated as failure so the
        // loop cannot spin.
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // With sync set, the data is on disk before the rename makes it visible under path.
    if (ok && sync) ok = fsync(fd) == 0;
    // errno is saved before close, which may change it, so the message reports the write or fsync
    // failure.
    int savedErrno = errno;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        if (error) *error = path + ": " + std::strerror(savedErrno);
    }
    return ok;
}

// Returns false when the file cannot be opened, leaving content untouched, or on a read error,
// leaving in content whatever was read. Returns true at end of file; an empty file yields true
// with empty content.
bool ReadWholeFile(const std::string& path, std::string& content) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    content.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // An interrupted read is retried rather than treated as the end or as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        content.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace corvana::vrec
