// A project written into an image file by the recording component, read back
// with independent readers (isoinfo, 7z, xorriso).
#include <gtest/gtest.h>

#include "support/Readers.h"

#include <atomic>
#include <map>

#include "isofs/SearchRecord.h"
#include "recorder/Brisel.h"
#include "recorder/BriselWrite.h"
#include "recorder/StreamEx.h"
#include "recorder/WriteTexts.h"
#include "transport/EngineClock.h"
#include "write_TestUtil.h"

namespace corvana::test {
namespace {

constexpr std::uint32_t kSector = 2048;

// Drives a real TBrisel through its image-file entry point and keeps a map of each added file to
// its source, so extraction by external readers can be compared byte for byte.
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        brisel_.Layout().Now = [] { return 45000.25; };
        brisel_.ResetImageTree(600000, 20000);
        // This may run on the engine thread: error_ is stored before done_ is bumped, so Write
        // reads the final text once it sees done_ change.
        brisel_.OnWriteDone = [this](TBrisel*, const std::string& error) {
            error_ = error;
            ++done_;
        };
    }

    // Adds a file with generated content under folder (a path of the tree,
    // created on the way) and remembers what it must read back as.
    void Add(const std::string& folder, const std::string& name, std::size_t size, unsigned seed) {
        // The source name comes from the seed alone, so two Add calls in one test with the same
        // seed would overwrite each other's content.
        const std::string source = dir_ / ("src-" + std::to_string(seed));
        WriteBytes(source, Pattern(size, seed));
        DirEntry* parent = brisel_.Tree().RootDir();
        std::string path;
        // Example: "docs/sub" gives "docs" (slash at 4, next start 5), then "sub" (no slash, so at
        // jumps to the end), leaving path "docs/sub/". An empty folder skips the loop and adds at
        // the root with path "".
        for (std::size_t at = 0; at < folder.size();) {
            const std::size_t slash = folder.find('/', at);
            const std::string part = folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            parent = brisel_.Tree().AddFolder(parent, part, kAttrDirectory);
            ASSERT_NE(parent, nullptr);
            path += part + "/";
            at = slash == std::string::npos ? folder.size() : slash + 1;
        }
        SearchRecord record;
        ASSERT_TRUE(MakeSearchRecord(source, record, name));
        ASSERT_TRUE(brisel_.Tree().AddFile(parent, record, 0, source));
        // The key is the path inside the image, which ExpectExtracted joins to each reader's
        // output folder.
        expected_[path + name] = source;
    }

    std::string Write(const std::string& iso) {
        done_ = 0;
        // -1 from the entry point comes before the outcome, which arrives through OnWriteDone.
        EXPECT_EQ(WriteOperations::WriteProjectToImageFile(brisel_, iso), -1);
        while (done_.load() == 0) Clock().SleepMs(10);
        // Joining makes the engine's last state changes visible before the test reads brisel_.
        if (brisel_.Operation().Engine.joinable()) brisel_.Operation().Engine.join();
        EXPECT_EQ(done_.load(), 1);
        return error_;
    }

    // Every file extracted by a reader into folder equals its source.
    void ExpectExtracted(const std::string& folder) {
        for (const auto& [path, source] : expected_) {
            SCOPED_TRACE(path);
            const std::string extracted = folder + "/" + path;
            ASSERT_TRUE(fs::exists(extracted));
            EXPECT_TRUE(ReadBytes(extracted) == ReadBytes(source));
        }
    }

    ManualClock clock_;
    ScopedClock scoped_{clock_};
    TempDir dir_;
    TBrisel brisel_;
    std::atomic<int> done_{0};
    std::string error_;
    std::map<std::string, std::string> expected_;  // path in the image -> source
};

TEST_F(ImageFileTest, ABootableProjectReadsBackInEveryReader) {
    for (const char* tool : {"isoinfo", "7z", "xorriso"})
        if (!HaveTool(tool)) CORVANA_READER_MISSING(tool);

    Add("", "readme.txt", 1000, 1);
    Add("", "empty.txt", 0, 2);
    Add("docs", "big.bin", 3 * 1024 * 1024 + 17, 3);
    Add("docs/sub", "Отчёт.txt", 5000, 4);
    Add("docs/sub", "exact.bin", 4 * kSector, 5);
    Add("other", "last.dat", 70000, 6);
    const std::string boot = dir_ / "floppy.img";
    const auto floppy = Pattern(1474560, 7);
    WriteBytes(boot, floppy);
    brisel_.Bootable = true;
    brisel_.BootImagePath = boot;
    brisel_.IdVolume = "CORVANA_TEST";
    brisel_.WritePostGap = false;

    const std::string iso = dir_ / "project.iso";
    ASSERT_EQ(Write(iso), "");
    EXPECT_EQ(brisel_.SessionStart, 0u);
    EXPECT_EQ(brisel_.BytesWritten.load(), brisel_.ImageSectors * kSector);
    EXPECT_EQ(brisel_.CurrentFile(), "");
    const auto image = ReadBytes(iso);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(brisel_.ImageSectors) * kSector);

    // The layout: head, boot image, then the files in table order.
    const ImageLayout& layout = brisel_.Layout();
    ASSERT_TRUE(layout.Bootable);
    EXPECT_TRUE(std::equal(floppy.begin(), floppy.end(), image.begin() + layout.BootImageSector * kSector));
    // At walks the files in table order. Each file must start at FirstFileSector plus its
    // IsoLocation, and its tail up to the next sector boundary must be zeros. Example: readme.txt,
    // 1000 bytes, ends at +1000; at then rounds to +2048 and the 1048 bytes between are checked.
    std::size_t at = static_cast<std::size_t>(layout.FirstFileSector) * kSector;
    for (const FileEntry* entry : brisel_.Tree().FileTable) {
        // Empty files and folders take no data sectors here, as the final equality with the image
        // size confirms.
        if (entry->IsDirectory() || entry->Size == 0) continue;
        EXPECT_EQ(at, (layout.FirstFileSector + entry->IsoLocation) * std::size_t{kSector});
        const auto bytes = ReadBytes(entry->SourcePath());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at)));
        const std::size_t end = at + bytes.size();
        at = (end + kSector - 1) / kSector * kSector;
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(end),
                                image.begin() + static_cast<std::ptrdiff_t>(at), [](std::uint8_t b) { return b == 0; }))
            << "padding after a file is zeros";
    }
    // The last file's padded end is the end of the image: nothing follows it.
    EXPECT_EQ(at, image.size());

    const CommandResult info = RunCommand("isoinfo -d -i " + iso);
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Volume id: CORVANA_TEST"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("El Torito"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Volume size is: " + std::to_string(brisel_.ImageSectors)), std::string::npos)
        << info.output;
    // The path is the upper-case ISO 9660 name with version ";1", not the long name.
    const CommandResult one = RunCommand("isoinfo -i " + iso + " -x '/DOCS/BIG.BIN;1' > " + (dir_ / "big.out"));
    EXPECT_EQ(one.status, 0) << one.output;
    EXPECT_TRUE(ReadBytes(dir_ / "big.out") == ReadBytes(expected_["docs/big.bin"]));

    const CommandResult seven = RunCommand("7z x -y -o" + (dir_ / "7z") + " " + iso);
    EXPECT_EQ(seven.status, 0) << seven.output;
    ExpectExtracted(dir_ / "7z");

    const CommandResult xorriso = RunCommand("xorriso -osirrox on -indev " + iso + " -extract / " + (dir_ / "xorriso"));
    EXPECT_EQ(xorriso.status, 0) << xorriso.output;
    ExpectExtracted(dir_ / "xorriso");
    const CommandResult torito = RunCommand("xorriso -indev " + iso + " -report_el_torito plain");
    EXPECT_NE(torito.output.find("El Torito boot img"), std::string::npos) << torito.output;
}

TEST_F(ImageFileTest, ThePostGapPadsOnlyAShortImage) {
    Add("", "a.txt", 3000, 8);
    for (bool gap : {true, false}) {
        SCOPED_TRACE(gap);
        brisel_.WritePostGap = gap;
        const std::string iso = dir_ / (gap ? "gap.iso" : "nogap.iso");
        ASSERT_EQ(Write(iso), "");
        // Without the gap the image is 152 sectors; with it, it is padded to 300.
        EXPECT_EQ(fs::file_size(iso), (gap ? 300u : 152u) * kSector);
        EXPECT_EQ(brisel_.BytesWritten.load(), static_cast<std::int64_t>(fs::file_size(iso)));
        if (HaveTool("isoinfo")) {
            const CommandResult x = RunCommand("isoinfo -i " + iso + " -x '/A.TXT;1' > " + (dir_ / "a.out"));
            EXPECT_EQ(x.status, 0);
            EXPECT_TRUE(ReadBytes(dir_ / "a.out") == ReadBytes(expected_["a.txt"]));
        }
    }
}

TEST_F(ImageFileTest, AFullDiskEndsWithTheWriteErrorAndTheSystemsReason) {
    Add("", "a.bin", 200000, 9);
    // Writes to /dev/full fail with ENOSPC, so the error text must embed the system's reason for
    // that code.
    EXPECT_EQ(Write("/dev/full"), write_texts::WriteError(SystemErrorText(ENOSPC)));
    // The error kept on the component equals the text delivered to OnWriteDone.
    EXPECT_EQ(brisel_.LastWriteError, error_);
}

}  // namespace
}  // namespace corvana::test
