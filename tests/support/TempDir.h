// The temporary folder of a test: made under $TMPDIR (or /tmp) when the helper
// is made, removed with everything in it when the helper goes. Every test
// program may use it (it needs nothing of the program, nor Qt); tests that
// work on QStrings may take QTemporaryDir instead.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace corvana::testsupport {

class TempDir {
public:
    // tag names the folder ("corvana-<tag>-XXXXXX") so that a leftover one
    // tells which tests made it.
    explicit TempDir(const std::string& tag = "test") {
        const char* base = std::getenv("TMPDIR");
        const std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/corvana-" + tag + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder from " + pattern);
        path_ = buffer.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace corvana::testsupport
