/*
 * Tests the drive scan that fills DeviceList and the SelectDevice call that parses one of its
 * entries. The scan runs over both the fake pass-through system and the fake ASPI router. An entry
 * reads adapter:target:lun, a comma, the device name, a colon and a blank, then the raw inquiry
 * text. Its name is "?" when the router supplied the drive. Selecting an entry identifies the
 * drive, builds DeviceName, sets quirk flags and probes write types with MODE SELECT. A selection
 * that fails clears the whole address and reports kNotACdDrive as a type 0 message, which
 * TestDevice records.
 */
#include "DriveTestSupport.h"
#include "RecorderModel.h"

using namespace corvana;
using namespace corvana::testing;

namespace {

// The text that a refused or malformed selection reports through OnDebugMessage, with type 0.
const char* const kNotACdDrive = "Устройство - CD или DVD привод";

// Joins the 8-byte vendor, 16-byte product and 4-byte revision fields the way a list entry shows
// them. Callers pass the fields already padded.
std::string InquiryText(const std::string& vendor8, const std::string& product16, const std::string& revision4) {
    return vendor8 + product16 + revision4;
}

class DeviceListTest : public TransportFixture {};

// The entries are ordered by adapter. sr2, at sysfs {0,0,1,0}, becomes 0:1:0, and sr0 becomes
// 1:0:0. sr1 has no address and is listed as adapter 2, giving a host adapter count of 3.
TEST_F(DeviceListTest, EntriesThroughThePassThroughLayer) {
    RecorderModel samsung, lg, worm;
    samsung.inquiry = InquiryAnswer("TSSTcorp", "CDDVDW SH-S203B ", "SB00");
    lg.inquiry = InquiryAnswer("HL-DT-ST", "DVDRAM GH22NS50 ", "TN0");
    // InquiryAnswer pads the fields with blanks. Byte 35, the last revision byte, is overwritten
    // with a NUL, and the entry keeps that NUL instead of trimming it.
    lg.inquiry[35] = 0;  // bytes are taken as the drive sent them
    // With this fourth argument the entry gets " (not supported)" appended, yet it still appears
    // in the list.
    worm.inquiry = InquiryAnswer("PHILIPS", "CDD2000", "1.26", 4);
    system.Add("sr0", &samsung).sysfs = ScsiAddress{1, 0, 0, 0};
    system.Add("sr1", &lg);  // no SCSI address
    system.Add("sr2", &worm).sysfs = ScsiAddress{0, 0, 1, 0};

    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    EXPECT_EQ(device.HostAdapterCount, 3);
    const std::vector<std::string> expected = {
        "0:1:0,sr2: " + InquiryText("PHILIPS ", "CDD2000         ", "1.26") + " (not supported)",
        "1:0:0,sr0: " + InquiryText("TSSTcorp", "CDDVDW SH-S203B ", "SB00"),
        "2:0:0,sr1: " + InquiryText("HL-DT-ST", "DVDRAM GH22NS50 ", std::string("TN0\0", 4)),
    };
    EXPECT_EQ(device.DeviceList, expected);
    EXPECT_TRUE(device.messages.empty());  // no trace without DoDebug
    EXPECT_EQ(device.Adapter, kNoDevice);  // scanning leaves the selection alone
    EXPECT_EQ(device.LastErrorText(), "");

    // A second object finds the same list on construction.
    TSCSIDevice second;
    EXPECT_EQ(second.DeviceList, expected);
}

// With DoDebug on, the scan traces the library it tried and each pass-through adapter, as type 1
// messages.
TEST_F(DeviceListTest, DebugTraceOfTheScan) {
    RecorderModel drive;
    system.Add("sr0", &drive).sysfs = ScsiAddress{1, 0, 0, 0};
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    device.DoDebug = true;
    device.ScanDevices();
    EXPECT_EQ(device.messages, (std::vector<Message>{{">>> QRASPI32", 1}, {">>>  (SPTI 0)", 1}, {">>>  (SPTI 1)", 1}}));
}

// Through the router the name part is "?". A three-character revision shows as "1.0 ", because
// InquiryAnswer's blank padding is kept.
TEST_F(DeviceListTest, EntriesThroughAManagerHaveNoDeviceName) {
    RecorderModel a, b;
    b.inquiry = InquiryAnswer("VIRTUAL", "RECORDER", "1.0");
    router.drives[{0, 0, 0}] = &a;
    router.drives[{0, 3, 0}] = &b;
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    EXPECT_EQ(device.DeviceList, (std::vector<std::string>{
                                     "0:0:0,?: " + InquiryText("VENDOR  ", "MODEL           ", "1.00"),
                                     "0:3:0,?: " + InquiryText("VIRTUAL ", "RECORDER        ", "1.0 "),
                                 }));
    device.DoDebug = true;
    device.messages.clear();
    device.ScanDevices();
    // The trace shows the router's HaManagerId, followed by its HaIdentifier in parentheses with
    // the padding blanks dropped.
    EXPECT_EQ(device.messages, (std::vector<Message>{{">>> WNASPI32.DLL", 1}, {">>> ROUTER (VIRTUAL)", 1}}));
}

// Replaces the router's handler, so any request other than a host adapter inquiry gets
// SS_NO_DEVICE. A count of 0 becomes 7, a count of 2 stays 2, and a failed inquiry gives -1, after
// which a scan lists nothing.
TEST_F(DeviceListTest, HostAdapterCount) {
    TestDevice device;
    std::uint8_t count = 0;
    std::uint8_t status = SS_COMP;
    router.loader.send = [&](void* raw) -> std::uint32_t {
        auto* r = static_cast<HostAdapterInquiryRequest*>(raw);
        if (r->Cmd != SC_HA_INQUIRY) return r->Status = SS_NO_DEVICE;
        r->HaCount = count;
        return r->Status = status;
    };
    ASSERT_TRUE(InitializeTransport(true, ""));
    device.HostAdapterInquiry(0);
    EXPECT_EQ(device.HostAdapterCount, 7);  // a manager that says 0 is scanned as 7
    count = 2;
    device.HostAdapterInquiry(0);
    EXPECT_EQ(device.HostAdapterCount, 2);
    status = SS_INVALID_HA;
    device.HostAdapterInquiry(0);
    EXPECT_EQ(device.HostAdapterCount, -1);
    device.ScanDevices();
    EXPECT_TRUE(device.DeviceList.empty());
}

// Two pass-through drives, at adapters 1 and 12, and the test counts OnDeviceChange calls. The
// product string of the high drive holds a tab.
class SelectDeviceTest : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        high.inquiry = InquiryAnswer("TSSTcorp", "CDDVDW\tSH-S203B ", "SB00");
        system.Add("sr0", &low).sysfs = ScsiAddress{1, 0, 0, 0};
        system.Add("sr1", &high).sysfs = ScsiAddress{12, 0, 0, 0};
        ASSERT_TRUE(device.InitializeTransport(true, ""));
        ASSERT_EQ(device.DeviceList.size(), 2u);
        // The callback must receive the device itself, and every successful selection should add
        // exactly one call.
        device.OnDeviceChange = [this](TSCSIDevice* sender) {
            EXPECT_EQ(sender, &device);
            ++changes;
        };
    }
    RecorderModel low, high;
    TestDevice device;
    int changes = 0;
};

// Parsing must read both digits of "12", or the selection would land on the wrong drive or on
// none.
TEST_F(SelectDeviceTest, AdapterNumbersOfTwoDigitsSelectTheRightDrive) {
    const std::string entry = device.DeviceList[1];
    ASSERT_EQ(entry.rfind("12:0:0,sr1: ", 0), 0u);
    device.SelectDevice(entry);
    EXPECT_EQ(device.Adapter, 12);
    EXPECT_EQ(device.Target, 0);
    EXPECT_EQ(device.Lun, 0);
    EXPECT_EQ(device.SelectedDevice, entry);
    // DeviceName is the vendor, a blank, the product, a blank and the revision. The product ends
    // in a pad blank, so two blanks come before the revision, and the tab has become a blank.
    EXPECT_EQ(device.DeviceName, "TSSTcorp CDDVDW SH-S203B  SB00");  // control characters become blanks
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(device.messages.empty());
    // The three MODE SELECT (0x55) probes go to the selected drive only.
    EXPECT_EQ(high.Count(0x55), 3u);  // the write types were probed on this drive
    EXPECT_EQ(low.Count(0x55), 0u);

    // A bare "1:0:0" with no name part is accepted. The default model's name is "VENDOR  " plus a
    // blank, "MODEL" padded to 16 plus a blank, then "1.00".
    device.SelectDevice("1:0:0");
    EXPECT_EQ(device.Adapter, 1);
    EXPECT_EQ(device.DeviceName, "VENDOR   MODEL            1.00");
    EXPECT_EQ(changes, 2);
}

// Each case starts from a selection of adapter 1. The text may be too short, hold a non-digit,
// have trailing garbage or an adapter of 256, miss the LUN, use the wrong separators, or name an
// adapter or LUN that has no drive. An empty text deselects without a message.
TEST_F(SelectDeviceTest, BadSelectionsDeselect) {
    struct Case {
        std::string text;
        bool message;
    };
    const Case cases[] = {
        {"", false},          {"1:0", true},        {"x:0:0,sr0: ", true}, {"1:0:0X", true},      {"256:0:0,", true},
        {"1:0:,sr0: ", true}, {"1;0;0,sr0:", true}, {"9:0:0,sr9: ", true}, {"1:0:1,sr0: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        device.SelectDevice(device.DeviceList[0]);
        ASSERT_EQ(device.Adapter, 1);
        device.messages.clear();
        device.SelectDevice(c.text);
        EXPECT_EQ(device.Adapter, kNoDevice);
        EXPECT_EQ(device.Target, kNoDevice);
        EXPECT_EQ(device.Lun, kNoDevice);
        EXPECT_EQ(device.SelectedDevice, "");
        EXPECT_EQ(device.DeviceName, "");
        if (c.message) {
            EXPECT_EQ(device.messages, (std::vector<Message>{{kNotACdDrive, 0}}));
        } else {
            EXPECT_TRUE(device.messages.empty());
        }
        // Nothing reaches a drive afterwards.
        EXPECT_FALSE(device.TestUnitReady(5000));
    }
}

// Routes one model drive to 0:0:0, starts the transport and selects the drive with the router's
// entry form "0:0:0,?: ".
class ProbeTest : public TransportFixture {
protected:
    void Select(RecorderModel& drive) {
        router.drives[{0, 0, 0}] = &drive;
        ASSERT_TRUE(device.InitializeTransport(true, ""));
        device.SelectDevice("0:0:0,?: ");
        ASSERT_EQ(device.Adapter, 0);
    }
    TestDevice device;
};

// With the page at offsets 8 and 16, three MODE SELECTs are recorded, with write types 3, 2 and 1
// in that order. Afterwards the device's stored page holds type 1 and the value 150 in byte 15.
TEST_F(ProbeTest, WriteTypesAreTriedRawThenSessionThenTrack) {
    for (int pageAt : {8, 16}) {
        SCOPED_TRACE(pageAt);
        RecorderModel drive;
        drive.pageAt = pageAt;
        drive.rejectedWriteTypes = {3};  // a drive without RAW takes the others
        Select(drive);
        ASSERT_EQ(drive.modeSelects.size(), 3u);
        const std::vector<std::uint8_t> original = WriteParametersPageBytes();
        const std::uint8_t writeTypes[] = {3, 2, 1};
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t>& sent = drive.modeSelects[i];
            // That is 8 header bytes, all zero, plus the page code and length bytes and 0x32 bytes
            // of page: 8 + 2 + 50 = 60 bytes.
            ASSERT_EQ(sent.size(), 0x32u + 10);
            EXPECT_TRUE(std::all_of(sent.begin(), sent.begin() + 8, [](std::uint8_t b) { return b == 0; }));
            const std::uint8_t* page = sent.data() + 8;
            EXPECT_EQ(page[0], 0x05);
            EXPECT_EQ(page[1], 0x32);
            EXPECT_EQ(page[2], writeTypes[i]);
            EXPECT_EQ(page[3], 0);
            // Byte 4 is 1 only while type 3 is tried.
            EXPECT_EQ(page[4], writeTypes[i] == 3 ? 1 : 0);
            EXPECT_EQ(page[8], 0);
            EXPECT_EQ(page[9], 0);
            EXPECT_EQ(page[14], 0);
            EXPECT_EQ(page[15], 150);
            EXPECT_EQ(page[10], original[10]);
            // Page bytes from 61 minus the header length on go out as zero.
            const std::size_t kept = std::min<std::size_t>(61 - static_cast<std::size_t>(pageAt), original.size());
            EXPECT_TRUE(std::equal(page + 16, page + kept, original.begin() + 16));
            EXPECT_TRUE(std::all_of(page + kept, sent.data() + sent.size(), [](std::uint8_t b) { return b == 0; }));
        }
        EXPECT_EQ(device.WriteParametersPage[2], 1);
        EXPECT_EQ(device.WriteParametersPage[15], 150);
        // Removes the drive and shuts the transport down, so that the next round scans a fresh
        // model.
        router.drives.clear();
        ShutdownTransport();
    }
}

// Without page 05 the probe sends no MODE SELECT, though MODE SENSE (0x5A) still goes out at least
// three times.
TEST_F(ProbeTest, ADriveWithoutTheWriteParametersPageGetsNoModeSelect) {
    RecorderModel drive;
    drive.hasPage05 = false;
    Select(drive);
    EXPECT_EQ(drive.Count(0x55), 0u);
    EXPECT_EQ(drive.Count(0x5A) >= 3, true);
}

// The write-once device is listed as not supported, yet it is selected, named and reported on with
// no message.
TEST_F(ProbeTest, AWriteOnceDeviceCanBeSelected) {
    RecorderModel drive;
    drive.inquiry = InquiryAnswer("PHILIPS", "CDD2000", "1.26", 4);
    Select(drive);
    EXPECT_EQ(device.DeviceList, (std::vector<std::string>{"0:0:0,?: PHILIPS CDD2000         1.26 (not supported)"}));
    EXPECT_EQ(device.DeviceName, "PHILIPS  CDD2000          1.26");
    EXPECT_TRUE(device.messages.empty());
}

// The scan leaves this device out, and selecting its address directly is refused with the
// not-a-CD-drive message.
TEST_F(ProbeTest, ADeviceThatIsNoCdDriveIsRefused) {
    RecorderModel disk;
    disk.inquiry = InquiryAnswer("ATA", "SAMSUNG SSD", "1B6Q", 0);
    router.drives[{0, 0, 0}] = &disk;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    EXPECT_TRUE(device.DeviceList.empty());
    device.SelectDevice("0:0:0,?: ");
    EXPECT_EQ(device.Adapter, kNoDevice);
    EXPECT_EQ(device.messages, (std::vector<Message>{{kNotACdDrive, 0}}));
}

// When INQUIRY fails with sense key 4 and ASC 0x44, Identify sets DeviceName to the error text
// instead of a vendor string.
TEST_F(ProbeTest, AFailedInquiryNamesTheError) {
    RecorderModel drive;
    router.drives[{0, 0, 0}] = &drive;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    drive.On(0x12, [](const std::uint8_t*, std::uint8_t*, std::uint32_t) { return CheckCondition(4, 0x44, 0); });
    device.SelectAddress(0, 0, 0);
    device.Identify();
    EXPECT_EQ(device.DeviceName, "HARDWARE ERROR (INTERNAL TARGET FAILURE)");
}

// The quirk flags are matched on the vendor and product bytes exactly as sent. A product shifted
// by one leading blank loses the poll-first flag. A matching product under another vendor, in
// lower case, gets none of the special flags. Immediate close is set in every row but one.
TEST_F(ProbeTest, Quirks) {
    struct Case {
        const char* vendor;
        const char* product;  // the 16 bytes as sent
        bool force, linkSize, slowReady, immediateClose, pollFirst;
    };
    const Case cases[] = {
        {"TEAC    ", "CD-W512EB       ", true, false, false, true, false},
        {"PLEXTOR ", "CRX175E         ", false, true, false, true, false},
        {"SONY    ", "CD-RW  CRX800E  ", false, true, false, true, false},
        {"MATSHITA", "UJDA740 DVD/CDRW", false, false, true, true, false},
        {"TDK     ", "CDRW121032      ", false, false, true, true, false},
        {"TDKX    ", "veloCD          ", false, false, true, true, false},
        {"LITE-ON ", "CDRW321040X     ", false, false, false, false, false},
        {"PIONEER ", "DVD-RW  DVR-103 ", false, false, false, true, true},
        {"PIONEER ", "DVD-RW  DVR-104 ", false, false, false, true, true},
        {"PIONEER ", " DVD-RW  DVR-104", false, false, false, true, false},
        {"PIONEER ", "DVD-RW  DVR-105 ", false, false, false, true, false},
        {"HL-DT-ST", "ujda740         ", false, false, false, true, false},
    };
    RecorderModel drive;
    router.drives[{0, 0, 0}] = &drive;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + c.product);
        drive.inquiry = InquiryAnswer(c.vendor, c.product, "1.00");
        // Each selection reads the inquiry again, so the flags of the previous case must not
        // remain.
        device.SelectDevice("0:0:0,?: ");
        ASSERT_EQ(device.Adapter, 0);
        EXPECT_EQ(device.ForceUnderrunProtection, c.force);
        EXPECT_EQ(device.SetLinkSizeValid, c.linkSize);
        EXPECT_EQ(device.SlowReadyDrive, c.slowReady);
        EXPECT_EQ(device.ImmediateClose, c.immediateClose);
        EXPECT_EQ(device.PollReadyFirst, c.pollFirst);
    }
}

}  // namespace
