// Test doubles shared by the transport and drive tests (the drive itself is
// the fake drive of tests/support): a system seam that routes SG_IO to drives, and an ASPI manager
// whose entry points call back into the test.
#pragma once

#include "support/FakeDrive.h"
#include "transport/AspiLoader.h"
#include "transport/CommandRequest.h"
#include "transport/PassThroughSystem.h"
#include "vrec/VirtualRecorder.h"

#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvana::testing {

using testsupport::CheckCondition;
using testsupport::FakeDrive;
using testsupport::InquiryAnswer;
using testsupport::SentCommand;
using vrec::Direction;
using vrec::ScsiReply;

// One block device of the fake system.
struct FakeDevice {
    std::string name;
    vrec::VirtualDrive* drive = nullptr;
    std::optional<ScsiAddress> sysfs;  // H:C:T:L from sysfs
    std::optional<ScsiAddress> idlun;  // answer of SCSI_IOCTL_GET_IDLUN
    bool openFails = false;            // neither read-write nor read-only
    bool readWriteFails = false;       // only read-only opens work
    bool exclusiveBusy = false;        // O_EXCL is refused with EBUSY
    bool ioctlFails = false;           // SG_IO itself fails (with ioctlErrno)
    int ioctlErrno = EIO;
    std::uint16_t hostStatus = 0;    // host status of every SG_IO
    std::uint16_t driverStatus = 0;  // driver status of every SG_IO, besides DRIVER_SENSE
};

struct OpenCall {
    std::string name;
    int flags;
    int fd;
};

class FakeSystem : public PassThroughSystem {
public:
    // The real sysfs of the machine is never read: a test that wants files
    // there (queue limits) names a tree of its own.
    explicit FakeSystem(std::string blockClassDir = "/nonexistent/class/block")
        : PassThroughSystem(std::move(blockClassDir), "/nonexistent/dev") {}
    std::vector<FakeDevice> devices;
    std::vector<OpenCall> opens;
    std::vector<int> closes;
    std::vector<sg_io_hdr_t> sgCalls;    // headers as the layer passed them
    std::map<int, std::size_t> openFds;  // fd -> device index

    FakeDevice& Add(const std::string& name, vrec::VirtualDrive* drive) {
        FakeDevice d;
        d.name = name;
        d.drive = drive;
        devices.push_back(d);
        return devices.back();
    }

    std::vector<std::string> ListDevices() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const FakeDevice& d : devices) names.push_back(d.name);
        return names;
    }
    bool ReadAddress(const std::string& name, ScsiAddress& out) override {
        std::lock_guard lock(mutex_);
        const FakeDevice* d = Find(name);
        if (d == nullptr || !d->sysfs) return false;
        out = *d->sysfs;
        return true;
    }
    int Open(const std::string& name, int flags) override {
        std::lock_guard lock(mutex_);
        const FakeDevice* d = Find(name);
        int fd = -1;
        if (d != nullptr && !d->openFails && !((flags & O_ACCMODE) == O_RDWR && d->readWriteFails) &&
            !((flags & O_EXCL) && d->exclusiveBusy)) {
            fd = nextFd_++;
            openFds[fd] = static_cast<std::size_t>(d - devices.data());
        }
        opens.push_back({name, flags, fd});
        if (fd < 0) errno = (d != nullptr && d->exclusiveBusy) ? EBUSY : ENOENT;
        return fd;
    }
    // The drives answer outside the bookkeeping lock: commands to two drives
    // may run at the same time, as with real devices.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        std::unique_lock lock(mutex_);
        auto it = openFds.find(fd);
        if (it == openFds.end()) {
            errno = EBADF;
            return -1;
        }
        FakeDevice& d = devices[it->second];
        if (request == SCSI_IOCTL_GET_IDLUN) {
            if (!d.idlun) return errno = EINVAL, -1;
            auto* idlun = static_cast<int*>(arg);
            idlun[0] = static_cast<int>((d.idlun->target & 0xFF) | ((d.idlun->lun & 0xFF) << 8) |
                                        ((d.idlun->channel & 0xFF) << 16) | ((d.idlun->host & 0xFF) << 24));
            idlun[1] = 0;
            return 0;
        }
        if (request != SG_IO) return errno = ENOTTY, -1;
        auto* hdr = static_cast<sg_io_hdr_t*>(arg);
        sgCalls.push_back(*hdr);
        if (d.ioctlFails) return errno = d.ioctlErrno, -1;
        lock.unlock();
        Direction dir = Direction::None;
        if (hdr->dxfer_direction == SG_DXFER_FROM_DEV) dir = Direction::In;
        if (hdr->dxfer_direction == SG_DXFER_TO_DEV) dir = Direction::Out;
        const ScsiReply reply =
            d.drive->Execute(hdr->cmdp, hdr->cmd_len, dir, static_cast<std::uint8_t*>(hdr->dxferp), hdr->dxfer_len);
        hdr->status = reply.status;
        hdr->masked_status = static_cast<unsigned char>(reply.status >> 1);
        hdr->host_status = d.hostStatus;
        hdr->driver_status = static_cast<unsigned short>(d.driverStatus | (reply.status == 0x02 ? 0x08 : 0));
        hdr->resid = static_cast<int>(hdr->dxfer_len - std::min(hdr->dxfer_len, reply.transferred));
        if (reply.status == 0x02 && hdr->sbp != nullptr) {
            const unsigned n = std::min<unsigned>(hdr->mx_sb_len, sizeof reply.sense);
            std::memcpy(hdr->sbp, reply.sense, n);
            hdr->sb_len_wr = static_cast<unsigned char>(n);
        }
        return 0;
    }
    int Close(int fd) override {
        std::lock_guard lock(mutex_);
        closes.push_back(fd);
        openFds.erase(fd);
        return 0;
    }

    std::size_t OpenCount() const {
        std::lock_guard lock(mutex_);
        return openFds.size();
    }

private:
    mutable std::recursive_mutex mutex_;
    const FakeDevice* Find(const std::string& name) const {
        for (const FakeDevice& d : devices) {
            if (d.name == name) return &d;
        }
        return nullptr;
    }
    int nextFd_ = 1000;
};

// An ASPI manager made of two test functions: the loader "opens" the names it
// is told to, and both entry points call the handler installed by the test.
class FakeAspi : public LibraryLoader {
public:
    using SendHandler = std::function<std::uint32_t(void* request)>;

    std::vector<std::string> tried;
    std::vector<std::string> loadable;  // names that open
    bool withSupportInfo = true;
    bool withSend = true;
    int closed = 0;
    SendHandler send;
    std::uint32_t supportInfo = 0x0101;

    FakeAspi() { Current() = this; }
    ~FakeAspi() override {
        if (Current() == this) Current() = nullptr;
    }

    void* Open(const std::string& path) override {
        tried.push_back(path);
        return std::find(loadable.begin(), loadable.end(), path) != loadable.end() ? this : nullptr;
    }
    void* Symbol(void*, const char* name) override {
        if (std::strcmp(name, "GetASPI32SupportInfo") == 0 && withSupportInfo) {
            return reinterpret_cast<void*>(&SupportInfoEntry);
        }
        if (std::strcmp(name, "SendASPI32Command") == 0 && withSend) return reinterpret_cast<void*>(&SendEntry);
        return nullptr;
    }
    void Close(void*) override { ++closed; }

private:
    static FakeAspi*& Current() {
        static FakeAspi* current = nullptr;
        return current;
    }
    static std::uint32_t SupportInfoEntry() { return Current() ? Current()->supportInfo : 0xE800; }
    static std::uint32_t SendEntry(void* request) {
        if (Current() && Current()->send) return Current()->send(request);
        static_cast<std::uint8_t*>(request)[1] = SS_ERR;
        return SS_ERR;
    }
};

}  // namespace corvana::testing
