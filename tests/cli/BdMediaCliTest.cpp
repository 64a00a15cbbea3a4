// Blu-ray media end to end with corvana-cli on the virtual recorder: spare
// areas on a blank BD-R (formatted first, shown by info, ignored elsewhere),
// sessions that independent readers find, images written to blank discs.
#include <gtest/gtest.h>

#include <sstream>

#include "CliRunner.h"
#include "support/Readers.h"

namespace corvana::clitest {
namespace {

class BdCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        docs = box.WriteFile("src1/docs/a.txt", "hello from the first session\n").parent_path();
        std::string big(300000, '\0');
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7 + i / 2048) % 26);
        bigFile = box.WriteFile("src2/big.bin", big);
    }

    // The parameters of every FORMAT UNIT the drive received since the log was cleared.
    std::vector<std::string> FormatUnits() {
        std::vector<std::string> found;
        std::istringstream log(box.Vrec({"log", "show"}).out);
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string sequence, opcode;
            fields >> sequence >> opcode;
            const std::size_t at = line.find("params=");
            if (opcode == "04" && at != std::string::npos) found.push_back(line.substr(at + 7, 35));
        }
        return found;
    }

    // A file of the session at sessionStart, read by isoinfo (Joliet names).
    std::string IsoinfoFile(const std::string& path, const std::string& sessionStart = "0") {
        const Result r = Tool(box, "isoinfo", {"-T", sessionStart, "-i", box.DiscImage(), "-J", "-x", path + ";1"});
        return r.status < 0 ? "<no isoinfo>" : r.out;
    }
    // The same file read by xorriso, which loads the session from its superblock sector.
    std::string XorrisoFile(const std::string& path, const std::string& sessionStart = "0") {
        const fs::path out = box.Root() / "xorriso-out";
        fs::remove_all(out);
        const Result r = Tool(box, "xorriso",
                              {"-abort_on", "FAILURE", "-load", "sbsector", sessionStart, "-indev", box.DiscImage(),
                               "-osirrox", "on", "-extract", path, out.string()});
        if (r.status < 0) return "<no xorriso>";
        return r.status == 0 ? ReadFile(out) : "<xorriso failed: " + r.err + ">";
    }
    bool ReadersMissing() {
        return Tool(box, "isoinfo", {"-version"}).status < 0 || Tool(box, "xorriso", {"-version"}).status < 0;
    }

    // The start sector of the last session, as info prints it.
    static std::string LastSessionStart(const std::string& info) {
        const std::size_t at = info.rfind("start:        ");
        if (at == std::string::npos) return {};
        const std::string rest = info.substr(at + 14);
        return rest.substr(0, rest.find('\n'));
    }

    Sandbox box;
    fs::path docs;
    fs::path bigFile;
};

// A blank BD-R is formatted with spare areas (format type 32h, the drive's
// default size) only when asked; BD-RE keeps its own format, other media and
// written discs ignore the option without a word.
TEST_F(BdCliTest, SpareAreasOnlyOnABlankBdRWhenAsked) {
    if (ReadersMissing()) CORVANA_READER_MISSING("isoinfo or xorriso");
    struct Case {
        const char* media;
        bool option;
        const char* format;  // the FORMAT UNIT descriptor expected, empty for none
        const char* vrecState;
        const char* infoLine;  // empty: info prints no spare areas line
        const char* capacity;
    };
    const Case cases[] = {
        {"bd-r", true, "00 82 00 08 00 B4 74 00 C8 00 30 00", "spare areas: 393216 sectors",
         "spare areas: yes, 12288 clusters, 12288 free", "(11826176 sectors)"},
        {"bd-r", false, "", "spare areas: none", "spare areas: no", "(12219392 sectors)"},
        {"bd-r-dl", true, "00 82 00 08 01 68 E8 00 C8 00 60 00", "spare areas: 786432 sectors",
         "spare areas: yes, 24576 clusters, 24576 free", "(23652352 sectors)"},
        // Its first write formats a BD-RE as always: the quick certification of type 30h.
        {"bd-re", true, "00 82 00 08 00 B4 74 00 C3 00 30 00", "spare areas 393216 sectors",
         "spare areas: yes, 12288 clusters, 12288 free", "(11826176 sectors)"},
        {"dvd+r", true, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + (c.option ? " --spare-areas" : ""));
        ASSERT_EQ(box.Vrec({"insert", c.media}).status, 0);
        ASSERT_EQ(box.Vrec({"log", "clear"}).status, 0);
        ASSERT_EQ(box.Vrec({"log", "on"}).status, 0);
        std::vector<std::string> args{"burn", "--volume", "Spare"};
        if (c.option) args.push_back("--spare-areas");
        args.push_back(docs.string());
        args.push_back(bigFile.string());
        const Result r = box.Cli(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;
        const bool spareFormat = std::string(c.format).find(" C8 ") != std::string::npos;
        EXPECT_EQ(r.out.find("Резервные области BD-R: привод проверяет запись") != std::string::npos, spareFormat)
            << r.out;
        ASSERT_EQ(box.Vrec({"log", "off"}).status, 0);
        const std::vector<std::string> formats = FormatUnits();
        if (*c.format) {
            ASSERT_EQ(formats.size(), 1u);
            EXPECT_EQ(formats[0], c.format);
        } else {
            EXPECT_TRUE(formats.empty()) << formats.front();
        }
        if (*c.vrecState) {
            EXPECT_NE(box.Vrec({"status"}).out.find(c.vrecState), std::string::npos);
        }

        EXPECT_EQ(IsoinfoFile("/docs/a.txt"), "hello from the first session\n");
        EXPECT_TRUE(XorrisoFile("/big.bin") == ReadFile(bigFile));

        const Result info = box.Cli({"info"});
        ASSERT_EQ(info.status, 0) << info.err;
        if (*c.infoLine) {
            EXPECT_NE(info.out.find(std::string(c.infoLine) + "\n"), std::string::npos) << info.out;
        } else
            EXPECT_EQ(info.out.find("spare areas"), std::string::npos) << info.out;
        if (*c.capacity) {
            EXPECT_NE(info.out.find(c.capacity), std::string::npos) << info.out;
        }
    }
}

// Two sessions on each recordable BD medium; the second is read by the
// independent readers at its own start, with the first session's file kept.
// On BD-R the option asked again finds a disc that is no longer blank.
TEST_F(BdCliTest, TwoSessionsReadBackWithIndependentReaders) {
    if (ReadersMissing()) CORVANA_READER_MISSING("isoinfo or xorriso");
    struct Case {
        const char* media;
        const char* sessions;  // a BD-RE grows one file system, as a DVD+RW
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    const Case cases[] = {
        {"bd-r", "sessions:   2", {"--spare-areas"}, {"--spare-areas"}},
        {"bd-r-dl", "sessions:   2", {}, {}},
        {"bd-re", "sessions:   1", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        ASSERT_EQ(box.Vrec({"insert", c.media}).status, 0);
        std::vector<std::string> args{"burn", "--volume", "First"};
        args.insert(args.end(), c.first.begin(), c.first.end());
        args.push_back(docs.string());
        Result r = box.Cli(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(box.Vrec({"log", "clear"}).status, 0);
        ASSERT_EQ(box.Vrec({"log", "on"}).status, 0);
        args = {"burn", "--volume", "Second"};
        args.insert(args.end(), c.second.begin(), c.second.end());
        args.push_back(bigFile.string());
        r = box.Cli(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Импорт сессии # 1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;
        ASSERT_EQ(box.Vrec({"log", "off"}).status, 0);
        EXPECT_TRUE(FormatUnits().empty());

        const Result info = box.Cli({"info"});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.sessions), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("volume:       SECOND"), std::string::npos) << info.out;
        const std::string start = LastSessionStart(info.out);
        ASSERT_FALSE(start.empty()) << info.out;
        EXPECT_EQ(c.sessions == std::string("sessions:   1"), start == "0") << start;
        EXPECT_EQ(IsoinfoFile("/docs/a.txt", start), "hello from the first session\n");
        EXPECT_TRUE(IsoinfoFile("/big.bin", start) == ReadFile(bigFile));
        EXPECT_EQ(XorrisoFile("/docs/a.txt", start), "hello from the first session\n");
        EXPECT_TRUE(XorrisoFile("/big.bin", start) == ReadFile(bigFile));
        // The first session is still there as it was.
        const Result first = box.Cli({"ls", "--session", "1"});
        if (c.sessions == std::string("sessions:   2")) {
            ASSERT_EQ(first.status, 0) << first.err;
            EXPECT_EQ(first.out.find("big.bin"), std::string::npos) << first.out;
            EXPECT_EQ(IsoinfoFile("/docs/a.txt"), "hello from the first session\n");
        }
    }
}

// The spare areas take 768 MiB of a BD-R: a project that fits only without
// them is refused before the disc is touched (sparse files: nothing is read).
TEST_F(BdCliTest, AProjectThatFitsOnlyWithoutSpareAreasIsRefusedFirst) {
    ASSERT_EQ(box.Vrec({"insert", "bd-r"}).status, 0);
    const fs::path folder = box.Root() / "large";
    fs::create_directories(folder);
    for (int i = 0; i < 6; ++i) {
        const fs::path part = folder / ("part" + std::to_string(i) + ".bin");
        std::ofstream(part, std::ios::binary).close();
        fs::resize_file(part, 4100000000ull);  // under 4 GiB: 24.6 GB in all
    }
    ASSERT_EQ(box.Vrec({"log", "on"}).status, 0);
    const Result r = box.Cli({"--yes", "burn", "--spare-areas", "--no-verify", folder.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Для записи проекта требуется"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("На диске имеется всего 23"), std::string::npos) << r.err;
    EXPECT_TRUE(FormatUnits().empty());
    const std::string status = box.Vrec({"status"}).out;
    EXPECT_NE(status.find("spare areas: none"), std::string::npos) << status;
    EXPECT_NE(status.find(", blank,"), std::string::npos) << status;
}

// An image goes to a blank BD-R or BD-RE as it is, read back by both readers.
TEST_F(BdCliTest, AnImageFileGoesToABlankBdROrBdRe) {
    if (ReadersMissing()) CORVANA_READER_MISSING("isoinfo or xorriso");
    const std::string image = (box.Root() / "made.iso").string();
    ASSERT_EQ(box.Cli({"burn", "--image", image, "--volume", "Made", docs.string(), bigFile.string()}).status, 0);
    for (const char* media : {"bd-r", "bd-re"}) {
        SCOPED_TRACE(media);
        ASSERT_EQ(box.Vrec({"insert", media}).status, 0);
        const Result r = box.Cli({"write-image", image});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;
        EXPECT_TRUE(IsoinfoFile("/big.bin") == ReadFile(bigFile));
        EXPECT_EQ(XorrisoFile("/docs/a.txt"), "hello from the first session\n");
    }
}

}  // namespace
}  // namespace corvana::clitest
