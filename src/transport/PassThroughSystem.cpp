/*
 * Implements the system seam's real calls on two roots fixed at construction. Device names and
 * their sysfs attributes come from the block class root, and descriptors come from files under the
 * device root. ListDevices keeps entries named sr plus digits and orders them numerically.
 * ReadAddress and ReadMaxTransfer read one device's link and queue limits, and Open refuses a name
 * that is not a single path component before calling open(2).
 */
#include "transport/PassThroughSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace corvana {
namespace {

// At least one digit must follow the prefix and nothing else may: sr0 and sr12 pass, while sr,
// sr0a, sda, . and .. fail.
bool IsCdDeviceName(const std::string& name) {
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0) return false;
    return std::all_of(name.begin() + 2, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Splits "sr12" into ("sr", 12); a name without a trailing number gets -1.
std::pair<std::string, long> SplitTrailingNumber(const std::string& name) {
    std::size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
    // Capping the run at nine digits keeps the value below 10^9, so std::stol cannot throw; a name
    // with no digits, or with a longer run, keeps its whole text as the prefix.
    if (i == name.size() || name.size() - i > 9) return {name, -1};
    return {name.substr(0, i), std::stol(name.substr(i))};
}

// A positive whole number alone in a sysfs file; 0 when there is none.
std::uint64_t ReadSysfsNumber(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (!(in >> value)) return 0;
    return value;
}

}  // namespace

void SortDeviceNames(std::vector<std::string>& names) {
    // Pairs compare by prefix, then by number: sr9 gives (sr, 9) and sr10 gives (sr, 10), so sr9
    // comes first. Plain string order would put sr10 first. The sort is stable, so names with
    // equal keys, such as sr1 and sr01, keep their readdir order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return SplitTrailingNumber(a) < SplitTrailingNumber(b);
    });
}

std::vector<std::string> PassThroughSystem::ListDevices() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(blockClassDir_.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (IsCdDeviceName(entry->d_name)) names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    SortDeviceNames(names);
    return names;
}

bool PassThroughSystem::ReadAddress(const std::string& name, ScsiAddress& out) {
    // /sys/class/block/srN/device links to the SCSI device, named H:C:T:L.
    if (name.empty() || name.find('/') != std::string::npos) return false;
    const std::string link = blockClassDir_ + "/" + name + "/device";
    char target[4096];
    // readlink does not terminate the text, so one byte is kept free for the terminator. An n of
    // -1 or 0 covers a missing link and an empty target.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    std::string path(target);
    const std::size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    unsigned h, c, t, l;
    char tail;
    // The extra %c turns any text after the fourth number into a fifth conversion, so only exactly
    // four numbers pass: 2:0:1:0 gives host 2, channel 0, target 1, LUN 0.
    if (std::sscanf(last.c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &tail) != 4) return false;
    out = ScsiAddress{h, c, t, l};
    return true;
}

std::uint32_t PassThroughSystem::ReadMaxTransfer(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return 0;
    const std::string queue = blockClassDir_ + "/" + name + "/queue/";
    const std::uint64_t kib = ReadSysfsNumber(queue + "max_sectors_kb");
    const std::uint64_t segments = ReadSysfsNumber(queue + "max_segments");
    if (kib == 0 || segments == 0) return 0;
    // A user buffer is mapped page by page, one segment per page at worst.
    const std::uint64_t bytes = std::min(kib * 1024, segments * 4096);
    // With max_sectors_kb 512 and max_segments 64, the result is min(524288, 262144) = 262144
    // bytes.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
}

int PassThroughSystem::Open(const std::string& name, int flags) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return ::open((deviceDir_ + "/" + name).c_str(), flags);
}

int PassThroughSystem::Ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

int PassThroughSystem::Close(int fd) { return ::close(fd); }

PassThroughSystem& RealPassThroughSystem() {
    static PassThroughSystem real;
    return real;
}

}  // namespace corvana
