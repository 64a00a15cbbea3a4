// Drives that reject READ TRACK INFORMATION (readers, older drives, some USB
// bridges): the disc queries answer from the table of contents what a
// recorder answers from the track information, for the same pressed disc.
#include "RecorderTestSupport.h"

#include "recorder/MediaTables.h"

#include <fstream>

using namespace corvana;
using namespace corvana::testing;
using vrec::MediaKind;

namespace {

struct Seen {
    std::uint8_t mediaType = 0;
    int sessions = 0;
    TDisc disc;
    std::vector<TrackInformation> tracks;
    std::uint32_t capacity = 0;
    std::uint32_t freeBlocks = 0;
    std::uint32_t nextWritable = 0;
};

class ReadOnlyDrive : public RecorderFixture {
protected:
    // Session images of the given sizes, each sector marked with its session.
    std::vector<vrec::PressedImage> Images(const std::vector<int>& blocks) {
        std::vector<vrec::PressedImage> images;
        for (std::size_t s = 0; s < blocks.size(); ++s) {
            const std::string path = dir_.Path() + "/session" + std::to_string(s + 1) + ".iso";
            std::vector<char> data(std::size_t(blocks[s]) * 2048, char('A' + s));
            std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
            images.push_back({path, -1});
        }
        return images;
    }

    void Press(const vrec::DriveConfig& config, MediaKind kind, const std::vector<int>& blocks) {
        Start(config);
        std::string error;
        ASSERT_TRUE(Drive().InsertImages(Images(blocks), kind, &error)) << error;
        B().TestUnitReady(5000);  // the unit attention of the new disc
        Tap().Clear();
    }

    Seen Look(int sessions) {
        Seen seen;
        seen.mediaType = B().GetMediaType();
        seen.sessions = B().GetSessionCount();
        seen.disc = B().GetDiscInfo();
        for (int t = 1; t <= sessions; ++t) {
            EXPECT_TRUE(B().ReadTrackInfo(static_cast<std::uint8_t>(t))) << "track " << t;
            seen.tracks.push_back(B().TrackInfo());
        }
        EXPECT_FALSE(B().ReadTrackInfo(static_cast<std::uint8_t>(sessions + 1)));
        seen.capacity = B().GetDiscCapacity();
        seen.freeBlocks = B().GetFreeBlocks();
        seen.nextWritable = B().GetNextWritableAddress();
        return seen;
    }
};

}  // namespace

TEST_F(ReadOnlyDrive, AnswersWhatARecorderAnswersForTheSamePressedDisc) {
    struct Case {
        MediaKind kind;
        std::vector<int> blocks;
        bool tocFormatInByte9;
    };
    const Case cases[] = {
        {MediaKind::CdRom, {300}, false},           {MediaKind::CdRom, {1000, 500, 300}, false},
        {MediaKind::CdRom, {1000, 500, 300}, true}, {MediaKind::DvdRom, {300}, false},
        {MediaKind::DvdRom, {1000, 704}, false},    {MediaKind::DvdRom, {1000, 704}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << vrec::MediaName(c.kind) << ", " << c.blocks.size() << " sessions"
                                          << (c.tocFormatInByte9 ? ", TOC format in byte 9" : ""));
        const int n = static_cast<int>(c.blocks.size());
        Press(vrec::DriveConfig{}, c.kind, c.blocks);
        const Seen recorder = Look(n);

        vrec::DriveConfig config;
        config.readOnly = true;
        config.tocFormatInByte9 = c.tocFormatInByte9;
        Press(config, c.kind, c.blocks);
        const Seen reader = Look(n);
        // The reader really refused the command the recorder answered.
        const auto rti = Tap().SentWith(0x52);
        ASSERT_FALSE(rti.empty());
        for (const SentCommand& cmd : rti) EXPECT_EQ(cmd.asc, 0x20);
        // Formats 0-2 of READ TOC go in byte 2 and in byte 9 bits 7-6.
        for (const SentCommand& cmd : Tap().SentWith(0x43))
            if (cmd.cdb[2] <= 2) {
                EXPECT_EQ(cmd.cdb[9] >> 6, cmd.cdb[2]);
            }

        const std::uint8_t pressed = c.kind == MediaKind::CdRom ? kMediaCdRom : kMediaDvdRom;
        EXPECT_EQ(recorder.mediaType, pressed);
        EXPECT_EQ(reader.mediaType, pressed);
        EXPECT_EQ(reader.sessions, n);
        EXPECT_EQ(recorder.sessions, n);
        EXPECT_EQ(reader.disc.FirstSession, recorder.disc.FirstSession);
        EXPECT_EQ(reader.disc.LastSession, n);
        EXPECT_EQ(recorder.disc.LastSession, n);
        EXPECT_EQ(reader.disc.Used, recorder.disc.Used);
        EXPECT_EQ(reader.disc.Capacity, recorder.disc.Capacity);
        ASSERT_EQ(reader.tracks.size(), recorder.tracks.size());
        for (int t = 0; t < n; ++t) {
            SCOPED_TRACE(t + 1);
            const TrackInformation& a = recorder.tracks[std::size_t(t)];
            const TrackInformation& b = reader.tracks[std::size_t(t)];
            EXPECT_EQ(b.trackNumber, a.trackNumber);
            EXPECT_EQ(b.sessionNumber, a.sessionNumber);
            EXPECT_EQ(b.sessionNumber, t + 1);
            EXPECT_EQ(b.trackStart, a.trackStart);
            EXPECT_EQ(b.trackSize, a.trackSize);
            EXPECT_EQ(b.trackSize, std::uint32_t(c.blocks[std::size_t(t)]));
            EXPECT_EQ(b.validFlags & 0x03, a.validFlags & 0x03);
            EXPECT_EQ(b.freeBlocks, 0u);
        }
        // Nothing can be added to a pressed disc; it is as large as its content.
        const std::uint32_t end = recorder.tracks.back().trackStart + recorder.tracks.back().trackSize;
        for (const Seen* s : {&recorder, &reader}) {
            EXPECT_EQ(s->freeBlocks, 0u);
            EXPECT_EQ(s->nextWritable, 0u);
            EXPECT_EQ(s->capacity, end);
        }
    }
}

TEST_F(ReadOnlyDrive, RefusesToWriteAsReadersDo) {
    vrec::DriveConfig config;
    config.readOnly = true;
    Press(config, MediaKind::CdRom, {300});
    std::vector<std::uint8_t> block(2048);
    EXPECT_FALSE(B().WriteSectors(300, 1, block.data(), 2048));
    EXPECT_EQ(B().LastSense()[12], 0x20);
    EXPECT_FALSE(B().ReserveTrack(32));
    EXPECT_EQ(B().LastSense()[12], 0x20);
    EXPECT_FALSE(B().CloseTrackSession(false, 2, 0));
    EXPECT_EQ(B().LastSense()[12], 0x20);
    // No write parameters page: a reader has nothing to set.
    EXPECT_FALSE(B().SetWriteParameters(false, false, kMediaCdR, false));
    // Reading works.
    ASSERT_TRUE(B().ReadSectors(299, 1, block.data(), 2048));
    EXPECT_EQ(block[0], 'A');
}

TEST_F(ReadOnlyDrive, FieldsPastTheStatedLengthAreNotUsed) {
    // Some drivers report no residual for a short transfer: the buffer holds
    // stale bytes past what the drive sent. Its data length decides.
    Press(vrec::DriveConfig{}, MediaKind::CdRom, {300});
    Tap().SetAfter([](const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length, vrec::ScsiReply&) {
        if (cdb[0] != 0x52 || length < 40) return;
        data[0] = 0;
        data[1] = 26;  // up to the track size, no last recorded address
        data[7] = 0x02;
        std::fill(data + 28, data + 40, std::uint8_t{0xEE});
    });
    ASSERT_TRUE(B().ReadTrackInfo(1));
    EXPECT_EQ(B().TrackInfo().trackSize, 300u);
    EXPECT_EQ(B().TrackInfo().lastRecorded, 0u);
}
