// What kind of disc is in the drive, how many sessions it holds, where the
// next session starts, how much room is left. Every query answers with a
// neutral value (0, false, -1) instead of failing.
#include "recorder/Brisel.h"

#include "common/ByteOrder.h"
#include "common/MmcOpcodes.h"
#include "recorder/DiscTime.h"
#include "recorder/MediaTables.h"
#include "transport/EngineClock.h"

#include <algorithm>
#include <cstring>

namespace corvana {

namespace {
constexpr std::uint32_t kTestUnitReadyMs = 5000;
}  // namespace

std::uint8_t TBrisel::GetMediaType() {
    std::uint8_t code = kMediaUnknown;
    if (GetConfiguration(0x02, 0x0000, static_cast<std::uint16_t>(ConfigurationBuffer.size()),
                         ConfigurationBuffer.data()))
        code = MediaTypeFromProfile(Be16(ConfigurationBuffer.data() + 6));
    if (code == kMediaBdR) {
        // One profile for both: a dual-layer disc holds more than one layer's blocks.
        std::uint32_t blocks = 0, size = 0;
        if (ReadFormatCapacities(blocks, size) && blocks > kBdSingleLayerBlocks) code = kMediaBdRDl;
    }
    if (code == kMediaUnknown && ReadTOC(4, atip_.data(), static_cast<std::uint8_t>(atip_.size()), 0, true, 0)) {
        const AtipInformation atip = AtipInformation::Parse(atip_.data());
        code = !atip.recordable ? kMediaCdRom : (atip.rewritable ? kMediaCdRw : kMediaCdR);
    }
    if (code == kMediaUnknown && ReadDiscInfo()) code = discInfo_.Erasable() ? kMediaCdRw : kMediaCdR;
    if (code == kMediaUnknown && TestUnitReady(kTestUnitReadyMs)) code = kMediaCdRom;
    MediaTypeCode = code;
    return code;
}

int TBrisel::GetDiscStatus() {
    if (!ReadDiscInfo()) return -1;
    return discInfo_.DiscStatus();
}

int TBrisel::GetSessionCount() {
    if (!ReadDiscInfo()) return 0;
    if (discInfo_.DiscStatus() == kDiscEmpty) return 0;
    // A random-access disc (DVD-RAM: status "other") holds one session when a
    // file system is there, whatever its drive says about the session state:
    // real drives report it complete, some report it empty.
    if (discInfo_.DiscStatus() == kDiscOther) return FindFileSystemSize() != 0 ? 1 : 0;
    const unsigned n = discInfo_.SessionCount();
    // The trailing empty session of an appendable disc holds no data.
    if (discInfo_.LastSessionState() == 0 && n > 0) return static_cast<int>(n - 1);
    return static_cast<int>(n);
}

std::uint8_t TBrisel::NextSessionTrack() {
    // The track the next recording goes into is the disc's last one (the
    // invisible track); sessions may hold more than one track.
    if (ReadDiscInfo() && discInfo_.DiscStatus() != kDiscComplete) {
        unsigned track = discInfo_.LastTrackInLastSession();
        // A last session that is complete has no invisible track yet.
        if (discInfo_.LastSessionState() == 3) ++track;
        if (track >= 1) return track > 255 ? 0 : static_cast<std::uint8_t>(track);
    }
    const int next = GetSessionCount() + 1;
    return next > 255 ? 0 : static_cast<std::uint8_t>(next);
}

bool TBrisel::ReadLastTrackInfo() {
    const unsigned track = discInfo_.LastTrackInLastSession();
    if (track == 0 || track > 255) {
        trackInfo_ = TrackInformation{};
        return false;
    }
    return ReadTrackInfo(static_cast<std::uint8_t>(track));
}

bool TBrisel::IsDiscErasable() {
    if (ReadDiscInfo()) return discInfo_.Erasable();
    const std::uint8_t code = GetMediaType();
    operation_.MediaTypeCode = code;
    return IsOverwritableMedia(code);
}

std::uint32_t TBrisel::ScanFileSystemSize(bool highestFirst, bool* anyRead) {
    if (anyRead) *anyRead = false;
    for (int i = 0; i <= 16; ++i) {
        const std::uint32_t lba = highestFirst ? 32u - i : 16u + i;
        if (!ReadSectors(lba, 1, sector_.data(), static_cast<std::uint32_t>(sector_.size()))) continue;
        if (anyRead) *anyRead = true;
        if (auto size = VolumeSpaceSize(sector_.data())) return *size;
    }
    return 0;
}

std::uint32_t TBrisel::FindFileSystemSize() { return ScanFileSystemSize(false); }

void TBrisel::PrepareAddressQuery(std::uint8_t& mediaType, bool sendPage) {
    mediaType = GetMediaType();
    if (sendPage) {
        const bool finalize = FinalizeDisc;
        FinalizeDisc = true;
        SetWriteParameters(false, UnderrunProtection, mediaType, true);
        FinalizeDisc = finalize;
    }
    discInfo_.bytes[6] = 0;
    discInfo_.bytes[11] = 0;
    ReadDiscInfo();
}

std::uint32_t TBrisel::GetNextWritableAddress() {
    std::uint8_t code = 0;
    PrepareAddressQuery(code);
    if (IsPressedMedia(code)) return 0;
    std::uint32_t r = 0;
    if (IsCdMedia(code)) {
        const std::uint8_t track = NextSessionTrack();
        if (track == 0) return 0;
        if (ReadTrackInfo(track))
            r = trackInfo_.nextWritable == kNoAddress ? trackInfo_.trackSize : trackInfo_.nextWritable;
        if (track == 1 || r != 0) return r;
        std::uint32_t lastLba = 0, blockLength = 0;
        if (ReadCapacity(lastLba, blockLength)) {
            if (lastLba <= 0x7F000000u) {
                r = lastLba;
            } else {
                std::uint32_t blocks = 0, size = 0;
                r = ReadFormatCapacities(blocks, size) ? blocks : 0;
            }
        } else {
            const std::uint8_t again = NextSessionTrack();
            if (again != 0 && ReadTrackInfo(again)) r = trackInfo_.freeBlocks;
        }
        return r;
    }
    if (!ReadLastTrackInfo() || trackInfo_.trackSize == kNoAddress) return 0;
    if (IsDvdRw(code)) {
        std::uint32_t blocks = 0, size = 0;
        const TrackInformation track = trackInfo_;
        if (ReadFormatCapacities(blocks, size)) return track.trackSize == track.freeBlocks ? 0 : track.trackSize;
        return track.nextWritable;
    }
    if (code == kMediaDvdRam || code == kMediaDvdPlusRw || code == kMediaBdRe) return FindFileSystemSize();
    return trackInfo_.nextWritable;
}

std::uint32_t TBrisel::GetFreeBlocks(bool sendPage) {
    std::uint8_t code = 0;
    PrepareAddressQuery(code, sendPage);
    // Nothing can be added to a pressed disc, whatever its track reports.
    if (IsPressedMedia(code)) return 0;
    if (IsCdMedia(code)) {
        if (GetDiscStatus() == kDiscComplete) return 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            ReadDiscInfo();
            if (ReadLastTrackInfo()) return std::max(trackInfo_.freeBlocks, trackInfo_.trackSize);
        }
        return 0;
    }
    if (!ReadLastTrackInfo()) return 0;
    const TrackInformation track = trackInfo_;
    if (code == kMediaDvdRwRestricted) {
        if (track.nextWritable != 0) return track.freeBlocks;
        std::uint32_t blocks = 0, size = 0;
        if (ReadFormatCapacities(blocks, size)) {
            if (track.freeBlocks == track.trackSize) return track.freeBlocks;
            return blocks > track.trackSize ? blocks - track.trackSize : 0;
        }
    } else if (code == kMediaDvdRam || code == kMediaDvdPlusRw || code == kMediaBdRe) {
        const std::uint32_t used = FindFileSystemSize();
        return track.trackSize > used ? track.trackSize - used : 0;
    }
    if (track.trackSize == kNoAddress) return 0;
    if (track.lastRecorded == 0) return track.trackSize;
    return track.freeBlocks;
}

BdSpareAreas TBrisel::GetBdSpareAreas() {
    // READ DISC STRUCTURE, media type BD, format 0Ah: free and allocated spare clusters.
    BdSpareAreas spare;
    std::uint8_t answer[16] = {};
    const std::uint8_t cdb[12] = {mmc::kReadDvdStructure, 0x01, 0, 0, 0, 0, 0, 0x0A, 0, sizeof answer, 0, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) return spare;
    spare.freeClusters = Be32(answer + 8);
    spare.allocatedClusters = Be32(answer + 12);
    spare.inUse = spare.allocatedClusters > 0;
    return spare;
}

std::uint32_t TBrisel::BdRSpareAreaCapacity() {
    std::uint8_t answer[248] = {};
    const std::uint8_t cdb[10] = {mmc::kReadFormatCapacities, 0, 0, 0, 0, 0, 0, 0, sizeof answer, 0};
    if (!RunCommand(cdb, sizeof cdb, kFlagsDataIn, answer, sizeof answer, 10000)) return 0;
    // The drive lists its default spare size first.
    for (const FormatOffer& o : FormatOffers(answer, sizeof answer))
        if (o.type == kBdRFormatWithSpares) return o.blocks;
    return 0;
}

std::uint32_t TBrisel::GetDiscCapacity(bool sendPage) {
    std::uint8_t code = 0;
    PrepareAddressQuery(code, sendPage);
    // A pressed disc is as large as what is pressed on it.
    if (IsPressedMedia(code)) return PressedDiscBlocks();
    if (!IsCdMedia(code)) {
        if (!ReadLastTrackInfo()) return 0;
        const TrackInformation track = trackInfo_;
        if (code == kMediaDvdRam || code == kMediaDvdRwRestricted || code == kMediaDvdPlusRw || code == kMediaBdRe) {
            std::uint32_t blocks = 0, size = 0;
            if (ReadFormatCapacities(blocks, size)) return blocks;
        }
        return track.freeBlocks + track.nextWritable;
    }

    const int sessions = GetSessionCount();
    auto readTrack = [this](int track) {
        return track >= 0 && track <= 255 && ReadTrackInfo(static_cast<std::uint8_t>(track));
    };
    std::uint32_t r = 0;
    if (ReadTOC(4, atip_.data(), static_cast<std::uint8_t>(atip_.size()), 0, true, 0)) {
        // The lead-out may start at this block at the latest: the user blocks before it.
        r = AbsoluteMsfToLba(atip_[12], atip_[13], atip_[14]);
        std::uint32_t lastLba = 0, blockLength = 0;
        if (r < 20000 && ReadCapacity(lastLba, blockLength) && lastLba > r) r = lastLba;
    } else {
        std::uint32_t blocks = 0, size = 0;
        if (ReadFormatCapacities(blocks, size)) {
            r = blocks;
            if (r == 0xFFFD0001u) {
                r = 0;
                if (readTrack(sessions + 1) || readTrack(sessions)) r = trackInfo_.freeBlocks + trackInfo_.trackStart;
            }
        } else if (readTrack(sessions)) {
            return trackInfo_.freeBlocks + trackInfo_.trackStart;
        } else {
            return ReadFormatCapacities(blocks, size) ? blocks : 0;
        }
    }
    if (r == kNoAddress) r = GetNextWritableAddress();
    return r;
}

TDisc TBrisel::GetDiscInfo() {
    TDisc info;
    if (!TestUnitReady(kTestUnitReadyMs)) {
        WaitReady(3000, 5000);
        if (!TestUnitReady(kTestUnitReadyMs)) return info;
    }
    info.Ready = true;

    std::uint8_t toc[114] = {};
    if (ReadTOC(0, toc, sizeof toc, 0, false, 0)) {
        std::uint8_t sessions[4] = {};
        if (ReadTOC(1, sessions, sizeof sessions, 0, false, 0)) {
            info.FirstSession = sessions[2];
            info.LastSession = sessions[3];
        }
        info.Capacity = ReadTOC(4, atip_.data(), static_cast<std::uint8_t>(atip_.size()), 0, true, 0)
                            ? AbsoluteMsfToLba(atip_[12], atip_[13], atip_[14])
                            : 0;
        info.MediaText = "CD-ROM";
    }
    if (GetConfiguration(0x02, 0x0000, static_cast<std::uint16_t>(ConfigurationBuffer.size()),
                         ConfigurationBuffer.data())) {
        const std::uint16_t profile = Be16(ConfigurationBuffer.data() + 6);
        const ProfileDescription description = DescribeProfile(profile);
        info.MediaText = description.text;
        info.Erasable = description.erasable;
        info.Profile = profile;
        const std::uint8_t code = GetMediaType();
        if (ReadTrackInfo(IsCdMedia(code) ? 255 : 1)) {
            info.Used = trackInfo_.nextWritable;
            info.Capacity = trackInfo_.nextWritable + trackInfo_.freeBlocks;
            info.BlockSize = 2048;
        } else {
            std::uint32_t blocks = 0, size = 0;
            if (ReadFormatCapacities(blocks, size)) {
                info.Used = blocks;
                info.BlockSize = size;
                if (info.Used > info.Capacity) info.Capacity = info.Used;
            }
        }
    }
    if (ReadDiscInfo()) {
        info.LastSessionState = discInfo_.LastSessionState();
        info.DiscStatus = discInfo_.DiscStatus();
        info.Erasable = discInfo_.Erasable();
    } else {
        std::uint32_t lastLba = 0, blockLength = 0;
        if (ReadCapacity(lastLba, blockLength)) {
            info.Used = lastLba;
            info.BlockSize = blockLength;
        }
        if (ReadTrackInfo(0)) info.MediaText = "CD-ROM";
    }
    if (info.Used == 0 && info.LastSession > 0) {
        // A drive that answers neither track information nor format
        // capacities still tells how far the recorded data goes.
        std::uint32_t lastLba = 0, blockLength = 0;
        if (ReadCapacity(lastLba, blockLength) && lastLba < 0x7F000000u) {
            info.Used = lastLba + 1;
            info.BlockSize = blockLength;
        }
    }
    if (info.Used > info.Capacity) info.Capacity = info.Used;
    return info;
}

bool TBrisel::GetNewSessionStart() {
    SessionStart = 0;
    WaitReady(10000, 500);
    const std::uint8_t code = GetMediaType();
    const bool finalize = FinalizeDisc;
    FinalizeDisc = true;
    SetWriteParameters(TestWrite, UnderrunProtection, code, true);
    FinalizeDisc = finalize;
    WaitReady(10000, 500);

    if (code == kMediaDvdRam || code == kMediaDvdPlusRw || code == kMediaBdRe) {
        // Overwritable discs keep one growing file system: the new session goes
        // right behind the one found at the start. Sectors that do not read
        // say nothing of what lies there: only a disc that holds nothing
        // yet (a DVD+RW never formatted) starts at 0 then.
        bool anyRead = false;
        SessionStart = ScanFileSystemSize(true, &anyRead);
        return anyRead || (ReadDiscInfo() && discInfo_.DiscStatus() == kDiscEmpty);
    }
    ReadDiscInfo();
    if (IsDvdRw(code)) {
        const bool ok = ReadTrackInfo(1);
        if (ok && trackInfo_.nextWritable != 0) SessionStart = trackInfo_.nextWritable;
        return ok;
    }
    const std::uint8_t track = NextSessionTrack();
    if (track == 0 || !ReadTrackInfo(track)) return false;
    SessionStart = trackInfo_.nextWritable;
    return true;
}

bool TBrisel::WaitReady(std::int64_t budget, std::uint32_t interval) {
    EngineClock& clock = Clock();
    if (PollReadyFirst || SlowReadyDrive) {
        do {
            clock.SleepMs(1500);
            budget -= 1500;
            if (budget < 0) break;
            TestUnitReady(kTestUnitReadyMs);
        } while (NotReady());
    }
    bool askTheDrive = false;
    if (MediaTypeCode != kMediaDvdRam) {
        do {
            clock.SleepMs(interval);
            ReadDiscInfo();
            budget -= interval;
            if (budget < 0) return false;
        } while (NotReady());
    } else {
        // DVD-RAM answers the disc information while it is busy: ask the drive itself.
        askTheDrive = true;
    }
    if (TestUnitReady(kTestUnitReadyMs) && !askTheDrive) return true;
    do {
        clock.SleepMs(interval);
        budget -= interval;
        if (budget < 0) return false;
        TestUnitReady(kTestUnitReadyMs);
    } while (NotReady());
    for (;;) {
        std::uint8_t sense[40] = {};
        // A drive that does not even answer REQUEST SENSE is not ready; one
        // that is gone (unplugged, adapter error) will not become ready.
        const bool answered = RequestSense(sense, sizeof sense);
        if (!answered && LastTransportFailed()) return false;
        budget -= interval;
        if (budget < 0) return false;
        const SenseClass state = ClassifyPolledSense(sense, answered);
        if (state == SenseClass::Clear) return true;
        if (KeepWaiting(state)) clock.SleepMs(interval);
    }
}

}  // namespace corvana
