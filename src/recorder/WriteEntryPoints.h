// The three write operations of the recording component. Each starts the
// engine's thread at once; there the source is prepared (every file opened,
// a DVD-RW formatted, the image built), the read-ahead cache filled and,
// once it is primed, the write engine runs. Every step of the preparation
// names itself (SetOperationStep) and ends on a cancel. The outcome arrives
// through OnWriteDone, exactly once.
#pragma once

#include <string>

#include "recorder/WriteEngineHost.h"

namespace corvana::WriteOperations {

// True when the engine's thread has been started; false when the operation
// already ended (OnWriteDone has then been raised, in this thread).
bool WriteImageFileToDisc(WriteEngineHost& host, const std::string& fileName);
bool WriteProjectToDisc(WriteEngineHost& host);
// Always -1: the outcome arrives through OnWriteDone.
int WriteProjectToImageFile(WriteEngineHost& host, const std::string& fileName);

}  // namespace corvana::WriteOperations
