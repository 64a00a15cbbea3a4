// Helpers for the virtual recorder tests: a temporary state folder and the
// command blocks a host sends, spelled out byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "vrec/Bytes.h"
#include "vrec/Host.h"
#include "support/TempDir.h"
#include "vrec/Recorder.h"

namespace vrectest {

using Bytes = std::vector<std::uint8_t>;
using corvana::vrec::Direction;
using corvana::vrec::ScsiReply;
using corvana::vrec::VirtualDrive;

using corvana::testsupport::TempDir;

// What a command returned: the reply and, for data-in commands, the bytes actually transferred.
struct Answer {
    ScsiReply reply;
    Bytes data;
    // GOOD needs SCSI status 0, no host-side error and no hang.
    bool Good() const { return reply.status == 0 && reply.hostStatus == 0 && !reply.hang; }
    // "K/AA/QQ" of a CHECK CONDITION, or "GOOD".
    std::string SenseText() const {
        if (Good()) return "GOOD";
        // A status other than CHECK CONDITION (2) has no sense data to print, so only its number
        // is given.
        if (reply.status != 2) return "STATUS " + std::to_string(reply.status);
        char buf[16];
        // Sense key in one hex digit, ASC and ASCQ in two each, e.g. "5/21/02".
        std::snprintf(buf, sizeof buf, "%X/%02X/%02X", reply.SenseKey(), reply.Asc(), reply.Ascq());
        return buf;
    }
    // Big-endian fields; the first byte is fetched with at, which throws when the offset lies past
    // the transferred data.
    std::uint32_t U32(std::size_t at) const { return corvana::vrec::Get32(&data.at(at)); }
    std::uint32_t U16(std::size_t at) const { return corvana::vrec::Get16(&data.at(at)); }
};

// Runs a CDB with `inLength` bytes of data in (or `out` as data out).
inline Answer Exec(VirtualDrive& d, Bytes cdb, std::uint32_t inLength = 0, const Bytes& out = {}) {
    // Pads the CDB to its group size: opcodes below 20h given at most 6 bytes get 6, A0h and above
    // get 12, the rest 10; e.g. {0x00} becomes 6 bytes, {0x51, ...} 10 and {0xA1, 0x00} 12.
    cdb.resize(cdb.size() <= 6 && cdb[0] < 0x20 ? 6 : (cdb[0] >= 0xA0 ? 12 : 10), 0);
    Answer a;
    if (!out.empty()) {
        // Execute works on a copy, so the caller's bytes stay as they were; data stays empty for
        // data-out commands.
        Bytes copy = out;
        a.reply =
            d.Execute(cdb.data(), cdb.size(), Direction::Out, copy.data(), static_cast<std::uint32_t>(copy.size()));
        return a;
    }
    // Prefilled with EEh so bytes the drive did not write can be told apart, then cut to the count
    // the reply reports transferred.
    a.data.assign(inLength, 0xEE);
    // With inLength 0 no buffer is passed and the direction is None.
    a.reply = d.Execute(cdb.data(), cdb.size(), inLength ? Direction::In : Direction::None,
                        inLength ? a.data.data() : nullptr, inLength);
    a.data.resize(a.reply.transferred);
    return a;
}

inline Bytes Be16(std::uint32_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

inline Answer Tur(VirtualDrive& d) { return Exec(d, {0x00}); }
// Fixed-format sense data, 18 bytes.
inline Answer RequestSense(VirtualDrive& d) { return Exec(d, {0x03, 0, 0, 0, 18}, 18); }
inline Answer Inquiry(VirtualDrive& d) { return Exec(d, {0x12, 0, 0, 0, 96}, 96); }
inline Answer DiscInfo(VirtualDrive& d) { return Exec(d, {0x51, 0, 0, 0, 0, 0, 0, 0, 34}, 34); }
// type in byte 1 says how value in bytes 2-5 is read (address, track or session); 48 bytes are
// allocated.
inline Answer TrackInfo(VirtualDrive& d, std::uint8_t type, std::uint32_t value) {
    return Exec(d,
                {0x52, type, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0, 0, 48},
                48);
}
inline Answer Toc(VirtualDrive& d, std::uint8_t format, bool msf = false, std::uint8_t number = 0) {
    // msf sets bit 1 of byte 1; the allocation length 0300h = 768 goes in bytes 7-8.
    return Exec(d, {0x43, static_cast<std::uint8_t>(msf ? 2 : 0), format, 0, 0, 0, number, 0x03, 0x00}, 0x300);
}
inline Answer Capacity(VirtualDrive& d) { return Exec(d, {0x25}, 8); }
inline Answer FormatCapacities(VirtualDrive& d) { return Exec(d, {0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC}, 0xFC); }
// rt is the Request Type in byte 1, feature the starting feature number, and alloc both the
// allocation length and the buffer size.
inline Answer Configuration(VirtualDrive& d, std::uint8_t rt, std::uint16_t feature = 0, std::uint16_t alloc = 0x1000) {
    return Exec(d,
                {0x46, rt, static_cast<std::uint8_t>(feature >> 8), static_cast<std::uint8_t>(feature), 0, 0, 0,
                 static_cast<std::uint8_t>(alloc >> 8), static_cast<std::uint8_t>(alloc)},
                alloc);
}
// dbd sets bit 3 of byte 1 to leave out block descriptors; pc fills the top two bits of byte 2
// above the page code.
inline Answer ModeSense(VirtualDrive& d, std::uint8_t page, int pc = 0, bool dbd = false, std::uint16_t alloc = 255) {
    return Exec(d,
                {0x5A, static_cast<std::uint8_t>(dbd ? 8 : 0), static_cast<std::uint8_t>((pc << 6) | page), 0, 0, 0, 0,
                 static_cast<std::uint8_t>(alloc >> 8), static_cast<std::uint8_t>(alloc)},
                alloc);
}
// Prepends an all-zero 8-byte mode parameter header; 10h in byte 1 is the PF bit, and bytes 7-8
// give the list length, page size plus 8.
inline Answer ModeSelect(VirtualDrive& d, const Bytes& page) {
    Bytes list(8, 0);
    list.insert(list.end(), page.begin(), page.end());
    return Exec(d,
                {0x55, 0x10, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(list.size() >> 8),
                 static_cast<std::uint8_t>(list.size())},
                0, list);
}

// The current page 05h (from its code byte on), found behind the header.
inline Bytes WritePage(VirtualDrive& d) {
    Answer a = ModeSense(d, 0x05);
    // Bytes 6-7 of the header give the block descriptor length, so the page starts at 8 plus that;
    // exactly 52 bytes are copied from there.
    std::size_t at = 8 + corvana::vrec::Get16(&a.data[6]);
    return Bytes(a.data.begin() + static_cast<std::ptrdiff_t>(at),
                 a.data.begin() + static_cast<std::ptrdiff_t>(at) + 52);
}
// Sets write type, multi-session field, track mode and data block type, keeping the rest.
inline Answer SetWriteMode(VirtualDrive& d, std::uint8_t writeType, std::uint8_t multiSession,
                           std::uint8_t trackMode = 4, std::uint8_t dbt = 8, bool testWrite = false) {
    Bytes p = WritePage(d);
    // Keeps bits 5-6 of byte 2 (LS_V and BUFE, as SetDvdIncremental sets them), sets test write in
    // bit 4 and the write type in the low bits.
    p[2] = static_cast<std::uint8_t>((p[2] & 0x60) | (testWrite ? 0x10 : 0) | writeType);
    // Multi-session in the top two bits of byte 3 and the track mode in the low four; the FP and
    // Copy bits between them end up cleared.
    p[3] = static_cast<std::uint8_t>((multiSession << 6) | trackMode);
    p[4] = dbt;
    return ModeSelect(d, p);
}
// DVD-R incremental as hosts set it up: BUFE, LS_V, link 16, FP, packet 16.
inline Answer SetDvdIncremental(VirtualDrive& d, bool multiSession = true) {
    Bytes p = WritePage(d);
    // 60h: BUFE and LS_V set, write type 0, test write off.
    p[2] = 0x60;
    // C0h is multi-session, 20h the FP (fixed packet) bit, 05h the track mode.
    p[3] = static_cast<std::uint8_t>((multiSession ? 0xC0 : 0) | 0x20 | 0x05);
    p[4] = 8;
    p[5] = 16;
    // Bytes 10-13 are the packet size: the upper three are zeroed and the low byte set to 16.
    p[10] = p[11] = p[12] = 0;
    p[13] = 16;
    return ModeSelect(d, p);
}

inline Answer Write(VirtualDrive& d, std::int32_t lba, std::uint32_t count, std::uint8_t fill = 0x5A) {
    // Each block is 2048 bytes of fill; the count has 16 bits in the CDB, so one call carries at
    // most 65535 blocks.
    Bytes data(std::size_t(count) * 2048, fill);
    // Going through uint32_t sends a negative LBA in two's complement.
    auto u = static_cast<std::uint32_t>(lba);
    return Exec(d,
                {0x2A, 0, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                 static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u), 0,
                 static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)},
                0, data);
}
// The allocation is count × 2048 bytes, one 2048-byte block each.
inline Answer Read(VirtualDrive& d, std::int32_t lba, std::uint32_t count) {
    auto u = static_cast<std::uint32_t>(lba);
    return Exec(d,
                {0x28, 0, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                 static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u), 0,
                 static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)},
                count * 2048);
}
inline Answer Sync(VirtualDrive& d, bool immediate = false) {
    // IMMED is bit 1 of byte 1.
    return Exec(d, {0x35, static_cast<std::uint8_t>(immediate ? 2 : 0)});
}
inline Answer Close(VirtualDrive& d, std::uint8_t function, std::uint16_t track = 0, bool immediate = false) {
    // IMMED is bit 0 of byte 1, the close function goes in byte 2 and the track or session number
    // in bytes 4-5.
    return Exec(d, {0x5B, static_cast<std::uint8_t>(immediate ? 1 : 0), function, 0,
                    static_cast<std::uint8_t>(track >> 8), static_cast<std::uint8_t>(track)});
}
inline Answer Reserve(VirtualDrive& d, std::uint32_t blocks) {
    // The reservation size in blocks fills bytes 5-8.
    return Exec(d, {0x53, 0, 0, 0, 0, static_cast<std::uint8_t>(blocks >> 24), static_cast<std::uint8_t>(blocks >> 16),
                    static_cast<std::uint8_t>(blocks >> 8), static_cast<std::uint8_t>(blocks)});
}
inline Answer Blank(VirtualDrive& d, std::uint8_t type, bool immediate) {
    // IMMED (10h) shares byte 1 with the blanking type in the low bits.
    return Exec(d, {0xA1, static_cast<std::uint8_t>((immediate ? 0x10 : 0) | type)});
}
inline Answer Format(VirtualDrive& d, std::uint8_t type, std::uint32_t blocks, std::uint32_t parameter, bool immediate,
                     std::uint8_t subtype = 0) {
    // Header: byte 1 holds FOV (80h) and IMMED (02h), bytes 2-3 the descriptor length 8; the
    // descriptor has the block count, the format type in the upper six bits of byte 8 above the
    // subtype, and a 24-bit type parameter.
    Bytes list{0,
               static_cast<std::uint8_t>(0x80 | (immediate ? 0x02 : 0)),
               0,
               8,
               static_cast<std::uint8_t>(blocks >> 24),
               static_cast<std::uint8_t>(blocks >> 16),
               static_cast<std::uint8_t>(blocks >> 8),
               static_cast<std::uint8_t>(blocks),
               static_cast<std::uint8_t>((type << 2) | subtype),
               static_cast<std::uint8_t>(parameter >> 16),
               static_cast<std::uint8_t>(parameter >> 8),
               static_cast<std::uint8_t>(parameter)};
    // 11h is FmtData with format code 1, telling the drive the parameter list follows.
    return Exec(d, {0x04, 0x11}, 0, list);
}

// RT 1 asks for current features; bytes 6-7 of the header hold the current profile.
inline std::uint16_t CurrentProfile(VirtualDrive& d) { return static_cast<std::uint16_t>(Configuration(d, 1).U16(6)); }

// The Current bit of one feature (RT 2), or -1 when the drive does not report it.
inline int FeatureCurrent(VirtualDrive& d, std::uint16_t feature) {
    Answer a = Configuration(d, 2, feature);
    // The first descriptor starts at byte 8; a short reply or another feature code there means the
    // feature was not returned.
    if (a.data.size() < 12 || a.U16(8) != feature) return -1;
    // Bit 0 of the descriptor's third byte is the Current bit.
    return a.data[10] & 1;
}

// Writes `blocks` from `lba` in 32-block commands, as a host streaming a session does.
inline void StreamBlocks(VirtualDrive& d, std::int32_t lba, std::int32_t blocks) {
    // The last command takes the remainder: 70 blocks go out as 32, 32 and 6.
    for (std::int32_t done = 0; done < blocks; done += 32) {
        Answer a = Write(d, lba + done, static_cast<std::uint32_t>(std::min(32, blocks - done)));
        // The ASSERT ends only this helper; the calling test goes on unless it checks
        // HasFatalFailure.
        ASSERT_TRUE(a.Good()) << a.SenseText() << " at " << lba + done;
    }
}

// Disc information fields.
inline int DiscStatus(const Answer& di) { return di.data.at(2) & 3; }
// Bits 2-3 of byte 2.
inline int LastSessionState(const Answer& di) { return (di.data.at(2) >> 2) & 3; }
// The session count is split over byte 4 (low) and byte 9 (high).
inline int Sessions(const Answer& di) { return di.data.at(4) | (di.data.at(9) << 8); }
// Track information fields.
inline std::int32_t TrackStart(const Answer& ti) { return static_cast<std::int32_t>(ti.U32(8)); }
inline std::int32_t Nwa(const Answer& ti) { return static_cast<std::int32_t>(ti.U32(12)); }
// Bit 0 of byte 7 marks the NWA field as valid.
inline bool NwaValid(const Answer& ti) { return ti.data.at(7) & 1; }
inline std::uint32_t FreeBlocks(const Answer& ti) { return ti.U32(16); }
inline std::uint32_t TrackSize(const Answer& ti) { return ti.U32(24); }

// A host with one drive and a manual clock, the disc of the test inserted and
// its unit attention consumed.
class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The manual clock is handed to the host, so pacing and long operations run on clock_,
        // which tests move with Advance.
        host_ = corvana::vrec::Host::Create(dir_.Path() + "/vrec", {&clock_}, &error);
        ASSERT_TRUE(host_) << error;
    }
    corvana::vrec::Recorder& Rec() { return host_->RecorderAt(0); }
    VirtualDrive& Drive() { return host_->Drive(0); }
    // A newly inserted disc raises unit attention 6/28/00 once; the first TEST UNIT READY consumes
    // it, so the test starts with the drive answering GOOD.
    void Insert(corvana::vrec::MediaKind kind, std::int32_t capacity = 0, bool sequential = false) {
        std::string error;
        ASSERT_TRUE(Rec().InsertBlank(kind, capacity, sequential, &error)) << error;
        EXPECT_EQ(Tur(Drive()).SenseText(), "6/28/00");
        EXPECT_TRUE(Tur(Drive()).Good());
    }

    // Members are destroyed in reverse order, so host_ goes before the clock it was given and the
    // folder it uses.
    TempDir dir_;
    corvana::vrec::ManualVrecClock clock_;
    std::unique_ptr<corvana::vrec::Host> host_;
};

}  // namespace vrectest
