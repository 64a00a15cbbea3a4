/*
 * Checks the command wrappers of the drive object against the test router: each wrapper must send
 * exactly one request with the expected command block, flags and buffer, and, when the request
 * stays pending, give up after its own timeout as measured on the manual clock. Further tests
 * check that ModeSense clears before copying and leaves the buffer alone on failure, and when the
 * transport closes its descriptor after a command.
 */
#include "DriveTestSupport.h"
#include "RecorderModel.h"
#include "transport/EngineClock.h"

using namespace corvana;
using namespace corvana::testing;

namespace {

// One row per wrapper call; flags are 0x48 where the drive returns data, 0x50 where data is sent
// to it, and 0x40 when no buffer is passed.
struct WrapperCase {
    const char* name;
    // Runs the wrapper on the device with a 0x2000-byte scratch buffer and returns its result.
    std::function<bool(TSCSIDevice&, std::uint8_t* buffer)> call;
    std::vector<std::uint8_t> cdb;
    std::uint8_t flags;
    // The expected BufLen; zero also means no buffer pointer is set.
    std::uint32_t length;
    std::uint64_t timeoutMs;  // as waited for a request that never completes
};

class WrappersTest : public TransportFixture {};

TEST_F(WrappersTest, CommandBlocksFlagsAndTimeouts) {
    // Timeouts below 10000 ms are raised, so TestUnitReady(500) waits 10000 ms; lengths go
    // big-endian into the CDB, e.g. 512 becomes 0x02,0x00 and 0x1234 becomes 0x12,0x34; ModeSense
    // for default values ORs 0x80 into the page, so 0x2A becomes 0xAA.
    const WrapperCase cases[] = {
        {"TestUnitReady",
         [](TSCSIDevice& d, std::uint8_t*) { return d.TestUnitReady(15000); },
         {0x00, 0, 0, 0, 0, 0},
         0x40,
         0,
         15000},
        {"TestUnitReady short",
         [](TSCSIDevice& d, std::uint8_t*) { return d.TestUnitReady(500); },
         {0x00, 0, 0, 0, 0, 0},
         0x40,
         0,
         10000},
        {"RezeroUnit",
         [](TSCSIDevice& d, std::uint8_t*) { return d.RezeroUnit(); },
         {0x01, 0, 0, 0, 0, 0},
         0x40,
         0,
         10000},
        {"RequestSense",
         [](TSCSIDevice& d, std::uint8_t* b) { return d.RequestSense(b, 18); },
         {0x03, 0, 0, 0, 18, 0},
         0x48,
         18,
         10000},
        {"FormatUnit",
         [](TSCSIDevice& d, std::uint8_t* b) { return d.FormatUnit(0x11, b, 12); },
         {0x04, 0x11, 0, 0, 0, 0},
         0x50,
         12,
         10000},
        {"SendCueSheet",
         [](TSCSIDevice& d, std::uint8_t* b) { return d.SendCueSheet(b, 0x1234); },
         {0x5D, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0},
         0x50,
         0x1234,
         30000},
        {"Inquiry",
         [](TSCSIDevice& d, std::uint8_t*) { return d.Inquiry(); },
         {0x12, 0, 0, 0, 128, 0},
         0x48,
         128,
         10000},
        {"ModeSense default",
         [](TSCSIDevice& d, std::uint8_t* b) { return d.ModeSense(0x2A, b, true, 255, 254); },
         {0x5A, 0, 0xAA, 0, 0, 0, 0, 0, 0xFF, 0},
         0x48,
         255,
         20000},
        {"ModeSense current",
         [](TSCSIDevice& d, std::uint8_t* b) { return d.ModeSense(0x05, b, false, 512, 511); },
         {0x5A, 0, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0},
         0x48,
         512,
         20000},
        {"ModeSelect",
         [](TSCSIDevice& d, std::uint8_t* b) { return d.ModeSelect(b, 60); },
         {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0},
         0x50,
         60,
         10000},
        {"GetConfiguration",
         [](TSCSIDevice& d, std::uint8_t* b) { return d.GetConfiguration(2, 0x2F, 114, b); },
         {0x46, 0x02, 0, 0x2F, 0, 0, 0, 0, 114, 0},
         0x48,
         114,
         30000},
        {"AllowMediumRemoval prevent",
         [](TSCSIDevice& d, std::uint8_t*) { return d.AllowMediumRemoval(false); },
         {0x1E, 0, 0, 0, 1, 0},
         0x40,
         0,
         10000},
        {"AllowMediumRemoval allow",
         [](TSCSIDevice& d, std::uint8_t*) { return d.AllowMediumRemoval(true); },
         {0x1E, 0, 0, 0, 0, 0},
         0x40,
         0,
         10000},
        {"EjectDisc eject",
         [](TSCSIDevice& d, std::uint8_t*) { return d.EjectDisc(true); },
         {0x1B, 0, 0, 0, 2, 0},
         0x40,
         0,
         20000},
        {"EjectDisc load",
         [](TSCSIDevice& d, std::uint8_t*) { return d.EjectDisc(false); },
         {0x1B, 0, 0, 0, 3, 0},
         0x40,
         0,
         20000},
    };
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    device.SelectAddress(0, 0, 0);
    ManualClock clock;
    ScopedClock scope(clock);
    bool complete = true;
    // Setting Status to SS_PENDING without ever completing forces the wrapper to wait out its
    // timeout, which the second call of each row measures.
    router.intercept = [&](CommandRequest& r) { return r.Status = complete ? SS_COMP : SS_PENDING; };
    std::vector<std::uint8_t> buffer(0x2000, 0);

    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        complete = true;
        // Cleared per row so the size check sees only this call's request.
        router.requests.clear();
        EXPECT_TRUE(c.call(device, buffer.data()));
        ASSERT_EQ(router.requests.size(), 1u);
        const CommandRequest& r = router.requests[0];
        EXPECT_EQ(std::vector<std::uint8_t>(r.CDBByte, r.CDBByte + r.CDBLen), c.cdb);
        EXPECT_EQ(r.Flags, c.flags);
        EXPECT_EQ(std::uint32_t{r.BufLen}, c.length);
        EXPECT_EQ(r.BufPointer != nullptr, c.length != 0);

        complete = false;
        const std::uint64_t start = clock.TickMs();
        EXPECT_FALSE(c.call(device, buffer.data()));
        // The elapsed manual-clock time is the full timeout the wrapper waited.
        EXPECT_EQ(clock.TickMs() - start, c.timeoutMs);
    }
}

TEST_F(WrappersTest, ModeSenseCopiesTheAnswerIntoAClearedBuffer) {
    RecorderModel drive;
    router.drives[{0, 0, 0}] = &drive;
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    device.SelectAddress(0, 0, 0);
    std::vector<std::uint8_t> buffer(64, 0xEE);
    ASSERT_TRUE(device.ModeSense(0x2A, buffer.data(), false, 36, 39));
    // Byte 8 is the first byte after the 8-byte header of MODE SENSE(10), so the page code shows
    // the answer was copied.
    EXPECT_EQ(buffer[8], 0x2A);
    EXPECT_EQ(buffer[36], 0);  // cleared up to clear length + 1
    EXPECT_EQ(buffer[39], 0);
    EXPECT_EQ(buffer[40], 0xEE);
    // A failure leaves the caller's buffer alone.
    drive.currentPageFails = true;
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_FALSE(device.ModeSense(0x2A, buffer.data(), false, 36, 39));
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(WrappersTest, UnlockingAndTrayCommandsReleaseTheDescriptorOnlyWithThemselves) {
    TestDevice device;
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    device.SelectAddress(0, 0, 0);
    std::vector<bool> duringCommand;
    router.intercept = [&](CommandRequest& r) {
        duringCommand.push_back(CloseAfterCommand());
        return r.Status = SS_COMP;
    };
    // CloseAfterCommand stays true for the allow and eject commands while they run and false after
    // them, but a later prevent no longer turns it back on, giving {true, true, true, false}
    // during the four commands.
    EXPECT_TRUE(CloseAfterCommand());  // the transport starts that way
    device.AllowMediumRemoval(false);
    EXPECT_FALSE(CloseAfterCommand());
    device.AllowMediumRemoval(true);
    EXPECT_FALSE(CloseAfterCommand());
    device.EjectDisc(true);
    EXPECT_FALSE(CloseAfterCommand());
    device.AllowMediumRemoval(false);
    EXPECT_EQ(duringCommand, (std::vector<bool>{true, true, true, false}));
}

}  // namespace
