#include "transport/PassThroughLayer.h"

#include "transport/CommandRequest.h"

#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvana {
namespace {

constexpr std::uint8_t kInquiryOpcode = 0x12;

struct SgResult {
    bool ok = false;              // the call worked and the target answered GOOD
    std::uint8_t scsiStatus = 0;  // 0 when the call itself failed
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    int sysError = 0;  // errno of the failed call
    std::uint8_t sense[kSenseAreaSize] = {};
};

// Driver byte 08h only says that sense data came back; the suggestion bits
// above it come with the other driver errors.
constexpr std::uint16_t kDriverSense = 0x08;
bool DriverFailed(std::uint16_t driverStatus) {
    return (driverStatus & 0x0F) != 0 && (driverStatus & 0x0F) != kDriverSense;
}

// The ASPI host status that tells the drive object's texts the same story as
// the kernel's DID_* code (and DRIVER_TIMEOUT); 0FFh for the rest.
std::uint8_t AspiHostStatus(std::uint16_t host, std::uint16_t driver) {
    switch (host) {
    case 0x00:
        return (driver & 0x0F) == 0x06 ? 0x09 : (DriverFailed(driver) ? 0xFF : 0x00);
    case 0x01:  // DID_NO_CONNECT
    case 0x02:  // DID_BUS_BUSY
    case 0x04:  // DID_BAD_TARGET
        return 0x11;
    case 0x03:  // DID_TIME_OUT
        return 0x09;
    case 0x06:  // DID_PARITY
        return 0x0F;
    case 0x08:  // DID_RESET
        return 0x0E;
    default:
        return 0xFF;
    }
}

SgResult RunSgIo(PassThroughSystem& system, int fd, const std::uint8_t* cdb, std::uint8_t cdbLength, int direction,
                 void* data, std::uint32_t length, std::uint8_t senseLength, std::uint32_t timeoutMs) {
    SgResult result;
    if (fd < 0) {
        result.sysError = ENODEV;
        return result;
    }
    sg_io_hdr_t hdr;
    std::memset(&hdr, 0, sizeof hdr);
    std::uint8_t cdbCopy[16] = {};
    std::memcpy(cdbCopy, cdb, std::min<std::size_t>(cdbLength, sizeof cdbCopy));
    hdr.interface_id = 'S';
    hdr.dxfer_direction = length == 0 ? SG_DXFER_NONE : direction;
    hdr.cmd_len = static_cast<unsigned char>(std::min<std::size_t>(cdbLength, sizeof cdbCopy));
    hdr.mx_sb_len = std::min<std::uint8_t>(senseLength, kSenseAreaSize);
    hdr.dxfer_len = length;
    hdr.dxferp = length == 0 ? nullptr : data;
    hdr.cmdp = cdbCopy;
    hdr.sbp = result.sense;
    hdr.timeout = timeoutMs;
    errno = 0;
    if (system.Ioctl(fd, SG_IO, &hdr) != 0) {
        result.sysError = errno != 0 ? errno : EIO;
        std::memset(result.sense, 0, sizeof result.sense);
        return result;
    }
    result.scsiStatus = hdr.status;
    result.hostStatus = hdr.host_status;
    result.driverStatus = hdr.driver_status;
    // A host or driver error (lost connection, timeout) fails the command even
    // though the target status reads GOOD.
    result.ok = hdr.status == 0 && hdr.host_status == 0 && (hdr.driver_status & ~kDriverSense) == 0;
    return result;
}

void CopyIdentifier(std::uint8_t (&field)[16], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

}  // namespace

PassThroughLayer::PassThroughLayer(PassThroughSystem& system) : system_(system) {}

PassThroughLayer::~PassThroughLayer() { Shutdown(); }

bool PassThroughLayer::Initialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

int PassThroughLayer::OpenDrive(const std::string& name, bool exclusive) {
    const int base = O_NONBLOCK | O_CLOEXEC;
    if (exclusive) {
        // O_EXCL on a block device claims it against other exclusive openers and
        // mounts; when that is refused, the drive is still used, just shared.
        int fd = system_.Open(name, O_RDWR | O_EXCL | base);
        if (fd < 0) fd = system_.Open(name, O_RDONLY | O_EXCL | base);
        if (fd >= 0) return fd;
    }
    int fd = system_.Open(name, O_RDWR | base);
    if (fd < 0) fd = system_.Open(name, O_RDONLY | base);
    return fd;
}

int PassThroughLayer::Discover() {
    std::lock_guard lock(mutex_);
    if (initialized_) return 0;
    addresslessCount_ = 0;
    table_ = DriveTable{};

    for (const std::string& name : system_.ListDevices()) {
        const int fd = OpenDrive(name, false);
        if (fd < 0) continue;
        std::uint8_t inquiry[96] = {};
        const std::uint8_t cdb[6] = {kInquiryOpcode, 0, 0, 0, sizeof inquiry, 0};
        const SgResult r =
            RunSgIo(system_, fd, cdb, sizeof cdb, SG_DXFER_FROM_DEV, inquiry, sizeof inquiry, 24, kCommandTimeoutMs);
        if (!r.ok) {
            system_.Close(fd);
            continue;
        }
        DriveEntry entry;
        entry.name = name;
        std::memcpy(entry.inquiry.data(), inquiry, entry.inquiry.size());

        ScsiAddress address;
        bool known = system_.ReadAddress(name, address);
        if (!known) {
            int idlun[2] = {0, 0};
            if (system_.Ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun) == 0) {
                const unsigned v = static_cast<unsigned>(idlun[0]);
                address = ScsiAddress{v >> 24, (v >> 16) & 0xFF, v & 0xFF, (v >> 8) & 0xFF};
                known = true;
            }
        }
        // Numbers that do not fit the byte-sized address (or would collide with
        // the markers) are treated like a missing address.
        if (known && (address.host >= kAddresslessLun || address.target > 0xFF || address.lun >= kAddresslessLun)) {
            known = false;
        }
        if (known) {
            entry.adapter = static_cast<std::uint8_t>(address.host);
            entry.target = static_cast<std::uint8_t>(address.target);
            entry.lun = static_cast<std::uint8_t>(address.lun);
        } else {
            entry.adapter = 0;
            entry.target = static_cast<std::uint8_t>(addresslessCount_++);
            entry.lun = kAddresslessLun;
        }
        const std::uint32_t limit = system_.ReadMaxTransfer(name);
        entry.maxTransfer = limit != 0 ? limit : kSafeMaxTransfer;
        entry.valid = true;
        entry.handle = -1;
        system_.Close(fd);
        table_.slots.push_back(entry);
    }

    auto countAdapters = [this] {
        int highest = -1;
        for (const DriveEntry& e : table_.slots) {
            if (e.valid) highest = std::max<int>(highest, e.adapter);
        }
        table_.adapterCount = static_cast<std::uint8_t>(highest + 1);
    };
    countAdapters();
    if (addresslessCount_ > 0) {
        // All drives without an address sit together on one extra adapter,
        // numbered after the real ones, with targets in device order.
        for (DriveEntry& e : table_.slots) {
            if (e.valid && e.lun == kAddresslessLun) {
                e.lun = 0;
                e.adapter = table_.adapterCount;
            }
        }
        countAdapters();
    }
    initialized_ = true;
    return static_cast<int>(
        std::count_if(table_.slots.begin(), table_.slots.end(), [](const DriveEntry& e) { return e.valid; }));
}

void PassThroughLayer::CloseAllLocked() {
    for (DriveEntry& e : table_.slots) {
        if (!e.valid || e.handle < 0) continue;
        // A descriptor a command is using now closes when that command ends.
        if (e.inFlight) {
            e.closePending = true;
        } else {
            system_.Close(e.handle);
            e.handle = -1;
        }
    }
}

void PassThroughLayer::Shutdown() {
    std::lock_guard lock(mutex_);
    CloseAllLocked();
    table_ = DriveTable{};
    addresslessCount_ = 0;
    initialized_ = false;
}

std::uint32_t PassThroughLayer::SupportInfo() const {
    std::lock_guard lock(mutex_);
    if (table_.adapterCount == 0) return 0xE800u;
    return 0x0100u + table_.adapterCount;
}

std::uint32_t PassThroughLayer::AdapterMaxTransfer(std::uint8_t adapter) const {
    std::uint32_t smallest = 0;
    for (const DriveEntry& e : table_.slots) {
        if (e.valid && e.adapter == adapter && (smallest == 0 || e.maxTransfer < smallest)) smallest = e.maxTransfer;
    }
    return smallest != 0 ? smallest : kSafeMaxTransfer;
}

DriveEntry* PassThroughLayer::FindSlot(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    for (DriveEntry& e : table_.slots) {
        if (e.valid && e.adapter == adapter && e.target == target && e.lun == lun) return &e;
    }
    return nullptr;
}

std::string PassThroughLayer::DeviceName(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const {
    std::lock_guard lock(mutex_);
    for (const DriveEntry& e : table_.slots) {
        if (e.valid && e.adapter == adapter && e.target == target && e.lun == lun) return e.name;
    }
    return {};
}

std::uint8_t PassThroughLayer::Send(void* request) {
    if (request == nullptr) return SS_ERR;
    auto* header = static_cast<std::uint8_t*>(request);
    if (header[0] == SC_EXEC_SCSI_CMD) return Execute(*static_cast<CommandRequest*>(request));
    std::lock_guard lock(mutex_);
    switch (header[0]) {
    case SC_HA_INQUIRY: {
        auto& r = *static_cast<HostAdapterInquiryRequest*>(request);
        r.HaCount = table_.adapterCount;
        if (r.HaId < table_.adapterCount) {
            r.HaScsiId = 7;
            CopyIdentifier(r.HaManagerId, "");
            CopyIdentifier(r.HaIdentifier, "SPTI " + std::to_string(r.HaId));
            std::memset(r.HaUnique, 0, sizeof r.HaUnique);
            r.HaUnique[0] = 0x07;  // buffer alignment mask 0007h
            r.HaUnique[3] = 8;     // targets
            const std::uint32_t maxTransfer = AdapterMaxTransfer(r.HaId);
            for (int i = 0; i < 4; ++i) r.HaUnique[4 + i] = static_cast<std::uint8_t>(maxTransfer >> (8 * i));
            r.Status = SS_COMP;
        } else {
            r.Status = SS_INVALID_HA;
        }
        return r.Status;
    }
    case SC_GET_DEV_TYPE: {
        auto& r = *static_cast<DeviceTypeRequest*>(request);
        if (FindSlot(r.HaId, r.Target, r.Lun)) {
            r.DeviceType = 5;
            r.Status = SS_COMP;
        } else {
            r.DeviceType = 0x1F;
            r.Status = SS_NO_DEVICE;
        }
        return r.Status;
    }
    case SC_GET_DISK_INFO: {
        // There are no BIOS drive numbers here; the table gives the names.
        auto& r = *static_cast<DiskInfoRequest*>(request);
        r.Status = SS_PENDING;
        return SS_ERR;
    }
    default:
        header[1] = SS_ERR;
        return SS_ERR;
    }
}

std::uint8_t PassThroughLayer::Execute(CommandRequest& r) {
    std::shared_ptr<std::mutex> device;
    {
        std::lock_guard lock(mutex_);
        DriveEntry* slot = FindSlot(r.HaId, r.Target, r.Lun);
        if (slot == nullptr) {
            r.Status = SS_NO_DEVICE;
            return r.Status;
        }
        if (r.CDBByte[0] == kInquiryOpcode) {
            // Answered from the data read at discovery, without touching the drive.
            if (r.HaId >= table_.adapterCount) {
                r.Status = SS_INVALID_HA;
                return r.Status;
            }
            if (r.BufPointer != nullptr) {
                std::memcpy(r.BufPointer, slot->inquiry.data(), std::min<std::uint32_t>(36, r.BufLen));
            }
            r.Status = SS_COMP;
            return r.Status;
        }
        device = slot->commandLock;
    }

    // The drive's own lock is held across the command (up to its timeout);
    // the table's lock only while the descriptor is looked up and given back.
    std::lock_guard command(*device);
    int fd = -1;
    int openError = 0;
    {
        std::lock_guard lock(mutex_);
        DriveEntry* slot = FindSlot(r.HaId, r.Target, r.Lun);
        if (slot == nullptr || slot->commandLock != device) {
            // The table was rebuilt while this command waited.
            r.Status = SS_NO_DEVICE;
            return r.Status;
        }
        if (slot->handle < 0) {
            errno = 0;
            slot->handle = OpenDrive(slot->name, exclusive_);
            openError = errno;
        }
        fd = slot->handle;
        slot->inFlight = true;
    }

    int direction = SG_DXFER_FROM_DEV;  // a transfer without a stated direction is read
    if (r.Flags & SRB_DIR_IN) {
        direction = SG_DXFER_FROM_DEV;
    } else if (r.Flags & SRB_DIR_OUT) {
        direction = SG_DXFER_TO_DEV;
    }
    const std::uint32_t length = r.BufPointer != nullptr ? r.BufLen : 0;
    // The caller's time-out: a close or a flush may take many minutes.
    const std::uint32_t timeoutMs = r.TimeoutMs != 0 ? r.TimeoutMs : kCommandTimeoutMs;
    SgResult result = RunSgIo(system_, fd, r.CDBByte, r.CDBLen, direction, r.BufPointer, length, r.SenseLen, timeoutMs);
    if (fd < 0 && openError != 0) result.sysError = openError;
    r.SgHostStatus = result.hostStatus;
    r.SgDriverStatus = result.driverStatus;
    r.SysError = result.sysError;
    if (result.ok) {
        r.Status = SS_COMP;
        r.HaStat = 0;
    } else {
        r.Status = SS_ERR;
        const std::size_t n = std::min<std::size_t>(r.SenseLen, kSenseAreaSize);
        std::memset(r.SenseArea, 0, sizeof r.SenseArea);
        std::memcpy(r.SenseArea, result.sense, n);
        r.TargStat = result.scsiStatus;
        r.HaStat = AspiHostStatus(result.hostStatus, result.driverStatus);
    }

    std::lock_guard lock(mutex_);
    DriveEntry* slot = FindSlot(r.HaId, r.Target, r.Lun);
    if (slot != nullptr && slot->commandLock == device) {
        slot->inFlight = false;
        if (slot->handle >= 0 && (slot->closePending || (closeAfterCommand_ && !exclusive_))) {
            system_.Close(slot->handle);
            slot->handle = -1;
        }
        slot->closePending = false;
    } else if (fd >= 0) {
        // The table was rebuilt while the command ran: its descriptor is ours.
        system_.Close(fd);
    }
    return r.Status;
}

void PassThroughLayer::SetCloseAfterCommand(bool on) {
    std::lock_guard lock(mutex_);
    closeAfterCommand_ = on;
}

bool PassThroughLayer::CloseAfterCommand() const {
    std::lock_guard lock(mutex_);
    return closeAfterCommand_;
}

void PassThroughLayer::SetExclusive(bool on) {
    std::lock_guard lock(mutex_);
    if (exclusive_ == on) return;
    exclusive_ = on;
    // Descriptors reopen on the next command, with or without the claim.
    CloseAllLocked();
}

bool PassThroughLayer::Exclusive() const {
    std::lock_guard lock(mutex_);
    return exclusive_;
}

DriveTable PassThroughLayer::Table() const {
    std::lock_guard lock(mutex_);
    return table_;
}

}  // namespace corvana
