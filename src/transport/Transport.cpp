/*
 * Keeps one process-wide transport state and dispatches the two ASPI-shaped calls to the back end
 * that initialisation chose. InitializeTransport tries the pass-through layer, then the ASPI
 * manager, then the pass-through layer again, all under a recursive mutex. It publishes the choice
 * in an atomic, so support information and command sending read it without locking. The seam
 * setters swap the system or loader and rebuild the layer or manager on the new one.
 */
#include "transport/Transport.h"

#include "transport/AspiLoader.h"
#include "transport/CommandRequest.h"
#include "transport/PassThroughLayer.h"
#include "transport/TransportSeams.h"

#include <fcntl.h>
#include <scsi/scsi.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace corvana {
namespace {

enum class Backend { None, PassThrough, Aspi };

struct TransportState {
    // Recursive because ReinitializeTransport holds it while calling InitializeTransport, which
    // locks it again.
    std::recursive_mutex mutex;
    PassThroughSystem* system = &RealPassThroughSystem();
    LibraryLoader* loader = &RealLibraryLoader();
    // Members initialise in declaration order, so system and loader are set before the layer and
    // manager that keep references to them are built.
    std::unique_ptr<PassThroughLayer> layer = std::make_unique<PassThroughLayer>(*system);
    std::unique_ptr<AspiManager> aspi = std::make_unique<AspiManager>(*loader);
    // Atomic so that the lock-free reads in TransportSupportInfo, SendTransportCommand and
    // TransportReady can run while initialisation or shutdown writes it.
    std::atomic<Backend> backend{Backend::None};
    std::string name;
    bool preferPassThrough = true;
    // The library the caller named: a reinitialisation loads that one again
    // rather than falling back to another.
    std::string dllPath;
    std::string loadError;
};

// Never destroyed: a plugin may still run threads while the process exits, so
// its library is not unmapped under them; the system closes what is left.
TransportState& State() {
    static TransportState* state = new TransportState;
    return *state;
}

void UsePassThrough(TransportState& s) {
    s.name = kPassThroughName;
    s.backend = Backend::PassThrough;
}

void ShutdownLocked(TransportState& s) {
    s.backend = Backend::None;
    s.name.clear();
    s.layer->Shutdown();
    s.aspi->Unload();
}

}  // namespace

bool InitializeTransport(bool preferPassThrough, const std::string& dllPath) {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    // An already active back end is kept as it is: only the preference is updated, and the dllPath
    // argument is ignored.
    if (s.backend != Backend::None) {
        s.preferPassThrough = preferPassThrough;
        return true;
    }
    s.loadError.clear();
    s.dllPath = dllPath;
    if (preferPassThrough && s.layer->Discover() > 0) UsePassThrough(s);
    if (s.backend == Backend::None) {
        switch (s.aspi->Load(dllPath)) {
        case AspiManager::LoadResult::Loaded:
            s.name = kAspiManagerName;
            s.backend = Backend::Aspi;
            break;
        case AspiManager::LoadResult::MissingEntryPoint:
        case AspiManager::LoadResult::ExplicitMissing:
            // A library that does not implement the interface, or the named
            // library missing, ends the attempt.
            s.loadError = s.aspi->LoadError();
            s.preferPassThrough = preferPassThrough;
            return false;
        // A missing library is not final: the error is kept, and the pass-through layer gets its
        // second chance below.
        case AspiManager::LoadResult::NotFound:
            s.loadError = s.aspi->LoadError();
            break;
        }
    }
    // Discovery that already ran reports no drives, so with the pass-through
    // layer preferred this second attempt finds nothing new.
    if (s.backend == Backend::None && s.layer->Discover() > 0) UsePassThrough(s);
    if (s.backend != Backend::None) {
        s.loadError.clear();
        TransportSupportInfo();
    }
    // The preference is stored even on failure, so a later ReinitializeTransport repeats the same
    // order.
    s.preferPassThrough = preferPassThrough;
    return s.backend != Backend::None;
}

std::string TransportLibraryPath() {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.backend != Backend::Aspi) return {};
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(s.aspi->LoadedPath(), error);
    return error ? s.aspi->LoadedPath() : real.string();
}

std::string TransportLoadError() {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    return s.loadError;
}

std::uint32_t TransportSupportInfo() {
    TransportState& s = State();
    switch (s.backend.load()) {
    case Backend::PassThrough:
        return s.layer->SupportInfo();
    case Backend::Aspi:
        return s.aspi->SupportInfo();
    case Backend::None:
        break;
    }
    // Status E8h in the high byte and an adapter count of 0 in the low byte.
    return 0xE800u;
}

std::uint8_t SendTransportCommand(void* request) {
    TransportState& s = State();
    switch (s.backend.load()) {
    case Backend::PassThrough:
        return s.layer->Send(request);
    case Backend::Aspi:
        return s.aspi->Send(request);
    case Backend::None:
        break;
    }
    // Without a back end, the status byte at offset 1 of the record is written as well as
    // returned. A null request gets only the return value.
    if (request != nullptr) static_cast<std::uint8_t*>(request)[1] = SS_NO_ADAPTERS;
    return SS_NO_ADAPTERS;
}

bool ReinitializeTransport() {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.backend == Backend::PassThrough) {
        s.backend = Backend::None;
        s.layer->Shutdown();
    } else {
        s.backend = Backend::None;
        s.aspi->Unload();
    }
    s.name.clear();
    // The lock is still held here. A copy of dllPath is passed so the argument does not alias the
    // field that InitializeTransport assigns.
    return InitializeTransport(s.preferPassThrough, std::string(s.dllPath));
}

std::string GetDriveLetter(const DeviceAddress& address) {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.backend == Backend::PassThrough) return s.layer->DeviceName(address.Adapter, address.Target, address.Lun);
    if (s.backend != Backend::Aspi) return {};

    // The manager numbers its adapters itself; a block device whose host and
    // target match is taken as the same drive (the LUN is not compared).
    for (const std::string& name : s.system->ListDevices()) {
        ScsiAddress a;
        bool known = s.system->ReadAddress(name, a);
        if (!known) {
            int fd = s.system->Open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                int idlun[2] = {0, 0};
                if (s.system->Ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun) == 0) {
                    const unsigned v = static_cast<unsigned>(idlun[0]);
                    // The ioctl packs the address into one int: target in bits 0-7, LUN in 8-15,
                    // channel in 16-23 and host in 24-31. So 0x02000100 gives host 2, channel 0,
                    // target 0, LUN 1.
                    a = ScsiAddress{v >> 24, (v >> 16) & 0xFF, v & 0xFF, (v >> 8) & 0xFF};
                    known = true;
                }
                s.system->Close(fd);
            }
        }
        if (known && a.host == address.Adapter && a.target == address.Target) return name;
    }
    // When no block device matches, the manager is asked for the drive's BIOS disk information.
    // The virtual recorder plugin answers that request with SS_ERR, so with it the result is
    // empty.
    CommandRequest raw{};
    auto& info = *reinterpret_cast<DiskInfoRequest*>(&raw);
    info.Cmd = SC_GET_DISK_INFO;
    info.HaId = address.Adapter;
    info.Target = address.Target;
    info.Lun = address.Lun;
    if (s.aspi->Send(&raw) == SS_COMP && info.Status == SS_COMP) {
        // Int13HDriveInfo is used as an offset from A, so 2 gives C.
        return std::string(1, static_cast<char>('A' + info.Int13HDriveInfo));
    }
    return {};
}

void SetCloseAfterCommand(bool on) { State().layer->SetCloseAfterCommand(on); }

bool CloseAfterCommand() { return State().layer->CloseAfterCommand(); }

void SetExclusive(bool on) { State().layer->SetExclusive(on); }

bool TransportExclusive() { return State().layer->Exclusive(); }

bool TransportReady() { return State().backend.load() != Backend::None; }

std::string TransportName() {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    return s.name;
}

void ShutdownTransport() {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    ShutdownLocked(s);
    // Options return to their starting values: close after each command on, exclusive off.
    s.layer->SetCloseAfterCommand(true);
    s.layer->SetExclusive(false);
    s.preferPassThrough = true;
    s.dllPath.clear();
    s.loadError.clear();
}

void SetPassThroughSystem(PassThroughSystem* system) {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    // Only a pass-through back end is deactivated, and an active ASPI manager stays in use. The
    // old layer is shut down and replaced either way.
    if (s.backend == Backend::PassThrough) s.backend = Backend::None, s.name.clear();
    s.layer->Shutdown();
    s.system = system ? system : &RealPassThroughSystem();
    s.layer = std::make_unique<PassThroughLayer>(*s.system);
}

bool TransportSeamActive() {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    return s.system != &RealPassThroughSystem() || s.loader != &RealLibraryLoader();
}

void SetLibraryLoader(LibraryLoader* loader) {
    TransportState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.backend == Backend::Aspi) s.backend = Backend::None, s.name.clear();
    s.aspi->Unload();
    s.loader = loader ? loader : &RealLibraryLoader();
    s.aspi = std::make_unique<AspiManager>(*s.loader);
}

// The reference becomes invalid when SetPassThroughSystem replaces the layer.
PassThroughLayer& ProcessPassThroughLayer() { return *State().layer; }

}  // namespace corvana
