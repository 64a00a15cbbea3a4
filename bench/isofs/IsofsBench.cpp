// Fills the image tree the way the project conversion does and builds the
// layout: 600,000 files in one folder ("flat") or spread over 20,000 folders
// ("spread"). Prints the time of each phase and the peak resident size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"

using namespace corvana;

namespace {

// Wall time and this process's CPU time (the machine may be shared).
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = CpuNow();
    static double CpuNow() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec + ts.tv_nsec / 1e9;
    }
    std::string Text() const {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%.3f s wall, %.3f s CPU",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), CpuNow() - cpu);
        return buf;
    }
};

SearchRecord FileRecord(std::size_t i) {
    SearchRecord r;
    char name[64];
    std::snprintf(name, sizeof name, "photo_%07zu.jpeg", i);
    r.Name = name;
    r.Size = 1000 + i % 5000;
    r.DosDateTime = (24u << 25) | (3u << 21) | (7u << 16) | (14u << 11);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "flat";
    const std::size_t files = 600000;
    ImageTree tree;
    tree.Now = [] { return 40000.0; };
    // Room for the folders' own entries besides the 600,000 files.
    tree.ResetImageTree(files + 20000, 20000);

    // The listings exist before the tree is filled (the project holds them).
    std::vector<SearchRecord> records;
    records.reserve(files);
    for (std::size_t i = 0; i < files; ++i) records.push_back(FileRecord(i));
    const std::string source = "/home/user/Pictures/2004/holiday/photo.jpeg";

    Stopwatch fillWatch;
    std::size_t added = 0;
    if (mode == "flat") {
        for (std::size_t i = 0; i < files; ++i) added += tree.AddFile(tree.RootDir(), records[i], 0, source) ? 1 : 0;
    } else {
        std::vector<DirEntry*> top;
        const std::size_t folders = 19999, perFolder = (files + folders - 1) / folders;
        std::size_t next = 0;
        for (std::size_t f = 0; f < folders; ++f) {
            DirEntry* parent = f < 200 ? tree.RootDir() : top[f % 200];
            DirEntry* dir = tree.AddFolder(parent, "Folder " + std::to_string(f), kAttrDirectory);
            if (!dir) return 1;
            if (f < 200) top.push_back(dir);
            for (std::size_t k = 0; k < perFolder && next < files; ++k, ++next)
                added += tree.AddFile(dir, records[next], 0, source) ? 1 : 0;
        }
    }
    const std::string fill = fillWatch.Text();

    ImageLayout layout(tree);
    layout.Now = tree.Now;
    VolumeSettings settings;
    settings.IdVolume = "BENCH";
    Stopwatch computeWatch;
    layout.ComputeLayout(1, settings);
    const std::string compute = computeWatch.Text();
    Stopwatch buildWatch;
    layout.BuildImageHead(1);
    const std::string build = buildWatch.Text();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %zu files, %zu folders\n", mode.c_str(), added, tree.DirTable.size());
    std::printf("  fill tree        %s\n", fill.c_str());
    std::printf("  ComputeLayout    %s\n", compute.c_str());
    std::printf("  BuildImageHead   %s (ImageHead %.1f MB, %lld sectors in the volume)\n", build.c_str(),
                layout.ImageHead.size() / 1048576.0, static_cast<long long>(layout.VolumeEnd));
    std::printf("  peak RSS         %.1f MB\n", usage.ru_maxrss / 1024.0);
    return added == files ? 0 : 1;
}
