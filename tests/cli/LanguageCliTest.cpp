// corvana-cli speaks English only when the user's message locale is English.
#include <gtest/gtest.h>

#include "CliRunner.h"

namespace corvana::clitest {
namespace {

TEST(CliLanguageTest, MessagesFollowTheLocale) {
    Sandbox box;
    ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
    const fs::path docs = box.WriteFile("docs/a.txt", "text\n").parent_path();
    const struct {
        std::map<std::string, std::string> env;  // besides an empty environment
        bool english;
    } cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, true},
        {{{"LANG", "ru_RU.UTF-8"}}, false},
        {{}, false},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, true},
        {{{"LANGUAGE", "en_US:ru"}, {"LANG", "C.UTF-8"}}, true},
        {{{"CORVANA_LANG", "ru"}, {"LANG", "en_US.UTF-8"}}, false},
    };
    for (const auto& c : cases) {
        std::string described;
        // All five variables are cleared before each case so none leaks into the next; without
        // this, case six would still carry LANGUAGE=en_US:ru from case five.
        for (const char* name : {"LANG", "LC_ALL", "LANGUAGE", "LC_MESSAGES", "CORVANA_LANG"}) box.UnsetEnv(name);
        for (const auto& [k, v] : c.env) {
            box.SetEnv(k, v);
            described += k + "=" + v + " ";
        }
        // A message of the program with the engine's text in it: the drive refuses the write.
        ASSERT_EQ(box.Vrec({"fault", "fail", "2A", "03/0C/00"}).status, 0);
        const Result failed = box.Cli({"burn", docs.string()});
        EXPECT_EQ(failed.status, 1) << described;
        // The program's "Error:" prefix and the engine's "Write error" are checked as one string,
        // so a mix of languages fails the match.
        const std::string writeError = c.english ? "Error: Write error" : "Ошибка: Ошибка записи";
        EXPECT_NE(failed.err.find(writeError), std::string::npos) << described << "\n" << failed.err;
        // The fault is cleared so the second command, and the next case, run against a drive that
        // accepts writes.
        ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);

        // A message of the application model alone.
        const Result noBoot = box.Cli({"burn", "--boot", (box.Root() / "missing.img").string(), docs.string()});
        EXPECT_EQ(noBoot.status, 1) << described;
        const std::string cannotOpen = c.english ? "Cannot open the file \"" : "Не удается открыть файл \"";
        EXPECT_NE(noBoot.err.find(cannotOpen), std::string::npos) << described << "\n" << noBoot.err;
        // The other language's word for "error" must not appear anywhere on stderr, so a
        // half-translated message fails the case.
        EXPECT_EQ(noBoot.err.find(c.english ? "Ошибка" : "Error"), std::string::npos) << described << "\n"
                                                                                      << noBoot.err;
    }
}

}  // namespace
}  // namespace corvana::clitest
