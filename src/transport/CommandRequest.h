// The request record of the ASPI for Win32 interface ("SCSI request block"),
// packed as the published headers pack it. Pointer-sized fields are 8 bytes on
// a 64-bit build, so the record is 105 bytes here instead of the 97 bytes of the
// 32-bit layout. Both back ends (our pass-through layer and any ASPI-manager
// plugin) read and write exactly this layout; plugins include this header as the
// definition of the interface they implement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvana {

// Command codes (first byte of every request).
enum : std::uint8_t {
    SC_HA_INQUIRY = 0x00,
    SC_GET_DEV_TYPE = 0x01,
    SC_EXEC_SCSI_CMD = 0x02,
    SC_ABORT_SRB = 0x03,
    SC_GET_DISK_INFO = 0x06,
};

// Request status values.
enum : std::uint8_t {
    SS_PENDING = 0x00,
    SS_COMP = 0x01,
    SS_ABORTED = 0x02,
    SS_ABORT_FAIL = 0x03,
    SS_ERR = 0x04,
    SS_INVALID_CMD = 0x80,
    SS_INVALID_HA = 0x81,
    SS_NO_DEVICE = 0x82,
    SS_INVALID_SRB = 0xE0,
    SS_BUFFER_ALIGN = 0xE1,
    SS_ASPI_IS_BUSY = 0xE5,
    SS_BUFFER_TO_BIG = 0xE6,
    SS_NO_ADAPTERS = 0xE8,
};

// Request flags.
enum : std::uint8_t {
    SRB_DIR_IN = 0x08,
    SRB_DIR_OUT = 0x10,
    SRB_EVENT_NOTIFY = 0x40,
};

constexpr std::size_t kSenseAreaSize = 33;

#pragma pack(push, 1)

// Execute-SCSI-command layout (command code 2); also the generic record that the
// program allocates for every request kind.
struct CommandRequest {
    std::uint8_t Cmd;     // command code
    std::uint8_t Status;  // request status
    std::uint8_t HaId;    // adapter
    std::uint8_t Flags;
    std::uint32_t HdrRsvd;
    std::uint8_t Target;
    std::uint8_t Lun;
    std::uint16_t Rsvd1;
    std::uint32_t BufLen;      // data length
    std::uint8_t* BufPointer;  // data pointer
    std::uint8_t SenseLen;
    std::uint8_t CDBLen;
    std::uint8_t HaStat;     // host status
    std::uint8_t TargStat;   // target (SCSI) status
    std::uint64_t PostProc;  // completion: an eventfd descriptor on Linux, or 0
    // Reserved in the published layout; the pass-through layer uses it (an
    // ASPI manager leaves it alone). In: the caller's time-out, 0 for the
    // layer's own. Out: what SG_IO said besides the target status, so that a
    // drive that never answered (unplugged, adapter error) is told apart
    // from one that refused the command.
    std::uint32_t TimeoutMs;
    std::uint16_t SgHostStatus;    // sg_io_hdr host_status (DID_*)
    std::uint16_t SgDriverStatus;  // sg_io_hdr driver_status (DRIVER_*)
    std::int32_t SysError;         // errno of a failed open or ioctl, else 0
    std::uint8_t Rsvd2[8];
    std::uint8_t CDBByte[16];
    std::uint8_t SenseArea[kSenseAreaSize];
};

// Host adapter inquiry (command code 0), overlaid on the same record.
struct HostAdapterInquiryRequest {
    std::uint8_t Cmd;
    std::uint8_t Status;
    std::uint8_t HaId;
    std::uint8_t Flags;
    std::uint32_t HdrRsvd;
    std::uint8_t HaCount;
    std::uint8_t HaScsiId;
    std::uint8_t HaManagerId[16];
    std::uint8_t HaIdentifier[16];
    std::uint8_t HaUnique[16];  // [0..1] alignment mask, [3] max targets, [4..7] max transfer
    std::uint16_t HaRsvd1;
};

// Get device type (command code 1).
struct DeviceTypeRequest {
    std::uint8_t Cmd;
    std::uint8_t Status;
    std::uint8_t HaId;
    std::uint8_t Flags;
    std::uint32_t HdrRsvd;
    std::uint8_t Target;
    std::uint8_t Lun;
    std::uint8_t DeviceType;
    std::uint8_t Rsvd1;
};

// Abort request (command code 3).
struct AbortRequest {
    std::uint8_t Cmd;
    std::uint8_t Status;
    std::uint8_t HaId;
    std::uint8_t Flags;
    std::uint32_t HdrRsvd;
    CommandRequest* ToAbort;
};

// Get disk information (command code 6).
struct DiskInfoRequest {
    std::uint8_t Cmd;
    std::uint8_t Status;
    std::uint8_t HaId;
    std::uint8_t Flags;
    std::uint32_t HdrRsvd;
    std::uint8_t Target;
    std::uint8_t Lun;
    std::uint8_t DriveFlags;
    std::uint8_t Int13HDriveInfo;  // BIOS drive number, 0 = A:
    std::uint8_t Heads;
    std::uint8_t Sectors;
    std::uint8_t Rsvd1[10];
};

#pragma pack(pop)

static_assert(sizeof(void*) == 8, "the record layout below is pinned for 64-bit builds");
static_assert(offsetof(CommandRequest, HaId) == 2);
static_assert(offsetof(CommandRequest, Flags) == 3);
static_assert(offsetof(CommandRequest, Target) == 8);
static_assert(offsetof(CommandRequest, Lun) == 9);
static_assert(offsetof(CommandRequest, BufLen) == 12);
static_assert(offsetof(CommandRequest, BufPointer) == 16);
static_assert(offsetof(CommandRequest, SenseLen) == 24);
static_assert(offsetof(CommandRequest, CDBLen) == 25);
static_assert(offsetof(CommandRequest, HaStat) == 26);
static_assert(offsetof(CommandRequest, TargStat) == 27);
static_assert(offsetof(CommandRequest, PostProc) == 28);
static_assert(offsetof(CommandRequest, TimeoutMs) == 36);
static_assert(offsetof(CommandRequest, SgHostStatus) == 40);
static_assert(offsetof(CommandRequest, SysError) == 44);
static_assert(offsetof(CommandRequest, Rsvd2) == 48);
static_assert(offsetof(CommandRequest, CDBByte) == 56);
static_assert(offsetof(CommandRequest, SenseArea) == 72);
static_assert(sizeof(CommandRequest) == 105);
static_assert(offsetof(HostAdapterInquiryRequest, HaCount) == 8);
static_assert(offsetof(HostAdapterInquiryRequest, HaManagerId) == 10);
static_assert(offsetof(HostAdapterInquiryRequest, HaIdentifier) == 26);
static_assert(offsetof(HostAdapterInquiryRequest, HaUnique) == 42);
static_assert(sizeof(HostAdapterInquiryRequest) <= sizeof(CommandRequest));
static_assert(offsetof(DeviceTypeRequest, DeviceType) == 10);
static_assert(offsetof(AbortRequest, ToAbort) == 8);
static_assert(offsetof(DiskInfoRequest, Int13HDriveInfo) == 11);
static_assert(sizeof(DiskInfoRequest) <= sizeof(CommandRequest));

// The two C entry points an ASPI-manager library exports.
extern "C" {
using GetASPI32SupportInfoFn = std::uint32_t (*)();
using SendASPI32CommandFn = std::uint32_t (*)(void* request);
}

}  // namespace corvana
