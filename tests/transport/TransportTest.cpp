/*
 * Tests how the transport layer chooses between the pass-through layer and a loaded manager
 * library, and what it reports afterward. Each test builds drives with FakeSystem::Add and sets
 * which library names FakeAspi lets load. It then calls InitializeTransport with a preference flag
 * and an optional library path. Finally it reads the chosen name, readiness, support value, load
 * error and which library names were tried. The transport keeps its state outside the fixture, so
 * TearDown shuts it down and removes both seams before the next test starts.
 */
#include "FakeDrives.h"
#include "transport/Transport.h"
#include "transport/TransportSeams.h"

#include <gtest/gtest.h>

using namespace corvana;
using namespace corvana::testing;

namespace {

// The default search list holds one name, so a failed search with no drives tries exactly one
// library.
const std::vector<std::string> kDefaultOrder = {DefaultAspiLibrary()};

class TransportTest : public ::testing::Test {
protected:
    // The seams are installed before any InitializeTransport call, so every drive probe and
    // library load goes to the fakes.
    void SetUp() override {
        SetPassThroughSystem(&system);
        SetLibraryLoader(&aspi);
    }
    // Shutdown runs before the seams are cleared, so closing a kept descriptor or a loaded library
    // still reaches the fakes.
    void TearDown() override {
        ShutdownTransport();
        SetPassThroughSystem(nullptr);
        SetLibraryLoader(nullptr);
    }
    FakeDrive drive;
    FakeSystem system;
    FakeAspi aspi;
};

TEST_F(TransportTest, PassThroughIsPreferredWhenItFindsADrive) {
    system.Add("sr0", &drive).sysfs = ScsiAddress{0, 0, 0, 0};
    // The given library is never tried: the preferred pass-through layer finds sr0 first, which is
    // why aspi.tried stays empty.
    EXPECT_TRUE(InitializeTransport(true, "/opt/aspi/libwnaspi32.so"));
    EXPECT_TRUE(TransportReady());
    EXPECT_EQ(TransportName(), "QRASPI32");
    EXPECT_EQ(TransportSupportInfo(), 0x0101u);
    EXPECT_TRUE(aspi.tried.empty());
}

TEST_F(TransportTest, WithoutDrivesTheManagerIsSearchedInOrderAndMayBeMissing) {
    EXPECT_FALSE(InitializeTransport(true, ""));
    EXPECT_FALSE(TransportReady());
    EXPECT_EQ(TransportName(), "");
    EXPECT_EQ(aspi.tried, kDefaultOrder);
    EXPECT_NE(TransportLoadError().find(DefaultAspiLibrary()), std::string::npos);
    EXPECT_EQ(TransportSupportInfo(), 0xE800u);

    // Even with nothing loaded, a command gets an answer, and its Status is set to the same code
    // the call returns.
    CommandRequest r{};
    r.Cmd = SC_EXEC_SCSI_CMD;
    EXPECT_EQ(SendTransportCommand(&r), SS_NO_ADAPTERS);
    EXPECT_EQ(r.Status, SS_NO_ADAPTERS);
}

TEST_F(TransportTest, ANamedLibraryThatDoesNotLoadIsAnErrorNamingIt) {
    // Not the library of the program's own folder instead: the user named one.
    aspi.loadable = {DefaultAspiLibrary()};
    EXPECT_FALSE(InitializeTransport(false, "/opt/aspi/libwnaspi32.so"));
    EXPECT_EQ(aspi.tried, (std::vector<std::string>{"/opt/aspi/libwnaspi32.so"}));
    EXPECT_FALSE(TransportReady());
    EXPECT_NE(TransportLoadError().find("/opt/aspi/libwnaspi32.so"), std::string::npos);
}

TEST_F(TransportTest, TheWorkingFolderIsNeverSearched) {
    aspi.loadable = {"./libwnaspi32.so", "libwnaspi32.so"};
    EXPECT_FALSE(InitializeTransport(true, ""));
    // Every attempted name, whether default or given, is an absolute path.
    for (const std::string& name : aspi.tried) EXPECT_EQ(name.front(), '/') << name;
    // A name the user gives is a file: relative to the working folder, never
    // a search through the loader path.
    aspi.tried.clear();
    EXPECT_FALSE(InitializeTransport(true, "libwnaspi32.so"));
    ASSERT_EQ(aspi.tried.size(), 1u);
    EXPECT_EQ(aspi.tried[0].front(), '/');
}

TEST_F(TransportTest, TheManagerIsLoadedFromTheFirstNameThatOpens) {
    aspi.loadable = {DefaultAspiLibrary()};
    int sends = 0;
    // The fake send takes the place of the library's entry point; counting its calls shows that
    // SendTransportCommand passes each request on exactly once.
    aspi.send = [&](void* request) {
        ++sends;
        static_cast<CommandRequest*>(request)->Status = SS_COMP;
        return SS_COMP;
    };
    EXPECT_TRUE(InitializeTransport(true, ""));
    EXPECT_EQ(aspi.tried, kDefaultOrder);
    EXPECT_EQ(TransportName(), "WNASPI32.DLL");
    CommandRequest r{};
    EXPECT_EQ(SendTransportCommand(&r), SS_COMP);
    EXPECT_EQ(sends, 1);
}

TEST_F(TransportTest, WithoutPreferenceTheManagerComesFirstAndThePassThroughLayerLast) {
    system.Add("sr0", &drive).sysfs = ScsiAddress{0, 0, 0, 0};
    // Without the preference the default library is tried first; loadable is empty, so that load
    // fails and the pass-through layer takes over.
    EXPECT_TRUE(InitializeTransport(false, ""));
    EXPECT_EQ(aspi.tried, kDefaultOrder);
    EXPECT_EQ(TransportName(), "QRASPI32");
}

TEST_F(TransportTest, ALibraryWithoutBothEntryPointsFailsCleanly) {
    aspi.loadable = {DefaultAspiLibrary()};
    aspi.withSend = false;
    EXPECT_FALSE(InitializeTransport(true, ""));
    EXPECT_FALSE(TransportReady());
    EXPECT_EQ(TransportName(), "");
    // The library opens but lacks the send entry point, so it is closed once, and the layer then
    // acts as if nothing loaded.
    EXPECT_EQ(aspi.closed, 1);
    CommandRequest r{};
    EXPECT_EQ(SendTransportCommand(&r), SS_NO_ADAPTERS);
}

TEST_F(TransportTest, ReinitializeSeesTheDrivesAfresh) {
    system.Add("sr0", &drive).sysfs = ScsiAddress{0, 0, 0, 0};
    ASSERT_TRUE(InitializeTransport(true, ""));
    // Keeping the descriptor open after a command leaves OpenCount at 1, which lets the
    // reinitialize step show that it gets closed.
    SetCloseAfterCommand(false);
    CommandRequest r{};
    r.Cmd = SC_EXEC_SCSI_CMD;
    r.CDBLen = 6;
    SendTransportCommand(&r);
    EXPECT_EQ(system.OpenCount(), 1u);

    FakeDrive second;
    system.Add("sr1", &second).sysfs = ScsiAddress{1, 0, 0, 0};
    EXPECT_TRUE(ReinitializeTransport());
    EXPECT_EQ(system.OpenCount(), 0u);  // the kept descriptor was closed
    EXPECT_EQ(TransportName(), "QRASPI32");
    // Adding the second drive, at host 1, moves the support value from 0x0101 to 0x0102.
    EXPECT_EQ(TransportSupportInfo(), 0x0102u);
    EXPECT_EQ(GetDriveLetter(DeviceAddress{1, 0, 0}), "sr1");
}

TEST_F(TransportTest, ReinitializeReloadsTheSameManager) {
    aspi.loadable = {"/opt/aspi/a.so", DefaultAspiLibrary()};
    ASSERT_TRUE(InitializeTransport(false, "/opt/aspi/a.so"));
    EXPECT_TRUE(ReinitializeTransport());
    EXPECT_EQ(aspi.closed, 1);
    // Reinitialize reuses the path of the first load, not the default list: the library is closed,
    // then the same path is opened again.
    EXPECT_EQ(aspi.tried, (std::vector<std::string>{"/opt/aspi/a.so", "/opt/aspi/a.so"}));
    EXPECT_EQ(TransportName(), "WNASPI32.DLL");
}

TEST_F(TransportTest, DeviceNamesThroughThePassThroughTable) {
    system.Add("sr0", &drive).sysfs = ScsiAddress{3, 0, 1, 0};
    ASSERT_TRUE(InitializeTransport(true, ""));
    // ScsiAddress{3,0,1,0} is found as DeviceAddress{3,1,0}, so the second of its four values
    // takes no part; another LUN finds nothing.
    EXPECT_EQ(GetDriveLetter(DeviceAddress{3, 1, 0}), "sr0");
    EXPECT_EQ(GetDriveLetter(DeviceAddress{3, 1, 1}), "");
}

TEST_F(TransportTest, DeviceNamesForTheManagerMatchHostAndTargetOrAskTheManager) {
    // The block devices are there, but the pass-through layer is not used.
    system.Add("sr0", &drive).sysfs = ScsiAddress{0, 0, 4, 0};
    FakeDrive other;
    system.Add("sr1", &other).idlun = ScsiAddress{1, 0, 2, 0};
    aspi.loadable = {DefaultAspiLibrary()};
    // While biosDrive is 0xFF the fake answers SS_ERR, so an address that no drive matches gets an
    // empty name.
    std::uint8_t biosDrive = 0xFF;
    aspi.send = [&](void* request) -> std::uint32_t {
        auto* r = static_cast<DiskInfoRequest*>(request);
        if (r->Cmd != SC_GET_DISK_INFO || biosDrive == 0xFF) return r->Status = SS_ERR;
        r->Int13HDriveInfo = biosDrive;
        return r->Status = SS_COMP;
    };
    ASSERT_TRUE(InitializeTransport(false, ""));
    EXPECT_EQ(GetDriveLetter(DeviceAddress{0, 4, 3}), "sr0");  // the LUN is not compared
    EXPECT_EQ(GetDriveLetter(DeviceAddress{1, 2, 0}), "sr1");
    EXPECT_EQ(GetDriveLetter(DeviceAddress{0, 5, 0}), "");
    biosDrive = 4;
    // BIOS drive 4 maps to the letter four places after 'A'.
    EXPECT_EQ(GetDriveLetter(DeviceAddress{0, 5, 0}), "E");
    // Name lookups for the manager leave no drive descriptor open.
    EXPECT_EQ(system.OpenCount(), 0u);
}

TEST_F(TransportTest, CloseAfterCommandStartsSetAndShutdownForgetsEverything) {
    EXPECT_TRUE(CloseAfterCommand());
    system.Add("sr0", &drive).sysfs = ScsiAddress{0, 0, 0, 0};
    ASSERT_TRUE(InitializeTransport(true, ""));
    SetCloseAfterCommand(false);
    SetExclusive(true);
    EXPECT_TRUE(TransportExclusive());
    // ShutdownTransport also puts CloseAfterCommand back to true and turns exclusive mode off.
    ShutdownTransport();
    EXPECT_FALSE(TransportReady());
    EXPECT_EQ(TransportName(), "");
    EXPECT_TRUE(CloseAfterCommand());
    EXPECT_FALSE(TransportExclusive());
}

}  // namespace
