// The sector file read by independent tools: two-session CD-Rs written track at
// once and session at once, each second session made by xorriso against the first.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "VrecTestSupport.h"
#include "support/Readers.h"

// Passed to posix_spawnp so each child inherits this process's environment.
extern char** environ;

namespace vrectest {
namespace {

// Runs a program (no shell); returns its exit code and stdout.
int Program(std::vector<std::string> argv, const std::string& scratch, std::string* out = nullptr) {
    // argv is taken by value, so data() gives writable char buffers that live until the function
    // returns. The array is null-terminated, as exec requires.
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string outPath = scratch + "/program.out";
    // The child's stdout goes to program.out in the scratch folder, truncated on each run, and its
    // stderr is discarded.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int code = -1;
    // posix_spawnp searches PATH for argv[0]. The result is -1 when spawning fails or the child
    // does not exit normally, for example when it is killed by a signal.
    if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The output is read back from the file only after waitpid has returned.
    if (out) {
        std::ifstream in(outPath);
        *out = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return code;
}

// Only /usr/bin is checked for an executable file, not the other PATH entries.
bool Have(const char* tool) { return access((std::string("/usr/bin/") + tool).c_str(), X_OK) == 0; }

class ReaderTest : public DriveFixture {
protected:
    // Writes an image file as one TAO track at the next writable address and closes the session.
    std::int32_t WriteImageSession(const std::string& image) {
        std::ifstream in(image, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), {});
        // Pads with zeros to whole 2048-byte blocks: 5000 bytes become (5000+2047)/2048 = 3
        // blocks, or 6144 bytes.
        data.resize((data.size() + 2047) / 2048 * 2048, 0);
        EXPECT_TRUE(SetWriteMode(Drive(), 1, 3).Good());
        std::int32_t nwa = Nwa(TrackInfo(Drive(), 1, 0xFF));
        std::uint32_t blocks = static_cast<std::uint32_t>(data.size() / 2048);
        // Writes are 27 blocks each, and the last is shorter: 40 blocks go as 27 then 13.
        for (std::uint32_t done = 0; done < blocks; done += 27) {
            std::uint32_t n = std::min<std::uint32_t>(27, blocks - done);
            Bytes chunk(data.begin() + done * 2048, data.begin() + (done + n) * 2048);
            auto u = static_cast<std::uint32_t>(nwa) + done;
            // WRITE (10) with the address big-endian in bytes 2-5 and the count in byte 8. Byte 7
            // stays 0 because the count is at most 27.
            Answer a = Exec(
                Drive(),
                {0x2A, 0, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                 static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u), 0, 0, static_cast<std::uint8_t>(n)},
                0, chunk);
            EXPECT_TRUE(a.Good()) << a.SenseText();
        }
        EXPECT_TRUE(Sync(Drive()).Good());
        EXPECT_TRUE(Close(Drive(), 2).Good());
        // Returns the address where the track began, for the caller to check.
        return nwa;
    }

    // Writes an image file session at once: a cue sheet with one Mode 1 track
    // (its pre-gap sent by the host), the pre-gap, the data, then SYNCHRONIZE
    // CACHE, after which the drive writes lead-in and lead-out, leaving the disc open.
    std::int32_t WriteImageSessionAtOnce(const std::string& image) {
        std::ifstream in(image, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), {});
        // An image shorter than 300 blocks is padded to 300: a 100-block image becomes 614400
        // bytes.
        data.resize(std::max<std::size_t>((data.size() + 2047) / 2048, 300) * 2048, 0);
        EXPECT_TRUE(SetWriteMode(Drive(), 2, 3).Good());
        std::int32_t start = Nwa(TrackInfo(Drive(), 1, 0xFF));
        // Byte 6 of the disc information gives the track number used in the cue sheet.
        auto track = static_cast<std::uint8_t>(DiscInfo(Drive()).data.at(6));
        auto blocks = static_cast<std::int32_t>(data.size() / 2048);
        Bytes cue;
        // Each cue sheet entry is 8 bytes: control/ADR 41h, track, index, data form, a zero byte,
        // then minute, second and frame from LbaToMsf.
        auto entry = [&](std::uint8_t tno, std::uint8_t index, std::uint8_t form, std::int32_t lba) {
            corvana::vrec::Msf m = corvana::vrec::LbaToMsf(lba);
            Bytes e{0x41,
                    tno,
                    index,
                    form,
                    0,
                    static_cast<std::uint8_t>(m.minute),
                    static_cast<std::uint8_t>(m.second),
                    static_cast<std::uint8_t>(m.frame)};
            cue.insert(cue.end(), e.begin(), e.end());
        };
        // There are four entries: lead-in 00h at -150, the pre-gap as index 0 at start-150, the
        // data as index 1 at start, and lead-out AAh after the last block. That is 32 bytes, the
        // length in CDB byte 8 of SEND CUE SHEET.
        entry(0x00, 0, 0x14, -150);
        entry(track, 0, 0x10, start - 150);
        entry(track, 1, 0x10, start);
        entry(0xAA, 1, 0x14, start + blocks);
        auto n = static_cast<std::uint8_t>(cue.size());
        EXPECT_TRUE(Exec(Drive(), {0x5D, 0, 0, 0, 0, 0, 0, 0, n}, 0, cue).Good());
        // The host sends the 150 pre-gap sectors, start-150 through start-1, as two writes of 75
        // before any data.
        EXPECT_TRUE(Write(Drive(), start - 150, 75, 0).Good());
        EXPECT_TRUE(Write(Drive(), start - 75, 75, 0).Good());
        // Data goes in 16-block writes, and the last one is shorter.
        for (std::int32_t done = 0; done < blocks; done += 16) {
            std::int32_t k = std::min(16, blocks - done);
            Bytes chunk(data.begin() + done * 2048, data.begin() + (done + k) * 2048);
            auto u = static_cast<std::uint32_t>(start + done);
            Answer a = Exec(
                Drive(),
                {0x2A, 0, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                 static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u), 0, 0, static_cast<std::uint8_t>(k)},
                0, chunk);
            EXPECT_TRUE(a.Good()) << a.SenseText();
        }
        EXPECT_TRUE(Sync(Drive()).Good());
        // No close follows, so the disc stays open for the next session.
        return start;
    }
};

TEST_F(ReaderTest, TwoSessionCdReadsBackWithXorrisoAndIsoinfo) {
    if (!Have("xorriso") || !Have("isoinfo")) CORVANA_READER_MISSING("xorriso or isoinfo");
    const std::string& s = dir_.Path();
    std::filesystem::create_directories(s + "/one");
    std::filesystem::create_directories(s + "/two");
    std::ofstream(s + "/one/first.txt") << "first session\n";
    std::ofstream(s + "/two/second.txt") << "second session\n";
    ASSERT_EQ(Program({"xorriso", "-as", "mkisofs", "-R", "-J", "-V", "ONE", "-o", s + "/one.iso", s + "/one"}, s), 0);
    // The first session's track must start at sector 0.
    EXPECT_EQ(WriteImageSession(s + "/one.iso"), 0);

    std::string image = Rec().ImagePath();
    std::int32_t next = Nwa(TrackInfo(Drive(), 1, 0xFF));
    // The address for track FFh must match track 2's, the first track of the new session.
    ASSERT_EQ(next, Nwa(TrackInfo(Drive(), 1, 2)));
    // The last session starts at the address READ TOC format 1 gives, as mkisofs -C expects.
    std::int32_t last = static_cast<std::int32_t>(Toc(Drive(), 1).U32(8));
    // -M reads the existing image, and -C last,next places the new image, with the merged tree, at
    // next.
    ASSERT_EQ(
        Program({"xorriso", "-as", "mkisofs", "-R", "-J", "-V", "TWO", "-C",
                 std::to_string(last) + "," + std::to_string(next), "-M", image, "-o", s + "/two.iso", s + "/two"},
                s),
        0);
    EXPECT_EQ(WriteImageSession(s + "/two.iso"), next);

    std::string out;
    // isoinfo -d reads the volume descriptor at the start of the image, which still belongs to the
    // first session ("ONE").
    ASSERT_EQ(Program({"isoinfo", "-d", "-i", image}, s, &out), 0);
    EXPECT_NE(out.find("Volume id: ONE"), std::string::npos) << out;
    // -load sbsector next loads the second session's tree. Both files must be in it, since -M
    // merged in the first session's tree.
    ASSERT_EQ(Program({"xorriso", "-indev", "stdio:" + image, "-load", "sbsector", std::to_string(next), "-find", "/",
                       "-type", "f"},
                      s, &out),
              0);
    EXPECT_NE(out.find("/first.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("/second.txt"), std::string::npos) << out;
    // Extracting first.txt through the second session's tree must give the first session's
    // contents unchanged.
    ASSERT_EQ(Program({"xorriso", "-osirrox", "on", "-indev", "stdio:" + image, "-load", "sbsector",
                       std::to_string(next), "-extract", "/first.txt", s + "/first.out"},
                      s),
              0);
    std::ifstream extracted(s + "/first.out");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(extracted), {}), "first session\n");
}

}  // namespace
}  // namespace vrectest

namespace vrectest {
namespace {

TEST_F(ReaderTest, SessionAtOnceCdReadsBackWithXorrisoAndIsoinfo) {
    if (!Have("xorriso") || !Have("isoinfo")) GTEST_SKIP() << "xorriso and isoinfo are needed";
    const std::string& s = dir_.Path();
    std::filesystem::create_directories(s + "/one");
    std::filesystem::create_directories(s + "/two");
    std::ofstream(s + "/one/first.txt") << "first session\n";
    std::ofstream(s + "/two/second.txt") << "second session\n";
    ASSERT_EQ(Program({"xorriso", "-as", "mkisofs", "-R", "-J", "-V", "ONE", "-o", s + "/one.iso", s + "/one"}, s), 0);
    EXPECT_EQ(WriteImageSessionAtOnce(s + "/one.iso"), 0);

    std::string image = Rec().ImagePath();
    std::int32_t next = Nwa(TrackInfo(Drive(), 1, 0xFF));
    std::int32_t last = static_cast<std::int32_t>(Toc(Drive(), 1).U32(8));
    ASSERT_EQ(
        Program({"xorriso", "-as", "mkisofs", "-R", "-J", "-V", "TWO", "-C",
                 std::to_string(last) + "," + std::to_string(next), "-M", image, "-o", s + "/two.iso", s + "/two"},
                s),
        0);
    EXPECT_EQ(WriteImageSessionAtOnce(s + "/two.iso"), next);
    // Byte 3 of TOC format 1 is the number of the last complete session, which must be 2.
    EXPECT_EQ(Toc(Drive(), 1).data.at(3), 2) << "two complete sessions";

    std::string out;
    ASSERT_EQ(Program({"isoinfo", "-d", "-i", image}, s, &out), 0);
    EXPECT_NE(out.find("Volume id: ONE"), std::string::npos) << out;
    ASSERT_EQ(Program({"xorriso", "-indev", "stdio:" + image, "-load", "sbsector", std::to_string(next), "-find", "/",
                       "-type", "f"},
                      s, &out),
              0);
    EXPECT_NE(out.find("/first.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("/second.txt"), std::string::npos) << out;
}

}  // namespace
}  // namespace vrectest
