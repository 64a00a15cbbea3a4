// What a burn would leave out is listed before anything is written, and the
// write goes on only with --yes; names that differ only in case are both
// written, read back with independent readers.
#include <gtest/gtest.h>

#include <sstream>

#include "CliRunner.h"
#include "support/Readers.h"

namespace corvana::clitest {
namespace {

// Each test gets its own Sandbox and an empty out folder to hold the images it builds.
class LeftOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        // Setup stops the test unless the virtual recorder accepts the "time instant" setting.
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        out = box.Root() / "out";
        fs::create_directories(out);
    }

    Sandbox box;
    fs::path out;
};

TEST_F(LeftOutTest, TheListComesFirstAndOnlyYesWritesWithoutThem) {
    const fs::path data = box.WriteFile("src/data/ok.txt", "kept\n").parent_path();
    // 116 characters plus ".txt" makes a 120-character name, which the burn must list as too long.
    const std::string longName = std::string(116, 'n') + ".txt";
    box.WriteFile("src/data/" + longName, "too long a name\n");
    const std::string image = (out / "a.iso").string();

    // The same refusal is checked for an image file and for the disc. Without --yes, each run must
    // exit non-zero, name the long file with its reason, ask the question, report "nothing
    // written" and print no success message.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"burn", "--image", image, data.string()}, {"burn", "--volume", "Disc", data.string()}}) {
        SCOPED_TRACE(args[1]);
        const Result r = box.Cli(args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find((data / longName).string() + ": слишком длинное имя"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Записать без них?"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Запись успешно завершена"), std::string::npos) << r.out;
    }
    // No image file is left behind, not even an empty one.
    EXPECT_FALSE(fs::exists(image));
    // The disc is still blank.
    const Result info = box.Cli({"info"});
    // Zero sessions shows that the refused disc burn did not touch the blank disc.
    EXPECT_NE(info.out.find("sessions:   0\n"), std::string::npos) << info.out;

    const Result r = box.Cli({"--yes", "burn", "--image", image, data.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The log records the question as answered yes because of --yes.
    EXPECT_NE(r.err.find("-> yes (--yes)"), std::string::npos) << r.err;
    const Result listing = Tool(box, "isoinfo", {"-J", "-f", "-i", image});
    // An empty listing is taken to mean isoinfo is missing, not that the image is empty.
    if (listing.out.empty()) CORVANA_READER_MISSING("isoinfo");
    // The exact listing proves the long-named file was left out and that the source folder keeps
    // its name at the top of the tree.
    EXPECT_EQ(listing.out, "/data\n/data/ok.txt;1\n");
}

TEST_F(LeftOutTest, NamesThatDifferOnlyInCaseAreBothWritten) {
    box.WriteFile("src/case/readme.txt", "lower\n");
    box.WriteFile("src/case/README.TXT", "UPPER\n");
    box.WriteFile("src/case/Docs/x.txt", "in Docs\n");
    box.WriteFile("src/case/docs/x.txt", "in docs\n");
    const std::string image = (out / "case.iso").string();
    // Names that differ only in case are not left out, so the question must not be asked at all.
    const Result r = box.Cli({"burn", "--image", image, (box.Root() / "src/case").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("Записать без них?"), std::string::npos) << r.err;

    const std::vector<std::pair<std::string, std::string>> files{{"/case/readme.txt", "lower\n"},
                                                                 {"/case/README.TXT", "UPPER\n"},
                                                                 {"/case/Docs/x.txt", "in Docs\n"},
                                                                 {"/case/docs/x.txt", "in docs\n"}};
    // isoinfo reads the Joliet tree.
    if (!fs::exists("/usr/bin/isoinfo")) CORVANA_READER_MISSING("isoinfo");
    // Each file is pulled out by its Joliet name with the ";1" version suffix that isoinfo
    // expects.
    for (const auto& [path, content] : files)
        EXPECT_EQ(Tool(box, "isoinfo", {"-i", image, "-J", "-x", path + ";1"}).out, content) << path;
    // The ISO 9660 names were made unique: four files, four distinct names.
    const Result iso = Tool(box, "isoinfo", {"-f", "-i", image});
    // Seven lines are /case, /case/Docs, /case/docs and the four files, so no two ISO 9660 names
    // were merged into one.
    EXPECT_EQ(std::count(iso.out.begin(), iso.out.end(), '\n'), 7) << iso.out;

    // 7z extracts by the Joliet names as well.
    if (!fs::exists("/usr/bin/7z")) CORVANA_READER_MISSING("7z");
    const fs::path unpacked = box.Root() / "unpacked";
    ASSERT_EQ(Tool(box, "7z", {"x", "-y", "-o" + unpacked.string(), image}).status, 0);
    // The leading slash is dropped so the path joins under the unpack folder and does not replace
    // it.
    for (const auto& [path, content] : files) EXPECT_EQ(ReadFile(unpacked / path.substr(1)), content) << path;
}

// Such names on a disc are two entries for the browser and for the next
// session too: continuing the disc keeps both, nothing is reported missing.
TEST_F(LeftOutTest, NamesThatDifferOnlyInCaseSurviveBrowsingAndContinuing) {
    box.WriteFile("src/case/readme.txt", "lower\n");
    box.WriteFile("src/case/README.TXT", "UPPER\n");
    box.WriteFile("src/case/Docs/x.txt", "in Docs\n");
    box.WriteFile("src/case/docs/x.txt", "in docs\n");
    box.WriteFile("src/more/next.txt", "next\n");
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    Result r = box.Cli({"burn", (box.Root() / "src/case").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    r = box.Cli({"ls"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The browser must show all four entries, not one entry per case-folded name.
    for (const char* path : {"case/readme.txt", "case/README.TXT", "case/Docs/x.txt", "case/docs/x.txt"})
        EXPECT_NE(r.out.find(path), std::string::npos) << path << "\n" << r.out;

    // The second burn adds a session on top of the first one.
    r = box.Cli({"burn", "--continue", (box.Root() / "src/more").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The scan keeps the last field of the last line starting with "  start:", which is the start
    // sector of the last session listed by info.
    const std::string start = [&] {
        const std::string info = box.Cli({"info"}).out;
        std::string last;
        std::istringstream lines(info);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  start:", 0) == 0) last = line.substr(line.find_last_of(' ') + 1);
        return last;
    }();
    ASSERT_NE(start, "0");
    if (!fs::exists("/usr/bin/isoinfo")) CORVANA_READER_MISSING("isoinfo");
    const std::vector<std::pair<std::string, std::string>> files{{"/case/readme.txt", "lower\n"},
                                                                 {"/case/README.TXT", "UPPER\n"},
                                                                 {"/case/Docs/x.txt", "in Docs\n"},
                                                                 {"/case/docs/x.txt", "in docs\n"},
                                                                 {"/more/next.txt", "next\n"}};
    // Reading the tree at the last session's start shows that the continued session still refers
    // to all four case-variant files of the first session as well as next.txt.
    for (const auto& [path, content] : files)
        EXPECT_EQ(Tool(box, "isoinfo", {"-T", start, "-i", box.DiscImage(), "-J", "-x", path + ";1"}).out, content)
            << path;
}

}  // namespace
}  // namespace corvana::clitest

namespace corvana::clitest {
namespace {

// Entries of a project file that are missing or no regular files, and files
// of /proc, are left out like everything else: listed, and written without
// them only with --yes.
TEST_F(LeftOutTest, ProjectFileEntriesNotTakenAreAskedAbout) {
    const fs::path kept = box.WriteFile("src/kept.txt", "kept\n");
    // The project has CRLF line endings. The expected listing shows that the "0Docs" line gives
    // the folder Docs. Of the four "1" entries, only kept.txt is taken; the others are a missing
    // path, a device and a file of /proc.
    const fs::path project =
        box.WriteFile("p.cvp", "=Corvana project=\r\n[P]\r\n0Docs\r\n1\t" + kept.string() + "\r\n1\t" +
                                   (box.Root() / "gone.txt").string() + "\r\n1\t/dev/null\r\n1\t/proc/self/status\r\n");
    const std::string image = (out / "p.iso").string();
    Result r = box.Cli({"burn", "--image", image, "--project", project.string()});
    EXPECT_NE(r.status, 0);
    // Each entry that is not taken is listed with its own reason before anything is written.
    EXPECT_NE(r.err.find((box.Root() / "gone.txt").string() + ": файл не найден"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/dev/null: не обычный файл"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/proc/self/status: файл системной файловой системы"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(image));

    r = box.Cli({"--yes", "burn", "--image", image, "--project", project.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Result listing = Tool(box, "isoinfo", {"-J", "-f", "-i", image});
    if (listing.out.empty()) CORVANA_READER_MISSING("isoinfo");
    // With --yes, only kept.txt remains under Docs.
    EXPECT_EQ(listing.out, "/Docs\n/Docs/kept.txt;1\n");
}

}  // namespace
}  // namespace corvana::clitest
