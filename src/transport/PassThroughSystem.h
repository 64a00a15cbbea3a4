// The system calls of the pass-through layer, behind a thin seam so that the
// layer can run against the virtual recorder and against scripted fakes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvana {

// Host:channel:target:lun of a SCSI device as the kernel numbers it.
struct ScsiAddress {
    unsigned host = 0;
    unsigned channel = 0;
    unsigned target = 0;
    unsigned lun = 0;
};

class PassThroughSystem {
public:
    // The roots are the kernel's unless a test points them at a tree of its own.
    explicit PassThroughSystem(std::string blockClassDir = "/sys/class/block", std::string deviceDir = "/dev")
        : blockClassDir_(std::move(blockClassDir)), deviceDir_(std::move(deviceDir)) {}
    virtual ~PassThroughSystem() = default;
    // Names of the CD/DVD block devices ("sr0", "sr1", ...), in device order.
    virtual std::vector<std::string> ListDevices();
    // The H:C:T:L of a device from sysfs; false when the device has none.
    virtual bool ReadAddress(const std::string& name, ScsiAddress& out);
    // The most bytes one SG_IO to the device may carry, from its request
    // queue's limits in sysfs; 0 when they cannot be read.
    virtual std::uint32_t ReadMaxTransfer(const std::string& name);
    // open(2) of /dev/<name>; -1 with errno on failure (also for a name that is
    // not a plain file name).
    virtual int Open(const std::string& name, int flags);
    virtual int Ioctl(int fd, unsigned long request, void* arg);
    virtual int Close(int fd);

private:
    std::string blockClassDir_;
    std::string deviceDir_;
};

// The real calls.
PassThroughSystem& RealPassThroughSystem();

// Sorts device names by their prefix and then by the number they end in, so
// that sr10 follows sr9.
void SortDeviceNames(std::vector<std::string>& names);

}  // namespace corvana
