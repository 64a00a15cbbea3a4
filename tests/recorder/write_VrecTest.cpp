// The write operations of the recording component against the virtual
// recorder (instant mode): every kind of disc, second sessions, image files,
// the drive's faults, cancel, and OnWriteDone delivered once in the main thread.
#include <gtest/gtest.h>

#include "support/Readers.h"

#include <atomic>
#include <map>
#include <regex>
#include <thread>

#include "RecorderTestSupport.h"
#include "isofs/SearchRecord.h"
#include "isofs/SessionImport.h"
#include "recorder/BriselWrite.h"
#include "recorder/WriteTexts.h"
#include "write_TestUtil.h"

namespace corvana::test {
namespace {

// Logical sector size in bytes; turns sector counts into buffer lengths and into byte offsets
// within the drive's sector file.
constexpr std::uint32_t kSector = 2048;
// SCSI opcodes used to pick commands out of the tap's record; each WRITE(10) carries one block of
// the image.
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kCloseTrackSession = 0x5B;
constexpr std::uint8_t kSynchronizeCache = 0x35;

// The disc as the import reads it: through the component.
class DriveSessions : public SessionSource {
public:
    // Keeps only a reference, so the TBrisel must outlive this source.
    explicit DriveSessions(TBrisel& b) : b_(b) {}
    // Reads count sectors through the component, passing the buffer length in bytes (count *
    // kSector) alongside the 16-bit sector count.
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) override {
        return b_.ReadSectors(lba, static_cast<std::uint16_t>(count), out, count * kSector);
    }
    int GetSessionCount() override { return b_.GetSessionCount(); }
    // Asks the drive for the track's info first; on failure start is left as it was and false is
    // returned, otherwise trackStart is taken from the info that ReadTrackInfo just filled in.
    bool GetTrackStart(int track, std::uint32_t& start) override {
        if (!b_.ReadTrackInfo(static_cast<std::uint8_t>(track))) return false;
        start = b_.TrackInfo().trackStart;
        return true;
    }

private:
    TBrisel& b_;
};

class WriteVrecTest : public corvana::testing::RecorderFixture {
protected:
    // Wires the component to the queued invoker, so its completion call is posted to the queue
    // that Run serves on the test's own thread.
    void SetUp() override {
        RecorderFixture::SetUp();
        B().SetMainThreadInvoker(&invoker_);
        // The count is bumped last, so once Run sees done_ > 0 the error text and the handler's
        // thread id are already stored.
        B().OnWriteDone = [this](TBrisel*, const std::string& error) {
            error_ = error;
            handlerThread_ = std::this_thread::get_id();
            ++done_;
        };
        B().OnFinalizingTrack = [this](TBrisel*) { ++finalizing_; };
        B().ResetImageTree(600000, 20000);
        // Post-gaps are off for every test unless a test turns them on.
        B().WritePostGap = false;
    }
    // Joins the engine thread if it is still joinable, so no test ends with it running, then
    // detaches the invoker before the base fixture tears down.
    void TearDown() override {
        if (B().Operation().Engine.joinable()) B().Operation().Engine.join();
        B().SetMainThreadInvoker(nullptr);
        RecorderFixture::TearDown();
    }

    // A file with generated content in folder (empty: the root).
    std::string Add(const std::string& folder, const std::string& name, std::size_t size, unsigned seed) {
        // The seed is part of the source name, so files with the same name in different folders or
        // tests get separate sources in files_.
        const std::string source = files_ / ("src-" + std::to_string(seed) + "-" + name);
        WriteBytes(source, Pattern(size, seed));
        DirEntry* parent = B().Tree().RootDir();
        if (!folder.empty()) parent = B().Tree().AddFolder(parent, folder, kAttrDirectory);
        SearchRecord record;
        // EXPECT rather than ASSERT, because this helper returns a value; a failure is recorded
        // and the file is still attempted.
        EXPECT_TRUE(MakeSearchRecord(source, record, name));
        EXPECT_TRUE(B().Tree().AddFile(parent, record, 0, source));
        // The key is the path relative to the image root, which ExpectSessionHolds joins under its
        // extraction directory.
        expected_[(folder.empty() ? "" : folder + "/") + name] = source;
        return source;
    }

    // Starts an operation on this (the main) thread and serves the main
    // thread's queue until OnWriteDone has come; returns its text.
    std::string Run(const std::function<bool()>& start) {
        // Reset so that a previous run's completion cannot end this wait at once.
        done_ = 0;
        started_ = start();
        // Runs queued calls on this thread until the completion handler has counted; this is how
        // OnWriteDone gets here.
        invoker_.RunUntil([this] { return done_.load() > 0; });
        // Joining the engine first means every call it posted is queued, so RunPending then runs
        // any late second OnWriteDone and the count check below sees it.
        if (B().Operation().Engine.joinable()) B().Operation().Engine.join();
        invoker_.RunPending();
        EXPECT_EQ(done_.load(), 1) << "OnWriteDone exactly once";
        EXPECT_EQ(handlerThread_, std::this_thread::get_id()) << "OnWriteDone in the main thread";
        // After completion no file is reported as being written.
        EXPECT_EQ(B().CurrentFile(), "");
        return error_;
    }
    std::string WriteProject() {
        return Run([this] { return WriteOperations::WriteProjectToDisc(B()); });
    }

    // Imports the disc's last session into a fresh tree, as a continued
    // session starts.
    void ImportLastSession() {
        // A fresh tree with the same sizes as SetUp, which the import then fills from the disc.
        B().ResetImageTree(600000, 20000);
        // The importer reads the disc only through DriveSessions, i.e. through the component's own
        // read and track-info calls.
        DriveSessions disc(B());
        SessionImporter importer(B().Tree(), disc);
        ASSERT_TRUE(importer.ImportSession(0xFF));
    }

    // Every expected file, read from the session at start on the disc's
    // sector file by xorriso, equals its source.
    void ExpectSessionHolds(std::uint32_t start, const std::map<std::string, std::string>& files) {
        // Without xorriso the reader-missing macro handles the test instead of running the
        // extraction.
        if (!HaveTool("xorriso")) CORVANA_READER_MISSING("xorriso");
        // ++extracts_ makes each extraction directory new, even when the same session is extracted
        // twice.
        const std::string out = files_ / ("extract-" + std::to_string(start) + "-" + std::to_string(++extracts_));
        // -load sbsector picks the session that begins at start, so earlier and later sessions of
        // one disc are checked separately.
        const CommandResult r = RunCommand("xorriso -indev stdio:" + Drive().ImagePath() + " -load sbsector " +
                                           std::to_string(start) + " -osirrox on -extract / " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        // Each expected file must exist in the extraction and match its source byte for byte;
        // ASSERT stops at the first missing one.
        for (const auto& [path, source] : files) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(fs::exists(out + "/" + path)) << r.output;
            EXPECT_TRUE(ReadBytes(out + "/" + path) == ReadBytes(source));
        }
    }
    // isoinfo's listing of the session at start (ISO names).
    std::string IsoListing(std::uint32_t start) {
        // -T start makes isoinfo read the session at that sector; the output is returned even when
        // the status check fails.
        const CommandResult r = RunCommand("isoinfo -l -T " + std::to_string(start) + " -i " + Drive().ImagePath());
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    // Every WRITE(10) sent since the tap was last cleared, in order, including those the drive
    // refused.
    std::vector<testing::SentCommand> Writes() { return Tap().SentWith(kWrite10); }
    // Big-endian LBA from CDB bytes 2 to 5; e.g. bytes 00 00 01 00 give 256.
    static std::uint32_t Lba(const testing::SentCommand& c) {
        return std::uint32_t(c.cdb[2]) << 24 | std::uint32_t(c.cdb[3]) << 16 | std::uint32_t(c.cdb[4]) << 8 | c.cdb[5];
    }
    // Transfer length in sectors from CDB bytes 7 and 8; e.g. 00 20 gives 32.
    static std::uint32_t Count(const testing::SentCommand& c) { return std::uint32_t(c.cdb[7]) << 8 | c.cdb[8]; }

    TempDir files_;
    QueuedInvoker invoker_;
    // Atomic because Run polls done_ while the component is working on its engine thread.
    std::atomic<int> done_{0};
    std::atomic<int> finalizing_{0};
    std::string error_;
    std::thread::id handlerThread_;
    // What the start call of the last Run returned.
    bool started_ = false;
    int extracts_ = 0;
    // Image path to source file; grows with each Add until a test clears it, and is the default
    // set that ExpectSessionHolds checks.
    std::map<std::string, std::string> expected_;
};

// One disc kind per test instance: sequential is passed to Insert, code is the MediaTypeCode the
// write must report.
struct MediaCase {
    const char* name;
    vrec::MediaKind kind;
    bool sequential;
    std::uint8_t code;
};

class WriteEveryMedium : public WriteVrecTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(WriteEveryMedium, AProjectGoesToABlankDiscAndReadsBack) {
    const MediaCase& m = GetParam();
    Insert(m.kind, 0, m.sequential);
    // The sizes cover a tiny file, one file over a megabyte in a folder, an empty file and one
    // that ends mid-sector.
    Add("", "readme.txt", 1000, 1);
    Add("docs", "big.bin", 1500000, 2);
    Add("docs", "empty.txt", 0, 3);
    Add("", "last.dat", 70001, 4);
    EXPECT_EQ(WriteProject(), "");
    EXPECT_TRUE(started_);
    EXPECT_EQ(B().Operation().MediaTypeCode.load(), m.code);
    EXPECT_EQ(finalizing_.load(), 1);
    // On a blank disc the one session starts at sector 0.
    EXPECT_EQ(B().SessionStart, 0u);
    // BytesWritten counts the image's sectors, not any padding of the last block.
    EXPECT_EQ(B().BytesWritten.load(), B().GetImageSectors() * kSector);
    // One block per WRITE: 27 sectors on CD-R/CD-RW, 32 elsewhere.
    const std::uint32_t block = (m.code == 2 || m.code == 3) ? 27 : 32;
    // LE rather than EQ, since the final block may be shorter.
    for (const auto& w : Writes()) EXPECT_LE(Count(w), block);
    ExpectSessionHolds(0, expected_);
    if (HaveTool("isoinfo")) {
        // The ISO listing shows the uppercased name with version ;1.
        EXPECT_NE(IsoListing(0).find("BIG.BIN;1"), std::string::npos);
    }
}

// Each instance is named after its MediaCase name, e.g.
// Media/WriteEveryMedium.AProjectGoesToABlankDiscAndReadsBack/CdR.
INSTANTIATE_TEST_SUITE_P(Media, WriteEveryMedium,
                         ::testing::Values(MediaCase{"CdR", vrec::MediaKind::CdR, false, 2},
                                           MediaCase{"CdRw", vrec::MediaKind::CdRw, false, 3},
                                           MediaCase{"DvdR", vrec::MediaKind::DvdR, false, 5},
                                           MediaCase{"DvdRwRestricted", vrec::MediaKind::DvdRw, false, 8},
                                           // The preparation quick-formats it to restricted overwrite.
                                           MediaCase{"DvdRwSequential", vrec::MediaKind::DvdRw, true, 8},
                                           MediaCase{"DvdRam", vrec::MediaKind::DvdRam, false, 6},
                                           MediaCase{"DvdPlusR", vrec::MediaKind::DvdPlusR, false, 11},
                                           MediaCase{"DvdPlusRw", vrec::MediaKind::DvdPlusRw, false, 10},
                                           MediaCase{"DvdPlusRDl", vrec::MediaKind::DvdPlusRDl, false, 12},
                                           MediaCase{"BdR", vrec::MediaKind::BdR, false, 17},
                                           MediaCase{"BdRDl", vrec::MediaKind::BdRDl, false, 19},
                                           // Formatted when its first WRITE finds it unformatted.
                                           MediaCase{"BdRe", vrec::MediaKind::BdRe, false, 18}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second session continues the first: the imported files keep their old
// extents, the new ones follow, and both sessions read back.
TEST_F(WriteVrecTest, ASecondSessionOnSequentialMediaKeepsTheOldFiles) {
    // All kinds run in one fixture; each Insert puts a new disc in, and the tree and expected_ are
    // reset for it.
    for (auto kind : {vrec::MediaKind::CdR, vrec::MediaKind::DvdPlusR, vrec::MediaKind::BdR, vrec::MediaKind::BdRDl}) {
        SCOPED_TRACE(std::string(vrec::MediaName(kind)));
        Insert(kind);
        B().ResetImageTree(600000, 20000);
        expected_.clear();
        Add("", "first.txt", 5000, 10);
        Add("old", "data.bin", 300000, 11);
        ASSERT_EQ(WriteProject(), "");
        // Kept to check later that the second session starts beyond it and that the first still
        // reads back on its own.
        const std::uint32_t firstStart = B().SessionStart;
        // A copy taken before second.txt is added, so it lists the first session's files only.
        const auto firstFiles = expected_;

        ImportLastSession();
        const FileEntry* imported = B().Tree().FindChild(B().Tree().RootDir(), "first.txt");
        ASSERT_NE(imported, nullptr);
        // An imported file must be marked as already on the disc, with its old extent recorded.
        ASSERT_TRUE(imported->OnDisc);
        const std::uint32_t oldExtent = imported->IsoLocation;
        Add("", "second.txt", 7000, 12);
        ASSERT_EQ(WriteProject(), "");
        const std::uint32_t secondStart = B().SessionStart;
        EXPECT_GT(secondStart, firstStart);
        EXPECT_EQ(B().GetSessionCount(), 2);

        ExpectSessionHolds(firstStart, firstFiles);
        ExpectSessionHolds(secondStart, expected_);  // old and new files
        if (HaveTool("isoinfo")) {
            const std::string listing = IsoListing(secondStart);
            EXPECT_NE(listing.find("SECOND.TXT;1"), std::string::npos) << listing;
            // The old file is listed at its old extent ("[ extent flags]" in isoinfo's columns).
            const std::regex oldEntry("\\[\\s*" + std::to_string(oldExtent) + "\\s+\\d+\\]\\s+FIRST\\.TXT;1");
            EXPECT_TRUE(std::regex_search(listing, oldEntry)) << listing;
        }
    }
}

// A DVD+RW has one track: the next session starts at the old file system's
// end, and its descriptors are also written to the start of the disc, where
// readers look.
TEST_F(WriteVrecTest, ASecondSessionOnDvdPlusRwStartsAtTheOldFileSystemsEnd) {
    // Both kinds run in one fixture, each with a fresh disc, tree and expected_.
    for (auto kind : {vrec::MediaKind::DvdPlusRw, vrec::MediaKind::BdRe}) {
        SCOPED_TRACE(std::string(vrec::MediaName(kind)));
        Insert(kind);
        B().ResetImageTree(600000, 20000);
        expected_.clear();
        Add("", "first.txt", 5000, 20);
        ASSERT_EQ(WriteProject(), "");
        // The first session's size in sectors, which is where the second session must begin.
        const std::int64_t firstSize = B().ImageSectors;
        const auto firstFiles = expected_;

        ImportLastSession();
        Add("", "second.txt", 9000, 21);
        ASSERT_EQ(WriteProject(), "");
        EXPECT_EQ(B().SessionStart, static_cast<std::uint32_t>(firstSize));
        const std::vector<std::uint8_t> disc = ReadBytes(Drive().ImagePath());
        // At least 20 sectors, so the descriptor at sector 16 lies wholly within the read file.
        ASSERT_GE(disc.size(), 20u * kSector);
        // The primary descriptor at sector 16 now describes the whole volume.
        const std::uint8_t* pvd = disc.data() + 16 * kSector;
        // Type byte 1 marks an ISO 9660 primary volume descriptor.
        EXPECT_EQ(pvd[0], 1);
        // The volume space size, little-endian in bytes 80 to 83; e.g. a session at 40 of 40
        // sectors must give 80.
        const std::uint32_t volumeSize = pvd[80] | pvd[81] << 8 | pvd[82] << 16 | std::uint32_t(pvd[83]) << 24;
        EXPECT_EQ(volumeSize, B().SessionStart + B().ImageSectors);
        ExpectSessionHolds(0, expected_);  // read from the start, as a drive shows it
    }
}

// Spare areas on BD-R: a blank disc is formatted with the drive's default
// spare areas (type 32h, before the first block) and then written; a disc
// that has them already, a BD-R that holds a session and other media are
// written without a format and without an error.
TEST_F(WriteVrecTest, SpareAreasAreChosenOnABlankBdROnly) {
    // FORMAT UNIT opcode, counted in the tap to see whether spare areas were formatted.
    constexpr std::uint8_t kFormatUnit = 0x04;
    struct Case {
        const char* name;
        vrec::MediaKind kind;
        bool preformatted;  // spare areas chosen before this write
        bool written;       // a session there before this write
        // Whether exactly one FORMAT UNIT is expected during the write under test.
        bool formats;
        // Spare size the drive reports afterwards; allocatedClusters must be spare / 32, e.g.
        // 393216 / 32 = 12288.
        std::int32_t spare;
    };
    const Case cases[] = {
        {"blank BD-R", vrec::MediaKind::BdR, false, false, true, 393216},
        {"blank BD-R DL", vrec::MediaKind::BdRDl, false, false, true, 786432},
        {"BD-R with spare areas", vrec::MediaKind::BdR, true, false, false, 393216},
        {"BD-R with a session", vrec::MediaKind::BdR, false, true, false, 0},
        {"DVD+R", vrec::MediaKind::DvdPlusR, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Insert(c.kind);
        B().ResetImageTree(600000, 20000);
        expected_.clear();
        // Off while the disc is prepared, so a preformat or first session is written the old way;
        // it is turned on only for the write under test.
        B().BdRSpareAreas = false;
        if (c.preformatted) {
            ASSERT_TRUE(B().FormatBdRSpareAreas());
        }
        if (c.written) {
            Add("", "first.txt", 3000, 30);
            ASSERT_EQ(WriteProject(), "");
            ImportLastSession();
        }
        B().BdRSpareAreas = true;
        // Cleared after the preparation, so only the commands of the write under test are counted.
        Tap().Clear();
        Add("", "data.bin", 200000, 31);
        ASSERT_EQ(WriteProject(), "");
        const auto formats = Tap().SentWith(kFormatUnit);
        ASSERT_EQ(formats.size(), c.formats ? 1u : 0u);
        if (c.formats) {
            ASSERT_GE(formats[0].dataOut.size(), 12u);
            // The format type sits in bits 7 to 2 of byte 8 of the parameter list.
            EXPECT_EQ(formats[0].dataOut[8], 0x32 << 2);  // BD-R with spare areas, SRM
            const auto writes = Writes();
            ASSERT_FALSE(writes.empty());
            // After the format the data is written from LBA 0.
            EXPECT_EQ(Lba(writes.front()), 0u);
        }
        ASSERT_TRUE(Drive().State().disc.has_value());
        EXPECT_EQ(Drive().State().disc->spare, c.spare);
        const BdSpareAreas spare = B().GetBdSpareAreas();
        EXPECT_EQ(spare.inUse, c.spare > 0);
        EXPECT_EQ(spare.allocatedClusters, std::uint32_t(c.spare) / 32);
        // Checks the session this write started, which is a second session for the written BD-R
        // case.
        ExpectSessionHolds(B().SessionStart, expected_);
    }
    B().BdRSpareAreas = false;
}

// A drive that refuses the spare areas: nothing is written, the disc stays blank.
TEST_F(WriteVrecTest, ARefusedSpareAreaFormatWritesNothing) {
    Insert(vrec::MediaKind::BdR);
    vrec::Faults faults;
    // Makes the drive answer FORMAT UNIT (0x04) with this sense.
    faults.commands.push_back({0x04, vrec::Sense{3, 0x31, 0x01}, false, 0, 0});
    SetFaults(faults);
    B().BdRSpareAreas = true;
    Add("", "data.bin", 5000, 32);
    const std::string error = WriteProject();
    // Turned off right after the write, before any check, so the flag does not stay on.
    B().BdRSpareAreas = false;
    // rfind(x, 0) == 0 is a prefix test: the text must start with the spare-area failure text.
    EXPECT_EQ(error.rfind(kSpareAreasFailed, 0), 0u) << error;
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Drive().State().disc->IsBlank());
    EXPECT_EQ(Drive().State().disc->spare, 0);
}

TEST_F(WriteVrecTest, AnImageFileGoesToABlankDisc) {
    struct Case {
        vrec::MediaKind kind;
        std::size_t bytes;
    };
    // Each size but two ends mid-sector; e.g. 1000 * 2048 + 5 bytes need 1001 sectors and 400 *
    // 2048 + 2047 need 401.
    for (const Case& c :
         {Case{vrec::MediaKind::CdR, 1000 * kSector + 5}, Case{vrec::MediaKind::DvdPlusR, 777 * kSector},
          Case{vrec::MediaKind::DvdR, 400 * kSector + 2047}, Case{vrec::MediaKind::BdR, 900 * kSector + 1},
          Case{vrec::MediaKind::BdRe, 333 * kSector}}) {
        SCOPED_TRACE(c.bytes);
        Insert(c.kind);
        const std::string image = files_ / "image.iso";
        const auto content = Pattern(c.bytes, 30);
        WriteBytes(image, content);
        ASSERT_EQ(Run([&] { return WriteOperations::WriteImageFileToDisc(B(), image); }), "");
        // Rounds up to whole sectors, the image size the write must report.
        const std::uint32_t sectors = static_cast<std::uint32_t>((c.bytes + kSector - 1) / kSector);
        EXPECT_EQ(B().ImageSectors, sectors);
        std::vector<std::uint8_t> back(sectors * kSector);
        ASSERT_TRUE(B().ReadSectors(0, static_cast<std::uint16_t>(sectors), back.data(),
                                    static_cast<std::uint32_t>(back.size())))
            << B().LastErrorText();
        EXPECT_TRUE(std::equal(content.begin(), content.end(), back.begin()));
        // The tail of the last sector, past the file's bytes, must read back as zeros.
        EXPECT_TRUE(std::all_of(back.begin() + static_cast<std::ptrdiff_t>(c.bytes), back.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(WriteVrecTest, BlockSizesFollowTheDisc) {
    // DVD+R, an image of 1,000 sectors: 32 WRITEs of 32 sectors.
    Insert(vrec::MediaKind::DvdPlusR);
    // A file of 850 sectors less 300 bytes makes, with its file system, the 1000-sector image
    // asserted below.
    Add("", "big.bin", 850 * kSector - 300, 40);
    Tap().Clear();
    ASSERT_EQ(WriteProject(), "");
    ASSERT_EQ(B().ImageSectors, 1000);
    const auto writes = Writes();
    // 1000 sectors in blocks of 32 take 31 full blocks plus one more: 32 WRITEs.
    ASSERT_EQ(writes.size(), 32u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(Lba(writes[i]), i * 32);
        EXPECT_EQ(Count(writes[i]), 32u);
    }
    // 1000 * 2048 = 2048000: the image's bytes, not the 32 * 32 sectors sent.
    EXPECT_EQ(B().BytesWritten.load(), 2048000);
    // The 24 sectors past the image are zeros.
    const auto& last = writes.back().dataOut;
    ASSERT_EQ(last.size(), 32u * kSector);
    // The last block holds 1000 - 31 * 32 = 8 image sectors, then 24 zero sectors.
    EXPECT_TRUE(std::all_of(last.begin() + 8 * kSector, last.end(), [](std::uint8_t b) { return b == 0; }));

    // CD-R: 27-sector blocks.
    Insert(vrec::MediaKind::CdR);
    B().ResetImageTree(600000, 20000);
    Add("", "big.bin", 850 * kSector - 300, 41);
    Tap().Clear();
    ASSERT_EQ(WriteProject(), "");
    const auto cdWrites = Writes();
    ASSERT_FALSE(cdWrites.empty());
    // All but the last WRITE are full 27-sector blocks.
    for (std::size_t i = 0; i + 1 < cdWrites.size(); ++i) EXPECT_EQ(Count(cdWrites[i]), 27u);
    // (1000 + 26) / 27 rounds up: 37 blocks of 27 hold 999 sectors, so a 38th carries the last
    // one.
    EXPECT_EQ(cdWrites.size(), (1000u + 26) / 27);
}

TEST_F(WriteVrecTest, AnUnformattedDvdPlusRwIsFormattedThenWritten) {
    Insert(vrec::MediaKind::DvdPlusRw);
    Add("", "a.bin", 100000, 50);
    Tap().Clear();
    ASSERT_EQ(WriteProject(), "");
    const auto sent = Tap().Sent();
    // The first WRITE fails as unformatted, FORMAT UNIT follows, then the head write again.
    std::size_t firstWrite = 0;
    while (firstWrite < sent.size() && sent[firstWrite].Op() != kWrite10) ++firstWrite;
    ASSERT_LT(firstWrite, sent.size());
    // The first WRITE is refused, with status 0x02 and ASC 0x30.
    EXPECT_EQ(sent[firstWrite].status, 0x02);
    EXPECT_EQ(sent[firstWrite].asc, 0x30);
    std::size_t format = firstWrite;
    while (format < sent.size() && sent[format].Op() != 0x04) ++format;
    ASSERT_LT(format, sent.size()) << "FORMAT UNIT after the failed write";
    std::size_t retry = format;
    while (retry < sent.size() && sent[retry].Op() != kWrite10) ++retry;
    ASSERT_LT(retry, sent.size());
    EXPECT_EQ(sent[retry].status, 0x00);
    // The retried write starts again at the head of the disc, LBA 0.
    EXPECT_EQ(Lba(sent[retry]), 0u);
    ExpectSessionHolds(0, expected_);
}

TEST_F(WriteVrecTest, ALongWriteInProgressEveryTwentiethBlockIsWaitedOut) {
    Insert(vrec::MediaKind::DvdPlusR);
    vrec::Faults faults;
    // The drive reports busy on every 20th block, for 3 polls each, before taking it.
    faults.writeBusyEvery = 20;
    faults.writeBusyPolls = 3;
    SetFaults(faults);
    Add("", "big.bin", 3000 * kSector, 60);
    ASSERT_EQ(WriteProject(), "");
    const auto writes = Writes();
    const auto refused = std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.status != 0; });
    // The file alone fills over 93 blocks of 32, so at least four blocks are 20th ones, each
    // refused 3 times: 3 * 4.
    EXPECT_GE(refused, 3 * 4);
    ExpectSessionHolds(0, expected_);
}

TEST_F(WriteVrecTest, AWriteFailingWithAnotherSenseFlushesAndClosesNothing) {
    Insert(vrec::MediaKind::CdR);
    vrec::Faults faults;
    // A WRITE fault with the write-error sense; the remaining fields select which WRITE fails.
    faults.commands.push_back({kWrite10, vrec::sense::kWriteError, false, 5, 1});
    SetFaults(faults);
    Add("", "big.bin", 1000 * kSector, 70);
    Tap().Clear();
    const std::string error = WriteProject();
    // The text starts with a fixed prefix and ends with the bracketed detail.
    EXPECT_EQ(error.rfind("Ошибка записи [", 0), 0u) << error;
    EXPECT_EQ(error.back(), ']');
    // Six WRITEs reach the drive: the failing one is the last, and no block is sent after it.
    EXPECT_EQ(Writes().size(), 6u);
    EXPECT_GE(Tap().Count(kSynchronizeCache), 1u);
    EXPECT_EQ(Tap().Count(kCloseTrackSession), 0u);
    // The finalizing callback still runs once, although no track or session is closed.
    EXPECT_EQ(finalizing_.load(), 1);
}

TEST_F(WriteVrecTest, CancelBeforeTheEngineStartsIsDiscardedAndWhileWritingStops) {
    Insert(vrec::MediaKind::DvdPlusR);
    Add("", "big.bin", 2000 * kSector, 80);
    // Cancelled before the write begins; the request is dropped when the engine starts, so the
    // write completes with no error.
    B().CancelOperation();  // before the cache is primed: lost when the engine starts
    ASSERT_EQ(WriteProject(), "");

    Insert(vrec::MediaKind::DvdPlusR);
    int writes = 0;
    // The hook counts WRITEs and cancels while the fifth is being sent; returning false lets each
    // command go on to the drive.
    Tap().SetBefore([&](const std::uint8_t* cdb, std::uint8_t*, std::uint32_t, vrec::ScsiReply&) {
        if (cdb[0] == kWrite10 && ++writes == 5) B().CancelOperation();
        return false;
    });
    Tap().Clear();
    EXPECT_EQ(WriteProject(), write_texts::kCancelled);
    // The hook captures the local writes counter, so it is removed before that local ends.
    Tap().SetBefore(nullptr);
    // The fifth block is still written; the cancel is seen before the sixth.
    EXPECT_EQ(Writes().size(), 5u) << "stops before the next block";
    EXPECT_GE(Tap().Count(kSynchronizeCache), 1u);
    EXPECT_EQ(Tap().Count(kCloseTrackSession), 0u);
}

TEST_F(WriteVrecTest, ASourceThatCannotBeOpenedEndsWithItsName) {
    Insert(vrec::MediaKind::CdR);
    const std::string gone = Add("", "gone.txt", 100, 90);
    // The source is removed after it was added to the tree, so only the write finds it missing.
    fs::remove(gone);
    // The error text carries the missing source's path.
    EXPECT_EQ(WriteProject(), write_texts::WithPath(write_texts::kCannotOpen, gone));
    // The sources are opened on the engine's thread, before anything is set up.
    EXPECT_TRUE(started_);

    // Never created, so the image write fails to open it, again naming the path.
    const std::string image = files_ / "missing.iso";
    EXPECT_EQ(Run([&] { return WriteOperations::WriteImageFileToDisc(B(), image); }),
              write_texts::WithPath(write_texts::kCannotOpen, image));
}

}  // namespace
}  // namespace corvana::test
