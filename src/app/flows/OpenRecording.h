// Before a disc write: a session an earlier run left open (interrupted,
// killed, a failed WRITE or close) is found from the disc. Whatever is written
// after it would not be seen by readers, so it is closed once the user agrees,
// or the write is refused.
#pragma once

#include "app/flows/FlowContext.h"

namespace corvana::app {

// True when the write may go on. closedSession is the number of the session
// closed here (0 when nothing was open): its content is what the interrupted
// run left, not a whole file system.
bool CloseLeftOpenRecording(FlowContext& ctx, int& closedSession);

}  // namespace corvana::app
