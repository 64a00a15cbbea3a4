// The drive object: controls one CD/DVD drive at a time through the process-wide
// transport. It lists and selects drives, identifies them, reads their
// capabilities, applies per-model quirks and owns the command wrappers and the
// command execution with its error texts and trace. The recording component
// derives from it.
#pragma once

#include "transport/CommandRequest.h"
#include "transport/Transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvana {

class TSCSIDevice;

// Trace line: mType 1 for information lines (">>> ..."), 0 for errors.
using TOnDebugMsg = std::function<void(TSCSIDevice* Sender, const std::string& Message, std::uint8_t mType)>;
using TDeviceChangedEvent = std::function<void(TSCSIDevice* Sender)>;
using TEraseDoneEvent = std::function<void(TSCSIDevice* Sender, bool WithError)>;
// Raised while a drive that is becoming ready is waited for as it is selected:
// how long it has been waited for so far and the longest wait, in ms. False
// stops the wait (the user gave up on the drive).
using TWaitForReadyEvent = std::function<bool(TSCSIDevice* Sender, std::uint32_t WaitedMs, std::uint32_t LimitMs)>;

// DeviceCapabilities bits.
enum : std::uint32_t {
    CapReadCDR = 0x00000001,
    CapReadCDRW = 0x00000002,
    CapReadMethod2 = 0x00000004,
    CapReadDVDROM = 0x00000008,
    CapReadDVDR = 0x00000010,
    CapReadDVDRW = 0x00000020,
    CapReadDVDRAM = 0x00000040,
    CapReadDVDPlusRW = 0x00000080,
    CapReadDVDPlusRDL = 0x00000100,
    CapReadDVDPlusR = 0x00000200,
    CapWriteCDR = 0x00000400,
    CapWriteCDRW = 0x00000800,
    CapTestWrite = 0x00001000,
    CapWriteDVDR = 0x00002000,
    CapWriteDVDRW = 0x00004000,
    CapWriteDVDRAM = 0x00008000,
    CapWriteDVDPlusRW = 0x00010000,
    CapWriteDVDPlusRDL = 0x00020000,
    CapWriteDVDPlusR = 0x00040000,
    CapUnderrunProtection = 0x00100000,
};

// Request flags the wrappers use (40h asks for completion through the event).
enum : std::uint8_t {
    kFlagsNoData = 0x40,
    kFlagsDataIn = 0x48,
    kFlagsDataOut = 0x50,
};

// ExecuteCommand's result when nothing was sent (no transport or no device).
constexpr std::uint8_t kNotSent = 226;

// The error text of a command the drive never answered (followed by what the
// adapter or the system said).
inline constexpr const char* kDriveNotAnswering = "Привод не отвечает";

// Short names of the disc kinds, indexed by MediaTypeCode (0..19).
const std::array<std::string, 20>& MediaTypeNames();
// The name of a code; "UNKNOWN" past the table.
const std::string& MediaTypeName(unsigned code);

// Trace names of the operation codes 00h..FEh: the code as two upper-case hex
// digits, or the command's name padded to 22 characters.
const std::array<std::string, 255>& CommandNames();
// Name for any operation code; FFh, which is never sent, shows as "FF".
const std::string& CommandName(std::uint8_t opcode);

// Text of an ASC/ASCQ pair, or nullptr when the pair is not in the table.
const char* FindAdditionalSense(std::uint8_t asc, std::uint8_t ascq);

class TSCSIDevice {
public:
    TSCSIDevice();
    virtual ~TSCSIDevice();
    TSCSIDevice(const TSCSIDevice&) = delete;
    TSCSIDevice& operator=(const TSCSIDevice&) = delete;

    // ---- Fields ------------------------------------------------------------
    // The current device address; 254, 254, 254 = no device.
    std::uint8_t Adapter = kNoDevice;
    std::uint8_t Target = kNoDevice;
    std::uint8_t Lun = kNoDevice;
    std::uint8_t BlankingType = 0;
    // Adapters to scan; -1 when the inquiry failed.
    int HostAdapterCount = 0;
    // Mode page 2Ah as read, from its page-code byte on; the 16-bit fields at
    // offsets 8, 12, 14, 18 and 20 are in host byte order (CapabilitiesWord).
    alignas(8) std::array<std::uint8_t, 516> CapabilitiesPage{};
    // Mode page 05h, from its page-code byte on.
    alignas(8) std::array<std::uint8_t, 54> WriteParametersPage{};
    bool UnderrunProtection = false;
    bool TestWrite = false;
    std::string SelectedDevice;
    // Vendor, blank, product, blank, revision (30 characters).
    std::string DeviceName;
    // INQUIRY data of the selected device (128 bytes are transferred).
    alignas(8) std::array<std::uint8_t, 131> InquiryData{};
    // The command trace is on: every failed command makes a failure line.
    // Read by whichever thread sends a command.
    std::atomic<bool> DoDebug{false};
    std::uint32_t DeviceCapabilities = 0;
    std::vector<std::string> DeviceList;
    // The last command ended with TARGET BUSY.
    std::atomic<bool> TargetBusy{false};
    TDeviceChangedEvent OnDeviceChange;
    TEraseDoneEvent OnEraseDone;
    TWaitForReadyEvent OnWaitForReady;
    // How long a drive that is becoming ready (spinning up, just powered on)
    // is waited for when it is selected, before it counts as it answers.
    std::uint32_t BecomingReadyLimitMs = 30000;
    std::uint16_t DeviceMaxWriteSpeed = 0;  // kB/s
    std::uint16_t DeviceMaxReadSpeed = 0;   // kB/s
    // Written by the write engine, read by progress displays on other threads.
    std::atomic<std::uint32_t> DeviceBufferSize{0};      // bytes
    std::atomic<std::uint32_t> DeviceFreeBufferSize{0};  // bytes
    bool FinalizeDisc = false;
    // Polled by other threads while blanking runs.
    std::atomic<bool> Erasing{false};
    TOnDebugMsg OnDebugMessage;
    std::uint16_t ReadSpeed = 0;   // kB/s
    std::uint16_t WriteSpeed = 0;  // kB/s
    // Quirk flags of the selected model.
    bool PollReadyFirst = false;
    bool ForceUnderrunProtection = false;
    bool SetLinkSizeValid = false;
    bool SlowReadyDrive = false;
    bool ImmediateClose = true;
    bool FirstFailureLogged = false;
    // Code of the disc in the drive (0..15; below 4 means CD behaviour), set by
    // the disc queries.
    std::uint8_t MediaTypeCode = 0;

    // ---- Transport and devices --------------------------------------------
    // Loads the transport; on success inquires adapter 0 and scans the devices.
    bool InitializeTransport(bool PreferPassThrough, const std::string& DllPath);
    // Also keeps the adapter's maximum transfer.
    void HostAdapterInquiry(std::uint8_t adapter);
    // The most bytes one command to the current drive may carry, as its host
    // adapter said; 0 when it said nothing.
    std::uint32_t MaxTransfer() const;
    // Rebuilds DeviceList.
    void ScanDevices();
    // Device name of the current address ("sr0"), empty when none is known.
    std::string GetDriveLetter();
    // Selects, identifies and probes the device of a DeviceList entry.
    void SelectDevice(const std::string& s);
    void Deselect();
    void Identify();
    // waitForReady: a drive that is becoming ready is waited for (selection).
    bool ReadCapabilities(bool waitForReady = false);
    std::uint16_t GetMaxWriteSpeed();
    std::uint16_t GetMaxReadSpeed();
    std::uint16_t GetCurrentWriteSpeed();
    void ProbeWriteTypes();
    bool IsVendorPage30Ready();
    // Holds the drive exclusively while a recording runs (pass-through layer).
    void SetExclusive(bool on);
    // A 16-bit field of CapabilitiesPage as stored (host order for the converted
    // fields).
    std::uint16_t CapabilitiesWord(std::size_t offset) const;

    // ---- Command wrappers (true when the request status is 1) -------------
    bool Inquiry();
    bool ModeSense(std::uint8_t page, std::uint8_t* buffer, bool defaultValues, std::uint16_t length,
                   std::uint16_t clearLength);
    bool ModeSelect(const std::uint8_t* buffer, std::uint16_t length);
    bool GetConfiguration(std::uint8_t rt, std::uint16_t feature, std::uint16_t length, std::uint8_t* buffer);
    bool AllowMediumRemoval(bool Allow);
    bool EjectDisc(bool Eject);
    bool TestUnitReady(std::uint32_t timeoutMs);
    bool RezeroUnit();
    bool RequestSense(std::uint8_t* buffer, std::uint8_t n);
    bool FormatUnit(std::uint8_t byte1, const std::uint8_t* list, std::uint16_t length);
    bool SendCueSheet(const std::uint8_t* buffer, std::uint32_t length);

    // ---- Command execution, texts and trace --------------------------------
    // Of the last command, sent by whichever thread (the write engine, the
    // read-ahead cache, the main thread): the error text, empty after a
    // success, and the sense data of a failed command (byte 12 is the ASC).
    // Kept under a lock of this object, so that another thread may read them
    // while a command runs.
    std::string LastErrorText() const;
    std::array<std::uint8_t, kSenseAreaSize> LastSense() const;
    // The last command never got the drive's answer: nothing was sent, or the
    // adapter, the driver or the system call failed (a drive unplugged, a
    // host adapter error, a time-out). There is no sense to wait on.
    bool LastTransportFailed() const;
    // Runs a request; returns kNotSent when nothing was sent (the request then
    // carries status 82h, or 04h when another program holds the drive), else
    // 1. Success is judged by request.Status.
    //
    // Only the process holding the drive's claim (DriveClaim) changes the
    // drive's state: a command other than a query (MODE SELECT, speed,
    // streaming, writing, blanking, the tray, ...) sent without it takes the
    // claim for its own duration, and is not sent when another process holds
    // the claim. To a drive claimed by another process nothing is sent but
    // INQUIRY: even queries disturb some drives while they write, and their
    // answers would be stale; the user is told the drive is busy instead.
    std::uint8_t ExecuteCommand(CommandRequest& request, std::uint32_t timeoutMs);
    // Another process holds the claim of the current drive (longer than one
    // command of its own would).
    bool ClaimedElsewhere() const;
    // Commands not sent because another process held the claim, so far.
    unsigned ClaimRefusals() const { return claimRefusals_.load(); }
    bool AbortCommand(CommandRequest& request);
    void ReportMessage(const std::string& text, std::uint8_t mType);
    std::string StatusText(std::uint8_t status, std::uint8_t hostStatus, std::uint8_t targetStatus);
    // Full error text of a failed request; also stored in LastErrorText.
    std::string SenseText(const CommandRequest& request);
    // Text of the request's ASC/ASCQ pair; also fills LastSense.
    std::string AdditionalSenseText(const CommandRequest& request);

    // ---- Lock shared by the read-ahead cache and the write engine ----------
    void LockAccess();
    void UnlockAccess();

protected:
    // Builds a request for one CDB and runs it; true when the status is 1 (or 0
    // too when acceptPending). For the wrappers of derived components.
    bool RunCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t flags, void* data,
                    std::uint32_t dataLength, std::uint32_t timeoutMs, bool acceptPending = false);
    void ApplyQuirks(const std::string& vendor, const std::string& product);

    // Scratch buffers of the wrappers. The data buffer carries MODE SENSE and
    // MODE SELECT data and the zero blocks of blanking. Buffers handed to a
    // command are aligned: managers may refuse others.
    static constexpr std::size_t kDataBufferSize = 65536;
    std::vector<std::uint8_t> DataBuffer;
    alignas(8) std::array<std::uint8_t, 512> WriteParamsSense{};
    alignas(8) std::array<std::uint8_t, 512> WriteParamsSelect{};
    alignas(8) std::array<std::uint8_t, 255> CapabilitiesBuffer{};
    alignas(8) std::array<std::uint8_t, 114> ConfigurationBuffer{};
    // The request of the last host adapter inquiry (60 bytes were reserved).
    alignas(8) std::array<std::uint8_t, sizeof(CommandRequest)> HostAdapterRequest{};
    AbortRequest AbortRequestRecord{};

private:
    void ReportFailureLine(const CommandRequest& request);
    static bool TransportFailed(const CommandRequest& request);
    std::string TransportFailureText(const CommandRequest& request);
    // MODE SENSE of the capabilities page's default values, asked again after
    // a unit attention and, with waitForReady, while the drive becomes ready.
    bool SenseDefaultCapabilities(bool waitForReady);
    void SetLastErrorText(std::string text);
    std::recursive_mutex lock_;
    // Guards the last command's error text and sense only (never held across
    // a command).
    mutable std::mutex statusLock_;
    std::string lastErrorText_;
    std::array<std::uint8_t, kSenseAreaSize> lastSense_{};
    std::atomic<bool> lastTransportFailed_{false};
    // Per adapter number, from its inquiry; read by the threads that read the disc.
    std::array<std::atomic<std::uint32_t>, 256> adapterMaxTransfer_{};
    std::atomic<unsigned> claimRefusals_{0};
    // Another program was last seen holding the drive past a moment.
    mutable std::atomic<bool> heldLong_{false};
};

}  // namespace corvana
