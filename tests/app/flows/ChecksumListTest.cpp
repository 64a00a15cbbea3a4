// The checksum list's lines as sha256sum writes and reads them, and the names
// of the image tree as the list shows them.
#include <gtest/gtest.h>

#include "app/flows/ContentCheck.h"
#include "app/flows/StreamHashers.h"

namespace corvana::app {
namespace {

TEST(ChecksumListTest, LinesReadBackAsWritten) {
    const QByteArray digest = Sha256("abc");
    EXPECT_EQ(digest.toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct Case {
        QString path;
        QByteArray line;
    };
    const Case cases[] = {
        {QStringLiteral("docs/a.txt"), digest.toHex() + "  docs/a.txt\n"},
        {QStringLiteral("Фото/снимок 1.jpg"),
         digest.toHex() + "  " + QStringLiteral("Фото/снимок 1.jpg").toUtf8() + "\n"},
        // sha256sum escapes a backslash and a line break and marks the line.
        {QStringLiteral("a\\b"), "\\" + digest.toHex() + "  a\\\\b\n"},
        {QStringLiteral("two\nlines"), "\\" + digest.toHex() + "  two\\nlines\n"},
    };
    QByteArray all;
    for (const Case& c : cases) {
        EXPECT_EQ(ChecksumLine(digest, c.path), c.line) << c.path.toStdString();
        all += c.line;
    }
    std::vector<ChecksumEntry> entries;
    ASSERT_TRUE(ParseChecksumList(all + "\n", entries));
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].path, cases[i].path);
        EXPECT_EQ(entries[i].digest, digest);
    }
    // The binary mark of sha256sum -b is read too.
    ASSERT_TRUE(ParseChecksumList(digest.toHex() + " *bin.dat\n", entries));
    EXPECT_EQ(entries.at(0).path, QStringLiteral("bin.dat"));
}

TEST(ChecksumListTest, ADamagedLineIsNamed) {
    const QByteArray good = Sha256("x").toHex() + "  x\n";
    std::vector<ChecksumEntry> entries;
    int line = 0;
    EXPECT_FALSE(ParseChecksumList(good + "not a line\n", entries, &line));
    EXPECT_EQ(line, 2);
    EXPECT_FALSE(ParseChecksumList(good + good.left(63) + "g  y\n", entries, &line)) << "not hex";
    EXPECT_FALSE(ParseChecksumList(good.left(64) + " x\n", entries, &line)) << "one blank";
}

TEST(ChecksumListTest, PlainNamesDropOnlyTheTreesDot) {
    EXPECT_EQ(PlainDiscName(QStringLiteral("README.")), QStringLiteral("README"));
    EXPECT_EQ(PlainDiscName(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(PlainDiscName(QStringLiteral("a.b.")), QStringLiteral("a.b."));
    EXPECT_EQ(PlainDiscName(QStringLiteral(".")), QStringLiteral("."));
}

// A file whose disc read failed halfway gets no End; the next file's digest
// is of its own bytes only.
TEST(ChecksumListTest, AHashLeftHalfwayDoesNotRunIntoTheNext) {
    const QByteArray first(200 * 1024, 'a');
    const QByteArray second(100 * 1024, 'b');
    PieceHasher hasher;
    hasher.Add(0, std::vector<std::uint8_t>(first.begin(), first.begin() + 64 * 1024));
    hasher.Add(1, std::vector<std::uint8_t>(second.begin(), second.end()));
    hasher.End(1);
    hasher.Finish();
    EXPECT_TRUE(hasher.Digest(0).isEmpty());
    EXPECT_EQ(hasher.Digest(1), Sha256(second));
}

}  // namespace
}  // namespace corvana::app
