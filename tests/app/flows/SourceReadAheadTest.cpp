// The sources of a content check, read ahead on their own thread and compared
// with what the disc gives, in the pieces the disc is read in.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/flows/SourceReadAhead.h"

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

struct Outcome {
    bool differs = false;
    bool error = false;
};

// Feeds the disc's bytes in runs of a drive's READ, as the check does.
Outcome Check(SourceReadAhead& readAhead, std::size_t index, const std::vector<std::uint8_t>& disc,
              std::size_t limit = SIZE_MAX) {
    SourceComparison source(readAhead, index);
    constexpr std::size_t kRun = 64 * 1024;
    for (std::size_t at = 0; at < disc.size() && at < limit; at += kRun)
        source.Compare(disc.data() + at, std::min(kRun, disc.size() - at));
    if (limit >= disc.size()) source.End();
    return {source.Differs(), !source.Error().isEmpty()};
}

TEST(SourceReadAheadTest, EachSourceIsComparedWithItsFileOnTheDisc) {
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
    const auto big = Pattern(700 * 1024 + 5, 3);
    auto lastByte = big;
    lastByte.back() ^= 1;
    auto firstPiece = big;
    firstPiece[1000] ^= 0x80;
    auto longer = big;
    longer.push_back(0);
    const auto small = Pattern(10, 9);
    const std::vector<std::uint8_t> none;
    const Case cases[] = {
        {"equal, small", small, small, false, false, false},
        {"equal, several pieces", big, big, false, false, false},
        {"empty", none, none, false, false, false},
        {"one byte shorter", big, {big.begin(), big.end() - 1}, false, true, false},
        {"one byte longer", big, longer, false, true, false},
        {"empty on the disc, not at the source", none, small, false, true, false},
        {"the last byte differs", big, lastByte, false, true, false},
        {"a byte of the first piece differs", big, firstPiece, false, true, false},
        {"gone", small, small, true, false, true},
        {"equal after one that differed", small, small, false, false, false},
    };
    std::vector<SourceReadAhead::Source> sources;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString path = dir.filePath(QString::number(i));
        if (!cases[i].missing) Write(path, cases[i].source);
        sources.push_back({path, cases[i].disc.size()});
    }
    SourceReadAhead readAhead(std::move(sources));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Outcome got = Check(readAhead, i, cases[i].disc);
        EXPECT_EQ(got.differs, cases[i].differs) << cases[i].what;
        EXPECT_EQ(got.error, cases[i].error) << cases[i].what;
    }
}

// A file whose disc read failed halfway is left; the next still compares
// with its own source, and many small files do not stall the queue.
TEST(SourceReadAheadTest, AFileLeftHalfwayDoesNotShiftTheNext) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto big = Pattern(3 * 1024 * 1024, 1);
    std::vector<SourceReadAhead::Source> sources;
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < 2500; ++i) {
        contents.push_back(i == 0 ? big : Pattern(i % 5, std::uint8_t(i)));
        const QString path = dir.filePath(QString::number(i));
        Write(path, contents.back());
        sources.push_back({path, contents.back().size()});
    }
    SourceReadAhead readAhead(std::move(sources));
    Check(readAhead, 0, contents[0], 64 * 1024);
    for (std::size_t i = 1; i < contents.size(); ++i) {
        if (i % 3 == 0) continue;  // not asked for at all
        const Outcome got = Check(readAhead, i, contents[i]);
        ASSERT_FALSE(got.differs || got.error) << i;
    }
}

// Stopped early (a cancelled check), the thread ends without being drained.
TEST(SourceReadAheadTest, StoppingEarlyEndsTheThread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<SourceReadAhead::Source> sources;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QString::number(i));
        Write(path, Pattern(1024 * 1024, std::uint8_t(i)));
        sources.push_back({path, 1024 * 1024});
    }
    SourceReadAhead readAhead(std::move(sources));
    EXPECT_FALSE(Check(readAhead, 0, Pattern(1024 * 1024, 0)).differs);
}

}  // namespace
}  // namespace corvana::app
