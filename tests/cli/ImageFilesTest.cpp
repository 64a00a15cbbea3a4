// Image files on both sides of a write: `burn --image` never replaces what
// the user did not agree to replace, nor anything but a regular file, and a
// failed write leaves the old file; `write-image` writes only a regular file
// that fits the disc and holds an ISO 9660 volume (or is confirmed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CliRunner.h"

namespace corvana::clitest {
namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        docs = box.WriteFile("src/docs/a.txt", "hello\n").parent_path();
        out = box.Root() / "out";
        fs::create_directories(out);
    }
    // Files in the output folder, hidden temporary ones included.
    std::vector<std::string> OutFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Sandbox box;
    fs::path docs, out;
};

TEST_F(ImageFilesTest, AnExistingImageIsReplacedOnlyWhenAskedAndOnlyWhole) {
    const fs::path target = box.WriteFile("out/backup.iso", "old image");
    Result r = box.Cli({"burn", "--image", target.string(), docs.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("уже существует"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(target), "old image");

    // Agreed: the new image takes its place, and no temporary file is left.
    r = box.Cli({"--yes", "burn", "--image", target.string(), "--volume", "New", docs.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"backup.iso"});
    const Result pvd = Tool(box, "isoinfo", {"-d", "-i", target.string()});
    EXPECT_NE(pvd.out.find("Volume id: NEW"), std::string::npos) << pvd.out;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // the permissions of the file replaced
}

TEST_F(ImageFilesTest, OnlyRegularFilesAreImageTargets) {
    const fs::path folder = out / "folder.iso";
    fs::create_directories(folder);
    const fs::path fifo = out / "fifo.iso";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path toDevice = out / "null.iso";
    fs::create_symlink("/dev/null", toDevice);
    const fs::path real = box.WriteFile("elsewhere/real.iso", "kept");
    const fs::path toFile = out / "link.iso";
    fs::create_symlink(real, toFile);

    struct Case {
        fs::path target;
        std::vector<std::string> global;
        const char* message;
    };
    for (const Case& c :
         {Case{folder, {"--yes"}, "это не обычный файл"}, Case{fifo, {"--yes"}, "это не обычный файл"},
          Case{toDevice, {"--yes"}, "это не обычный файл"}, Case{"/dev/null", {"--yes"}, "это не обычный файл"},
          Case{toFile, {}, "символическая ссылка на"}}) {
        SCOPED_TRACE(c.target.string());
        std::vector<std::string> args = c.global;
        for (const std::string& a : {std::string("burn"), std::string("--image"), c.target.string(), docs.string()})
            args.push_back(a);
        const Result r = box.Cli(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(ReadFile(real), "kept");

    // Agreed: the file the link names is replaced, the link stays.
    const Result r = box.Cli({"--yes", "burn", "--image", toFile.string(), docs.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_symlink(toFile));
    EXPECT_NE(Tool(box, "isoinfo", {"-d", "-i", real.string()}).out.find("Volume id:"), std::string::npos);
}

TEST_F(ImageFilesTest, WriteImageChecksTheFileFirst) {
    const fs::path empty = box.WriteFile("empty.iso", "");
    const fs::path text = box.WriteFile("seven.txt", "7 bytes");
    const fs::path fifo = box.Root() / "fifo.iso";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path huge = box.Root() / "huge.iso";
    { std::ofstream(huge, std::ios::binary); }
    fs::resize_file(huge, 900ll * 1024 * 1024);  // sparse: more than a CD holds

    struct Case {
        fs::path file;
        const char* message;
    };
    for (const Case& c : {Case{empty, "пуст"}, Case{fifo, "не является обычным файлом"},
                          Case{"/dev/zero", "не является обычным файлом"}, Case{huge, "Для записи образа требуется"},
                          Case{text, "не содержит тома ISO 9660"}}) {
        SCOPED_TRACE(c.file.string());
        ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
        const Result r = box.Cli({"write-image", c.file.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_NE(box.Vrec({"status"}).out.find("disc: CD-R, blank"), std::string::npos);
    }

    // Confirmed, a file that is not whole sectors is padded with zeros, saying so.
    const Result r = box.Cli({"--yes", "write-image", text.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("дополняется нулями"), std::string::npos) << r.out;
    const std::string disc = ReadFile(box.DiscImage()).substr(0, 2048);
    EXPECT_EQ(disc, std::string("7 bytes") + std::string(2041, '\0'));
}

}  // namespace
}  // namespace corvana::clitest
