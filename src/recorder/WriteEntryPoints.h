// The three write operations of the recording component. Each prepares the
// source, fills the read-ahead cache and, once the cache is primed, starts
// the write engine; the outcome arrives through OnWriteDone, exactly once.
#pragma once

#include <string>

#include "recorder/WriteEngineHost.h"

namespace corvana::WriteOperations {

// True when the engine has been started; false when the operation already
// ended (OnWriteDone has then been raised).
bool WriteImageFileToDisc(WriteEngineHost& host, const std::string& fileName);
bool WriteProjectToDisc(WriteEngineHost& host);
// Always -1: the outcome arrives through OnWriteDone.
int WriteProjectToImageFile(WriteEngineHost& host, const std::string& fileName);

}  // namespace corvana::WriteOperations
