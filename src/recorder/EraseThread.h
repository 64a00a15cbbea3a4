// The thread that follows a blanking to its end: it waits for the drive,
// keeps a percentage for the progress display, puts the drive back into a
// usable state and delivers OnEraseDone in the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace corvana {

class TBrisel;

class TEraseThread {
public:
    TEraseThread(TBrisel& device, std::uint8_t mediaType, std::uint8_t blankingType, std::uint16_t estimatedTime);
    ~TEraseThread();
    TEraseThread(const TEraseThread&) = delete;
    TEraseThread& operator=(const TEraseThread&) = delete;

    void Start();
    // Waits for the thread to end (not from the thread itself).
    void Join();
    bool IsCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

    // Expected duration in progress units for a media type code and blanking type.
    static std::uint16_t EstimateTime(std::uint8_t mediaType, std::uint8_t blankingType);

    // Percent done, 0 to 100; read by the progress display while the thread runs.
    std::atomic<int> Progress{0};
    const std::uint16_t EstimatedTime;
    // The blanking did not end with a ready, blank disc.
    bool WithError = false;

private:
    void Execute();
    void Update(double t);
    bool WaitForDvdRwBlank(double& t);
    bool OverwriteDvdPlusRw(double& t);
    // Quick blanking of DVD-RAM: zeros over the start; false when a WRITE or
    // the flush is refused.
    bool OverwriteDvdRamStart();
    void WaitForDrive(double& t);
    void RestoreDrive();
    bool DriveReady();

    TBrisel& device_;
    const std::uint8_t mediaType_;
    const std::uint8_t blankingType_;
    std::thread thread_;
};

}  // namespace corvana
