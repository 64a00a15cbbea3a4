// The state folder of the virtual drives: one sub-folder per drive, plus the
// settings every drive of the folder shares (time mode, asynchronous plugin).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vrec/DriveConfig.h"
#include "vrec/VirtualRecorder.h"
#include "vrec/VrecClock.h"

namespace corvana::vrec {

class Recorder;

enum class TimeMode { Instant, RealTime };

struct HostSettings {
    // Instant: nothing takes time, long operations last `longOpPolls` commands.
    // Real time: writes, blanking, formatting and closing take the time their speed implies.
    TimeMode time = TimeMode::Instant;
    std::uint32_t longOpPolls = 3;
    // The plugin answers SS_PENDING and completes requests from a worker thread.
    bool async = false;
    std::uint32_t asyncDelayMs = 0;
    // The most bytes one request may carry, as a host adapter's kernel limit:
    // the plugin's adapter inquiry answers it, and a larger READ or WRITE is
    // refused as the kernel refuses such an SG_IO.
    std::uint32_t maxTransferKib = kDefaultMaxTransferKib;
    static constexpr std::uint32_t kDefaultMaxTransferKib = 512;
    static constexpr std::uint32_t kMinMaxTransferKib = 4;
    static constexpr std::uint32_t kMaxMaxTransferKib = 16320;  // 00FF0000h bytes
};

struct HostOptions {
    VrecClock* clock = nullptr;  // nullptr: the system clock
};

class Host : public VirtualHost {
public:
    ~Host() override;
    // Opens or creates the folder (a new folder gets one default recorder with a
    // blank CD-R). Returns nullptr and `error` when that fails.
    static std::unique_ptr<Host> Create(const std::string& stateDir, const HostOptions& options = {},
                                        std::string* error = nullptr);
    // $CORVANA_VREC_DIR, else $XDG_DATA_HOME/corvana/vrec, else ~/.local/share/corvana/vrec.
    static std::string DefaultDir();

    std::size_t DriveCount() const override;
    VirtualDrive& Drive(std::size_t index) override;
    Recorder& RecorderAt(std::size_t index);
    // Adds a drive (default identity unless given); returns its index.
    std::size_t AddDrive(const DriveConfig& config, std::string* error = nullptr);

    const std::string& Dir() const { return dir_; }
    HostSettings Settings() const;
    bool SetSettings(const HostSettings& settings, std::string* error = nullptr);
    VrecClock& Clock() const { return *clock_; }

private:
    Host(std::string dir, VrecClock* clock);
    bool Initialise(std::string* error);
    void Rescan() const;
    std::string DrivePath(std::size_t index) const;

    std::string dir_;
    VrecClock* clock_;
    mutable std::recursive_mutex mutex_;  // the drives
    mutable std::mutex settingsMutex_;    // taken by drives while they run commands
    mutable std::vector<std::unique_ptr<Recorder>> drives_;
    mutable HostSettings settings_;
    mutable ino_t settingsIno_ = 0;
    mutable timespec settingsTime_{};
    mutable timespec dirTime_{};
};

}  // namespace corvana::vrec
