// The independent readers (isoinfo, 7z, xorriso, pycdlib) check our images.
// A developer without one sees the test skipped; CI installs them all and sets
// CORVANA_REQUIRE_READERS (scripts/test does), so there a missing reader fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace corvana::testsupport {

inline bool ReadersRequired() {
    const char* value = std::getenv("CORVANA_REQUIRE_READERS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The non-empty lines of a reader's output.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace corvana::testsupport

// Ends the current function: a failure when the readers are required, else a skip.
#define CORVANA_READER_MISSING(what)                                                                    \
    do {                                                                                                \
        if (::corvana::testsupport::ReadersRequired())                                                  \
            GTEST_FAIL() << (what) << " is missing, and CORVANA_REQUIRE_READERS asks for every reader"; \
        else                                                                                            \
            GTEST_SKIP() << (what) << " is not installed";                                              \
    } while (0)
