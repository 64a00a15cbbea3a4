// libFuzzer target over the session import: the input is a disc from sector 16
// on (sectors 0-15 read as zeros, everything past the input fails to read).
// Whatever the disc says, the import and a layout of what it produced must
// neither crash nor loop.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "isofs/ImageLayout.h"
#include "isofs/SessionImport.h"

namespace {

class FuzzDisc : public corvana::SessionSource {
public:
    FuzzDisc(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) override {
        for (std::uint32_t i = 0; i < count; ++i, out += 2048) {
            const std::uint64_t n = std::uint64_t{lba} + i;
            if (n < 16) {
                std::memset(out, 0, 2048);
                continue;
            }
            const std::uint64_t offset = (n - 16) * 2048;
            if (offset >= size_) return false;
            const std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(2048, size_ - offset));
            std::memcpy(out, data_ + offset, avail);
            std::memset(out + avail, 0, 2048 - avail);
        }
        return true;
    }
    int GetSessionCount() override { return 1; }
    bool GetTrackStart(int track, std::uint32_t& start) override {
        start = 0;
        return track == 1;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzDisc disc(data, size);
    corvana::ImageTree tree;
    tree.ResetImageTree(65535, 8191);
    tree.Now = [] { return 40000.0; };
    tree.ReportMessage = [](const std::string&, int) {};
    tree.ReplaceFile = size % 2 == 0;
    corvana::SessionImporter importer(tree, disc);
    importer.MaxDirectorySectors = 4096;  // keeps each run short
    importer.ImportSession(0xFF);

    corvana::ImageLayout layout(tree);
    layout.Now = tree.Now;
    corvana::VolumeSettings settings;
    settings.JolietFileSystem = size % 3 != 0;
    if (layout.ComputeLayout(1, settings)) layout.BuildImageHead(1);
    return 0;
}
