// libwnaspi32.so: the virtual drives as an ASPI manager. One host adapter;
// drive N is target N, LUN 0. Requests complete synchronously unless the state
// folder (or CORVANA_VREC_ASYNC) asks for asynchronous completion: then a
// request with the event-notify flag comes back SS_PENDING and a worker thread
// completes it and writes to the eventfd in its completion field. The
// adapter's maximum transfer is a host setting; a larger request is refused
// before any drive sees it, as the kernel refuses such an SG_IO.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "transport/CommandRequest.h"
#include "vrec/Host.h"
#include "vrec/Recorder.h"

namespace {

using namespace corvana;
using namespace corvana::vrec;

constexpr std::uint8_t kDeviceTypeCdDvd = 0x05;
constexpr std::uint8_t kNoDeviceType = 0x1F;

// A release store, so a thread that polls Status with an acquire load also sees the fields filled
// in before it, such as HaStat and the sense data.
void SetStatus(CommandRequest* r, std::uint8_t status) { __atomic_store_n(&r->Status, status, __ATOMIC_RELEASE); }

void Signal(const CommandRequest* r) {
    // Only requests with the event-notify flag and a nonzero descriptor in PostProc are signalled.
    // An 8-byte write of 1 adds one to the eventfd counter, and a failed write is ignored.
    if ((r->Flags & SRB_EVENT_NOTIFY) && r->PostProc != 0) {
        std::uint64_t one = 1;
        ssize_t ignored = write(static_cast<int>(r->PostProc), &one, sizeof one);
        (void)ignored;
    }
}

void CopyName(std::uint8_t* out, const char* text) {
    // Fields are 16 bytes, zero-padded, with no terminator when the text fills them.
    std::memset(out, 0, 16);
    std::memcpy(out, text, std::min<std::size_t>(16, std::strlen(text)));
}

// One instance per process. mutex_ guards the host, the job queue and the three request sets, but
// drives execute commands outside it. The worker thread starts only with the first asynchronous
// request.
class Plugin {
public:
    static Plugin& Instance() {
        static Plugin plugin;
        return plugin;
    }

    // Stopping takes precedence over queued jobs: the worker exits without completing them, so
    // those requests stay SS_PENDING.
    ~Plugin() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    std::uint32_t SupportInfo() {
        Host* host = OpenHost();
        // With drives present the answer is status SS_COMP and one adapter. No host, or no drives,
        // gives SS_NO_ADAPTERS with a count of 0.
        if (!host || host->DriveCount() == 0) return std::uint32_t(SS_NO_ADAPTERS) << 8;
        return (std::uint32_t(SS_COMP) << 8) | 1;
    }

    std::uint32_t Send(void* request) {
        if (!request) return SS_INVALID_SRB;
        auto* r = static_cast<CommandRequest*>(request);
        switch (r->Cmd) {
        case SC_HA_INQUIRY:
            return AdapterInquiry(static_cast<HostAdapterInquiryRequest*>(request));
        case SC_GET_DEV_TYPE:
            return DeviceType(static_cast<DeviceTypeRequest*>(request));
        case SC_EXEC_SCSI_CMD:
            return Execute(r);
        case SC_ABORT_SRB:
            return Abort(static_cast<AbortRequest*>(request));
        case SC_GET_DISK_INFO:
            // No BIOS drive numbers here: the caller finds no drive letter.
            SetStatus(r, SS_ERR);
            return SS_ERR;
        default:
            SetStatus(r, SS_INVALID_CMD);
            return SS_INVALID_CMD;
        }
    }

private:
    Host* OpenHost() {
        std::lock_guard<std::mutex> guard(mutex_);
        // The host is created once. A failure is remembered in failed_, so later calls return null
        // without trying again.
        if (!host_ && !failed_) {
            host_ = Host::Create({});
            failed_ = !host_;
        }
        return host_.get();
    }

    std::uint32_t AdapterInquiry(HostAdapterInquiryRequest* r) {
        Host* host = OpenHost();
        r->HaCount = host ? 1 : 0;
        if (!host || r->HaId != 0) {
            SetStatus(reinterpret_cast<CommandRequest*>(r), SS_INVALID_HA);
            return SS_INVALID_HA;
        }
        r->HaScsiId = 7;
        CopyName(r->HaManagerId, "CORVANA VREC");
        CopyName(r->HaIdentifier, "VREC 0");
        std::memset(r->HaUnique, 0, sizeof r->HaUnique);
        r->HaUnique[0] = 0x03;  // buffer alignment mask: 4 bytes
        r->HaUnique[3] = 8;     // targets
        const std::uint32_t maxTransfer = host->Settings().maxTransferKib * 1024;
        // The limit is stored little-endian in HaUnique[4..7]: 64 KiB gives 65536, stored as bytes
        // 00 00 01 00.
        for (int i = 0; i < 4; ++i) r->HaUnique[4 + i] = static_cast<std::uint8_t>(maxTransfer >> (8 * i));
        SetStatus(reinterpret_cast<CommandRequest*>(r), SS_COMP);
        return SS_COMP;
    }

    Recorder* Lookup(std::uint8_t ha, std::uint8_t target, std::uint8_t lun, std::uint8_t* status) {
        Host* host = OpenHost();
        if (!host || ha != 0) {
            *status = SS_INVALID_HA;
            return nullptr;
        }
        // Drive N is reachable only as target N, LUN 0; a target at or past the drive count gets
        // SS_NO_DEVICE.
        if (lun != 0 || target >= host->DriveCount()) {
            *status = SS_NO_DEVICE;
            return nullptr;
        }
        return &host->RecorderAt(target);
    }

    std::uint32_t DeviceType(DeviceTypeRequest* r) {
        std::uint8_t status = SS_COMP;
        Recorder* drive = Lookup(r->HaId, r->Target, r->Lun, &status);
        r->DeviceType = drive ? kDeviceTypeCdDvd : kNoDeviceType;
        if (drive) status = SS_COMP;
        SetStatus(reinterpret_cast<CommandRequest*>(r), status);
        return status;
    }

    std::uint32_t Execute(CommandRequest* r) {
        std::uint8_t status = SS_COMP;
        Recorder* drive = Lookup(r->HaId, r->Target, r->Lun, &status);
        if (!drive) {
            SetStatus(r, status);
            return status;
        }
        bool in = r->Flags & SRB_DIR_IN;
        bool out = r->Flags & SRB_DIR_OUT;
        // Before the drive is touched, the request must have a CDB of 1 to 16 bytes, at most one
        // direction, and a buffer pointer whenever BufLen is nonzero.
        if (r->CDBLen == 0 || r->CDBLen > 16 || (in && out) || (r->BufLen > 0 && !r->BufPointer)) {
            SetStatus(r, SS_INVALID_SRB);
            return SS_INVALID_SRB;
        }
        r->HaStat = 0;
        r->TargStat = 0;
        HostSettings settings = host_->Settings();
        // Equality passes: with a 64 KiB limit, 65536 bytes are sent and 65537 are refused.
        if (r->BufLen > settings.maxTransferKib * 1024) return RefuseAsTooLarge(r);
        // Both the setting and the request's event-notify flag are needed; otherwise the request
        // completes on this thread.
        bool async = settings.async && (r->Flags & SRB_EVENT_NOTIFY);
        SetStatus(r, SS_PENDING);
        if (async) {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
            queue_.push_back(Job{r, drive, settings.asyncDelayMs});
            wake_.notify_all();
            return SS_PENDING;
        }
        // Synchronous completion passes signal as false, so the eventfd is not written for a
        // normal result.
        return Complete(r, drive, false);
    }

    // What the pass-through layer reports when the kernel refuses an SG_IO
    // (the ioctl fails with EINVAL): an error without host or target status
    // and without sense, with the system's error code.
    std::uint8_t RefuseAsTooLarge(CommandRequest* r) {
        std::memset(r->SenseArea, 0, sizeof r->SenseArea);
        r->SgHostStatus = 0;
        r->SgDriverStatus = 0;
        r->SysError = EINVAL;
        SetStatus(r, SS_ERR);
        return SS_ERR;
    }

    // Runs the command and fills the request; a hung command stays pending
    // until it is aborted. An abort that arrives while the drive works on the
    // request takes effect when the drive is done with it.
    std::uint8_t Complete(CommandRequest* r, Recorder* drive, bool signal) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Listing the request as running lets Abort defer instead of failing while the drive
            // executes it.
            running_.insert(r);
        }
        Direction dir = (r->Flags & SRB_DIR_IN)    ? Direction::In
                        : (r->Flags & SRB_DIR_OUT) ? Direction::Out
                                                   : Direction::None;
        ScsiReply reply = drive->Execute(r->CDBByte, r->CDBLen, dir, r->BufPointer, r->BufLen);
        bool aborted = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            running_.erase(r);
            aborted = abortRequested_.erase(r) > 0;
            // A hang leaves the status at the SS_PENDING set in Execute and parks the request in
            // hanging_ until Abort finds it there.
            if (reply.hang && !aborted) {
                hanging_.insert(r);
                return SS_PENDING;
            }
        }
        // An abort seen after execution discards the reply. Signal checks the flag itself, so a
        // synchronous request that asked for notification is signalled here too.
        if (aborted) {
            SetStatus(r, SS_ABORTED);
            Signal(r);
            return SS_ABORTED;
        }
        r->HaStat = reply.hostStatus;
        r->TargStat = reply.status;
        std::uint8_t status = (reply.status == 0 && reply.hostStatus == 0) ? SS_COMP : SS_ERR;
        // Sense is copied only for status 02h (check condition). The caller's SenseLen bytes,
        // capped at the sense area, are cleared first. Then at most the reply's sense size is
        // copied.
        if (reply.status == 0x02) {
            std::size_t n = std::min<std::size_t>({r->SenseLen, kSenseAreaSize, sizeof reply.sense});
            std::memset(r->SenseArea, 0, std::min<std::size_t>(r->SenseLen, kSenseAreaSize));
            std::memcpy(r->SenseArea, reply.sense, n);
        }
        SetStatus(r, status);
        if (signal) Signal(r);
        return status;
    }

    std::uint32_t Abort(AbortRequest* a) {
        CommandRequest* target = a->ToAbort;
        bool finished = false;
        bool deferred = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // The target is looked for in three places in turn: still queued, parked as hung, or
            // executing. Only the last defers the abort to Complete.
            auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.request == target; });
            if (it != queue_.end()) {
                queue_.erase(it);
                finished = true;
            } else if (hanging_.erase(target) > 0) {
                finished = true;
            } else if (running_.count(target) > 0) {
                abortRequested_.insert(target);
                deferred = true;
            }
        }
        // A request found nowhere, such as one already completed, fails the abort, and its own
        // status is left alone.
        if (!finished && !deferred) {
            SetStatus(reinterpret_cast<CommandRequest*>(a), SS_ABORT_FAIL);
            return SS_ABORT_FAIL;
        }
        if (finished) {
            SetStatus(target, SS_ABORTED);
            Signal(target);
        }
        // A deferred abort also reports SS_COMP at once, though the target is marked aborted only
        // when its drive returns.
        SetStatus(reinterpret_cast<CommandRequest*>(a), SS_COMP);
        return SS_COMP;
    }

    struct Job {
        CommandRequest* request;
        Recorder* drive;
        std::uint32_t delayMs;
    };

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            // The job is copied but left in the queue during the delay, so Abort can still remove
            // it. It is looked up again afterwards because the queue may have changed meanwhile.
            Job job = queue_.front();
            lock.unlock();
            // The delay lets a caller abort before the drive starts; it is real
            // time and off unless the settings ask for it.
            if (job.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(job.delayMs));
            lock.lock();
            auto it =
                std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.request == job.request; });
            if (it == queue_.end()) continue;  // aborted meanwhile
            queue_.erase(it);
            lock.unlock();
            // Jobs run one at a time in queue order, with the lock released while the drive works.
            Complete(job.request, job.drive, true);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::unique_ptr<Host> host_;
    bool failed_ = false;
    bool stop_ = false;
    std::thread worker_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::set<CommandRequest*> hanging_;
    std::set<CommandRequest*> running_;
    std::set<CommandRequest*> abortRequested_;
};

}  // namespace

// Exported with default visibility under these C names, so the two entry points can be looked up
// by name in the loaded library.
extern "C" __attribute__((visibility("default"))) std::uint32_t GetASPI32SupportInfo() {
    return Plugin::Instance().SupportInfo();
}

extern "C" __attribute__((visibility("default"))) std::uint32_t SendASPI32Command(void* request) {
    return Plugin::Instance().Send(request);
}
