// One writer per drive across processes, whatever carries the commands: a
// lock on a file named after the drive's identity, held while a write, an
// image write or a blanking runs. On a real device the holder also keeps it
// open exclusively (O_EXCL), so that other burning programs and the desktop's
// probes see it busy; this claim also covers the ASPI manager, which has no
// such open, and answers at once rather than when the first WRITE fails.
// Only the holder changes the drive's state (the drive object enforces it);
// other processes leave a claimed drive alone.
#pragma once

#include <cstdint>
#include <string>

#include "transport/Transport.h"

namespace corvana {

// The folder of the lock files: $XDG_RUNTIME_DIR/corvana, else
// $TMPDIR/corvana-UID, else /tmp/corvana-UID (made private to the user).
std::string DriveLockFolder();

// The drive's identity, however its path is spelled: the device number for
// the pass-through layer; for an ASPI manager the address within the virtual
// recorder's state folder, canonical (the folder tells its drives apart).
// Empty when no transport is ready.
std::string DriveKey(const DeviceAddress& address);

// This process holds the claim of key.
bool DriveClaimHeldHere(const std::string& key);
// Another process holds the claim of key (checked without taking it).
bool DriveClaimedElsewhere(const std::string& key);

class DriveClaim {
public:
    DriveClaim() = default;
    ~DriveClaim() { Release(); }
    DriveClaim(const DriveClaim&) = delete;
    DriveClaim& operator=(const DriveClaim&) = delete;

    enum class Result { Held, Busy, Failed };
    // Takes the drive of key without waiting. Busy: another process (or
    // another claim of this one) holds it, or another program has the device
    // open exclusively. Failed: no lock could be made; error says why.
    // patienceMs: how long a claim of another process is waited for (on the
    // engine's clock): a command another program sends without holding the
    // drive takes the claim for that one command only.
    Result Acquire(const std::string& key, std::string* error = nullptr, std::uint32_t patienceMs = 0);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    Result TryAcquire(const std::string& key, std::string* error);
    int fd_ = -1;
    int deviceFd_ = -1;  // the exclusive open of a real device
    std::string key_;
};

}  // namespace corvana
