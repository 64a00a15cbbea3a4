/*
 * Tests a cache thread that lays out a disc image (metadata head, optional boot image, then the
 * listed files padded to whole sectors, or a ready image file) and hands it out block by block,
 * plus the pre-write source check and thread priority bands. The fixture points CacheParams at its
 * own head buffer, lock and source list, so each test fills those, builds a TCacheThread, waits
 * with WaitPrimed until it is primed or has failed, and then drains it with Drain under the same
 * lock. The drained bytes are compared with an expected image built with AppendPadded, and block
 * sizes, error text and data-fault text are checked separately.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recorder/CacheThread.h"
#include "recorder/SourceFiles.h"
#include "recorder/ThreadPriority.h"
#include "recorder/WriteTexts.h"
#include "support/TempDir.h"
#include "transport/EngineClock.h"

namespace fs = std::filesystem;
using namespace corvana;

namespace {

// Sector size that every file, boot image and padded tail is rounded up to.
constexpr std::uint32_t kSector = 2048;

// Source list backed by a plain vector; setting failAt makes Entry fail at that one index, which
// stands for a file table that cannot be read.
class VectorSources : public CacheSourceList {
public:
    std::size_t Count() const override { return entries.size(); }
    bool Entry(std::size_t index, CacheSource& out) const override {
        // Returns before touching out, so a failing index leaves the caller's entry as it was.
        if (index == failAt) return false;
        out = entries[index];
        return true;
    }
    std::vector<CacheSource> entries;
    // The largest size_t, which no real index reaches, so by default no entry fails.
    std::size_t failAt = static_cast<std::size_t>(-1);
};

// Fills size bytes from a Mersenne Twister seeded with seed, so the same seed always gives the
// same content. Values run 1..255 (random() % 255 gives 0..254, plus one), so any zero byte in the
// output must come from padding.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 255 + 1);  // never zero
    return bytes;
}

// What one Drain run collected: the concatenated bytes, the length of each block in taking order,
// and the error text read after the last take.
struct Drained {
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> blocks;
    std::string error;
};

// Takes every block the way the write engine does: -1 means "ask again".
Drained Drain(TCacheThread& cache, CacheLock& lock) {
    // The 64 KiB buffer is large enough for a block of either size the tests use.
    Drained out;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        // TakeBlock is called only while holding the lock that was also passed to the cache in
        // CacheParams.
        lock.Lock();
        const std::int32_t n = cache.TakeBlock(buffer.data());
        lock.Unlock();
        // The error is read after every take, so a failure stops the loop even if blocks are still
        // queued; 0 means the data has ended.
        out.error = cache.ErrorText();
        if (!out.error.empty() || n == 0) break;
        if (n < 0) {
            // A negative count means nothing is ready yet, so the loop waits 1 ms and asks again.
            Clock().SleepMs(1);
            continue;
        }
        // Block lengths are kept so tests can check that all but the last are full blocks.
        out.blocks.push_back(static_cast<std::uint32_t>(n));
        out.data.insert(out.data.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// Polls every 100 ms; stopping on an error as well as on Primed keeps a cache that fails before
// priming from hanging the test.
void WaitPrimed(TCacheThread& cache) {
    while (!cache.Primed() && cache.ErrorText().empty()) Clock().SleepMs(100);
}

class CacheThreadTest : public ::testing::Test {
protected:
    // Writes content as a binary file in the temp folder and returns its full path; empty content
    // gives a zero-length file.
    std::string AddFile(const std::string& name, const std::vector<std::uint8_t>& content) {
        const std::string path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return path;
    }
    // The returned reference points into the vector and is only valid until the next entry is
    // pushed.
    CacheSource& Source(const std::string& path, std::int64_t size, std::uint32_t attributes = 0) {
        sources_.entries.push_back({path, size, attributes});
        return sources_.entries.back();
    }
    // totalBytes is the image length the test expects; other fields keep their CacheParams
    // defaults unless the test sets them.
    CacheParams Params(std::int64_t totalBytes) {
        CacheParams p;
        p.metadata = &head_;
        p.totalBytes = totalBytes;
        p.lock = &lock_;
        p.files = &sources_;
        return p;
    }
    // Appends bytes and then zero-fills up to the next sector boundary, e.g. 1000 bytes on an
    // empty image give (1000 + 2047) / 2048 * 2048 = 2048 bytes. Empty bytes on an aligned image
    // add nothing.
    static void AppendPadded(std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& bytes) {
        image.insert(image.end(), bytes.begin(), bytes.end());
        image.resize((image.size() + kSector - 1) / kSector * kSector, 0);
    }

    ManualClock clock_;
    ScopedClock scoped_{clock_};
    testsupport::TempDir dir_{"cache"};
    RecursiveCacheLock lock_;
    VectorSources sources_;
    // Handed to the cache as its metadata; the first test expects the cache to empty it once
    // queued, so tests keep their own copy.
    std::vector<std::uint8_t> head_;
};

// Metadata, boot image, then the files in table order, each padded with zeros
// to whole sectors; folders, empty files and entries already on the disc take
// no room; a file larger than a block runs on into the next one.
TEST_F(CacheThreadTest, DeliversTheImageInLayoutOrderInWholeBlocks) {
    // Runs the same layout once with each of the two block sizes.
    for (std::uint32_t blockSize : {kCacheBlockBytes, kCdCacheBlockBytes}) {
        SCOPED_TRACE(blockSize);
        sources_.entries.clear();
        head_ = Pattern(150 * kSector, 1);
        // A copy is needed because head_ itself is released by the cache.
        const auto expectedHead = head_;
        // 1474560 bytes are exactly 720 sectors, matching bootSectors below.
        const auto boot = Pattern(1474560, 2);
        const auto a = Pattern(1000, 3);
        const auto b = Pattern(200000, 4);  // several blocks, not sector-aligned
        const auto c = Pattern(kSector, 5);
        // Attribute 0x10 marks the entry as a folder, which takes no room in the image.
        Source("", 4096, 0x10);  // a folder
        Source(AddFile("a.txt", a), 1000);
        Source(AddFile("empty", {}), 0);
        Source("", 5000);  // already on the disc
        Source(AddFile("b.bin", b), 200000);
        Source(AddFile("c.bin", c), kSector);

        // Only the head, boot image and a, b and c take room; b's 200000 bytes become 98 sectors
        // (200704 bytes).
        std::vector<std::uint8_t> expected = expectedHead;
        AppendPadded(expected, boot);
        AppendPadded(expected, a);
        AppendPadded(expected, b);
        AppendPadded(expected, c);

        CacheParams p = Params(static_cast<std::int64_t>(expected.size()));
        p.bootPath = AddFile("boot.img", boot);
        p.bootSectors = 720;
        p.blockSize = blockSize;
        TCacheThread cache(p);
        WaitPrimed(cache);
        const Drained out = Drain(cache, lock_);
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(cache.DataFaultText(), "");
        ASSERT_EQ(out.data.size(), expected.size());
        EXPECT_TRUE(out.data == expected);
        // Every block except the last must be full.
        for (std::size_t i = 0; i + 1 < out.blocks.size(); ++i) EXPECT_EQ(out.blocks[i], blockSize) << i;
        // The last block may be short but still holds whole sectors.
        EXPECT_EQ(out.blocks.back() % kSector, 0u);
        EXPECT_TRUE(head_.empty()) << "the head is released once it is queued";
        EXPECT_TRUE(cache.Finished());
        EXPECT_EQ(cache.QueuedBytes(), 0);
    }
}

// Blocks come back for reuse once taken; the bytes between a file's end and
// the next sector must still read as zeros, not as an older block's data.
TEST_F(CacheThreadTest, PaddingAfterAFileIsZerosInAReusedBlock) {
    head_.clear();
    std::vector<std::uint8_t> expected;
    // Twelve blocks against a four-block cache force every block to be taken and refilled several
    // times before the small files arrive.
    const auto big = Pattern(12 * kCacheBlockBytes, 30);
    Source(AddFile("big.bin", big), static_cast<std::int64_t>(big.size()));
    AppendPadded(expected, big);
    // Eighty files of 100 to 179 bytes, each followed by 1948 to 1869 zero bytes of padding in its
    // sector, written over reused blocks.
    for (int i = 0; i < 80; ++i) {
        const auto small = Pattern(100 + i, 31 + i);
        Source(AddFile("s" + std::to_string(i), small), static_cast<std::int64_t>(small.size()));
        AppendPadded(expected, small);
    }
    CacheParams p = Params(static_cast<std::int64_t>(expected.size()));
    p.cacheSize = 4 * kCacheBlockBytes;
    TCacheThread cache(p);
    WaitPrimed(cache);
    const Drained out = Drain(cache, lock_);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(out.data == expected);
}

// The list's hooks: every byte queued for a file is seen once, in order, and
// a generated entry is made when the cache reaches it, after the files before it.
class WatchedSources : public VectorSources {
public:
    // Appends each delivered chunk to the bytes seen for that entry index; the members are mutable
    // because the hooks are const.
    void Delivered(std::size_t index, const std::uint8_t* data, std::size_t bytes) const override {
        seen[index].insert(seen[index].end(), data, data + bytes);
    }
    // Records where generation happened and how many entries had delivered data by then, and hands
    // back the prepared content.
    bool Generate(std::size_t index, std::string& content) const override {
        generatedAt = index;
        // seen is keyed by entry index, so its size counts the distinct files delivered so far.
        filesSeenBefore = seen.size();
        content = made;
        return true;
    }
    mutable std::map<std::size_t, std::vector<std::uint8_t>> seen;
    mutable std::size_t generatedAt = 0;
    mutable std::size_t filesSeenBefore = 0;
    std::string made;
};

TEST_F(CacheThreadTest, FileDataIsSeenAsItStreamsAndAGeneratedEntryFollows) {
    WatchedSources sources;
    const auto a = Pattern(3 * kCacheBlockBytes + 100, 40);
    const auto b = Pattern(5000, 41);
    sources.entries.push_back({AddFile("a", a), static_cast<std::int64_t>(a.size())});
    sources.entries.push_back({AddFile("b", b), static_cast<std::int64_t>(b.size())});
    sources.made = "generated list\n";
    // A generated entry has no path; its recorded size is the 15 bytes of made, which the layout
    // reserves.
    CacheSource list{"", static_cast<std::int64_t>(sources.made.size())};
    list.generated = true;
    sources.entries.push_back(list);

    head_.clear();
    std::vector<std::uint8_t> expected;
    AppendPadded(expected, a);
    AppendPadded(expected, b);
    // The generated content is padded like any file, to one sector here.
    AppendPadded(expected, std::vector<std::uint8_t>(sources.made.begin(), sources.made.end()));
    CacheParams p = Params(static_cast<std::int64_t>(expected.size()));
    p.files = &sources;
    TCacheThread cache(p);
    WaitPrimed(cache);
    const Drained out = Drain(cache, lock_);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(out.data == expected);
    EXPECT_TRUE(sources.seen[0] == a);
    EXPECT_TRUE(sources.seen[1] == b);
    // The generated entry is the third, so index 2, made after both files (two indices in seen)
    // were delivered.
    EXPECT_EQ(sources.generatedAt, 2u);
    EXPECT_EQ(sources.filesSeenBefore, 2u);

    // A list that cannot be made (or not in the size the layout gave it) ends
    // the write: a session must not carry a wrong list.
    sources.seen.clear();
    // Five bytes where the layout reserved fifteen, so generation must end the cache with
    // kInternal0005.
    sources.made = "short";
    head_.clear();
    // Reuses the same params, which still point at sources and the cleared head_.
    TCacheThread failing(p);
    WaitPrimed(failing);
    EXPECT_EQ(Drain(failing, lock_).error, write_texts::kInternal0005);
}

TEST_F(CacheThreadTest, APostGapExtendsAShortImageToThreeHundredSectorsOfZeros) {
    struct Case {
        const char* what;
        bool pad;
        bool imageSource;
        std::int64_t sectors;
        std::int64_t expectedBytes;
    };
    // Padding is expected only when pad is set, the data comes from the source list and the image
    // is shorter than kMinTrackBytes; 400 sectors and an image file source keep their length.
    const std::vector<Case> cases = {
        {"short project, padded", true, false, 170, kMinTrackBytes},
        {"short project, no gap", false, false, 170, 170 * kSector},
        {"long project, padded", true, false, 400, 400 * kSector},
        {"image file source, never padded", true, true, 170, 170 * kSector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sources_.entries.clear();
        head_ = Pattern(150 * kSector, 7);
        // Fills the sectors after the 150-sector head less 100 bytes, so the last sector is
        // padded; for 170 sectors that is 20 * 2048 - 100 = 40860 bytes.
        const auto file = Pattern(static_cast<std::size_t>((c.sectors - 150) * kSector) - 100, 8);
        std::vector<std::uint8_t> image = head_;
        AppendPadded(image, file);
        CacheParams p = Params(c.sectors * kSector);
        p.pad = c.pad;
        if (c.imageSource) {
            // The image file already holds the head, and the expected output is exactly that
            // image, so the head is not added on top of it.
            p.imagePath = AddFile("image.iso", image);
        } else {
            Source(AddFile("f.bin", file), static_cast<std::int64_t>(file.size()));
        }
        TCacheThread cache(p);
        WaitPrimed(cache);
        const Drained out = Drain(cache, lock_);
        EXPECT_EQ(out.error, "");
        ASSERT_EQ(static_cast<std::int64_t>(out.data.size()), c.expectedBytes);
        // The image must come first, and everything after it must be zero.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), out.data.begin()));
        EXPECT_TRUE(std::all_of(out.data.begin() + static_cast<std::ptrdiff_t>(image.size()), out.data.end(),
                                [](std::uint8_t x) { return x == 0; }));
        // Whole blocks up to the last one, padding included.
        for (std::size_t i = 0; i + 1 < out.blocks.size(); ++i) EXPECT_EQ(out.blocks[i], kCacheBlockBytes);
        // Only padded cases report PaddingBytes, as the gap between kMinTrackBytes and the
        // project's length.
        if (c.expectedBytes > c.sectors * kSector) {
            EXPECT_EQ(cache.PaddingBytes(), c.expectedBytes - c.sectors * kSector);
        }
    }
}

TEST_F(CacheThreadTest, AnImageFileSourceIsReadAsWholeSectorsWithAZeroTail) {
    // Ten sectors plus 5 bytes, so the eleventh sector holds 5 image bytes followed by 2043 zeros.
    const auto image = Pattern(10 * kSector + 5, 9);
    CacheParams p = Params(11 * kSector);
    p.imagePath = AddFile("odd.iso", image);
    // Without metadata only the image file is delivered.
    p.metadata = nullptr;
    TCacheThread cache(p);
    WaitPrimed(cache);
    const Drained out = Drain(cache, lock_);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(cache.DataFaultText(), "") << "a short last sector is expected, not a fault";
    ASSERT_EQ(out.data.size(), 11u * kSector);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), out.data.begin()));
    EXPECT_TRUE(std::all_of(out.data.begin() + static_cast<std::ptrdiff_t>(image.size()), out.data.end(),
                            [](std::uint8_t x) { return x == 0; }));
}

// With an empty source list, the 150-sector head alone is the image.
TEST_F(CacheThreadTest, AProjectWithoutFilesDeliversTheMetadataAndEnds) {
    head_ = Pattern(150 * kSector, 10);
    const auto expected = head_;
    TCacheThread cache(Params(150 * kSector));
    WaitPrimed(cache);
    const Drained out = Drain(cache, lock_);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(out.data == expected);
}

// The queue fills long before the head is read; the producer waits with
// the cache full and goes on as blocks are taken.
TEST_F(CacheThreadTest, AHeadLargerThanTheWholeCacheDoesNotHang) {
    // A head of 40 blocks against a cache of 4, so it cannot be queued at once.
    head_ = Pattern(40 * kCacheBlockBytes, 11);
    const auto expected = head_;
    CacheParams p = Params(static_cast<std::int64_t>(expected.size()));
    p.cacheSize = 4 * kCacheBlockBytes;
    TCacheThread cache(p);
    WaitPrimed(cache);
    EXPECT_TRUE(cache.Primed());
    EXPECT_LE(cache.QueuedBlocks(), 3u) << "capacity - 1 blocks";
    const Drained out = Drain(cache, lock_);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(out.data == expected);
}

TEST_F(CacheThreadTest, CancelWhileTheQueueIsFullEmptiesItAndEndsTheData) {
    // A 64-block file against an 8-block cache keeps the producer waiting with a full queue.
    const auto big = Pattern(64 * kCacheBlockBytes, 12);
    Source(AddFile("big.bin", big), static_cast<std::int64_t>(big.size()));
    CacheParams p = Params(static_cast<std::int64_t>(big.size()));
    p.metadata = nullptr;
    p.cacheSize = 8 * kCacheBlockBytes;
    TCacheThread cache(p);
    WaitPrimed(cache);
    ASSERT_TRUE(cache.Primed());
    while (cache.CurrentPriority() != 0) Clock().SleepMs(1);  // full: the producer idles
    // A full cache of 8 blocks holds 7 queued blocks.
    EXPECT_EQ(cache.QueuedBlocks(), 7u);

    // Cancel must empty the queue, set kCancelled and make TakeBlock report the end with 0.
    cache.Cancel();
    while (!cache.Finished()) Clock().SleepMs(1);
    EXPECT_EQ(cache.QueuedBlocks(), 0u);
    EXPECT_EQ(cache.ErrorText(), write_texts::kCancelled);
    std::vector<std::uint8_t> buffer(65536);
    EXPECT_EQ(cache.TakeBlock(buffer.data()), 0);
    // The thread is waited for before the cache leaves scope.
    cache.WaitFor();
}

TEST_F(CacheThreadTest, TheFirstErrorTextWinsOverTheCancelText) {
    const auto big = Pattern(64 * kCacheBlockBytes, 13);
    Source(AddFile("big.bin", big), static_cast<std::int64_t>(big.size()));
    CacheParams p = Params(static_cast<std::int64_t>(big.size()));
    p.metadata = nullptr;
    p.cacheSize = 8 * kCacheBlockBytes;
    TCacheThread cache(p);
    WaitPrimed(cache);
    cache.SetErrorText("Ошибка записи [WRITE]");  // as the engine does before cancelling
    cache.Cancel();
    cache.WaitFor();
    // SetErrorText came first, so Cancel leaves the engine's text in place instead of kCancelled.
    EXPECT_EQ(cache.ErrorText(), "Ошибка записи [WRITE]");
}

TEST_F(CacheThreadTest, SourceFailuresEndTheCacheWithTheirText) {
    struct Case {
        const char* what;
        bool missing;
        bool tableFails;
        std::string expected;
    };
    // This file is never created, so opening it fails.
    const std::string missing = dir_ / "gone.txt";
    const std::vector<Case> cases = {
        {"file cannot be opened", true, false, write_texts::WithPath(write_texts::kCannotOpen, missing)},
        {"file table cannot be read", false, true, write_texts::kInternal0005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sources_.entries.clear();
        sources_.failAt = static_cast<std::size_t>(-1);
        head_ = Pattern(150 * kSector, 14);
        const auto a = Pattern(5000, 15);
        Source(AddFile("a.bin", a), 5000);
        Source(missing, 3000);
        // Failing the table at index 1 stops before gone.txt is opened, so the table error is
        // reported instead of the open error.
        if (c.tableFails) sources_.failAt = 1;
        // 155 sectors: the 150-sector head, 3 for a's 5000 bytes and 2 for the missing file's
        // 3000.
        TCacheThread cache(Params(153 * kSector + 2 * kSector));
        WaitPrimed(cache);
        const Drained out = Drain(cache, lock_);
        EXPECT_EQ(out.error, c.expected);
        EXPECT_EQ(cache.ErrorText(), c.expected);
        EXPECT_TRUE(cache.Finished());
        if (!c.tableFails) {
            // After an open failure CurrentFile names the file that could not be opened.
            EXPECT_EQ(cache.CurrentFile(), missing);
        }
    }
}

// The layout fixed each file's extent when the file was added; what the file
// holds now must not move the files after it.
TEST_F(CacheThreadTest, AFileThatChangedSizeKeepsItsExtentAndIsReported) {
    struct Case {
        const char* what;
        std::size_t recorded;
        std::size_t actual;
    };
    const std::vector<Case> cases = {
        {"shortened", 10000, 3000},
        {"grown", 3000, 10000},
        {"shortened within its last sector", 4000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sources_.entries.clear();
        head_.clear();
        const auto changed = Pattern(c.actual, 16);
        const auto next = Pattern(3 * kSector, 17);
        const std::string changedPath = AddFile("changed.bin", changed);
        Source(changedPath, static_cast<std::int64_t>(c.recorded));
        Source(AddFile("next.bin", next), static_cast<std::int64_t>(next.size()));
        // The recorded size rounded up to sectors: 10000 gives 10240, while 3000 and 4000 both
        // give 4096.
        const std::size_t extent = (c.recorded + kSector - 1) / kSector * kSector;

        TCacheThread cache(Params(static_cast<std::int64_t>(extent + next.size())));
        WaitPrimed(cache);
        const Drained out = Drain(cache, lock_);
        EXPECT_EQ(out.error, "");
        ASSERT_EQ(out.data.size(), extent + next.size());
        // Only the first min(actual, recorded) bytes of the changed file are read; the rest of its
        // extent is zeros, e.g. the grown case keeps 3000 bytes followed by 1096 zeros.
        const std::size_t kept = std::min(c.actual, c.recorded);
        EXPECT_TRUE(std::equal(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(kept), out.data.begin()));
        EXPECT_TRUE(std::all_of(out.data.begin() + static_cast<std::ptrdiff_t>(kept),
                                out.data.begin() + static_cast<std::ptrdiff_t>(extent),
                                [](std::uint8_t x) { return x == 0; }));
        EXPECT_TRUE(std::equal(next.begin(), next.end(), out.data.begin() + static_cast<std::ptrdiff_t>(extent)))
            << "the next file stays at its place";
        // The change is a data fault, not an error, so the whole image is still delivered.
        EXPECT_EQ(cache.DataFaultText(), write_texts::WithPath(write_texts::kSizeChanged, changedPath));
    }
}

// Before the write every source is opened and compared with what the
// project recorded when it was added (size, last write); what the check
// finds is listed, and what it opened is kept for the read.
TEST_F(CacheThreadTest, TheCheckBeforeTheWriteListsUnreadableAndChangedFiles) {
    const auto a = Pattern(5000, 30);
    const std::string same = AddFile("same.bin", a);
    const std::string shorter = AddFile("shorter.bin", Pattern(100, 31));
    const std::string touched = AddFile("touched.bin", a);
    const std::string gone = dir_ / "gone.bin";
    struct stat info {};
    ASSERT_EQ(::stat(same.c_str(), &info), 0);
    // The last-write stamp that a file added just now would carry; entries with this stamp are
    // compared on time.
    const std::uint32_t added = DosTimeOf(info);
    // The touched file was last written an hour later than when it was added.
    const timespec later[2] = {{info.st_mtim.tv_sec + 3600, 0}, {info.st_mtim.tv_sec + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), later, 0), 0);
    struct Case {
        const char* what;
        std::vector<CacheSource> files;
        std::string error;
    };
    // In "as added" a stamp of 0 is not reported, and the pathless and folder entries are not
    // opened, so two descriptors are kept. One size or time change is named alone; several share
    // one kChangedSome list, while an unopenable file gets its own kCannotOpen line.
    const std::vector<Case> cases = {
        {"as added", {{same, 5000, 0, added}, {same, 5000, 0, 0}, {"", 7, 0, 0}, {same, 0, 0x10, 0}}, ""},
        {"shortened",
         {{same, 5000, 0, added}, {shorter, 5000, 0, added}},
         write_texts::WithPath(write_texts::kSizeChanged, shorter)},
        {"written to, same size", {{touched, 5000, 0, added}}, write_texts::WithPath(write_texts::kChanged, touched)},
        {"several",
         {{shorter, 5000, 0, 0}, {touched, 5000, 0, added}},
         std::string(write_texts::kChangedSome) + " (2):\n  " + shorter + "\n  " + touched},
        {"missing and grown",
         {{gone, 10, 0, 0}, {same, 10, 0, 0}},
         write_texts::WithPath(write_texts::kCannotOpen, gone) + "\n" +
             write_texts::WithPath(write_texts::kSizeChanged, same)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sources_.entries = c.files;
        const SourceCheck check = CheckSources(sources_);
        EXPECT_EQ(check.error, c.error);
        // Descriptors are handed back only when the check found nothing.
        EXPECT_EQ(check.handles != nullptr, c.error.empty());
        if (check.handles) {
            EXPECT_EQ(check.handles->Kept(), 2u);
        }
    }
}

// One open per file: the cache reads through the descriptors the check kept,
// and opens again (by folder) only what the descriptor budget left out.
TEST_F(CacheThreadTest, TheCacheReadsKeptDescriptorsAndOpensTheRestAgain) {
    std::vector<std::uint8_t> expected;
    for (unsigned i = 0; i < 5; ++i) {
        const auto bytes = Pattern(3000 + i * 1000, 40 + i);
        Source(AddFile("f" + std::to_string(i) + ".bin", bytes), static_cast<std::int64_t>(bytes.size()));
        AppendPadded(expected, bytes);
    }
    // Descriptor budgets of none, some and all five files; files beyond the budget must be opened
    // again by the cache.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
        SCOPED_TRACE(keep);
        SourceCheck check = CheckSources(sources_, keep);
        ASSERT_EQ(check.error, "");
        EXPECT_EQ(check.handles->Kept(), keep);
        CacheParams p = Params(static_cast<std::int64_t>(expected.size()));
        // The kept descriptors move into the params, so the cache owns them from here.
        p.handles = std::move(check.handles);
        TCacheThread cache(p);
        WaitPrimed(cache);
        const Drained out = Drain(cache, lock_);
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(cache.DataFaultText(), "");
        EXPECT_TRUE(out.data == expected);
    }
}

// A file written to while the cache reads it: the image keeps its layout, and
// the file is named so that the write ends as failed.
TEST_F(CacheThreadTest, AFileChangedWhileItIsReadIsReported) {
    struct Case {
        const char* what;
        bool kept;
        std::function<void(const std::string&)> change;
        const char* text;
    };
    // Sixty-four blocks against an 8-block cache, so the file is still being read when the queue
    // fills.
    const auto big = Pattern(64 * kCacheBlockBytes, 50);
    const std::vector<Case> cases = {
        {"grown, kept descriptor", true, [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; },
         write_texts::kSizeChanged},
        {"truncated, opened again", false, [](const std::string& path) { fs::resize_file(path, 1000); },
         write_texts::kSizeChanged},
        {"written to, same size", true,
         [](const std::string& path) {
             // UTIME_OMIT leaves the access time alone, and the modification time is set an hour
             // ahead at the same size.
             const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 3600, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
         },
         write_texts::kChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sources_.entries.clear();
        const std::string path = AddFile("big.bin", big);
        Source(path, static_cast<std::int64_t>(big.size()));
        // A budget of one keeps the file's descriptor; zero makes the cache open it again.
        SourceCheck check = CheckSources(sources_, c.kept ? 1 : 0);
        ASSERT_EQ(check.error, "");
        CacheParams p = Params(static_cast<std::int64_t>(big.size()));
        p.metadata = nullptr;
        p.cacheSize = 8 * kCacheBlockBytes;
        p.handles = std::move(check.handles);
        TCacheThread cache(p);
        WaitPrimed(cache);
        while (cache.CurrentPriority() != 0) Clock().SleepMs(1);  // full, half way through the file
        c.change(path);
        const Drained out = Drain(cache, lock_);
        // The change is a data fault, not an error, so the layout's full length is still
        // delivered.
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.data.size(), big.size()) << "the layout is kept";
        EXPECT_EQ(cache.DataFaultText(), write_texts::WithPath(c.text, path));
    }
}

TEST_F(CacheThreadTest, BlockSizeFollowsTheTarget) {
    // Targets 2 and 3 use CD-sized blocks unless the second argument is true; targets 1 and 11 use
    // the 64 KiB blocks.
    EXPECT_EQ(CacheBlockSizeFor(2, false), kCdCacheBlockBytes);
    EXPECT_EQ(CacheBlockSizeFor(3, false), kCdCacheBlockBytes);
    EXPECT_EQ(CacheBlockSizeFor(1, false), kCacheBlockBytes);
    EXPECT_EQ(CacheBlockSizeFor(11, false), kCacheBlockBytes);
    EXPECT_EQ(CacheBlockSizeFor(2, true), kCacheBlockBytes);
    // The default cache: 64 blocks of 64 KiB or 75 of 27 sectors.
    for (auto [blockSize, capacity] : {std::pair{kCacheBlockBytes, 64u}, std::pair{kCdCacheBlockBytes, 75u}}) {
        // Apart from the block size, the cache size is left at its default.
        CacheParams p;
        p.blockSize = blockSize;
        TCacheThread cache(p);
        EXPECT_EQ(cache.Capacity(), capacity);
    }
}

// Destroys the cache while its producer is waiting on a full 8-block queue.
TEST_F(CacheThreadTest, DestroyingARunningCacheStopsItAndReleasesTheBlocks) {
    const auto big = Pattern(32 * kCacheBlockBytes, 18);
    Source(AddFile("big.bin", big), static_cast<std::int64_t>(big.size()));
    CacheParams p = Params(static_cast<std::int64_t>(big.size()));
    p.cacheSize = 8 * kCacheBlockBytes;
    auto cache = std::make_unique<TCacheThread>(p);
    WaitPrimed(*cache);
    cache.reset();  // no hang, no leak (checked by the sanitizer builds)
}

}  // namespace

namespace {

// The bands keep their order with the writer above them all; where the
// system refuses a raise, nothing changes and nothing fails loudly.
TEST(ThreadPriorityTest, BandsKeepTheirOrderOrStayPut) {
    // Run on a fresh thread so the test thread's own priority is not changed.
    int niceOf[5] = {};
    bool permitted = true;
    std::thread([&] {
        ThreadPriority priority;
        const int base = priority.NiceValue();
        for (int band = 0; band <= 4; ++band) {
            // Once any Set fails, the nice value must not be above where it started; a lower nice
            // value is a higher priority.
            if (!priority.Set(static_cast<ThreadBand>(band))) permitted = false;
            niceOf[band] = priority.NiceValue();
            if (!permitted) {
                EXPECT_LE(niceOf[band], base);
            }
        }
    }).join();
    if (!permitted) GTEST_SKIP() << "raising thread priorities is not permitted here";
    // With permission, each band must get a lower nice value, that is a higher priority, than the
    // band before it.
    for (int band = 1; band <= 4; ++band) EXPECT_LT(niceOf[band], niceOf[band - 1]) << band;
}

}  // namespace
