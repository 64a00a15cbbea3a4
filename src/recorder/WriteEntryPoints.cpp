#include "recorder/WriteEntryPoints.h"

#include <memory>
#include <string>
#include <vector>

#include "recorder/CacheThread.h"
#include "recorder/MediaTables.h"
#include "recorder/SourceFiles.h"
#include "recorder/StreamEx.h"
#include "recorder/ThWrite.h"
#include "recorder/WriteTexts.h"
#include "transport/EngineClock.h"

namespace corvana::WriteOperations {
namespace {

constexpr std::uint32_t kPrimePollMs = 100;

void CreateCache(WriteEngineHost& host, std::uint32_t blockSize, const std::string& imagePath, bool toDisc = true,
                 std::shared_ptr<SourceHandles> handles = nullptr) {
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
        params.handles = std::move(handles);
        if (host.Bootable()) {
            params.bootPath = host.BootImagePath();
            params.bootSectors = host.BootImageSectors();
        }
    }
    host.SetOperationCache(std::make_unique<TCacheThread>(params));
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
    // Every source is opened and compared with what was added before
    // anything is written: a file that cannot be read, or that changed since,
    // would otherwise end the write half way or go to the disc cut or padded.
    SourceCheck sources = CheckSources(host.FileSources());
    if (!sources.error.empty()) {
        host.RaiseWriteDone(sources.error, false);
        return false;
    }
    const std::uint8_t code = host.GetMediaType();
    const std::uint32_t blockSize = CacheBlockSizeFor(code, false);
    if (IsDvdRw(code)) host.PrepareRewritableDvd();
    host.BuildImageForDisc();
    CreateCache(host, blockSize, std::string(), true, std::move(sources.handles));
    return StartWhenPrimed(host, WriteTarget::Disc, WriteSource::Project);
}

int WriteProjectToImageFile(WriteEngineHost& host, const std::string& fileName) {
    host.SetBytesWritten(0);
    SourceCheck sources = CheckSources(host.FileSources());
    if (!sources.error.empty()) {
        host.RaiseWriteDone(sources.error, false);
        return -1;
    }
    host.SetISOFileName(fileName);
    host.BuildImageForFile();
    CreateCache(host, kCacheBlockBytes, std::string(), false, std::move(sources.handles));
    StartWhenPrimed(host, WriteTarget::ImageFile, WriteSource::Project);
    return -1;
}

}  // namespace corvana::WriteOperations
