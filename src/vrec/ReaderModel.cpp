// A read-only drive (a CD-ROM or DVD-ROM reader, many older drives, some USB
// bridges and emulated drives): it does not know the commands of recording,
// READ TRACK INFORMATION among them, and refuses them as commands it does not
// implement (ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE).
#include "common/MmcOpcodes.h"
#include "vrec/RecorderCommand.h"

namespace corvana::vrec {

bool Recorder::RefusedByReader(Command& c) {
    if (!state_.config.readOnly) return false;
    switch (c.opcode) {
    case mmc::kFormatUnit:
    case mmc::kReadFormatCapacities:
    case mmc::kWrite10:
    case mmc::kReadTrackInformation:
    case mmc::kReserveTrack:
    case mmc::kSendOpcInformation:
    case mmc::kCloseTrackSession:
    case mmc::kReadBufferCapacity:
    case mmc::kBlank:
    case mmc::kWrite12:
    case mmc::kSendDvdStructure:
        c.Fail(sense::kInvalidOpcode);
        return true;
    default:
        return false;
    }
}

}  // namespace corvana::vrec
