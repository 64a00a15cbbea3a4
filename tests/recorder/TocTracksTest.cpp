// The track table built from READ TOC answers, for drives without READ TRACK
// INFORMATION.
#include "recorder/TocTracks.h"

#include <gtest/gtest.h>

using namespace corvana;

namespace {

// Format 0 answer (LBA) of tracks starting at `starts`, lead-out at `leadOut`.
std::vector<std::uint8_t> Format0(const std::vector<std::uint32_t>& starts, std::uint32_t leadOut) {
    std::vector<std::uint8_t> a(4, 0);
    auto add = [&](std::uint8_t point, std::uint32_t lba) {
        const std::uint8_t d[8] = {0,
                                   0x14,
                                   point,
                                   0,
                                   std::uint8_t(lba >> 24),
                                   std::uint8_t(lba >> 16),
                                   std::uint8_t(lba >> 8),
                                   std::uint8_t(lba)};
        a.insert(a.end(), d, d + 8);
    };
    for (std::size_t i = 0; i < starts.size(); ++i) add(std::uint8_t(i + 1), starts[i]);
    add(0xAA, leadOut);
    a[0] = std::uint8_t((a.size() - 2) >> 8);
    a[1] = std::uint8_t(a.size() - 2);
    a[2] = 1;
    a[3] = std::uint8_t(starts.size());
    return a;
}

std::vector<std::uint8_t> Format1(std::uint8_t lastSession, std::uint8_t firstTrackInLast) {
    return {0, 10, 1, lastSession, 0, 0x14, firstTrackInLast, 0, 0, 0, 0, 0};
}

// Full TOC entries: per session its tracks and its lead-out (A2), addresses
// as MSF, or as LBAs in bytes 7-10 as some drives answer without the MSF bit.
std::vector<std::uint8_t> Format2(const std::vector<std::vector<std::uint32_t>>& sessions,
                                  const std::vector<std::uint32_t>& leadOuts, bool lba = false) {
    std::vector<std::uint8_t> a(4, 0);
    auto add = [&](std::uint8_t session, std::uint8_t point, std::uint32_t address) {
        const std::uint32_t f = address + 150;
        std::uint8_t d[11] = {session,
                              0x14,
                              0,
                              point,
                              0,
                              0,
                              0,
                              0,
                              std::uint8_t(f / 4500),
                              std::uint8_t(f / 75 % 60),
                              std::uint8_t(f % 75)};
        if (lba) {
            d[7] = std::uint8_t(address >> 24);
            d[8] = std::uint8_t(address >> 16);
            d[9] = std::uint8_t(address >> 8);
            d[10] = std::uint8_t(address);
        }
        a.insert(a.end(), d, d + 11);
    };
    std::uint8_t track = 1;
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        add(std::uint8_t(s + 1), 0xA2, leadOuts[s]);
        for (std::uint32_t start : sessions[s]) add(std::uint8_t(s + 1), track++, start);
    }
    a[0] = std::uint8_t((a.size() - 2) >> 8);
    a[1] = std::uint8_t(a.size() - 2);
    return a;
}

struct Expected {
    std::uint8_t number, session;
    std::uint32_t start, size;
};

void ExpectTracks(const std::vector<TocTrack>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].number, want[i].number);
        EXPECT_EQ(got[i].session, want[i].session);
        EXPECT_EQ(got[i].start, want[i].start);
        EXPECT_EQ(got[i].size, want[i].size);
    }
}

}  // namespace

TEST(TocTracks, SessionsAndSizesFromEachKindOfAnswer) {
    // A CD of three sessions (1000, 500 and 300 blocks), gaps between them.
    const std::vector<std::uint32_t> starts{0, 12400, 19400};
    const std::vector<std::uint32_t> leadOuts{1000, 12900, 19700};
    struct Case {
        const char* name;
        TocAnswers answers;
        std::vector<Expected> tracks;
    };
    const Case cases[] = {
        // The full TOC knows every session's lead-out: sizes without the gaps.
        {"full toc",
         {Format0(starts, 19700), Format1(3, 3), Format2({{0}, {12400}, {19400}}, leadOuts), {}},
         {{1, 1, 0, 1000}, {2, 2, 12400, 500}, {3, 3, 19400, 300}}},
        // Without it (DVD): one track a session, sizes up to the next start.
        {"formats 0 and 1",
         {Format0(starts, 19700), Format1(3, 3), {}, {}},
         {{1, 1, 0, 12400}, {2, 2, 12400, 7000}, {3, 3, 19400, 300}}},
        // A pressed disc whose data track runs past its file system: a full
        // TOC in LBAs (F byte 244) must not cut the track at LBA 94.
        {"full toc in lba", {Format0({0}, 244), Format1(1, 1), Format2({{0}}, {244}, true), {}}, {{1, 1, 0, 244}}},
        // The last session ends at format 0's lead-out even when the full
        // TOC's addresses pass as MSF but are LBAs (532 is the bytes 0 2 20).
        {"last session by format 0",
         {Format0({0, 12400}, 12900), Format1(2, 2), Format2({{0}, {12400}}, {1000, 532}, true), {}},
         {{1, 1, 0, 12400}, {2, 2, 12400, 500}}},
        // The table silent: READ CAPACITY is the one session.
        {"capacity only", {{}, {}, {}, 2048u}, {{1, 1, 0, 2048}}},
        // A lead-out missing from format 0: the capacity ends the last track.
        {"no lead-out", {{0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0}, {}, {}, 777u}, {{1, 1, 0, 777}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTracks(TracksFromToc(c.answers), c.tracks);
    }
}

TEST(TocTracks, OnlyWhatTheStatedLengthCovers) {
    // A driver that reports no residual leaves stale bytes after the answer:
    // the lengths inside the data decide.
    std::vector<std::uint8_t> toc = Format0({0, 5000}, 9000);
    toc[1] = 2 + 8 * 2;  // header + track 1 + track 2, no lead-out
    TocAnswers answers{toc, {}, {}, 6000u};
    ExpectTracks(TracksFromToc(answers), {{1, 1, 0, 5000}, {2, 1, 5000, 1000}});
    EXPECT_EQ(TocAnswerLength(toc.data(), toc.size()), 20u);
    EXPECT_EQ(TocAnswerLength(toc.data(), 3), 0u);
    EXPECT_TRUE(TracksFromToc(TocAnswers{}).empty());
}
