// The cross-process claim on a drive: one holder at a time, released on
// request or when the holder ends, kept in a folder of the user's own.
#include "support/TempDir.h"
#include "transport/DriveClaim.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvana {
namespace {

class DriveClaimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (oldRuntime_.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }
    testsupport::TempDir claims_{"claim"};
    const std::string dir_ = claims_.Path();
    std::string oldRuntime_;
};

TEST_F(DriveClaimTest, OneHolderPerDrive) {
    DriveClaim first, second, other;
    EXPECT_EQ(first.Acquire("sg:sr0"), DriveClaim::Result::Held);
    EXPECT_EQ(second.Acquire("sg:sr0"), DriveClaim::Result::Busy);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(other.Acquire("sg:sr1"), DriveClaim::Result::Held);
    first.Release();
    EXPECT_EQ(second.Acquire("sg:sr0"), DriveClaim::Result::Held);

    // Another process sees the drive busy, and free once the holder is gone.
    const pid_t child = ::fork();
    if (child == 0) {
        DriveClaim c;
        ::_exit(c.Acquire("sg:sr0") == DriveClaim::Result::Busy ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    {
        DriveClaim gone;
        second.Release();
        EXPECT_EQ(gone.Acquire("sg:sr0"), DriveClaim::Result::Held);
    }
    EXPECT_EQ(second.Acquire("sg:sr0"), DriveClaim::Result::Held);
}

// Other processes learn that a drive is claimed without taking the claim
// (which would turn away the holder's own next claim or a starting writer).
TEST_F(DriveClaimTest, ClaimedElsewhereIsSeenWithoutDisturbingTheHolder) {
    DriveClaim holder;
    ASSERT_EQ(holder.Acquire("aspi:/v:0.1.0"), DriveClaim::Result::Held);
    EXPECT_TRUE(DriveClaimHeldHere("aspi:/v:0.1.0"));
    EXPECT_FALSE(DriveClaimedElsewhere("aspi:/v:0.1.0"));  // this process holds it
    EXPECT_FALSE(DriveClaimedElsewhere("aspi:/v:0.2.0"));
    const pid_t child = ::fork();
    if (child == 0) {
        const bool seen = DriveClaimedElsewhere("aspi:/v:0.1.0") && !DriveClaimedElsewhere("aspi:/v:0.2.0");
        DriveClaim c;
        ::_exit(seen && c.Acquire("aspi:/v:0.1.0") == DriveClaim::Result::Busy ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The check closed its own descriptor; the holder's lock stays.
    const pid_t again = ::fork();
    if (again == 0) ::_exit(DriveClaimedElsewhere("aspi:/v:0.1.0") ? 0 : 1);
    ::waitpid(again, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    holder.Release();
    EXPECT_FALSE(DriveClaimHeldHere("aspi:/v:0.1.0"));
}

TEST_F(DriveClaimTest, TheLockFolderIsPrivate) {
    const std::string folder = DriveLockFolder();
    EXPECT_EQ(folder, dir_ + "/corvana");
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted where the folder goes is not used.
    std::filesystem::remove_all(folder);
    const std::string elsewhere = dir_ + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    EXPECT_NE(DriveLockFolder(), folder);
    DriveClaim claim;
    claim.Acquire("sg:sr0");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

}  // namespace
}  // namespace corvana
