#include "recorder/WriteEntryPoints.h"

#include <memory>
#include <string>
#include <vector>

#include "recorder/CacheThread.h"
#include "recorder/MediaTables.h"
#include "recorder/StreamEx.h"
#include "recorder/ThWrite.h"
#include "recorder/WriteTexts.h"
#include "transport/EngineClock.h"

namespace corvana::WriteOperations {
namespace {

constexpr std::uint32_t kPrimePollMs = 100;

void CreateCache(WriteEngineHost& host, std::uint32_t blockSize, const std::string& imagePath, bool toDisc = true) {
    CacheParams params;
    params.threadPriorities = toDisc;
    params.cacheSize = host.CacheSize();
    params.totalBytes = host.ImageSectors() * kCacheSectorBytes;
    params.pad = host.WritePostGap();
    params.blockSize = blockSize;
    params.lock = &host;
    params.imagePath = imagePath;
    if (imagePath.empty()) {
        params.metadata = host.ImageHead();
        params.files = &host.FileSources();
        if (host.Bootable()) {
            params.bootPath = host.BootImagePath();
            params.bootSectors = host.BootImageSectors();
        }
    }
    host.SetOperationCache(std::make_unique<TCacheThread>(params));
}

// Every source is opened before anything is written: a file that cannot be
// read would otherwise end the write half way, leaving an open session.
std::string UnreadableSources(const CacheSourceList& files) {
    constexpr std::size_t kListed = 20;
    std::vector<std::string> bad;
    std::size_t count = 0;
    CacheSource source;
    for (std::size_t i = 0; i < files.Count(); ++i) {
        if (!files.Entry(i, source) || source.path.empty() || (source.attributes & 0x10)) continue;
        TFileStreamEx file(source.path, kSourceOpenMode);
        if (file.IsOpen()) continue;
        if (++count <= kListed) bad.push_back(source.path);
    }
    if (count == 0) return {};
    if (count == 1) return write_texts::WithPath(write_texts::kCannotOpen, bad.front());
    std::string text = write_texts::kCannotOpenSome + std::string(" (") + std::to_string(count) + "):";
    for (const std::string& path : bad) text += "\n  " + path;
    if (count > bad.size()) text += "\n  ... (" + std::to_string(count - bad.size()) + ")";
    return text;
}

// Polls the cache until it is primed (then starts the engine) or has failed
// (then reports the failure and ends the operation here).
bool StartWhenPrimed(WriteEngineHost& host, WriteTarget target, WriteSource source) {
    TCacheThread* cache = host.OperationCache();
    for (;;) {
        const std::string error = cache->ErrorText();
        if (!error.empty()) {
            host.SetCurrentFile(cache->CurrentFile());
            host.RaiseWriteDone(error, false);
            cache->WaitFor();
            host.SetOperationCache(nullptr);
            host.SetCurrentFile(std::string());
            return false;
        }
        if (cache->Primed()) {
            host.StartEngineThread([&host, target, source] { TThWrite(host, target, source).Execute(); });
            return true;
        }
        cache->WaitForProgress(kPrimePollMs);
    }
}

}  // namespace

bool WriteImageFileToDisc(WriteEngineHost& host, const std::string& fileName) {
    // Progress displays poll from the start: never the last operation's count.
    host.SetBytesWritten(0);
    const std::uint32_t blockSize = CacheBlockSizeFor(host.GetMediaType(), false);
    std::int64_t size = -1;
    {
        TFileStreamEx file(fileName, kSourceOpenMode);
        if (file.IsOpen()) size = file.GetSize();
    }
    if (size < 0) {
        host.RaiseWriteDone(write_texts::WithPath(write_texts::kCannotOpen, fileName), false);
        return false;
    }
    host.SetImageSectors((size + kCacheSectorBytes - 1) / kCacheSectorBytes);
    CreateCache(host, blockSize, fileName);
    return StartWhenPrimed(host, WriteTarget::Disc, WriteSource::ImageFile);
}

bool WriteProjectToDisc(WriteEngineHost& host) {
    host.SetBytesWritten(0);
    if (const std::string unreadable = UnreadableSources(host.FileSources()); !unreadable.empty()) {
        host.RaiseWriteDone(unreadable, false);
        return false;
    }
    const std::uint8_t code = host.GetMediaType();
    const std::uint32_t blockSize = CacheBlockSizeFor(code, false);
    if (IsDvdRw(code)) host.PrepareRewritableDvd();
    host.BuildImageForDisc();
    CreateCache(host, blockSize, std::string());
    return StartWhenPrimed(host, WriteTarget::Disc, WriteSource::Project);
}

int WriteProjectToImageFile(WriteEngineHost& host, const std::string& fileName) {
    host.SetBytesWritten(0);
    if (const std::string unreadable = UnreadableSources(host.FileSources()); !unreadable.empty()) {
        host.RaiseWriteDone(unreadable, false);
        return -1;
    }
    host.SetISOFileName(fileName);
    host.BuildImageForFile();
    CreateCache(host, kCacheBlockBytes, std::string(), false);
    StartWhenPrimed(host, WriteTarget::ImageFile, WriteSource::Project);
    return -1;
}

}  // namespace corvana::WriteOperations
