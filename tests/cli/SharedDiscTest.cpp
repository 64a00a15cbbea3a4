// A CD shared with another burning program: Corvana writes the first session,
// xorriso appends a second with POSIX (Rock Ridge) names only and no Joliet
// tree, Corvana appends a third. Every reader sees the second session's
// names, modes, dates and links intact in the third, names longer than a
// Joliet record holds as well (Joliet gets them cut to fit).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "CliRunner.h"
#include "support/Readers.h"

namespace corvana::clitest {
namespace {

constexpr std::int64_t k1999 = 928238400;  // 1999-06-01 12:00:00 UTC

using testsupport::Lines;

class SharedDiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        box.WriteFile("one/first.txt", "first session\n");
        // The other program's files: names Joliet would cut or that only
        // Rock Ridge keeps as they are, a script, a link, a file without a dot.
        const fs::path script = box.WriteFile("two/Tools/run.sh", "#!/bin/sh\necho hi\n");
        ::chmod(script.c_str(), 0750);
        const timespec times[2] = {{k1999, 0}, {k1999, 0}};
        ::utimensat(AT_FDCWD, script.c_str(), times, 0);
        box.WriteFile("two/" + longName, "long\n");
        box.WriteFile("two/Папка второй сессии/Отчёт за квартал.txt", "report\n");
        box.WriteFile("two/Tools/README", "readme\n");
        box.WriteFile("two/a;b.txt", "semicolon\n");
        box.WriteFile("two/" + longAscii, "two hundred bytes\n");
        box.WriteFile("two/" + longCyrillic, "cyrillic\n");
        fs::create_symlink("Tools/run.sh", box.Root() / "two" / "latest");
        box.WriteFile("three/third.txt", "third session\n");
    }

    // The start of the disc's last session, from the info command.
    std::string LastSessionStart() {
        const Result info = box.Cli({"info"});
        const std::size_t at = info.out.rfind("start:        ");
        EXPECT_NE(at, std::string::npos) << info.out;
        const std::string rest = info.out.substr(at + 14);
        return rest.substr(0, rest.find('\n'));
    }

    Sandbox box;
    const std::string longName = std::string(80, 'L') + " with Mixed Case.data";
    // Longer than a name the user may add: 200 bytes, and 120 characters (236 bytes).
    const std::string longAscii = std::string(196, 'A') + ".txt";
    const std::string longCyrillic = [] {
        std::string s;
        for (int i = 0; i < 116; ++i) s += "Ж";
        return s + ".txt";
    }();
    // Their Joliet names: 108 characters, the extension kept.
    const std::string jolietAscii = std::string(104, 'A') + ".txt";
    const std::string jolietCyrillic = longCyrillic.substr(0, 104 * 2) + ".txt";
};

TEST_F(SharedDiscTest, TheOtherProgramsNamesSurviveTheNextSession) {
    for (const char* tool : {"/usr/bin/xorriso", "/usr/bin/isoinfo", "/usr/bin/7z"})
        if (!fs::exists(tool)) CORVANA_READER_MISSING(tool);
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    Result r = box.Cli({"burn", "--volume", "One", (box.Root() / "one").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The second session, as xorriso appends it: Rock Ridge, no Joliet.
    r = box.Vrec({"append-session", "--msinfo"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string msinfo = r.out.substr(0, r.out.find('\n'));
    const std::string two = (box.Root() / "two.iso").string();
    r = Tool(box, "xorriso",
             {"-as", "mkisofs", "-quiet", "-R", "-V", "TWO", "-C", msinfo, "-M", box.DiscImage(), "-o", two,
              (box.Root() / "two").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = box.Vrec({"append-session", two});
    ASSERT_EQ(r.status, 0) << r.err;
    const Result isoinfo2 = Tool(box, "isoinfo", {"-d", "-T", LastSessionStart(), "-i", box.DiscImage()});
    EXPECT_NE(isoinfo2.out.find("NO Joliet present"), std::string::npos) << isoinfo2.out;

    // The third session, Corvana's again.
    r = box.Cli({"burn", "--volume", "Three", (box.Root() / "three").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string start = LastSessionStart();

    const std::vector<std::string> names = {
        "/one/first.txt", "/three/third.txt", "/" + longName, "/Tools/run.sh",
        "/Tools/README",  "/a;b.txt",         "/latest",      "/Папка второй сессии/Отчёт за квартал.txt",
        "/" + longAscii,  "/" + longCyrillic};

    // xorriso: the Rock Ridge tree of the third session, names, modes, dates, link.
    r = Tool(box, "xorriso",
             {"-report_about", "WARNING", "-load", "sbsector", start, "-indev", box.DiscImage(), "-find", "/", "-exec",
              "lsdl"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> lines;
    for (const std::string& line : Lines(r.out)) {
        const auto q = line.find('\'');
        if (q != std::string::npos) lines[line.substr(q + 1, line.find('\'', q + 1) - q - 1)] = line;
    }
    for (const std::string& name : names) EXPECT_TRUE(lines.count(name)) << name << "\n" << r.out;
    EXPECT_EQ(lines["/Tools/run.sh"].substr(0, 10), "-rwxr-x---") << lines["/Tools/run.sh"];
    EXPECT_NE(lines["/Tools/run.sh"].find("Jun  1  1999"), std::string::npos) << lines["/Tools/run.sh"];
    EXPECT_NE(lines["/latest"].find("-> 'Tools/run.sh'"), std::string::npos) << lines["/latest"];
    EXPECT_EQ(lines["/three/third.txt"].substr(0, 10), "-r--r--r--") << lines["/three/third.txt"];  // portable, new

    // xorriso reads the data under the long names whole.
    for (const auto& [name, content] :
         {std::pair(longAscii, "two hundred bytes\n"), std::pair(longCyrillic, "cyrillic\n")}) {
        const fs::path out = box.Root() / "extracted";
        r = Tool(box, "xorriso",
                 {"-report_about", "WARNING", "-load", "sbsector", start, "-indev", box.DiscImage(), "-osirrox", "on",
                  "-extract", "/" + name, out.string()});
        ASSERT_EQ(r.status, 0) << name << r.err;
        std::ifstream in(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << name;
        fs::remove(out);
    }

    // isoinfo: the Rock Ridge names, and the Joliet tree names the second
    // session's files as the other program did (Joliet keeps the ";"), the
    // long ones cut to fit (isoinfo spells Ж as B6h of ISO 8859-5).
    r = Tool(box, "isoinfo", {"-R", "-f", "-T", start, "-i", box.DiscImage()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rockRidgeLines = Lines(r.out);
    const std::set<std::string> rockRidge(rockRidgeLines.begin(), rockRidgeLines.end());
    for (const std::string& name :
         {"/" + longName, std::string("/Tools/README"), std::string("/a;b.txt"), "/" + longAscii, "/" + longCyrillic})
        EXPECT_TRUE(rockRidge.count(name)) << name << "\n" << r.out;
    r = Tool(box, "isoinfo", {"-J", "-j", "iso8859-5", "-f", "-T", start, "-i", box.DiscImage()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> joliet;
    for (std::string line : Lines(r.out)) joliet.insert(line.substr(0, line.rfind(";1")));
    for (const std::string& name :
         {"/" + longName, std::string("/Tools/README."), std::string("/Tools/run.sh"), std::string("/a_b.txt"),
          std::string("/three/third.txt"), "/" + jolietAscii, "/" + std::string(104, '\xB6') + ".txt"})
        EXPECT_TRUE(joliet.count(name)) << name << "\n" << r.out;

    // 7z reads the Joliet tree of the volume at sector 16: a copy of the disc
    // whose first descriptors are the third session's.
    const std::string copy = (box.Root() / "third-view.iso").string();
    fs::copy_file(box.DiscImage(), copy);
    {
        std::ifstream in(copy, std::ios::binary);
        std::fstream out(copy, std::ios::binary | std::ios::in | std::ios::out);
        std::string sector(2048, '\0');
        for (int i = 0; i < 8; ++i) {
            in.seekg(std::streamoff((std::stoll(start) + 16 + i) * 2048));
            in.read(sector.data(), 2048);
            out.seekp(std::streamoff((16 + i) * 2048));
            out.write(sector.data(), 2048);
            if (std::uint8_t(sector[0]) == 0xFF) break;
        }
    }
    r = Tool(box, "7z", {"l", "-slt", copy});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const std::string& name : {std::string("Path = ") + longName, std::string("Path = Папка второй сессии"),
                                    std::string("Path = Tools/README"), std::string("Path = three/third.txt")})
        EXPECT_NE(r.out.find(name + "\n"), std::string::npos) << name << "\n" << r.out;
    r = Tool(box, "7z", {"x", "-so", copy, "Папка второй сессии/Отчёт за квартал.txt"});
    EXPECT_EQ(r.out, "report\n");
    // 7z takes the Joliet names, and of Rock Ridge it reads no continuation
    // area, where a long name goes on: it has the cut names, and the data.
    r = Tool(box, "7z", {"x", "-so", copy, jolietAscii});
    EXPECT_EQ(r.out, "two hundred bytes\n");
    r = Tool(box, "7z", {"x", "-so", copy, jolietCyrillic});
    EXPECT_EQ(r.out, "cyrillic\n");

    // Our own ls of the third session: the POSIX names, the link.
    r = box.Cli({"ls"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& name : names) EXPECT_NE(r.out.find(name.substr(1)), std::string::npos) << name << r.out;
    EXPECT_NE(r.out.find("latest -> Tools/run.sh"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("README."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace corvana::clitest
