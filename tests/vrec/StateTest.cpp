// The state folder: surviving restarts, shared between processes, saved so
// that a crash never leaves it damaged.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "VrecTestSupport.h"
#include "vrec/StateFile.h"

namespace vrectest {
namespace {

using corvana::vrec::DriveConfig;
using corvana::vrec::Faults;
using corvana::vrec::Host;
using corvana::vrec::MediaKind;

// Opens the folder without a manual clock; if Create fails, its message is reported and the null
// pointer is still returned to the caller.
std::unique_ptr<Host> OpenHost(const std::string& dir) {
    std::string error;
    auto h = Host::Create(dir, {}, &error);
    EXPECT_TRUE(h) << error;
    return h;
}

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class StateTest : public ::testing::Test {
protected:
    // Every host in a test is opened on this one folder, which is how two Host objects stand in
    // for two processes.
    std::string Dir() const { return dir_.Path() + "/vrec"; }
    TempDir dir_;
};

TEST_F(StateTest, NewFolderHoldsOneRecorderWithABlankCdR) {
    auto host = OpenHost(Dir());
    ASSERT_EQ(host->DriveCount(), 1u);
    auto st = host->RecorderAt(0).State();
    ASSERT_TRUE(st.disc);
    EXPECT_EQ(st.disc->kind, MediaKind::CdR);
    EXPECT_TRUE(st.disc->IsBlank());
    EXPECT_TRUE(Tur(host->Drive(0)).Good()) << "no unit attention for a disc that was there from the start";
    EXPECT_EQ(host->RecorderAt(0).ImagePath(), Dir() + "/drive0/disc.img");
}

TEST_F(StateTest, DefaultFolderComesFromTheEnvironment) {
    // setenv changes the whole test process, so the three variables are saved first and restored
    // or unset at the end.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"CORVANA_VREC_DIR", {}}, {"XDG_DATA_HOME", {}}, {"HOME", {}}};
    for (Saved& s : saved)
        if (const char* v = getenv(s.name)) s.value = v;
    // Each step unsets the variable set before it, so the checks show the order: CORVANA_VREC_DIR,
    // then XDG_DATA_HOME plus "/corvana/vrec", then HOME plus "/.local/share/corvana/vrec".
    setenv("CORVANA_VREC_DIR", "/somewhere/vrec", 1);
    EXPECT_EQ(Host::DefaultDir(), "/somewhere/vrec");
    unsetenv("CORVANA_VREC_DIR");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(Host::DefaultDir(), "/data/corvana/vrec");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/user", 1);
    EXPECT_EQ(Host::DefaultDir(), "/home/user/.local/share/corvana/vrec");
    for (Saved& s : saved) {
        if (s.value)
            setenv(s.name, s.value->c_str(), 1);
        else
            unsetenv(s.name);
    }
}

TEST_F(StateTest, DiscSurvivesARestart) {
    {
        auto host = OpenHost(Dir());
        VirtualDrive& d = host->Drive(0);
        // Write type 1 with multi-session 3; 400 blocks of 42h are then written, flushed, and the
        // session closed with room left for another.
        ASSERT_TRUE(SetWriteMode(d, 1, 3).Good());
        ASSERT_TRUE(Write(d, 0, 400, 0x42).Good());
        ASSERT_TRUE(Sync(d).Good());
        ASSERT_TRUE(Close(d, 2).Good());
        // SET CD SPEED with read speed FFFFh and write speed 0B06h = 2822 kB/s, the value read
        // back from page 2Ah after the restart.
        ASSERT_TRUE(Exec(d, {0xBB, 0, 0xFF, 0xFF, 0x0B, 0x06}).Good());
    }
    auto host = OpenHost(Dir());
    VirtualDrive& d = host->Drive(0);
    Answer di = DiscInfo(d);
    EXPECT_EQ(di.data[2], 0x01);
    EXPECT_EQ(Nwa(TrackInfo(d, 1, 0xFF)), 402 + 11400);
    // Offset 16 is the address of the second descriptor of a format-0 TOC (4-byte header, 8-byte
    // descriptors), which after one track is the lead-out.
    EXPECT_EQ(Toc(d, 0).U32(16), 402u);
    EXPECT_EQ(Read(d, 399, 1).data[0], 0x42);
    EXPECT_EQ(WritePage(d)[3] >> 6, 3) << "the mode page too";
    EXPECT_EQ(ModeSense(d, 0x2A).U16(8 + 28), 2822u) << "and the speed chosen";
}

TEST_F(StateTest, EachCommandSeesWhatAnotherProcessDid) {
    // Both hosts work on the same folder, so each command through one sees what the other
    // recorded.
    auto program = OpenHost(Dir());
    auto other = OpenHost(Dir());
    VirtualDrive& a = program->Drive(0);
    VirtualDrive& b = other->Drive(0);
    ASSERT_TRUE(SetWriteMode(a, 1, 3).Good());
    ASSERT_TRUE(Write(a, 0, 32).Good());
    EXPECT_EQ(Nwa(TrackInfo(b, 1, 0xFF)), 32);
    ASSERT_TRUE(Write(b, 32, 32).Good());
    EXPECT_EQ(Nwa(TrackInfo(a, 1, 0xFF)), 64);
    // The NWA is 64 by now, so a second write at 32 is refused as an invalid write address.
    EXPECT_EQ(Write(a, 32, 32).SenseText(), "5/21/02");

    // Faults set through other are stored in the folder, and a not-ready poll is used up by
    // whichever drive object asks first.
    Faults f;
    f.notReadyPolls = 1;
    ASSERT_TRUE(other->RecorderAt(0).SetFaults(f));
    EXPECT_EQ(Tur(a).SenseText(), "2/04/01") << "faults reach the program's process";
    EXPECT_TRUE(Tur(b).Good()) << "and are used up there";

    // f still holds notReadyPolls = 1, so this stores both faults: the reset is reported first,
    // the not-ready poll next, then nothing.
    f.powerOnReset = true;
    ASSERT_TRUE(other->RecorderAt(0).SetFaults(f));
    EXPECT_EQ(Tur(a).SenseText(), "6/29/00") << "a power-on reaches it too";
    EXPECT_EQ(Tur(b).SenseText(), "2/04/01");
    EXPECT_TRUE(Tur(a).Good());
}

TEST_F(StateTest, LeftoverTemporaryFileDoesNotMatter) {
    {
        auto host = OpenHost(Dir());
        ASSERT_TRUE(host->RecorderAt(0).InsertBlank(MediaKind::DvdPlusR));
    }
    // A cut-off temporary file, as an interrupted save would leave; the state file itself still
    // names the DVD+R.
    std::ofstream(Dir() + "/drive0/state.tmp.12345") << "corvana-vrec-state 1\ndisc kind=cd-r capac";
    auto host = OpenHost(Dir());
    EXPECT_EQ(host->RecorderAt(0).State().disc->kind, MediaKind::DvdPlusR);
}

TEST_F(StateTest, DamagedStateFileShowsAnEmptyDriveUntilADiscIsInserted) {
    { auto host = OpenHost(Dir()); }
    std::ofstream(Dir() + "/drive0/state") << "garbage\n";
    auto host = OpenHost(Dir());
    EXPECT_EQ(Tur(host->Drive(0)).SenseText(), "2/3A/01");
    EXPECT_TRUE(Inquiry(host->Drive(0)).Good());
    // Inserting a disc writes a new state file that parses again.
    ASSERT_TRUE(host->RecorderAt(0).InsertBlank(MediaKind::CdR));
    corvana::vrec::DriveState parsed;
    EXPECT_TRUE(corvana::vrec::ParseState(ReadText(Dir() + "/drive0/state"), parsed));
}

TEST_F(StateTest, KilledWriterLeavesAConsistentDisc) {
    { auto host = OpenHost(Dir()); }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never returns to the test: it writes 16-block packets, each filled with its
        // packet number plus one, until a write fails, then leaves with _exit so the test
        // framework's exit handling does not run in it.
        auto host = Host::Create(Dir());
        VirtualDrive& d = host->Drive(0);
        SetWriteMode(d, 1, 3);
        for (std::int32_t lba = 0;; lba += 16)
            if (!Write(d, lba, 16, static_cast<std::uint8_t>(lba / 16 + 1)).Good()) _exit(3);
    }
    // Kill it mid-stream once it has written a few hundred blocks.
    auto observer = OpenHost(Dir());
    // Polls for up to 2000 × 2 ms = 4 s until the last track counts at least 320 recorded blocks.
    for (int i = 0; i < 2000; ++i) {
        corvana::vrec::DriveState st = observer->RecorderAt(0).State();
        if (st.disc && !st.disc->tracks.empty() && st.disc->tracks.back().recorded >= 320) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms the child died from the signal rather than exiting after a failed write.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string text = ReadText(Dir() + "/drive0/state");
    corvana::vrec::DriveState parsed;
    ASSERT_TRUE(corvana::vrec::ParseState(text, parsed)) << "the state file is whole";
    auto host = OpenHost(Dir());
    VirtualDrive& d = host->Drive(0);
    std::int32_t nwa = Nwa(TrackInfo(d, 1, 0xFF));
    EXPECT_GE(nwa, 320);
    // A multiple of 16 shows the saved state only ever holds whole write commands.
    EXPECT_EQ(nwa % 16, 0);
    // Each packet's first block must carry its own fill, so a block holding another packet's data
    // would fail here.
    for (std::int32_t lba = 0; lba < nwa; lba += 16)
        ASSERT_EQ(Read(d, lba, 1).data.at(0), lba / 16 + 1) << "every block the state counts holds its data";
    EXPECT_TRUE(Write(d, nwa, 16).Good()) << "recording continues where the state says";
}

TEST_F(StateTest, AddedDrivesAreSeparateTargets) {
    auto host = OpenHost(Dir());
    DriveConfig c;
    c.vendor = "TDK";
    c.product = "CDRW321040X";
    std::string error;
    // AddDrive returns the new drive's index; a host opened afterwards sees two drives, so the
    // addition is stored in the folder.
    ASSERT_EQ(host->AddDrive(c, &error), 1u) << error;
    auto other = OpenHost(Dir());
    ASSERT_EQ(other->DriveCount(), 2u);
    Answer inq = Inquiry(other->Drive(1));
    // Bytes 8-15 of INQUIRY data are the vendor identification; its first three bytes are
    // compared.
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 11), "TDK");
    ASSERT_TRUE(host->RecorderAt(1).InsertBlank(MediaKind::DvdRam));
    EXPECT_EQ(other->RecorderAt(0).State().disc->kind, MediaKind::CdR) << "drives keep their own discs";
}

TEST_F(StateTest, CommandLogFileRecordsEveryBlockForAnotherProcess) {
    auto host = OpenHost(Dir());
    // Logging is switched on through one host while commands go through another, so the setting
    // reaches it through the folder.
    ASSERT_TRUE(host->RecorderAt(0).SetLogToFile(true));
    auto program = OpenHost(Dir());
    Tur(program->Drive(0));
    // A 10-byte READ DISC INFORMATION with 34 (22h) bytes allocated, then a BLANK that Exec pads
    // to 12 bytes.
    Exec(program->Drive(0), {0x51, 0, 0, 0, 0, 0, 0, 0, 34}, 34);
    Exec(program->Drive(0), {0xA1, 0x00});
    std::string log = ReadText(host->RecorderAt(0).LogPath());
    std::istringstream lines(log);
    std::vector<std::string> all;
    // Everything up to the first space of each line is dropped, so only the CDB bytes, the length
    // and the result are compared.
    for (std::string line; std::getline(lines, line);) all.push_back(line.substr(line.find(' ') + 1));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], "00 00 00 00 00 00 len=0 -> GOOD");
    EXPECT_EQ(all[1], "51 00 00 00 00 00 00 00 22 00 len=34 -> GOOD");
    EXPECT_EQ(all[2], "A1 00 00 00 00 00 00 00 00 00 00 00 len=0 -> CHECK 5/30/06");
}

}  // namespace
}  // namespace vrectest
