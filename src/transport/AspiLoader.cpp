#include "transport/AspiLoader.h"

#include <dlfcn.h>

namespace corvana {

void* LibraryLoader::Open(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* LibraryLoader::Symbol(void* module, const char* name) { return ::dlsym(module, name); }

void LibraryLoader::Close(void* module) { ::dlclose(module); }

LibraryLoader& RealLibraryLoader() {
    static LibraryLoader real;
    return real;
}

std::vector<std::string> AspiSearchOrder(const std::string& dllPath) {
    std::vector<std::string> order;
    if (!dllPath.empty()) order.push_back(dllPath);
    order.emplace_back("./libwnaspi32.so");
    order.emplace_back("libwnaspi32.so");
    return order;
}

AspiManager::LoadResult AspiManager::Load(const std::string& dllPath) {
    Unload();
    for (const std::string& candidate : AspiSearchOrder(dllPath)) {
        void* module = loader_.Open(candidate);
        if (module == nullptr) continue;
        auto* info = reinterpret_cast<GetASPI32SupportInfoFn>(loader_.Symbol(module, "GetASPI32SupportInfo"));
        auto* send = reinterpret_cast<SendASPI32CommandFn>(loader_.Symbol(module, "SendASPI32Command"));
        if (info == nullptr || send == nullptr) {
            // A library without the interface must not stay half loaded.
            loader_.Close(module);
            return LoadResult::MissingEntryPoint;
        }
        module_ = module;
        path_ = candidate;
        supportInfo_ = info;
        send_ = send;
        return LoadResult::Loaded;
    }
    return LoadResult::NotFound;
}

void AspiManager::Unload() {
    if (module_ != nullptr) loader_.Close(module_);
    module_ = nullptr;
    path_.clear();
    supportInfo_ = nullptr;
    send_ = nullptr;
}

std::uint8_t AspiManager::Send(void* request) const {
    if (send_ == nullptr) return SS_INVALID_SRB;
    if (request == nullptr) return SS_ERR;
    return static_cast<std::uint8_t>(send_(request));
}

}  // namespace corvana
