#include "transport/DriveClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvana {
namespace {

// A folder only this user can change, or empty.
std::string PrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    // Never a link or someone else's folder in a shared place.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    return path;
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
    if (TransportName() == kPassThroughName) {
        const std::string device = GetDriveLetter(address);
        return device.empty() ? std::string() : "sg:" + device;
    }
    char where[32];
    std::snprintf(where, sizeof where, "%u.%u.%u", address.Adapter, address.Target, address.Lun);
    std::string key = "aspi:" + TransportLibraryPath() + ":" + where;
    // The virtual recorder's plugin keeps its drives in a folder the
    // environment chooses: programs with different folders share no drive.
    for (const char* name : {"CORVANA_VREC_DIR", "XDG_DATA_HOME"}) {
        const char* value = std::getenv(name);
        key += std::string(":") + (value ? value : "");
    }
    return key;
}

DriveClaim::Result DriveClaim::Acquire(const std::string& key, std::string* error) {
    Release();
    const std::string folder = DriveLockFolder();
    if (folder.empty() || key.empty()) {
        if (error) *error = folder.empty() ? "no private folder for the drive lock" : "no drive";
        return Result::Failed;
    }
    char name[40];
    std::snprintf(name, sizeof name, "/drive-%016llx.lock", static_cast<unsigned long long>(Fnv1a(key)));
    const std::string path = folder + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) return Result::Busy;
        if (error) *error = path + ": " + std::strerror(why);
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Held;
}

void DriveClaim::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace corvana
