// The text form of a drive's state, and atomic saving (temporary file, fsync,
// rename), so that a process killed mid-save leaves the previous state whole.
#pragma once

#include <string>

#include "vrec/DriveState.h"

namespace corvana::vrec {

// The name a track state has in the state file and in `show`.
const char* TrackStateName(TrackState state);

std::string SerializeState(const DriveState& state);
// False (and `error`) when the text is not a state this version understands.
bool ParseState(const std::string& text, DriveState& state, std::string* error = nullptr);

bool WriteFileAtomically(const std::string& path, const std::string& content, bool sync, std::string* error = nullptr);
bool ReadWholeFile(const std::string& path, std::string& content);

}  // namespace corvana::vrec
