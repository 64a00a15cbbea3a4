// corvana-cli on pressed discs made by a peer tool (genisoimage), in a drive
// that rejects READ TRACK INFORMATION and the write commands (a reader) and,
// for comparison, in a full recorder; and copy and read check on every kind
// of medium, compared byte for byte with the image written.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "CliRunner.h"
#include "support/MultiExtentImage.h"

namespace corvana::clitest {
namespace {

constexpr std::int64_t kCdSessionGap = 6750 + 4500 + 150;  // lead-out, lead-in, pre-gap

std::string WithoutLine(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) != 0) out += line + "\n";
    return out;
}

class PressedDiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        const Result added = box.Vrec({"add-drive", "--product", "VIRTUAL DVD-ROM", "--read-only", "on"});
        ASSERT_EQ(added.status, 0) << added.err;
        reader = std::to_string(std::stoi(added.out));
        std::string data(300000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
        box.WriteFile("src1/docs/first.txt", "first session\n");
        box.WriteFile("src1/data.bin", data);
        box.WriteFile("src2/second.txt", "second session\n");
        one = (box.Root() / "one.iso").string();
        ASSERT_EQ(
            Tool(box, "genisoimage", {"-quiet", "-J", "-R", "-V", "ONE", "-o", one, (box.Root() / "src1").string()})
                .status,
            0);
    }

    std::int64_t Blocks(const std::string& image) { return std::int64_t(fs::file_size(image)) / 2048; }

    // The second session, built to follow `one` at `start` (multi-session
    // image of genisoimage: it refers to the files of the first).
    std::string SecondSession(std::int64_t start) {
        const std::string two = (box.Root() / ("two-" + std::to_string(start) + ".iso")).string();
        const Result r = Tool(box, "genisoimage",
                              {"-quiet", "-J", "-R", "-V", "TWO", "-C", "0," + std::to_string(start), "-M", one, "-o",
                               two, (box.Root() / "src2").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return two;
    }

    Result On(const std::string& drive, std::vector<std::string> args) {
        args.insert(args.begin(), {"--drive", drive});
        return box.Cli(args);
    }

    Sandbox box;
    std::string reader;
    std::string one;
};

TEST_F(PressedDiscTest, ReaderListsAsReader) {
    const Result r = box.Cli({"drives"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("VIRTUAL DVD-ROM 1.00\treader"), std::string::npos) << r.out;
}

TEST_F(PressedDiscTest, EveryReadPathWorksInAReaderAsInARecorder) {
    struct Case {
        const char* media;
        int sessions;
    };
    for (const Case c : {Case{"cd-rom", 1}, Case{"cd-rom", 2}, Case{"dvd-rom", 1}, Case{"dvd-rom", 2}}) {
        SCOPED_TRACE(std::string(c.media) + ", " + std::to_string(c.sessions) + " session(s)");
        const bool cd = std::string(c.media) == "cd-rom";
        std::vector<std::string> insert{"insert-image", one};
        std::int64_t secondStart = 0;
        std::string two;
        if (c.sessions == 2) {
            secondStart = Blocks(one) + (cd ? kCdSessionGap : 0);
            two = SecondSession(secondStart);
            insert.push_back(two + "@" + std::to_string(secondStart));
        }
        insert.insert(insert.end(), {"--media", c.media});
        std::map<std::string, std::string> infoOf, lsOf;
        for (const std::string& drive : {std::string("0"), reader}) {
            SCOPED_TRACE(drive == "0" ? "recorder" : "reader");
            std::vector<std::string> args{"--drive", drive};
            args.insert(args.end(), insert.begin(), insert.end());
            ASSERT_EQ(box.Vrec(args).status, 0);

            Result r = On(drive, {"info"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("sessions:   " + std::to_string(c.sessions)), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("(0 sectors)\n"), std::string::npos) << r.out;  // free
            // Nothing of the debug kind without --debug.
            EXPECT_EQ(r.out.find("aaaa"), std::string::npos);
            EXPECT_EQ(r.out.find("<<<"), std::string::npos);
            EXPECT_EQ(r.err.find("<<<"), std::string::npos) << r.err;
            infoOf[drive] = WithoutLine(r.out, "drive:");
            if (c.sessions == 2) {
                EXPECT_NE(r.out.find("  start:        " + std::to_string(secondStart)), std::string::npos) << r.out;
            }

            r = On(drive, {"ls", "--session", std::to_string(c.sessions)});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("first.txt"), std::string::npos) << r.out;
            lsOf[drive] = r.out;

            const fs::path dest = box.Root() / ("x-" + drive + "-" + c.media + std::to_string(c.sessions));
            r = On(drive, {"extract", "--session", std::to_string(c.sessions), dest.string()});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const fs::path root = dest / (c.sessions == 2 ? "TWO" : "ONE");
            EXPECT_EQ(ReadFile(root / "docs" / "first.txt"), "first session\n");
            EXPECT_TRUE(ReadFile(root / "data.bin") == ReadFile(box.Root() / "src1" / "data.bin"));
            if (c.sessions == 2) {
                EXPECT_EQ(ReadFile(root / "second.txt"), "second session\n");
            }

            // The copy: every session at its own address, byte for byte.
            const std::string copy = (box.Root() / ("copy-" + drive + ".iso")).string();
            r = On(drive, {"--yes", "copy", copy});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::string copied = ReadFile(copy);
            const std::string first = ReadFile(one);
            ASSERT_GE(copied.size(), first.size());
            EXPECT_TRUE(copied.compare(0, first.size(), first) == 0);
            if (c.sessions == 1) {
                EXPECT_EQ(copied.size(), first.size());
            } else {
                const std::string second = ReadFile(two);
                ASSERT_EQ(copied.size(), std::size_t(secondStart) * 2048 + second.size());
                EXPECT_TRUE(copied.compare(std::size_t(secondStart) * 2048, second.size(), second) == 0);
                // An independent reader sees the last session of the copy.
                const Result iso =
                    Tool(box, "isoinfo", {"-T", std::to_string(secondStart), "-i", copy, "-x", "/SECOND.TXT;1"});
                EXPECT_EQ(iso.out, "second session\n");
            }

            r = On(drive, {"verify"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;

            // Pressed: nothing can be written, with the program's messages.
            r = On(drive, {"--yes", "burn", "--volume", "More", (box.Root() / "src2").string()});
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.err.find("На диске имеется всего 0"), std::string::npos) << r.err;
            r = On(drive, {"write-image", one});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("Для записи ISO-образа необходим чистый диск."), std::string::npos) << r.err;
        }
        EXPECT_EQ(infoOf["0"], infoOf[reader]);
        EXPECT_EQ(lsOf["0"], lsOf[reader]);
    }
}

// Data after the file system (an appended partition of a hybrid image, or
// a writer's padding not counted in the volume size) belongs to the track:
// a copy runs to the track's end, from the table of contents where the drive
// does not answer READ TRACK INFORMATION, and is the disc byte for byte.
TEST_F(PressedDiscTest, ACopyRunsToTheTrackEndPastTheFileSystem) {
    std::string hybrid = ReadFile(one);
    const std::int64_t volume = Blocks(one);
    std::string appended(100 * 2048, '\0');
    for (std::size_t i = 0; i < appended.size(); ++i) appended[i] = char(i * 13 + i / 2048);
    hybrid += appended;
    const std::string image = (box.Root() / "hybrid.iso").string();
    std::ofstream(image, std::ios::binary) << hybrid;
    for (const char* media : {"cd-rom", "dvd-rom"}) {
        for (const std::string& drive : {reader, std::string("0")}) {
            SCOPED_TRACE(std::string(media) + (drive == reader ? " in the reader" : " in the recorder"));
            ASSERT_EQ(box.Vrec({"--drive", drive, "insert-image", image, "--media", media}).status, 0);
            const std::string copy = (box.Root() / ("copy-" + drive + media + ".iso")).string();
            const Result r = On(drive, {"copy", copy});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::string copied = ReadFile(copy);
            EXPECT_EQ(std::int64_t(copied.size()), volume * 2048 + std::int64_t(appended.size()));
            EXPECT_TRUE(copied == hybrid);
        }
    }
}

TEST_F(PressedDiscTest, UnreadableSectorsOfAPressedDisc) {
    const std::int64_t blocks = Blocks(one);
    ASSERT_EQ(box.Vrec({"--drive", reader, "insert-image", one, "--media", "dvd-rom"}).status, 0);
    const std::string last = std::to_string(blocks - 1);
    ASSERT_EQ(box.Vrec({"--drive", reader, "fault", "unreadable", last}).status, 0);

    // The read check names the sector that failed.
    Result r = On(reader, {"verify", "--retries", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Ошибка чтения сектора " + last), std::string::npos) << r.out;

    // The copy goes on with zeros and says how many.
    const std::string copy = (box.Root() / "copy.iso").string();
    r = On(reader, {"copy", copy});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Нечитаемых секторов: 1 из " + std::to_string(blocks)), std::string::npos) << r.err;
    EXPECT_EQ(std::int64_t(fs::file_size(copy)), blocks * 2048);

    // Not one sector readable: no copy, and no empty file reported as one.
    ASSERT_EQ(box.Vrec({"--drive", reader, "fault", "unreadable", "0-" + last}).status, 0);
    const std::string none = (box.Root() / "none.iso").string();
    r = On(reader, {"copy", none});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Не удалось прочитать ни одного сектора диска."), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(PressedDiscTest, DebugLinesOnlyWithDebug) {
    ASSERT_EQ(box.Vrec({"--drive", reader, "insert-image", one, "--media", "cd-rom"}).status, 0);
    const Result quiet = On(reader, {"info"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out.find("<<<"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.err.find("<<<"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.out.find("aaaa"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.err.find("aaaa"), std::string::npos) << quiet.err;
    const Result debug = On(reader, {"--debug", "info"});
    ASSERT_EQ(debug.status, 0);
    // The trace goes to standard error, and only there.
    EXPECT_NE(debug.err.find(">>> "), std::string::npos) << debug.err;
    EXPECT_EQ(debug.out.find("<<<"), std::string::npos) << debug.out;
    EXPECT_EQ(debug.out.find("aaaa"), std::string::npos) << debug.out;
}

// Copy and read check on every kind of medium: the copy is the image written,
// byte for byte, and a bad last sector is found and named.
TEST_F(PressedDiscTest, CopyAndVerifyOnEveryMedium) {
    const std::string image = one;
    const std::string bytes = ReadFile(image);
    const std::int64_t blocks = Blocks(image);
    for (const char* media : {"cd-r", "cd-rw", "dvd-r", "dvd-rw", "dvd-rw-seq", "dvd-ram", "dvd+r", "dvd+rw",
                              "dvd+r-dl", "bd-r", "bd-r-dl", "bd-re", "cd-rom", "dvd-rom", "bd-rom"}) {
        SCOPED_TRACE(media);
        const bool pressed = std::string(media).find("-rom") != std::string::npos;
        // A DVD-RW in restricted overwrite counts as written already and a
        // new DVD+RW is formatted by a project write only: they take a
        // project, not an image, and their copy is checked by a reader.
        const bool project = std::string(media) == "dvd-rw" || std::string(media) == "dvd+rw";
        if (pressed) {
            ASSERT_EQ(box.Vrec({"insert-image", image, "--media", media}).status, 0);
        } else if (project) {
            ASSERT_EQ(box.Vrec({"insert", media}).status, 0);
            const Result w =
                box.Cli({"--yes", "burn", "--no-verify", "--volume", "RW", (box.Root() / "src1").string()});
            ASSERT_EQ(w.status, 0) << w.out << w.err;
        } else {
            ASSERT_EQ(box.Vrec({"insert", media}).status, 0);
            const Result w = box.Cli({"--yes", "write-image", "--no-verify", image});
            ASSERT_EQ(w.status, 0) << w.out << w.err;
        }
        const std::string copy = (box.Root() / (std::string("copy-") + media + ".iso")).string();
        Result r = box.Cli({"copy", copy});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        if (project) {
            const Result pvd = Tool(box, "isoinfo", {"-d", "-i", copy});
            std::smatch m;
            ASSERT_TRUE(std::regex_search(pvd.out, m, std::regex("Volume size is: ([0-9]+)"))) << pvd.out;
            EXPECT_EQ(std::stoul(m[1]) * 2048, fs::file_size(copy));
            const Result file = Tool(box, "isoinfo", {"-i", copy, "-J", "-x", "/src1/data.bin;1"});
            EXPECT_TRUE(file.out == ReadFile(box.Root() / "src1" / "data.bin"));
            r = box.Cli({"verify"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            continue;
        }
        // The track holds the image; DVD and BD tracks are written in whole
        // blocks (16-sector ECC blocks, 32-sector writes and BD clusters), so
        // theirs may end with the zeros of the last block.
        const std::string copied = ReadFile(copy);
        ASSERT_GE(copied.size(), bytes.size());
        EXPECT_LT(copied.size(), bytes.size() + 32 * 2048);
        if (std::string(media).rfind("cd", 0) == 0) {
            EXPECT_EQ(copied.size(), bytes.size());
        }
        EXPECT_TRUE(copied.compare(0, bytes.size(), bytes) == 0);
        EXPECT_EQ(copied.find_first_not_of('\0', bytes.size()), std::string::npos);

        r = box.Cli({"verify"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(box.Vrec({"fault", "unreadable", std::to_string(blocks - 1)}).status, 0);
        r = box.Cli({"verify", "--retries", "0"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Ошибка чтения сектора " + std::to_string(blocks - 1)), std::string::npos) << r.out;
        ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);
    }
}

// A file recorded in several extents (as files of 4 GiB and more are) is one
// file for ls, extract and the check by content.
TEST_F(PressedDiscTest, AFileOfSeveralExtentsIsOneFile) {
    std::vector<testsupport::ExtentFile> files = {{"BIG.BIN;1", {2048, 4096, 1000}, {}}, {"SMALL.TXT;1", {7}, {}}};
    const std::string image = (box.Root() / "multi.iso").string();
    ASSERT_TRUE(testsupport::MakeMultiExtentImage(image, files, true));
    ASSERT_EQ(box.Vrec({"--drive", reader, "insert-image", image, "--media", "cd-rom"}).status, 0);
    Result r = On(reader, {"ls"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(" 7144  [0-9 :-]+  BIG\\.BIN\n"))) << r.out;
    const fs::path dest = box.Root() / "out";
    fs::create_directories(dest);
    r = On(reader, {"extract", "--path", "BIG.BIN", dest.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(dest / "BIG.BIN", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), files[0].content);
    box.WriteFile("same/BIG.BIN", files[0].content);
    box.WriteFile("same/SMALL.TXT", files[1].content);
    r = On(reader, {"verify", "--against", (box.Root() / "same" / "BIG.BIN").string(),
                    (box.Root() / "same" / "SMALL.TXT").string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string changed = files[0].content;
    changed[5000] ^= 1;  // in the last extent
    box.WriteFile("same/BIG.BIN", changed);
    r = On(reader, {"verify", "--against", (box.Root() / "same" / "BIG.BIN").string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("BIG.BIN"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace corvana::clitest
