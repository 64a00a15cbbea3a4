// The sector file read by independent tools: a two-session CD-R written through
// WRITE and CLOSE, its second session made by xorriso against the first.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "VrecTestSupport.h"

extern char** environ;

namespace vrectest {
namespace {

// Runs a program (no shell); returns its exit code and stdout.
int Program(std::vector<std::string> argv, const std::string& scratch, std::string* out = nullptr) {
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string outPath = scratch + "/program.out";
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int code = -1;
    if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        std::ifstream in(outPath);
        *out = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return code;
}

bool Have(const char* tool) { return access((std::string("/usr/bin/") + tool).c_str(), X_OK) == 0; }

class ReaderTest : public DriveFixture {
protected:
    // Writes an image file as one TAO track at the next writable address and closes the session.
    std::int32_t WriteImageSession(const std::string& image) {
        std::ifstream in(image, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), {});
        data.resize((data.size() + 2047) / 2048 * 2048, 0);
        EXPECT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
        std::int32_t nwa = Nwa(TrackInfo(Drive(), 1, 0xFF));
        std::uint32_t blocks = static_cast<std::uint32_t>(data.size() / 2048);
        for (std::uint32_t done = 0; done < blocks; done += 27) {
            std::uint32_t n = std::min<std::uint32_t>(27, blocks - done);
            Bytes chunk(data.begin() + done * 2048, data.begin() + (done + n) * 2048);
            auto u = static_cast<std::uint32_t>(nwa) + done;
            Answer a = Exec(Drive(), {0x2A, 0, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                                     static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u), 0, 0,
                                     static_cast<std::uint8_t>(n)},
                            0, chunk);
            EXPECT_TRUE(a.Good()) << a.SenseText();
        }
        EXPECT_TRUE(Sync(Drive()).Good());
        EXPECT_TRUE(Close(Drive(), 2).Good());
        return nwa;
    }
};

TEST_F(ReaderTest, TwoSessionCdReadsBackWithXorrisoAndIsoinfo) {
    if (!Have("xorriso") || !Have("isoinfo"))
        GTEST_SKIP() << "xorriso and isoinfo are needed";
    const std::string& s = dir_.Path();
    std::filesystem::create_directories(s + "/one");
    std::filesystem::create_directories(s + "/two");
    std::ofstream(s + "/one/first.txt") << "first session\n";
    std::ofstream(s + "/two/second.txt") << "second session\n";
    ASSERT_EQ(Program({"xorriso", "-as", "mkisofs", "-R", "-J", "-V", "ONE", "-o", s + "/one.iso", s + "/one"}, s), 0);
    EXPECT_EQ(WriteImageSession(s + "/one.iso"), 0);

    std::string image = Rec().ImagePath();
    std::int32_t next = Nwa(TrackInfo(Drive(), 1, 0xFF));
    ASSERT_EQ(next, Nwa(TrackInfo(Drive(), 1, 2)));
    // The last session starts at the address READ TOC format 1 gives, as mkisofs -C expects.
    std::int32_t last = static_cast<std::int32_t>(Toc(Drive(), 1).U32(8));
    ASSERT_EQ(Program({"xorriso", "-as", "mkisofs", "-R", "-J", "-V", "TWO", "-C",
                       std::to_string(last) + "," + std::to_string(next), "-M", image, "-o", s + "/two.iso", s + "/two"},
                      s),
              0);
    EXPECT_EQ(WriteImageSession(s + "/two.iso"), next);

    std::string out;
    ASSERT_EQ(Program({"isoinfo", "-d", "-i", image}, s, &out), 0);
    EXPECT_NE(out.find("Volume id: ONE"), std::string::npos) << out;
    ASSERT_EQ(Program({"xorriso", "-indev", "stdio:" + image, "-load", "sbsector", std::to_string(next), "-find", "/",
                       "-type", "f"},
                      s, &out),
              0);
    EXPECT_NE(out.find("/first.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("/second.txt"), std::string::npos) << out;
    ASSERT_EQ(Program({"xorriso", "-osirrox", "on", "-indev", "stdio:" + image, "-load", "sbsector", std::to_string(next),
                       "-extract", "/first.txt", s + "/first.out"},
                      s),
              0);
    std::ifstream extracted(s + "/first.out");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(extracted), {}), "first session\n");
}

}  // namespace
}  // namespace vrectest
