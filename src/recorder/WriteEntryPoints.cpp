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
        params.nextMetadata = [&host](std::vector<std::uint8_t>& piece) { return host.NextImageHeadPiece(piece); };
        params.files = &host.FileSources();
        params.handles = std::move(handles);
        if (host.Bootable()) {
            params.bootPath = host.BootImagePath();
            params.bootSectors = host.BootImageSectors();
        }
    }
    host.SetOperationCache(std::make_unique<TCacheThread>(params));
}

std::string PreparationFailure(WriteEngineHost& host) {
    const std::string error = host.PreparationError();
    return error.empty() ? std::string(write_texts::kImageHeadFailed) : error;
}

const char* const kStepOpen = "Открытие файлов проекта...";
const char* const kStepFormat = "Форматирование диска...";
const char* const kStepImage = "Подготовка образа...";
const char* const kStepCache = "Заполнение буфера...";

bool Cancelled(WriteEngineHost& host) { return host.CancelRequest().load(); }

// Opens and checks every source, showing the file and the count; a cancel
// stops it between files.
SourceCheck OpenSources(WriteEngineHost& host) {
    host.SetOperationStep(kStepOpen);
    SourceCheck sources = CheckSources(host.FileSources(), SIZE_MAX,
                                       [&host](std::size_t number, std::size_t total, const std::string& path) {
                                           host.SetOperationStep(std::string(kStepOpen) + " " + std::to_string(number) +
                                                                 " из " + std::to_string(total));
                                           host.SetCurrentFile(path);
                                           return !Cancelled(host);
                                       });
    host.SetCurrentFile(std::string());
    return sources;
}

// Ends the operation before anything was written (on the engine's thread).
void EndBeforeWriting(WriteEngineHost& host, const std::string& error) {
    host.SetOperationStep(std::string());
    host.SetCurrentFile(std::string());
    host.RaiseWriteDone(error, true);
}

// Waits until the cache is primed, then runs the engine on this thread; a
// failure of the cache or a cancel ends the operation here.
void RunWhenPrimed(WriteEngineHost& host, WriteTarget target, WriteSource source) {
    TCacheThread* cache = host.OperationCache();
    host.SetOperationStep(kStepCache);
    for (;;) {
        std::string error = cache->ErrorText();
        if (error.empty() && Cancelled(host)) {
            error = write_texts::kCancelled;
            cache->Cancel();
        }
        if (!error.empty()) {
            host.SetCurrentFile(cache->CurrentFile());
            cache->WaitFor();
            host.SetOperationCache(nullptr);
            EndBeforeWriting(host, error);
            return;
        }
        if (cache->Primed()) {
            host.SetOperationStep(std::string());
            TThWrite(host, target, source).Execute();
            return;
        }
        cache->WaitForProgress(kPrimePollMs);
    }
}

// The operation's start on the calling thread: progress from zero, and a
// cancel left from an earlier operation forgotten.
void Begin(WriteEngineHost& host) {
    host.SetBytesWritten(0);
    host.CancelRequest() = false;
}

}  // namespace

bool WriteImageFileToDisc(WriteEngineHost& host, const std::string& fileName) {
    Begin(host);
    // The size sets the progress display's gauge before the engine starts.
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
    host.StartEngineThread([&host, fileName] {
        CreateCache(host, CacheBlockSizeFor(host.GetMediaType(), false), fileName);
        RunWhenPrimed(host, WriteTarget::Disc, WriteSource::ImageFile);
    });
    return true;
}

bool WriteProjectToDisc(WriteEngineHost& host) {
    Begin(host);
    host.StartEngineThread([&host] {
        // Every source is opened and compared with what was added before
        // anything is written: a file that cannot be read, or that changed
        // since, would otherwise end the write half way or go to the disc cut
        // or padded.
        SourceCheck sources = OpenSources(host);
        if (!sources.error.empty()) return EndBeforeWriting(host, sources.error);
        if (Cancelled(host)) return EndBeforeWriting(host, write_texts::kCancelled);
        const std::uint8_t code = host.GetMediaType();
        if (IsDvdRw(code)) {
            host.SetOperationStep(kStepFormat);
            const bool prepared = host.PrepareRewritableDvd();
            if (Cancelled(host)) return EndBeforeWriting(host, write_texts::kCancelled);
            if (!prepared) return EndBeforeWriting(host, PreparationFailure(host));
        }
        host.SetOperationStep(kStepImage);
        // Nothing is written unless the medium and the image head are ready:
        // a head built for the wrong start would land on the disc's older data.
        if (!host.BuildImageForDisc()) return EndBeforeWriting(host, PreparationFailure(host));
        if (Cancelled(host)) return EndBeforeWriting(host, write_texts::kCancelled);
        CreateCache(host, CacheBlockSizeFor(code, false), std::string(), true, std::move(sources.handles));
        RunWhenPrimed(host, WriteTarget::Disc, WriteSource::Project);
    });
    return true;
}

int WriteProjectToImageFile(WriteEngineHost& host, const std::string& fileName) {
    Begin(host);
    host.SetISOFileName(fileName);
    host.StartEngineThread([&host] {
        SourceCheck sources = OpenSources(host);
        if (!sources.error.empty()) return EndBeforeWriting(host, sources.error);
        if (Cancelled(host)) return EndBeforeWriting(host, write_texts::kCancelled);
        host.SetOperationStep(kStepImage);
        if (!host.BuildImageForFile()) return EndBeforeWriting(host, PreparationFailure(host));
        CreateCache(host, kCacheBlockBytes, std::string(), false, std::move(sources.handles));
        RunWhenPrimed(host, WriteTarget::ImageFile, WriteSource::Project);
    });
    return -1;
}

}  // namespace corvana::WriteOperations
