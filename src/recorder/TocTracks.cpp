#include "recorder/TocTracks.h"

#include <algorithm>
#include <map>

namespace corvana {

namespace {

std::uint32_t Be32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// Absolute MSF of a full TOC entry to an LBA; nothing when the bytes are no
// MSF (some drives answer the full TOC with LBAs unless asked for MSF).
std::optional<std::uint32_t> MsfToLba(std::uint8_t m, std::uint8_t s, std::uint8_t f) {
    if (s >= 60 || f >= 75) return std::nullopt;
    const std::int64_t lba = (std::int64_t{m} * 60 + s) * 75 + f - 150;
    return lba < 0 ? 0 : static_cast<std::uint32_t>(lba);
}

}  // namespace

std::size_t TocAnswerLength(const std::uint8_t* answer, std::size_t received) {
    if (received < 4) return 0;
    const std::size_t stated = 2 + ((std::size_t{answer[0]} << 8) | answer[1]);
    return std::min(stated, received);
}

std::vector<TocTrack> TracksFromToc(const TocAnswers& a) {
    std::vector<TocTrack> tracks;
    std::optional<std::uint32_t> leadOut;
    const std::size_t length0 = TocAnswerLength(a.formatted.data(), a.formatted.size());
    for (std::size_t at = 4; at + 8 <= length0; at += 8) {
        const std::uint8_t point = a.formatted[at + 2];
        const std::uint32_t start = Be32At(a.formatted, at + 4);
        if (point == 0xAA) {
            leadOut = start;
        } else if (point >= 1 && point <= 99) {
            TocTrack t;
            t.number = point;
            t.control = a.formatted[at + 1] & 0x0F;
            t.start = start;
            tracks.push_back(t);
        }
    }
    if (tracks.empty()) {
        // The table is silent: what READ CAPACITY reports is one session.
        if (a.capacityBlocks && *a.capacityBlocks > 0) {
            TocTrack t;
            t.number = 1;
            t.session = 1;
            t.control = 0x04;
            t.size = *a.capacityBlocks;
            tracks.push_back(t);
        }
        return tracks;
    }
    std::sort(tracks.begin(), tracks.end(), [](const TocTrack& x, const TocTrack& y) { return x.number < y.number; });

    // Sessions and their lead-outs from the full TOC.
    std::map<int, std::uint8_t> sessionOf;
    std::map<int, std::uint32_t> sessionLeadOut;
    const std::size_t length2 = TocAnswerLength(a.fullToc.data(), a.fullToc.size());
    for (std::size_t at = 4; at + 11 <= length2; at += 11) {
        const std::uint8_t session = a.fullToc[at];
        const std::uint8_t adr = a.fullToc[at + 1] >> 4;
        const std::uint8_t point = a.fullToc[at + 3];
        if (adr != 1) continue;
        const std::optional<std::uint32_t> lba = MsfToLba(a.fullToc[at + 8], a.fullToc[at + 9], a.fullToc[at + 10]);
        if (point >= 1 && point <= 99)
            sessionOf[point] = session;
        else if (point == 0xA2 && lba)
            sessionLeadOut[session] = *lba;
    }
    // Without it: the first track of the last session (format 1) splits the
    // disc; earlier sessions are taken to hold one track each when the counts
    // agree, as every session written as one track does.
    std::uint8_t lastSession = 1;
    std::uint8_t firstInLast = tracks.front().number;
    const std::size_t length1 = TocAnswerLength(a.sessions.data(), a.sessions.size());
    if (length1 >= 12) {
        lastSession = std::max<std::uint8_t>(1, a.sessions[3]);
        firstInLast = a.sessions[4 + 2];
    }
    const int earlier =
        std::count_if(tracks.begin(), tracks.end(), [&](const TocTrack& t) { return t.number < firstInLast; });
    for (TocTrack& t : tracks) {
        if (auto it = sessionOf.find(t.number); it != sessionOf.end())
            t.session = it->second;
        else if (t.number >= firstInLast)
            t.session = lastSession;
        else if (earlier == lastSession - 1)
            t.session = static_cast<std::uint8_t>(t.number - tracks.front().number + 1);
        else
            t.session = 1;
    }

    const std::optional<std::uint32_t> discEnd = leadOut ? leadOut : a.capacityBlocks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        TocTrack& t = tracks[i];
        std::optional<std::uint32_t> end;
        const bool nextInSession = i + 1 < tracks.size() && tracks[i + 1].session == t.session;
        const bool last = i + 1 == tracks.size();
        if (nextInSession)
            end = tracks[i + 1].start;
        else if (last && leadOut)
            end = leadOut;  // the LBA lead-out of format 0 is the surest end of the last session
        else if (auto it = sessionLeadOut.find(t.session); it != sessionLeadOut.end())
            end = it->second;
        else if (i + 1 < tracks.size())
            end = tracks[i + 1].start;
        else
            end = discEnd;
        t.size = end && *end > t.start ? *end - t.start : 0;
    }
    return tracks;
}

}  // namespace corvana
