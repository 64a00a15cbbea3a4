// One writer per drive across processes, whatever carries the commands: a
// lock on a file named after the drive, held while a write, an image write or
// a blanking runs. The pass-through layer's exclusive open keeps other
// programs off during the write itself; this claim also covers the ASPI
// manager, which has no such open, and answers at once rather than when the
// first WRITE fails.
#pragma once

#include <string>

#include "transport/Transport.h"

namespace corvana {

// The folder of the lock files: $XDG_RUNTIME_DIR/corvana, else
// $TMPDIR/corvana-UID, else /tmp/corvana-UID (made private to the user).
std::string DriveLockFolder();

// The same text for every process that reaches this drive the same way: the
// device name for the pass-through layer, the library and the address for an
// ASPI manager (with the virtual recorder's state folder, which tells its
// drives apart). Empty when no transport is ready.
std::string DriveKey(const DeviceAddress& address);

class DriveClaim {
public:
    DriveClaim() = default;
    ~DriveClaim() { Release(); }
    DriveClaim(const DriveClaim&) = delete;
    DriveClaim& operator=(const DriveClaim&) = delete;

    enum class Result { Held, Busy, Failed };
    // Takes the drive of key without waiting. Busy: another process (or
    // another claim of this one) holds it. Failed: no lock could be made;
    // error says why.
    Result Acquire(const std::string& key, std::string* error = nullptr);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace corvana
