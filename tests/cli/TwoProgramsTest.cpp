// Two programs on one virtual recorder in real time: a burn runs, and every
// other command started meanwhile, reaching the drive through another
// spelling of its folder, says the drive is busy and leaves the burn alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include "CliRunner.h"

namespace corvana::clitest {
namespace {

constexpr const char* kBusy = "Привод занят";

// Whether the program still runs, without reaping it.
bool Running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

TEST(TwoPrograms, ARunningBurnIsLeftAloneAndEveryOtherCommandSaysTheDriveIsBusy) {
    Sandbox box;
    const fs::path image = box.Root() / "small.iso";
    const fs::path docs = box.WriteFile("docs/a.txt", "a file\n").parent_path();
    ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
    ASSERT_EQ(box.Cli({"burn", "--image", image.string(), docs.string()}).status, 0);
    ASSERT_EQ(box.Vrec({"insert", "dvd+r"}).status, 0);
    // At the slowest speed this burn lasts about ten seconds.
    std::string payload(1500 * 1000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 23);
    const fs::path big = box.WriteFile("big/big.bin", payload);
    ASSERT_EQ(box.Vrec({"time", "realtime"}).status, 0);
    box.UnsetEnv("CORVANA_ENGINE_CLOCK");

    const pid_t burn = box.Start(box.Bin("corvana-cli"), {"--aspi", box.Plugin().string(), "--yes", "burn", "--speed",
                                                          "2.4X", "--no-verify", "--volume", "Big", big.string()});
    const fs::path burnOut = box.LastOutPath(), burnErr = box.LastErrPath();

    // Other spellings of the same drive folder: a trailing slash, "..", and
    // the default folder under another XDG_DATA_HOME that leads there.
    const fs::path vrec = box.Root() / "vrec";
    fs::create_directories(box.Root() / "data2" / "corvana");
    fs::create_directory_symlink(vrec, box.Root() / "data2" / "corvana" / "vrec");
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {"CORVANA_VREC_DIR", vrec.string() + "/"},
        {"CORVANA_VREC_DIR", (box.Root() / "data" / ".." / "vrec").string()},
        {"XDG_DATA_HOME", (box.Root() / "data2").string()},
    };
    auto spell = [&](std::size_t i) {
        const auto& [name, value] = spellings[i % spellings.size()];
        box.UnsetEnv("CORVANA_VREC_DIR");
        box.SetEnv("XDG_DATA_HOME", (box.Root() / "data").string());
        box.SetEnv(name, value);
    };

    // Until the burn holds the drive, "info" may still read the blank disc.
    Result r;
    for (int tries = 0; tries < 200 && Running(burn); ++tries) {
        spell(0);
        r = box.Cli({"info"});
        if (r.status != 0 && (r.out + r.err).find(kBusy) != std::string::npos) break;
    }
    ASSERT_NE((r.out + r.err).find(kBusy), std::string::npos)
        << "the burn never held the drive\n"
        << r.out << r.err << ReadFile(burnOut) << ReadFile(burnErr);

    const std::vector<std::vector<std::string>> others = {
        {"info"},
        {"ls"},
        {"--yes", "blank"},
        {"--yes", "write-image", image.string()},
        {"--yes", "burn", "--no-verify", docs.string()},
        {"verify"},
        {"verify", "--against", docs.string()},
        {"copy", (box.Root() / "copy.iso").string()},
        {"eject"},
    };
    for (std::size_t i = 0; i < others.size(); ++i) {
        // On a slow machine (sanitizers) the burn may end first, or while a
        // command starts: that command may then rightly succeed.
        if (!Running(burn)) break;
        spell(i);
        r = box.Cli(others[i]);
        if (r.status == 0 && !Running(burn)) break;
        EXPECT_NE(r.status, 0) << others[i].back();
        EXPECT_NE((r.out + r.err).find(kBusy), std::string::npos) << others[i].back() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("незакрытая сессия"), std::string::npos) << r.out;
    }

    const Result burned = box.Wait(burn, burnOut, burnErr);
    EXPECT_EQ(burned.status, 0) << burned.out << burned.err;
    EXPECT_NE(burned.out.find("Запись успешно завершена"), std::string::npos) << burned.out;
    box.UnsetEnv("XDG_DATA_HOME");
    box.SetEnv("CORVANA_VREC_DIR", vrec.string());
    EXPECT_TRUE(Tool(box, "isoinfo", {"-i", box.DiscImage(), "-J", "-x", "/big.bin;1"}).out == payload);
}

}  // namespace
}  // namespace corvana::clitest
