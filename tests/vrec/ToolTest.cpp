// corvana-vrec as a user (or another test process) runs it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "VrecTestSupport.h"

// Declared for posix_spawn, which hands the test's own environment to the tool.
extern char** environ;

namespace vrectest {
namespace {

using corvana::vrec::MediaKind;

// Exit code (-1 when the tool could not be started or did not exit normally) and the full stdout
// and stderr text.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads the file as raw bytes, so output compares exactly, newlines included.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ToolTest : public ::testing::Test {
protected:
    // Runs the tool with `--dir` of the test (unless `withDir` is false).
    Result Tool(std::vector<std::string> args, bool withDir = true) {
        // CORVANA_BINARY_DIR is a string literal joined at compile time with the tool's path
        // inside the build tree.
        std::vector<std::string> argv{CORVANA_BINARY_DIR "/bin/corvana-vrec"};
        if (withDir) {
            argv.push_back("--dir");
            // Global options go before the command, the same place the tests put "--drive N".
            argv.push_back(Dir());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // std::string::data gives the writable char* posix_spawn's argv needs; cargv points into
        // argv, which lives until the call returns.
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::string outPath = dir_.Path() + "/out";
        std::string errPath = dir_.Path() + "/err";
        // stdout and stderr go to files truncated on each run, so a Result holds only the output
        // of this call.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Result r;
        if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A tool ended by a signal reports -1 instead of an exit code.
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The output files are read even when spawning failed.
        r.out = Slurp(outPath);
        r.err = Slurp(errPath);
        return r;
    }
    std::string Dir() const { return dir_.Path() + "/vrec"; }
    // The host is created on first use and kept; the tests rely on its State and Settings showing
    // what later tool runs stored in the folder.
    corvana::vrec::Recorder& Drive0() {
        if (!host_) host_ = corvana::vrec::Host::Create(Dir());
        return host_->RecorderAt(0);
    }

    TempDir dir_;
    std::unique_ptr<corvana::vrec::Host> host_;
};

TEST_F(ToolTest, HelpNamesEveryCommand) {
    // --help runs without --dir, and every usage string listed must appear in stdout.
    Result r = Tool({"--help"}, false);
    EXPECT_EQ(r.code, 0);
    for (const char* c :
         {"status", "insert MEDIA [--capacity SECTORS]", "insert-image FILE[@LBA]... --media cd-rom|dvd-rom", "eject",
          "load", "remove", "image-path", "add-drive", "fault", "--dir DIR", "--drive N"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
    Result insertHelp = Tool({"insert", "--help"});
    EXPECT_EQ(insertHelp.code, 0);
    for (const char* m : {"cd-r", "cd-rw", "dvd-r", "dvd-rw", "dvd-rw-seq", "dvd-ram", "dvd+r", "dvd+rw", "dvd+r-dl"})
        EXPECT_NE(insertHelp.out.find(m), std::string::npos) << m;
    // "help fault" is the other way to ask for one command's help.
    Result faultHelp = Tool({"help", "fault"});
    EXPECT_NE(faultHelp.out.find("write-busy --every N --polls K"), std::string::npos);
    Result bad = Tool({"frobnicate"});
    // Exit code 2 marks a usage error, while 1 (below) marks a command that was understood but
    // could not be carried out.
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("unknown command"), std::string::npos);
    EXPECT_EQ(Tool({}, false).code, 2) << "no command";
}

TEST_F(ToolTest, StatusOfANewFolder) {
    Result r = Tool({"status"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("drive 0: CORVANA VIRTUAL DVD-RW 1.00"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("disc: CD-R, blank, capacity 359849 sectors"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("underruns: 0 (0 fatal)"), std::string::npos);
}

TEST_F(ToolTest, InsertEjectLoadRemove) {
    ASSERT_EQ(Tool({"insert", "dvd+rw"}).code, 0);
    // A newly inserted DVD+RW starts unformatted.
    EXPECT_EQ(Drive0().State().disc->kind, MediaKind::DvdPlusRw);
    EXPECT_FALSE(Drive0().State().disc->formatted);
    ASSERT_EQ(Tool({"insert", "dvd-rw-seq", "--capacity", "100000"}).code, 0);
    auto st = Drive0().State();
    EXPECT_TRUE(st.disc->dvdRwSequential);
    EXPECT_EQ(st.disc->capacity, 100000);
    EXPECT_NE(Tool({"status"}).out.find("DVD-RW (sequential), blank, capacity 100000"), std::string::npos);

    ASSERT_EQ(Tool({"eject"}).code, 0);
    EXPECT_TRUE(Drive0().State().trayOpen);
    ASSERT_EQ(Tool({"load"}).code, 0);
    EXPECT_FALSE(Drive0().State().trayOpen);
    ASSERT_EQ(Tool({"remove"}).code, 0);
    EXPECT_FALSE(Drive0().State().disc);
    Result path = Tool({"image-path"});
    // Exit 1: with no disc there is no sector file to name.
    EXPECT_EQ(path.code, 1) << "no disc, no sector file";

    // Usage errors give 2: a pressed medium, an unknown medium name, a capacity that is not a
    // number.
    EXPECT_EQ(Tool({"insert", "dvd-rom"}).code, 2) << "a pressed disc comes from an image";
    EXPECT_EQ(Tool({"insert", "floppy"}).code, 2);
    EXPECT_EQ(Tool({"insert", "cd-r", "--capacity", "x"}).code, 2);
    // A drive index that does not exist is a failure (1), not a usage error.
    EXPECT_EQ(Tool({"--drive", "5", "insert", "cd-r"}).code, 1);
}

TEST_F(ToolTest, InsertBdMedia) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // Each insert replaces the previous disc; status shows the kind, the blank state and the
    // default capacity in sectors.
    for (Case c :
         {Case{"bd-r", "BD-R, blank, capacity 12219392"}, Case{"bd-r-dl", "BD-R DL, blank, capacity 24438784"},
          Case{"bd-re", "BD-RE, blank, capacity 11826176"}, Case{"bd-re-dl", "BD-RE DL, blank, capacity 23652352"}}) {
        ASSERT_EQ(Tool({"insert", c.name}).code, 0) << c.name;
        Result status = Tool({"status"});
        EXPECT_NE(status.out.find(c.shown), std::string::npos) << status.out;
    }
    // After the loop the drive holds the BD-RE DL, the last disc inserted.
    EXPECT_NE(Tool({"status"}).out.find("formatted: no"), std::string::npos) << "a new BD-RE";
    EXPECT_EQ(Tool({"insert", "bd-rom"}).code, 2) << "a pressed disc comes from an image";
    std::string image = dir_.Path() + "/movie.iso";
    // Two 2048-byte sectors of 'm' serve as the pressed disc's image.
    std::ofstream(image, std::ios::binary) << std::string(2048 * 2, 'm');
    ASSERT_EQ(Tool({"insert-image", image, "--media", "bd-rom"}).code, 0);
    EXPECT_EQ(Drive0().State().disc->kind, MediaKind::BdRom);
    // configure --bd off clears the BD flag of the drive's config while the BD-ROM is inserted.
    EXPECT_EQ(Tool({"configure", "--bd", "off"}).code, 0);
    EXPECT_FALSE(Drive0().State().config.bd);
}

TEST_F(ToolTest, EjectHonoursPreventedRemovalUnlessForced) {
    // PREVENT ALLOW MEDIUM REMOVAL with byte 4 = 1 goes straight to the drive, as a burning
    // program would send it; the tool's separate process then sees the lock.
    VirtualDrive& d = static_cast<VirtualDrive&>(Drive0());
    ASSERT_TRUE(Exec(d, {0x1E, 0, 0, 0, 1}).Good());
    Result refused = Tool({"eject"});
    // A refused eject exits 1 with "prevented" in stderr, and --force ejects anyway.
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("prevented"), std::string::npos);
    EXPECT_EQ(Tool({"eject", "--force"}).code, 0);
}

TEST_F(ToolTest, InsertImageAndImagePath) {
    std::string image = dir_.Path() + "/content.iso";
    std::ofstream(image, std::ios::binary) << std::string(2048 * 3, 'x');
    ASSERT_EQ(Tool({"insert-image", image, "--media", "cd-rom"}).code, 0);
    Result path = Tool({"image-path"});
    ASSERT_EQ(path.code, 0);
    // image-path prints drive 0's sector file followed by a newline.
    EXPECT_EQ(path.out, Dir() + "/drive0/disc.img\n");
    // The image is copied byte for byte into the drive's sector file.
    EXPECT_EQ(Slurp(Dir() + "/drive0/disc.img"), std::string(2048 * 3, 'x'));
    // dvd+r is not accepted as the medium of an image (2); a missing file is a failure at run time
    // (1).
    EXPECT_EQ(Tool({"insert-image", image, "--media", "dvd+r"}).code, 2);
    EXPECT_EQ(Tool({"insert-image", dir_.Path() + "/missing.iso", "--media", "dvd-rom"}).code, 1);
}

TEST_F(ToolTest, AddDriveWithIdentity) {
    // The product string keeps its inner spaces; --cd-only is checked below as cfg.dvd being
    // false.
    Result r =
        Tool({"add-drive", "--vendor", "PLEXTOR", "--product", "CD-R   PX-W1210A", "--revision", "1.10", "--cd-only"});
    ASSERT_EQ(r.code, 0) << r.err;
    // add-drive prints only the new drive's index.
    EXPECT_EQ(r.out, "1\n");
    Result status = Tool({"status"});
    EXPECT_NE(status.out.find("drive 1: PLEXTOR CD-R   PX-W1210A 1.10 (adapter 0, target 1, LUN 0)"), std::string::npos)
        << status.out;
    // --drive 1 applies configure to the added drive, and both flags change in one call.
    ASSERT_EQ(Tool({"--drive", "1", "configure", "--block-descriptor", "on", "--get-configuration", "off"}).code, 0);
    auto host = corvana::vrec::Host::Create(Dir());
    auto cfg = host->RecorderAt(1).State().config;
    EXPECT_TRUE(cfg.blockDescriptor);
    EXPECT_FALSE(cfg.getConfiguration);
    EXPECT_FALSE(cfg.dvd);
}

TEST_F(ToolTest, FaultsArePersistedForTheProgram) {
    // Each fault command adds to the stored faults rather than replacing them, as the checks of
    // all five afterwards show.
    ASSERT_EQ(Tool({"fault", "write-busy", "--every", "20", "--polls", "3"}).code, 0);
    // The opcode is given in hex ("2a" is stored as 2Ah) and the sense as K/ASC/ASCQ; --count and
    // --skip are stored as given.
    ASSERT_EQ(Tool({"fault", "fail", "2a", "3/0C/00", "--count", "2", "--skip", "1"}).code, 0);
    ASSERT_EQ(Tool({"fault", "unreadable", "100-200"}).code, 0);
    ASSERT_EQ(Tool({"fault", "wrong-data", "300-301"}).code, 0);
    ASSERT_EQ(Tool({"fault", "no-disc"}).code, 0);
    auto f = Drive0().GetFaults();
    EXPECT_EQ(f.writeBusyEvery, 20u);
    EXPECT_EQ(f.writeBusyPolls, 3u);
    ASSERT_EQ(f.commands.size(), 1u);
    EXPECT_EQ(f.commands[0].opcode, 0x2A);
    EXPECT_EQ(f.commands[0].sense, (corvana::vrec::Sense{3, 0x0C, 0}));
    EXPECT_EQ(f.commands[0].count, 2u);
    EXPECT_EQ(f.commands[0].skip, 1u);
    ASSERT_EQ(f.unreadable.size(), 1u);
    // A range written "A-B" is stored with first A and last B.
    EXPECT_EQ(f.unreadable[0].last, 200);
    ASSERT_EQ(f.wrongData.size(), 1u);
    EXPECT_EQ(f.wrongData[0].first, 300);
    EXPECT_EQ(f.wrongData[0].last, 301);
    EXPECT_TRUE(f.noDisc);
    Result list = Tool({"fault", "list"});
    EXPECT_NE(list.out.find("every 20. WRITE"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("opcode 2Ah answers 3/0C/00"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("wrong-data: LBA 300-301"), std::string::npos) << list.out;
    EXPECT_NE(Tool({"status"}).out.find("fault no-disc"), std::string::npos);
    // A sense that is not K/AA/QQ and a range whose end lies before its start are usage errors.
    EXPECT_EQ(Tool({"fault", "fail", "2a", "nonsense"}).code, 2);
    EXPECT_EQ(Tool({"fault", "unreadable", "5-2"}).code, 2);
    ASSERT_EQ(Tool({"fault", "clear"}).code, 0);
    // clear removes every kind of fault, so Any() turns false.
    EXPECT_FALSE(Drive0().GetFaults().Any());
}

TEST_F(ToolTest, TimeAsyncMaxTransferAndLogSettings) {
    ASSERT_EQ(Tool({"time", "realtime"}).code, 0);
    ASSERT_EQ(Tool({"async", "on", "--delay-ms", "5"}).code, 0);
    // Settings written by the tool are read back through a host opened afterwards; later Settings
    // calls on it also see later tool runs.
    auto host = corvana::vrec::Host::Create(Dir());
    corvana::vrec::HostSettings s = host->Settings();
    EXPECT_EQ(s.time, corvana::vrec::TimeMode::RealTime);
    EXPECT_TRUE(s.async);
    EXPECT_EQ(s.asyncDelayMs, 5u);
    ASSERT_EQ(Tool({"time", "instant", "--polls", "7"}).code, 0);
    // instant time with --polls stores the poll count for long operations.
    EXPECT_EQ(host->Settings().longOpPolls, 7u);
    // A time mode other than realtime or instant is a usage error.
    EXPECT_EQ(Tool({"time", "slow"}).code, 2);

    // Until set, the maximum transfer is 512 KiB.
    EXPECT_EQ(host->Settings().maxTransferKib, 512u);
    EXPECT_NE(Tool({"status"}).out.find("maximum transfer 512 KiB"), std::string::npos);
    ASSERT_EQ(Tool({"max-transfer", "120"}).code, 0);
    EXPECT_EQ(host->Settings().maxTransferKib, 120u);
    EXPECT_NE(Tool({"status"}).out.find("maximum transfer 120 KiB"), std::string::npos);
    // 3 and 16321 are rejected values, "lots" is not a number, and the empty entry sends the
    // command with no argument at all; each exits 2 and leaves 120 in place.
    for (const char* bad : {"3", "16321", "lots", ""}) {
        std::vector<std::string> args = {"max-transfer"};
        if (*bad != '\0') args.push_back(bad);
        EXPECT_EQ(Tool(args).code, 2) << bad;
    }
    EXPECT_EQ(host->Settings().maxTransferKib, 120u);
    // Changing one setting keeps the async ones stored earlier.
    EXPECT_TRUE(host->Settings().async) << "the other settings are kept";

    ASSERT_EQ(Tool({"log", "on"}).code, 0);
    // With logging on, a TEST UNIT READY through the test's own host lands in the log that "log
    // show" prints.
    Tur(host->Drive(0));
    Result shown = Tool({"log", "show"});
    EXPECT_NE(shown.out.find("00 00 00 00 00 00 len=0 -> GOOD"), std::string::npos) << shown.out;
    EXPECT_EQ(Tool({"log", "path"}).out, Dir() + "/drive0/commands.log\n");
}

}  // namespace
}  // namespace vrectest
