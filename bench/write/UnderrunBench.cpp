// Writes a project of many small files to the virtual recorder in real-time
// mode at its highest speed (CD-R 52x, DVD+R 16x) with the default 4 MiB
// cache, and reports the buffer underruns the drive counted.
//   write_underrun_bench [--files N] [--media cd|dvd|both] [--dir DIR] [--cold]
// --cold drops the page cache first (root only), so that every source file
// is read from the disk while the recorder drains its buffer.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "isofs/SearchRecord.h"
#include "recorder/Brisel.h"
#include "recorder/BriselWrite.h"
#include "transport/PassThroughSystem.h"
#include "transport/Transport.h"
#include "transport/TransportSeams.h"
#include "vrec/Host.h"
#include "vrec/Recorder.h"

namespace fs = std::filesystem;
using namespace corvana;

namespace {

// One block device whose SG_IO goes to the in-process virtual recorder.
class VrecSystem : public PassThroughSystem {
public:
    // The drive must outlive this object, which keeps only a reference to it.
    explicit VrecSystem(vrec::VirtualDrive& drive) : drive_(drive) {}
    std::vector<std::string> ListDevices() override { return {"sr0"}; }
    bool ReadAddress(const std::string&, ScsiAddress& out) override {
        out = ScsiAddress{1, 0, 0, 0};
        return true;
    }
    // Only "sr0" opens, and it always gets the same made-up descriptor. Ioctl accepts only that
    // descriptor.
    int Open(const std::string& name, int) override { return name == "sr0" ? 4242 : -1; }
    int Close(int) override { return 0; }
    // Turns an SG_IO header into a call to the virtual drive and writes the reply back into the
    // header. It returns 0 once the command is dispatched, so SCSI errors reach the caller only
    // through status, sense and resid.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        if (fd != 4242 || request != SG_IO) return -1;
        auto* hdr = static_cast<sg_io_hdr_t*>(arg);
        vrec::Direction dir = vrec::Direction::None;
        if (hdr->dxfer_direction == SG_DXFER_FROM_DEV) dir = vrec::Direction::In;
        if (hdr->dxfer_direction == SG_DXFER_TO_DEV) dir = vrec::Direction::Out;
        const vrec::ScsiReply reply =
            drive_.Execute(hdr->cmdp, hdr->cmd_len, dir, static_cast<std::uint8_t*>(hdr->dxferp), hdr->dxfer_len);
        hdr->status = reply.status;
        // In SG_IO, masked_status is the status shifted right by one bit.
        hdr->masked_status = static_cast<unsigned char>(reply.status >> 1);
        hdr->host_status = reply.hostStatus;
        // When the status is CHECK CONDITION (0x02), driver_status gets 0x08, the flag that says
        // sense data is present.
        hdr->driver_status = reply.status == 0x02 ? 0x08 : 0;
        // resid is the requested length minus what moved. It is clamped at zero when the drive
        // reports more than was asked.
        hdr->resid = static_cast<int>(hdr->dxfer_len - std::min(hdr->dxfer_len, reply.transferred));
        hdr->sb_len_wr = 0;
        // Sense bytes are copied only for CHECK CONDITION. The copy is limited by both the
        // caller's buffer and the reply's sense array.
        if (reply.status == 0x02 && hdr->sbp) {
            const unsigned n = std::min<unsigned>(hdr->mx_sb_len, sizeof reply.sense);
            std::memcpy(hdr->sbp, reply.sense, n);
            hdr->sb_len_wr = static_cast<unsigned char>(n);
        }
        return 0;
    }

private:
    vrec::VirtualDrive& drive_;
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// 100 folders of small files (1 byte to 8 KiB), made once and kept.
std::vector<std::string> MakeSources(const std::string& dir, int count) {
    std::vector<std::string> paths;
    // A fixed seed gives the same contents and sizes on every run. random() is drawn for each file
    // before the existence check, so the sequence does not shift when files are skipped. The
    // existing files then match by size and are not rewritten.
    std::mt19937 random(7);
    std::vector<char> data(8192);
    for (auto& c : data) c = static_cast<char>(random());
    for (int i = 0; i < count; ++i) {
        const std::string folder = dir + "/d" + std::to_string(i % 100);
        const std::string path = folder + "/f" + std::to_string(i) + ".dat";
        const std::size_t size = 1 + random() % 8192;
        if (!fs::exists(path) || fs::file_size(path) != size) {
            fs::create_directories(folder);
            std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
        }
        paths.push_back(path);
    }
    return paths;
}

struct Result {
    std::string error;
    double seconds = 0, cpu = 0;
    std::int64_t sectors = 0;
    std::uint64_t underruns = 0, fatal = 0;
};

// Records sources to a new virtual disc at top speed, through the normal transport. Steps run in a
// fixed order: set up the drive, route SG_IO to it, do the write, shut down the transport, unhook
// the pass-through system, then read the drive's counters. The pass-through system lives on this
// stack, so it is unhooked before it goes away.
Result Burn(const std::string& stateDir, vrec::MediaKind kind, const std::vector<std::string>& sources, bool cold) {
    Result result;
    std::string error;
    auto host = vrec::Host::Create(stateDir, {}, &error);
    if (!host) {
        result.error = error;
        return result;
    }
    vrec::HostSettings settings = host->Settings();
    settings.time = vrec::TimeMode::RealTime;
    host->SetSettings(settings);
    vrec::Recorder& drive = host->RecorderAt(0);
    vrec::DriveConfig config;
    // CD write speeds in kB/s, fastest first; 9173 kB/s is 52x at 176.4 kB/s per 1x.
    config.cdWriteSpeeds = {9173, 8467, 7056, 5645, 4234, 2822, 1764, 706};  // 52x first
    config.cdReadMax = 9173;
    drive.Configure(config);
    drive.InsertBlank(kind);

    VrecSystem system(drive);
    SetPassThroughSystem(&system);
    {
        // TBrisel is destroyed at the end of this scope, before ShutdownTransport runs.
        TBrisel brisel;
        brisel.InitializeTransport(true, "");
        brisel.SelectDevice(brisel.DeviceList.at(0));
        brisel.TestUnitReady(5000);  // the new disc's unit attention
        brisel.ResetImageTree(600000, 20000);
        brisel.WritePostGap = true;
        // Folders are made when first needed, one for each i % 100, mirroring the source layout.
        std::vector<DirEntry*> folders(100, nullptr);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            DirEntry*& folder = folders[i % 100];
            if (!folder) folder = brisel.Tree().AddFolder(brisel.Tree().RootDir(), "d" + std::to_string(i % 100), 0x10);
            SearchRecord record;
            MakeSearchRecord(sources[i], record);
            brisel.Tree().AddFile(folder, record, 0, sources[i]);
        }
        brisel.SetWriteSpeed(0xFFFF);  // the highest the disc allows
        if (cold) {
            sync();
            // Writing 3 drops clean page-cache pages and cached dentries and inodes. sync first
            // writes dirty pages, so they can be dropped too. Without root the write fails and is
            // not reported.
            std::ofstream("/proc/sys/vm/drop_caches") << "3";
        }
        std::atomic<bool> done{false};
        brisel.OnWriteDone = [&](TBrisel*, const std::string& text) {
            result.error = text;
            done = true;
        };
        const double t0 = Now(), c0 = CpuSeconds();
        // Only a write that started is waited for. Otherwise the error stays empty and the time
        // covers only the failed start.
        if (WriteOperations::WriteProjectToDisc(brisel)) {
            while (!done.load()) usleep(20000);
            brisel.Operation().Engine.join();
        }
        result.seconds = Now() - t0;
        result.cpu = CpuSeconds() - c0;
        result.sectors = brisel.ImageSectors;
    }
    ShutdownTransport();
    SetPassThroughSystem(nullptr);
    // The host is still alive here, so the drive's counters can be read after the transport is
    // gone.
    const vrec::DriveState state = drive.State();
    result.underruns = state.underruns;
    result.fatal = state.fatalUnderruns;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = (fs::temp_directory_path() / "corvana-underrun-bench").string();
    int files = 100000;
    std::string media = "both";
    bool cold = false;
    // --cold takes no value. The other keys consume the next argument only when one exists.
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--cold")
            cold = true;
        else if (i + 1 < argc && key == "--dir")
            dir = argv[++i];
        else if (i + 1 < argc && key == "--files")
            files = std::atoi(argv[++i]);
        else if (i + 1 < argc && key == "--media")
            media = argv[++i];
    }
    std::printf("making %d source files in %s ...\n", files, dir.c_str());
    const auto sources = MakeSources(dir + "/src", files);

    std::printf("%-8s %8s %9s %9s %9s %10s %6s\n", "medium", "MB", "seconds", "MB/s", "cpu s", "underruns", "fatal");
    int failures = 0;
    for (const auto& [name, kind] :
         {std::pair{"CD-R", vrec::MediaKind::CdR}, std::pair{"DVD+R", vrec::MediaKind::DvdPlusR}}) {
        // --media selects "cd" or "dvd"; any value other than these or "both" runs neither.
        if (media != "both" && media != (kind == vrec::MediaKind::CdR ? "cd" : "dvd")) continue;
        const std::string state = dir + "/vrec-" + name;
        // The state folder is removed before and after, so each burn starts with new host state.
        fs::remove_all(state);
        const Result r = Burn(state, kind, sources, cold);
        fs::remove_all(state);
        // Megabytes of user data: 2048 bytes per sector, with MB as 1e6 bytes.
        const double mb = r.sectors * 2048.0 / 1e6;
        std::printf("%-8s %8.1f %9.1f %9.2f %9.2f %10llu %6llu  %s\n", name, mb, r.seconds, mb / r.seconds, r.cpu,
                    static_cast<unsigned long long>(r.underruns), static_cast<unsigned long long>(r.fatal),
                    r.error.empty() ? "ok" : r.error.c_str());
        // A medium fails on a write error or on any underrun. The exit status is 1 if any medium
        // failed.
        if (!r.error.empty() || r.underruns) ++failures;
    }
    return failures ? 1 : 0;
}
