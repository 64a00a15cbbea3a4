// Write parameters, the set-up before a write and the closing after it, as
// the virtual recorder receives them.
#include "RecorderTestSupport.h"

#include "recorder/DiscResponses.h"
#include "recorder/MediaTables.h"

using namespace corvana;
using namespace corvana::testing;
using vrec::MediaKind;

namespace {

// Every test inserts a disc on the fixture's virtual drive and then reads back, from Tap(), the
// commands the component sent.
class WriteSetup : public RecorderFixture {
protected:
    // The parameter list of the last MODE SELECT.
    std::vector<std::uint8_t> LastModeSelect() {
        // Only the last MODE SELECT is returned, so after a closing this is the page that resets
        // the drive's mode; the result is empty if none was sent.
        const auto selects = Tap().SentWith(0x55);
        return selects.empty() ? std::vector<std::uint8_t>{} : selects.back().dataOut;
    }
    // 0x5B is CLOSE TRACK/SESSION; the result keeps the order in which the closes were sent.
    std::vector<SentCommand> Closes() { return Tap().SentWith(0x5B); }
};

struct PageExpectation {
    std::uint8_t b2, b3, b5;
    std::uint32_t packet;
};

// The page each media type code asks for, before the BUFE, test-write and
// link-size bits.
PageExpectation Expected(unsigned code, bool testWrite, bool finalize) {
    // Mirrors the table of BuildWriteParametersPage's tests, so the page sent through the virtual
    // drive can be checked against the pure builder's output.
    switch (code) {
    case 5:
        return {0x20, 0xE5, 16, 16};
    case 7:
        return {0x01, 0xE4, 0, 0};
    case 8:
    case 9:
        return {0x20, 0xC5, 16, 0};
    case 10:
        return {0x22, 0x04, 16, 0};
    case 11:
        return {0x22, 0xC4, 0, 16};
    case 12:
        return {0x22, static_cast<std::uint8_t>(finalize ? 0xC4 : 0x04), 0, 0};
    default:
        // Codes not listed, CD-R (2) among them, clear byte 3's top bits on test write or
        // finalize: code 2 with testWrite true gives 0x04.
        return {0x01, static_cast<std::uint8_t>(!testWrite && !finalize ? 0xC4 : 0x04), 0, 0};
    }
}

}  // namespace

// All sixteen codes are tried against five flag sets, on a CD-R drive whatever the code.
TEST_F(WriteSetup, WriteParametersPageForEveryMediaTypeCode) {
    Insert(MediaKind::CdR);
    struct Flags {
        bool test, underrun, finalize;
    };
    const Flags combos[] = {
        {false, false, false}, {false, true, false}, {true, false, false}, {false, false, true}, {true, true, true}};
    for (unsigned code = 0; code < 16; ++code) {
        for (const Flags& f : combos) {
            SCOPED_TRACE(::testing::Message() << "code " << code << " test " << f.test << " underrun " << f.underrun
                                              << " finalize " << f.finalize);
            // Clearing the tap first lets SentWith see only the commands of this one call.
            Tap().Clear();
            B().FinalizeDisc = f.finalize;
            B().SetWriteParameters(f.test, f.underrun, static_cast<std::uint8_t>(code), f.finalize);
            const auto selects = Tap().SentWith(0x55);
            // For the DVD-RAM code no command of any kind may be sent, not even MODE SENSE.
            if (code == kMediaDvdRam) {
                EXPECT_TRUE(Tap().Sent().empty());
                continue;
            }
            ASSERT_EQ(selects.size(), 1u);
            const SentCommand& select = selects[0];
            // CDB byte 1 carries the PF bit, and bytes 7 and 8 carry the list length: an 8-byte
            // header plus the 52-byte page, 60 in all.
            EXPECT_EQ(select.cdb[1], 0x10);  // page format
            EXPECT_EQ(Be16(select.cdb.data() + 7), 60);
            const std::vector<std::uint8_t>& list = select.dataOut;
            ASSERT_EQ(list.size(), 60u);
            for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], 0) << i;
            const std::uint8_t* page = list.data() + 8;
            const PageExpectation e = Expected(code, f.test, f.finalize);
            // On this drive both bits are honoured for every code, so they are simply ORed over
            // the base byte from Expected.
            const std::uint8_t bits = (f.underrun ? 0x40 : 0) | (f.test ? 0x10 : 0);
            EXPECT_EQ(page[0], 0x05);
            EXPECT_EQ(page[1], 50);
            EXPECT_EQ(page[2], e.b2 | bits);
            EXPECT_EQ(page[3], e.b3);
            EXPECT_EQ(page[4], 8);
            EXPECT_EQ(page[5], e.b5);
            EXPECT_EQ(Be32(page + 10), e.packet);
            EXPECT_EQ(Be16(page + 14), 150);
            // The page the component keeps is the one it sent.
            EXPECT_TRUE(std::equal(page, page + 52, B().WriteParametersPage.begin()));
        }
    }
}

// For each kind, GetMediaType must report the code used, and the page the drive stored must agree
// with the component's page in the multi-session bits (byte 3, top two bits) and in the write type
// (byte 2, low four bits).
TEST_F(WriteSetup, DriveAcceptsThePageOfItsDisc) {
    struct Case {
        MediaKind kind;
        bool sequential;
        std::uint8_t code;
    };
    const Case cases[] = {
        {MediaKind::CdR, false, 2},       {MediaKind::CdRw, false, 3},        {MediaKind::DvdR, false, 5},
        {MediaKind::DvdRw, false, 8},     {MediaKind::DvdRw, true, 9},        {MediaKind::DvdPlusRw, false, 10},
        {MediaKind::DvdPlusR, false, 11}, {MediaKind::DvdPlusRDl, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // The third argument selects the sequential DVD-RW, which reports code 9 rather than 8.
        Insert(c.kind, 0, c.sequential);
        EXPECT_EQ(B().GetMediaType(), c.code);
        for (bool finalize : {false, true}) {
            B().FinalizeDisc = finalize;
            EXPECT_TRUE(B().SetWriteParameters(false, true, c.code, finalize)) << B().LastErrorText();
            // writePage is what the virtual drive stored from the MODE SELECT, not what the
            // component holds.
            const auto& written = Drive().State().writePage;
            EXPECT_EQ(written[3] & 0xC0, B().WriteParametersPage[3] & 0xC0);
            EXPECT_EQ(written[2] & 0x0F, B().WriteParametersPage[2] & 0x0F);
        }
    }
}

// Here the drive reports no test write capability, so CapTestWrite is clear and the requested test
// bit must not reach the page.
TEST_F(WriteSetup, TestWriteBitOnlyWhenTheDriveCanSimulate) {
    vrec::DriveConfig config;
    config.testWrite = false;
    Start(config);
    Insert(MediaKind::CdR);
    ASSERT_EQ(B().DeviceCapabilities & CapTestWrite, 0u);
    EXPECT_TRUE(B().SetWriteParameters(true, true, kMediaCdR, false)) << B().LastErrorText();
    const auto list = LastModeSelect();
    ASSERT_EQ(list.size(), 60u);
    // 0x41 is track-at-once 0x01 with BUFE 0x40 and no test bit 0x10.
    EXPECT_EQ(list[8 + 2], 0x41);
    EXPECT_EQ(list[8 + 3], 0x04);  // multi-session cleared by the test write all the same
}

// The first run records the list sent on a plain drive; after a restart the drive puts a block
// descriptor in its MODE SENSE (0x5A) answer.
TEST_F(WriteSetup, PageBehindABlockDescriptorIsSentLikeThePlainOne) {
    Insert(MediaKind::DvdR);
    ASSERT_TRUE(B().SetWriteParameters(false, true, kMediaDvdR, false));
    const auto plain = LastModeSelect();

    vrec::DriveConfig config;
    config.blockDescriptor = true;
    Start(config);
    Insert(MediaKind::DvdR);
    Tap().Clear();
    ASSERT_TRUE(B().SetWriteParameters(false, true, kMediaDvdR, false));
    // Exactly one MODE SENSE is sent, and the list that follows must match the plain one byte for
    // byte, with the page code at byte 8, so the descriptor is not passed on.
    const auto sense = Tap().SentWith(0x5A);
    ASSERT_EQ(sense.size(), 1u);
    EXPECT_EQ(LastModeSelect(), plain);
    EXPECT_EQ(plain[8], 0x05);
}

// The product string alone makes the component set SetLinkSizeValid at start.
TEST_F(WriteSetup, LinkSizeQuirkOfSomeModels) {
    vrec::DriveConfig config;
    config.product = "CRX175E";
    Start(config);
    ASSERT_TRUE(B().SetLinkSizeValid);
    Insert(MediaKind::CdR);
    ASSERT_TRUE(B().SetWriteParameters(false, false, kMediaCdR, false));
    EXPECT_EQ(LastModeSelect()[8 + 2], 0x21);
}

// On CD the set-up sends one OPC (0x54), no SET STREAMING (0xB6) and no RESERVE TRACK (0x53), and
// speeds go through SET CD SPEED (0xBB).
TEST_F(WriteSetup, CdSetupWithOpcAndTrace) {
    Insert(MediaKind::CdR);
    B().PerformOPC = true;
    B().ReadSpeed = 0;
    B().WriteSpeed = 2822;
    B().ImageSectors = 1000;
    const WriteSetupResult setup = B().RunWriteSetup();
    EXPECT_TRUE(setup.bufferCapacityWorks);
    EXPECT_EQ(setup.mediaType, kMediaCdR);
    EXPECT_EQ(setup.trackNumber, 1);
    EXPECT_EQ(B().Operation().MediaTypeCode.load(), kMediaCdR);
    EXPECT_EQ(Tap().Count(0x54), 1u);
    EXPECT_EQ(Tap().Count(0xB6), 0u);  // no streaming settings on CD
    EXPECT_EQ(Tap().Count(0x53), 0u);
    const auto speeds = Tap().SentWith(0xBB);
    ASSERT_FALSE(speeds.empty());
    // A read speed of 0 goes out as 0xFFFF in CDB bytes 2 and 3, and the write speed is sent
    // unchanged, 2822 in bytes 4 and 5.
    EXPECT_EQ(Be16(speeds[0].cdb.data() + 2), 0xFFFF);
    EXPECT_EQ(Be16(speeds[0].cdb.data() + 4), 2822);
    // The set-up's page leaves the disc closing to the closing sequence.
    EXPECT_EQ(LastModeSelect()[8 + 3] & 0xC0, 0x00);
    const auto trace = Trace();
    ASSERT_FALSE(trace.empty());
    const TraceLine& line = trace.back();
    // The speed part follows WriteSpeedText, for example "16X (2,822 KB/s)" for 2822 on CD-R.
    EXPECT_EQ(line.type, 1);
    EXPECT_EQ(line.text.rfind(">>> Запись диска CD-R на ", 0), 0u) << line.text;
    EXPECT_NE(line.text.find("X ("), std::string::npos) << line.text;
    EXPECT_NE(line.text.find(" KB/s)"), std::string::npos) << line.text;
}

// GetNewSessionStart has to come before RunWriteSetup so that the set-up has a session start to
// write to.
TEST_F(WriteSetup, TestWriteNeitherCalibratesNorCloses) {
    Insert(MediaKind::CdR);
    B().PerformOPC = true;
    B().TestWrite = true;
    B().ImageSectors = 300;
    ASSERT_TRUE(B().GetNewSessionStart());
    const WriteSetupResult setup = B().RunWriteSetup();
    // No OPC is sent on a test write, even with PerformOPC on.
    EXPECT_EQ(Tap().Count(0x54), 0u);
    EXPECT_EQ(Trace().back().text, ">>> Имитация записи");
    WriteSectors(0, 300, 27);
    B().RunWriteClosing(setup, false);
    EXPECT_EQ(Closes().size(), 0u);
    // No close is sent, but SYNCHRONIZE CACHE (0x35) still goes out, and the disc status stays 0.
    EXPECT_GE(Tap().Count(0x35), 1u);
    EXPECT_EQ(B().GetDiscStatus(), 0);  // nothing burned
}

// The reservation (RESERVE TRACK, 0x53) covers at least the image: 1024 sectors are reserved as
// they are, 1000 round up to 1024, and 100 still reserve 320.
TEST_F(WriteSetup, DvdRReservationIsRoundedUpToWholeBlocks) {
    struct Case {
        std::int64_t sectors;
        std::uint32_t reserved;
    };
    for (const Case c : {Case{1000, 1024}, Case{1024, 1024}, Case{100, 320}}) {
        SCOPED_TRACE(c.sectors);
        Insert(MediaKind::DvdR);
        B().ImageSectors = c.sectors;
        B().SessionStart = 0;
        B().WriteSpeed = 5540;
        B().RunWriteSetup();
        const auto reserve = Tap().SentWith(0x53);
        ASSERT_EQ(reserve.size(), 1u);
        EXPECT_EQ(Be32(reserve[0].cdb.data() + 5), c.reserved);
        EXPECT_EQ(reserve[0].status, 0);
        const auto streaming = Tap().SentWith(0xB6);
        ASSERT_EQ(streaming.size(), 2u);
        const std::uint8_t* performance = streaming[0].dataOut.data();
        // The first SET STREAMING carries in bytes 8 to 11 the image size, raised to 300 when
        // smaller, as 100 becomes 300.
        EXPECT_EQ(Be32(performance + 8), static_cast<std::uint32_t>(std::max<std::int64_t>(c.sectors, 300)));
        EXPECT_EQ(Be32(performance + 20), 5761u);  // 5540 kB/s as kB per second
        EXPECT_EQ(Be32(streaming[1].dataOut.data() + 8), 0x0023127Fu);
        const auto stamp = Tap().SentWith(0xBF);
        ASSERT_EQ(stamp.size(), 1u);
        // SEND DVD STRUCTURE (0xBF) with format 0x0F carries the 22-byte time stamp list, all
        // digits from byte 8 on, as MakeTimeStampList builds it.
        EXPECT_EQ(stamp[0].cdb[7], 0x0F);
        ASSERT_EQ(stamp[0].dataOut.size(), 22u);
        for (int i = 8; i < 22; ++i) EXPECT_TRUE(std::isdigit(stamp[0].dataOut[i])) << i;
    }
}

// The second SET STREAMING keeps the fixed fields in bytes 8 to 15 and 24 to 27 and changes only
// the write size in bytes 20 to 23.
TEST_F(WriteSetup, DvdRIsWrittenAtTheChosenSpeed) {
    // The last descriptor the drive gets decides its speed: it carries the
    // chosen one, and at 1X the fixed descriptor itself.
    struct Case {
        std::uint16_t chosen;
        std::uint32_t writeSize;
        std::uint32_t driveSpeed;
    };
    // At 22160 and 5540 the drive then runs at the chosen speed; at 1385 the descriptor is the
    // fixed one and the drive ends at 3324.
    for (const Case c : {Case{22160, 23044, 22160}, Case{5540, 5761, 5540}, Case{1385, 1418, 3324}}) {
        SCOPED_TRACE(c.chosen);
        Insert(MediaKind::DvdR);
        B().ImageSectors = 1000;
        B().SessionStart = 0;
        B().WriteSpeed = c.chosen;
        B().RunWriteSetup();
        const auto streaming = Tap().SentWith(0xB6);
        ASSERT_EQ(streaming.size(), 2u);
        const std::uint8_t* last = streaming[1].dataOut.data();
        EXPECT_EQ(Be32(last + 8), 0x0023127Fu);
        EXPECT_EQ(Be32(last + 12), 0x0000ABBDu);
        EXPECT_EQ(Be32(last + 20), c.writeSize);
        EXPECT_EQ(Be32(last + 24), 1000u);
        EXPECT_EQ(B().GetCurrentWriteSpeed(), c.driveSpeed);
    }
}

// DVD-RAM goes through the set-up and the closing with no OPC, no close and no READ BUFFER
// CAPACITY (0x5C).
TEST_F(WriteSetup, DvdRamIsWrittenWithoutModeOrClosing) {
    Insert(MediaKind::DvdRam);
    B().PerformOPC = true;
    B().ImageSectors = 300;
    ASSERT_TRUE(B().GetNewSessionStart());
    const WriteSetupResult setup = B().RunWriteSetup();
    WriteSectors(B().SessionStart, 320);
    // The tap is cleared after the write, so the counts below belong to the closing alone.
    Tap().Clear();
    B().RunWriteClosing(setup, false);
    EXPECT_EQ(Tap().Count(0x54), 0u);
    EXPECT_EQ(Tap().Count(0x5B), 0u);
    EXPECT_EQ(Tap().Count(0x5C), 0u);
    EXPECT_EQ(Tap().Count(0x55), 1u);  // only the reset of the drive's mode at the very end
    EXPECT_EQ(Tap().Count(0x35), 1u);
}

// On CD the closing sends a single close session (function 2), whether or not the disc is
// finalised.
TEST_F(WriteSetup, CdClosingFollowsFinalizeDisc) {
    for (bool finalize : {false, true}) {
        SCOPED_TRACE(finalize);
        Insert(MediaKind::CdR);
        WriteSession(1000, finalize);
        const auto closes = Closes();
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].cdb[2], 2);  // close session
        // The IMMED bit of the close follows ImmediateClose.
        EXPECT_EQ(closes[0].cdb[1], B().ImmediateClose ? 1 : 0);
        // The page sent right before the close decides what it does.
        const auto selects = Tap().SentWith(0x55);
        ASSERT_GE(selects.size(), 2u);
        // The second-to-last MODE SELECT is the closing page: its multi-session bits are 0x00 when
        // finalising and 0xC0 otherwise, and this gives disc status 2 or 1.
        EXPECT_EQ(selects[selects.size() - 2].dataOut[8 + 3] & 0xC0, finalize ? 0x00 : 0xC0);
        EXPECT_EQ(B().GetDiscStatus(), finalize ? 2 : 1);
        // The drive is left in track-at-once mode 1 without BUFE or test write.
        EXPECT_EQ(selects.back().dataOut[8 + 2], 0x01);
        // The last MODE SELECT resets the drive; byte 3 still reflects the finalize choice, 0x04
        // or 0xC4.
        EXPECT_EQ(selects.back().dataOut[8 + 3], finalize ? 0x04 : 0xC4);
        EXPECT_EQ(Tap().SentWith(0xBB).back().cdb[5], 2);
    }
}

// With this product string ImmediateClose is off, so the close goes out with CDB byte 1 at 0.
TEST_F(WriteSetup, ModelThatClosesWithoutImmediateBit) {
    vrec::DriveConfig config;
    config.product = "CDRW321040X";
    Start(config);
    ASSERT_FALSE(B().ImmediateClose);
    Insert(MediaKind::CdR);
    int finalizing = 0;
    // The callback must fire once per session and receive the component itself as sender.
    B().OnFinalizingTrack = [&](TBrisel* sender) {
        EXPECT_EQ(sender, &B());
        ++finalizing;
    };
    WriteSession(300, false);
    EXPECT_EQ(finalizing, 1);
    const auto closes = Closes();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].cdb[1], 0);
    EXPECT_EQ(closes[0].cdb[2], 2);
    EXPECT_EQ(B().GetDiscStatus(), 1);
}

// With FinalizeTrack off no close is sent even though finalize is asked for; the cache is still
// flushed, and the disc is not left complete.
TEST_F(WriteSetup, FinalizeTrackOffFlushesButClosesNothing) {
    Insert(MediaKind::CdR);
    B().FinalizeTrack = false;
    WriteSession(300, true);
    EXPECT_EQ(Closes().size(), 0u);
    EXPECT_GE(Tap().Count(0x35), 1u);
    EXPECT_EQ(B().GetSessionCount(), 1);
    ASSERT_TRUE(B().ReadDiscInfo());
    EXPECT_NE(B().DiscInfoBuffer().DiscStatus(), 2);
}

// The drive answers the first three closes with not ready (ASC 0x04), and the fourth succeeds.
TEST_F(WriteSetup, CdCloseIsRetriedWhileTheDriveIsBusy) {
    Insert(MediaKind::CdR);
    vrec::Faults faults;
    faults.commands.push_back({0x5B, vrec::Sense{2, 0x04, 0x07}, false, 0, 3});
    SetFaults(faults);
    const std::uint64_t before = clock_.SleptMs();
    WriteSession(300, false);
    const auto closes = Closes();
    ASSERT_EQ(closes.size(), 4u);
    EXPECT_EQ(closes[0].asc, 0x04);
    EXPECT_EQ(closes[3].status, 0);
    // The slept time on the test clock shows a wait of at least one second before each retry.
    EXPECT_GE(clock_.SleptMs() - before, 3000u);
    EXPECT_EQ(B().GetDiscStatus(), 1);
}

// An illegal request on the close leads to exactly one more close, which succeeds, not to a retry
// loop.
TEST_F(WriteSetup, CdCloseFailingOtherwiseIsSentOnceMore) {
    Insert(MediaKind::CdR);
    vrec::Faults faults;
    faults.commands.push_back({0x5B, vrec::Sense{5, 0x24, 0x00}, false, 0, 1});
    SetFaults(faults);
    WriteSession(300, false);
    const auto closes = Closes();
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[1].status, 0);
}

// Every DVD close goes with IMMED and the drive is waited for (it answers
// "operation in progress" for a few polls) before the next command; closing
// the disc is honoured on every kind that has sessions.
TEST_F(WriteSetup, ClosingPerDvdKind) {
    struct Case {
        MediaKind kind;
        bool sequential;
        bool finalize;
        std::vector<std::array<std::uint8_t, 2>> closes;  // function, track
        int discStatus;                                   // after the write; -1: not looked at
    };
    // Each closes entry is CDB byte 2 (function) and byte 5 (track number): DVD+R closes track 1
    // and then the session or the disc, and DVD-R closes two tracks before the session.
    const Case cases[] = {
        {MediaKind::DvdPlusR, false, false, {{1, 1}, {2, 0xFF}}, 1},
        {MediaKind::DvdPlusR, false, true, {{1, 1}, {6, 0}}, 2},
        {MediaKind::DvdPlusRDl, false, false, {{1, 1}, {2, 0}}, 1},
        {MediaKind::DvdPlusRDl, false, true, {{1, 1}, {6, 0}}, 2},
        {MediaKind::DvdR, false, false, {{1, 1}, {1, 2}, {2, 3}}, 1},
        {MediaKind::DvdR, false, true, {{1, 1}, {1, 2}, {2, 3}}, 2},
        // Written at once after the quick format: the disc is complete either way.
        {MediaKind::DvdRw, true, false, {{2, 0}}, -1},
        {MediaKind::DvdRw, true, true, {{2, 0}}, 2},
        {MediaKind::DvdRw, false, false, {{2, 0}}, -1},
        {MediaKind::DvdPlusRw, false, false, {{3, 0xFF}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << vrec::MediaName(c.kind) << (c.sequential ? " seq" : "") << " finalize " << c.finalize);
        Insert(c.kind, 0, c.sequential);
        // An unformatted DVD+RW refuses writes (see FormattingABlankDvdPlusRw), so it is formatted
        // first; DVD-RW goes through the same preparation as before a real write.
        if (c.kind == MediaKind::DvdPlusRw) {
            ASSERT_TRUE(B().FormatBlankDvdPlusRw());
        }
        if (c.kind == MediaKind::DvdRw) {
            ASSERT_TRUE(B().PrepareRewritableDvd());
        }
        Tap().Clear();
        const std::uint64_t sleptBefore = clock_.SleptMs();
        WriteSession(1000, c.finalize);
        const auto closes = Closes();
        ASSERT_EQ(closes.size(), c.closes.size());
        for (std::size_t i = 0; i < closes.size(); ++i) {
            EXPECT_EQ(closes[i].cdb[1], 1) << i << ": IMMED";
            EXPECT_EQ(closes[i].cdb[2], c.closes[i][0]) << i;
            EXPECT_EQ(closes[i].cdb[5], c.closes[i][1]) << i;
            EXPECT_EQ(closes[i].status, 0) << i << " asc " << int(closes[i].asc);
        }
        // After each close the drive was busy, was polled until it was ready
        // again, and only then got the next close.
        const auto sent = Tap().Sent();
        // The commands after each close are scanned up to the next close; among them there must be
        // a READ DISC INFORMATION (0x51) answered with ASC 0x04.
        std::size_t closesSeen = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].Op() != 0x5B) continue;
            ++closesSeen;
            bool busySeen = false;
            std::size_t j = i + 1;
            for (; j < sent.size() && sent[j].Op() != 0x5B; ++j)
                if (sent[j].Op() == 0x51 && sent[j].asc == 0x04) busySeen = true;
            EXPECT_TRUE(busySeen) << "close " << closesSeen;
            // When another close follows, the command right before it must be a TEST UNIT READY
            // (0x00) that succeeded, so a close never goes to a busy drive.
            if (j < sent.size()) {
                EXPECT_EQ(sent[j - 1].Op(), 0x00) << "close " << closesSeen;
                EXPECT_EQ(sent[j - 1].status, 0) << "close " << closesSeen;
            }
        }
        // At least two seconds of test-clock sleep per close.
        EXPECT_GE(clock_.SleptMs() - sleptBefore, closes.size() * 2000u) << "the waits go through the engine clock";
        EXPECT_EQ(Tap().Count(0x54), 0u);
        // The page of the closing carries the real FinalizeDisc; DVD-R keeps
        // the page of its set-up unless the disc is to be closed.
        const std::size_t selects = Tap().Count(0x55);
        // Four MODE SELECTs normally; on DVD-R without finalize the closing page is skipped, which
        // leaves three.
        EXPECT_EQ(selects, c.kind == MediaKind::DvdR && !c.finalize ? 3u : 4u);
        if (c.discStatus >= 0) {
            EXPECT_EQ(B().GetDiscStatus(), c.discStatus);
        }
    }
}

// A drive that stays busy after a close ends the wait within its bound, as an error.
TEST_F(WriteSetup, ADriveThatStaysBusyAfterACloseIsAnErrorWithinABound) {
    Insert(MediaKind::DvdPlusR);
    B().ImageSectors = 320;
    ASSERT_TRUE(B().GetNewSessionStart());
    const WriteSetupResult setup = B().RunWriteSetup();
    WriteSectors(B().SessionStart, 320);
    // With the drive kept busy for so many polls, only the wait limit can end RunWriteClosing.
    SetLongOpPolls(1000000);
    const std::uint64_t before = clock_.SleptMs();
    const std::string error = B().RunWriteClosing(setup, false);
    EXPECT_EQ(error.rfind(kCloseFailed, 0), 0u) << error;
    EXPECT_NE(error.find("OPERATION IN PROGRESS"), std::string::npos) << error;
    const std::uint64_t waited = clock_.SleptMs() - before;
    // The wait has to reach kCloseWaitLimitMs but stay under three times that bound.
    EXPECT_GE(waited, kCloseWaitLimitMs);
    EXPECT_LT(waited, 3 * kCloseWaitLimitMs);
}

// Here the DVD-R write counts as failed, so the closing only waits for the flush and sends no
// close.
TEST_F(WriteSetup, DvdMinusFlushWaitHasABound) {
    Insert(MediaKind::DvdR);
    B().ImageSectors = 320;
    ASSERT_TRUE(B().GetNewSessionStart());
    const WriteSetupResult setup = B().RunWriteSetup();
    WriteSectors(0, 320);
    // A drive that never answers the disc information again.
    vrec::Faults faults;
    // Every READ DISC INFORMATION fails with not ready, so the flush wait can end only at its time
    // limit.
    faults.commands.push_back({0x51, vrec::Sense{2, 0x04, 0x08}, false, 0, 0});
    SetFaults(faults);
    B().ReadBufferCapacity();
    const std::uint64_t before = clock_.SleptMs();
    B().RunWriteClosing(setup, /*failed=*/true);
    const std::uint64_t waited = clock_.SleptMs() - before;
    EXPECT_GE(waited, kFlushWaitLimitMs);
    EXPECT_LT(waited, kFlushWaitLimitMs + 10000);
    // After the closing the free buffer size reads 0.
    EXPECT_EQ(B().DeviceFreeBufferSize, 0u);
    EXPECT_EQ(Closes().size(), 0u);  // a failed write closes nothing
}

// CDB byte 1 0x11 is FORMAT UNIT with FmtData and format code 1; the format type in list byte 8 is
// 0x4C for the plain DVD-RW and 0x54 for the sequential one.
TEST_F(WriteSetup, PreparingRewritableDvds) {
    struct Case {
        bool sequential;
        std::uint8_t firstType;
    };
    for (const Case c : {Case{false, 0x4C}, Case{true, 0x54}}) {
        SCOPED_TRACE(c.sequential);
        Insert(MediaKind::DvdRw, 0, c.sequential);
        EXPECT_TRUE(B().PrepareRewritableDvd());
        const auto formats = Tap().SentWith(0x04);
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0].cdb[1], 0x11);
        ASSERT_EQ(formats[0].dataOut.size(), 12u);
        EXPECT_EQ(formats[0].dataOut[8], c.firstType);
        // The preparation must leave the drive ready within 5000 ms.
        EXPECT_TRUE(B().TestUnitReady(5000));
    }
    // A refused first format is followed by the second list.
    Insert(MediaKind::DvdRw);
    vrec::Faults faults;
    // The first FORMAT UNIT is refused with invalid field in parameter list (5/26/00), so a second
    // one must follow.
    faults.commands.push_back({0x04, vrec::Sense{5, 0x26, 0x00}, false, 0, 1});
    SetFaults(faults);
    EXPECT_TRUE(B().PrepareRewritableDvd());
    const auto formats = Tap().SentWith(0x04);
    ASSERT_EQ(formats.size(), 2u);
    // The second list uses format type 0x54 even on the non-sequential disc.
    EXPECT_EQ(formats[1].dataOut, (std::vector<std::uint8_t>{0x00, 0x82, 0x00, 0x08, 0, 0, 0, 0, 0x54, 0, 0, 0x10}));
    // Other discs are left alone.
    Insert(MediaKind::DvdR);
    // A DVD-R is not a rewritable DVD, so the call succeeds without sending FORMAT UNIT (0x04).
    EXPECT_TRUE(B().PrepareRewritableDvd());
    EXPECT_EQ(Tap().Count(0x04), 0u);
}

// Before formatting, a write to the blank DVD+RW fails with ASC 0x30 in byte 12 of the sense data;
// after FormatBlankDvdPlusRw the same write succeeds.
TEST_F(WriteSetup, FormattingABlankDvdPlusRw) {
    Insert(MediaKind::DvdPlusRw);
    std::vector<std::uint8_t> block(32 * 2048, 0);
    EXPECT_FALSE(B().WriteSectors(0, 32, block.data(), static_cast<std::uint32_t>(block.size())));
    EXPECT_EQ(B().LastSense()[12], 0x30);
    EXPECT_TRUE(B().FormatBlankDvdPlusRw());
    const auto formats = Tap().SentWith(0x04);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].dataOut,
              (std::vector<std::uint8_t>{0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0, 0, 0}));
    EXPECT_TRUE(B().WriteSectors(0, 32, block.data(), static_cast<std::uint32_t>(block.size())));
}

// READ DISC INFORMATION keeps answering not ready (ASC 0x04, ASCQ 0x04), so the format wait ends
// at kFormatWaitLimitMs with a failure, less than ten seconds past the limit.
TEST_F(WriteSetup, FormatWaitHasABound) {
    Insert(MediaKind::DvdRw);
    vrec::Faults faults;
    faults.commands.push_back({0x51, vrec::Sense{2, 0x04, 0x04}, false, 0, 0});
    SetFaults(faults);
    const std::uint64_t before = clock_.SleptMs();
    EXPECT_FALSE(B().PrepareRewritableDvd());
    EXPECT_GE(clock_.SleptMs() - before, kFormatWaitLimitMs);
    EXPECT_LT(clock_.SleptMs() - before, kFormatWaitLimitMs + 10000);
}

namespace corvana {

// The closing page carries the real closing choice. When the drive refuses
// it, nothing is closed: the set-up's page would finalise the disc.
TEST_F(WriteSetup, RefusedClosingPageClosesNothing) {
    // Only the closing's MODE SELECTs are refused, since the set-up has already run before the
    // fault is set.
    Insert(MediaKind::CdR);
    B().ImageSectors = 300;
    ASSERT_TRUE(B().GetNewSessionStart());
    const WriteSetupResult setup = B().RunWriteSetup();
    ASSERT_TRUE(setup.error.empty()) << setup.error;
    WriteSectors(0, 300, 27);
    vrec::Faults faults;
    faults.commands.push_back({0x55, vrec::Sense{5, 0x24, 0x00}, false, 0, 0});
    SetFaults(faults);
    const std::string error = B().RunWriteClosing(setup, false);
    EXPECT_EQ(error.rfind(kWriteParametersFailed, 0), 0u) << error;
    EXPECT_NE(error.find("ILLEGAL REQUEST"), std::string::npos) << error;
    EXPECT_EQ(Closes().size(), 0u);
    // The faults are removed before GetDiscStatus so that the status is read from the drive as it
    // is.
    SetFaults(vrec::Faults{});
    EXPECT_NE(B().GetDiscStatus(), kDiscComplete);
}

// The refused page stops the set-up before calibrating; a second set-up without faults must then
// succeed from the same state.
TEST_F(WriteSetup, RefusedSetupPageAndCloseAreErrors) {
    Insert(MediaKind::DvdPlusR);
    B().ImageSectors = 300;
    ASSERT_TRUE(B().GetNewSessionStart());
    vrec::Faults faults;
    faults.commands.push_back({0x55, vrec::Sense{5, 0x24, 0x00}, false, 0, 0});
    SetFaults(faults);
    WriteSetupResult setup = B().RunWriteSetup();
    EXPECT_EQ(setup.error.rfind(kWriteParametersFailed, 0), 0u) << setup.error;
    EXPECT_EQ(Tap().Count(0x54), 0u);  // stopped before calibrating

    SetFaults(vrec::Faults{});
    setup = B().RunWriteSetup();
    ASSERT_TRUE(setup.error.empty()) << setup.error;
    WriteSectors(0, 320);
    // A medium error on the close gives kCloseFailed followed by the sense text in brackets.
    faults.commands = {{0x5B, vrec::Sense{3, 0x0C, 0x00}, false, 0, 0}};
    SetFaults(faults);
    const std::string error = B().RunWriteClosing(setup, false);
    EXPECT_EQ(error, std::string(kCloseFailed) + " [MEDIUM ERROR (WRITE ERROR)]");
}

}  // namespace corvana
