// In-process interface of the virtual recorder, for tests and for the
// ASPI-manager plugin that wraps it. The recorder is the hardware: it depends
// on nothing of the program.
//
// Host.h and Recorder.h extend this with the control side (discs, faults,
// time, the command log).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvana::vrec {

enum class Direction { None, In, Out };

// What a drive answers to one command block.
struct ScsiReply {
    std::uint8_t status = 0;        // SCSI status byte: 00h good, 02h check condition, 08h busy
    std::uint8_t sense[18] = {};    // fixed-format sense data when status is 02h
    std::uint32_t transferred = 0;  // bytes actually moved
    // Host adapter status: 0, 12h when the data buffer could not hold the
    // transfer, 11h when the drive is gone (a fault).
    std::uint8_t hostStatus = 0;
    // A fault swallowed the command: it never completes (only an abort ends it).
    bool hang = false;

    std::uint8_t SenseKey() const { return sense[2] & 0x0F; }
    std::uint8_t Asc() const { return sense[12]; }
    std::uint8_t Ascq() const { return sense[13]; }
};

class VirtualDrive {
public:
    virtual ~VirtualDrive() = default;
    // Executes one CDB (6, 10, 12 or 16 bytes) with the given data phase.
    virtual ScsiReply Execute(const std::uint8_t* cdb, std::size_t cdbLength, Direction direction, std::uint8_t* data,
                              std::uint32_t length) = 0;
};

// The set of virtual drives kept in one state folder.
class VirtualHost {
public:
    virtual ~VirtualHost() = default;
    // Opens (creating when missing) the state folder; an empty path means
    // $CORVANA_VREC_DIR, else $XDG_DATA_HOME/corvana/vrec. Returns nullptr when
    // the folder cannot be created or read.
    static std::unique_ptr<VirtualHost> Open(const std::string& stateDir = {});
    virtual std::size_t DriveCount() const = 0;
    virtual VirtualDrive& Drive(std::size_t index) = 0;
};

}  // namespace corvana::vrec
