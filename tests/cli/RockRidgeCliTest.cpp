// burn --image of a Linux user's folder: the ISO 9660 tree carries Rock Ridge
// (names whole, the script executable, its date), portable owners unless
// asked otherwise, and none at all with --no-rock-ridge.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "CliRunner.h"
#include "support/Readers.h"

namespace corvana::clitest {
namespace {

// Fixture that builds src/work with an executable script dated by the existing timestamp comment,
// a 90-character file name and a subfolder holding notes.txt. It records the script's real owner,
// so tests can compare images against what is on disk.
class RockRidgeCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        const fs::path script = box.WriteFile("src/work/run.sh", "#!/bin/sh\necho hi\n");
        ::chmod(script.c_str(), 0755);
        const timespec times[2] = {{928238400, 0}, {928238400, 0}};  // 1999-06-01 12:00 UTC
        ::utimensat(AT_FDCWD, script.c_str(), times, 0);
        // Root can give the script another owner, which shows that the owner is taken.
        if (::getuid() == 0) {
            ASSERT_EQ(::chown(script.c_str(), 1234, 5678), 0);
        }
        // The owner is read back after the optional chown, so it matches either case: 1234 5678 as
        // root, otherwise the running user's own uid and gid.
        struct stat st {};
        ::stat(script.c_str(), &st);
        owner = std::to_string(st.st_uid) + " " + std::to_string(st.st_gid);
        box.WriteFile("src/work/" + longName, "x\n");
        box.WriteFile("src/work/" + folder + "/notes.txt", "notes\n");
        work = box.Root() / "src" / "work";
    }

    // path -> the line xorriso lists for it
    std::map<std::string, std::string> List(const fs::path& image) {
        // lsdl prints one ls-style line per node, with the path in single quotes after the mode,
        // link count, uid and gid fields.
        const Result r =
            Tool(box, "xorriso", {"-report_about", "WARNING", "-indev", image.string(), "-find", "/", "-exec", "lsdl"});
        std::map<std::string, std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            // The key is the text between the first quote and the next one. For example,
            // "-r-xr-xr-x 1 0 0 ... '/work/run.sh'" is stored under /work/run.sh. Lines without a
            // quote are dropped, and a repeated path keeps its last line.
            const auto q = line.find('\'');
            if (q != std::string::npos) lines[line.substr(q + 1, line.find('\'', q + 1) - q - 1)] = line;
        }
        return lines;
    }

    // "uid gid" of a line of xorriso's listing
    static std::string Owner(const std::string& line) {
        std::istringstream fields(line);
        std::string mode, links, uid, gid;
        // Whitespace-separated fields, so "-rwxr-xr-x 1 1234 5678 ..." gives "1234 5678".
        fields >> mode >> links >> uid >> gid;
        return uid + " " + gid;
    }

    Sandbox box;
    fs::path work;
    std::string owner;
    // 86 letters plus ".txt" make 90 characters, which only come back whole if the image keeps
    // full names.
    const std::string longName = std::string(86, 'l') + ".txt";
    const std::string folder = "Папка с очень длинным русским именем для проверки";
};

TEST_F(RockRidgeCliTest, OwnersPortableByDefaultAsOnDiskWhenAskedNoneWhenOff) {
    if (!fs::exists("/usr/bin/xorriso")) CORVANA_READER_MISSING("xorriso");
    // One source tree is burned three ways, so each listing differs from the others only by the
    // option used.
    const fs::path portable = box.Root() / "portable.iso", disk = box.Root() / "disk.iso", off = box.Root() / "off.iso";
    Result r = box.Cli({"burn", "--image", portable.string(), "--volume", "Work", work.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = box.Cli({"burn", "--image", disk.string(), "--owners", "disk", "--volume", "Work", work.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = box.Cli({"burn", "--image", off.string(), "--no-rock-ridge", "--volume", "Work", work.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    auto lines = List(portable);
    const std::string script = lines["/work/run.sh"];
    // With portable owners, write bits are dropped and owners become 0 0, but the execute bits set
    // in SetUp still show.
    EXPECT_EQ(script.substr(0, 10), "-r-xr-xr-x") << script;
    EXPECT_EQ(Owner(script), "0 0") << script;
    EXPECT_NE(script.find("Jun  1  1999"), std::string::npos) << script;
    EXPECT_EQ(lines["/work/" + longName].substr(0, 10), "-r--r--r--");
    EXPECT_EQ(lines["/work/" + folder].substr(0, 10), "dr-xr-xr-x");
    // The folder's own content must be present, not just its entry.
    EXPECT_TRUE(lines.count("/work/" + folder + "/notes.txt"));

    lines = List(disk);
    // With --owners disk, mode 0755 and the recorded owner pass through unchanged.
    EXPECT_EQ(lines["/work/run.sh"].substr(0, 10), "-rwxr-xr-x") << lines["/work/run.sh"];
    EXPECT_EQ(Owner(lines["/work/run.sh"]), owner) << lines["/work/run.sh"];

    const Result info = Tool(box, "isoinfo", {"-d", "-i", off.string()});
    // With --no-rock-ridge, the image carries no Rock Ridge at all, as isoinfo reports.
    EXPECT_NE(info.out.find("NO Rock Ridge present"), std::string::npos) << info.out;
    EXPECT_EQ(box.Cli({"burn", "--image", off.string(), "--owners", "root", work.string()}).status, 2);
}

// Links are followed unless --keep-links asks for them as links, a link to a
// folder then without the folder's content.
TEST_F(RockRidgeCliTest, LinksFollowedByDefaultKeptWhenAsked) {
    if (!fs::exists("/usr/bin/xorriso")) CORVANA_READER_MISSING("xorriso");
    // Both link targets are relative to work, so they resolve to the script and to the folder made
    // in SetUp.
    fs::create_symlink("run.sh", work / "latest");
    fs::create_symlink(folder, work / "docs");
    const fs::path followed = box.Root() / "followed.iso", kept = box.Root() / "kept.iso";
    Result r = box.Cli({"burn", "--image", followed.string(), "--volume", "Work", work.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = box.Cli({"burn", "--image", kept.string(), "--keep-links", "--volume", "Work", work.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    auto lines = List(followed);
    // A followed link becomes a copy of its target, with the script's portable mode rather than a
    // link mode.
    EXPECT_EQ(lines["/work/latest"].substr(0, 10), "-r-xr-xr-x") << lines["/work/latest"];
    // The folder is followed too, so its notes appear a second time under docs.
    EXPECT_TRUE(lines.count("/work/docs/notes.txt"));

    lines = List(kept);
    EXPECT_EQ(lines["/work/latest"].substr(0, 10), "lrwxrwxrwx") << lines["/work/latest"];
    EXPECT_NE(lines["/work/latest"].find("-> 'run.sh'"), std::string::npos) << lines["/work/latest"];
    EXPECT_NE(lines["/work/docs"].find("-> '" + folder + "'"), std::string::npos) << lines["/work/docs"];
    // A kept link to a folder carries nothing beneath it, while the real folder keeps its notes.
    EXPECT_FALSE(lines.count("/work/docs/notes.txt"));
    EXPECT_TRUE(lines.count("/work/" + folder + "/notes.txt"));

    // isoinfo -R and bsdtar read the same links.
    if (!fs::exists("/usr/bin/isoinfo")) CORVANA_READER_MISSING("isoinfo");
    const Result iso = Tool(box, "isoinfo", {"-R", "-l", "-i", kept.string()});
    EXPECT_NE(iso.out.find("latest -> run.sh"), std::string::npos) << iso.out;
    EXPECT_NE(iso.out.find("docs -> " + folder), std::string::npos) << iso.out;
    if (!fs::exists("/usr/bin/bsdtar")) CORVANA_READER_MISSING("bsdtar");
    const Result tar = Tool(box, "bsdtar", {"-tvf", kept.string()});
    EXPECT_NE(tar.out.find("work/latest -> run.sh"), std::string::npos) << tar.out;
    EXPECT_NE(tar.out.find("work/docs -> " + folder), std::string::npos) << tar.out;
}

}  // namespace
}  // namespace corvana::clitest

namespace corvana::clitest {
namespace {

// A disc of a tree deeper than ISO 9660's eight levels, continued: the new
// session reads the first back in its true shape and moves the deep folder
// again, into one relocation folder; the disc's listing and xorriso see every
// file in its place.
TEST_F(RockRidgeCliTest, DeepTreeContinuedOnADisc) {
    std::string deep = "/deep";
    // Builds /deep/l1/…/l11, which is twelve folder levels from the disc root and so deeper than
    // ISO 9660's eight.
    for (int i = 1; i <= 11; ++i) deep += "/l" + std::to_string(i);
    box.WriteFile("src" + deep + "/bottom.txt", "bottom\n");
    box.WriteFile("src/more/next.txt", "next\n");
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    // Burning src/deep places it on the disc as /deep, matching the paths checked below.
    Result r = box.Cli({"burn", (box.Root() / "src/deep").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = box.Cli({"burn", "--continue", (box.Root() / "src/more").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    r = box.Cli({"ls"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The leading slash is dropped because the ls output is matched without it.
    EXPECT_NE(r.out.find(deep.substr(1) + "/bottom.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("more/next.txt"), std::string::npos) << r.out;
    // The relocation folder is not shown by ls, although xorriso finds it below.
    EXPECT_EQ(r.out.find("rr_moved"), std::string::npos) << r.out;

    if (!fs::exists("/usr/bin/xorriso")) CORVANA_READER_MISSING("xorriso");
    std::string start;
    std::istringstream info(box.Cli({"info"}).out);
    for (std::string line; std::getline(info, line);)
        if (line.rfind("  start:", 0) == 0) start = line.substr(line.find_last_of(' ') + 1);
    ASSERT_NE(start, "0");
    const auto find = [&](const std::string& name) {
        const Result x = Tool(box, "xorriso",
                              {"-report_about", "WARNING", "-load", "sbsector", start, "-indev", box.DiscImage(),
                               "-find", "/", "-name", name});
        std::vector<std::string> paths;
        std::istringstream lines(x.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.front() == '\'') paths.push_back(line);
        return paths;
    };
    EXPECT_EQ(find("bottom.txt"), std::vector<std::string>{"'" + deep + "/bottom.txt'"});
    EXPECT_EQ(find("next.txt"), std::vector<std::string>{"'/more/next.txt'"});
    // Exactly one relocation folder exists in the new session, with the deep tree still seen at
    // its true path.
    EXPECT_EQ(find("*rr_moved*"), std::vector<std::string>{"'/.rr_moved'"});
}

}  // namespace
}  // namespace corvana::clitest
