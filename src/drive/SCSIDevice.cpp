// Construction, the lock, and command execution with its texts and trace.
#include "drive/SCSIDevice.h"

#include "common/MmcOpcodes.h"
#include "common/SenseCodes.h"
#include "transport/DriveClaim.h"
#include "transport/EngineClock.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace corvana {
namespace {

constexpr std::uint32_t kMinimumTimeoutMs = 10000;
constexpr std::uint8_t kHostDataOverrun = 0x12;
// Longest single wait between looks at the clock while a request is pending.
constexpr std::uint32_t kWaitSliceMs = 100;

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Commands whose failures are expected in normal use (probing, polling) and
// never make a failure line.
bool IsQuietOpcode(std::uint8_t op) {
    switch (op) {
    case mmc::kTestUnitReady:
    case mmc::kRezeroUnit:
    case mmc::kFormatUnit:
    case mmc::kInquiry:
    case mmc::kStartStopUnit:
    case mmc::kPreventAllowMediumRemoval:
    case mmc::kReadFormatCapacities:
    case mmc::kSynchronizeCache:
    case mmc::kReadTocPmaAtip:
    case mmc::kGetConfiguration:
    case mmc::kReadDiscInformation:
    case mmc::kReadTrackInformation:
    case mmc::kModeSelect10:
    case mmc::kModeSense10:
    case mmc::kReadBufferCapacity:
    case mmc::kSetStreaming:
    case mmc::kSetCdSpeed:
        return true;
    default:
        return false;
    }
}

// Commands that only read the drive's state or the disc.
bool IsQuery(std::uint8_t op) {
    switch (op) {
    case mmc::kTestUnitReady:
    case mmc::kRequestSense:
    case mmc::kInquiry:
    case mmc::kReadFormatCapacities:
    case mmc::kReadCapacity:
    case mmc::kRead10:
    case mmc::kVerify10:
    case mmc::kReadSubChannel:
    case mmc::kReadTocPmaAtip:
    case mmc::kGetConfiguration:
    case mmc::kGetEventStatusNotification:
    case mmc::kReadDiscInformation:
    case mmc::kReadTrackInformation:
    case mmc::kModeSense10:
    case mmc::kReadBufferCapacity:
    case mmc::kReportKey:
    case mmc::kRead12:
    case mmc::kGetPerformance:
    case mmc::kReadDvdStructure:
    case mmc::kReadCdMsf:
    case mmc::kMechanismStatus:
    case mmc::kReadCd:
        return true;
    default:
        return false;
    }
}

const char* const kClaimedElsewhereText = "Привод занят другой программой";
// Another program's command may hold the claim for a moment.
constexpr std::uint32_t kMomentaryClaimPatienceMs = 100;

// An eventfd for the completion field; 0 there means "no event", so a
// descriptor that happens to be 0 is moved.
int CreateCompletionEvent() {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd == 0) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        fd = moved;
    }
    return fd;
}

// A manager completes a pending request from its own thread.
std::uint8_t LoadStatus(CommandRequest& request) {
    return std::atomic_ref<std::uint8_t>(request.Status).load(std::memory_order_acquire);
}

}  // namespace

TSCSIDevice::TSCSIDevice() : DataBuffer(kDataBufferSize, 0) {
    if (TransportReady()) {
        HostAdapterInquiry(0);
        ScanDevices();
    }
}

TSCSIDevice::~TSCSIDevice() = default;

void TSCSIDevice::LockAccess() { lock_.lock(); }

void TSCSIDevice::UnlockAccess() { lock_.unlock(); }

void TSCSIDevice::ReportMessage(const std::string& text, std::uint8_t mType) {
    if (OnDebugMessage) OnDebugMessage(this, text, mType);
}

bool TSCSIDevice::RunCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t flags, void* data,
                             std::uint32_t dataLength, std::uint32_t timeoutMs, bool acceptPending) {
    CommandRequest request{};
    request.Flags = flags;
    request.CDBLen = cdbLength;
    request.BufLen = dataLength;
    request.BufPointer = static_cast<std::uint8_t*>(data);
    std::memcpy(request.CDBByte, cdb, std::min<std::size_t>(cdbLength, sizeof request.CDBByte));
    ExecuteCommand(request, timeoutMs);
    return request.Status == SS_COMP || (acceptPending && request.Status == SS_PENDING);
}

std::string TSCSIDevice::LastErrorText() const {
    std::lock_guard lock(statusLock_);
    return lastErrorText_;
}

std::array<std::uint8_t, kSenseAreaSize> TSCSIDevice::LastSense() const {
    std::lock_guard lock(statusLock_);
    return lastSense_;
}

void TSCSIDevice::SetLastErrorText(std::string text) {
    std::lock_guard lock(statusLock_);
    lastErrorText_ = std::move(text);
}

std::uint8_t TSCSIDevice::ExecuteCommand(CommandRequest& request, std::uint32_t timeoutMs) {
    {
        std::lock_guard lock(statusLock_);
        lastErrorText_.clear();
        lastSense_.fill(0);
    }
    TargetBusy = false;
    lastTransportFailed_ = false;

    if (!TransportReady() || Adapter == kNoDevice) {
        // Nothing is sent. The request must not keep a status that a caller
        // accepting "pending" would take for success.
        request.Status = SS_NO_DEVICE;
        SetLastErrorText(StatusText(request.Status, 0, 0));
        lastTransportFailed_ = true;
        return kNotSent;
    }

    const std::uint8_t op = request.CDBByte[0];
    const std::string key = DriveKey(DeviceAddress{Adapter, Target, Lun});
    DriveClaim forThisCommand;
    bool allowed = key.empty() || DriveClaimHeldHere(key) || op == mmc::kInquiry;
    // Another program's single command holds the drive only for a moment:
    // a question waits for it as a command does, and is refused only while
    // a write holds the drive.
    // Once a question found the drive held that long, the next ones do not
    // wait again until the drive is seen free.
    if (!allowed && IsQuery(op)) {
        constexpr std::uint32_t kStepMs = 20;
        const std::uint32_t patience = heldLong_ ? 0 : kMomentaryClaimPatienceMs;
        for (std::uint32_t waited = 0;; waited += kStepMs) {
            allowed = !DriveClaimedElsewhere(key);
            if (allowed || waited >= patience) break;
            Clock().SleepMs(kStepMs);
        }
        heldLong_ = !allowed;
    }
    if (!allowed && !IsQuery(op))
        allowed = forThisCommand.Acquire(key, nullptr, kMomentaryClaimPatienceMs) != DriveClaim::Result::Busy;
    if (!allowed) {
        request.Status = SS_ERR;
        request.HaStat = 0;
        request.TargStat = 0;
        std::memset(request.SenseArea, 0, sizeof request.SenseArea);
        SetLastErrorText(kClaimedElsewhereText);
        ++claimRefusals_;
        return kNotSent;
    }

    int event = -1;
    request.PostProc = 0;
    if (request.Flags & SRB_EVENT_NOTIFY) {
        event = CreateCompletionEvent();
        if (event > 0) request.PostProc = static_cast<std::uint64_t>(event);
    }
    request.Cmd = SC_EXEC_SCSI_CMD;
    request.Target = Target;
    request.HaId = Adapter;
    request.Lun = Lun;
    request.SenseLen = 24;
    timeoutMs = std::max(timeoutMs, kMinimumTimeoutMs);
    request.TimeoutMs = timeoutMs;
    request.SgHostStatus = 0;
    request.SgDriverStatus = 0;
    request.SysError = 0;
    request.CDBByte[1] = static_cast<std::uint8_t>((request.CDBByte[1] & 0x1F) | ((Lun & 0x07) << 5));

    SendTransportCommand(&request);

    if (event > 0 && LoadStatus(request) == SS_PENDING) {
        // Only the event ends the wait: a manager sets the status before it
        // signals, and the event must outlive that signal.
        EngineClock& clock = Clock();
        const std::uint64_t start = clock.TickMs();
        bool signalled = false;
        for (;;) {
            const std::uint64_t elapsed = clock.TickMs() - start;
            if (elapsed >= timeoutMs) break;
            const auto slice = static_cast<std::uint32_t>(std::min<std::uint64_t>(timeoutMs - elapsed, kWaitSliceMs));
            if (clock.WaitReadable(event, slice)) {
                signalled = true;
                break;
            }
        }
        // Completed just as the time ran out: give its signal a moment to arrive.
        if (!signalled && LoadStatus(request) != SS_PENDING) signalled = clock.WaitReadable(event, kWaitSliceMs);
        if (signalled) {
            std::uint64_t count = 0;
            (void)!::read(event, &count, sizeof count);
        }
    }
    // Everything the manager wrote before its status is visible from here on.
    (void)LoadStatus(request);

    const bool lost = TransportFailed(request);
    if (request.Status != SS_PENDING && request.Status != SS_COMP) SenseText(request);
    if (lost) SetLastErrorText(TransportFailureText(request));
    ReportFailureLine(request);

    if (request.Status == SS_PENDING) {
        // Abort before the event goes away, so that a late completion cannot
        // signal a descriptor number that has been reused.
        AbortCommand(request);
        if (event > 0) ::close(event);
        request.Status = SS_ERR;
        request.HaStat = 0x09;
        // The drive did not answer within the time-out: not a refusal that
        // waiting or sending again would mend.
        SetLastErrorText(TransportFailureText(request));
        lastTransportFailed_ = true;
    } else if (event > 0) {
        ::close(event);
    }
    if (lost) lastTransportFailed_ = true;
    request.PostProc = 0;

    const auto address = reinterpret_cast<std::uintptr_t>(request.BufPointer);
    if (address % 4 != 0) ReportMessage("aaaa" + std::to_string(address), 0);
    return 1;
}

bool TSCSIDevice::TransportFailed(const CommandRequest& r) {
    switch (r.Status) {
    case SS_PENDING:
    case SS_COMP:
        return false;
    case SS_ERR:
        // The target answered when only its status and sense say why (a data
        // over- or underrun, 12h, is the buffer's fault, not a lost drive).
        return (r.HaStat != 0 && r.HaStat != kHostDataOverrun) || r.SgHostStatus != 0 ||
               (r.SgDriverStatus & 0x0F & ~0x08) != 0 || r.SysError != 0;
    default:
        // No device at that address, an invalid request or adapter, an abort.
        return true;
    }
}

std::string TSCSIDevice::TransportFailureText(const CommandRequest& r) {
    std::string details;
    auto add = [&details](const std::string& part) {
        if (part.empty()) return;
        if (!details.empty()) details += ", ";
        details += part;
    };
    const std::uint8_t status = r.Status == SS_PENDING ? std::uint8_t{SS_ERR} : r.Status;
    const std::uint8_t host = r.Status == SS_PENDING ? 0x09 : r.HaStat;
    if (status != SS_ERR || host != 0) {
        const bool busy = TargetBusy;
        add(StatusText(status, host, r.TargStat));
        TargetBusy = busy;
    }
    if (r.SgHostStatus != 0) add("host status " + Hex(r.SgHostStatus, 2) + "h");
    if ((r.SgDriverStatus & 0x0F & ~0x08) != 0) add("driver status " + Hex(r.SgDriverStatus, 2) + "h");
    if (r.SysError != 0) add(std::strerror(r.SysError));
    std::string text = kDriveNotAnswering;
    if (!details.empty()) text += " (" + details + ")";
    return text;
}

bool TSCSIDevice::LastTransportFailed() const { return lastTransportFailed_.load(); }

bool TSCSIDevice::ClaimedElsewhere() const {
    if (!TransportReady() || Adapter == kNoDevice) return false;
    const std::string key = DriveKey(DeviceAddress{Adapter, Target, Lun});
    // A single command of another program holds the claim only for a moment.
    // Once it was seen held past that moment, it is not waited for again.
    constexpr std::uint32_t kStepMs = 20, kMomentMs = 400;
    const std::uint32_t moment = heldLong_ ? 0 : kMomentMs;
    for (std::uint32_t waited = 0; DriveClaimedElsewhere(key); waited += kStepMs) {
        if (waited >= moment) return heldLong_ = true;
        Clock().SleepMs(kStepMs);
    }
    return heldLong_ = false;
}

void TSCSIDevice::ReportFailureLine(const CommandRequest& r) {
    // Without the trace only the object's first command may make a line;
    // with it every failed command does (the drive scan's first INQUIRY
    // would otherwise use the one line up).
    const bool first = !FirstFailureLogged;
    FirstFailureLogged = true;
    if (!first && !DoDebug) return;
    const std::uint8_t op = r.CDBByte[0];
    if (r.Status == SS_PENDING || r.Status == SS_COMP || IsQuietOpcode(op)) return;
    // Long write in progress is the drive's flow control, whatever the key.
    const mmc::SenseCode sense = mmc::SenseOf(r.SenseArea);
    if (sense.asc == mmc::kAscNotReady && sense.ascq == mmc::kAscqLongWriteInProgress) return;

    const std::string a = std::to_string(r.HaId) + ":" + Hex(r.Target, 1) + ":" + std::to_string(r.Lun) + " <" +
                          Hex(r.Status, 2) + ">" + " [" + Hex(r.BufLen, 5) + "]";
    std::string b = "(" + Hex(op, 2) + ") {" + Hex(r.Flags, 2) + "|" + Hex(r.CDBLen, 2) + "} - " + a + " ";
    for (int i = 1; i < 16; ++i) b += Hex(r.CDBByte[i], 2) + " ";
    std::string c = CommandName(op) + " " + b + " " + "|";
    if (r.BufPointer != nullptr) {
        const std::uint32_t shown = std::min<std::uint32_t>(r.BufLen, 257);
        for (std::uint32_t i = 0; i < shown; ++i) c += Hex(r.BufPointer[i], 2) + " ";
    }
    const std::string line = "<<< " + c + "= " + Hex(r.HaStat, 2) + " " + Hex(r.TargStat, 2) + " " +
                             Hex(r.SenseArea[0], 2) + " " + Hex(r.SenseArea[2], 2) + " " +
                             "ASC:" + Hex(r.SenseArea[12], 2) + ",ASQ:" + Hex(r.SenseArea[13], 2) + " " + LastErrorText();
    ReportMessage(line, 0);
}

bool TSCSIDevice::AbortCommand(CommandRequest& request) {
    AbortRequestRecord = AbortRequest{};
    AbortRequestRecord.Cmd = SC_ABORT_SRB;
    AbortRequestRecord.HaId = Adapter;
    AbortRequestRecord.ToAbort = &request;
    // Sent in a record of full size: a manager may read the generic layout.
    CommandRequest raw{};
    std::memcpy(&raw, &AbortRequestRecord, sizeof AbortRequestRecord);
    SendTransportCommand(&raw);
    std::memcpy(&AbortRequestRecord, &raw, sizeof AbortRequestRecord);
    return AbortRequestRecord.Status == SS_COMP;
}

std::string TSCSIDevice::StatusText(std::uint8_t status, std::uint8_t hostStatus, std::uint8_t targetStatus) {
    TargetBusy = false;
    switch (status) {
    case SS_PENDING:
    case SS_COMP:
        return {};
    case SS_ABORTED:
    case SS_ABORT_FAIL:
        return "Операция прервана пользователем";
    case SS_ERR:
        switch (hostStatus) {
        case 0x00:
            switch (targetStatus) {
            case 0x00:
            case 0x02:
                return "CHECK CONDITION";
            case 0x08:
                TargetBusy = true;
                return "TARGET BUSY";
            case 0x18:
                return "TARGET RESERVATION CONFLICT";
            case 0x28:
                return "TARGET QUEUE FULL";
            default:
                return "UNKNOWN";
            }
        case 0x09:
            return "COMMAND TIMEOUT";
        case 0x0B:
            return "SRB TIMEOUT";
        case 0x0D:
            return "MESSAGE REJECT";
        case 0x0E:
            return "BUS RESET";
        case 0x0F:
            return "PARITY ERROR";
        case 0x10:
            return "REQUEST SENSE FAILED";
        case 0x11:
            return "SELECTION TIMEOUT";
        case 0x12:
            return "DATA OVERRUN";
        case 0x13:
            return "UNEXPECTED BUS FREE";
        default:
            return "UNKNOWN";
        }
    case SS_INVALID_CMD:
        return "INVALID REQUEST";
    case SS_INVALID_HA:
        return "INVALID HOST ADAPTER";
    case SS_NO_DEVICE:
        return "NO DEVICE";
    case SS_INVALID_SRB:
        return "INVALID SRB";
    case SS_BUFFER_ALIGN:
        return "BUFFER ALIGNMENT";
    case SS_ASPI_IS_BUSY:
        return "ASPI IS BUSY";
    case SS_BUFFER_TO_BIG:
        return "BUFFER TOO BIG";
    default:
        return "UNKNOWN";
    }
}

std::string TSCSIDevice::SenseText(const CommandRequest& request) {
    std::string text = StatusText(request.Status, request.HaStat, request.TargStat);
    if (text == "CHECK CONDITION") {
        const std::uint8_t* sense = request.SenseArea;
        if (sense[0] == 0) {
            text.clear();
        } else if ((sense[0] & 0x7E) != (0x70 & 0x7E)) {
            text = "UNKNOWN";
        } else {
            switch (sense[2] & 0x0F) {
            case 0x0:
                if (sense[2] & 0x80)
                    text = "FILEMARK";
                else if (sense[2] & 0x40)
                    text = "END OF MEDIA";
                else if (sense[2] & 0x20)
                    text = "ILLEGAL LENGTH";
                else
                    text = "NO ADDITIONAL SENSE INFORMATION";
                break;
            case 0x1:
                text = "RECOVERED ERROR";
                break;
            case 0x2:
                text = "NOT READY";
                break;
            case 0x3:
                text = "MEDIUM ERROR";
                break;
            case 0x4:
                text = "HARDWARE ERROR";
                break;
            case 0x5:
                text = "ILLEGAL REQUEST";
                break;
            case 0x6:
                text = "UNIT ATTENTION";
                break;
            case 0x7:
                text = "DATA PROTECT";
                break;
            case 0x8:
                text = "ERASE CHECK";
                break;
            case 0xA:
                text = "COPYABORTED";
                break;
            case 0xB:
                text = "ABORTED COMMAND";
                break;
            case 0xD:
                text = "VOLUME OVERFLOW";
                break;
            case 0xE:
                text = "MISCOMPARE";
                break;
            case 0xF:
                text = "RESERVED";
                break;
            default:
                break;  // 9 and 0Ch keep CHECK CONDITION
            }
        }
    }
    const std::string additional = AdditionalSenseText(request);
    if (request.SenseArea[7] != 0) text += " (" + additional + ")";
    SetLastErrorText(text);
    return text;
}

std::string TSCSIDevice::AdditionalSenseText(const CommandRequest& request) {
    {
        std::lock_guard lock(statusLock_);
        std::copy(std::begin(request.SenseArea), std::end(request.SenseArea), lastSense_.begin());
    }
    const std::uint8_t asc = request.SenseArea[12];
    const std::uint8_t ascq = request.SenseArea[13];
    if (const char* text = FindAdditionalSense(asc, ascq)) return text;
    return std::to_string(asc) + "," + std::to_string(ascq);
}

}  // namespace corvana
