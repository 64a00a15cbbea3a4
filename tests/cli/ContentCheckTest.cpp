// The check by content and the checksum list, end to end on the virtual
// recorder, per medium: a clean burn passes both checks; a drive that stores
// wrong data passes the sector check and fails the content check, which
// names the file; a source changed after the write differs; sha256sum -c
// accepts the list of the extracted session.
#include <gtest/gtest.h>

#include "CliRunner.h"
#include "support/Readers.h"

namespace corvana::clitest {
namespace {

class ContentCheckTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        ASSERT_EQ(box.Vrec({"insert", GetParam()}).status, 0);
        note = box.WriteFile("src/docs/note.txt", "the first line\n");
        box.WriteFile("src/docs/README", "no extension\n");
        box.WriteFile("src/docs/empty.dat", "");
        // 1 MiB: the data of LBA 300 (past the directories) lies in it.
        std::string big(1 << 20, '\0');
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('A' + (i * 7 + i / 4096) % 26);
        box.WriteFile("src/big.bin", big);
        docs = box.Root() / "src" / "docs";
        bigFile = box.Root() / "src" / "big.bin";
    }

    Result Burn(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"burn", "--volume", "Checked", "--verify", "--verify-content"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(docs.string());
        args.push_back(bigFile.string());
        return box.Cli(args);
    }
    Result Against() { return box.Cli({"verify", "--against", docs.string(), bigFile.string()}); }

    Sandbox box;
    fs::path note, docs, bigFile;
};

TEST_P(ContentCheckTest, ACleanBurnPassesBothChecksAndCarriesItsList) {
    Result r = Burn({"--checksums"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Проверка содержимого успешно завершена: файлов 4"), std::string::npos) << r.out;

    r = box.Cli({"verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = Against();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("checked 4 files, 1048604 bytes"), std::string::npos) << r.out;
    r = box.Cli({"verify", "--checksums"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("checked 4 files"), std::string::npos) << r.out;

    // An independent reader extracts the session; sha256sum accepts the list.
    const fs::path extracted = box.Root() / "extracted";
    fs::create_directories(extracted);
    const Result x = Tool(box, "7z", {"x", "-y", "-o" + extracted.string(), box.DiscImage()});
    if (x.status < 0) CORVANA_READER_MISSING("7z");
    ASSERT_EQ(x.status, 0) << x.out << x.err;
    fs::path list;
    for (const auto& e : fs::directory_iterator(extracted))
        if (e.path().filename().string().rfind("SHA256SUMS", 0) == 0) list = e.path();
    ASSERT_FALSE(list.empty()) << "no SHA256SUMS at the root";
    const std::string text = ReadFile(list);
    EXPECT_NE(text.find("  docs/README\n"), std::string::npos) << text;
    EXPECT_NE(text.find("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  docs/empty.dat\n"),
              std::string::npos)
        << text;
    box.SetWorkDir(extracted);
    const Result sums = Tool(box, "sha256sum", {"--strict", "-c", list.filename().string()});
    box.SetWorkDir({});
    EXPECT_EQ(sums.status, 0) << sums.out << sums.err << text;
    EXPECT_NE(sums.out.find("big.bin: OK"), std::string::npos) << sums.out;

    // A source changed after the write: the disc no longer holds it.
    box.WriteFile("src/docs/note.txt", "the first LINE\n");
    r = Against();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Отличается: docs/note.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("big.bin"), std::string::npos) << r.err;
    // What the disc carries is still what was written.
    EXPECT_EQ(box.Cli({"verify", "--checksums"}).status, 0);
    // A file that is gone from the session, and one that is new in the source.
    fs::remove(note);
    box.WriteFile("src/docs/new.txt", "added later\n");
    r = Against();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Нет на диске: docs/new.txt"), std::string::npos) << r.err;
}

TEST_P(ContentCheckTest, WrongDataPassesTheSectorCheckAndFailsTheContentCheck) {
    ASSERT_EQ(box.Vrec({"fault", "wrong-data", "300-301"}).status, 0);
    Result r = Burn({"--checksums"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Отличается: big.bin"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("note.txt"), std::string::npos) << r.err;

    r = box.Cli({"verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = Against();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Отличается: big.bin"), std::string::npos) << r.err;
    // The list was taken from the data sent, not from what the drive stored.
    r = box.Cli({"verify", "--checksums"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Отличается: big.bin"), std::string::npos) << r.err;
}

TEST_P(ContentCheckTest, AnUnreadableFileIsNamed) {
    ASSERT_EQ(Burn({}).status, 0);
    ASSERT_EQ(box.Vrec({"fault", "unreadable", "300"}).status, 0);
    const Result r = Against();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Не прочитан: big.bin"), std::string::npos) << r.err;
    // No list was written: the check by list says so.
    const Result list = box.Cli({"verify", "--checksums"});
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find("нет списка контрольных сумм SHA256SUMS"), std::string::npos) << list.err;
}

std::string MediaName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name) c = c == '+' ? 'p' : c == '-' ? '_' : c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Media, ContentCheckTest, ::testing::Values("cd-r", "dvd-r", "dvd+rw", "bd-r"), MediaName);

TEST(ContentCheckOptions, UsageErrors) {
    Sandbox box;
    EXPECT_EQ(box.Cli({"verify", "--against"}).status, 2);
    EXPECT_EQ(box.Cli({"verify", "--against", "x", "--retries", "2"}).status, 2);
    EXPECT_EQ(box.Cli({"verify", "x"}).status, 2);
    // A list is made only with Joliet names.
    box.Vrec({"time", "instant"});
    const fs::path file = box.WriteFile("src/a.txt", "a");
    const Result r = box.Cli({"burn", "--iso9660-only", "--checksums", file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("только вместе с именами Joliet"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace corvana::clitest
