/*
 * Tests PassThroughLayer against the FakeSystem double: discovery of drives from sysfs addresses,
 * from SCSI_IOCTL_GET_IDLUN, or onto one extra adapter for drives with neither. They also cover
 * how ASPI-style requests (host adapter inquiry, device type, SCSI exec) become SG_IO headers and
 * how status, sense, host and driver status and errno come back into the request. Further tests
 * check when descriptors are opened and closed in close-after-command, kept and exclusive modes,
 * and each adapter's maximum transfer taken from queue limits. Tests add devices to the system
 * before building the layer and call Discover before any Send. The last group runs
 * PassThroughSystem's real calls on a temporary tree laid out like sysfs and /dev.
 */
#include "FakeDrives.h"
#include "support/TempDir.h"
#include "transport/PassThroughLayer.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <stdlib.h>

using namespace corvana;
using namespace corvana::testing;

namespace {

// Builds an address of a fake device in host, channel, target, lun order, for either its sysfs or
// its IDLUN answer.
ScsiAddress Hctl(unsigned h, unsigned c, unsigned t, unsigned l) { return ScsiAddress{h, c, t, l}; }

// A SC_EXEC_SCSI_CMD request with only what the tests vary. The CDB length follows the opcode:
// 0x12 or 0x00 get 6 bytes, 0x25, 0x2A or 0x5B get 10. A 24-byte sense length is asked for, which
// shows up as SG_IO's mx_sb_len.
CommandRequest ExecRequest(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, std::uint8_t opcode,
                           std::uint8_t flags = 0, std::uint8_t* data = nullptr, std::uint32_t length = 0) {
    CommandRequest r{};
    r.Cmd = SC_EXEC_SCSI_CMD;
    r.HaId = adapter;
    r.Target = target;
    r.Lun = lun;
    r.Flags = flags;
    r.CDBLen = opcode >= 0x20 ? 10 : 6;
    r.CDBByte[0] = opcode;
    r.SenseLen = 24;
    r.BufPointer = data;
    r.BufLen = length;
    return r;
}

// A valid slot of the layer's table reduced to what the discovery tests compare; defaulted
// equality lets EXPECT_EQ compare whole lists of them.
struct Slot {
    std::string name;
    int adapter, target, lun;
    bool operator==(const Slot&) const = default;
};

// Only valid slots are kept, in table order, so expected lists are written in that order.
std::vector<Slot> Slots(const PassThroughLayer& layer) {
    std::vector<Slot> out;
    for (const DriveEntry& e : layer.Table().slots) {
        if (e.valid) out.push_back({e.name, e.adapter, e.target, e.lun});
    }
    return out;
}

// gtest finds this by argument lookup and prints a slot as name@adapter:target:lun when a
// comparison fails.
void PrintTo(const Slot& s, std::ostream* os) { *os << s.name << "@" << s.adapter << ":" << s.target << ":" << s.lun; }

// Six fake drives and a system whose block folder does not exist, so no queue limit files are ever
// read in these tests.
class PassThroughLayerTest : public ::testing::Test {
protected:
    FakeDrive drives[6];
    FakeSystem system;
};

TEST_F(PassThroughLayerTest, DrivesWithoutAddressShareOneExtraAdapterInDeviceOrder) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    system.Add("sr1", &drives[1]);  // no address at all
    system.Add("sr2", &drives[2]).sysfs = Hctl(1, 0, 1, 0);
    system.Add("sr3", &drives[3]);                           // no address at all
    system.Add("sr4", &drives[4]).idlun = Hctl(1, 0, 3, 0);  // only the ioctl knows it
    PassThroughLayer layer(system);

    // All five answer the probe. sr1 and sr3 have neither a sysfs address nor an IDLUN answer, so
    // they share one extra adapter numbered after the highest host seen (1), which makes it 2,
    // taking targets 0 and 1 in device order. sr4 gets 1:0:3:0 from the ioctl alone.
    EXPECT_EQ(layer.Discover(), 5);
    const std::vector<Slot> expected = {
        {"sr0", 0, 0, 0}, {"sr1", 2, 0, 0}, {"sr2", 1, 1, 0}, {"sr3", 2, 1, 0}, {"sr4", 1, 3, 0}};
    EXPECT_EQ(Slots(layer), expected);
    // Adapters 0, 1 and the extra 2 make three, the 3 that support info 0x0103 also carries.
    EXPECT_EQ(layer.Table().adapterCount, 3);
    EXPECT_EQ(layer.SupportInfo(), 0x0103u);
    // An adapter, target and lun with no valid slot gives an empty name.
    EXPECT_EQ(layer.DeviceName(2, 1, 0), "sr3");
    EXPECT_EQ(layer.DeviceName(2, 2, 0), "");
    // Every descriptor opened for discovery is closed again.
    EXPECT_EQ(system.OpenCount(), 0u);
}

TEST_F(PassThroughLayerTest, HighHostNumbersGiveTheAdapterCount) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(12, 0, 0, 0);
    system.Add("sr1", &drives[1]);
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 2);
    // The extra adapter follows the highest host number, not the number of hosts: host 12 puts sr1
    // on 13 and makes the count 14, with adapters 1 to 11 empty.
    EXPECT_EQ(layer.Table().adapterCount, 14);
    EXPECT_EQ(Slots(layer), (std::vector<Slot>{{"sr0", 12, 0, 0}, {"sr1", 13, 0, 0}}));
}

TEST_F(PassThroughLayerTest, DiscoveryInquiresEachDriveOnceAndLeavesOutDrivesThatDoNotAnswer) {
    system.Add("sr0", &drives[0]).openFails = true;
    system.Add("sr1", &drives[1]).ioctlFails = true;
    drives[2].On(0x12, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return CheckCondition(2, 0x04, 0); });
    system.Add("sr2", &drives[2]);
    system.Add("sr3", &drives[3]).readWriteFails = true;  // read-only open still works
    system.Add("sr4", &drives[4]).hostStatus = 0x01;      // the connection is gone
    PassThroughLayer layer(system);

    // Only sr3 is kept: sr0 cannot be opened, sr1's SG_IO fails, sr2 answers INQUIRY with CHECK
    // CONDITION, sr4 comes back with host status 0x01. sr3 is refused read-write but opens
    // read-only.
    EXPECT_EQ(layer.Discover(), 1);
    // Alone and without an address it still gets an adapter after adapter 0.
    EXPECT_EQ(Slots(layer), (std::vector<Slot>{{"sr3", 1, 0, 0}}));
    // Adapter 0 is counted though nothing is on it, so the count is 2.
    EXPECT_EQ(layer.Table().adapterCount, 2);
    EXPECT_EQ(system.OpenCount(), 0u);

    // The probe: INQUIRY 12 00 00 00 60 00 for 96 bytes, 120 s.
    const std::vector<SentCommand> sent = drives[3].Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 0x60, 0}));
    EXPECT_EQ(sent[0].length, 96u);
    // SG_IO timeouts are in milliseconds: 120 s is 120000.
    EXPECT_EQ(system.sgCalls.back().timeout, 120000u);
    // Read-write first, then read-only, both non-blocking.
    std::vector<int> sr3Flags;
    for (const OpenCall& c : system.opens) {
        // Only the access mode, non-blocking and exclusive bits are compared, so any other flag
        // the layer adds does not change the result.
        if (c.name == "sr3") sr3Flags.push_back(c.flags & (O_ACCMODE | O_NONBLOCK | O_EXCL));
    }
    EXPECT_EQ(sr3Flags, (std::vector<int>{O_RDWR | O_NONBLOCK, O_RDONLY | O_NONBLOCK}));
}

TEST_F(PassThroughLayerTest, DiscoveryRunsOnceUntilShutdown) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    PassThroughLayer layer(system);
    EXPECT_EQ(layer.Discover(), 1);
    // A second Discover while initialized adds nothing and returns 0. After Shutdown support info
    // is 0xE800 again, and a new Discover counts the drive once more.
    EXPECT_EQ(layer.Discover(), 0);
    EXPECT_TRUE(layer.Initialized());
    layer.Shutdown();
    EXPECT_FALSE(layer.Initialized());
    EXPECT_EQ(layer.SupportInfo(), 0xE800u);
    EXPECT_EQ(layer.Discover(), 1);
}

// The maximum transfer a host adapter inquiry answers (HaUnique[4..7],
// little-endian); 0 when the inquiry fails.
std::uint32_t MaxTransferOf(PassThroughLayer& layer, std::uint8_t adapter) {
    CommandRequest raw{};
    // The inquiry is laid over a zeroed CommandRequest, the type Send takes, so fields the inquiry
    // does not set start at zero.
    auto& inquiry = *reinterpret_cast<HostAdapterInquiryRequest*>(&raw);
    inquiry.Cmd = SC_HA_INQUIRY;
    inquiry.HaId = adapter;
    if (layer.Send(&raw) != SS_COMP) return 0;
    std::uint32_t value = 0;
    // Bytes 7 down to 4 are shifted in, so HaUnique[4..7] = 00 00 01 00 gives 0x00010000, 64 KiB.
    for (int i = 3; i >= 0; --i) value = value << 8 | inquiry.HaUnique[4 + i];
    return value;
}

// The adapter's maximum transfer from its drives' request queues (sysfs),
// read once at discovery.
TEST(PassThroughMaxTransferTest, AdapterAnswersTheSmallestLimitOfItsDrives) {
    struct Queue {
        std::string maxSectorsKb, maxSegments;  // "" : the file is missing
    };
    struct Case {
        const char* what;
        std::vector<Queue> drives;  // all on adapter 0
        std::uint32_t expected;
    } const cases[] = {
        {"plain SATA drive", {{"1280", "168"}}, 672u * 1024},
        {"USB bridge", {{"120", "2048"}}, 120u * 1024},
        {"few segments", {{"512", "16"}}, 64u * 1024},
        {"two drives, the smaller wins", {{"1024", "512"}, {"240", "256"}}, 240u * 1024},
        {"unreadable queue", {{"", ""}}, 64u * 1024},
        {"damaged number", {{"lots", "128"}}, 64u * 1024},
        {"one of two unreadable", {{"1024", "512"}, {"512", ""}}, 64u * 1024},
    };
    // The limit works out as the smaller of max_sectors_kb KiB and max_segments times 4 KiB: 1280
    // KiB against 168 × 4 = 672 KiB gives 672 KiB; 120 KiB against 8192 gives 120. A missing or
    // unparsable file sends the whole adapter to 64 KiB, even when its other drive reads fine.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own tree, system and drives, so nothing carries over between cases.
        testsupport::TempDir dir{"queue"};
        const std::string block = dir.Path() + "/class/block";
        FakeDrive drives[2];
        FakeSystem system(block);
        for (std::size_t i = 0; i < c.drives.size(); ++i) {
            const std::string name = "sr" + std::to_string(i);
            std::filesystem::create_directories(block + "/" + name + "/queue");
            if (!c.drives[i].maxSectorsKb.empty()) {
                std::ofstream(block + "/" + name + "/queue/max_sectors_kb") << c.drives[i].maxSectorsKb << "\n";
            }
            if (!c.drives[i].maxSegments.empty()) {
                std::ofstream(block + "/" + name + "/queue/max_segments") << c.drives[i].maxSegments << "\n";
            }
            system.Add(name, &drives[i]).sysfs = Hctl(0, 0, unsigned(i), 0);
        }
        PassThroughLayer layer(system);
        ASSERT_EQ(layer.Discover(), int(c.drives.size()));
        // Later changes to sysfs are not read per inquiry.
        std::filesystem::remove_all(block);
        EXPECT_EQ(MaxTransferOf(layer, 0), c.expected);
    }
}

TEST(PassThroughMaxTransferTest, EachAdapterHasItsOwnLimit) {
    testsupport::TempDir dir{"queue"};
    const std::string block = dir.Path() + "/class/block";
    const auto queue = [&block](const std::string& name, int kib) {
        std::filesystem::create_directories(block + "/" + name + "/queue");
        std::ofstream(block + "/" + name + "/queue/max_sectors_kb") << kib << "\n";
        std::ofstream(block + "/" + name + "/queue/max_segments") << 4096 << "\n";
    };
    queue("sr0", 120);   // behind a USB bridge
    queue("sr1", 1024);  // on the SATA controller
    FakeDrive drives[3];
    FakeSystem system(block);
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    system.Add("sr1", &drives[1]).sysfs = Hctl(1, 0, 0, 0);
    // sr2 has no address, so it alone gets adapter 2.
    system.Add("sr2", &drives[2]);  // no address, no queue: the extra adapter
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 3);
    const std::vector<std::uint32_t> limits = {MaxTransferOf(layer, 0), MaxTransferOf(layer, 1),
                                               MaxTransferOf(layer, 2)};
    // sr0 and sr1 keep their own limits because 4096 segments (16 MiB) are never the smaller;
    // adapter 2 has no queue files and gets the 64 KiB fallback.
    EXPECT_EQ(limits, (std::vector<std::uint32_t>{120u * 1024, 1024u * 1024, 64u * 1024}));
}

TEST(PassThroughMaxTransferTest, NamesOutsideTheBlockFolderAreNotRead) {
    testsupport::TempDir dir{"queue"};
    const std::string block = dir.Path() + "/class/block";
    std::filesystem::create_directories(block);
    std::filesystem::create_directories(dir.Path() + "/class/queue");
    std::ofstream(dir.Path() + "/class/queue/max_sectors_kb") << 512 << "\n";
    std::ofstream(dir.Path() + "/class/queue/max_segments") << 512 << "\n";
    PassThroughSystem system(block, dir.Path());
    // ".." and "../block/.." both lead to class, whose queue folder holds valid 512 files, and ""
    // names the block folder itself; all three give 0 instead of reading them. The 64 KiB seen
    // elsewhere is the adapter's fallback for such a 0.
    EXPECT_EQ(system.ReadMaxTransfer(".."), 0u);
    EXPECT_EQ(system.ReadMaxTransfer("../block/.."), 0u);
    EXPECT_EQ(system.ReadMaxTransfer(""), 0u);
}

TEST_F(PassThroughLayerTest, HostAdapterInquiryAndDeviceType) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(1, 0, 2, 0);
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);

    CommandRequest raw{};
    auto& inquiry = *reinterpret_cast<HostAdapterInquiryRequest*>(&raw);
    inquiry.Cmd = SC_HA_INQUIRY;
    inquiry.HaId = 1;
    EXPECT_EQ(layer.Send(&raw), SS_COMP);
    // Host 1 plus adapter 0 makes HaCount 2; there is no extra adapter because the only drive has
    // an address.
    EXPECT_EQ(inquiry.HaCount, 2);
    // The identifier names the adapter asked, 1; the manager id is all zeros.
    EXPECT_EQ(inquiry.HaScsiId, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.HaIdentifier)), "SPTI 1");
    EXPECT_EQ(std::count(std::begin(inquiry.HaManagerId), std::end(inquiry.HaManagerId), 0), 16);
    // Alignment 0007h, 8 targets, and without the drive's queue limits the
    // transfer every adapter takes: 64 KiB.
    const std::array<std::uint8_t, 8> unique = {0x07, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00};
    EXPECT_TRUE(std::equal(unique.begin(), unique.end(), inquiry.HaUnique));

    // Adapters run from 0 to HaCount - 1, so 2 is out of range.
    inquiry.HaId = 2;
    EXPECT_EQ(layer.Send(&raw), SS_INVALID_HA);
    EXPECT_EQ(inquiry.HaCount, 2);  // the count comes back anyway

    CommandRequest rawType{};
    auto& type = *reinterpret_cast<DeviceTypeRequest*>(&rawType);
    type.Cmd = SC_GET_DEV_TYPE;
    type.HaId = 1;
    type.Target = 2;
    EXPECT_EQ(layer.Send(&rawType), SS_COMP);
    // The drive at 1:2 reports type 5; an empty target gives SS_NO_DEVICE and type 0x1F.
    EXPECT_EQ(type.DeviceType, 5);
    type.Target = 3;
    EXPECT_EQ(layer.Send(&rawType), SS_NO_DEVICE);
    EXPECT_EQ(type.DeviceType, 0x1F);
}

TEST_F(PassThroughLayerTest, InquiryIsAnsweredFromTheDataReadAtDiscovery) {
    drives[0].inquiry = InquiryAnswer("OLDVEND", "OLD MODEL", "0.01");
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);
    // The drive's answer changes after discovery; the checks below show the layer does not pick
    // the new one up.
    drives[0].inquiry = InquiryAnswer("NEWVEND", "NEW MODEL", "9.99");
    const std::size_t commandsBefore = drives[0].Sent().size();

    std::array<std::uint8_t, 128> data;
    data.fill(0xEE);
    // The 128-byte buffer is filled with 0xEE so that bytes the layer leaves untouched can be told
    // apart.
    CommandRequest r = ExecRequest(0, 0, 0, 0x12, SRB_DIR_IN, data.data(), 128);
    EXPECT_EQ(layer.Send(&r), SS_COMP);
    EXPECT_EQ(drives[0].Sent().size(), commandsBefore);  // the drive was not asked
    // The vendor sits space-padded at offset 8; byte 35 ends the 4-byte revision at 32, the '1' of
    // "0.01".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&data[8]), 8), "OLDVEND ");
    EXPECT_EQ(data[35], '1');
    EXPECT_EQ(data[36], 0xEE);  // 36 bytes, no more
    // Answering from the stored data opens no descriptor.
    EXPECT_EQ(system.OpenCount(), 0u);
}

TEST_F(PassThroughLayerTest, ExecuteCarriesTheCommandWithSgIo) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 1, 0);
    drives[0].On(0x25, [](const std::uint8_t*, std::uint8_t* data, std::uint32_t length) {
        return FakeDrive::Answer({0, 0, 0x12, 0x34, 0, 0, 8, 0}, data, length);
    });
    drives[0].On(0x2A, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return ScsiReply{}; });
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);

    std::uint8_t capacity[8] = {};
    CommandRequest read = ExecRequest(0, 1, 0, 0x25, 0x48, capacity, 8);
    EXPECT_EQ(layer.Send(&read), SS_COMP);
    EXPECT_EQ(read.Status, SS_COMP);
    // READ CAPACITY's answer reaches the caller's buffer: byte 3 is the 0x34 of the fake's 00 00
    // 12 34.
    EXPECT_EQ(capacity[3], 0x34);
    const sg_io_hdr_t& hdr = system.sgCalls.back();
    EXPECT_EQ(hdr.dxfer_direction, SG_DXFER_FROM_DEV);
    // cmd_len is ExecRequest's 10 for opcode 0x25, mx_sb_len its SenseLen of 24, and a request
    // without a time-out gets 120000 ms.
    EXPECT_EQ(hdr.cmd_len, 10);
    EXPECT_EQ(hdr.mx_sb_len, 24);
    EXPECT_EQ(hdr.timeout, 120000u);

    std::uint8_t block[2048] = {1, 2, 3};
    CommandRequest write = ExecRequest(0, 1, 0, 0x2A, 0x50, block, sizeof block);
    EXPECT_EQ(layer.Send(&write), SS_COMP);
    // The flags of the two requests give opposite directions: the read went out as
    // SG_DXFER_FROM_DEV, the write as SG_DXFER_TO_DEV.
    EXPECT_EQ(system.sgCalls.back().dxfer_direction, SG_DXFER_TO_DEV);
    // The whole 2048-byte block reaches the drive, byte 2 still 3.
    EXPECT_EQ(drives[0].Sent().back().dataOut.size(), 2048u);
    EXPECT_EQ(drives[0].Sent().back().dataOut[2], 3);

    // Target 2 has no valid slot, so the request ends in SS_NO_DEVICE.
    CommandRequest unknown = ExecRequest(0, 2, 0, 0x00);
    EXPECT_EQ(layer.Send(&unknown), SS_NO_DEVICE);
}

TEST_F(PassThroughLayerTest, FailuresReturnStatus4WithTheTargetStatusAndSense) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    drives[0].On(0x00, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return CheckCondition(2, 0x3A, 0x02); });
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);

    CommandRequest tur = ExecRequest(0, 0, 0, 0x00);
    EXPECT_EQ(layer.Send(&tur), SS_ERR);
    // CHECK CONDITION comes back as target status 0x02 with host status 0. SenseArea holds the
    // fixed-format sense, 0x70, with key 2 at byte 2 and 3A/02 at bytes 12 and 13.
    EXPECT_EQ(tur.TargStat, 0x02);
    EXPECT_EQ(tur.HaStat, 0);
    EXPECT_EQ(tur.SenseArea[0], 0x70);
    EXPECT_EQ(tur.SenseArea[2], 0x02);
    EXPECT_EQ(tur.SenseArea[12], 0x3A);
    EXPECT_EQ(tur.SenseArea[13], 0x02);

    // The call itself failing: status 4, target status 0, nothing in the sense area.
    system.devices[0].ioctlFails = true;
    CommandRequest failed = ExecRequest(0, 0, 0, 0x00);
    // Sense area and target status are filled beforehand so the checks see the layer clear both.
    std::memset(failed.SenseArea, 0xCC, sizeof failed.SenseArea);
    failed.TargStat = 0x55;
    EXPECT_EQ(layer.Send(&failed), SS_ERR);
    EXPECT_EQ(failed.TargStat, 0);
    EXPECT_EQ(std::count(std::begin(failed.SenseArea), std::end(failed.SenseArea), 0), kSenseAreaSize);

    // GOOD from the target but a host error (e.g. the drive was unplugged).
    system.devices[0].ioctlFails = false;
    // Host status 0x01 makes the command fail even though the drive answered GOOD; target status
    // stays 0.
    system.devices[0].hostStatus = 0x01;
    drives[0].On(0x00, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return ScsiReply{}; });
    CommandRequest lost = ExecRequest(0, 0, 0, 0x00);
    EXPECT_EQ(layer.Send(&lost), SS_ERR);
    EXPECT_EQ(lost.TargStat, 0);
}

// A drive that is gone answers with no sense at all: what SG_IO said instead
// stays in the request, so that the failure is not taken for a busy drive.
TEST_F(PassThroughLayerTest, AFailureWithoutTheDrivesAnswerKeepsHostAndDriverStatusAndErrno) {
    struct Case {
        const char* what;
        bool ioctlFails;
        int ioctlErrno;
        std::uint16_t host, driver;
        std::uint8_t haStat;  // the ASPI host status the texts are made from
    };
    const Case cases[] = {
        {"unplugged: the call fails", true, ENODEV, 0, 0, 0},
        {"no connection", false, 0, 0x01, 0, 0x11},
        {"adapter time-out", false, 0, 0x03, 0, 0x09},
        {"bus reset", false, 0, 0x08, 0, 0x0E},
        {"transport disrupted", false, 0, 0x0E, 0, 0xFF},
        {"driver time-out", false, 0, 0, 0x06, 0x09},
        {"driver error with a suggestion", false, 0, 0, 0x24, 0xFF},
    };
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    drives[0].On(0x00, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return ScsiReply{}; });
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);
    // Each case changes only the fake device. Host and driver status and errno come back raw in
    // the request, and the ASPI host status is taken from them: host 0x01 gives 0x11, host 0x03
    // and driver 0x06 give 0x09, host 0x08 gives 0x0E, the others 0xFF, and a failed call 0.
    for (const Case& c : cases) {
        FakeDevice& d = system.devices[0];
        d.ioctlFails = c.ioctlFails;
        d.ioctlErrno = c.ioctlErrno;
        d.hostStatus = c.host;
        d.driverStatus = c.driver;
        CommandRequest r = ExecRequest(0, 0, 0, 0x00);
        EXPECT_EQ(layer.Send(&r), SS_ERR) << c.what;
        EXPECT_EQ(r.SgHostStatus, c.host) << c.what;
        EXPECT_EQ(r.SgDriverStatus, c.driver) << c.what;
        EXPECT_EQ(r.SysError, c.ioctlErrno) << c.what;
        EXPECT_EQ(r.HaStat, c.haStat) << c.what;
        // None of these has an answer from the drive, so SenseArea[0] stays 0.
        EXPECT_EQ(r.SenseArea[0], 0) << c.what;
    }

    // A refusal of the drive itself carries none of them, and neither does a success.
    FakeDevice& d = system.devices[0];
    // Keeps name, drive and sysfs address and clears the IDLUN answer and every fault.
    d = FakeDevice{d.name, d.drive, d.sysfs, {}};
    drives[0].On(0x00, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return CheckCondition(2, 0x3A, 0); });
    CommandRequest refused = ExecRequest(0, 0, 0, 0x00);
    refused.SysError = 77;
    EXPECT_EQ(layer.Send(&refused), SS_ERR);
    EXPECT_EQ(refused.SgHostStatus, 0);
    // The fake system adds driver status 0x08 when the drive returns sense, so that is all that
    // remains; SysError's 77 is replaced by 0.
    EXPECT_EQ(refused.SgDriverStatus, 0x08);
    EXPECT_EQ(refused.SysError, 0);
    EXPECT_EQ(refused.HaStat, 0);
    drives[0].On(0x00, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return ScsiReply{}; });
    CommandRequest good = ExecRequest(0, 0, 0, 0x00);
    EXPECT_EQ(layer.Send(&good), SS_COMP);
    EXPECT_EQ(good.SysError, 0);

    // The device node went away between two commands: the open fails.
    d.openFails = true;
    CommandRequest gone = ExecRequest(0, 0, 0, 0x00);
    EXPECT_EQ(layer.Send(&gone), SS_ERR);
    // SysError is nonzero: the fake open leaves ENOENT in errno.
    EXPECT_NE(gone.SysError, 0);
}

TEST_F(PassThroughLayerTest, TheCallersTimeOutReachesSgIo) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    drives[0].On(0x5B, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return ScsiReply{}; });
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);
    CommandRequest close = ExecRequest(0, 0, 0, 0x5B);
    // TimeoutMs is in milliseconds and reaches SG_IO unchanged: 1800000 is 30 minutes.
    close.TimeoutMs = 1800000;
    EXPECT_EQ(layer.Send(&close), SS_COMP);
    EXPECT_EQ(system.sgCalls.back().timeout, 1800000u);
    // A request without one gets the layer's own.
    CommandRequest plain = ExecRequest(0, 0, 0, 0x5B);
    EXPECT_EQ(layer.Send(&plain), SS_COMP);
    EXPECT_EQ(system.sgCalls.back().timeout, PassThroughLayer::kCommandTimeoutMs);
}

TEST_F(PassThroughLayerTest, DescriptorsOpenLazilyAndCloseAfterCommandWhenAsked) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);
    const std::size_t opensAfterDiscovery = system.opens.size();
    // Closing after every command is the default.
    EXPECT_TRUE(layer.CloseAfterCommand());

    CommandRequest a = ExecRequest(0, 0, 0, 0x00);
    layer.Send(&a);
    CommandRequest b = ExecRequest(0, 0, 0, 0x00);
    layer.Send(&b);
    // Two commands open twice and leave nothing open.
    EXPECT_EQ(system.opens.size(), opensAfterDiscovery + 2);
    EXPECT_EQ(system.OpenCount(), 0u);

    layer.SetCloseAfterCommand(false);
    CommandRequest c = ExecRequest(0, 0, 0, 0x00);
    layer.Send(&c);
    CommandRequest d = ExecRequest(0, 0, 0, 0x00);
    layer.Send(&d);
    // With descriptors kept, c opens once and d reuses it: three opens in all, one still open,
    // recorded as the slot's handle.
    EXPECT_EQ(system.opens.size(), opensAfterDiscovery + 3);
    EXPECT_EQ(system.OpenCount(), 1u);
    EXPECT_EQ(layer.Table().slots[0].handle, system.opens.back().fd);

    layer.Shutdown();
    // Shutdown closes the kept descriptor.
    EXPECT_EQ(system.OpenCount(), 0u);
}

// A long command to one drive (a write, a format) holds only that drive: a
// command to another drive goes through meanwhile, and a change of the open
// mode waits for the running command's descriptor instead of closing it
// under the command.
TEST_F(PassThroughLayerTest, ALongCommandHoldsOnlyItsOwnDrive) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    system.Add("sr1", &drives[1]).sysfs = Hctl(0, 0, 1, 0);
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 2);
    // With descriptors kept, the busy drive's handle stays in the table while its command runs.
    layer.SetCloseAfterCommand(false);

    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    // The handler signals that it was entered and then blocks until release, so sr0's command
    // stays running on the writer thread.
    drives[0].On(0x35, [&](const std::uint8_t*, std::uint8_t*, std::uint32_t) {
        entered.set_value();
        released.wait();
        return ScsiReply{};
    });
    CommandRequest slow = ExecRequest(0, 0, 0, 0x35);
    std::thread writer([&] { layer.Send(&slow); });
    entered.get_future().wait();

    CommandRequest other = ExecRequest(0, 1, 0, 0x00);
    // A command to sr1 finishes while sr0's is still inside the drive.
    EXPECT_EQ(layer.Send(&other), SS_COMP);
    EXPECT_EQ(layer.Table().slots[0].inFlight, true);
    const int busyFd = layer.Table().slots[0].handle;
    ASSERT_GE(busyFd, 0);
    // Turning exclusive mode on closes open descriptors, but sr0's is in flight, so it must not be
    // closed yet.
    layer.SetExclusive(true);
    EXPECT_EQ(std::count(system.closes.begin(), system.closes.end(), busyFd), 0);

    release.set_value();
    writer.join();
    EXPECT_EQ(slow.Status, SS_COMP);
    // Once the command ends its descriptor is closed exactly once and the slot's handle is reset
    // to -1.
    EXPECT_EQ(std::count(system.closes.begin(), system.closes.end(), busyFd), 1);
    EXPECT_EQ(layer.Table().slots[0].handle, -1);
    // The next command opens the drive in the new mode.
    CommandRequest next = ExecRequest(0, 0, 0, 0x00);
    EXPECT_EQ(layer.Send(&next), SS_COMP);
    EXPECT_EQ(system.opens.back().flags & O_EXCL, O_EXCL);
}

TEST_F(PassThroughLayerTest, ExclusiveModeClaimsTheDeviceAndKeepsIt) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);

    layer.SetExclusive(true);
    CommandRequest a = ExecRequest(0, 0, 0, 0x00);
    CommandRequest b = ExecRequest(0, 0, 0, 0x00);
    layer.Send(&a);
    layer.Send(&b);  // CloseAfterCommand is set, yet the claim is kept
    EXPECT_EQ(a.Status, SS_COMP);
    // One descriptor held across both commands, opened read-write with O_EXCL.
    EXPECT_EQ(system.OpenCount(), 1u);
    EXPECT_EQ(system.opens.back().flags & (O_ACCMODE | O_EXCL), O_RDWR | O_EXCL);

    layer.SetExclusive(false);
    // Leaving exclusive mode closes the claim at once rather than at the next command.
    EXPECT_EQ(system.OpenCount(), 0u);
    CommandRequest c = ExecRequest(0, 0, 0, 0x00);
    layer.Send(&c);
    EXPECT_EQ(system.opens.back().flags & O_EXCL, 0);

    // A device someone else holds (mounted) is still used, without the claim.
    system.devices[0].exclusiveBusy = true;
    layer.SetExclusive(true);
    CommandRequest d = ExecRequest(0, 0, 0, 0x00);
    // When O_EXCL is refused with EBUSY the layer opens again without it and the command still
    // succeeds.
    EXPECT_EQ(layer.Send(&d), SS_COMP);
    EXPECT_EQ(system.opens.back().flags & O_EXCL, 0);
    EXPECT_NE(system.opens.back().fd, -1);
}

TEST_F(PassThroughLayerTest, OtherRequestKinds) {
    system.Add("sr0", &drives[0]).sysfs = Hctl(0, 0, 0, 0);
    PassThroughLayer layer(system);
    ASSERT_EQ(layer.Discover(), 1);

    CommandRequest raw{};
    auto& disk = *reinterpret_cast<DiskInfoRequest*>(&raw);
    disk.Cmd = SC_GET_DISK_INFO;
    disk.Status = 0x77;
    // Disk info is not answered: SS_ERR comes back and Status is set to SS_PENDING over the 0x77
    // written before.
    EXPECT_EQ(layer.Send(&raw), SS_ERR);
    EXPECT_EQ(disk.Status, SS_PENDING);

    CommandRequest abort{};
    abort.Cmd = SC_ABORT_SRB;
    // Abort is refused as well, with Status set to SS_ERR; a null request also returns SS_ERR.
    EXPECT_EQ(layer.Send(&abort), SS_ERR);
    EXPECT_EQ(abort.Status, SS_ERR);
    EXPECT_EQ(layer.Send(nullptr), SS_ERR);
}

TEST(DeviceNames, SortByTrailingNumber) {
    std::vector<std::string> names = {"sr10", "sr2", "sr0", "sr1"};
    // Names sort by their trailing number, not as text, so sr10 comes after sr2.
    SortDeviceNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"sr0", "sr1", "sr2", "sr10"}));
}

}  // namespace

namespace {

// The real calls against a sysfs-like tree in a temporary folder.
class RealSystemTest : public ::testing::Test {
protected:
    // block_ stands in for sysfs with one folder per device, dev_ for the folder whose nodes Open
    // reaches.
    void SetUp() override {
        block_ = root_ + "/class/block";
        dev_ = root_ + "/dev";
        std::filesystem::create_directories(block_);
        std::filesystem::create_directories(dev_);
    }
    // An empty link leaves out the device symlink, so that device has no readable address.
    void AddBlock(const std::string& name, const std::string& deviceLink) {
        std::filesystem::create_directories(block_ + "/" + name);
        if (!deviceLink.empty()) std::filesystem::create_symlink(deviceLink, block_ + "/" + name + "/device");
    }
    testsupport::TempDir dir_{"sysfs"};
    const std::string root_ = dir_.Path();
    std::string block_, dev_;
};

TEST_F(RealSystemTest, ListsCdDevicesInOrderAndReadsTheirAddress) {
    // The address is read from the last part of the link target, H:C:T:L: here 3:0:1:0, and
    // 12:0:0:7 for sr0.
    AddBlock("sr10", "../../../devices/pci0000:00/ata4/host3/target3:0:1/3:0:1:0");
    AddBlock("sr2", "");
    AddBlock("sr0", "../../devices/usb1/host12/target12:0:0/12:0:0:7");
    AddBlock("sda", "../../devices/host0/target0:0:0/0:0:0:0");
    AddBlock("srx", "");
    AddBlock("sr1", "../../devices/virtual/not-an-address");
    PassThroughSystem system(block_, dev_);
    // Only sr names ending in a number are listed, sorted by that number: sda and srx are left
    // out, while sr1 and sr2 are listed though their address cannot be read.
    EXPECT_EQ(system.ListDevices(), (std::vector<std::string>{"sr0", "sr1", "sr2", "sr10"}));

    ScsiAddress a;
    ASSERT_TRUE(system.ReadAddress("sr10", a));
    EXPECT_EQ(a.host, 3u);
    EXPECT_EQ(a.channel, 0u);
    EXPECT_EQ(a.target, 1u);
    EXPECT_EQ(a.lun, 0u);
    ASSERT_TRUE(system.ReadAddress("sr0", a));
    EXPECT_EQ(a.host, 12u);
    EXPECT_EQ(a.lun, 7u);
    EXPECT_FALSE(system.ReadAddress("sr2", a));
    EXPECT_FALSE(system.ReadAddress("sr1", a));
    // A name holding a path part is refused even though sr0 exists.
    EXPECT_FALSE(system.ReadAddress("../sr0", a));
}

TEST_F(RealSystemTest, OpensOnlyPlainNamesUnderTheDeviceFolder) {
    { std::ofstream(dev_ + "/sr0") << "x"; }
    { std::ofstream(root_ + "/secret") << "x"; }
    PassThroughSystem system(block_, dev_);
    // A plain file stands in for the device node; Open joins the plain name to the device folder.
    const int fd = system.Open("sr0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(system.Close(fd), 0);
    // Names that leave the device folder, an empty name and a name with no node all give -1.
    EXPECT_EQ(system.Open("../secret", O_RDONLY), -1);
    EXPECT_EQ(system.Open("..", O_RDONLY), -1);
    EXPECT_EQ(system.Open("", O_RDONLY), -1);
    EXPECT_EQ(system.Open("sr9", O_RDONLY), -1);
}

}  // namespace
