// A scripted recording component for the write engine's own tests: a disc
// kept as a map of sectors, the real image tree and layout, a command log,
// and hooks that make a WRITE fail the way a drive would.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "recorder/CacheThread.h"
#include "recorder/FileTableSources.h"
#include "recorder/WriteEngineHost.h"
#include "transport/EngineClock.h"

namespace corvana::test {

// How one WRITE ends.
struct WriteOutcome {
    // A default-constructed outcome is a successful write. After each WRITE, busy, asc, text and
    // lost are copied into the host's state, where TargetBusy, LastSenseCode, LastErrorText and
    // LastTransportFailed report them until the next WRITE.
    bool ok = true;
    bool busy = false;
    std::uint8_t asc = 0;
    std::string text;
    bool lost = false;  // the drive never answered (LastTransportFailed)
};

class FakeHost : public WriteEngineHost {
public:
    // Tree is declared before layout and sources_, so it is built before both are constructed over
    // it. The fixed Now makes two builds of the image head byte-identical, which lets a test
    // rebuild the expected session after the write.
    FakeHost() : layout(tree), sources_(tree) {
        tree.ResetImageTree(65535, 8191);
        layout.Now = [] { return 38000.5; };
    }
    // Joining here keeps a test that never called WaitDone from destroying a still-joinable
    // std::thread, which would call std::terminate.
    ~FakeHost() override { JoinEngine(); }

    // ---- Scripting --------------------------------------------------------
    std::uint8_t mediaType = 11;
    // Returned by RunWriteSetup.
    bool bufferCapacityWorks = true;  // at set-up
    // Returned by every ReadBufferCapacity.
    bool bufferReadsWork = true;      // while writing
    // Only with media type 10 does false make WriteSectors fail with asc 0x30 and ReadSectors
    // fail; FormatBlankDvdPlusRw sets it back to true.
    bool formatted = true;            // a blank DVD+RW is not
    // Passed to ComputeLayout only by BuildImageForDisc; BuildImageForFile always starts at 0.
    std::uint32_t nextSessionStart = 0;
    // Also chooses PreparationError: false gives "prepare failed", true gives layoutError.
    bool prepareWorks = true;           // FORMAT UNIT of a DVD-RW
    std::string layoutError;            // not empty: BuildImageForDisc fails with it
    // Compared with the first sector of a READ only; 0 lets every read work.
    std::uint32_t unreadableBelow = 0;  // a READ touching a sector below it fails
    // Example: {true, false} makes the first flush work, the second fail, and every later one work
    // again.
    std::vector<bool> syncWorks;        // one answer per SYNCHRONIZE CACHE, in order; past the end: true
    // Called for every WRITE before it is applied (index counts from 0).
    std::function<WriteOutcome(std::uint32_t lba, std::uint32_t count, int index)> onWrite;

    // ---- What happened ----------------------------------------------------
    struct Write {
        std::uint32_t lba, count;
        // Failed WRITEs are recorded too, with ok false.
        bool ok;
    };
    // Returns a copy taken under m_, so a test can read it while the engine thread is still
    // appending.
    std::vector<Write> Writes() {
        std::lock_guard g(m_);
        return writes_;
    }
    std::vector<std::string> Calls() {
        std::lock_guard g(m_);
        return calls_;
    }
    int DoneCount() const { return doneCount_.load(); }
    std::string DoneText() {
        std::lock_guard g(m_);
        return doneText_;
    }
    bool DoneOnEngineThread() const { return doneOnEngine_.load(); }
    // Sectors never written come back as zeros; the result is always sectors * 2048 bytes.
    std::vector<std::uint8_t> DiscBytes(std::uint32_t lba, std::uint32_t sectors) {
        std::lock_guard g(m_);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(sectors) * 2048, 0);
        for (std::uint32_t i = 0; i < sectors; ++i) {
            auto it = disc_.find(lba + i);
            if (it != disc_.end()) std::copy(it->second.begin(), it->second.end(), out.begin() + i * 2048);
        }
        return out;
    }
    // The highest value ever passed to SetBytesWritten, so it survives any later lower value.
    std::int64_t MaxBytesWritten() const { return maxBytes_.load(); }
    // Keeps the last non-empty path, while CurrentFile shows the latest value, which is empty once
    // the engine clears it.
    std::string LastCurrentFileSeen() {
        std::lock_guard g(m_);
        return lastFileSeen_;
    }
    std::string CurrentFile() {
        std::lock_guard g(m_);
        return currentFile_;
    }

    // Waits (on the engine clock) for OnWriteDone, then for the engine thread.
    void WaitDone() {
        while (doneCount_.load() == 0) Clock().SleepMs(10);
        // Joining after the callback means every write and log entry of the engine thread is in
        // place before the test reads them.
        JoinEngine();
    }
    // The joinable check lets WaitDone, StartEngineThread and the destructor all call this safely
    // more than once.
    void JoinEngine() {
        if (engine_.joinable()) engine_.join();
    }

    // ---- WriteEngineHost ---------------------------------------------------
    void LockAccess() override { lock_.lock(); }
    // Lock_ is recursive, so the same thread may take LockAccess again while already holding it.
    void UnlockAccess() override { lock_.unlock(); }

    // The index is taken under m_, then m_ is released before onWrite runs, so a script can call
    // Writes() or other locking members without deadlocking.
    bool WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                      std::uint32_t length) override {
        int index;
        {
            std::lock_guard g(m_);
            index = writeIndex_++;
        }
        WriteOutcome outcome;
        // This check runs before the script, so an unformatted DVD+RW fails its first WRITE
        // whatever onWrite says; only after FormatBlankDvdPlusRw does onWrite decide.
        if (!formatted && mediaType == 10) {
            outcome = {false, false, 0x30, "MEDIUM NOT FORMATTED"};
        } else if (onWrite) {
            outcome = onWrite(lba, count, index);
        }
        std::lock_guard g(m_);
        // Recorded before the ok check, so failed WRITEs show in Writes() too.
        writes_.push_back({lba, count, outcome.ok});
        // Every WRITE overwrites the sense state, and a success clears it, so it always describes
        // the latest WRITE.
        busy_ = outcome.busy;
        lost_ = outcome.lost;
        asc_ = outcome.asc;
        errorText_ = outcome.text;
        // A failed WRITE leaves disc_ untouched.
        if (!outcome.ok) return false;
        EXPECT_EQ(length, count * 2048u);
        for (std::uint32_t i = 0; i < count; ++i) {
            // A new map entry is a value-initialized array of zeros, which the copy then fills
            // completely.
            auto& sector = disc_[lba + i];
            std::copy(buffer + i * 2048, buffer + (i + 1) * 2048, sector.begin());
        }
        return true;
    }
    // Log takes m_ itself; calling it before the lock_guard avoids locking the non-recursive mutex
    // twice.
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, std::uint32_t length) override {
        Log("read " + std::to_string(lba) + "+" + std::to_string(count));
        std::lock_guard g(m_);
        // An unformatted DVD+RW fails reads just as it fails writes.
        if (!formatted && mediaType == 10) return false;
        if (lba < unreadableBelow) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto it = disc_.find(lba + i);
            if (it == disc_.end())
                std::fill(buffer + i * 2048, buffer + (i + 1) * 2048, 0);
            else
                std::copy(it->second.begin(), it->second.end(), buffer + i * 2048);
        }
        return true;
    }
    // The timeout goes into the log, so tests can look for an entry such as "sync 1800000".
    bool SynchronizeCache(std::uint32_t timeoutMs, bool immediate) override {
        Log("sync " + std::to_string(timeoutMs) + (immediate ? " immed" : ""));
        std::lock_guard g(m_);
        // The post-increment makes n the zero-based index of this flush.
        const std::size_t n = syncs_++;
        return n >= syncWorks.size() || syncWorks[n];
    }
    bool ReadBufferCapacity() override {
        // Logged so tests can count buffer reads.
        Log("rbc");
        return bufferReadsWork;
    }
    // This is the live scripted value; OperationMediaType returns the value captured at set-up.
    std::uint8_t GetMediaType() override { return mediaType; }
    bool TargetBusy() override {
        std::lock_guard g(m_);
        return busy_;
    }
    // Sense key and qualifier are always 0; only asc is scripted.
    mmc::SenseCode LastSenseCode() override {
        std::lock_guard g(m_);
        return {0, asc_, 0};
    }
    bool LastTransportFailed() override {
        std::lock_guard g(m_);
        return lost_;
    }
    std::string LastErrorText() override {
        std::lock_guard g(m_);
        return errorText_;
    }
    void SetFirstFailureLogged() override {}
    void SetCloseAfterCommand(bool on) override { Log(on ? "close-after-command" : "keep-open"); }
    void SetExclusive(bool on) override { Log(on ? "exclusive" : "shared"); }

    // OperationMediaType returns 0 until this runs.
    bool RunWriteSetup() override {
        Log("setup");
        operationMedia_ = mediaType;
        return bufferCapacityWorks;
    }
    // Besides logging which ending was chosen, it records whether it ran on the thread whose id
    // StartEngineThread stored.
    void RunClosingSequence(bool errorSet) override {
        Log(errorSet ? "flush-only" : "flush-and-close");
        // The sequence raises OnFinalizingTrack on the engine's thread.
        finalizingOnEngine_ = std::this_thread::get_id() == engineId_.load();
    }
    // Setting formatted lets the next WRITE reach onWrite.
    void FormatBlankDvdPlusRw() override {
        Log("format dvd+rw");
        formatted = true;
    }
    // The hook runs before the result is returned, so a test can request a cancel while the disc
    // formats.
    bool PrepareRewritableDvd() override {
        Log("prepare dvd-rw");
        if (onPrepareDvdRw) onPrepareDvdRw();
        return prepareWorks;
    }
    std::function<void()> onPrepareDvdRw;
    std::string PreparationError() override { return prepareWorks ? layoutError : "prepare failed"; }
    // The step is stored under m_, but onStep is called after m_ is released, so the hook may set
    // the cancel flag or call Steps().
    void SetOperationStep(const std::string& text) override {
        {
            std::lock_guard g(m_);
            steps_.push_back(text);
        }
        if (onStep) onStep(text);
    }
    std::function<void(const std::string&)> onStep;
    std::vector<std::string> Steps() {
        std::lock_guard g(m_);
        return steps_;
    }

    // A non-empty layoutError fails before any layout work. Otherwise the session start and sector
    // count are copied into atomics that other threads read.
    bool BuildImageForDisc() override {
        Log("layout disc");
        if (!layoutError.empty()) return false;
        layout.ComputeLayout(0, settings, nextSessionStart);
        layout.BuildImageHead(0);
        sessionStart_ = layout.SessionStart;
        imageSectors_ = layout.ImageSectors;
        return true;
    }
    // File mode never fails, and the session start is forced to 0.
    bool BuildImageForFile() override {
        Log("layout file");
        layout.ComputeLayout(1, settings);
        layout.BuildImageHead(1);
        sessionStart_ = 0;
        imageSectors_ = layout.ImageSectors;
        return true;
    }
    // Returns the layout's own vector, not a copy, so changes the engine makes to the head show in
    // layout.ImageHead.
    std::vector<std::uint8_t>* ImageHead() override { return &layout.ImageHead; }
    const std::uint8_t* DescriptorCopy() override { return layout.DescriptorCopy.data(); }
    std::size_t DescriptorCopyLength() override { return layout.DescriptorCopyLength; }
    const CacheSourceList& FileSources() override { return sources_; }

    std::uint32_t CacheSize() override { return cacheSize; }
    bool WritePostGap() override { return writePostGap; }
    bool Bootable() override { return layout.Bootable; }
    std::string BootImagePath() override { return layout.BootImagePath; }
    std::uint32_t BootImageSectors() override { return layout.BootImageSectors; }
    std::string ISOFileName() override { return isoFileName_; }
    void SetISOFileName(const std::string& name) override { isoFileName_ = name; }
    std::uint32_t SessionStart() override { return sessionStart_.load(); }
    void SetSessionStart(std::uint32_t lba) override { sessionStart_ = lba; }
    std::int64_t ImageSectors() override { return imageSectors_.load(); }
    void SetImageSectors(std::int64_t sectors) override { imageSectors_ = sectors; }
    // With the post gap, a short image reports at least 300 sectors: 152 gives 300 and 400 stays
    // 400. Without it, 152 stays 152. ImageSectors gives the raw count.
    std::int64_t GetImageSectors() override {
        const std::int64_t s = imageSectors_.load();
        return (writePostGap && s < 300) ? 300 : s;
    }

    // Keeps the largest value seen, so a test can check the full size was reached.
    void SetBytesWritten(std::int64_t bytes) override {
        bytesWritten_ = bytes;
        if (bytes > maxBytes_.load()) maxBytes_ = bytes;
    }
    std::int64_t BytesWritten() override { return bytesWritten_.load(); }
    void SetCurrentFile(const std::string& path) override {
        std::lock_guard g(m_);
        currentFile_ = path;
        if (!path.empty()) lastFileSeen_ = path;
    }

    // A reference into the host: tests set it directly and nothing here clears it.
    std::atomic<bool>& CancelRequest() override { return cancel_; }
    std::uint8_t OperationMediaType() override { return operationMedia_.load(); }
    // Only the pointer is handed out; ownership stays in cache_.
    TCacheThread* OperationCache() override { return cache_.get(); }
    void SetOperationCache(std::unique_ptr<TCacheThread> cache) override { cache_ = std::move(cache); }
    // Joining first keeps engine_ from being assigned while still joinable. engineId_ is set
    // inside the new thread, so it holds the default id until body begins.
    void StartEngineThread(std::function<void()> body) override {
        JoinEngine();
        Log("engine");
        engine_ = std::thread([this, body] {
            engineId_ = std::this_thread::get_id();
            body();
        });
    }
    // The text is set before doneCount_ is bumped, so a waiter that sees a nonzero count finds the
    // final text. doneOnEngine_ is true only when the caller claims the engine thread and the
    // calling thread's id matches the stored one.
    void RaiseWriteDone(const std::string& error, bool fromEngineThread) override {
        {
            std::lock_guard g(m_);
            doneText_ = error;
            calls_.push_back("done");
        }
        doneOnEngine_ = fromEngineThread && std::this_thread::get_id() == engineId_.load();
        ++doneCount_;
    }

    bool FinalizingOnEngineThread() const { return finalizingOnEngine_.load(); }

    // Public parts the tests fill.
    ImageTree tree;
    ImageLayout layout;
    VolumeSettings settings;
    std::uint32_t cacheSize = 4194304;
    bool writePostGap = false;

private:
    // Takes m_, so it must never be called while m_ is held.
    void Log(const std::string& call) {
        std::lock_guard g(m_);
        calls_.push_back(call);
    }

    FileTableSources sources_;
    std::recursive_mutex lock_;
    // Guards the disc, the logs, the sense state and the strings, but not lock_, which only serves
    // LockAccess.
    std::mutex m_;
    // Sparse: keyed by LBA, one entry per sector ever written.
    std::map<std::uint32_t, std::array<std::uint8_t, 2048>> disc_;
    std::vector<Write> writes_;
    std::vector<std::string> calls_;
    std::vector<std::string> steps_;
    // Counts every WRITE, including failed ones and those a test sends directly before the engine
    // starts.
    int writeIndex_ = 0;
    std::size_t syncs_ = 0;
    bool busy_ = false;
    bool lost_ = false;
    std::uint8_t asc_ = 0;
    std::string errorText_;
    std::string currentFile_, lastFileSeen_;
    std::string isoFileName_;
    std::string doneText_;
    std::atomic<int> doneCount_{0};
    std::atomic<bool> doneOnEngine_{false};
    std::atomic<bool> finalizingOnEngine_{false};
    std::atomic<std::uint32_t> sessionStart_{0};
    std::atomic<std::int64_t> imageSectors_{0};
    std::atomic<std::int64_t> bytesWritten_{0};
    std::atomic<std::int64_t> maxBytes_{0};
    std::atomic<std::uint8_t> operationMedia_{0};
    std::atomic<bool> cancel_{false};
    std::unique_ptr<TCacheThread> cache_;
    std::thread engine_;
    // Holds the default id until the engine thread starts.
    std::atomic<std::thread::id> engineId_{};
};

}  // namespace corvana::test
