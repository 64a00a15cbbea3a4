// The track table of drives that do not answer READ TRACK INFORMATION: what
// the table of contents says, in the form the track queries use.
#include "recorder/Brisel.h"

#include "common/MmcOpcodes.h"
#include "common/SenseCodes.h"
#include "recorder/MediaTables.h"

namespace corvana {

bool TBrisel::CommandNotSupported() const { return mmc::SenseOf(LastSense().data()) == mmc::sense::kInvalidOpcode; }

bool TBrisel::ReadTocAnswer(std::uint8_t format, std::uint8_t trackSession, std::vector<std::uint8_t>& answer) {
    // 99 tracks of format 0 take 804 bytes; a full TOC of many sessions more.
    answer.assign(4096, 0);
    const auto length = static_cast<std::uint16_t>(answer.size());
    // The full TOC asked for in MSF: drives that honour the bit otherwise put
    // LBAs where its addresses are read as minutes, seconds and frames.
    const std::uint8_t msf = format == 2 ? 0x02 : 0x00;
    const std::uint8_t cdb[10] = {mmc::kReadTocPmaAtip,
                                  msf,
                                  format,
                                  0,
                                  0,
                                  0,
                                  trackSession,
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  static_cast<std::uint8_t>(format << 6)};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer.data(), length, 10000)) {
        answer.clear();
        return false;
    }
    answer.resize(TocAnswerLength(answer.data(), answer.size()));
    return true;
}

std::vector<TocTrack> TBrisel::ReadTocTracks() {
    TocAnswers answers;
    if (ReadTocAnswer(0, 1, answers.formatted)) {
        ReadTocAnswer(1, 0, answers.sessions);
        ReadTocAnswer(2, 1, answers.fullToc);
    }
    std::uint32_t lastLba = 0, blockLength = 0;
    if (ReadCapacity(lastLba, blockLength) && lastLba < 0x7F000000u) answers.capacityBlocks = lastLba + 1;
    return TracksFromToc(answers);
}

bool TBrisel::TrackInfoFromToc(std::uint8_t track) {
    trackInfo_ = TrackInformation{};
    if (track == 0 || track == 0xFF) return false;
    for (const TocTrack& t : ReadTocTracks()) {
        if (t.number != track) continue;
        // A recorded, closed track: nothing writable, no last recorded address.
        trackInfo_.dataLength = TrackInformation::kSize - 2;
        trackInfo_.trackNumber = t.number;
        trackInfo_.sessionNumber = t.session;
        trackInfo_.trackMode = t.control;
        trackInfo_.dataMode = 0x01;
        trackInfo_.trackStart = t.start;
        trackInfo_.trackSize = t.size;
        return true;
    }
    return false;
}

std::uint32_t TBrisel::PressedDiscBlocks() {
    std::vector<std::uint8_t> toc;
    if (ReadTocAnswer(0, 1, toc)) {
        for (std::size_t at = 4; at + 8 <= toc.size(); at += 8)
            if (toc[at + 2] == 0xAA) return Be32(toc.data() + at + 4);
    }
    std::uint32_t lastLba = 0, blockLength = 0;
    if (ReadCapacity(lastLba, blockLength) && lastLba < 0x7F000000u) return lastLba + 1;
    return 0;
}

}  // namespace corvana
