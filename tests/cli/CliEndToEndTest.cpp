// corvana-cli end to end: the built program and the virtual recorder, run as
// a user runs them, with the results read back by independent ISO readers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "CliRunner.h"

namespace corvana::clitest {
namespace {

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        docs = box.WriteFile("src1/docs/a.txt", "hello from the first session\n").parent_path();
        std::string big(100000, '\0');
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
        bigFile = box.WriteFile("src2/big.bin", big);
    }

    // Extracts one file of an ISO session with isoinfo (Joliet names).
    std::string IsoFile(const std::string& image, const std::string& path, const std::string& sessionStart = {}) {
        // Joliet identifiers carry the ";1" version suffix.
        std::vector<std::string> args{"-i", image, "-J", "-x", path + ";1"};
        if (!sessionStart.empty()) args.insert(args.begin(), {"-T", sessionStart});
        return Tool(box, "isoinfo", args).out;
    }

    Sandbox box;
    fs::path docs;
    fs::path bigFile;
};

TEST_F(CliTest, DrivesListsTheVirtualRecorder) {
    const Result r = box.Cli({"drives"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\t0:0:0,?: CORVANA VIRTUAL DVD-RW  1.00\trecorder\t*\n");
}

// A drive just switched on answers POWER ON, RESET and then NOT READY,
// BECOMING READY for a while: it is waited for, not taken for a reader.
TEST_F(CliTest, ADriveBecomingReadyAtStartIsWaitedFor) {
    ASSERT_EQ(box.Vrec({"insert", "dvd+r-dl"}).status, 0);
    ASSERT_EQ(box.Vrec({"fault", "power-on", "--polls", "5"}).status, 0);
    Result r = box.Cli({"info"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Ожидание готовности привода"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("no recorder found"), std::string::npos) << r.err;
    // The drive offers 8X for DVD+R DL: shown as the disc's maximum speed.
    EXPECT_NE(r.out.find("max speed:  8"), std::string::npos) << r.out;

    ASSERT_EQ(box.Vrec({"fault", "power-on", "--polls", "2"}).status, 0);
    r = box.Cli({"drives"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\trecorder\t"), std::string::npos) << r.out;

    // One that stays not ready is given up after the wait (on the engine's
    // clock, not in real time), once: then there is no recorder to blank with,
    // and the disc of a drive that reads is not ready.
    ASSERT_EQ(box.Vrec({"fault", "not-ready", "--polls", "100000"}).status, 0);
    r = box.Cli({"blank"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Ожидание готовности привода"), std::string::npos) << r.out;
    // The drive is there, just not ready: the message says so.
    EXPECT_NE((r.out + r.err).find("drive not ready: "), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("no recorder found"), std::string::npos) << r.out << r.err;
    r = box.Cli({"info"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("Ожидание готовности привода"), r.out.rfind("Ожидание готовности привода")) << r.out;
    EXPECT_NE((r.out + r.err).find("Диск не готов."), std::string::npos) << r.out << r.err;
}

// Ctrl-C while the program waits for a drive becoming ready ends it as
// Ctrl-C does everywhere: exit 130, not the "not ready" failure.
TEST_F(CliTest, CtrlCDuringTheWaitForADriveExitsWith130) {
    ASSERT_EQ(box.Vrec({"fault", "not-ready", "--polls", "100000"}).status, 0);
    box.UnsetEnv("CORVANA_ENGINE_CLOCK");  // the wait runs on the real clock
    const pid_t pid = box.Start(box.Bin("corvana-cli"), {"--aspi", box.Plugin().string(), "info"});
    for (int i = 0; i < 1000 && box.CurrentOut().find("Ожидание готовности привода") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Result r = box.Wait(pid);
    EXPECT_NE(r.out.find("Ожидание готовности привода"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("drive not ready"), std::string::npos) << r.out << r.err;
}

TEST_F(CliTest, BurnIntoAnImageFile) {
    const std::string image = (box.Root() / "out" / "backup.iso").string();
    fs::create_directories(box.Root() / "out");
    const Result r = box.Cli({"burn", "--image", image, "--volume", "Backup", docs.string(), bigFile.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Запись успешно завершена"), std::string::npos);
    EXPECT_EQ(IsoFile(image, "/docs/a.txt"), "hello from the first session\n");
    EXPECT_TRUE(IsoFile(image, "/big.bin") == ReadFile(bigFile));
    const Result pvd = Tool(box, "isoinfo", {"-d", "-i", image});
    EXPECT_NE(pvd.out.find("Volume id: BACKUP"), std::string::npos) << pvd.out;
}

// Writing an image file has nothing to do with drives: the drive library is
// not loaded, so a drive that would keep the program waiting is never asked,
// and the recorder's saved state stays as it was, byte for byte.
TEST_F(CliTest, AnImageOnlyBurnLeavesTheDrivesAlone) {
    ASSERT_EQ(box.Vrec({"fault", "not-ready", "--polls", "100000"}).status, 0);
    const auto snapshot = [this] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(box.Root() / "vrec"))
            if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path());
        return files;
    };
    const auto before = snapshot();
    ASSERT_FALSE(before.empty());
    const std::string image = (box.Root() / "alone.iso").string();
    const Result r = box.Cli({"burn", "--image", image, docs.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Ожидание готовности привода"), std::string::npos) << r.out;
    EXPECT_EQ(IsoFile(image, "/docs/a.txt"), "hello from the first session\n");
    EXPECT_TRUE(snapshot() == before) << "the recorder's state was saved again";
}

TEST_F(CliTest, BurnToBlankMedia) {
    for (const char* media : {"cd-r", "dvd+r", "dvd+rw"}) {
        SCOPED_TRACE(media);
        ASSERT_EQ(box.Vrec({"insert", media}).status, 0);
        const Result r = box.Cli({"burn", "--volume", "Media", docs.string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;
        EXPECT_EQ(IsoFile(box.DiscImage(), "/docs/a.txt"), "hello from the first session\n");
    }
}

// BD media: burned, then shown by info with their name, capacity and speed in BD units.
TEST_F(CliTest, BurnAndShowBdMedia) {
    struct Case {
        const char* media;
        const char* shown;
        const char* capacity;
        const char* speed;
        const char* writing;  // the speed the write starts with, past page 2Ah's 16 bits on BD-R
    };
    for (const Case& c :
         {Case{"bd-r", "BD-R", "(12219392 sectors)", "max speed:  16", "BD-R на 16.0X (71,920 KB/s)"},
          Case{"bd-r-dl", "BD-R DL", "(24438784 sectors)", "max speed:  12", "BD-R DL на 12.0X (53,940 KB/s)"},
          Case{"bd-re", "BD-RE", "(11826176 sectors)", "max speed:  6", "BD-RE на 6.0X (26,970 KB/s)"}}) {
        SCOPED_TRACE(c.media);
        ASSERT_EQ(box.Vrec({"insert", c.media}).status, 0);
        const Result r = box.Cli({"burn", "--volume", "Blu", docs.string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.writing), std::string::npos) << r.out;
        EXPECT_EQ(IsoFile(box.DiscImage(), "/docs/a.txt"), "hello from the first session\n");
        const Result info = box.Cli({"info"});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(std::string("media:      ") + c.shown + " ("), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(c.capacity), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(c.speed), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("sessions:   1"), std::string::npos) << info.out;
    }
}

TEST_F(CliTest, SecondBurnContinuesTheDisc) {
    ASSERT_EQ(box.Cli({"burn", "--volume", "First", docs.string()}).status, 0);
    const Result second = box.Cli({"burn", "--volume", "Second", bigFile.string()});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("Импорт сессии # 1"), std::string::npos) << second.out;

    const Result info = box.Cli({"info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("sessions:   2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Сессия 001 - "), std::string::npos);
    EXPECT_NE(info.out.find("Сессия 002 - "), std::string::npos);
    EXPECT_NE(info.out.find("volume:       FIRST"), std::string::npos);
    EXPECT_NE(info.out.find("volume:       SECOND"), std::string::npos);

    // The second session lists both the old and the new files.
    const Result last = box.Cli({"ls"});
    ASSERT_EQ(last.status, 0);
    EXPECT_NE(last.out.find("docs/a.txt"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("      100000  "), std::string::npos) << last.out;
    const Result first = box.Cli({"ls", "--session", "1"});
    ASSERT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("docs/a.txt"), std::string::npos);
    EXPECT_EQ(first.out.find("big.bin"), std::string::npos);

    // An independent reader sees the second session with the old file at its old place.
    const std::string start = info.out.substr(info.out.rfind("start:        ") + 14);
    const std::string startSector = start.substr(0, start.find('\n'));
    EXPECT_TRUE(IsoFile(box.DiscImage(), "/big.bin", startSector) == ReadFile(bigFile));
    EXPECT_EQ(IsoFile(box.DiscImage(), "/docs/a.txt", startSector), "hello from the first session\n");
}

TEST_F(CliTest, ExtractAFileAndASession) {
    ASSERT_EQ(box.Cli({"burn", "--volume", "First", docs.string(), bigFile.string()}).status, 0);
    const fs::path dest = box.Root() / "extracted";
    Result r = box.Cli({"extract", "--path", "big.bin", dest.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(ReadFile(dest / "big.bin") == ReadFile(bigFile));
    EXPECT_NE(r.out.find("Извлеченено файлов: 1"), std::string::npos);
    // The date recorded on the disc, in 2-second steps.
    const auto written = fs::last_write_time(bigFile);
    const auto extracted = fs::last_write_time(dest / "big.bin");
    EXPECT_LE(std::chrono::abs(written - extracted), std::chrono::seconds(2));

    r = box.Cli({"extract", "--session", "1", dest.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dest / "FIRST" / "docs" / "a.txt"), "hello from the first session\n");
    EXPECT_NE(r.out.find("Извлеченено файлов: 2"), std::string::npos);

    // Once more: the session folder exists, nothing is extracted.
    r = box.Cli({"extract", "--session", "1", dest.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Извлеченено файлов: 0"), std::string::npos);

    r = box.Cli({"extract", "--path", "no/such.txt", dest.string()});
    EXPECT_EQ(r.status, 1);
}

TEST_F(CliTest, CopyAndVerify) {
    ASSERT_EQ(box.Cli({"burn", "--volume", "Copied", docs.string()}).status, 0);
    const std::string copy = (box.Root() / "copy.iso").string();
    Result r = box.Cli({"copy", copy});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Exactly the session: what the track of a one-session disc holds.
    const Result status = box.Vrec({"status"});
    const std::size_t at = status.out.find(", written ", status.out.find("track 1: complete, start 0"));
    ASSERT_NE(at, std::string::npos) << status.out;
    const long trackSize = std::stol(status.out.substr(at + 10));
    EXPECT_EQ(long(fs::file_size(copy)), trackSize * 2048);
    EXPECT_EQ(IsoFile(copy, "/docs/a.txt"), "hello from the first session\n");

    r = box.Cli({"verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Проверка успешно завершена."), std::string::npos);

    ASSERT_EQ(box.Vrec({"fault", "unreadable", "100"}).status, 0);
    r = box.Cli({"verify", "--retries", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Ошибка чтения сектора 100"), std::string::npos) << r.out;
    // The copy goes on with zeros and says so by its exit status; the file
    // of the first copy is replaced only when the user agrees.
    r = box.Cli({"copy", copy});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("уже существует"), std::string::npos) << r.err;
    r = box.Cli({"--yes", "copy", copy});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(long(fs::file_size(copy)), trackSize * 2048);
}

TEST_F(CliTest, BlankARewritableDiscWithSessions) {
    ASSERT_EQ(box.Vrec({"insert", "cd-rw"}).status, 0);
    ASSERT_EQ(box.Cli({"burn", "--volume", "Old", docs.string()}).status, 0);
    Result r = box.Cli({"blank"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Диск очищен"), std::string::npos);
    r = box.Cli({"info"});
    EXPECT_NE(r.out.find("status:     blank"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sessions:   0"), std::string::npos);

    // A write-once disc refuses.
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    r = box.Cli({"blank"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Диск не перезаписываемый."), std::string::npos);
}

TEST_F(CliTest, WriteAnImageFileToABlankDisc) {
    const std::string image = (box.Root() / "made.iso").string();
    ASSERT_EQ(box.Cli({"burn", "--image", image, "--volume", "Made", bigFile.string()}).status, 0);
    ASSERT_EQ(box.Vrec({"insert", "dvd+r"}).status, 0);
    Result r = box.Cli({"write-image", image});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(IsoFile(box.DiscImage(), "/big.bin") == ReadFile(bigFile));
    // The disc holds a session now: a second image needs a blank disc.
    r = box.Cli({"write-image", image});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Для записи ISO-образа необходим чистый диск."), std::string::npos);
}

TEST_F(CliTest, BootableBurn) {
    std::string floppy(1474560, '\0');
    floppy[510] = '\x55';
    floppy[511] = '\xAA';
    const fs::path boot = box.WriteFile("boot.img", floppy);
    const Result r = box.Cli({"burn", "--boot", boot.string(), "--volume", "Boot", docs.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Result report = Tool(box, "xorriso", {"-indev", box.DiscImage(), "-report_el_torito", "plain"});
    EXPECT_NE(report.out.find("El Torito boot img"), std::string::npos) << report.out << report.err;

    // Bootable on a disc that holds a session, write-once: refused and ejected.
    const Result again = box.Cli({"burn", "--boot", boot.string(), docs.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("Загрузочная сессия должна быть первой на диске."), std::string::npos);
    EXPECT_NE(box.Vrec({"status"}).out.find("tray: open"), std::string::npos);
}

TEST_F(CliTest, ExitStatuses) {
    // A write the drive refuses.
    ASSERT_EQ(box.Vrec({"fault", "fail", "2A", "03/0C/00"}).status, 0);
    Result r = box.Cli({"burn", docs.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Ошибка записи"), std::string::npos) << r.err;
    ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);

    // Nothing to write.
    r = box.Cli({"burn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Нет файлов для записи."), std::string::npos);
    r = box.Cli({"burn", (box.Root() / "missing").string()});
    EXPECT_EQ(r.status, 1);

    // Usage errors.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"burn", "--bogus"},
                                               {"frobnicate"},
                                               {},
                                               {"copy"},
                                               {"verify", "--retries", "x"},
                                               {"verify", "--retries", "2147483647"},
                                               {"--drive", "7", "info"},
                                               {"burn", "--speed", "99X", docs.string()},
                                               {"burn", "--new", "--continue"}}) {
        r = box.Cli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << ": " << r.err;
    }

    // Questions without a terminal are answered no, with --yes yes.
    ASSERT_EQ(box.Cli({"burn", docs.string()}).status, 0);
    ASSERT_EQ(box.Cli({"burn", bigFile.string()}).status, 0);
    r = box.Cli({"copy", (box.Root() / "two.iso").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-> no"), std::string::npos);
    r = box.Cli({"--yes", "copy", (box.Root() / "two.iso").string()});
    EXPECT_NE(r.err.find("-> yes"), std::string::npos);
    EXPECT_NE(r.out.find("ISO-образ записан в файл: "), std::string::npos) << r.out;
    // The gap between the two sessions of a CD holds no data: zeros, not
    // unreadable sectors; each session lies at its own address.
    EXPECT_EQ(r.status, 0) << r.err;

    // Help for the whole and for a command.
    r = box.Cli({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("write-image FILE"), std::string::npos);
    r = box.Cli({"burn", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--boot-floppy"), std::string::npos);
}

TEST_F(CliTest, CtrlCOrSigtermCancelsABurn) {
    // The recorder writes in real time: 20 MB at the slowest CD speed would
    // take minutes, so there is time to interrupt.
    ASSERT_EQ(box.Vrec({"time", "realtime"}).status, 0);
    const fs::path large = box.Root() / "large" / "zeros.bin";
    fs::create_directories(large.parent_path());
    { std::ofstream(large, std::ios::binary); }
    fs::resize_file(large, 20 * 1024 * 1024);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(box.Vrec({"remove"}).status, 0);
        ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
        const pid_t pid = box.Start(box.Bin("corvana-cli"),
                                    {"--aspi", box.Plugin().string(), "burn", "--speed", "4X", large.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (box.CurrentOut().find("Запись диска CD-R") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(box.CurrentOut().find("Запись диска CD-R"), std::string::npos);
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, signal);
        const Result r = box.Wait(pid);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
        EXPECT_EQ(r.status, 130) << r.out << r.err;
        EXPECT_NE(r.out.find("Операция прервана пользователем"), std::string::npos) << r.out;
        // Nothing was closed: the disc stays open for another try, and the
        // tray is unlocked.
        EXPECT_EQ(box.Vrec({"status"}).out.find("session 1: closed"), std::string::npos);
        EXPECT_EQ(box.Vrec({"eject"}).status, 0);
        ASSERT_EQ(box.Vrec({"load"}).status, 0);
    }
}

}  // namespace
}  // namespace corvana::clitest
