// What a failed command's sense means for the one who sent it: wait and poll
// again, send it again, or give up. The writer, the ready waits, the closing
// waits, the blanking thread and the drive probe all decide through here.
#pragma once

#include <cstdint>

#include "common/SenseCodes.h"

namespace corvana {

enum class SenseClass {
    // No additional sense code (or no sense at all, as after a transport
    // failure): the drive gave no reason that stands against trying again.
    Clear,
    // LOGICAL UNIT NOT READY (ASC 04h, whatever the key): becoming ready,
    // format, blank or close in progress, long write in progress (a full
    // buffer). It ends by itself: wait, then poll or send again.
    NotReady,
    // UNIT ATTENTION: medium changed, power-on or reset. The command was not
    // run; it can be sent again at once.
    Attention,
    // No disc (ASC 3Ah): a drive without a disc is ready to say so.
    NoMedium,
    // Anything else: the command failed for a reason waiting does not mend.
    Failed,
    // The drive never answered: nothing was sent, or the adapter, the driver
    // or the system call failed (unplugged, host adapter error, time-out).
    // There is no sense to look at, and nothing to wait for.
    Lost,
};

SenseClass ClassifySense(const mmc::SenseCode& sense);
// Fixed-format sense data (18 bytes or more), as LastSense holds it.
SenseClass ClassifySense(const std::uint8_t* fixedSense);
// A command's outcome: Lost when the transport failed (LastTransportFailed),
// else the class of its sense.
SenseClass ClassifyCommand(const mmc::SenseCode& sense, bool transportFailed);
// The answer of a REQUEST SENSE poll: a drive that does not answer, or answers
// with response code F0h, counts as not ready.
SenseClass ClassifyPolledSense(const std::uint8_t* fixedSense, bool answered);

// The write engine sends a refused WRITE again while the drive is busy or not
// ready, or refused it without saying why.
bool WriteRetryable(SenseClass sense, bool targetBusy);
// A wait for the drive goes on polling.
inline bool KeepWaiting(SenseClass sense) { return sense == SenseClass::NotReady; }
// At start: a drive that is becoming ready or reports a unit attention is
// waited for before it is probed.
inline bool WaitAtStart(SenseClass sense) { return sense == SenseClass::NotReady || sense == SenseClass::Attention; }

}  // namespace corvana
