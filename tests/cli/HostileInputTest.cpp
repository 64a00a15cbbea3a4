// corvana-cli against hostile discs, hostile folders and misuse: names with
// control characters, names that clean to one name, sizes past the end of the
// disc, an existing file at the target, a library in the working folder, a
// second writer on the drive. Discs are made by genisoimage and patched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "CliRunner.h"

namespace corvana::clitest {
namespace {

std::string Ucs2(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

// Replaces every occurrence of from by to (same length); returns how many.
int Patch(std::string& bytes, const std::string& from, const std::string& to) {
    int n = 0;
    for (std::size_t pos = bytes.find(from); pos != std::string::npos; pos = bytes.find(from, pos + to.size())) {
        bytes.replace(pos, to.size(), to);
        ++n;
    }
    return n;
}

// Sets the data length of the directory records whose identifier is id.
int PatchSize(std::string& bytes, const std::string& id, std::uint32_t size) {
    int n = 0;
    for (std::size_t pos = bytes.find(id); pos != std::string::npos; pos = bytes.find(id, pos + 1)) {
        if (pos < 33 || std::uint8_t(bytes[pos - 1]) != id.size()) continue;
        char* r = bytes.data() + pos - 33;
        for (int i = 0; i < 4; ++i) {
            r[10 + i] = char(size >> (8 * i));
            r[14 + i] = char(size >> (8 * (3 - i)));
        }
        ++n;
    }
    return n;
}

bool HasRawControls(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n' && c != '\t') || u == 0x7F;
    });
}

// Every entry under root, with size and modification time, except those under
// the folders left out.
std::set<std::string> Snapshot(const fs::path& root, const std::vector<fs::path>& skip) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        if (std::any_of(skip.begin(), skip.end(), [&](const fs::path& s) { return p == s; })) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;
        out.insert(p.string() + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino));
    }
    return out;
}

class HostileInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
    }

    // A pressed CD whose names and volume carry terminal controls, whose
    // names clean to one name, and whose one file claims 4 GiB.
    void InsertHostileDisc() {
        if (!fs::exists("/usr/bin/genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
        const fs::path src = box.Root() / "hostile-src";
        box.WriteFile("hostile-src/evilQQQQQfake.txt", "evil");
        box.WriteFile("hostile-src/r.txt", "r0");
        box.WriteFile("hostile-src/r.txtX", "r1");
        box.WriteFile("hostile-src/r.txtY", "r2");
        box.WriteFile("hostile-src/DocsX/a", "d1");
        box.WriteFile("hostile-src/DocsY/a", "d2");
        box.WriteFile("hostile-src/Docs/a", "d0");
        box.WriteFile("hostile-src/huge.bin", "0123456789");
        const fs::path image = box.Root() / "hostile.iso";
        const Result made = Tool(box, "genisoimage",
                                 {"-quiet", "-J", "-joliet-long", "-input-charset", "utf-8", "-V", "VOLWWWW", "-o",
                                  image.string(), src.string()});
        ASSERT_EQ(made.status, 0) << made.out;
        std::string bytes = ReadFile(image);
        ASSERT_EQ(Patch(bytes, Ucs2("QQQQQ"), Ucs2("\x1b]2\x07\n")), 1);
        ASSERT_EQ(Patch(bytes, Ucs2("r.txtX"), Ucs2("r.txt ")), 1);
        ASSERT_EQ(Patch(bytes, Ucs2("r.txtY"), Ucs2("r.txt.")), 1);
        // The record and both path tables.
        ASSERT_GE(Patch(bytes, Ucs2("DocsX"), Ucs2("Docs ")), 1);
        ASSERT_GE(Patch(bytes, Ucs2("DocsY"), Ucs2("Docs.")), 1);
        ASSERT_EQ(Patch(bytes, Ucs2("WWWW"), Ucs2("\x1b[2J")), 1);
        ASSERT_EQ(Patch(bytes, "VOLWWWW", "VOL\x1b[2J"), 1);
        ASSERT_GE(PatchSize(bytes, Ucs2("huge.bin;1"), 0xFFFFFFF0u) + PatchSize(bytes, Ucs2("huge.bin"), 0xFFFFFFF0u),
                  1);
        ASSERT_GE(PatchSize(bytes, "HUGE.BIN;1", 0xFFFFFFF0u), 1);
        std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
        const Result inserted = box.Vrec({"insert-image", image.string(), "--media", "cd-rom"});
        ASSERT_EQ(inserted.status, 0) << inserted.err;
    }

    Sandbox box;
};

// One hostile disc, every command that shows or extracts it.
TEST_F(HostileInputTest, AHostileDiscThroughEveryReadingCommand) {
    InsertHostileDisc();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path dest = box.Root() / "dest";
    const fs::path vrec = box.Root() / "vrec";
    fs::create_directories(dest);
    // A file of the user beside the target, hard-linked into it.
    const fs::path outside = box.WriteFile("mine/r.txt", "mine");
    const fs::path single = box.Root() / "single";
    fs::create_directories(single);
    fs::create_hard_link(outside, single / "r.txt");
    // The drive claims' folder (made as the programs make it) holds their
    // lock files: claiming the drive is no change to the user's files.
    const fs::path claims = box.Root() / "tmp" / ("corvana-" + std::to_string(::geteuid()));
    fs::create_directories(claims);
    fs::permissions(claims, fs::perms::owner_all, fs::perm_options::replace);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> inOut;  // texts the output shows (stdout + stderr)
    };
    const std::vector<Case> cases = {
        // Escaped names, no fake lines; the 4 GiB file is left out and said so.
        {{"ls"}, 1, {"evil\\e]2\\x07\\nfake.txt", "Файлов, выходящих за конец диска: 1"}},
        {{"info"}, 0, {"VOL\\e[2J"}},
        {{"extract", dest.string()}, 1, {"Файлов, выходящих за конец диска: 1"}},
        // An existing file (a hard link to one outside) is not replaced without a yes.
        {{"extract", "--path", "r.txt", single.string()}, 1, {"уже существует", "-> no"}},
    };
    for (const Case& c : cases) {
        const std::set<std::string> before = Snapshot(box.Root(), {vrec, dest, single, claims});
        const Result r = box.Cli(c.args);
        const std::string all = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << all;
        EXPECT_FALSE(HasRawControls(r.out)) << c.args[0] << "\n" << r.out;
        EXPECT_FALSE(HasRawControls(r.err)) << c.args[0] << "\n" << r.err;
        for (const std::string& text : c.inOut)
            EXPECT_NE(all.find(text), std::string::npos) << c.args[0] << ": " << text << "\n" << all;
        // Nothing outside the target folders changed (output files aside).
        std::set<std::string> after = Snapshot(box.Root(), {vrec, dest, single, claims});
        std::erase_if(after, [](const std::string& e) {
            return e.find("/out") != std::string::npos || e.find("/err") != std::string::npos;
        });
        std::set<std::string> was = before;
        std::erase_if(was, [](const std::string& e) {
            return e.find("/out") != std::string::npos || e.find("/err") != std::string::npos;
        });
        EXPECT_EQ(after, was) << c.args[0];
    }

    // ls: one line per entry (the newline in the name made no extra line).
    const Result ls = box.Cli({"ls"});
    EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\n'), 1 + 1 + 3 + 3 + 3) << ls.out;

    // extract: every name that cleans to one name has its own file; nothing
    // is larger than the disc.
    const fs::path session = dest / "VOL_[2J";
    ASSERT_TRUE(fs::is_directory(session)) << fs::path(dest).string();
    std::multiset<std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(session)) {
        if (entry.is_regular_file()) {
            EXPECT_LT(entry.file_size(), 1u << 20) << entry.path();
            contents.insert(ReadFile(entry.path()));
        }
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{"evil", "r0", "r1", "r2", "d0", "d1", "d2"}));
    EXPECT_TRUE(fs::exists(session / "evil_]2__fake.txt"));

    // With --yes the file is replaced, the hard-linked one outside is not
    // written through.
    const Result yes = box.Cli({"--yes", "extract", "--path", "r.txt", single.string()});
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(ReadFile(single / "r.txt"), "r0");
    EXPECT_EQ(ReadFile(outside), "mine");
}

TEST_F(HostileInputTest, TheAspiLibraryIsNeverTakenFromTheWorkingFolder) {
#ifdef ASPI_MISSING_ENTRY_PATH
    // A library that is no ASPI manager, named as the plugin, in the folder
    // the user stands in: it must not be loaded.
    const fs::path work = box.Root() / "downloads";
    fs::create_directories(work);
    fs::copy_file(ASPI_MISSING_ENTRY_PATH, work / "libwnaspi32.so");
    box.SetWorkDir(work);
    const Result own = box.Run(box.Bin("corvana-cli"), {"drives"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out.find("recorder"), std::string::npos) << own.out;
#endif
    // A mistyped library is an error that names it, not a search elsewhere.
    const Result typo = box.Run(box.Bin("corvana-cli"), {"--aspi", "/nonexistent/libwnaspi23.so", "drives"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_NE(typo.err.find("/nonexistent/libwnaspi23.so"), std::string::npos) << typo.err;
}

TEST_F(HostileInputTest, ASecondWriterOnTheDriveIsToldAtOnce) {
    // A first writer makes the drive's lock file; the test then holds every
    // lock there as another program in the middle of a burn would.
    box.Cli({"--yes", "blank"});
    const fs::path locks = box.Root() / "tmp" / ("corvana-" + std::to_string(::geteuid()));
    ASSERT_TRUE(fs::is_directory(locks));
    std::vector<int> held;
    for (const auto& entry : fs::directory_iterator(locks)) {
        const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
        held.push_back(fd);
    }
    ASSERT_FALSE(held.empty());

    // A burn, an image write and a blanking are refused before they touch the disc.
    const fs::path small = box.WriteFile("small/a.txt", "a");
    const fs::path image = box.WriteFile("image/x.iso", std::string(2048 * 20, '\0'));
    const std::vector<std::vector<std::string>> writers = {
        {"burn", small.string()}, {"--yes", "write-image", image.string()}, {"--yes", "blank"}};
    for (const auto& args : writers) {
        const Result r = box.Cli(args);
        EXPECT_EQ(r.status, 1) << args.back() << r.err;
        EXPECT_NE(r.err.find("Привод занят"), std::string::npos) << args.back() << r.err;
    }
    EXPECT_NE(box.Vrec({"status"}).out.find("blank, capacity 359849 sectors, 0 written"), std::string::npos);

    // Free again once the holder is gone.
    for (int fd : held) ::close(fd);
    const Result again = box.Cli({"burn", small.string()});
    EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
}  // namespace corvana::clitest
