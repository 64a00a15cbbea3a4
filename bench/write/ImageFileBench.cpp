// Writes a project of large files into an image file and, side by side in
// the same run, copies the same source bytes into one file with cat on the
// same disk. Prints both throughputs, their ratio and the CPU time used.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "isofs/SearchRecord.h"
#include "recorder/Brisel.h"
#include "recorder/BriselWrite.h"
#include "transport/EngineClock.h"

namespace fs = std::filesystem;
using namespace corvana;

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// User plus system CPU seconds, for this process or for its waited-for children, depending on who.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Fills the file 1 MiB at a time (131,072 words of 8 bytes) with xorshift output. Different seeds
// give different contents. The last write is cut short when bytes is not a multiple of 1 MiB; 512
// MiB takes exactly 512 full blocks.
void MakeFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t done = 0; done < bytes;) {
        for (auto& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        const std::uint64_t n = std::min<std::uint64_t>(bytes - done, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

struct Timing {
    double seconds = 0;
    double cpu = 0;
    std::uint64_t bytes = 0;
};

// Times cat copying every source into out, in a child process. Only children that have been waited
// for count under RUSAGE_CHILDREN. So the difference taken after waitpid is cat's CPU time alone.
// The exit status is not checked; the byte count comes from the size of out.
Timing RunCat(const std::vector<std::string>& files, const std::string& out) {
    sync();  // each side starts without the other's dirty pages
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const double t0 = Now();
    // Flushing before fork keeps text still buffered in this process from being written a second
    // time by the child.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("cat"));
        for (const auto& f : files) argv.push_back(const_cast<char*>(f.c_str()));
        argv.push_back(nullptr);
        // cat writes to stdout, so stdout is reopened onto the output file. _exit leaves without
        // running this process's exit handlers or flushing its buffers.
        if (!freopen(out.c_str(), "w", stdout)) _exit(127);
        execvp("cat", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Timing t;
    t.seconds = Now() - t0;
    t.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    t.bytes = fs::file_size(out);
    return t;
}

// Starts the image write and waits for OnWriteDone. An empty error means success, as main checks.
// The write runs on the engine thread. The error text is stored before done is set, so it is
// complete once done reads true. The join then makes sure the thread has ended before the next
// round.
Timing RunCorvana(TBrisel& brisel, const std::string& out, std::string& error) {
    std::atomic<bool> done{false};
    brisel.OnWriteDone = [&](TBrisel*, const std::string& text) {
        error = text;
        done = true;
    };
    sync();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const double t0 = Now();
    WriteOperations::WriteProjectToImageFile(brisel, out);
    while (!done.load()) Clock().SleepMs(2);
    if (brisel.Operation().Engine.joinable()) brisel.Operation().Engine.join();
    Timing t;
    t.seconds = Now() - t0;
    t.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    t.bytes = fs::file_size(out);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = (fs::temp_directory_path() / "corvana-write-bench").string();
    int files = 4;
    std::uint64_t mib = 512;
    int rounds = 3;
    // Options come in key and value pairs. A trailing key without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir")
            dir = argv[i + 1];
        else if (key == "--files")
            files = std::atoi(argv[i + 1]);
        else if (key == "--mib")
            mib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (key == "--rounds")
            rounds = std::atoi(argv[i + 1]);
    }
    fs::create_directories(dir);
    std::vector<std::string> sources;
    for (int i = 0; i < files; ++i) {
        const std::string path = dir + "/source" + std::to_string(i) + ".bin";
        // Sources of the right size are kept from earlier runs. The defaults make 4 files of 512
        // MiB, 2 GiB in all.
        if (!fs::exists(path) || fs::file_size(path) != mib << 20) MakeFile(path, mib << 20, i + 1);
        sources.push_back(path);
    }

    TBrisel brisel;
    brisel.ResetImageTree(600000, 20000);
    brisel.WritePostGap = false;
    for (const auto& path : sources) {
        SearchRecord record;
        MakeSearchRecord(path, record);
        // Every source is a file directly in the image's root folder.
        brisel.Tree().AddFile(brisel.Tree().RootDir(), record, 0, path);
    }

    std::printf("%d files x %llu MiB in %s, %d rounds\n", files, static_cast<unsigned long long>(mib), dir.c_str(),
                rounds);
    std::printf("%-8s %10s %10s %8s\n", "round", "cat MB/s", "ours MB/s", "ratio");
    double catTotal = 0, oursTotal = 0, catCpu = 0, oursCpu = 0;
    std::uint64_t catBytes = 0, oursBytes = 0;
    std::vector<double> ratios;
    const std::string catOut = dir + "/cat.out";
    const std::string isoOut = dir + "/image.iso";
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so that neither side always finds warmer caches.
        Timing cat, ours;
        std::string error;
        // Both outputs are removed so that each side writes a new file, not one that already
        // exists.
        fs::remove(catOut);
        fs::remove(isoOut);
        if (r % 2 == 0) {
            cat = RunCat(sources, catOut);
            ours = RunCorvana(brisel, isoOut, error);
        } else {
            ours = RunCorvana(brisel, isoOut, error);
            cat = RunCat(sources, catOut);
        }
        if (!error.empty()) {
            std::printf("write failed: %s\n", error.c_str());
            return 1;
        }
        // MB here means 1e6 bytes. The ratio is printed as a percentage of cat's rate.
        const double catRate = cat.bytes / cat.seconds / 1e6;
        const double oursRate = ours.bytes / ours.seconds / 1e6;
        std::printf("%-8d %10.1f %10.1f %7.1f%%\n", r + 1, catRate, oursRate, 100.0 * oursRate / catRate);
        ratios.push_back(oursRate / catRate);
        catTotal += cat.seconds;
        oursTotal += ours.seconds;
        catCpu += cat.cpu;
        oursCpu += ours.cpu;
        catBytes += cat.bytes;
        oursBytes += ours.bytes;
    }
    fs::remove(catOut);
    fs::remove(isoOut);
    // The overall rates divide total bytes by total time, so slower rounds weigh more than in the
    // median.
    const double catRate = catBytes / catTotal / 1e6;
    const double oursRate = oursBytes / oursTotal / 1e6;
    std::sort(ratios.begin(), ratios.end());
    // With an odd count, the middle ratio is used; 3 rounds take ratios[1]. With an even count,
    // the two middle ratios are averaged; 4 rounds take the mean of ratios[1] and ratios[2].
    const double median =
        ratios.size() % 2 ? ratios[ratios.size() / 2] : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    std::printf("overall: cat %.1f MB/s, ours %.1f MB/s, ratio %.1f%%, median of rounds %.1f%%\n", catRate, oursRate,
                100.0 * oursRate / catRate, 100.0 * median);
    // CPU seconds per 1e9 bytes written, for each side.
    std::printf("cpu per GB written: cat %.2f s, ours %.2f s (ours includes the cache and writer threads)\n",
                catCpu / (catBytes / 1e9), oursCpu / (oursBytes / 1e9));
    return 0;
}
