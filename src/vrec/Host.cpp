/*
 * Manages the state folder shared by the virtual drives. It creates the folder with a settings
 * file and a first drive, finds drive sub-folders by the state file inside each, and caches the
 * settings keyed on the file's inode and modification time. Changes to the folder are serialised
 * between processes by an exclusive `flock` on its lock file, and within one process by two
 * mutexes, one for the drive list and one for the settings.
 */
#include "vrec/Host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "vrec/Recorder.h"
#include "vrec/StateFile.h"

namespace corvana::vrec {
namespace {

constexpr const char* kSettingsHeader = "corvana-vrec-settings 1";

// Creates each prefix in turn, tolerating EEXIST: "/a//b" makes "/a/" then "/a/b/", skipping the
// empty part. An existing file also gives EEXIST, hence the final check that the path is a folder.
bool MakeDirs(const std::string& path, std::string* error) {
    std::string partial;
    std::stringstream in(path);
    std::string part;
    if (!path.empty() && path[0] == '/') partial = "/";
    while (std::getline(in, part, '/')) {
        if (part.empty()) continue;
        partial += part + "/";
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            if (error) *error = partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": not a folder";
        return false;
    }
    return true;
}

// Holds the exclusive lock for its scope, retrying when a signal interrupts the wait; if the lock
// file cannot be opened it holds nothing and its destructor does nothing.
class RootLock {
public:
    explicit RootLock(const std::string& dir) {
        fd_ = open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~RootLock() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }

private:
    int fd_ = -1;
};

std::string SerializeSettings(const HostSettings& s) {
    std::string out = std::string(kSettingsHeader) + "\n";
    out += std::string("time=") + (s.time == TimeMode::RealTime ? "realtime" : "instant") + "\n";
    out += "long-op-polls=" + std::to_string(s.longOpPolls) + "\n";
    out += std::string("async=") + (s.async ? "1" : "0") + "\n";
    out += "async-delay-ms=" + std::to_string(s.asyncDelayMs) + "\n";
    out += "max-transfer-kib=" + std::to_string(s.maxTransferKib) + "\n";
    return out;
}

// Starts from the defaults, skips lines without '=' such as the header, and ignores unknown keys;
// a transfer limit is clamped, so 2 becomes 4 and 20000 becomes 16320.
HostSettings ParseSettings(const std::string& text) {
    HostSettings s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        try {
            if (key == "time")
                s.time = value == "realtime" ? TimeMode::RealTime : TimeMode::Instant;
            else if (key == "long-op-polls")
                s.longOpPolls = static_cast<std::uint32_t>(std::stoul(value));
            else if (key == "async")
                s.async = value == "1" || value == "on";
            else if (key == "async-delay-ms")
                s.asyncDelayMs = static_cast<std::uint32_t>(std::stoul(value));
            else if (key == "max-transfer-kib")
                s.maxTransferKib = static_cast<std::uint32_t>(std::clamp<unsigned long>(
                    std::stoul(value), HostSettings::kMinMaxTransferKib, HostSettings::kMaxMaxTransferKib));
        } catch (const std::exception&) {
            // a damaged value keeps its default
        }
    }
    return s;
}

}  // namespace

std::unique_ptr<VirtualHost> VirtualHost::Open(const std::string& stateDir) { return Host::Create(stateDir); }

std::string Host::DefaultDir() {
    if (const char* d = std::getenv("CORVANA_VREC_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') return std::string(x) + "/corvana/vrec";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/corvana/vrec";
}

Host::Host(std::string dir, VrecClock* clock) : dir_(std::move(dir)), clock_(clock ? clock : &SystemClock()) {}

Host::~Host() = default;

std::unique_ptr<Host> Host::Create(const std::string& stateDir, const HostOptions& options, std::string* error) {
    std::string dir = stateDir.empty() ? DefaultDir() : stateDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::unique_ptr<Host> host(new Host(dir, options.clock));
    if (!host->Initialise(error)) return nullptr;
    return host;
}

bool Host::Initialise(std::string* error) {
    if (!MakeDirs(dir_, error)) return false;
    // Checking for and creating the missing settings and drive0 under the lock keeps two processes
    // starting at once from both creating them.
    RootLock lock(dir_);
    struct stat st {};
    if (stat((dir_ + "/settings").c_str(), &st) != 0 &&
        !WriteFileAtomically(dir_ + "/settings", SerializeSettings(HostSettings{}), true, error))
        return false;
    if (stat((DrivePath(0) + "/state").c_str(), &st) != 0 &&
        !Recorder::CreateFolder(DrivePath(0), DriveConfig{}, error))
        return false;
    Rescan();
    if (drives_.empty()) {
        if (error) *error = dir_ + ": no drive can be opened";
        return false;
    }
    return true;
}

std::string Host::DrivePath(std::size_t index) const { return dir_ + "/drive" + std::to_string(index); }

void Host::Rescan() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    struct stat st {};
    if (stat(dir_.c_str(), &st) == 0) {
        // The drive list only grows: when the folder's modification time is unchanged and drives
        // are known, nothing is scanned; otherwise only indices above the known ones are probed,
        // stopping at the first one without a state file. If the folder cannot be stat'ed, the
        // scan runs anyway.
        if (!drives_.empty() && st.st_mtim.tv_sec == dirTime_.tv_sec && st.st_mtim.tv_nsec == dirTime_.tv_nsec) return;
        dirTime_ = st.st_mtim;
    }
    for (std::size_t i = drives_.size();; ++i) {
        struct stat ds {};
        if (stat((DrivePath(i) + "/state").c_str(), &ds) != 0) break;
        // `Rescan` is const for the const callers, but each recorder keeps a non-const host.
        drives_.push_back(std::make_unique<Recorder>(const_cast<Host&>(*this), DrivePath(i)));
    }
}

std::size_t Host::DriveCount() const {
    Rescan();
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return drives_.size();
}

VirtualDrive& Host::Drive(std::size_t index) { return RecorderAt(index); }

Recorder& Host::RecorderAt(std::size_t index) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Only an index past the list triggers a rescan; if the drive still does not exist, `at`
    // throws `std::out_of_range`.
    if (index >= drives_.size()) Rescan();
    return *drives_.at(index);
}

std::size_t Host::AddDrive(const DriveConfig& config, std::string* error) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::size_t index = 0;
    {
        RootLock lock(dir_);
        struct stat st {};
        while (stat((DrivePath(index) + "/state").c_str(), &st) == 0) ++index;
        // On failure the index returned is the largest `size_t`, with `error` set.
        if (!Recorder::CreateFolder(DrivePath(index), config, error)) return static_cast<std::size_t>(-1);
    }
    // Clearing the remembered time forces the next `Rescan` to probe, even if the folder's
    // modification time did not visibly change.
    dirTime_ = timespec{};
    Rescan();
    return index;
}

HostSettings Host::Settings() const {
    std::lock_guard<std::mutex> guard(settingsMutex_);
    std::string path = dir_ + "/settings";
    struct stat st {};
    // Comparing the inode as well catches a replaced file whose time matches the old one; a
    // missing file, or text without the header, keeps the previously cached settings.
    if (stat(path.c_str(), &st) == 0 && (st.st_ino != settingsIno_ || st.st_mtim.tv_sec != settingsTime_.tv_sec ||
                                         st.st_mtim.tv_nsec != settingsTime_.tv_nsec)) {
        std::string text;
        if (ReadWholeFile(path, text) && text.rfind(kSettingsHeader, 0) == 0) {
            settings_ = ParseSettings(text);
            settingsIno_ = st.st_ino;
            settingsTime_ = st.st_mtim;
        }
    }
    HostSettings s = settings_;
    // The environment wins, so that one run can differ without touching the folder.
    if (const char* t = std::getenv("CORVANA_VREC_TIME"); t && *t)
        s.time = std::string(t) == "realtime" ? TimeMode::RealTime : TimeMode::Instant;
    if (const char* a = std::getenv("CORVANA_VREC_ASYNC"); a && *a)
        s.async = std::string(a) == "1" || std::string(a) == "on";
    return s;
}

bool Host::SetSettings(const HostSettings& settings, std::string* error) {
    std::lock_guard<std::mutex> guard(settingsMutex_);
    RootLock lock(dir_);
    if (!WriteFileAtomically(dir_ + "/settings", SerializeSettings(settings), true, error)) return false;
    // A zero inode makes the next `Settings` call reread the file it just wrote.
    settingsIno_ = 0;
    return true;
}

}  // namespace corvana::vrec
