// Loading an ASPI-manager library (dlopen) and looking up its two entry points.
#pragma once

#include "transport/CommandRequest.h"

#include <string>
#include <vector>

namespace corvana {

// dlopen/dlsym/dlclose behind a seam, so that tests can watch the search order.
class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    virtual void* Open(const std::string& path);
    virtual void* Symbol(void* module, const char* name);
    virtual void Close(void* module);
    // Why the last Open failed ("" when unknown).
    virtual std::string Error();
};

LibraryLoader& RealLibraryLoader();

// The program's own library folder: the plugin folder under the running
// program's prefix when it is installed (lib/x86_64-linux-gnu/corvana on
// Debian), else ../lib beside it (the build tree).
std::string OwnLibraryFolder();

// libwnaspi32.so in the program's own library folder.
std::string DefaultAspiLibrary();

// The names tried, in order: dllPath when not empty, then the library in the
// program's own folder. Never the working folder nor a search through the
// loader path: a library lying in whatever folder the user stands in must not
// run.
std::vector<std::string> AspiSearchOrder(const std::string& dllPath);

class AspiManager {
public:
    explicit AspiManager(LibraryLoader& loader) : loader_(loader) {}
    ~AspiManager() { Unload(); }
    AspiManager(const AspiManager&) = delete;
    AspiManager& operator=(const AspiManager&) = delete;

    enum class LoadResult { Loaded, NotFound, MissingEntryPoint, ExplicitMissing };
    // Loads the first library of the search order that opens. A library without
    // both entry points is closed again and the load fails. A library named by
    // the caller that does not open ends the search (ExplicitMissing): the user
    // asked for that one, not for another.
    LoadResult Load(const std::string& dllPath);
    void Unload();
    bool Loaded() const { return module_ != nullptr; }
    const std::string& LoadedPath() const { return path_; }
    // Why the last Load failed, naming the library; empty after a success.
    const std::string& LoadError() const { return error_; }

    std::uint32_t SupportInfo() const { return supportInfo_ ? supportInfo_() : 0xE800u; }
    std::uint8_t Send(void* request) const;

private:
    LibraryLoader& loader_;
    void* module_ = nullptr;
    std::string path_;
    std::string error_;
    GetASPI32SupportInfoFn supportInfo_ = nullptr;
    SendASPI32CommandFn send_ = nullptr;
};

}  // namespace corvana
