// The process-wide SCSI transport: one of two back ends behind the two
// ASPI-shaped entry points (support information, send command). The
// pass-through layer talks to the kernel's CD/DVD block devices with SG_IO;
// the ASPI-manager back end is a shared library loaded at run time.
#pragma once

#include <cstdint>
#include <string>

namespace corvana {

// The address of one SCSI device as the whole program uses it.
struct DeviceAddress {
    std::uint8_t Adapter = 254;
    std::uint8_t Target = 254;
    std::uint8_t Lun = 254;
};

// 254 in all three fields means "no device selected".
constexpr std::uint8_t kNoDevice = 254;

inline constexpr const char* kPassThroughName = "QRASPI32";
inline constexpr const char* kAspiManagerName = "WNASPI32.DLL";

// Loads a back end: the pass-through layer when preferred and it finds a drive,
// else the ASPI manager (dllPath, else libwnaspi32.so in the program's own
// library folder), else the pass-through layer once more. True when ready.
// A dllPath that does not load fails at once. Never throws.
bool InitializeTransport(bool preferPassThrough, const std::string& dllPath);

// The absolute path of the loaded ASPI-manager library (its real path), or
// empty when the pass-through layer or nothing is active.
std::string TransportLibraryPath();

// Why the last initialisation found no ASPI manager (naming the library);
// empty when a back end is ready.
std::string TransportLoadError();

// High byte: status (01h done, E8h no adapters); low byte: host adapter count.
// 0E800h when no transport is ready.
std::uint32_t TransportSupportInfo();

// Executes one request (a CommandRequest or one of the records overlaid on it);
// the status is also stored in the request. SS_INVALID_SRB without a transport.
std::uint8_t SendTransportCommand(void* request);

// Shuts the active back end down and initialises again with the remembered
// preference and library path. Returns true.
bool ReinitializeTransport();

// The device name of an address ("sr0"); empty when none is known.
std::string GetDriveLetter(const DeviceAddress& address);

// When set, the pass-through layer closes a drive's descriptor after every
// command. Starts set.
void SetCloseAfterCommand(bool on);
bool CloseAfterCommand();

// While set, the pass-through layer opens drives with O_EXCL and keeps them open,
// so that desktop services polling the drive cannot interfere with a recording.
// Clearing it releases the exclusive descriptors. No effect on the ASPI manager.
void SetExclusive(bool on);
bool TransportExclusive();

bool TransportReady();
std::string TransportName();

// Unloads everything and forgets the remembered preference (process exit; tests).
void ShutdownTransport();

}  // namespace corvana
