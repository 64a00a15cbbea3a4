/*
 * Finds and loads an ASPI-manager shared library and exposes its two entry points. AspiSearchOrder
 * lists at most two paths: the caller's, made absolute, and the one under the program's prefix
 * that OwnLibraryFolder finds from /proc/self/exe. AspiManager::Load tries them through the
 * LibraryLoader seam and keeps the first module that holds both symbols, or records an error text.
 * Unload resets every field, and while nothing is loaded Send and SupportInfo return fixed status
 * values.
 */
#include "transport/AspiLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace corvana {

// RTLD_NOW resolves every symbol at open, so an unresolvable library fails here, not at its first
// call; RTLD_LOCAL keeps its symbols out of the global namespace.
void* LibraryLoader::Open(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* LibraryLoader::Symbol(void* module, const char* name) { return ::dlsym(module, name); }

void LibraryLoader::Close(void* module) { ::dlclose(module); }

// dlerror returns null when no error happened since its last call, and clears the error, so a
// second call yields "".
std::string LibraryLoader::Error() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "";
}

LibraryLoader& RealLibraryLoader() {
    // A function-local static, built once on first use.
    static LibraryLoader real;
    return real;
}

std::string OwnLibraryFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return {};
    // Two levels up: /usr/bin/prog gives /usr.
    const std::filesystem::path prefix = program.parent_path().parent_path();
    // Installed, the plugin has a private folder of its own
    // (/usr/lib/x86_64-linux-gnu/corvana); the build tree keeps it in lib/
    // beside bin/.
    const std::filesystem::path installed = prefix / CORVANA_PLUGIN_INSTALL_DIR;
    if (std::filesystem::is_directory(installed, error)) return installed.string();
    // Returned without checking that this folder exists.
    return (prefix / "lib").string();
}

std::string DefaultAspiLibrary() {
    const std::string folder = OwnLibraryFolder();
    // Without a known folder, a name that can only be an absolute path that
    // does not exist: never a search.
    return (folder.empty() ? std::string("/nonexistent") : folder) + "/libwnaspi32.so";
}

std::vector<std::string> AspiSearchOrder(const std::string& dllPath) {
    std::vector<std::string> order;
    if (!dllPath.empty()) {
        // A bare name would make dlopen search the loader path; the user named
        // a file.
        std::error_code error;
        // A relative name is joined to the current directory, e.g. x.so becomes <cwd>/x.so; on
        // error the name is kept as given.
        const std::filesystem::path absolute = std::filesystem::absolute(dllPath, error);
        order.push_back(error ? dllPath : absolute.lexically_normal().string());
    }
    order.push_back(DefaultAspiLibrary());
    return order;
}

AspiManager::LoadResult AspiManager::Load(const std::string& dllPath) {
    // Unloading first means a failed Load leaves nothing loaded.
    Unload();
    error_.clear();
    for (const std::string& candidate : AspiSearchOrder(dllPath)) {
        void* module = loader_.Open(candidate);
        if (module == nullptr) {
            // A named library comes first in the order, so failing to open it returns before the
            // default is tried.
            if (!dllPath.empty()) {
                const std::string why = loader_.Error();
                error_ = "cannot load the ASPI-manager library " + candidate + (why.empty() ? "" : ": " + why);
                return LoadResult::ExplicitMissing;
            }
            continue;
        }
        auto* info = reinterpret_cast<GetASPI32SupportInfoFn>(loader_.Symbol(module, "GetASPI32SupportInfo"));
        auto* send = reinterpret_cast<SendASPI32CommandFn>(loader_.Symbol(module, "SendASPI32Command"));
        // A library that opens but lacks a symbol ends the search too, even when the default
        // candidate is still untried.
        if (info == nullptr || send == nullptr) {
            // A library without the interface must not stay half loaded.
            loader_.Close(module);
            error_ = "the library " + candidate + " is not an ASPI manager (no GetASPI32SupportInfo/SendASPI32Command)";
            return LoadResult::MissingEntryPoint;
        }
        module_ = module;
        path_ = candidate;
        error_.clear();
        supportInfo_ = info;
        send_ = send;
        return LoadResult::Loaded;
    }
    // Reached only when no path was named and the default did not open.
    error_ = "no ASPI-manager library at " + DefaultAspiLibrary();
    return LoadResult::NotFound;
}

void AspiManager::Unload() {
    // Fields are reset even when nothing was loaded; a second call closes nothing.
    if (module_ != nullptr) loader_.Close(module_);
    module_ = nullptr;
    path_.clear();
    supportInfo_ = nullptr;
    send_ = nullptr;
}

std::uint8_t AspiManager::Send(void* request) const {
    // The call's 32-bit result is cut to its low byte.
    if (send_ == nullptr) return SS_INVALID_SRB;
    if (request == nullptr) return SS_ERR;
    return static_cast<std::uint8_t>(send_(request));
}

}  // namespace corvana
