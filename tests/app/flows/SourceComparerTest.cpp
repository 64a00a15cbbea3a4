// The sources of a content check, compared with what the disc gives in the
// runs the disc is read in: on the comparer's thread, on the caller's when
// the thread is behind, or both.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/flows/SourceComparer.h"

namespace corvana::app {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t(seed + i * 7 + i / 251);
    return bytes;
}

void Write(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

// Feeds the disc's bytes of file id in runs of a drive's READ, as the check
// does; up to limit bytes, ended when all were fed.
void Feed(SourceComparer& comparer, std::size_t id, const std::vector<std::uint8_t>& disc,
          std::size_t limit = SIZE_MAX) {
    constexpr std::size_t kRun = 300 * 1024;  // not a multiple of the comparer's pieces
    for (std::size_t at = 0; at < disc.size() && at < limit; at += kRun) {
        // A buffer longer than the run, as the last run of a file leaves it.
        std::vector<std::uint8_t> run = comparer.Buffer();
        const std::size_t size = std::min(disc.size(), at + kRun) - at;
        run.assign(disc.begin() + std::ptrdiff_t(at), disc.begin() + std::ptrdiff_t(at + size));
        run.resize(kRun, 0xEE);
        comparer.Compare(id, at, std::move(run), size);
    }
    if (limit >= disc.size()) comparer.End(id);
}

// Every run on the caller's thread, one run at a time on the comparer's,
// and as many as it keeps up with.
const std::size_t kQueues[] = {0, 1, 1u << 30};

TEST(SourceComparerTest, EachSourceIsComparedWithItsFileOnTheDisc) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> disc;    // the file as the disc holds it
        std::vector<std::uint8_t> source;  // the file as it is now
        bool missing;
        bool differs;
        bool error;
    };
    const auto big = Pattern(1500 * 1024 + 5, 3);
    auto lastByte = big;
    lastByte.back() ^= 1;
    auto firstRun = big;
    firstRun[1000] ^= 0x80;
    auto middle = big;
    middle[700 * 1024] ^= 0x01;
    auto longer = big;
    longer.push_back(0);
    const auto small = Pattern(10, 9);
    const std::vector<std::uint8_t> none;
    const Case cases[] = {
        {"equal, small", small, small, false, false, false},
        {"equal, several runs", big, big, false, false, false},
        {"empty", none, none, false, false, false},
        {"one byte shorter", big, {big.begin(), big.end() - 1}, false, true, false},
        {"one byte longer", big, longer, false, true, false},
        {"empty on the disc, not at the source", none, small, false, true, false},
        {"the last byte differs", big, lastByte, false, true, false},
        {"a byte of the first run differs", big, firstRun, false, true, false},
        {"a byte of a middle run differs", big, middle, false, true, false},
        {"gone", small, small, true, false, true},
        {"equal after one that differed", small, small, false, false, false},
    };
    std::vector<SourceComparer::Source> sources;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString path = dir.filePath(QString::number(i));
        if (!cases[i].missing) Write(path, cases[i].source);
        sources.push_back({path, cases[i].disc.size()});
    }
    // A folder in a file's place is no source.
    sources.push_back({dir.path(), small.size()});
    for (const std::size_t queue : kQueues) {
        SourceComparer comparer(sources, queue);
        for (std::size_t i = 0; i < std::size(cases); ++i) Feed(comparer, i, cases[i].disc);
        Feed(comparer, std::size(cases), small);
        comparer.Finish();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const SourceComparer::Outcome got = comparer.Result(i);
            EXPECT_TRUE(got.ended) << cases[i].what << ", queue " << queue;
            EXPECT_EQ(got.differs, cases[i].differs) << cases[i].what << ", queue " << queue;
            EXPECT_EQ(!got.error.isEmpty(), cases[i].error) << cases[i].what << ", queue " << queue;
        }
        const SourceComparer::Outcome folder = comparer.Result(std::size(cases));
        EXPECT_TRUE(folder.differs || !folder.error.isEmpty()) << "queue " << queue;
    }
}

// A file whose disc read failed halfway is left; the next still compares
// with its own source, and many small files pass.
TEST(SourceComparerTest, AFileLeftHalfwayDoesNotShiftTheNext) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto big = Pattern(3 * 1024 * 1024, 1);
    std::vector<SourceComparer::Source> sources;
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < 2500; ++i) {
        contents.push_back(i == 0 ? big : Pattern(i % 5, std::uint8_t(i)));
        const QString path = dir.filePath(QString::number(i));
        Write(path, contents.back());
        sources.push_back({path, contents.back().size()});
    }
    SourceComparer comparer(std::move(sources));
    Feed(comparer, 0, contents[0], 1024 * 1024);
    for (std::size_t i = 1; i < contents.size(); ++i)
        if (i % 3 != 0) Feed(comparer, i, contents[i]);  // every third not read at all
    comparer.Finish();
    EXPECT_FALSE(comparer.Result(0).ended);
    for (std::size_t i = 1; i < contents.size(); ++i) {
        const SourceComparer::Outcome got = comparer.Result(i);
        ASSERT_EQ(got.ended, i % 3 != 0) << i;
        ASSERT_FALSE(got.differs || !got.error.isEmpty()) << i;
    }
}

// A source that another program cuts short or lengthens after its first
// runs were compared differs.
TEST(SourceComparerTest, ASourceChangedDuringTheCheckDiffers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("source");
    const auto bytes = Pattern(2 * 1024 * 1024, 7);
    const std::size_t half = bytes.size() / 2;
    for (const std::size_t queue : {std::size_t(0), std::size_t(4u << 20)}) {
        for (const qint64 changedTo : {qint64(0), qint64(half + 100), qint64(bytes.size() + 1)}) {
            Write(path, bytes);
            SourceComparer comparer({{path, bytes.size()}}, queue);
            comparer.Compare(0, 0, {bytes.begin(), bytes.begin() + std::ptrdiff_t(half)}, half);
            if (queue == 0) {
                ASSERT_FALSE(comparer.Result(0).differs);
            }
            ASSERT_TRUE(QFile::resize(path, changedTo));
            comparer.Compare(0, half, {bytes.begin() + std::ptrdiff_t(half), bytes.end()}, bytes.size() - half);
            comparer.End(0);
            comparer.Finish();
            EXPECT_TRUE(comparer.Result(0).differs) << changedTo << ", queue " << queue;
            EXPECT_TRUE(comparer.Result(0).error.isEmpty()) << changedTo << ", queue " << queue;
        }
    }
}

// Stopped early (a cancelled check), the thread ends without being drained.
TEST(SourceComparerTest, StoppingEarlyEndsTheThread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<SourceComparer::Source> sources;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QString::number(i));
        Write(path, Pattern(1024 * 1024, std::uint8_t(i)));
        sources.push_back({path, 1024 * 1024});
    }
    SourceComparer comparer(std::move(sources), 1u << 30);
    for (std::size_t i = 0; i < 40; ++i) Feed(comparer, i, Pattern(1024 * 1024, std::uint8_t(i)));
}

}  // namespace
}  // namespace corvana::app
