// The write engine and its entry points over a scripted component: block
// sizes, WRITE addresses, retries, cancel, every ending text and the single
// OnWriteDone, without a drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "isofs/SearchRecord.h"
#include "recorder/MediaTables.h"
#include "recorder/StreamEx.h"
#include "recorder/ThWrite.h"
#include "recorder/WriteEntryPoints.h"
#include "recorder/WriteTexts.h"
#include "write_FakeHost.h"
#include "write_TestUtil.h"

namespace corvana::test {
namespace {

constexpr std::uint32_t kSector = 2048;

bool AllZero(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                       [](std::uint8_t b) { return b == 0; });
}

// The session as the layout says it must be: head, then every file of the
// table padded to whole sectors. Built again after the write (the cache
// empties the head), with the same fixed clock.
std::vector<std::uint8_t> ExpectedSessionOf(FakeHost& host, bool disc, std::uint32_t sessionStart) {
    host.layout.ComputeLayout(disc ? 0 : 1, host.settings, sessionStart);
    host.layout.BuildImageHead(disc ? 0 : 1);
    std::vector<std::uint8_t> image = host.layout.ImageHead;
    for (const FileEntry* entry : host.tree.FileTable) {
        if (entry->IsDirectory() || entry->Size == 0 || entry->SourcePath().empty()) continue;
        const auto bytes = ReadBytes(entry->SourcePath());
        const auto size = std::min<std::size_t>(bytes.size(), entry->Size);
        image.insert(image.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        image.resize(image.size() + (entry->Size - size), 0);
        image.resize((image.size() + kSector - 1) / kSector * kSector, 0);
    }
    return image;
}

class WriteEngineTest : public ::testing::Test {
protected:
    std::string AddFile(const std::string& name, std::size_t size, unsigned seed) {
        const std::string path = dir_ / name;
        WriteBytes(path, Pattern(size, seed));
        SearchRecord record;
        EXPECT_TRUE(MakeSearchRecord(path, record));
        EXPECT_TRUE(host_.tree.AddFile(host_.tree.RootDir(), record, 0, path));
        return path;
    }

    std::vector<std::uint8_t> ExpectedSession(bool disc, std::uint32_t sessionStart = 0) {
        return ExpectedSessionOf(host_, disc, sessionStart);
    }

    void ExpectDoneOnce(const std::string& text) {
        host_.WaitDone();
        for (int i = 0; i < 50; ++i) Clock().SleepMs(10);
        EXPECT_EQ(host_.DoneCount(), 1);
        EXPECT_EQ(host_.DoneText(), text);
    }

    static bool Has(const std::vector<std::string>& calls, const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    ManualClock clock_;
    ScopedClock scoped_{clock_};
    TempDir dir_;
    FakeHost host_;
};

TEST_F(WriteEngineTest, ProjectToImageFileWritesExactlyTheLayout) {
    AddFile("a.txt", 1000, 1);
    AddFile("b.bin", 300000, 2);
    AddFile("empty.txt", 0, 3);
    AddFile("c.bin", 2 * kSector, 4);
    const std::string iso = dir_ / "out.iso";
    EXPECT_EQ(WriteOperations::WriteProjectToImageFile(host_, iso), -1);
    ExpectDoneOnce("");
    EXPECT_TRUE(host_.DoneOnEngineThread());
    EXPECT_EQ(host_.ISOFileName(), iso);
    const auto written = ReadBytes(iso);
    const auto expected = ExpectedSession(false);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(host_.MaxBytesWritten(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(host_.CurrentFile(), "") << "empty outside a write";
    EXPECT_EQ(host_.LastCurrentFileSeen(), dir_ / "c.bin");
    const auto calls = host_.Calls();
    EXPECT_FALSE(Has(calls, "setup")) << "no drive involved";
    EXPECT_TRUE(host_.Writes().empty());
}

TEST_F(WriteEngineTest, AnImageFileIsPaddedToThreeHundredSectorsOnlyWithThePostGap) {
    for (bool gap : {true, false}) {
        SCOPED_TRACE(gap);
        FakeHost host;
        host.writePostGap = gap;
        const std::string path = dir_ / "small.txt";
        WriteBytes(path, Pattern(5000, 5));
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);
        const std::string iso = dir_ / (gap ? "gap.iso" : "nogap.iso");
        WriteOperations::WriteProjectToImageFile(host, iso);
        host.WaitDone();
        EXPECT_EQ(host.DoneText(), "");
        const auto image = ReadBytes(iso);
        EXPECT_EQ(image.size(), gap ? 300u * kSector : 153u * kSector);
        EXPECT_TRUE(AllZero(image, 153 * kSector));
        EXPECT_EQ(host.MaxBytesWritten(), static_cast<std::int64_t>(image.size()));
    }
}

// 1,000 sectors on a DVD+R: 31 whole blocks and one of 8 sectors, sent as 32
// WRITEs of 32 sectors; the 24 sectors past the image are zeros, not what the
// buffer held from the block before.
TEST_F(WriteEngineTest, ADvdProjectGoesOutInWholeThirtyTwoSectorWrites) {
    host_.mediaType = 11;
    AddFile("big.bin", 850 * kSector - 100, 6);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("");
    ASSERT_EQ(host_.layout.ImageSectors, 1000);
    const auto writes = host_.Writes();
    ASSERT_EQ(writes.size(), 32u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].lba, i * 32);
        EXPECT_EQ(writes[i].count, 32u);
    }
    EXPECT_EQ(host_.MaxBytesWritten(), 2048000);
    const auto expected = ExpectedSession(true);
    EXPECT_TRUE(host_.DiscBytes(0, 1000) == expected);
    EXPECT_TRUE(AllZero(host_.DiscBytes(1000, 24)));
    const auto calls = host_.Calls();
    EXPECT_TRUE(Has(calls, "setup"));
    EXPECT_TRUE(Has(calls, "flush-and-close"));
    EXPECT_TRUE(host_.FinalizingOnEngineThread());
}

// Blocks are used again once written, so the last one's tail would hold an
// older block's data unless it is cleared.
TEST_F(WriteEngineTest, TheLastDvdBlockCarriesZerosPastTheImageEvenInAReusedBlock) {
    host_.mediaType = 11;
    host_.cacheSize = 2097152;                            // 32 blocks: most blocks come back for reuse
    AddFile("big.bin", (3016 - 150) * kSector - 10, 28);  // 3,016 sectors: 94 blocks and 8 sectors
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("");
    const std::int64_t sectors = host_.layout.ImageSectors;
    ASSERT_EQ(sectors % 32, 8);
    const auto writes = host_.Writes();
    ASSERT_EQ(static_cast<std::int64_t>(writes.size()), (sectors + 31) / 32);
    EXPECT_EQ(writes.back().count, 32u);
    EXPECT_TRUE(host_.DiscBytes(0, static_cast<std::uint32_t>(sectors)) == ExpectedSession(true));
    EXPECT_TRUE(AllZero(host_.DiscBytes(static_cast<std::uint32_t>(sectors), 24)));
}

TEST_F(WriteEngineTest, ACdProjectIsWrittenInTwentySevenSectorBlocksFromTheSessionStart) {
    for (std::uint8_t code : {2, 3}) {
        SCOPED_TRACE(int(code));
        FakeHost host;
        host.mediaType = code;
        host.nextSessionStart = 11400;
        const std::string path = dir_ / "f.bin";
        WriteBytes(path, Pattern(200 * kSector + 7, 7));
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);
        ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host));
        host.WaitDone();
        EXPECT_EQ(host.DoneText(), "");
        const std::int64_t sectors = host.layout.ImageSectors;
        const auto writes = host.Writes();
        ASSERT_EQ(static_cast<std::int64_t>(writes.size()), (sectors + 26) / 27);
        std::uint32_t lba = 11400;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].lba, lba);
            EXPECT_EQ(writes[i].count, i + 1 < writes.size() ? 27u : static_cast<std::uint32_t>(sectors - 27 * i));
            lba += writes[i].count;
        }
        EXPECT_EQ(lba, 11400 + sectors) << "nothing written past the session";
    }
}

// Sources that cannot be opened are all named before anything is written,
// on a disc and into an image file alike.
TEST_F(WriteEngineTest, UnreadableSourcesAreNamedBeforeAnythingIsWritten) {
    host_.mediaType = 2;
    AddFile("a.txt", 3000, 8);
    const std::string gone1 = AddFile("gone1.bin", 5000, 9);
    const std::string gone2 = AddFile("gone2.bin", 5000, 10);
    std::filesystem::remove(gone1);
    std::filesystem::remove(gone2);
    EXPECT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce(std::string(write_texts::kCannotOpenSome) + " (2):\n  " + gone1 + "\n  " + gone2);
    EXPECT_TRUE(host_.Writes().empty());
    EXPECT_FALSE(Has(host_.Calls(), "setup"));

    FakeHost file;
    SearchRecord record;
    const std::string path = AddFile("b.txt", 100, 3);
    ASSERT_TRUE(MakeSearchRecord(path, record));
    file.tree.AddFile(file.tree.RootDir(), record, 0, path);
    std::filesystem::remove(path);
    WriteOperations::WriteProjectToImageFile(file, dir_ / "out.iso");
    file.WaitDone();
    EXPECT_EQ(file.DoneText(), write_texts::WithPath(write_texts::kCannotOpen, path));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.iso"));
}

TEST_F(WriteEngineTest, AProjectOnACdRWithThePostGapDeliversThreeHundredSectors) {
    host_.mediaType = 2;
    host_.writePostGap = true;
    AddFile("a.txt", 3000, 8);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("");
    std::uint32_t sectors = 0;
    for (const auto& w : host_.Writes()) sectors += w.count;
    EXPECT_EQ(sectors, 300u);
    EXPECT_EQ(host_.MaxBytesWritten(), 614400);
    EXPECT_TRUE(AllZero(host_.DiscBytes(152, 148)));
}

// A blank DVD+RW refuses the first write (not formatted); it is formatted and
// the write is tried again, then the session and the head are written.
TEST_F(WriteEngineTest, AnUnformattedDvdPlusRwIsFormattedAfterTheFirstWriteFails) {
    host_.mediaType = 10;
    host_.formatted = false;
    AddFile("a.bin", 100 * kSector, 9);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("");
    const auto writes = host_.Writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_FALSE(writes[0].ok);
    EXPECT_EQ(writes[0].lba, 0u);
    EXPECT_TRUE(writes[1].ok);
    EXPECT_EQ(writes[1].lba, 0u);
    const auto calls = host_.Calls();
    const auto format = std::find(calls.begin(), calls.end(), "format dvd+rw");
    ASSERT_NE(format, calls.end());
    EXPECT_TRUE(std::find(format, calls.end(), "sync 1800000") != calls.end()) << "the head is flushed";
    EXPECT_TRUE(host_.DiscBytes(0, host_.layout.ImageSectors) == ExpectedSession(true));
}

TEST_F(WriteEngineTest, ADvdPlusRwThatStaysUnformattedEndsAsAWriteError) {
    host_.mediaType = 10;
    host_.formatted = false;
    host_.onWrite = [](std::uint32_t, std::uint32_t, int) {
        return WriteOutcome{false, false, 0x30, "CANNOT WRITE MEDIUM"};
    };
    AddFile("a.bin", 10 * kSector, 10);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce(write_texts::WriteError("CANNOT WRITE MEDIUM"));
    const auto calls = host_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "format dvd+rw"), 2);
    EXPECT_EQ(host_.Writes().size(), 2u);
    EXPECT_TRUE(Has(calls, "flush-only"));
}

// Overwritable media get the new session's descriptors at the start of the
// disc; the sectors after them keep what is there (a previous session made
// elsewhere may keep file data that low).
TEST_F(WriteEngineTest, AnOverwritableDiscGetsTheNewDescriptorsAtItsStart) {
    for (std::uint8_t code : {6, 8, 9, 10}) {
        SCOPED_TRACE(int(code));
        FakeHost host;
        host.mediaType = code;
        host.nextSessionStart = 100000;
        // An older volume: its descriptors and some file data at sector 25.
        std::vector<std::uint8_t> old(32 * kSector, 0);
        const auto oldFile = Pattern(kSector, 11);
        std::copy(oldFile.begin(), oldFile.end(), old.begin() + 25 * kSector);
        host.onWrite = nullptr;
        ASSERT_TRUE(host.WriteSectors(0, 32, old.data(), static_cast<std::uint32_t>(old.size())));
        const std::string path = dir_ / "new.bin";
        WriteBytes(path, Pattern(50 * kSector, 12));
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);

        ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host));
        host.WaitDone();
        EXPECT_EQ(host.DoneText(), "");
        const auto start = host.DiscBytes(0, 32);
        const std::size_t descriptorBytes = host.layout.DescriptorCopyLength;
        EXPECT_TRUE(std::equal(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(descriptorBytes),
                               host.layout.DescriptorCopy.begin()));
        EXPECT_EQ(start[16 * kSector], 1);
        EXPECT_EQ(std::string(start.begin() + 16 * kSector + 1, start.begin() + 16 * kSector + 6), "CD001");
        EXPECT_TRUE(std::equal(oldFile.begin(), oldFile.end(), start.begin() + 25 * kSector));
        // The session itself lies at its start.
        const auto session = host.DiscBytes(100000, static_cast<std::uint32_t>(host.layout.ImageSectors));
        EXPECT_TRUE(session == ExpectedSessionOf(host, true, 100000));
    }
}

// The head is written only once the whole session is on the disc: a write
// that fails or is cancelled midway leaves the disc's start, and so the
// older session a reader mounts, as it was.
TEST_F(WriteEngineTest, AnInterruptedWriteLeavesTheStartOfAnOverwritableDiscAsItWas) {
    for (std::uint8_t code : {6, 8, 9, 10}) {
        for (bool cancel : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + (cancel ? " cancel" : " write error"));
            FakeHost host;
            host.mediaType = code;
            host.nextSessionStart = 100000;
            std::vector<std::uint8_t> old(32 * kSector, 0);
            old[16 * kSector] = 1;
            std::copy_n("CD001-old", 9, old.begin() + 16 * kSector + 1);
            host.onWrite = nullptr;
            ASSERT_TRUE(host.WriteSectors(0, 32, old.data(), static_cast<std::uint32_t>(old.size())));
            const std::size_t setupWrites = host.Writes().size();
            host.onWrite = [&host, cancel](std::uint32_t lba, std::uint32_t, int) {
                if (lba < 100000 + 64) return WriteOutcome{};
                if (cancel) {
                    host.CancelRequest() = true;
                    return WriteOutcome{};
                }
                return WriteOutcome{false, false, 0x0C, "WRITE ERROR"};
            };
            const std::string path = dir_ / "new.bin";
            WriteBytes(path, Pattern(200 * kSector, 15));
            SearchRecord record;
            ASSERT_TRUE(MakeSearchRecord(path, record));
            host.tree.AddFile(host.tree.RootDir(), record, 0, path);

            ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host));
            host.WaitDone();
            EXPECT_NE(host.DoneText(), "");
            EXPECT_TRUE(host.DiscBytes(0, 32) == old);
            const auto writes = host.Writes();
            for (std::size_t i = setupWrites; i < writes.size(); ++i) EXPECT_GE(writes[i].lba, 100000u);
        }
    }
}

// The start of an overwritable disc is rewritten only behind a flush that
// worked, and its own flush is checked: a failure is the write's error, and
// a failure before it leaves the older descriptors where they were.
TEST_F(WriteEngineTest, FlushesAroundTheStartRewriteAreChecked) {
    struct Case {
        std::vector<bool> syncs;
        const char* error;
        bool headWritten;
    };
    for (const Case& c : {Case{{false}, write_texts::kFlushBeforeHead, false},
                          Case{{true, false}, write_texts::kFlushAfterHead, true}}) {
        SCOPED_TRACE(c.error);
        FakeHost host;
        host.mediaType = 10;
        host.nextSessionStart = 100000;
        host.syncWorks = c.syncs;
        std::vector<std::uint8_t> old(32 * kSector, 0);
        std::copy_n("CD001-old", 9, old.begin() + 16 * kSector + 1);
        ASSERT_TRUE(host.WriteSectors(0, 32, old.data(), static_cast<std::uint32_t>(old.size())));
        host.onWrite = [](std::uint32_t, std::uint32_t, int) { return WriteOutcome{true, false, 0, "SYNC FAILED"}; };
        const std::string path = dir_ / "new.bin";
        WriteBytes(path, Pattern(50 * kSector, 21));
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);

        ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host));
        host.WaitDone();
        EXPECT_EQ(host.DoneText().rfind(c.error, 0), 0u) << host.DoneText();
        EXPECT_EQ(host.DiscBytes(0, 32) != old, c.headWritten);
        EXPECT_TRUE(Has(host.Calls(), "flush-only"));
    }
}

// When sectors 0-31 do not read, only the descriptors' own sectors are
// written: what follows them on the disc (file data of an older session) is
// left alone, never overwritten with the unused part of the descriptor copy.
// A DVD-RW in restricted overwrite keeps whole 16-sector blocks: the rest of
// the last block is read alone, and when that fails too nothing is written.
TEST_F(WriteEngineTest, AnUnreadableStartGetsOnlyTheDescriptors) {
    struct Case {
        std::uint8_t code;
        std::uint32_t unreadableBelow;
        bool written;
    };
    for (const Case c :
         {Case{6, 32, true}, Case{10, 32, true}, Case{8, 16, true}, Case{9, 16, true}, Case{8, 32, false}}) {
        SCOPED_TRACE(std::to_string(c.code) + " below " + std::to_string(c.unreadableBelow));
        FakeHost host;
        host.mediaType = c.code;
        host.nextSessionStart = 100000;
        std::vector<std::uint8_t> old(32 * kSector, 0);
        const auto oldFile = Pattern(12 * kSector, 22);
        std::copy(oldFile.begin(), oldFile.end(), old.begin() + 20 * kSector);
        ASSERT_TRUE(host.WriteSectors(0, 32, old.data(), static_cast<std::uint32_t>(old.size())));
        host.unreadableBelow = c.unreadableBelow;
        const std::string path = dir_ / "new.bin";
        WriteBytes(path, Pattern(50 * kSector, 23));
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);

        ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host));
        host.WaitDone();
        const std::size_t descriptorBytes = host.layout.DescriptorCopyLength;
        ASSERT_LE(descriptorBytes, 20 * kSector);
        const auto start = host.DiscBytes(0, 32);
        // The older file data stays, byte for byte.
        EXPECT_TRUE(std::equal(oldFile.begin(), oldFile.end(), start.begin() + 20 * kSector));
        if (!c.written) {
            EXPECT_EQ(host.DoneText().rfind(write_texts::kHeadUnreadable, 0), 0u) << host.DoneText();
            EXPECT_TRUE(start == old);
            continue;
        }
        EXPECT_EQ(host.DoneText(), "");
        EXPECT_TRUE(std::equal(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(descriptorBytes),
                               host.layout.DescriptorCopy.begin()));
        const auto writes = host.Writes();
        ASSERT_FALSE(writes.empty());
        const bool dvdRw = c.code == 8 || c.code == 9;
        EXPECT_EQ(writes.back().lba, 0u);
        EXPECT_EQ(writes.back().count, dvdRw ? 32u : descriptorBytes / kSector);
    }
}

TEST_F(WriteEngineTest, HeadIsNotWrittenForOtherMediaOrAnImageFileSource) {
    host_.mediaType = 11;
    AddFile("a.bin", 10 * kSector, 13);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("");
    for (const auto& w : host_.Writes()) EXPECT_EQ(w.lba % 32, 0u);
    EXPECT_FALSE(Has(host_.Calls(), "read 0+32"));
}

// Nothing is written when the medium cannot be prepared or the image head
// cannot be built for the new session's start: the reason ends the write.
TEST_F(WriteEngineTest, AFailedPreparationStopsTheWriteBeforeAnyWrite) {
    struct Case {
        std::uint8_t code;
        bool prepareWorks;
        const char* layoutError;
        const char* expected;
    };
    for (const Case& c : {Case{8, false, "", "prepare failed"}, Case{11, true, "no start", "no start"}}) {
        SCOPED_TRACE(c.expected);
        FakeHost host;
        host.mediaType = c.code;
        host.prepareWorks = c.prepareWorks;
        host.layoutError = c.layoutError;
        const std::string path = dir_ / "new.bin";
        WriteBytes(path, Pattern(5 * kSector, 24));
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);
        // The preparation runs on the engine's thread: the end comes from there.
        ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host));
        host.WaitDone();
        EXPECT_EQ(host.DoneCount(), 1);
        EXPECT_EQ(host.DoneText(), c.expected);
        EXPECT_TRUE(host.Writes().empty());
    }
}

// A drive that is busy with a long write on every 20th block for a few polls.
TEST_F(WriteEngineTest, ALongWriteInProgressIsWaitedOutAndTheWriteSucceeds) {
    host_.mediaType = 11;
    std::map<std::uint32_t, int> refusals;
    std::mutex refusalsMutex;
    host_.onWrite = [&](std::uint32_t lba, std::uint32_t, int) {
        std::lock_guard g(refusalsMutex);
        if ((lba / 32) % 20 == 19 && refusals[lba] < 4) {
            ++refusals[lba];
            return WriteOutcome{false, false, 0x04, "LONG WRITE IN PROGRESS"};
        }
        return WriteOutcome{};
    };
    AddFile("big.bin", 2000 * kSector, 14);
    const std::uint64_t sleptBefore = clock_.SleptMs();
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("");
    EXPECT_EQ(refusals.size(), 3u);
    EXPECT_TRUE(host_.DiscBytes(0, 2150) == ExpectedSession(true));
    EXPECT_GE(clock_.SleptMs() - sleptBefore, 3u * 4u * 600u) << "600 ms between tries";
    EXPECT_TRUE(Has(host_.Calls(), "flush-and-close"));
}

TEST_F(WriteEngineTest, BusyAndNoSenseAreRetriedTooButNotForever) {
    host_.mediaType = 11;
    host_.onWrite = [](std::uint32_t lba, std::uint32_t, int) {
        if (lba == 64) return WriteOutcome{false, true, 0x00, "TARGET BUSY"};
        return WriteOutcome{};
    };
    AddFile("a.bin", 200 * kSector, 15);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce(write_texts::kBufferFull);
    const auto writes = host_.Writes();
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.lba == 64; }), 10000);
    EXPECT_TRUE(Has(host_.Calls(), "flush-only"));
}

// An unplugged drive or a host adapter error comes back without sense: that
// is no busy drive to wait for, the write ends with the reason at once.
TEST_F(WriteEngineTest, ADriveThatIsGoneEndsTheWriteAtOnce) {
    host_.mediaType = 11;
    const std::string reason = "Привод не отвечает (SELECTION TIMEOUT, host status 01h)";
    host_.onWrite = [&](std::uint32_t lba, std::uint32_t, int) {
        if (lba >= 64) return WriteOutcome{false, false, 0x00, reason, true};
        return WriteOutcome{};
    };
    AddFile("a.bin", 200 * kSector, 15);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("Ошибка записи [" + reason + "]");
    const auto writes = host_.Writes();
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.lba == 64; }), 1)
        << "no wait and no retry for a drive that is not there";
    EXPECT_FALSE(Has(host_.Calls(), "flush-and-close"));
}

TEST_F(WriteEngineTest, AWriteFailingWithAnotherSenseFlushesAndClosesNothing) {
    host_.mediaType = 11;
    host_.onWrite = [](std::uint32_t lba, std::uint32_t, int) {
        if (lba == 5 * 32) return WriteOutcome{false, false, 0x0C, "WRITE ERROR"};
        return WriteOutcome{};
    };
    AddFile("a.bin", 1000 * kSector, 16);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("Ошибка записи [WRITE ERROR]");
    EXPECT_EQ(host_.Writes().size(), 6u) << "stops at the failing block";
    const auto calls = host_.Calls();
    EXPECT_TRUE(Has(calls, "flush-only"));
    EXPECT_FALSE(Has(calls, "flush-and-close"));
    EXPECT_TRUE(Has(calls, "close-after-command"));
}

// The drive's buffer is read every fifth block, only when that worked at the
// set-up, and never again after a failed read.
TEST_F(WriteEngineTest, TheDriveBufferIsPolledEveryFifthBlock) {
    struct Case {
        bool atSetup, whileWriting;
        long reads;
    };
    for (const Case& c : {Case{true, true, 6}, Case{false, true, 0}, Case{true, false, 1}}) {
        SCOPED_TRACE(std::to_string(c.atSetup) + std::to_string(c.whileWriting));
        FakeHost host;
        host.mediaType = 11;
        host.bufferCapacityWorks = c.atSetup;
        host.bufferReadsWork = c.whileWriting;
        const std::string path = dir_ / "f.bin";
        WriteBytes(path, Pattern(850 * kSector, 27));  // 1,000 sectors: 32 blocks
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);
        ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host));
        host.WaitDone();
        EXPECT_EQ(host.DoneText(), "");
        ASSERT_EQ(host.Writes().size(), 32u);
        const auto calls = host.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "rbc"), c.reads);
    }
}

TEST_F(WriteEngineTest, ACancelBeforeTheEngineStartsIsDiscarded) {
    host_.mediaType = 11;
    AddFile("a.bin", 100 * kSector, 17);
    host_.CancelRequest() = true;
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce("");
    EXPECT_TRUE(Has(host_.Calls(), "flush-and-close"));
}

// A cancel while a DVD-RW formats before the write: the preparation on the
// engine's thread stops there; nothing is set up, written or closed.
TEST_F(WriteEngineTest, ACancelWhileTheDiscFormatsEndsBeforeTheSetUp) {
    host_.mediaType = corvana::kMediaDvdRwRestricted;
    AddFile("a.bin", 100 * kSector, 23);
    host_.onPrepareDvdRw = [this] { host_.CancelRequest() = true; };
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce(write_texts::kCancelled);
    EXPECT_TRUE(host_.DoneOnEngineThread());
    const auto calls = host_.Calls();
    EXPECT_TRUE(Has(calls, "prepare dvd-rw"));
    EXPECT_FALSE(Has(calls, "setup"));
    EXPECT_TRUE(host_.Writes().empty());
    EXPECT_FALSE(Has(calls, "flush-only"));
    EXPECT_EQ(host_.OperationCache(), nullptr);
    // The steps the progress display showed, in order, and none at the end.
    const auto steps = host_.Steps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), "Открытие файлов проекта...");
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Форматирование диска..."), steps.end());
    EXPECT_EQ(steps.back(), "");
}

// The opening of the sources shows the count and the file, and a cancel
// there stops before the second half of the files is opened.
TEST_F(WriteEngineTest, OpeningTheSourcesShowsTheCountAndStopsOnACancel) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back(AddFile("f" + std::to_string(100 + i) + ".bin", 10, i));
    host_.onStep = [this](const std::string& step) {
        if (step == "Открытие файлов проекта... 33 из 40") host_.CancelRequest() = true;
    };
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce(write_texts::kCancelled);
    const auto steps = host_.Steps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], "Открытие файлов проекта...");
    EXPECT_EQ(steps[1], "Открытие файлов проекта... 1 из 40");
    EXPECT_EQ(steps[2], "Открытие файлов проекта... 33 из 40");
    EXPECT_EQ(steps.back(), "");
    EXPECT_EQ(host_.LastCurrentFileSeen(), paths[32]);
    EXPECT_FALSE(Has(host_.Calls(), "setup"));
    EXPECT_TRUE(host_.Writes().empty());
}

TEST_F(WriteEngineTest, ACancelWhileWritingStopsBeforeTheNextBlock) {
    host_.mediaType = 11;
    host_.cacheSize = 2097152;
    host_.onWrite = [this](std::uint32_t, std::uint32_t, int index) {
        if (index == 3) host_.CancelRequest() = true;
        return WriteOutcome{};
    };
    AddFile("big.bin", 5000 * kSector, 18);
    ASSERT_TRUE(WriteOperations::WriteProjectToDisc(host_));
    ExpectDoneOnce(write_texts::kCancelled);
    EXPECT_EQ(host_.Writes().size(), 4u);
    const auto calls = host_.Calls();
    EXPECT_TRUE(Has(calls, "flush-only"));
    EXPECT_FALSE(Has(calls, "flush-and-close"));
}

TEST_F(WriteEngineTest, ASourceThatCannotBeOpenedEndsWithItsName) {
    // Before the cache is primed: the preparation on the engine's thread
    // ends the operation, before the set-up.
    {
        FakeHost host;
        const std::string path = dir_ / "locked.bin";
        WriteBytes(path, Pattern(100, 19));
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);
        std::filesystem::remove(path);
        EXPECT_TRUE(WriteOperations::WriteProjectToDisc(host));
        host.WaitDone();
        EXPECT_EQ(host.DoneCount(), 1);
        EXPECT_EQ(host.DoneText(), write_texts::WithPath(write_texts::kCannotOpen, path));
        EXPECT_TRUE(host.DoneOnEngineThread());
        EXPECT_FALSE(Has(host.Calls(), "setup"));
        EXPECT_EQ(host.OperationCache(), nullptr);
    }
    // Late in a large project: every source is opened before the first
    // WRITE, so nothing is set up, written or closed.
    {
        host_.mediaType = 11;
        host_.cacheSize = 2097152;
        AddFile("big.bin", 3000 * kSector, 20);
        const std::string gone = AddFile("gone.bin", 5000, 21);
        std::filesystem::remove(gone);
        EXPECT_TRUE(WriteOperations::WriteProjectToDisc(host_));
        ExpectDoneOnce(write_texts::WithPath(write_texts::kCannotOpen, gone));
        EXPECT_FALSE(Has(host_.Calls(), "setup"));
        EXPECT_TRUE(host_.Writes().empty());
        EXPECT_FALSE(Has(host_.Calls(), "flush-and-close"));
    }
}

TEST_F(WriteEngineTest, AnImageFileThatCannotBeCreatedOrFillsTheDiskIsAnError) {
    AddFile("a.bin", 500000, 22);
    struct Case {
        std::string target;
        std::string text;
    };
    const std::vector<Case> cases = {
        {dir_ / "no/such/folder/out.iso",
         write_texts::WithPath(write_texts::kCannotCreate, dir_ / "no/such/folder/out.iso")},
        {"/dev/full", write_texts::WriteError(SystemErrorText(ENOSPC))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        FakeHost host;
        const std::string path = dir_ / "a.bin";
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(path, record));
        host.tree.AddFile(host.tree.RootDir(), record, 0, path);
        EXPECT_EQ(WriteOperations::WriteProjectToImageFile(host, c.target), -1);
        host.WaitDone();
        EXPECT_EQ(host.DoneCount(), 1);
        EXPECT_EQ(host.DoneText(), c.text);
    }
}

TEST_F(WriteEngineTest, AnImageFileGoesToABlankDiscFromSectorZeroWithAZeroTail) {
    struct Case {
        std::uint8_t code;
        std::size_t bytes;
        std::uint32_t blockSectors;
    };
    for (const Case& c :
         {Case{2, 100 * kSector + 5, 27}, Case{11, 100 * kSector + 5, 32}, Case{11, 64 * kSector, 32}}) {
        SCOPED_TRACE(c.bytes);
        FakeHost host;
        host.mediaType = c.code;
        host.writePostGap = true;  // never pads an image file
        host.SetSessionStart(5000);
        const std::string image = dir_ / "image.iso";
        const auto content = Pattern(c.bytes, 23);
        WriteBytes(image, content);
        ASSERT_TRUE(WriteOperations::WriteImageFileToDisc(host, image));
        host.WaitDone();
        EXPECT_EQ(host.DoneText(), "");
        const std::uint32_t sectors = static_cast<std::uint32_t>((c.bytes + kSector - 1) / kSector);
        EXPECT_EQ(host.ImageSectors(), sectors);
        const auto writes = host.Writes();
        std::uint32_t lba = 0;
        for (const auto& w : writes) {
            EXPECT_EQ(w.lba, lba);
            EXPECT_LE(w.count, c.blockSectors);
            lba += w.count;
        }
        EXPECT_EQ(lba, sectors) << "an image file source is not rounded to whole blocks";
        const auto disc = host.DiscBytes(0, sectors);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), disc.begin()));
        EXPECT_TRUE(AllZero(disc, c.bytes));
    }
}

TEST_F(WriteEngineTest, AMissingImageFileIsReportedByTheEntryPoint) {
    const std::string image = dir_ / "missing.iso";
    EXPECT_FALSE(WriteOperations::WriteImageFileToDisc(host_, image));
    EXPECT_EQ(host_.DoneCount(), 1);
    EXPECT_EQ(host_.DoneText(), write_texts::WithPath(write_texts::kCannotOpen, image));
}

// A file that changed after it was added would go to the disc cut or padded
// to the size the layout reserved: the write stops before its first byte,
// for a disc and for an image file alike.
TEST_F(WriteEngineTest, AFileThatChangedSinceItWasAddedStopsTheWriteBeforeAnythingIsWritten) {
    const std::string changed = AddFile("changed.bin", 10 * kSector, 24);
    AddFile("after.bin", 3 * kSector, 25);
    WriteBytes(changed, Pattern(4 * kSector, 26));
    const std::string iso = dir_ / "out.iso";
    EXPECT_EQ(WriteOperations::WriteProjectToImageFile(host_, iso), -1);
    ExpectDoneOnce(write_texts::WithPath(write_texts::kSizeChanged, changed));
    EXPECT_FALSE(std::filesystem::exists(iso));

    FakeHost disc;
    for (const FileEntry* entry : host_.tree.FileTable) {
        SearchRecord record;
        record.Name = entry->LongName;
        record.Size = entry->Size;
        record.DosDateTime = entry->SourceDosTime;
        disc.tree.AddFile(disc.tree.RootDir(), record, 0, entry->SourcePath());
    }
    EXPECT_TRUE(WriteOperations::WriteProjectToDisc(disc));
    disc.WaitDone();
    EXPECT_EQ(disc.DoneText(), write_texts::WithPath(write_texts::kSizeChanged, changed));
    EXPECT_FALSE(Has(disc.Calls(), "setup"));
    EXPECT_TRUE(disc.Writes().empty());
}

}  // namespace
}  // namespace corvana::test
