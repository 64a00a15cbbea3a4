#include "transport/DriveClaim.h"
#include "transport/TransportSeams.h"

#include <fcntl.h>
#include "transport/EngineClock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace corvana {
namespace {

// A folder only this user can change, or empty.
std::string PrivateFolder(const std::string& path) {
    // Asked before every command: a folder found good once is only looked at
    // again (one lstat), not made again.
    static std::mutex mutex;
    static std::string known;
    const uid_t uid = ::geteuid();
    auto good = [&](bool create) {
        if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st;
        // Never a link or someone else's folder in a shared place.
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
    };
    std::lock_guard lock(mutex);
    if (path == known && good(false)) return path;
    known.clear();
    if (!good(true)) return {};
    known = path;
    return path;
}

// The claims this process holds, by key. A child made by fork inherits the
// table but none of the locks: the holder's process id tells them apart.
struct HeldClaim {
    int count = 0;
    pid_t holder = 0;
};
std::mutex gHeldMutex;
std::map<std::string, HeldClaim>& HeldHere() {
    static std::map<std::string, HeldClaim> held;
    return held;
}

constexpr const char* kDevicePrefix = "dev:";

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
}

// The canonical form of the virtual recorder's folder, asked before every
// command: resolved once for each spelling the environment gives (a folder
// that does not exist yet is resolved again when asked again).
std::string CanonicalStateFolder(const std::string& spelling) {
    static std::mutex mutex;
    static std::string known, resolved;
    std::lock_guard lock(mutex);
    if (spelling == known) return resolved;
    char buffer[PATH_MAX];
    if (!::realpath(spelling.c_str(), buffer)) return Canonical(spelling);
    known = spelling;
    resolved = buffer;
    return resolved;
}

// The virtual recorder's state folder, as its plugin chooses it.
std::string VrecStateFolder() {
    if (const char* d = std::getenv("CORVANA_VREC_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') return std::string(x) + "/corvana/vrec";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/corvana/vrec";
}

// A device mounted somewhere cannot be opened exclusively, yet may be written
// (a new session on a mounted disc).
bool DeviceMounted(dev_t device) {
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        if (fields >> id >> parent >> numbers && numbers == wanted) return true;
    }
    return false;
}

std::string LockPath(const std::string& key, std::string* error);

int OpenLockFile(const std::string& key, std::string* error) {
    const std::string path = LockPath(key, error);
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && error) *error = path + ": " + std::strerror(errno);
    return fd;
}

struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace

std::string DriveLockFolder() {
    const std::string uid = std::to_string(::geteuid());
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const std::string folder = PrivateFolder(std::string(runtime) + "/corvana");
        if (!folder.empty()) return folder;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    return PrivateFolder(base + "/corvana-" + uid);
}

std::string DriveKey(const DeviceAddress& address) {
    if (!TransportReady()) return {};
    char where[32];
    std::snprintf(where, sizeof where, "%u.%u.%u", address.Adapter, address.Target, address.Lun);
    // Drives of a replaced system live in this process alone: other
    // processes with their own replaced systems are not the same drive.
    if (TransportSeamActive()) return "process:" + std::to_string(::getpid()) + ":" + where;
    if (TransportName() == kPassThroughName) {
        const std::string device = GetDriveLetter(address);
        if (device.empty()) return {};
        struct stat st {};
        if (::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            return kDevicePrefix + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + ":" +
                   device;
        return "sg:" + Canonical(device);
    }
    // The virtual recorder's plugin keeps drive N (target N) in its state
    // folder, which the environment names in many spellings.
    return "aspi:" + CanonicalStateFolder(VrecStateFolder()) + ":" + where;
}

namespace {

std::string LockPath(const std::string& key, std::string* error) {
    const std::string folder = DriveLockFolder();
    if (folder.empty() || key.empty()) {
        if (error) *error = folder.empty() ? "no private folder for the drive lock" : "no drive";
        return {};
    }
    // A real device's key also carries its path, for the exclusive open; the
    // lock follows the number alone.
    std::string identity = key;
    if (key.rfind(kDevicePrefix, 0) == 0) identity = key.substr(0, key.find(':', key.find(':', 4) + 1));
    char name[40];
    std::snprintf(name, sizeof name, "/drive-%016llx.lock", static_cast<unsigned long long>(Fnv1a(identity)));
    return folder + name;
}

}  // namespace

bool DriveClaimHeldHere(const std::string& key) {
    std::lock_guard lock(gHeldMutex);
    const auto it = HeldHere().find(key);
    return it != HeldHere().end() && it->second.holder == ::getpid();
}

bool DriveClaimedElsewhere(const std::string& key) {
    if (key.empty() || DriveClaimHeldHere(key)) return false;
    const int fd = OpenLockFile(key, nullptr);
    if (fd < 0) return false;
    struct flock lock = WholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

DriveClaim::Result DriveClaim::Acquire(const std::string& key, std::string* error, std::uint32_t patienceMs) {
    constexpr std::uint32_t kStepMs = 20;
    for (std::uint32_t waited = 0;; waited += kStepMs) {
        const Result result = TryAcquire(key, error);
        // A claim of this process is not given up while this one waits.
        if (result != Result::Busy || waited >= patienceMs || DriveClaimHeldHere(key)) return result;
        Clock().SleepMs(kStepMs);
    }
}

DriveClaim::Result DriveClaim::TryAcquire(const std::string& key, std::string* error) {
    Release();
    if (DriveClaimHeldHere(key)) return Result::Busy;
    const int fd = OpenLockFile(key, error);
    if (fd < 0) return Result::Failed;
    // Locks of the open file, not of the process: a second claim of this
    // process conflicts too, and a check never releases the holder's lock.
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EAGAIN || why == EACCES) return Result::Busy;
        if (error) *error = LockPath(key, nullptr) + ": " + std::strerror(why);
        return Result::Failed;
    }
    if (key.rfind(kDevicePrefix, 0) == 0) {
        const std::string device = key.substr(key.find(':', key.find(':', 4) + 1) + 1);
        const int dev = ::open(device.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (dev < 0 && errno == EBUSY && !(::stat(device.c_str(), &st) == 0 && DeviceMounted(st.st_rdev))) {
            // Another program (a burner, a desktop service) holds it exclusively.
            ::close(fd);
            return Result::Busy;
        }
        deviceFd_ = dev;
    }
    fd_ = fd;
    key_ = key;
    std::lock_guard held(gHeldMutex);
    HeldClaim& entry = HeldHere()[key_];
    if (entry.holder != ::getpid()) entry = HeldClaim{0, ::getpid()};
    ++entry.count;
    return Result::Held;
}

void DriveClaim::Release() {
    if (fd_ < 0) return;
    {
        std::lock_guard held(gHeldMutex);
        auto it = HeldHere().find(key_);
        if (it != HeldHere().end() && --it->second.count <= 0) HeldHere().erase(it);
    }
    if (deviceFd_ >= 0) ::close(deviceFd_);
    deviceFd_ = -1;
    ::close(fd_);
    fd_ = -1;
    key_.clear();
}

}  // namespace corvana
