// Feeds a virtual DVD-R at 8x with WRITEs of 32 blocks at host rates below and
// above the write speed and reports the buffer underruns the drive counted.
// Simulated time by default (instant to run); --real uses the real clock for a
// short run at CD speed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Host.h"
#include "vrec/Recorder.h"

using namespace corvana::vrec;

namespace {

// Sends one command to the drive. The CDB is padded with zeros to the length its opcode implies:
// below 0x20 gives 6 bytes (0x00), 0xA0 and up gives 12 (0xB6, 0xBB), anything else gives 10
// (0x2A, 0x35, 0x55). Data only goes to the drive. When out is given, its bytes are sent. When out
// is absent or empty, a null pointer and zero length are passed.
ScsiReply Run(VirtualDrive& d, std::vector<std::uint8_t> cdb, std::vector<std::uint8_t>* out = nullptr) {
    cdb.resize(cdb[0] >= 0xA0 ? 12 : (cdb[0] < 0x20 ? 6 : 10), 0);
    std::vector<std::uint8_t> none;
    std::vector<std::uint8_t>& data = out ? *out : none;
    return d.Execute(cdb.data(), cdb.size(), out ? Direction::Out : Direction::None,
                     data.empty() ? nullptr : data.data(), static_cast<std::uint32_t>(data.size()));
}

// One run's result: the drive's own underrun counters, the WRITE commands issued (counting one
// that failed), and the time elapsed on the clock given to Feed.
struct Outcome {
    std::uint64_t underruns = 0;
    std::uint64_t fatal = 0;
    std::uint64_t writes = 0;
    double seconds = 0;
};

// Records one disc in a fresh host under a new temporary folder. The inner scope ends before
// remove_all, so the host is gone before its folder is deleted. realClock may be false only when
// clock is a ManualVrecClock, because the waits are then made through that cast.
Outcome Feed(VrecClock& clock, bool realClock, MediaKind kind, std::uint32_t speedKbs, double hostFactor, bool bufe,
             std::uint64_t megabytes) {
    char pattern[] = "/tmp/vrec-bench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    Outcome o;
    {
        auto host = Host::Create(dir + "/vrec", HostOptions{&clock});
        HostSettings s;
        s.time = TimeMode::RealTime;
        host->SetSettings(s);
        Recorder& r = host->RecorderAt(0);
        r.InsertBlank(kind);
        VirtualDrive& d = r;
        // TEST UNIT READY with no data; it takes the new disc's unit attention so that later
        // commands are not refused by it.
        Run(d, {0x00});  // the unit attention of the new disc
        // Write parameters: incremental for DVD-R, track at once for CD; BUFE as asked.
        std::vector<std::uint8_t> page(60, 0);
        page[8] = 0x05;
        page[9] = 0x32;
        bool dvd = kind != MediaKind::CdR;
        // Bit 0x40 turns BUFE on; the low bits pick the write type named in the comment above.
        page[10] = static_cast<std::uint8_t>((bufe ? 0x40 : 0) | (dvd ? 0x20 : 0x01));
        page[11] = static_cast<std::uint8_t>(dvd ? 0xE5 : 0xC4);
        page[12] = 8;
        page[13] = dvd ? 16 : 0;
        page[21] = dvd ? 16 : 0;
        page[22] = 0;
        page[23] = 150;
        Run(d, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60}, &page);
        Run(d, {0xBB, 0, 0xFF, 0xFF, static_cast<std::uint8_t>(speedKbs >> 8), static_cast<std::uint8_t>(speedKbs)});
        if (dvd) {
            std::vector<std::uint8_t> perf(28, 0);
            Put32(&perf[12], speedKbs);
            Put32(&perf[16], 1000);
            Put32(&perf[20], speedKbs);
            Put32(&perf[24], 1000);
            Run(d, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28}, &perf);
        }
        std::uint32_t blocks = dvd ? 32 : 27;
        std::vector<std::uint8_t> data(std::size_t(blocks) * 2048, 0x55);
        // The drive records user data at this rate; the host delivers hostFactor times that.
        double drain = dvd ? speedKbs * 1000.0 : speedKbs * 1000.0 * 2048 / 2352;
        // Microseconds between WRITEs. For DVD, 32 blocks are 65,536 bytes, so at 8x and factor
        // 1.0 the gap is 65536/11,080,000 s, about 5,915 µs. At factor 0.5 it doubles to about
        // 11,830 µs.
        double interval = double(data.size()) / (drain * hostFactor) * 1e6;
        // Counts whole writes only. 128 MiB / 65,536 gives 2048 DVD writes. 4 MiB / 55,296 gives
        // 75 CD writes.
        std::uint64_t total = megabytes * 1024 * 1024 / data.size();
        std::uint64_t start = clock.NowUs();
        std::uint64_t due = start;
        for (std::uint64_t i = 0; i < total; ++i) {
            // Writes are contiguous: write i starts at block i*blocks.
            std::uint32_t lba = static_cast<std::uint32_t>(i * blocks);
            // Each WRITE gets its own fresh copy of the pattern buffer.
            std::vector<std::uint8_t> copy = data;
            ScsiReply reply = Run(d,
                                  {0x2A, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8),
                                   std::uint8_t(lba), 0, 0, static_cast<std::uint8_t>(blocks)},
                                  &copy);
            ++o.writes;
            if (reply.status != 0) break;  // a loss of streaming ends the recording
            // The host needs `interval` to produce the next block.
            due += static_cast<std::uint64_t>(interval);
            std::uint64_t now = clock.NowUs();
            if (due > now) {
                if (realClock)
                    clock.SleepUs(due - now);
                else
                    static_cast<ManualVrecClock&>(clock).Advance(due - now);
            }
        }
        // SYNCHRONIZE CACHE lets the drive finish what it still holds before the time and counters
        // are read.
        Run(d, {0x35});
        o.seconds = double(clock.NowUs() - start) / 1e6;
        DriveState st = r.State();
        o.underruns = st.underruns;
        o.fatal = st.fatalUnderruns;
    }
    std::filesystem::remove_all(dir);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    bool real = argc > 1 && std::strcmp(argv[1], "--real") == 0;
    if (real) {
        std::printf("CD-R at 4x (706 kB/s), real clock, 4 MiB per run, BUFE on\n");
        std::printf("%-12s %10s %10s %10s\n", "host/disc", "seconds", "writes", "underruns");
        for (double f : {0.6, 1.5}) {
            Outcome o = Feed(SystemClock(), true, MediaKind::CdR, 706, f, true, 4);
            std::printf("%-12.2f %10.2f %10llu %10llu\n", f, o.seconds, (unsigned long long)o.writes,
                        (unsigned long long)o.underruns);
        }
        return 0;
    }
    std::printf("DVD-R at 8x (11080 kB/s), 2 MiB buffer, 128 MiB per run, simulated time\n");
    std::printf("%-12s %-6s %10s %10s %10s %10s\n", "host/disc", "BUFE", "seconds", "writes", "underruns", "fatal");
    for (bool bufe : {true, false}) {
        // Host rates on both sides of the disc's speed, from half to twice.
        for (double f : {0.5, 0.9, 0.99, 1.01, 1.1, 2.0}) {
            // Each run gets its own simulated clock, so one run's time does not carry into the
            // next.
            ManualVrecClock clock;
            Outcome o = Feed(clock, false, MediaKind::DvdR, 11080, f, bufe, 128);
            std::printf("%-12.2f %-6s %10.2f %10llu %10llu %10llu\n", f, bufe ? "on" : "off", o.seconds,
                        (unsigned long long)o.writes, (unsigned long long)o.underruns, (unsigned long long)o.fatal);
        }
    }
    return 0;
}
