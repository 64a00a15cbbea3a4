// The pass-through layer "QRASPI32": answers the ASPI requests itself and
// carries execute-command requests to the CD/DVD block devices with SG_IO, so
// that the rest of the program sees one or more emulated host adapters.
#pragma once

#include "transport/PassThroughSystem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvana {

// One drive found at discovery.
struct DriveEntry {
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::string name;                        // block device name, e.g. "sr0"
    bool valid = false;                      // a CD/DVD drive that answered INQUIRY
    int handle = -1;                         // open descriptor, or -1
    std::array<std::uint8_t, 40> inquiry{};  // the first 40 bytes of its INQUIRY data
    // The most bytes the kernel takes in one SG_IO to it, read at discovery.
    std::uint32_t maxTransfer = 0;
    // One command at a time to this drive; commands to other drives do not
    // wait for it. Shared, so that a command in flight keeps its lock when
    // the table is rebuilt meanwhile.
    std::shared_ptr<std::mutex> commandLock = std::make_shared<std::mutex>();
    bool inFlight = false;      // a command runs on handle now
    bool closePending = false;  // close handle once that command has ended
};

struct DriveTable {
    std::uint8_t adapterCount = 0;
    std::vector<DriveEntry> slots;  // in device order
};

class PassThroughLayer {
public:
    // Marker LUN of a drive without a SCSI address until it gets its place on the
    // extra adapter.
    static constexpr std::uint8_t kAddresslessLun = 250;
    static constexpr std::uint32_t kCommandTimeoutMs = 120000;
    // The transfer every host adapter takes, for drives whose limits are unknown.
    static constexpr std::uint32_t kSafeMaxTransfer = 64 * 1024;

    explicit PassThroughLayer(PassThroughSystem& system);
    ~PassThroughLayer();
    PassThroughLayer(const PassThroughLayer&) = delete;
    PassThroughLayer& operator=(const PassThroughLayer&) = delete;

    // Finds the drives; returns how many. 0 when the layer is already initialised.
    int Discover();
    // Closes every descriptor and forgets the table.
    void Shutdown();
    bool Initialized() const;

    std::uint32_t SupportInfo() const;
    std::uint8_t Send(void* request);

    // Device name of the first drive with this address; empty when none.
    std::string DeviceName(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const;

    void SetCloseAfterCommand(bool on);
    bool CloseAfterCommand() const;
    void SetExclusive(bool on);
    bool Exclusive() const;

    DriveTable Table() const;

private:
    int OpenDrive(const std::string& name, bool exclusive);
    // The smallest limit of the adapter's drives.
    std::uint32_t AdapterMaxTransfer(std::uint8_t adapter) const;
    DriveEntry* FindSlot(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
    void CloseAllLocked();
    std::uint8_t Execute(struct CommandRequest& request);

    PassThroughSystem& system_;
    // Guards the table and the settings, never held while a drive works.
    mutable std::recursive_mutex mutex_;
    bool initialized_ = false;
    int addresslessCount_ = 0;
    DriveTable table_;
    bool closeAfterCommand_ = true;
    bool exclusive_ = false;
};

}  // namespace corvana
