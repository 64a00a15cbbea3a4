// Pressed discs: one or several sessions, each one track holding an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vrec/Disc.h"

namespace corvana::vrec {

struct PressedImage {
    std::string file;
    std::int32_t start = -1;  // first block of its session; -1: where a recorder puts it
};

struct PressedSession {
    std::int32_t start = -1;
    std::int32_t blocks = 0;
};

// Places the sessions (filling in the starts not given: a CD session after
// the lead-out, lead-in and pre-gap of the one before, a DVD session right
// after the one before) and builds the disc. False with a reason when the
// sessions overlap, do not fit the medium or are empty.
bool LayOutPressedDisc(MediaKind kind, std::vector<PressedSession>& sessions, Disc& out, std::string* error);

}  // namespace corvana::vrec
