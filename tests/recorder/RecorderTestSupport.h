// Fixtures of the recording component tests: the transport's pass-through
// layer runs over a system seam that hands every SG_IO to a virtual recorder
// of this process (instant mode), through a tap that keeps every command block
// with its outgoing data and lets a test change answers.
#pragma once

#include "recorder/Brisel.h"
#include "recorder/MainThreadInvoker.h"
#include "transport/EngineClock.h"
#include "transport/PassThroughSystem.h"
#include "transport/Transport.h"
#include "transport/TransportSeams.h"
#include "vrec/Host.h"
#include "vrec/Recorder.h"

#include <gtest/gtest.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeDrive.h"
#include "support/TempDir.h"

namespace corvana::testing {

using testsupport::CheckCondition;
using testsupport::FakeDrive;
using testsupport::SentCommand;

// One block device, sr0, whose SG_IO goes to the tap.
class VrecSystem : public PassThroughSystem {
public:
    vrec::VirtualDrive* drive = nullptr;
    std::atomic<int> listings{0};  // drive scans of the pass-through layer
    std::uint32_t queueLimit = 0;  // bytes the kernel takes in one SG_IO to sr0; 0: unknown
    std::atomic<unsigned> lastTimeoutMs{0};  // of the last SG_IO

    std::vector<std::string> ListDevices() override {
        ++listings;
        return {"sr0"};
    }
    bool ReadAddress(const std::string&, ScsiAddress& out) override {
        out = ScsiAddress{1, 0, 0, 0};
        return true;
    }
    std::uint32_t ReadMaxTransfer(const std::string& name) override { return name == "sr0" ? queueLimit : 0; }
    int Open(const std::string& name, int) override { return name == "sr0" ? 4242 : (errno = ENOENT, -1); }
    int Close(int) override { return 0; }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        if (fd != 4242) return errno = EBADF, -1;
        if (request != SG_IO) return errno = ENOTTY, -1;
        auto* hdr = static_cast<sg_io_hdr_t*>(arg);
        lastTimeoutMs = hdr->timeout;
        vrec::Direction dir = vrec::Direction::None;
        if (hdr->dxfer_direction == SG_DXFER_FROM_DEV) dir = vrec::Direction::In;
        if (hdr->dxfer_direction == SG_DXFER_TO_DEV) dir = vrec::Direction::Out;
        const vrec::ScsiReply reply =
            drive->Execute(hdr->cmdp, hdr->cmd_len, dir, static_cast<std::uint8_t*>(hdr->dxferp), hdr->dxfer_len);
        hdr->status = reply.status;
        hdr->masked_status = static_cast<unsigned char>(reply.status >> 1);
        hdr->host_status = reply.hostStatus;
        hdr->driver_status = reply.status == 0x02 ? 0x08 : 0;
        hdr->resid = static_cast<int>(hdr->dxfer_len - std::min(hdr->dxfer_len, reply.transferred));
        hdr->sb_len_wr = 0;
        if (reply.status == 0x02 && hdr->sbp != nullptr) {
            const unsigned n = std::min<unsigned>(hdr->mx_sb_len, sizeof reply.sense);
            std::memcpy(hdr->sbp, reply.sense, n);
            hdr->sb_len_wr = static_cast<unsigned char>(n);
        }
        return 0;
    }
};

using testsupport::TempDir;

// The engine clock of the tests: nothing waits, and a test may look at every
// sleep (a worker's progress, say).
class TestClock : public ManualClock {
public:
    std::function<void()> onSleep;
    void SleepMs(std::uint32_t ms) override {
        if (onSleep) onSleep();
        ManualClock::SleepMs(ms);
    }
};

struct TraceLine {
    std::string text;
    int type;
};

// A recording component on one virtual recorder (drive 0 of a fresh state
// folder), with the engine clock replaced so that no wait is real.
class RecorderFixture : public ::testing::Test {
protected:
    void SetUp() override { Start(vrec::DriveConfig{}); }

    // Builds the drive with the given identity and selects it.
    void Start(const vrec::DriveConfig& config) {
        Stop();
        std::string error;
        host_ = vrec::Host::Create(dir_.Path() + "/vrec" + std::to_string(++generation_), {}, &error);
        ASSERT_TRUE(host_) << error;
        vrec::HostSettings settings = host_->Settings();
        settings.time = vrec::TimeMode::Instant;
        settings.longOpPolls = 3;
        ASSERT_TRUE(host_->SetSettings(settings, &error)) << error;
        ASSERT_TRUE(Drive().Configure(config, &error)) << error;
        tap_.inner = &Drive();
        system_.drive = &tap_;
        SetPassThroughSystem(&system_);
        brisel_ = std::make_unique<TBrisel>();
        brisel_->OnDebugMessage = [this](TSCSIDevice*, const std::string& text, std::uint8_t type) {
            std::lock_guard lock(traceMutex_);
            trace_.push_back({text, type});
        };
        ASSERT_TRUE(brisel_->InitializeTransport(true, ""));
        ASSERT_FALSE(brisel_->DeviceList.empty());
        brisel_->SelectDevice(brisel_->DeviceList[0]);
        ASSERT_NE(brisel_->Adapter, kNoDevice);
        tap_.Clear();
    }

    void TearDown() override { Stop(); }

    void Stop() {
        brisel_.reset();
        ShutdownTransport();
        SetPassThroughSystem(nullptr);
        host_.reset();
    }

    void SetLongOpPolls(std::uint32_t polls) {
        vrec::HostSettings settings = host_->Settings();
        settings.longOpPolls = polls;
        ASSERT_TRUE(host_->SetSettings(settings));
    }

    void Insert(vrec::MediaKind kind, std::int32_t capacity = 0, bool sequential = false) {
        std::string error;
        ASSERT_TRUE(Drive().InsertBlank(kind, capacity, sequential, &error)) << error;
        // The first command after a disc change is a unit attention; swallow it.
        brisel_->TestUnitReady(5000);
        tap_.Clear();
    }

    void SetFaults(const vrec::Faults& faults) {
        std::string error;
        ASSERT_TRUE(Drive().SetFaults(faults, &error)) << error;
    }

    vrec::Recorder& Drive() { return host_->RecorderAt(0); }
    TBrisel& B() { return *brisel_; }
    FakeDrive& Tap() { return tap_; }

    std::vector<TraceLine> Trace() {
        std::lock_guard lock(traceMutex_);
        return trace_;
    }

    // Writes sectors of a recognisable pattern with 32-sector WRITEs.
    void WriteSectors(std::uint32_t lba, std::uint32_t sectors, std::uint32_t blockSectors = 32) {
        std::vector<std::uint8_t> block(blockSectors * 2048);
        for (std::uint32_t done = 0; done < sectors;) {
            const std::uint32_t n = std::min(blockSectors, sectors - done);
            std::fill(block.begin(), block.end(), static_cast<std::uint8_t>(lba + done));
            ASSERT_TRUE(B().WriteSectors(lba + done, static_cast<std::uint16_t>(n), block.data(), n * 2048))
                << "WRITE at " << lba + done << ": " << B().LastErrorText();
            done += n;
        }
    }

    // A primary volume descriptor at LBA 16 announcing a file system of `blocks`.
    void WriteVolumeDescriptor(std::uint32_t blocks, std::uint32_t at = 16) {
        std::vector<std::uint8_t> sectors(32 * 2048, 0);
        std::uint8_t* pvd = sectors.data() + (at % 32) * 2048;
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        for (int i = 0; i < 4; ++i) {
            pvd[80 + i] = static_cast<std::uint8_t>(blocks >> (8 * i));
            pvd[87 - i] = static_cast<std::uint8_t>(blocks >> (8 * i));
        }
        std::uint8_t* terminator = pvd + 2048;
        terminator[0] = 0xFF;
        std::memcpy(terminator + 1, "CD001", 5);
        ASSERT_TRUE(B().WriteSectors(at - at % 32, 32, sectors.data(), static_cast<std::uint32_t>(sectors.size())))
            << B().LastErrorText();
        ASSERT_TRUE(B().SynchronizeCache(30000, false));
    }

    // One session written the way the write engine does it: start address,
    // set-up, data, closing.
    void WriteSession(std::uint32_t sectors, bool finalize) {
        B().FinalizeDisc = finalize;
        B().ImageSectors = sectors;
        ASSERT_TRUE(B().GetNewSessionStart());
        const WriteSetupResult setup = B().RunWriteSetup();
        // CD-R/RW take 27-sector blocks; DVD media only whole 32-sector blocks.
        const bool cd = setup.mediaType == 2 || setup.mediaType == 3;
        const auto image = static_cast<std::uint32_t>(B().GetImageSectors());
        WriteSectors(B().SessionStart, cd ? image : (image + 31) / 32 * 32, cd ? 27 : 32);
        B().RunWriteClosing(setup, false);
    }

    TempDir dir_;
    TestClock clock_;
    ScopedClock scopedClock_{clock_};
    std::unique_ptr<vrec::Host> host_;
    FakeDrive tap_;
    VrecSystem system_;
    std::unique_ptr<TBrisel> brisel_;
    std::mutex traceMutex_;
    std::vector<TraceLine> trace_;
    int generation_ = 0;
};

}  // namespace corvana::testing
