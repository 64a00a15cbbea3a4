// BLANK and FORMAT UNIT: the operations that empty or prepare rewritable discs.
#include "vrec/RecorderCommand.h"

namespace corvana::vrec {

void Recorder::Blank(Command& c) {
    bool immediate = c.cdb[1] & 0x10;
    int type = c.cdb[1] & 0x07;
    Disc& d = *state_.disc;
    Sense s = d.BlankDisc(type);
    if (s) {
        c.Fail(s);
        return;
    }
    AfterDiscChange();
    simulation_.reset();
    buffer_.Reset();
    dirty_ = durable_ = true;
    // A minimal blank rewrites the lead-in area (about a minute on a CD-RW); a full one the whole disc.
    std::int64_t blocks = type == 0 ? d.capacity : (d.IsCd() ? 16500 : 65536);
    std::uint64_t us =
        std::uint64_t(blocks) * kSectorSize * 1'000'000ull / std::max<std::uint64_t>(1, BytesPerSecond());
    if (immediate)
        StartLongOp(LongOp::Kind::Blank, sense::kOperationInProgress, us);
    else
        TakeTime(us);
}

void Recorder::FormatUnit(Command& c) {
    std::uint8_t b1 = c.cdb[1];
    if (!(b1 & 0x10) || (b1 & 0x07) != 1) {  // MMC formats always carry format data, code 001b
        c.Fail(sense::kInvalidFieldInCdb);
        return;
    }
    const std::uint8_t* p = c.direction == Direction::Out && c.length >= 12 ? c.Parameters(12) : nullptr;
    if (!p) {
        c.Fail(sense::kParameterListLength);
        return;
    }
    bool fov = p[1] & 0x80;
    bool immediate = p[1] & 0x02;
    if ((!fov && (p[1] & 0x7C)) || Get16(p + 2) != 8) {
        c.Fail(sense::kInvalidFieldInParameterList);
        return;
    }
    std::uint32_t blocks = Get32(p + 4);
    std::uint8_t type = p[8] >> 2;
    std::uint8_t subtype = p[8] & 0x03;  // BD only
    std::uint32_t parameter = Get24(p + 9);
    Disc& d = *state_.disc;
    Sense s = d.Format(type, blocks, parameter, subtype);
    if (s) {
        c.Fail(s);
        return;
    }
    AfterDiscChange();
    simulation_.reset();
    buffer_.Reset();
    dirty_ = durable_ = true;
    // DVD+RW: the lead-in, then the rest formats in the background. Quick
    // DVD-RW formats write the lead-in area; full formats the whole disc.
    // BD: a certification reads the whole disc (00h, 30h full); a quick
    // certification, a quick reformat, 31h and the BD-R formats write the
    // disc management areas.
    std::int64_t work = type == 0x26 ? 16384 : (type == 0x13 || type == 0x15 ? 65536 : d.capacity);
    if (d.IsBd()) {
        bool full = d.IsBdRe() && (type == 0x00 || (type == 0x30 && subtype == 2) || (type == 0x31 && subtype == 2));
        work = full ? d.capacity : 65536;
    }
    std::uint64_t us = std::uint64_t(work) * kSectorSize * 1'000'000ull / std::max<std::uint64_t>(1, BytesPerSecond());
    if (immediate)
        StartLongOp(LongOp::Kind::Format, sense::kFormatInProgress, us);
    else
        TakeTime(us);
}

}  // namespace corvana::vrec
