// A read-only drive (a CD-ROM or DVD-ROM reader, many older drives, some USB
// bridges and emulated drives): it does not know the commands of recording,
// READ TRACK INFORMATION among them, and refuses them as commands it does not
// implement (ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE).
#include "vrec/RecorderCommand.h"

namespace corvana::vrec {

bool Recorder::RefusedByReader(Command& c) {
    if (!state_.config.readOnly) return false;
    switch (c.opcode) {
    case 0x04:  // FORMAT UNIT
    case 0x23:  // READ FORMAT CAPACITIES
    case 0x2A:  // WRITE (10)
    case 0x52:  // READ TRACK INFORMATION
    case 0x53:  // RESERVE TRACK
    case 0x54:  // SEND OPC INFORMATION
    case 0x5B:  // CLOSE TRACK/SESSION
    case 0x5C:  // READ BUFFER CAPACITY
    case 0xA1:  // BLANK
    case 0xAA:  // WRITE (12)
    case 0xBF:  // SEND DVD STRUCTURE
        c.Fail(sense::kInvalidOpcode);
        return true;
    default:
        return false;
    }
}

}  // namespace corvana::vrec
