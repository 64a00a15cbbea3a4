// Reading, writing, flushing, closing, reservation, speeds, OPC and the DVD time stamp.
#include <vector>

#include "common/MmcOpcodes.h"
#include "vrec/RecorderCommand.h"

namespace corvana::vrec {
namespace {

// True only if all n bytes are ASCII digits; n of 0 is true.
bool Digits(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

}  // namespace

// READ (12) takes a 32-bit count from byte 6, READ (10) a 16-bit one from byte 7. Good blocks are
// transferred first and the first bad LBA is reported afterwards. For example, lba 100 with count
// 10, CheckRead failing at 106 and an unreadable fault at 103 gives good = 3: blocks 100 to 102
// are sent, with failure at 103.
void Recorder::Read(Command& c) {
    std::int32_t lba = Lba(c.cdb);
    std::uint32_t count = c.opcode == mmc::kRead12 ? Get32(c.cdb + 6) : Get16(c.cdb + 7);
    if (count == 0) return;
    std::uint64_t bytes = std::uint64_t(count) * kSectorSize;
    if (c.direction != Direction::In || !c.data || bytes > c.length) {
        c.DataUnderrun();
        return;
    }
    const Disc& d = *state_.disc;
    std::int32_t failed = lba;
    Sense s = d.CheckRead(lba, static_cast<std::int32_t>(count), &failed);
    std::int32_t good = s ? failed - lba : static_cast<std::int32_t>(count);
    for (std::int32_t i = 0; i < good; ++i)
        if (state_.faults.Unreadable(lba + i)) {
            s = sense::kUnrecoveredReadError;
            failed = lba + i;
            good = i;
            break;
        }
    if (good > 0) {
        // A failing backing-file read reports the start LBA and transfers nothing, even if some
        // blocks were good.
        if (!sectors_.Read(lba, static_cast<std::uint32_t>(good), c.data)) {
            c.FailAt(sense::kUnrecoveredReadError, static_cast<std::uint32_t>(lba));
            return;
        }
        c.reply.transferred = static_cast<std::uint32_t>(good) * kSectorSize;
    }
    if (s) c.FailAt(s, static_cast<std::uint32_t>(failed));
}

// Order of steps: busy fault, data buffer checks, size limit, the disc's CheckWrite, the real-time
// buffer model, wrong-data faults, the file write (skipped when simulating), then CommitWrite. Any
// failure before CommitWrite leaves the disc state unchanged.
void Recorder::Write(Command& c) {
    std::int32_t lba = Lba(c.cdb);
    std::uint32_t count = c.opcode == mmc::kWrite12 ? Get32(c.cdb + 6) : Get16(c.cdb + 7);
    if (count == 0) return;
    // A drive whose buffer is full refuses data for a while (armed by a fault).
    Faults& f = state_.faults;
    // The busy fault refuses writeBusyPolls attempts of every writeBusyEvery-th write.
    // busyArmedFor stops the same command number from re-arming, since writeCommands does not
    // advance while refusing. For example, with every 4 and polls 2, after three writes the fourth
    // is refused twice, then accepted on the third try.
    if (f.writeBusyEvery > 0) {
        std::uint64_t next = state_.writeCommands + 1;
        if (state_.busyRemaining == 0 && next % f.writeBusyEvery == 0 && state_.busyArmedFor != next) {
            state_.busyArmedFor = next;
            state_.busyRemaining = f.writeBusyPolls;
        }
        if (state_.busyRemaining > 0) {
            --state_.busyRemaining;
            // Only dirty_ is set here, not durable_.
            dirty_ = true;
            if (f.writeBusyStatus)
                c.Busy();
            else
                c.Fail(sense::kLongWriteInProgress);
            return;
        }
    }
    std::uint64_t bytes = std::uint64_t(count) * kSectorSize;
    if (c.direction != Direction::Out || !c.data || bytes > c.length) {
        c.DataUnderrun();
        return;
    }
    // This keeps count * kSectorSize within 0x7FFFFFFF.
    if (count > 0x7FFFFFFFu / kSectorSize) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    WriteParams wp = CurrentWriteParams();
    bool simulated = TestWriteActive(wp);
    Disc& target = WriteTarget(wp);
    Sense s = target.CheckWrite(lba, static_cast<std::int32_t>(count), wp);
    if (s) {
        c.FailAt(s, static_cast<std::uint32_t>(lba));
        return;
    }
    // The buffer model says how long the host must wait for room. When lossOfStreaming_ is set,
    // the command fails, the buffer empties and CommitWrite never runs for this data.
    if (RealTime()) {
        BufferModel::Accepted a = buffer_.Accept(bytes, Clock().NowUs(), BytesPerSecond());
        if (a.underrun) NoteUnderrun(target, target.TrackWritableAt(lba));
        if (lossOfStreaming_) {
            // The laser ran dry in the middle of the track: this data never made it.
            lossOfStreaming_ = false;
            buffer_.Reset();
            c.FailAt(sense::kLossOfStreaming, static_cast<std::uint32_t>(lba));
            return;
        }
        TakeTime(a.waitUs);
    }
    // Blocks before LBA 0 (the pre-gap of track 1, session at once) are not user data.
    std::uint32_t skipped =
        lba < 0 ? std::min<std::uint32_t>(count, static_cast<std::uint32_t>(-std::int64_t(lba))) : 0;
    // For example, lba -150 with count 200 gives skipped = 150, and 50 blocks are stored from LBA
    // 0. With count 100 nothing is stored, yet CommitWrite still runs.
    const std::uint8_t* data = c.data + std::size_t(skipped) * kSectorSize;
    std::vector<std::uint8_t> altered;
    for (std::uint32_t i = skipped; i < count; ++i) {
        const std::int32_t at = lba + static_cast<std::int32_t>(i);
        // Faulted sectors have every byte XORed with 0xA5 in a private copy, made on the first
        // faulted sector, so the host's buffer is never changed.
        if (!f.WrongData(at)) continue;
        if (altered.empty()) altered.assign(data, data + std::size_t(count - skipped) * kSectorSize);
        std::uint8_t* sector = altered.data() + std::size_t(i - skipped) * kSectorSize;
        for (std::uint32_t b = 0; b < kSectorSize; ++b) sector[b] ^= 0xA5;
    }
    if (!altered.empty()) data = altered.data();
    // In test write mode the file is left alone, but target.CommitWrite still advances the
    // target's recorded state.
    if (!simulated && skipped < count &&
        !sectors_.Write(lba + static_cast<std::int32_t>(skipped), count - skipped, data)) {
        c.FailAt(sense::kWriteError, static_cast<std::uint32_t>(lba));
        return;
    }
    target.CommitWrite(lba, static_cast<std::int32_t>(count), wp);
    // Only completed writes are counted, which the busy fault's schedule relies on.
    ++state_.writeCommands;
    dirty_ = true;
    c.reply.transferred = static_cast<std::uint32_t>(bytes);
}

// ROM discs make this a no-op. Otherwise, in real-time mode the buffer model drains and may note
// an underrun, and the flush time is added. Then any finished session at once is closed, an
// incomplete track is ended, and a filled disc-at-once reservation gets its lead-out. The file is
// synced unless simulating.
void Recorder::SynchronizeCache(Command& c) {
    bool immediate = c.cdb[1] & 0x02;
    if (state_.disc->IsRom()) return;
    WriteParams wp = CurrentWriteParams();
    bool simulated = TestWriteActive(wp);
    Disc& target = WriteTarget(wp);
    std::uint64_t us = 0;
    if (RealTime()) {
        bool underrun = false;
        buffer_.Free(Clock().NowUs(), BytesPerSecond(), &underrun);
        if (underrun) NoteUnderrun(target, target.OpenTrack());
        us = buffer_.Flush(Clock().NowUs(), BytesPerSecond());
    }
    // Session at once: after the last block of the cue sheet the drive writes
    // the lead-in and the lead-out; page 05h says whether the disc stays open.
    if (target.IsCd() && target.SaoDataComplete()) {
        // This is read before FinishSao closes the session, because the first lead-out is longer
        // than later ones.
        bool firstSession = target.ClosedSessions() == 0;
        target.FinishSao(wp.multiSession == 3);
        us += std::uint64_t(kCdLeadIn + (firstSession ? kCdFirstLeadOut : kCdLaterLeadOut)) * kSectorSize *
              1'000'000ull / std::max<std::uint64_t>(1, BytesPerSecond());
    }
    // Track at once: the flush also ends the track (pads it, writes the run-out).
    if (target.IsCd()) {
        // Only an open track in the Incomplete state is closed here.
        if (Track* open = target.OpenTrack(); open && open->state == TrackState::Incomplete)
            target.CloseTrack(open->number);
    }
    // Disc at once: once the reservation is filled the drive writes the lead-out.
    if (target.dao && !target.finalized && !target.tracks.empty() && target.FreeBlocks(target.tracks.front()) == 0)
        target.CloseTrack(target.tracks.front().number);
    if (!simulated) {
        sectors_.Sync();
        dirty_ = durable_ = true;
    }
    // With Immed set the command returns at once, and a long operation reports
    // kOperationInProgress for us microseconds.
    if (immediate)
        StartLongOp(LongOp::Kind::Sync, sense::kOperationInProgress, us);
    else
        TakeTime(us);
}

// The function code is CDB byte 2 bits 0 to 2. Each media kind accepts its own set of codes, and
// any other code leaves s at kInvalidFieldInCdb. blocks estimates what the drive records, which is
// turned into time below.
void Recorder::CloseTrackSession(Command& c) {
    bool immediate = c.cdb[1] & 0x01;
    int function = c.cdb[2] & 0x07;
    int track = static_cast<int>(Get16(c.cdb + 4));
    if (state_.disc->IsRom()) {
        c.Fail(sense::kCannotWriteIncompatible);
        return;
    }
    WriteParams wp = CurrentWriteParams();
    bool simulated = TestWriteActive(wp);
    Disc& d = WriteTarget(wp);
    bool keepOpen = wp.multiSession == 3;
    Sense s = sense::kInvalidFieldInCdb;
    std::int64_t blocks = 0;  // what the drive records while closing (for real-time mode)
    // Function codes 2 and up count as session level: they end a simulation and always leave the
    // drive busy.
    bool sessionLevel = function >= 2;
    auto closeSession = [&](bool open) {
        blocks = d.IsCd()         ? kCdLeadIn + kCdFirstLeadOut
                 : d.IsBd()       ? kBdSessionCloseBlocks
                 : d.IsDvdPlusR() ? kDvdPlusSessionGap
                                  : kDvdMinusBorder;
        return d.CloseSession(open);
    };
    auto closeTrack = [&] {
        // Closing an incomplete track pads it to kCdMinTrack. For example, 100 recorded blocks
        // cost kCdMinTrack - 100 blocks. An unknown track leaves blocks at 0, and CloseTrack
        // decides the error.
        if (const Track* t = d.FindTrack(track))
            blocks = t->state == TrackState::Incomplete ? std::max<std::int32_t>(0, kCdMinTrack - t->recorded) : 0;
        return d.CloseTrack(track);
    };
    switch (d.kind) {
    case MediaKind::CdR:
    case MediaKind::CdRw:
        if (d.cue.Active()) {
            // Session at once: closing completes a fully sent session, nothing less.
            if (function == 1 || function == 2) s = d.FinishSao(keepOpen);
            if (s == sense::kNone) blocks = kCdLeadIn + kCdFirstLeadOut;
        } else if (function == 1)
            s = closeTrack();
        else if (function == 2)
            s = closeSession(keepOpen);
        break;
    case MediaKind::DvdR:
    case MediaKind::DvdRw:
        if (d.IsDvdMinusSequential()) {
            if (function == 1)
                s = closeTrack();
            else if (function == 2)
                s = closeSession(keepOpen && !d.dao);
            else if (function == 3 && d.kind == MediaKind::DvdRw)
                s = d.Finalize();
        } else if (function == 2 || function == 3) {
            // Non-sequential DVD-R/RW accept function codes 2 and 3 only to clear the intermediate
            // state.
            d.intermediate = false;  // the quick-formatted disc becomes fully compatible
            s = sense::kNone;
        }
        break;
    case MediaKind::DvdPlusR:
    case MediaKind::DvdPlusRDl:
        if (function == 1)
            s = closeTrack();
        else if (function == 2 || (function == 4 && d.kind == MediaKind::DvdPlusRDl))
            s = closeSession(true);
        else if (function == 5 || function == 6)
            s = d.Finalize();
        break;
    case MediaKind::BdR:
    case MediaKind::BdRDl:
        // BD-R sequential recording: close a track, close the session (the
        // disc stays appendable; page 05h plays no part), finalize the disc.
        if (function == 1)
            s = closeTrack();
        else if (function == 2)
            s = closeSession(true);
        else if (function == 6)
            s = d.Finalize();
        break;
    case MediaKind::DvdPlusRw:
        // Function codes 0, 2 and 3 stop the background format. Only code 3 passes true.
        if (function == 0 || function == 2 || function == 3) {
            d.StopBackgroundFormat(function == 3);
            s = sense::kNone;
        }
        break;
    default:
        break;
    }
    if (s) {
        c.Fail(s);
        return;
    }
    // A track-level close keeps the simulation running.
    if (simulated && sessionLevel) simulation_.reset();  // the simulation ends; the disc is as it was
    if (!simulated) dirty_ = durable_ = true;
    std::uint64_t us = blocks * kSectorSize * 1'000'000ull / std::max<std::uint64_t>(1, BytesPerSecond());
    // Closing a CD track is quick; closing a DVD track (its padding), a
    // session or the disc keeps the drive busy.
    const bool busyAfter = sessionLevel || !d.IsCd();
    // Session-level and non-CD closes with Immed set report busy for at least 1 microsecond, even
    // when blocks is 0. An immediate CD track close becomes a long operation only in real-time
    // mode.
    if (immediate && (busyAfter || RealTime()))
        StartLongOp(LongOp::Kind::Close, sense::kOperationInProgress, busyAfter ? std::max<std::uint64_t>(us, 1) : us);
    else
        TakeTime(us);
}

// By address, CDB bytes 2 to 5 hold a signed LBA and the size is that LBA minus the open track's
// start. For example, start 1000 and address 5000 reserve 4000 blocks. Without an open track the
// size is 0 and Reserve decides.
void Recorder::ReserveTrack(Command& c) {
    bool byAddress = c.cdb[1] & 0x01;
    WriteParams wp = CurrentWriteParams();
    Disc& d = WriteTarget(wp);
    std::int64_t blocks = Get32(c.cdb + 5);
    if (byAddress) {
        const Track* open = d.OpenTrack();
        blocks = open ? std::int64_t(static_cast<std::int32_t>(Get32(c.cdb + 2))) - open->start : 0;
    }
    Sense s = d.Reserve(blocks, wp);
    if (s) {
        c.Fail(s);
        return;
    }
    // In test write mode the persistence flags are left untouched.
    if (!TestWriteActive(wp)) dirty_ = durable_ = true;
}

void Recorder::SetCdSpeed(Command& c) {
    // Only the values 0 and 1 are accepted in byte 1 bits 0 and 1.
    if ((c.cdb[1] & 0x03) > 1) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::uint32_t read = Get16(c.cdb + 2);
    std::uint32_t write = Get16(c.cdb + 4);
    // 0 is stored as FFFFh, the same value as a request for the maximum.
    state_.readSpeedRequest = read == 0 ? 0xFFFF : read;
    state_.writeSpeedRequest = write == 0 ? 0xFFFF : write;
    dirty_ = durable_ = true;
}

void Recorder::SetStreaming(Command& c) {
    std::uint8_t type = c.cdb[8];
    std::uint32_t length = Get16(c.cdb + 9);
    // Type 05h succeeds with no effect; every type other than 00h fails.
    if (type == 0x05) return;  // DBI cache zone: nothing to model
    if (type != 0x00) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    if (length < 28) {
        c.Fail(sense::kParameterListLength);
        return;
    }
    const std::uint8_t* p = c.Parameters(28);
    if (!p) {
        c.DataUnderrun();
        return;
    }
    // The RDD bit resets both speed requests to the maximum and ignores the rest of the
    // descriptor.
    if (p[0] & 0x04) {  // RDD: back to the drive's defaults
        state_.readSpeedRequest = state_.writeSpeedRequest = 0xFFFF;
        dirty_ = durable_ = true;
        return;
    }
    std::uint32_t startLba = Get32(p + 4);
    std::uint32_t endLba = Get32(p + 8);
    std::uint64_t readSize = Get32(p + 12);
    std::uint64_t readTime = Get32(p + 16);
    std::uint64_t writeSize = Get32(p + 20);
    std::uint64_t writeTime = Get32(p + 24);
    // A zero time would divide by zero in request, and an end LBA below the start LBA is rejected.
    if (readTime == 0 || writeTime == 0 || endLba < startLba) {
        c.Fail(sense::kInvalidFieldInParameterList);
        return;
    }
    // kB/s; FFFFh stands for "the maximum" in the state, so a request of exactly that is one less.
    auto request = [](std::uint64_t size, std::uint64_t time) {
        // For example, size 20000 over time 1000 gives 20000 kB/s. A result of exactly 65535
        // becomes 65534, and very large results are capped at FFFFFFFEh.
        auto kbs = static_cast<std::uint32_t>(std::min<std::uint64_t>(size * 1000 / time, 0xFFFFFFFEu));
        return kbs == 0xFFFF ? 0xFFFEu : kbs;
    };
    state_.readSpeedRequest = request(readSize, readTime);
    state_.writeSpeedRequest = request(writeSize, writeTime);
    dirty_ = durable_ = true;
}

// With DoOpc set, a 0.5 s calibration is modelled. Without it, a non-empty list must be whole
// 8-byte entries; it is fetched and nothing is stored. An empty list takes no time.
void Recorder::SendOpc(Command& c) {
    bool doOpc = c.cdb[1] & 0x01;
    std::uint32_t length = Alloc10(c.cdb);
    const Disc& d = *state_.disc;
    if (d.IsRom() || d.finalized) {
        c.Fail(sense::kCannotWriteIncompatible);
        return;
    }
    if (!doOpc && length > 0) {
        if (length % 8 != 0) {
            c.Fail(sense::kParameterListLength);
            return;
        }
        if (!c.Parameters(length)) c.DataUnderrun();
        return;
    }
    TakeTime(doOpc ? 500'000 : 0);  // a calibration takes a moment
}

// Only two formats are accepted: 0Fh (time stamp, sequential DVD-R/RW only) and 20h (layer
// boundary, DVD+R DL only). CDs and any set bits in byte 1 bits 0 to 3 are rejected.
void Recorder::SendDvdStructure(Command& c) {
    std::uint8_t format = c.cdb[7];
    std::uint32_t length = Get16(c.cdb + 8);
    Disc& d = *state_.disc;
    if ((c.cdb[1] & 0x0F) != 0 || d.IsCd()) {
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    if (format == 0x0F) {
        if (!d.IsDvdMinusSequential()) {
            c.Fail(sense::kInvalidFieldInCdb);
            return;
        }
        if (length < 22) {
            c.Fail(sense::kParameterListLength);
            return;
        }
        const std::uint8_t* p = c.Parameters(length);
        if (!p) {
            c.DataUnderrun();
            return;
        }
        // The data length in bytes 0 and 1 must cover at least 20 bytes and fit inside the sent
        // list. The 14-character time stamp sits in bytes 8 to 21.
        if (Get16(p) + 2 > length || Get16(p) < 20) {
            c.Fail(sense::kParameterListLength);
            return;
        }
        if (!Digits(p + 8, 14)) {
            c.Fail(sense::kInvalidFieldInParameterList);
            return;
        }
        d.timestamp.assign(reinterpret_cast<const char*>(p + 8), 14);
        dirty_ = durable_ = true;
        return;
    }
    if (format == 0x20 && d.kind == MediaKind::DvdPlusRDl) {
        if (length < 12) {
            c.Fail(sense::kParameterListLength);
            return;
        }
        const std::uint8_t* p = c.Parameters(length);
        if (!p) {
            c.DataUnderrun();
            return;
        }
        std::uint32_t layer0 = Get32(p + 8);
        // Layer 0 holds at most its half of the disc.
        if (layer0 == 0 || layer0 % kDvdEccBlock != 0 || layer0 > static_cast<std::uint32_t>(d.capacity / 2)) {
            c.Fail(sense::kInvalidFieldInParameterList);
            return;
        }
        if (!d.IsBlank()) {
            c.Fail(sense::kCommandSequenceError);  // the boundary is set before recording starts
            return;
        }
        // layerZeroFixed records that the host has set the boundary.
        d.layerZero = static_cast<std::int32_t>(layer0);
        d.layerZeroFixed = true;
        dirty_ = durable_ = true;
        return;
    }
    c.Fail(sense::kInvalidFieldInCdb);
}

}  // namespace corvana::vrec
