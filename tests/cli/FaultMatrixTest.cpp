// The fault matrix: a drive fault armed on the virtual recorder, an operation
// of corvana-cli, a kind of disc. Each row says what the user must be told,
// the exit status, what the disc looks like afterwards, and whether a next
// burn (with the faults cleared) succeeds and is seen by an independent ISO
// reader. A new fault is one more row in kRows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "CliRunner.h"

namespace corvana::clitest {
namespace {

struct FaultRow {
    const char* name;
    const char* media;                   // `corvana-vrec insert` kind
    bool burnFirst;                      // a first session with first.txt before the fault
    std::vector<std::string> fault;      // `corvana-vrec fault ...` arguments, empty for none
    std::vector<std::string> operation;  // corvana-cli arguments: {SRC} the sources, {ISO} an image file
    int status;                          // expected exit status
    const char* message;                 // expected in stdout or stderr
    const char* discAfter;               // expected in `corvana-vrec status` afterwards ("" nothing)
    const char* notDiscAfter;            // not expected there ("" nothing)
    bool firstStaysVisible;              // the next session still lists first.txt
    bool firstWithoutRockRidge = false;  // the first session has only Joliet and ISO 9660 names
};

// Abbreviations for the operations.
const std::vector<std::string> kBurn{"burn", "{SRC}"};
const std::vector<std::string> kBurnYes{"--yes", "burn", "{SRC}"};

const FaultRow kRows[] = {
    // A WRITE refused part way: the operation fails, nothing is closed, and
    // the next burn closes what was left open (after --yes) so that its files
    // are seen.
    {"WriteErrorCdR",
     "cd-r",
     false,
     {"fail", "2A", "03/0C/00", "--skip", "20"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     false},
    {"WriteErrorCdRAfterASession",
     "cd-r",
     true,
     {"fail", "2A", "03/0C/00", "--skip", "20"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     true},
    {"WriteErrorDvdPlusR",
     "dvd+r",
     false,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     false},
    {"WriteErrorDvdR",
     "dvd-r",
     false,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     false},
    // Overwritable discs get the new descriptors at their start only once the
    // session is all there: a write that fails midway leaves the older
    // session where a reader looks.
    {"WriteErrorDvdPlusRwAfterASession",
     "dvd+rw",
     true,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     true},
    {"WriteErrorBdR",
     "bd-r",
     false,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     false},
    // With spare areas: a refused format writes nothing; a write error after
    // it leaves the formatted disc, which the next burn continues.
    {"SpareAreaFormatRefusedBdR",
     "bd-r",
     false,
     {"fail", "04", "03/31/01", "--count", "0"},
     {"burn", "--spare-areas", "{SRC}"},
     1,
     "Ошибка разметки резервных областей BD-R [",
     "BD-R, blank,",
     "",
     false},
    {"WriteErrorBdRWithSpareAreas",
     "bd-r",
     false,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     {"burn", "--spare-areas", "{SRC}"},
     1,
     "Ошибка записи",
     "spare areas: 393216 sectors",
     "",
     false},
    {"WriteErrorBdRDlAfterASession",
     "bd-r-dl",
     true,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     true},
    {"WriteErrorBdReAfterASession",
     "bd-re",
     true,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     true},
    {"WriteErrorDvdRamAfterASession",
     "dvd-ram",
     true,
     {"fail", "2A", "03/0C/00", "--skip", "3"},
     kBurn,
     1,
     "Ошибка записи",
     "",
     "",
     true},
    // The drive's cache cannot be flushed, or the track or session cannot be
    // closed: an error with the drive's reason, never a success.
    {"FlushFailsCdR",
     "cd-r",
     false,
     {"fail", "35", "03/0C/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка сброса буфера записи [MEDIUM ERROR",
     "",
     "",
     false},
    {"FlushFailsDvdPlusR",
     "dvd+r",
     true,
     {"fail", "35", "03/0C/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка сброса буфера записи [MEDIUM ERROR",
     "",
     "",
     true},
    // An overwritable disc: the data is flushed before its start is rewritten.
    {"FlushFailsBdReAfterASession",
     "bd-re",
     true,
     {"fail", "35", "03/0C/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка сброса буфера записи перед обновлением начала диска [MEDIUM ERROR",
     "",
     "",
     true},
    {"CloseFailsCdR",
     "cd-r",
     false,
     {"fail", "5B", "03/0C/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка закрытия дорожки или сессии [MEDIUM ERROR",
     "",
     "",
     false},
    {"CloseFailsDvdR",
     "dvd-r",
     false,
     {"fail", "5B", "03/0C/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка закрытия дорожки или сессии [MEDIUM ERROR",
     "",
     "",
     false},
    {"CloseFailsDvdPlusRAfterASession",
     "dvd+r",
     true,
     {"fail", "5B", "03/0C/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка закрытия дорожки или сессии [MEDIUM ERROR",
     "",
     "",
     true},
    {"CloseFailsBdRAfterASession",
     "bd-r",
     true,
     {"fail", "5B", "03/0C/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка закрытия дорожки или сессии [MEDIUM ERROR",
     "",
     "",
     true},
    // A refused write parameters page: nothing is written, nothing closed.
    {"WriteParametersRefusedCdR",
     "cd-r",
     false,
     {"fail", "55", "05/24/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка установки параметров записи [ILLEGAL REQUEST",
     "disc: CD-R, blank",
     "",
     false},
    {"WriteParametersRefusedCdRAfterASession",
     "cd-r",
     true,
     {"fail", "55", "05/24/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка установки параметров записи [ILLEGAL REQUEST",
     "session 2: open",
     "track 3",
     true},
    {"WriteParametersRefusedDvdR",
     "dvd-r",
     false,
     {"fail", "55", "05/24/00", "--count", "0"},
     kBurn,
     1,
     "Ошибка установки параметров записи [ILLEGAL REQUEST",
     "disc: DVD-R, blank",
     "",
     false},
    // The last session's descriptors do not read: continuing it would drop
    // its files, so the write stops unless the user agrees.
    {"UnreadableLastSessionCdR",
     "cd-r",
     true,
     {"unreadable", "16-17"},
     kBurn,
     1,
     "Не удается прочитать сессию 1",
     "session 2: open",
     "track 3",
     true},
    // The drive is gone (unplugged, host adapter error): no sense to wait on,
    // the write stops at once with the adapter's word, not after retries.
    {"DriveLostDuringWriteBdR",
     "bd-r",
     false,
     {"lost", "2A", "--skip", "3", "--count", "0"},
     kBurn,
     1,
     "Ошибка записи [Привод не отвечает (SELECTION TIMEOUT)]",
     "",
     "",
     false},
    {"DriveLostDuringWriteDvdR",
     "dvd-r",
     false,
     {"lost", "2A", "--skip", "3", "--count", "0"},
     kBurn,
     1,
     "Ошибка записи [Привод не отвечает (SELECTION TIMEOUT)]",
     "",
     "",
     false},
    {"DriveLostDuringWriteCdRAfterASession",
     "cd-r",
     true,
     {"lost", "2A", "--skip", "20", "--count", "0"},
     kBurn,
     1,
     "Ошибка записи [Привод не отвечает (SELECTION TIMEOUT)]",
     "",
     "",
     true},
    // The last session's tree is read only in part: nothing of it is
    // dropped without the user's word. No readable root at all is a failed
    // import (its question); an unreadable folder is listed with the rest of
    // what is left out; a Joliet root that does not read gives way to the ISO
    // 9660 tree of the session, which is asked about too.
    {"UnreadableRootsCdR",
     "cd-r",
     true,
     {"unreadable", "{ISO_ROOT}-{JOLIET_ROOT}"},
     kBurn,
     1,
     "Не удается прочитать сессию 1",
     "session 2: open",
     "track 3",
     true},
    {"UnreadableJolietRootCdR",
     "cd-r",
     true,
     {"unreadable", "{JOLIET_ROOT}"},
     kBurn,
     1,
     "Сессия 1: /: дерево Joliet не читается: файлы сессии войдут с именами ISO 9660",
     "session 2: open",
     "track 3",
     true,
     true},
    // The folder sector of the tree read: Rock Ridge's, the ISO 9660 tree.
    {"UnreadableFolderSectorCdR",
     "cd-r",
     true,
     {"unreadable", "{ISO_FIRST}"},
     kBurn,
     1,
     "Сессия 1: /first: сектор каталога не читается с диска",
     "session 2: open",
     "track 3",
     true},
    {"UnreadableFolderSectorDvdPlusRw",
     "dvd+rw",
     true,
     {"unreadable", "{ISO_FIRST}"},
     kBurn,
     1,
     "Последняя сессия диска прочитана не полностью: не войдут в новую сессию - 1.",
     "",
     "",
     true},
    // Where the next session starts on an overwritable disc cannot be read:
    // even with the user's yes to a session without the old files, nothing
    // is written at sector 0 over them.
    {"UnreadableStartDvdPlusRw",
     "dvd+rw",
     true,
     {"unreadable", "16-32"},
     kBurnYes,
     1,
     "Не удается определить начало новой сессии на диске",
     "",
     "",
     true},
    {"UnreadableStartDvdRam",
     "dvd-ram",
     true,
     {"unreadable", "16-32"},
     kBurnYes,
     1,
     "Не удается определить начало новой сессии на диске",
     "",
     "",
     true},
    // A drive whose buffer is full now and then: waited for, a success.
    {"WriteBusyCdR",
     "cd-r",
     false,
     {"write-busy", "--every", "3", "--polls", "2"},
     kBurn,
     0,
     "Запись успешно завершена",
     "session 1: closed",
     "",
     false},
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class FaultMatrixTest : public ::testing::TestWithParam<FaultRow> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(box.Bin("corvana-cli"))) << "corvana-cli is not built";
        ASSERT_EQ(box.Vrec({"time", "instant"}).status, 0);
        first = box.WriteFile("first/first.txt", "the first session\n").parent_path();
        std::string data(3000000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char('A' + i * 7 % 26);
        sources = box.WriteFile("sources/data.bin", data).parent_path();
        next = box.WriteFile("next/next.txt", "the next burn\n").parent_path();
    }

    // A sector of the disc image, as an independent reader sees it.
    std::string Sector(std::uint64_t lba) {
        std::ifstream in(box.DiscImage(), std::ios::binary);
        std::string sector(2048, '\0');
        in.seekg(std::streamoff(lba * 2048));
        in.read(sector.data(), 2048);
        return sector;
    }
    static std::uint32_t Le32(const std::string& bytes, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
        return v;
    }
    // The root extent of the descriptor at start + 16 + index.
    std::uint32_t RootOf(int index) {
        return Le32(Sector(std::stoul(LastSessionStart()) + 16 + std::uint32_t(index)), 156 + 2);
    }
    // The extent of a sub-folder in a Joliet directory sector (ASCII name).
    std::uint32_t JolietChild(std::uint32_t dir, const std::string& name) {
        std::string id;
        for (char c : name) id += std::string{'\0', c};
        const std::string sector = Sector(dir);
        for (std::size_t pos = 0; pos < sector.size() && sector[pos] != 0; pos += std::uint8_t(sector[pos]))
            if (sector.compare(pos + 33, id.size(), id) == 0 && std::uint8_t(sector[pos + 32]) == id.size())
                return Le32(sector, pos + 2);
        return 0;
    }
    // The extent of a sub-folder in an ISO 9660 directory sector.
    std::uint32_t IsoChild(std::uint32_t dir, const std::string& id) {
        const std::string sector = Sector(dir);
        for (std::size_t pos = 0; pos < sector.size() && sector[pos] != 0; pos += std::uint8_t(sector[pos]))
            if (sector.compare(pos + 33, id.size(), id) == 0 && std::uint8_t(sector[pos + 32]) == id.size())
                return Le32(sector, pos + 2);
        return 0;
    }
    // Sector numbers of the last session's trees for the fault arguments.
    std::string Places(std::string arg) {
        const std::map<std::string, std::function<std::uint32_t()>> places{
            {"{ISO_ROOT}", [&] { return RootOf(0); }},
            {"{JOLIET_ROOT}", [&] { return RootOf(1); }},
            {"{JOLIET_FIRST}", [&] { return JolietChild(RootOf(1), "first"); }},
            {"{ISO_FIRST}", [&] { return IsoChild(RootOf(0), "FIRST"); }},
        };
        for (const auto& [token, lba] : places)
            for (std::size_t at; (at = arg.find(token)) != std::string::npos;)
                arg.replace(at, token.size(), std::to_string(lba()));
        return arg;
    }

    std::vector<std::string> Expand(const std::vector<std::string>& args) {
        std::vector<std::string> out;
        for (const std::string& a : args) {
            if (a == "{SRC}")
                out.push_back(sources.string());
            else if (a == "{ISO}")
                out.push_back((box.Root() / "out.iso").string());
            else
                out.push_back(a);
        }
        return out;
    }

    // The start of the disc's last session, from the info command.
    std::string LastSessionStart() {
        const Result info = box.Cli({"info"});
        const std::size_t at = info.out.rfind("start:        ");
        if (at == std::string::npos) return "0";
        const std::string rest = info.out.substr(at + 14);
        return rest.substr(0, rest.find('\n'));
    }

    // One file of the last session as isoinfo reads it (Joliet names).
    std::string ReadBack(const std::string& path) {
        return Tool(box, "isoinfo", {"-T", LastSessionStart(), "-i", box.DiscImage(), "-J", "-x", path + ";1"}).out;
    }

    Sandbox box;
    fs::path first, sources, next;
};

TEST_P(FaultMatrixTest, MessageStatusDiscAndNextBurn) {
    const FaultRow& row = GetParam();
    ASSERT_EQ(box.Vrec({"insert", row.media}).status, 0);
    if (row.burnFirst) {
        std::vector<std::string> burn{"burn", "--volume", "First", first.string()};
        if (row.firstWithoutRockRidge) burn.insert(burn.begin() + 1, "--no-rock-ridge");
        const Result r = box.Cli(burn);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    if (!row.fault.empty()) {
        std::vector<std::string> arm{"fault"};
        for (const std::string& a : row.fault) arm.push_back(Places(a));
        ASSERT_EQ(box.Vrec(arm).status, 0);
    }

    const Result r = box.Cli(Expand(row.operation));
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(row.message), std::string::npos) << r.out << r.err;
    // A failure never ends with the success text.
    if (row.status != 0) {
        EXPECT_EQ(r.out.find("Запись успешно завершена"), std::string::npos) << r.out;
    }

    ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);
    const std::string disc = box.Vrec({"status"}).out;
    if (*row.discAfter) {
        EXPECT_NE(disc.find(row.discAfter), std::string::npos) << disc;
    }
    if (*row.notDiscAfter) {
        EXPECT_EQ(disc.find(row.notDiscAfter), std::string::npos) << disc;
    }
    // The failure hides nothing that was on the disc before it.
    // The failure hides nothing that was on the disc before it, and a reader
    // does not see the half-written files as if they were there.
    if (row.burnFirst && row.firstStaysVisible && row.status != 0) {
        EXPECT_EQ(ReadBack("/first/first.txt"), "the first session\n") << "after the failure\n" << disc;
        EXPECT_EQ(ReadBack("/sources/data.bin").size(), 0u) << "after the failure\n" << disc;
    }

    // The next burn succeeds, and a reader sees its file in the last session.
    const Result again = box.Cli({"--yes", "burn", "--volume", "Next", next.string()});
    ASSERT_EQ(again.status, 0) << again.out << again.err << box.Vrec({"status"}).out;
    EXPECT_NE(again.out.find("Запись успешно завершена"), std::string::npos) << again.out;
    EXPECT_EQ(ReadBack("/next/next.txt"), "the next burn\n") << box.Vrec({"status"}).out;
    if (row.firstStaysVisible) {
        EXPECT_EQ(ReadBack("/first/first.txt"), "the first session\n") << box.Vrec({"status"}).out;
    }
}

// What a failed write left open is closed only when the user agrees; until
// then nothing is written and the disc stays as it was.
TEST_F(FaultMatrixTest, LeftOpenSessionIsClosedOnlyWhenAsked) {
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    ASSERT_EQ(box.Cli({"burn", "--volume", "First", first.string()}).status, 0);
    ASSERT_EQ(box.Vrec({"fault", "fail", "2A", "03/0C/00", "--skip", "20"}).status, 0);
    ASSERT_EQ(box.Cli({"burn", sources.string()}).status, 1);
    ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);
    const std::string before = box.Vrec({"status"}).out;
    ASSERT_NE(before.find("session 2: open"), std::string::npos) << before;

    Result r = box.Cli({"burn", next.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Запись невозможна: на диске осталась незакрытая сессия 2."), std::string::npos) << r.err;
    EXPECT_EQ(box.Vrec({"status"}).out, before);

    // Agreed: session 2 is closed, the new one continues session 1.
    r = box.Cli({"--yes", "burn", "--volume", "Next", next.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string after = box.Vrec({"status"}).out;
    EXPECT_NE(after.find("session 2: closed"), std::string::npos) << after;
    EXPECT_NE(after.find("session 3: closed"), std::string::npos) << after;
    EXPECT_EQ(after.find("finalized"), std::string::npos) << after;
    EXPECT_EQ(ReadBack("/next/next.txt"), "the next burn\n");
    EXPECT_EQ(ReadBack("/first/first.txt"), "the first session\n");
    EXPECT_EQ(ReadBack("/data.bin"), "");
}

// --debug shows every failed command, although the drive scan's commands
// come first.
TEST_F(FaultMatrixTest, DebugTracesTheFailedCommand) {
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    ASSERT_EQ(box.Vrec({"fault", "fail", "2A", "03/0C/00", "--skip", "20"}).status, 0);
    const Result r = box.Cli({"--debug", "burn", sources.string()});
    EXPECT_EQ(r.status, 1);
    const std::size_t line = r.err.find("<<< WRITE (10)");
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("MEDIUM ERROR (WRITE ERROR)", line), std::string::npos) << r.err;
}

// Agreed to, a session whose Joliet tree does not read is continued from its
// ISO 9660 tree: the old files are in the new session, under those names.
TEST_F(FaultMatrixTest, AnUnreadableJolietTreeIsContinuedFromTheIsoTree) {
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    ASSERT_EQ(box.Cli({"burn", "--no-rock-ridge", "--volume", "First", first.string()}).status, 0);
    ASSERT_EQ(box.Vrec({"fault", "unreadable", Places("{JOLIET_ROOT}")}).status, 0);
    const Result r = box.Cli({"--yes", "burn", "--volume", "Next", next.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);
    EXPECT_EQ(ReadBack("/next/next.txt"), "the next burn\n");
    EXPECT_EQ(ReadBack("/FIRST/FIRST.TXT"), "the first session\n");
}

// With Rock Ridge the ISO 9660 tree carries the whole names: a session whose
// Joliet tree does not read is continued without a question, names intact.
TEST_F(FaultMatrixTest, AnUnreadableJolietTreeDoesNotMatterWithRockRidge) {
    ASSERT_EQ(box.Vrec({"insert", "cd-r"}).status, 0);
    ASSERT_EQ(box.Cli({"burn", "--volume", "First", first.string()}).status, 0);
    ASSERT_EQ(box.Vrec({"fault", "unreadable", Places("{JOLIET_ROOT}")}).status, 0);
    const Result r = box.Cli({"burn", "--volume", "Next", next.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);
    EXPECT_EQ(ReadBack("/next/next.txt"), "the next burn\n");
    EXPECT_EQ(ReadBack("/first/first.txt"), "the first session\n");
}

// A volume size at the start of an overwritable disc that is older than the
// tree it describes (here: set back by hand) would put the new session over
// files the tree keeps: the write stops before anything is written.
TEST_F(FaultMatrixTest, ANewSessionNeverStartsInsideTheKeptFiles) {
    ASSERT_EQ(box.Vrec({"insert", "dvd-ram"}).status, 0);
    ASSERT_EQ(box.Cli({"burn", "--volume", "First", first.string()}).status, 0);
    const std::uint32_t firstSize = Le32(Sector(16), 80);
    ASSERT_EQ(box.Cli({"burn", "--volume", "Data", sources.string()}).status, 0);
    ASSERT_GT(Le32(Sector(16), 80), firstSize);
    {
        std::fstream disc(box.DiscImage(), std::ios::binary | std::ios::in | std::ios::out);
        for (std::uint64_t lba : {16, 17}) {
            std::string size(8, '\0');
            for (int i = 0; i < 4; ++i) size[std::size_t(i)] = size[std::size_t(7 - i)] = char(firstSize >> (8 * i));
            disc.seekp(std::streamoff(lba * 2048 + 80));
            disc.write(size.data(), 8);
        }
    }
    // The disc file is as large as the medium: its used start is compared.
    const auto start = [&] {
        std::ifstream in(box.DiscImage(), std::ios::binary);
        std::string bytes(16u << 20, '\0');
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    };
    const std::string before = start();
    const Result r = box.Cli({"--yes", "burn", "--volume", "Next", next.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Начало новой сессии (сектор " + std::to_string(firstSize) + ") лежит внутри данных диска"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(start() == before);
}

// The start of an overwritable disc whose sectors 0-15 do not read back gets
// only the new descriptors: the file data another writer put right behind
// its own descriptors (genisoimage here) stays, and the new session, which
// keeps those files, reads them back.
TEST_F(FaultMatrixTest, AnUnreadableSystemAreaGetsOnlyTheDescriptors) {
    const std::string image = (box.Root() / "first.iso").string();
    const Result made = Tool(box, "genisoimage", {"-quiet", "-J", "-R", "-o", image, first.string()});
    if (made.status != 0) GTEST_SKIP() << "genisoimage is not installed";
    ASSERT_EQ(box.Vrec({"insert", "dvd-ram"}).status, 0);
    Result r = box.Cli({"--yes", "write-image", "--no-verify", image});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(box.Vrec({"fault", "unreadable", "0-15"}).status, 0);
    r = box.Cli({"burn", "--no-verify", "--volume", "Next", next.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(box.Vrec({"fault", "clear"}).status, 0);
    EXPECT_EQ(ReadBack("/first.txt"), "the first session\n");
    EXPECT_EQ(ReadBack("/next/next.txt"), "the next burn\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvana::clitest
