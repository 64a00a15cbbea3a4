// The ASPI-manager plugin, loaded as the program loads it: dlopen and the two entry points.
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "VrecTestSupport.h"
#include "transport/CommandRequest.h"

namespace vrectest {
namespace {

using namespace corvana;

// The plugin opens its state folder once per process, as in the program, so
// the whole suite shares one folder.
class PluginTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. It points CORVANA_VREC_DIR at the shared folder's
    // vrec subfolder, overwriting any value, before any dlopen loads the plugin.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        setenv("CORVANA_VREC_DIR", (dir_->Path() + "/vrec").c_str(), 1);
    }
    // The folder is removed only after the suite's last test.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Clearing CORVANA_VREC_ASYNC keeps a test that set it from making later tests asynchronous.
    void SetUp() override {
        unsetenv("CORVANA_VREC_ASYNC");
        // RTLD_NOW resolves every symbol at load. Nothing calls dlclose, so later dlopen calls of
        // the same path return the already loaded library along with its state.
        handle_ = dlopen(CORVANA_BINARY_DIR "/lib/libwnaspi32.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        support_ = reinterpret_cast<GetASPI32SupportInfoFn>(dlsym(handle_, "GetASPI32SupportInfo"));
        send_ = reinterpret_cast<SendASPI32CommandFn>(dlsym(handle_, "SendASPI32Command"));
        ASSERT_TRUE(support_ && send_);
        std::string error;
        // A Host on the same folder serves as the control side. Each test starts with default
        // settings and no faults on recorder 0, so an async mode, a transfer limit or a fault set
        // by one test does not reach the next.
        control_ = corvana::vrec::Host::Create(dir_->Path() + "/vrec", {}, &error);
        ASSERT_TRUE(control_) << error;
        ASSERT_TRUE(control_->SetSettings(corvana::vrec::HostSettings{}));
        ASSERT_TRUE(control_->RecorderAt(0).SetFaults(corvana::vrec::Faults{}));
    }
    void TearDown() override { unsetenv("CORVANA_VREC_ASYNC"); }

    // Waits up to 10 s for the eventfd to become readable, then reads its 8-byte counter. It is
    // true only when exactly one signal arrived since the last read.
    static bool WaitEvent(int efd) {
        pollfd p{efd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return false;
        std::uint64_t count = 0;
        return read(efd, &count, sizeof count) == 8 && count == 1;
    }

    // Builds an SC_EXEC_SCSI_CMD request. The flags choose the direction and event notification,
    // room is given for 24 sense bytes, and the CDB length comes from the list's size.
    CommandRequest Request(std::initializer_list<std::uint8_t> cdb, std::uint8_t flags, std::uint8_t* buf,
                           std::uint32_t len, std::uint8_t target = 0) {
        CommandRequest r{};
        r.Cmd = SC_EXEC_SCSI_CMD;
        r.Flags = flags;
        r.Target = target;
        r.BufLen = len;
        r.BufPointer = buf;
        r.SenseLen = 24;
        r.CDBLen = static_cast<std::uint8_t>(cdb.size());
        std::copy(cdb.begin(), cdb.end(), r.CDBByte);
        return r;
    }

    static TempDir* dir_;
    std::unique_ptr<corvana::vrec::Host> control_;
    void* handle_ = nullptr;
    GetASPI32SupportInfoFn support_ = nullptr;
    SendASPI32CommandFn send_ = nullptr;
};

TempDir* PluginTest::dir_ = nullptr;

TEST_F(PluginTest, OneAdapterWithTheDrivesAsTargets) {
    // The ASPI support answer 0101h holds SS_COMP in its high byte and one adapter in its low
    // byte.
    EXPECT_EQ(support_(), 0x0101u);
    HostAdapterInquiryRequest ha{};
    ha.Cmd = SC_HA_INQUIRY;
    EXPECT_EQ(send_(&ha), SS_COMP);
    EXPECT_EQ(ha.Status, SS_COMP);
    EXPECT_EQ(ha.HaCount, 1);
    EXPECT_EQ(ha.HaScsiId, 7);
    // Only adapter 0 exists, so HaId 1 is refused.
    ha.HaId = 1;
    EXPECT_EQ(send_(&ha), SS_INVALID_HA);

    DeviceTypeRequest dt{};
    dt.Cmd = SC_GET_DEV_TYPE;
    EXPECT_EQ(send_(&dt), SS_COMP);
    // Target 0, LUN 0 reports device type 5.
    EXPECT_EQ(dt.DeviceType, 5);
    dt.Lun = 1;
    EXPECT_EQ(send_(&dt), SS_NO_DEVICE);
    dt.Lun = 0;
    // Targets run from 0 to DriveCount()-1, so DriveCount() is one past the last.
    dt.Target = static_cast<std::uint8_t>(control_->DriveCount());
    EXPECT_EQ(send_(&dt), SS_NO_DEVICE);

    DiskInfoRequest disk{};
    disk.Cmd = SC_GET_DISK_INFO;
    EXPECT_NE(send_(&disk), SS_COMP) << "no BIOS drive number to offer";
    CommandRequest unknown{};
    // Command code 09h has no handler and yields SS_INVALID_CMD.
    unknown.Cmd = 0x09;
    EXPECT_EQ(send_(&unknown), SS_INVALID_CMD);
}

TEST_F(PluginTest, ExecutesCommandsSynchronouslyWithSenseInTheRequest) {
    std::uint8_t inquiry[128] = {};
    // With CORVANA_VREC_ASYNC unset, the call completes before returning, even with
    // SRB_EVENT_NOTIFY set.
    CommandRequest r = Request({0x12, 0, 0, 0, 128, 0}, SRB_DIR_IN | SRB_EVENT_NOTIFY, inquiry, sizeof inquiry);
    EXPECT_EQ(send_(&r), SS_COMP);
    EXPECT_EQ(r.Status, SS_COMP);
    EXPECT_EQ(inquiry[0], 5);
    // The INQUIRY vendor field is the 8 bytes at offset 8.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "CORVANA ");

    // Opcode FFh makes the call return SS_ERR, with TargStat 2 (CHECK CONDITION). The request's
    // SenseArea then holds fixed-format sense (70h) with key 5 and ASC 20h.
    CommandRequest bad = Request({0xFF, 0, 0, 0, 0, 0}, SRB_EVENT_NOTIFY, nullptr, 0);
    EXPECT_EQ(send_(&bad), SS_ERR);
    EXPECT_EQ(bad.TargStat, 2);
    EXPECT_EQ(bad.HaStat, 0);
    EXPECT_EQ(bad.SenseArea[0], 0x70);
    EXPECT_EQ(bad.SenseArea[2], 5);
    EXPECT_EQ(bad.SenseArea[12], 0x20);

    CommandRequest nobody = Request({0x00, 0, 0, 0, 0, 0}, 0, nullptr, 0, 7);
    EXPECT_EQ(send_(&nobody), SS_NO_DEVICE);
    // Setting both direction flags is rejected as an invalid SRB.
    CommandRequest both = Request({0x00, 0, 0, 0, 0, 0}, SRB_DIR_IN | SRB_DIR_OUT, inquiry, 4);
    EXPECT_EQ(send_(&both), SS_INVALID_SRB);
}

TEST_F(PluginTest, DriveAddedByAnotherProcessBecomesTheNextTarget) {
    std::size_t before = control_->DriveCount();
    corvana::vrec::DriveConfig c;
    c.product = "SECOND DRIVE";
    // AddDrive returns the new drive's index, which equals the old count. The loaded plugin sees
    // the drive as that target without being reloaded.
    ASSERT_EQ(control_->AddDrive(c), before);
    DeviceTypeRequest dt{};
    dt.Cmd = SC_GET_DEV_TYPE;
    dt.Target = static_cast<std::uint8_t>(before);
    EXPECT_EQ(send_(&dt), SS_COMP);
    std::uint8_t inquiry[36] = {};
    CommandRequest r = Request({0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, inquiry, sizeof inquiry, dt.Target);
    ASSERT_EQ(send_(&r), SS_COMP);
    // The INQUIRY product field starts at offset 16, and "SECOND DRIVE" fills 12 of its bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 12), "SECOND DRIVE");
    EXPECT_EQ(support_(), 0x0101u) << "still one adapter";
}

TEST_F(PluginTest, PendingRequestsCompleteThroughTheEventfd) {
    // With the variable set, a request with SRB_EVENT_NOTIFY returns SS_PENDING. PostProc carries
    // the eventfd that the worker signals on completion.
    setenv("CORVANA_VREC_ASYNC", "1", 1);
    int efd = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(efd, 0);
    std::uint8_t data[96] = {};
    CommandRequest r = Request({0x12, 0, 0, 0, 96, 0}, SRB_DIR_IN | SRB_EVENT_NOTIFY, data, sizeof data);
    r.PostProc = static_cast<std::uint64_t>(efd);
    std::uint32_t first = send_(&r);
    EXPECT_EQ(first, SS_PENDING);
    ASSERT_TRUE(WaitEvent(efd)) << "the worker signals the event";
    // Status is written by the worker thread. The acquire load makes its writes, including the
    // INQUIRY data, visible before they are checked.
    EXPECT_EQ(__atomic_load_n(&r.Status, __ATOMIC_ACQUIRE), SS_COMP);
    EXPECT_EQ(data[0], 5);

    // Without the event flag the request completes before the call returns.
    CommandRequest tur = Request({0x00, 0, 0, 0, 0, 0}, 0, nullptr, 0);
    EXPECT_NE(send_(&tur), SS_PENDING);
    close(efd);
}

TEST_F(PluginTest, AsynchronousModeFromTheStateFolderAndFailuresThroughIt) {
    corvana::vrec::HostSettings s;
    s.async = true;
    // Asynchronous mode comes from the settings in the state folder here, with no environment
    // variable set.
    ASSERT_TRUE(control_->SetSettings(s));  // as `corvana-vrec async on` does
    int efd = eventfd(0, EFD_CLOEXEC);
    CommandRequest r = Request({0xFF, 0, 0, 0, 0, 0}, SRB_EVENT_NOTIFY, nullptr, 0);
    r.PostProc = static_cast<std::uint64_t>(efd);
    EXPECT_EQ(send_(&r), SS_PENDING);
    ASSERT_TRUE(WaitEvent(efd));
    // A failed command also completes through the event, with its status and sense stored in the
    // request.
    EXPECT_EQ(__atomic_load_n(&r.Status, __ATOMIC_ACQUIRE), SS_ERR);
    EXPECT_EQ(r.TargStat, 2);
    EXPECT_EQ(r.SenseArea[12], 0x20);
    close(efd);
}

// The adapter's maximum transfer: answered by the inquiry, and a request
// carrying more is refused before the drive sees it, as the kernel refuses
// such an SG_IO (EINVAL, no status, no sense), also when requests complete later.
TEST_F(PluginTest, MaxTransferIsAnsweredAndLargerRequestsRefused) {
    // HaUnique bytes 4-7 are read little-endian: the loop runs from byte 7 down, so byte 7 ends up
    // most significant. The default is 512 KiB, 524288 bytes.
    const auto answered = [this] {
        HostAdapterInquiryRequest ha{};
        ha.Cmd = SC_HA_INQUIRY;
        EXPECT_EQ(send_(&ha), SS_COMP);
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | ha.HaUnique[4 + i];
        return value;
    };
    EXPECT_EQ(answered(), 512u * 1024);

    corvana::vrec::HostSettings s;
    // 120 KiB is 122880 bytes, 60 sectors of 2048. Async is on, so the refusal is also checked
    // where requests would otherwise complete later.
    s.maxTransferKib = 120;
    s.async = true;
    ASSERT_TRUE(control_->SetSettings(s));
    EXPECT_EQ(answered(), 120u * 1024);
    corvana::vrec::Recorder& drive = control_->RecorderAt(0);
    // The log is cleared and written to a file so it can be read back after the cases.
    drive.ClearCommandLog();
    ASSERT_TRUE(drive.SetLogToFile(true));

    // 61 sectors of 2048 bytes is 124928, enough for the largest case.
    std::vector<std::uint8_t> buffer(61 * 2048);
    struct Case {
        std::uint8_t opcode, flags;
        std::uint16_t sectors;
        bool refused;
    } const cases[] = {
        {0x28, SRB_DIR_IN, 61, true},   // READ (10) of 122 KiB
        {0x2A, SRB_DIR_OUT, 61, true},  // WRITE (10) of 122 KiB
        {0x28, SRB_DIR_IN, 60, false},  // exactly the limit: the drive answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << int(c.opcode) << ", " << c.sectors << " sectors");
        // The transfer length goes in CDB bytes 7-8, and BufLen is sectors*2048. With 61 sectors
        // that is 124928 bytes, over the 122880 limit, while 60 sectors is exactly 122880.
        CommandRequest r =
            Request({c.opcode, 0, 0, 0, 0, 0, 0, std::uint8_t(c.sectors >> 8), std::uint8_t(c.sectors), 0}, c.flags,
                    buffer.data(), c.sectors * 2048u);
        r.SenseLen = 18;
        // SenseArea is filled with EEh, so a 0 in byte 0 shows the plugin cleared the sense of a
        // refused request.
        std::memset(r.SenseArea, 0xEE, sizeof r.SenseArea);
        const std::uint32_t status = send_(&r);
        if (c.refused) {
            // A refused request returns SS_ERR at once rather than SS_PENDING, carrying EINVAL and
            // no adapter or target status.
            EXPECT_EQ(status, SS_ERR);
            EXPECT_EQ(r.Status, SS_ERR);
            EXPECT_EQ(r.SysError, EINVAL);
            EXPECT_EQ(r.HaStat, 0);
            EXPECT_EQ(r.TargStat, 0);
            EXPECT_EQ(r.SenseArea[0], 0);
        } else {
            EXPECT_EQ(r.SysError, 0);
        }
    }
    // Only the request within the limit reached the drive.
    ASSERT_TRUE(drive.SetLogToFile(false));
    std::ifstream file(drive.LogPath());
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The log must show no WRITE (10), no READ (10) of 3Dh (61) sectors, and one READ of 3Ch (60)
    // sectors with len=122880.
    EXPECT_EQ(log.find(" 2A 00"), std::string::npos) << log;
    EXPECT_EQ(log.find(" 28 00 00 00 00 00 00 00 3D 00"), std::string::npos) << log;
    EXPECT_NE(log.find(" 28 00 00 00 00 00 00 00 3C 00 len=122880"), std::string::npos) << log;
}

TEST_F(PluginTest, HungRequestEndsOnlyByAbort) {
    setenv("CORVANA_VREC_ASYNC", "1", 1);
    corvana::vrec::Faults f;
    // A fault on TEST UNIT READY (opcode 00h) under which the drive takes the command and never
    // answers.
    f.commands.push_back({0x00, {}, true, 0, 1});
    ASSERT_TRUE(control_->RecorderAt(0).SetFaults(f));
    // EFD_NONBLOCK lets the zero-timeout poll below only check for a signal, without waiting.
    int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    CommandRequest r = Request({0x00, 0, 0, 0, 0, 0}, SRB_EVENT_NOTIFY, nullptr, 0);
    r.PostProc = static_cast<std::uint64_t>(efd);
    EXPECT_EQ(send_(&r), SS_PENDING);
    // The drive took the command and never answers: wait until the worker ran it.
    for (int i = 0; i < 1000 && control_->RecorderAt(0).GetFaults().commands.size() == 1; ++i) usleep(1000);
    pollfd p{efd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "no completion";
    EXPECT_EQ(__atomic_load_n(&r.Status, __ATOMIC_ACQUIRE), SS_PENDING);

    AbortRequest abort{};
    abort.Cmd = SC_ABORT_SRB;
    abort.ToAbort = &r;
    // SC_ABORT_SRB on the pending request completes it: the eventfd is signalled and its status
    // becomes SS_ABORTED.
    EXPECT_EQ(send_(&abort), SS_COMP);
    EXPECT_TRUE(WaitEvent(efd));
    EXPECT_EQ(__atomic_load_n(&r.Status, __ATOMIC_ACQUIRE), SS_ABORTED);
    // Once the request has completed, a second abort of it fails.
    EXPECT_EQ(send_(&abort), SS_ABORT_FAIL) << "nothing left to abort";
    close(efd);
}

}  // namespace
}  // namespace vrectest
