/*
 * Tests TFileStreamEx, a file stream with 64-bit positions: create mode replaces a file, source
 * mode reads only, and every failure comes back as a count, -1 or false with an errno code kept in
 * OpenError or LastError instead of an exception. It also covers the end of a file, a full device
 * and bad seek arguments.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recorder/StreamEx.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace corvana;

namespace {

class StreamExTest : public ::testing::Test {
protected:
    // Full path of name inside the test's own temp folder.
    std::string Path(const std::string& name) const { return dir_ / name; }
    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(Path(name), std::ios::binary) << content;
    }

    testsupport::TempDir dir_{"stream"};
};

TEST_F(StreamExTest, CreateReplacesAnExistingFileAndWritesWithSixtyFourBitPositions) {
    WriteFile("out.iso", std::string(10000, 'x'));
    TFileStreamEx out(Path("out.iso"), kFmCreate);
    ASSERT_TRUE(out.IsOpen());
    // The 10000 bytes written before must be gone after the create.
    EXPECT_EQ(out.GetSize(), 0);  // replaced, not appended to

    // A position past 4 GiB: 64-bit seeks, sparse file.
    const std::int64_t far = (std::int64_t{5} << 30) + 123;
    EXPECT_EQ(out.Seek(far, kSeekFromBeginning), far);
    EXPECT_EQ(out.Write("abc", 3), 3u);
    EXPECT_EQ(out.GetSize(), far + 3);
    EXPECT_EQ(out.Seek(0, kSeekFromCurrent), far + 3) << "GetSize leaves the position alone";
    EXPECT_EQ(out.Seek(-3, kSeekFromEnd), far);
    char back[3] = {};
    EXPECT_EQ(out.Read(back, 3), 3u);
    EXPECT_EQ(std::string(back, 3), "abc");
    // Shrinks the sparse file from over 5 GiB down to 4096 bytes.
    EXPECT_TRUE(out.SetSize(4096));
    EXPECT_EQ(out.GetSize(), 4096);
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(fs::file_size(Path("out.iso")), 4096u);
}

TEST_F(StreamExTest, SourceModeReadsAnExistingFileAndReportsEndOfFileAsAShortCount) {
    WriteFile("src.bin", "hello world");
    TFileStreamEx in(Path("src.bin"), kSourceOpenMode);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.GetSize(), 11);
    char buffer[64] = {};
    // Asking for 64 bytes returns only the 11 the file holds.
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 11u);
    EXPECT_EQ(in.LastError(), 0) << "the end of a file is no error";
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0u);
    // Source mode is read-only access.
    EXPECT_EQ(in.Write("x", 1), 0u);
    EXPECT_NE(in.LastError(), 0);
}

TEST_F(StreamExTest, FailuresComeBackAsValuesNeverAsExceptions) {
    struct Case {
        const char* what;
        std::string path;
        std::uint16_t mode;
        int error;
    };
    fs::create_directory(dir_ / "folder");
    // Each case pairs a failing open with the errno it must report.
    const std::vector<Case> cases = {
        {"missing file", Path("missing.bin"), kSourceOpenMode, ENOENT},
        {"folder as a source", Path("folder"), kSourceOpenMode, EISDIR},
        {"create in a missing folder", Path("nowhere/out.iso"), kFmCreate, ENOENT},
        {"create over a folder", Path("folder"), kFmCreate, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFileStreamEx stream(c.path, c.mode);
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(stream.OpenError(), c.error);
        char byte = 0;
        // A stream that failed to open must refuse every operation without throwing.
        EXPECT_EQ(stream.Read(&byte, 1), 0u);
        EXPECT_EQ(stream.Write(&byte, 1), 0u);
        EXPECT_EQ(stream.Seek(0, kSeekFromEnd), -1);
        EXPECT_EQ(stream.GetSize(), -1);
        EXPECT_FALSE(stream.SetSize(10));
    }
    EXPECT_FALSE(SystemErrorText(ENOENT).empty());
}

TEST_F(StreamExTest, AWriteToAFullDeviceReportsTheShortCountAndTheReason) {
    // /dev/full is a Linux device whose writes fail with ENOSPC.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TFileStreamEx full("/dev/full", kFmOpenWrite);
    ASSERT_TRUE(full.IsOpen());
    std::vector<char> data(65536, 'a');
    EXPECT_EQ(full.Write(data.data(), static_cast<std::uint32_t>(data.size())), 0u);
    EXPECT_EQ(full.LastError(), ENOSPC);
}

TEST_F(StreamExTest, AnInvalidSeekOriginFails) {
    WriteFile("a", "abc");
    TFileStreamEx in(Path("a"), kSourceOpenMode);
    // 7 is not a seek origin, and a negative position from the beginning is also refused.
    EXPECT_EQ(in.Seek(0, 7), -1);
    EXPECT_EQ(in.Seek(-1, kSeekFromBeginning), -1);
}

}  // namespace
