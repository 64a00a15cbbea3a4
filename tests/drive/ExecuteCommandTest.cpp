/*
 * Tests ExecuteCommand and the wrappers over it against the fake ASPI router, whose intercept
 * stands in for the manager. The tests cover how a request is completed with the address and LUN
 * and how a pending request is waited on through an eventfd and the engine clock, then aborted
 * after a timeout. They also cover how status, host status and sense become LastErrorText and
 * LastSense, and when the one-shot failure line or trace lines appear. Finally they check which
 * failures count as a lost drive. ManualClock subclasses drive the waiting without real time. The
 * command name table, the sense table and the recursive access lock close the file.
 */
#include "DriveTestSupport.h"
#include "drive/SenseClass.h"
#include "transport/EngineClock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace corvana;
using namespace corvana::testing;

namespace {

// A request the way the wrappers build it.
CommandRequest Request(std::uint8_t opcode, std::uint8_t flags, std::uint8_t* data = nullptr, std::uint32_t length = 0,
                       std::uint8_t cdbLength = 10) {
    // Everything else stays zero, so the address, the sense length and the completion event must
    // all be filled in by ExecuteCommand.
    CommandRequest r{};
    r.Flags = flags;
    r.CDBLen = cdbLength;
    r.CDBByte[0] = opcode;
    r.BufPointer = data;
    r.BufLen = length;
    return r;
}

// Fills in a failure the way a manager would: target status, host status and the sense bytes, then
// returns SS_ERR.
std::uint32_t Fail(CommandRequest& r, std::uint8_t target, std::vector<std::uint8_t> sense, std::uint8_t host = 0) {
    r.TargStat = target;
    r.HaStat = host;
    std::copy(sense.begin(), sense.end(), r.SenseArea);
    return r.Status = SS_ERR;
}

// Builds fixed-format sense data of 18 bytes: response code in byte 0, key in byte 2, additional
// length in byte 7, and ASC and ASCQ in bytes 12 and 13.
std::vector<std::uint8_t> FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::uint8_t addLength = 10,
                                     std::uint8_t code = 0x70) {
    std::vector<std::uint8_t> s(18, 0);
    s[0] = code;
    s[2] = key;
    s[7] = addLength;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

class ExecuteCommandTest : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        // By default the manager completes every request at once.
        router.intercept = [](CommandRequest& r) { return r.Status = SS_COMP; };
    }
    // Leaves the scan's messages and requests behind, so the checks see only the test's own
    // commands.
    void Start() {
        ASSERT_TRUE(device.InitializeTransport(true, ""));
        device.SelectAddress(0, 0, 0);
        device.messages.clear();
        router.requests.clear();
        // The scan's INQUIRYs were the object's first commands; the tests look
        // at the failure line of a command of their own.
        device.FirstFailureLogged = false;
    }
    TestDevice device;
};

// Without a transport the command returns kNotSent with SS_NO_DEVICE. RunCommand fails even when
// pending counts as success, and the one-shot line is not used up.
TEST_F(ExecuteCommandTest, ACommandThatIsNeverSentFails) {
    // No transport at all.
    alignas(4) std::uint8_t block[2048] = {};
    CommandRequest write = Request(0x2A, 0x50, block, sizeof block);
    EXPECT_EQ(device.ExecuteCommand(write, 120000), kNotSent);
    EXPECT_EQ(write.Status, SS_NO_DEVICE);
    EXPECT_EQ(device.LastErrorText(), "NO DEVICE");
    // A wrapper that also takes "pending" for success (WRITE, BLANK) must fail.
    const std::uint8_t cdb[10] = {0x2A};
    EXPECT_FALSE(device.RunCommand(cdb, 10, 0x50, block, sizeof block, 120000, true));
    const std::uint8_t blank[12] = {0xA1, 0x11};
    EXPECT_FALSE(device.RunCommand(blank, 12, 0x40, nullptr, 0, 4800000, true));

    EXPECT_FALSE(device.FirstFailureLogged);

    // A transport, but no device selected.
    ASSERT_TRUE(device.InitializeTransport(true, ""));
    device.FirstFailureLogged = false;
    router.requests.clear();
    device.Deselect();
    EXPECT_FALSE(device.RunCommand(cdb, 10, 0x50, block, sizeof block, 120000, true));
    EXPECT_FALSE(device.TestUnitReady(5000));
    EXPECT_TRUE(router.requests.empty());
    EXPECT_FALSE(device.FirstFailureLogged);
    EXPECT_TRUE(device.messages.empty());
}

// The sense length is forced to 24, whatever the caller set. With LUN 2, CDB byte 1 becomes (2 <<
// 5) | (0xFF & 0x1F) = 0x5F.
TEST_F(ExecuteCommandTest, FillsTheAddressAndPutsTheLunIntoTheCdb) {
    Start();
    device.SelectAddress(3, 5, 2);
    CommandRequest r = Request(0x28, 0x48);
    r.CDBByte[1] = 0xFF;
    r.SenseLen = 99;
    EXPECT_EQ(device.ExecuteCommand(r, 1), 1);
    ASSERT_EQ(router.requests.size(), 1u);
    const CommandRequest& sent = router.requests[0];
    EXPECT_EQ(sent.Cmd, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(sent.HaId, 3);
    EXPECT_EQ(sent.Target, 5);
    EXPECT_EQ(sent.Lun, 2);
    EXPECT_EQ(sent.SenseLen, 24);
    EXPECT_EQ(sent.CDBByte[1], 0x5F);  // LUN 2 in bits 7-5, bits 4-0 kept
    EXPECT_EQ(r.Status, SS_COMP);
}

// Flag 0x40 asks for a completion event, an eventfd handed over in PostProc. Flags of 0 leave
// PostProc at 0.
TEST_F(ExecuteCommandTest, CompletionEventOnlyWhenTheFlagsAskForIt) {
    Start();
    std::uint64_t postProc = 0;
    router.intercept = [&](CommandRequest& r) {
        postProc = r.PostProc;
        if (postProc != 0) {
            // It is an eventfd the manager can signal.
            std::uint64_t one = 1;
            EXPECT_EQ(::write(static_cast<int>(postProc), &one, sizeof one), 8);
        }
        return r.Status = SS_COMP;
    };
    CommandRequest withEvent = Request(0x00, 0x40, nullptr, 0, 6);
    device.ExecuteCommand(withEvent, 0);
    EXPECT_GT(postProc, 0u);
    EXPECT_EQ(std::uint64_t{withEvent.PostProc}, 0u);  // gone with the command

    CommandRequest without = Request(0x00, 0x00, nullptr, 0, 6);
    device.ExecuteCommand(without, 0);
    EXPECT_EQ(postProc, 0u);
}

// The intercept always answers SS_PENDING. A 3000 ms timeout is waited for as 10000 ms, and 20000
// ms as 20000 ms. The request then ends as SS_ERR with host status 0x09, and one abort names this
// very request.
TEST_F(ExecuteCommandTest, APendingRequestThatNeverCompletesIsAbortedAfterTheTimeout) {
    Start();
    ManualClock clock;
    ScopedClock scope(clock);
    router.intercept = [](CommandRequest& r) { return r.Status = SS_PENDING; };

    struct Case {
        std::uint32_t timeout;
        std::uint64_t waited;
    };
    for (const Case c : {Case{3000, 10000}, Case{20000, 20000}}) {
        router.aborts.clear();
        device.messages.clear();
        const std::uint64_t start = clock.TickMs();
        alignas(4) std::uint8_t block[16] = {};
        CommandRequest r = Request(0x2A, 0x50, block, sizeof block);
        EXPECT_EQ(device.ExecuteCommand(r, c.timeout), 1);
        EXPECT_EQ(clock.TickMs() - start, c.waited);
        EXPECT_EQ(r.Status, SS_ERR);
        EXPECT_EQ(r.HaStat, 0x09);
        EXPECT_EQ(device.LastErrorText(), "Привод не отвечает (COMMAND TIMEOUT)");
        EXPECT_TRUE(device.LastTransportFailed());
        ASSERT_EQ(router.aborts.size(), 1u);
        EXPECT_EQ(router.aborts[0].Cmd, SC_ABORT_SRB);
        EXPECT_EQ(router.aborts[0].HaId, 0);
        EXPECT_EQ(static_cast<CommandRequest*>(router.aborts[0].ToAbort), &r);
        // The first command of the object, a WRITE, yet no failure line.
        EXPECT_TRUE(device.messages.empty());
        // The first command used up the one-shot failure line, even though no line was written.
        EXPECT_TRUE(device.FirstFailureLogged);
        // Host status 0x09 is what StatusText maps to COMMAND TIMEOUT.
        EXPECT_EQ(device.StatusText(r.Status, r.HaStat, r.TargStat), "COMMAND TIMEOUT");
    }
}

// A clock whose first wait lets the manager finish the request.
class CompletingClock : public ManualClock {
public:
    std::function<void()> onWait;
    int waits = 0;
    // Calls onWait only once, since exchange clears it, and then waits as the manual clock does.
    bool WaitReadable(int fd, std::uint32_t ms) override {
        ++waits;
        if (onWait) std::exchange(onWait, nullptr)();
        return ManualClock::WaitReadable(fd, ms);
    }
};

// The manager completes the request and signals the event during the first wait. One wait is
// enough, no clock time passes, and nothing is aborted.
TEST_F(ExecuteCommandTest, APendingRequestCompletesThroughItsEvent) {
    Start();
    CompletingClock clock;
    ScopedClock scope(clock);
    CommandRequest* pending = nullptr;
    router.intercept = [&](CommandRequest& r) {
        pending = &r;
        clock.onWait = [&r] {
            r.Status = SS_COMP;
            std::uint64_t one = 1;
            EXPECT_EQ(::write(static_cast<int>(r.PostProc), &one, sizeof one), 8);
        };
        return r.Status = SS_PENDING;
    };
    const std::uint64_t start = clock.TickMs();
    CommandRequest r = Request(0x00, 0x40, nullptr, 0, 6);
    device.ExecuteCommand(r, 30000);
    EXPECT_EQ(pending, &r);
    EXPECT_EQ(r.Status, SS_COMP);
    EXPECT_EQ(clock.waits, 1);
    EXPECT_EQ(clock.TickMs(), start);  // no time passed waiting
    EXPECT_TRUE(router.aborts.empty());
}

// Uses the real clock and a real thread. The status is stored with release ordering before the
// event is written, so a waiter woken by the event sees the completed status.
TEST_F(ExecuteCommandTest, APendingRequestCompletedByAnotherThread) {
    Start();
    std::thread worker;
    router.intercept = [&](CommandRequest& r) {
        worker = std::thread([&r] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // atomic_ref is used because ExecuteCommand reads the same byte from the other thread.
            std::atomic_ref<std::uint8_t>(r.Status).store(SS_COMP, std::memory_order_release);
            std::uint64_t one = 1;
            (void)!::write(static_cast<int>(r.PostProc), &one, sizeof one);
        });
        return static_cast<std::uint32_t>(SS_PENDING);
    };
    CommandRequest r = Request(0x00, 0x40, nullptr, 0, 6);
    device.ExecuteCommand(r, 10000);
    worker.join();
    EXPECT_EQ(r.Status, SS_COMP);
    EXPECT_TRUE(router.aborts.empty());
}

// A manager that sets the status but never writes the event.
class StatusOnlyClock : public ManualClock {
public:
    // The request whose status each wait marks complete, though the event is never written.
    CommandRequest* request = nullptr;
    int waits = 0;
    bool WaitReadable(int fd, std::uint32_t ms) override {
        ++waits;
        std::atomic_ref<std::uint8_t>(request->Status).store(SS_COMP, std::memory_order_release);
        return ManualClock::WaitReadable(fd, ms);
    }
};

TEST_F(ExecuteCommandTest, AManagerThatNeverSignalsIsWaitedForUntilTheTimeout) {
    Start();
    router.intercept = [](CommandRequest& r) { return r.Status = SS_PENDING; };
    CommandRequest r = Request(0x00, 0x40, nullptr, 0, 6);
    StatusOnlyClock clock;
    clock.request = &r;
    ScopedClock scope(clock);
    const std::uint64_t start = clock.TickMs();
    device.ExecuteCommand(r, 30000);
    // The event must outlive the manager's use of it, so only the timeout ends
    // the wait; the request then counts as the manager left it.
    EXPECT_EQ(clock.TickMs() - start, 30000u + 100u);
    // The status the clock set is what the caller sees, and unlike the pending case above, no
    // abort follows.
    EXPECT_EQ(r.Status, SS_COMP);
    EXPECT_TRUE(router.aborts.empty());
}

// Status 0 and 1 give no text, and 2 and 3 share one text. For status 4 the host status is checked
// before the target status: host 0x09 gives COMMAND TIMEOUT even with target 2. With host 0,
// target 0 and 2 give CHECK CONDITION, while 0x04 gives UNKNOWN.
TEST_F(ExecuteCommandTest, StatusTexts) {
    struct Case {
        std::uint8_t status, host, target;
        const char* text;
    };
    const Case cases[] = {
        {0x00, 0, 0, ""},
        {0x01, 0x11, 2, ""},
        {0x02, 0, 0, "Операция прервана пользователем"},
        {0x03, 0, 0, "Операция прервана пользователем"},
        {0x04, 0, 0, "CHECK CONDITION"},
        {0x04, 0, 2, "CHECK CONDITION"},
        {0x04, 0, 8, "TARGET BUSY"},
        {0x04, 0, 0x18, "TARGET RESERVATION CONFLICT"},
        {0x04, 0, 0x28, "TARGET QUEUE FULL"},
        {0x04, 0, 0x04, "UNKNOWN"},
        {0x04, 0x09, 2, "COMMAND TIMEOUT"},
        {0x04, 0x0B, 0, "SRB TIMEOUT"},
        {0x04, 0x0D, 0, "MESSAGE REJECT"},
        {0x04, 0x0E, 0, "BUS RESET"},
        {0x04, 0x0F, 0, "PARITY ERROR"},
        {0x04, 0x10, 0, "REQUEST SENSE FAILED"},
        {0x04, 0x11, 0, "SELECTION TIMEOUT"},
        {0x04, 0x12, 0, "DATA OVERRUN"},
        {0x04, 0x13, 0, "UNEXPECTED BUS FREE"},
        {0x04, 0x0A, 0, "UNKNOWN"},
        {0x80, 0, 0, "INVALID REQUEST"},
        {0x81, 0, 0, "INVALID HOST ADAPTER"},
        {0x82, 0, 0, "NO DEVICE"},
        {0xE0, 0, 0, "INVALID SRB"},
        {0xE1, 0, 0, "BUFFER ALIGNMENT"},
        {0xE5, 0, 0, "ASPI IS BUSY"},
        {0xE6, 0, 0, "BUFFER TOO BIG"},
        {0xE8, 0, 0, "UNKNOWN"},
        {0x05, 0, 0, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        // TargetBusy is set before each call, so the check shows that StatusText sets it again,
        // true only for status 4, host 0 and target 8.
        device.TargetBusy = true;
        EXPECT_EQ(device.StatusText(c.status, c.host, c.target), c.text)
            << int(c.status) << "/" << int(c.host) << "/" << int(c.target);
        EXPECT_EQ(device.TargetBusy.load(), c.status == 4 && c.host == 0 && c.target == 8);
    }
}

// The text is the key name with the ASC/ASCQ text in parentheses. With an additional length of 0
// the pair is dropped. A pair the table lacks shows in decimal: 0x80/0x01 becomes (128,1). Keys
// 0x80, 0x40 and 0x20 name their flag. Response code 0x72 makes the key UNKNOWN, while bytes 12
// and 13 still name the pair.
TEST_F(ExecuteCommandTest, ErrorTextsOfFailedCommands) {
    Start();
    struct Case {
        std::vector<std::uint8_t> sense;
        std::uint8_t target, host;
        const char* text;
    };
    const Case cases[] = {
        {FixedSense(5, 0x24, 0x00), 2, 0, "ILLEGAL REQUEST (INVALID FIELD IN CDB)"},
        {FixedSense(5, 0x24, 0x00, 0), 2, 0, "ILLEGAL REQUEST"},
        {FixedSense(2, 0x3A, 0x02), 2, 0, "NOT READY (MEDIUM NOT PRESENT - TRAY OPEN)"},
        {FixedSense(3, 0x80, 0x01), 2, 0, "MEDIUM ERROR (128,1)"},
        {FixedSense(3, 0x74, 0x00), 2, 0, "MEDIUM ERROR (116,0)"},  // above the table
        {FixedSense(3, 0x10, 0x00), 2, 0, "MEDIUM ERROR (16,0)"},   // not in the table
        {FixedSense(6, 0x28, 0x00, 10, 0x71), 2, 0,
         "UNIT ATTENTION (NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED)"},
        {FixedSense(0x80, 0, 0, 0), 2, 0, "FILEMARK"},
        {FixedSense(0x40, 0, 0, 0), 2, 0, "END OF MEDIA"},
        {FixedSense(0x20, 0, 0, 0), 2, 0, "ILLEGAL LENGTH"},
        {FixedSense(0x00, 0, 0, 0), 2, 0, "NO ADDITIONAL SENSE INFORMATION"},
        {FixedSense(0x09, 0, 0, 0), 2, 0, "CHECK CONDITION"},
        {FixedSense(0x0C, 0, 0, 0), 2, 0, "CHECK CONDITION"},
        {FixedSense(0x0B, 0, 0, 0), 2, 0, "ABORTED COMMAND"},
        {FixedSense(0x0F, 0, 0, 0, 0xF0), 2, 0, "RESERVED"},
        {FixedSense(5, 0x24, 0x00, 10, 0x72), 2, 0, "UNKNOWN (INVALID FIELD IN CDB)"},  // descriptor format
        {std::vector<std::uint8_t>(18, 0), 2, 0, ""},  // CHECK CONDITION without sense data
        {FixedSense(2, 0x04, 0x08), 8, 0, "TARGET BUSY (LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS)"},
        {std::vector<std::uint8_t>(18, 0), 0, 0x11, "Привод не отвечает (SELECTION TIMEOUT)"},
    };
    for (const Case& c : cases) {
        router.intercept = [&](CommandRequest& r) { return Fail(r, c.target, c.sense, c.host); };
        CommandRequest r = Request(0x28, 0x48);
        device.ExecuteCommand(r, 10000);
        EXPECT_EQ(device.LastErrorText(), c.text);
        // LastSense keeps the bytes of the failed command, checked here at the ASC byte.
        EXPECT_EQ(device.LastSense()[12], c.sense[12]);
        EXPECT_EQ(device.TargetBusy.load(), c.target == 8);
    }

    // A command that succeeds leaves no trace of the failure before it.
    router.intercept = [](CommandRequest& r) { return r.Status = SS_COMP; };
    CommandRequest ok = Request(0x28, 0x48);
    device.ExecuteCommand(ok, 10000);
    EXPECT_EQ(device.LastErrorText(), "");
    EXPECT_FALSE(device.TargetBusy.load());
    const auto sense = device.LastSense();
    // After a success, all kSenseAreaSize bytes of LastSense are zero.
    EXPECT_EQ(std::count(sense.begin(), sense.end(), 0), kSenseAreaSize);
}

// A window reads the last error while the engine's thread sends commands:
// the text and the sense are read whole, never half of one command's.
TEST_F(ExecuteCommandTest, TheLastErrorIsReadWholeWhileAnotherThreadSendsCommands) {
    Start();
    const std::vector<std::uint8_t> trayOpen = FixedSense(2, 0x3A, 0x02);
    router.intercept = [&](CommandRequest& r) {
        return (r.CDBByte[2] & 1) ? Fail(r, 2, trayOpen) : (r.Status = SS_COMP);
    };
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int i = 0; i < 400; ++i) {
            CommandRequest r = Request(0x28, 0x48);
            r.CDBByte[2] = static_cast<std::uint8_t>(i);
            device.ExecuteCommand(r, 10000);
        }
        done = true;
    });
    int reads = 0;
    while (!done || reads < 10) {
        const std::string text = device.LastErrorText();
        const std::uint8_t asc = device.LastSense()[12];
        EXPECT_TRUE(text.empty() || text == "NOT READY (MEDIUM NOT PRESENT - TRAY OPEN)") << text;
        EXPECT_TRUE(asc == 0 || asc == 0x3A) << int(asc);
        // Every failure uses target status 2, so TargetBusy must never read true, even in the
        // middle of an update.
        EXPECT_FALSE(device.TargetBusy.load());
        ++reads;
    }
    engine.join();
}

// The line shows the address with the target in hex (10 as A), the flags and CDB length {50|0A},
// the status <04> and the data length [00003] in hex. It then gives CDB bytes 1 to 15, the data
// after '|', and after '=' host 00, target 02, sense code 70 and key 03, then the ASC pair and the
// text.
TEST_F(ExecuteCommandTest, TheFailureLineOfTheFirstFailingCommand) {
    Start();
    device.SelectAddress(1, 10, 0);
    router.intercept = [](CommandRequest& r) { return Fail(r, 2, FixedSense(3, 0x0C, 0x00)); };
    alignas(4) std::uint8_t data[3] = {1, 2, 0xAB};
    CommandRequest r = Request(0x2A, 0x50, data, sizeof data);
    r.CDBByte[2] = 0x00;
    r.CDBByte[5] = 0x10;
    r.CDBByte[8] = 0x01;
    device.ExecuteCommand(r, 120000);
    const std::string expected =
        "<<< WRITE (10)             (2A) {50|0A} - 1:A:0 <04> [00003] "
        "00 00 00 00 10 00 00 01 00 00 00 00 00 00 00  |01 02 AB = 00 02 70 03 ASC:0C,ASQ:00 "
        "MEDIUM ERROR (WRITE ERROR)";
    EXPECT_EQ(device.messages, (std::vector<Message>{{expected, 0}}));

    // One shot: the next failure of the same object makes no line.
    device.messages.clear();
    CommandRequest again = Request(0x2A, 0x50, data, sizeof data);
    device.ExecuteCommand(again, 120000);
    EXPECT_TRUE(device.messages.empty());
}

// The drive scan's INQUIRYs come first: with the trace on, a later failure
// must still be seen, and every one after it too.
TEST_F(ExecuteCommandTest, WithTheTraceOnEveryFailedCommandMakesALine) {
    // The flag is set as if the one-shot line were already used, so any lines that appear come
    // from the trace.
    Start();
    device.FirstFailureLogged = true;
    device.DoDebug = true;
    router.intercept = [](CommandRequest& r) { return Fail(r, 2, FixedSense(3, 0x0C, 0x00)); };
    alignas(4) std::uint8_t data[4] = {};
    for (int i = 0; i < 2; ++i) {
        CommandRequest r = Request(0x2A, 0x50, data, sizeof data);
        device.ExecuteCommand(r, 120000);
    }
    ASSERT_EQ(device.messages.size(), 2u);
    // Index 1 is checked, so the second of the two failures must make a line too.
    EXPECT_EQ(device.messages[1].text.rfind("<<< WRITE (10)", 0), 0u) << device.messages[1].text;
    EXPECT_NE(device.messages[1].text.find("MEDIUM ERROR (WRITE ERROR)"), std::string::npos);

    // Polling commands stay quiet, and so does a success.
    device.messages.clear();
    // The intercept still fails here, yet a failing TEST UNIT READY poll makes no line.
    CommandRequest poll = Request(0x00, 0x40, nullptr, 0, 6);
    device.ExecuteCommand(poll, 10000);
    router.intercept = [](CommandRequest& r) { return r.Status = SS_COMP; };
    CommandRequest ok = Request(0x2A, 0x50, data, sizeof data);
    device.ExecuteCommand(ok, 120000);
    EXPECT_TRUE(device.messages.empty());

    // Without the trace the object keeps to its one line.
    device.DoDebug = false;
    router.intercept = [](CommandRequest& r) { return Fail(r, 2, FixedSense(3, 0x0C, 0x00)); };
    CommandRequest quiet = Request(0x2A, 0x50, data, sizeof data);
    // With the trace off and the one shot used, this failure writes nothing.
    device.ExecuteCommand(quiet, 120000);
    EXPECT_TRUE(device.messages.empty());
}

// A drive that went away answers with no sense: the adapter's or the
// system's word is the reason, and nothing says "wait and try again".
TEST_F(ExecuteCommandTest, ACommandTheDriveNeverAnsweredIsATransportFailure) {
    Start();
    struct Case {
        const char* what;
        std::uint8_t status, target, host;
        std::uint16_t sgHost, sgDriver;
        std::int32_t sysError;
        std::vector<std::uint8_t> sense;
        bool lost;
        const char* text;
    };
    const std::vector<std::uint8_t> none(18, 0);
    const Case cases[] = {
        {"SG_IO fails", SS_ERR, 0, 0, 0, 0, ENODEV, none, true, "Привод не отвечает (No such device)"},
        {"no connection", SS_ERR, 0, 0x11, 0x01, 0, 0, none, true,
         "Привод не отвечает (SELECTION TIMEOUT, host status 01h)"},
        {"driver error", SS_ERR, 0, 0xFF, 0, 0x24, 0, none, true, "Привод не отвечает (UNKNOWN, driver status 24h)"},
        {"a manager's adapter error", SS_ERR, 0, 0x0E, 0, 0, 0, none, true, "Привод не отвечает (BUS RESET)"},
        {"no such device", SS_NO_DEVICE, 0, 0, 0, 0, 0, none, true, "Привод не отвечает (NO DEVICE)"},
        {"the drive refuses", SS_ERR, 2, 0, 0, 0x08, 0, FixedSense(3, 0x0C, 0), false, "MEDIUM ERROR (WRITE ERROR)"},
        {"the drive is busy", SS_ERR, 8, 0, 0, 0, 0, none, false, "TARGET BUSY"},
        {"the drive says no more", SS_ERR, 2, 0, 0, 0, 0, none, false, ""},
    };
    for (const Case& c : cases) {
        router.intercept = [&](CommandRequest& r) {
            Fail(r, c.target, c.sense, c.host);
            r.SgHostStatus = c.sgHost;
            r.SgDriverStatus = c.sgDriver;
            r.SysError = c.sysError;
            return r.Status = c.status;
        };
        alignas(4) std::uint8_t block[16] = {};
        CommandRequest r = Request(0x2A, 0x50, block, sizeof block);
        device.ExecuteCommand(r, 120000);
        EXPECT_EQ(device.LastTransportFailed(), c.lost) << c.what;
        EXPECT_EQ(device.LastErrorText(), c.text) << c.what;
        // ClassifyCommand gives Lost exactly for the lost cases, going by the sense and the
        // transport flag.
        const SenseClass why = ClassifyCommand(mmc::SenseOf(device.LastSense().data()), device.LastTransportFailed());
        EXPECT_EQ(why == SenseClass::Lost, c.lost) << c.what;
        // A lost drive is never "busy, try again".
        if (c.lost) {
            EXPECT_FALSE(WriteRetryable(why, device.TargetBusy.load())) << c.what;
        }
    }
    // The next command starts clean.
    router.intercept = [](CommandRequest& r) { return r.Status = SS_COMP; };
    CommandRequest ok = Request(0x00, 0x40, nullptr, 0, 6);
    device.ExecuteCommand(ok, 10000);
    // The transport flag is cleared by the next command that succeeds.
    EXPECT_FALSE(device.LastTransportFailed());
}

// The caller's timeout reaches the request's TimeoutMs. Values of 1800000 and 180000 pass
// unchanged, while 3000 is raised to 10000, the same floor the pending wait uses.
TEST_F(ExecuteCommandTest, TheCallersTimeOutTravelsInTheRequest) {
    Start();
    for (const auto& [asked, sent] :
         {std::pair<std::uint32_t, std::uint32_t>{1800000, 1800000}, {180000, 180000}, {3000, 10000}}) {
        CommandRequest r = Request(0x35, 0x40);
        device.ExecuteCommand(r, asked);
        // A copy: the packed request's field is not aligned for a reference.
        const std::uint32_t timeout = router.requests.back().TimeoutMs;
        EXPECT_EQ(timeout, sent) << asked;
    }
}

// Each shown byte takes three characters, so 257 bytes fill 771 characters between '|' and "= ".
// The length 2048 appears in hex as 00800.
TEST_F(ExecuteCommandTest, TheDataShownInTheFailureLineStopsAt257Bytes) {
    Start();
    router.intercept = [](CommandRequest& r) { return Fail(r, 2, FixedSense(5, 0x21, 0x02)); };
    std::vector<std::uint8_t> block(2048, 0x5A);
    CommandRequest r = Request(0x2A, 0x50, block.data(), static_cast<std::uint32_t>(block.size()));
    device.ExecuteCommand(r, 120000);
    ASSERT_EQ(device.messages.size(), 1u);
    const std::string& line = device.messages[0].text;
    EXPECT_NE(line.find("<04> [00800]"), std::string::npos);
    const std::size_t bar = line.find('|', line.find("[00800]"));
    const std::size_t end = line.find("= ", bar);
    EXPECT_EQ(end - bar - 1, 257u * 3);
    EXPECT_NE(line.find("ILLEGAL REQUEST (INVALID ADDRESS FOR WRITE)"), std::string::npos);
}

// A success, or a failing INQUIRY, TEST UNIT READY, READ TRACK INFORMATION, SET CD SPEED or long
// write in progress, uses up the one shot without a line. So a later, real failure makes none
// either.
TEST_F(ExecuteCommandTest, WhenTheFirstCommandMakesNoFailureLine) {
    struct Case {
        const char* what;
        std::uint8_t opcode;
        std::vector<std::uint8_t> sense;
        bool fails;
    };
    const Case cases[] = {
        {"succeeds", 0x2A, {}, false},
        {"INQUIRY fails", 0x12, FixedSense(5, 0x25, 0), true},
        {"TEST UNIT READY fails", 0x00, FixedSense(2, 0x3A, 0), true},
        {"READ TRACK INFORMATION fails", 0x52, FixedSense(5, 0x24, 0), true},
        {"SET CD SPEED fails", 0xBB, FixedSense(5, 0x24, 0), true},
        {"long write in progress", 0x2A, FixedSense(2, 0x04, 0x08), true},
    };
    ASSERT_TRUE(InitializeTransport(true, ""));
    for (const Case& c : cases) {
        TestDevice fresh;
        // Construction scanned the devices; start as an object that sent nothing.
        fresh.FirstFailureLogged = false;
        fresh.SelectAddress(0, 0, 0);
        router.intercept = [&](CommandRequest& r) {
            // The cast makes both branches of the conditional the same type.
            return c.fails ? Fail(r, 2, c.sense) : static_cast<std::uint32_t>(r.Status = SS_COMP);
        };
        CommandRequest first = Request(c.opcode, 0x48);
        fresh.ExecuteCommand(first, 10000);
        EXPECT_TRUE(fresh.FirstFailureLogged) << c.what;
        // Whatever fails afterwards, the line is not produced any more.
        router.intercept = [](CommandRequest& r) { return Fail(r, 2, FixedSense(3, 0x11, 0)); };
        CommandRequest later = Request(0x28, 0x48);
        fresh.ExecuteCommand(later, 10000);
        EXPECT_TRUE(fresh.messages.empty()) << c.what;
    }
}

// An odd buffer address (storage + 1) makes a type 0 message after each command, built from a
// fixed prefix and the address in decimal. storage + 4 is 4-byte aligned and reports nothing.
TEST_F(ExecuteCommandTest, AMisalignedBufferIsReportedAfterEveryCommand) {
    Start();
    alignas(8) std::uint8_t storage[64] = {};
    std::uint8_t* odd = storage + 1;
    const std::string line = "aaaa" + std::to_string(reinterpret_cast<std::uintptr_t>(odd));
    CommandRequest a = Request(0x28, 0x48, odd, 16);
    CommandRequest b = Request(0x28, 0x48, odd, 16);
    device.ExecuteCommand(a, 0);
    device.ExecuteCommand(b, 0);
    EXPECT_EQ(device.messages, (std::vector<Message>{{line, 0}, {line, 0}}));

    device.messages.clear();
    CommandRequest aligned = Request(0x28, 0x48, storage + 4, 16);
    device.ExecuteCommand(aligned, 0);
    EXPECT_TRUE(device.messages.empty());
}

// Named entries are padded to 22 characters, and the rest show the opcode as two hex digits. 51
// opcodes have names.
TEST(CommandNameTable, CodesAndNames) {
    const auto& names = CommandNames();
    EXPECT_EQ(names[0x00], "TEST UNIT READY       ");
    EXPECT_EQ(names[0x4A], "GET EVENT/STATUS NOTIF");
    EXPECT_EQ(names[0x23], "READ FORMAT CAPACITIES");
    EXPECT_EQ(names[0xBF], "SEND DVD STRUCTURE    ");
    EXPECT_EQ(names[0x0A], "0A");
    EXPECT_EQ(names[0xF3], "F3");
    EXPECT_EQ(names[0xFE], "FE");
    EXPECT_EQ(CommandName(0xFF), "FF");
    int named = 0;
    for (const std::string& n : names) {
        if (n.size() == 22)
            ++named;
        else
            EXPECT_EQ(n.size(), 2u);
    }
    EXPECT_EQ(named, 51);
}

// A known ASC/ASCQ pair gives its text. An unknown pair, a pair above the table (0x74) or
// 0xFF/0xFF gives nullptr.
TEST(AdditionalSenseTable, LooksUpPairs) {
    EXPECT_STREQ(FindAdditionalSense(0x00, 0x00), "NO ADDITIONAL SENSE INFORMATION");
    EXPECT_STREQ(FindAdditionalSense(0x04, 0x08), "LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS");
    EXPECT_STREQ(FindAdditionalSense(0x5D, 0xFF), "FAILURE PREDICTION THRESHOLD EXCEEDED (FALSE)");
    EXPECT_STREQ(FindAdditionalSense(0x73, 0x06), "RMA/PMA IS ALMOST FULL");
    EXPECT_STREQ(FindAdditionalSense(0x30, 0x10), "MEDIUM NOT FORMATTED");
    EXPECT_EQ(FindAdditionalSense(0x04, 0x05), nullptr);
    EXPECT_EQ(FindAdditionalSense(0x74, 0x00), nullptr);
    EXPECT_EQ(FindAdditionalSense(0xFF, 0xFF), nullptr);
}

// The main thread locks twice and unlocks once. The other thread must still be kept out for 20 ms,
// and it gets in only after the second unlock.
TEST(DriveLock, IsRecursiveAndExcludesOtherThreads) {
    TSCSIDevice device;
    device.LockAccess();
    device.LockAccess();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        device.LockAccess();
        entered = true;
        device.UnlockAccess();
    });
    device.UnlockAccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    device.UnlockAccess();
    other.join();
    EXPECT_TRUE(entered.load());
}

}  // namespace
