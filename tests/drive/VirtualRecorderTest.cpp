// The drive object against the virtual recorder: through the pass-through
// layer (SG_IO routed to the virtual drives) and through its ASPI-manager
// plugin loaded with dlopen.
#include "DriveTestSupport.h"
#include "support/TempDir.h"
#include "transport/EngineClock.h"
#include "vrec/Host.h"
#include "vrec/Recorder.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using namespace corvana;
using namespace corvana::testing;

namespace {

std::string Entry(const std::string& address, const std::string& vendor8, const std::string& product16,
                  const std::string& revision4) {
    return address + vendor8 + product16 + revision4;
}

// Commands the drive received with the given operation code.
std::size_t Received(vrec::Recorder& drive, std::uint8_t opcode) {
    std::size_t n = 0;
    for (const vrec::LoggedCommand& c : drive.CommandLog()) {
        if (!c.cdb.empty() && c.cdb[0] == opcode) ++n;
    }
    return n;
}

// Real time, counting the waits for a completion event.
class WaitCountingClock : public EngineClock {
public:
    std::atomic<int> waits{0};
    std::uint64_t TickMs() override {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool WaitReadable(int fd, std::uint32_t ms) override {
        ++waits;
        return EngineClock::WaitReadable(fd, ms);
    }
};

bool BecomesReady(TSCSIDevice& device) {
    // A fresh drive reports its power-on unit attention once.
    for (int i = 0; i < 3; ++i) {
        if (device.TestUnitReady(5000)) return true;
    }
    return false;
}

class VirtualPassThroughTest : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        host = vrec::Host::Create(dir, {}, &error);
        ASSERT_TRUE(host) << error;
    }
    void TearDown() override {
        TransportFixture::TearDown();
        host.reset();
    }
    testsupport::TempDir temp{"vrec-pt"};
    const std::string dir = temp.Path();
    std::string error;
    std::unique_ptr<vrec::Host> host;
};

TEST_F(VirtualPassThroughTest, DiscoverySelectionAndCapabilities) {
    vrec::DriveConfig older;
    older.vendor = "TEAC";
    older.product = "CD-W512EB";
    older.revision = "1.0B";
    older.dvd = false;
    older.blockDescriptor = true;  // its pages sit behind a block descriptor
    older.vendorPage30 = true;
    ASSERT_EQ(host->AddDrive(older, &error), 1u) << error;

    system.Add("sr0", &host->Drive(0));  // no SCSI address
    system.Add("sr1", &host->Drive(1)).sysfs = ScsiAddress{2, 0, 0, 0};
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    EXPECT_EQ(TransportName(), "QRASPI32");
    EXPECT_EQ(device.HostAdapterCount, 4);
    EXPECT_EQ(device.DeviceList,
              (std::vector<std::string>{Entry("2:0:0,sr1: ", "TEAC    ", "CD-W512EB       ", "1.0B"),
                                        Entry("3:0:0,sr0: ", "CORVANA ", "VIRTUAL DVD-RW  ", "1.00")}));

    device.SelectDevice(device.DeviceList[1]);
    EXPECT_EQ(device.Adapter, 3);
    EXPECT_EQ(device.DeviceName, "CORVANA  VIRTUAL DVD-RW   1.00");
    EXPECT_TRUE(device.messages.empty());
    const std::uint32_t caps = device.DeviceCapabilities;
    EXPECT_EQ(caps & (CapWriteCDR | CapWriteCDRW | CapTestWrite | CapUnderrunProtection),
              CapWriteCDR | CapWriteCDRW | CapTestWrite | CapUnderrunProtection);
    EXPECT_TRUE(caps & CapWriteDVDPlusR);
    EXPECT_TRUE(caps & CapReadDVDPlusRDL);
    EXPECT_GE(device.DeviceMaxWriteSpeed, 1385);
    EXPECT_GT(device.DeviceMaxReadSpeed, 0);
    EXPECT_TRUE(BecomesReady(device));

    vrec::Recorder& dvdWriter = host->RecorderAt(0);
    // INQUIRY reached the drive once, at discovery; the scan and the
    // identification were answered from the layer's copy.
    EXPECT_EQ(Received(dvdWriter, 0x12), 1u);
    EXPECT_EQ(Received(dvdWriter, 0x55), 3u);  // RAW, SAO, TAO probes

    device.SelectDevice(device.DeviceList[0]);
    EXPECT_EQ(device.Adapter, 2);
    EXPECT_EQ(device.CapabilitiesPage[0] & 0x3F, 0x2A);
    EXPECT_TRUE(device.ForceUnderrunProtection);
    EXPECT_TRUE(device.IsVendorPage30Ready());
    EXPECT_TRUE(device.DeviceCapabilities & CapWriteCDR);
    EXPECT_FALSE(device.DeviceCapabilities & CapWriteDVDR);
}

// A drive just switched on (POWER ON, RESET, then NOT READY, BECOMING READY)
// is waited for on the engine clock as it is selected, within a limit; one
// that stays not ready is given up and looks like no recorder.
TEST_F(VirtualPassThroughTest, ADriveBecomingReadyIsWaitedForAtSelection) {
    system.Add("sr0", &host->Drive(0)).sysfs = ScsiAddress{0, 0, 0, 0};
    ManualClock clock;
    ScopedClock installed(clock);
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    std::vector<std::uint32_t> waits;
    std::uint32_t giveUpAt = UINT32_MAX;
    device.OnWaitForReady = [&](TSCSIDevice*, std::uint32_t waited, std::uint32_t limit) {
        EXPECT_EQ(limit, device.BecomingReadyLimitMs);
        waits.push_back(waited);
        return waited < giveUpAt;
    };
    struct Row {
        bool powerOn;
        std::uint32_t notReadyPolls;
        bool recorder;
        std::size_t waits;
    };
    const Row rows[] = {
        {false, 0, true, 0}, {true, 0, true, 0},  // a unit attention alone is asked again at once
        {true, 4, true, 4},  {false, 12, true, 12}, {false, 100000, false, 30},  // given up after 30 s
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notReadyPolls);
        vrec::Faults faults;
        faults.powerOnReset = row.powerOn;
        faults.notReadyPolls = row.notReadyPolls;
        ASSERT_TRUE(host->RecorderAt(0).SetFaults(faults, &error)) << error;
        waits.clear();
        const std::uint64_t before = clock.SleptMs();
        device.SelectDevice(device.DeviceList.at(0));
        EXPECT_EQ((device.DeviceCapabilities & CapWriteCDR) != 0, row.recorder);
        EXPECT_EQ(waits.size(), row.waits);
        EXPECT_EQ(clock.SleptMs() - before, row.waits * 1000u);
        if (!waits.empty()) {
            EXPECT_EQ(waits.front(), 0u);
        }
    }
    // The user may give up waiting.
    vrec::Faults faults;
    faults.notReadyPolls = 100000;
    ASSERT_TRUE(host->RecorderAt(0).SetFaults(faults, &error)) << error;
    waits.clear();
    giveUpAt = 3000;
    device.SelectDevice(device.DeviceList.at(0));
    EXPECT_EQ(waits.size(), 4u);
    EXPECT_EQ(device.DeviceCapabilities & CapWriteCDR, 0u);

    // Reading the capabilities later (during an operation) does not wait.
    faults.notReadyPolls = 5;
    ASSERT_TRUE(host->RecorderAt(0).SetFaults(faults, &error)) << error;
    waits.clear();
    EXPECT_EQ(device.GetMaxWriteSpeed(), 0);
    EXPECT_TRUE(waits.empty());
}

TEST_F(VirtualPassThroughTest, TheDeviceIsHeldExclusivelyWhileRecording) {
    system.Add("sr0", &host->Drive(0)).sysfs = ScsiAddress{0, 0, 0, 0};
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    device.SelectDevice(device.DeviceList.at(0));
    device.SetExclusive(true);
    EXPECT_TRUE(BecomesReady(device));
    EXPECT_TRUE(device.TestUnitReady(5000));
    EXPECT_EQ(system.OpenCount(), 1u);
    EXPECT_EQ(system.opens.back().flags & O_EXCL, O_EXCL);
    device.SetExclusive(false);
    EXPECT_EQ(system.OpenCount(), 0u);
}

// The plugin reads its state folder once per load, so the plugin tests share
// one folder and change its settings and faults through a handle of their own.
class VirtualPluginTest : public TransportFixture {
public:
    static void SetUpTestSuite() {
        temp = std::make_unique<testsupport::TempDir>("vrec-plugin");
        Dir() = temp->Path();
        ::setenv("CORVANA_VREC_DIR", Dir().c_str(), 1);
    }
    static void TearDownTestSuite() {
        ShutdownTransport();
        temp.reset();
        ::unsetenv("CORVANA_VREC_DIR");
    }
    static inline std::unique_ptr<testsupport::TempDir> temp;

protected:
    static std::string& Dir() {
        static std::string dir;
        return dir;
    }
    void SetUp() override {
        TransportFixture::SetUp();
        SetLibraryLoader(nullptr);  // real dlopen
        host = vrec::Host::Create(Dir(), {}, &error);
        ASSERT_TRUE(host) << error;
        SetAsync(false);
        ASSERT_TRUE(host->RecorderAt(0).SetFaults({}, &error)) << error;
    }
    void TearDown() override {
        SetAsync(false);
        TransportFixture::TearDown();
    }
    void SetAsync(bool on) {
        vrec::HostSettings settings = host->Settings();
        settings.async = on;
        settings.asyncDelayMs = on ? 2 : 0;
        ASSERT_TRUE(host->SetSettings(settings, &error)) << error;
    }
    void Start(TestDevice& device) {
        ASSERT_TRUE(device.InitializeTransport(true, WNASPI32_PLUGIN_PATH));
        ASSERT_FALSE(device.DeviceList.empty());
        device.SelectDevice(device.DeviceList[0]);
        ASSERT_EQ(device.Adapter, 0);
        device.messages.clear();
    }
    std::string error;
    std::unique_ptr<vrec::Host> host;
};

TEST_F(VirtualPluginTest, ThePluginIsLoadedAndListsItsDrives) {
    TestDevice device;
    device.DoDebug = true;
    ASSERT_TRUE(device.InitializeTransport(true, WNASPI32_PLUGIN_PATH));
    EXPECT_EQ(TransportName(), "WNASPI32.DLL");
    EXPECT_EQ(TransportSupportInfo(), 0x0101u);
    EXPECT_EQ(device.DeviceList,
              (std::vector<std::string>{Entry("0:0:0,?: ", "CORVANA ", "VIRTUAL DVD-RW  ", "1.00")}));
    EXPECT_EQ(device.messages, (std::vector<Message>{{">>> WNASPI32.DLL", 1}, {">>> CORVANA VREC (VREC 0)", 1}}));
    device.SelectDevice(device.DeviceList[0]);
    EXPECT_EQ(device.DeviceName, "CORVANA  VIRTUAL DVD-RW   1.00");
    EXPECT_TRUE(device.DeviceCapabilities & CapWriteCDR);
    EXPECT_TRUE(BecomesReady(device));
}

TEST_F(VirtualPluginTest, ARecorderWhoseDiscJustChangedIsStillIdentifiedAsARecorder) {
    TestDevice device;
    Start(device);
    // The disc changes under the running program: the next command gets a
    // unit attention, and identification must not take the drive for a reader.
    ASSERT_TRUE(host->RecorderAt(0).InsertBlank(vrec::MediaKind::CdR, 0, false, &error)) << error;
    device.SelectDevice(device.DeviceList[0]);
    EXPECT_TRUE(device.DeviceCapabilities & CapWriteCDR);
}

TEST_F(VirtualPluginTest, ThePluginIsFoundThroughTheProgramsLibraryFolder) {
    // The test program lives in bin/ beside lib/, like the program itself.
    ASSERT_TRUE(std::filesystem::exists(std::string(CORVANA_BINARY_DIR) + "/lib/libwnaspi32.so"));
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    EXPECT_EQ(TransportName(), "WNASPI32.DLL");
    EXPECT_EQ(device.DeviceList.size(), 1u);
}

TEST_F(VirtualPluginTest, RequestsThatComeBackPendingCompleteThroughTheEvent) {
    TestDevice device;
    Start(device);
    SetAsync(true);
    WaitCountingClock clock;
    ScopedClock scope(clock);
    EXPECT_TRUE(BecomesReady(device));
    device.InquiryData.fill(0);
    ASSERT_TRUE(device.Inquiry());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&device.InquiryData[8]), 7), "CORVANA");
    EXPECT_TRUE(device.messages.empty());
    EXPECT_GE(clock.waits.load(), 2);  // both came back pending and were waited for
}

TEST_F(VirtualPluginTest, ARequestThatNeverCompletesIsAbortedAfterItsTimeout) {
    TestDevice device;
    Start(device);
    ASSERT_TRUE(BecomesReady(device));
    SetAsync(true);
    vrec::Faults faults;
    vrec::CommandFault hang;
    hang.opcode = 0x5C;  // READ BUFFER CAPACITY
    hang.hang = true;
    faults.commands.push_back(hang);
    ASSERT_TRUE(host->RecorderAt(0).SetFaults(faults, &error)) << error;

    {
        ManualClock clock;
        ScopedClock scope(clock);
        device.FirstFailureLogged = false;
        alignas(4) std::uint8_t answer[32] = {};
        CommandRequest request{};
        request.Flags = 0x48;
        request.CDBLen = 10;
        request.CDBByte[0] = 0x5C;
        request.CDBByte[8] = sizeof answer;
        request.BufPointer = answer;
        request.BufLen = sizeof answer;
        const std::uint64_t start = clock.TickMs();
        EXPECT_EQ(device.ExecuteCommand(request, 10000), 1);
        EXPECT_EQ(clock.TickMs() - start, 10000u);
        EXPECT_EQ(request.Status, SS_ERR);
        EXPECT_EQ(request.HaStat, 0x09);
        EXPECT_EQ(device.LastErrorText(), "Привод не отвечает (COMMAND TIMEOUT)");
        EXPECT_TRUE(device.messages.empty());
    }
    // The plugin let go of the request; the drive answers the next one.
    EXPECT_TRUE(device.TestUnitReady(5000));
}

}  // namespace
