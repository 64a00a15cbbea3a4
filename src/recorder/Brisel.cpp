/*
 * This is the recording component's own glue. The constructor routes the image tree's events and
 * messages to the component's events, so handlers see this object as Sender. It also sets the
 * defaults of a new component. ComputeLayout checks where a disc session may start against the
 * files kept from the disc, then hands the published settings to the layout and copies its results
 * back. The current-file and operation-step strings are shared with the write thread behind one
 * mutex. The write operations and the image-head calls only forward to WriteOperations and the
 * layout.
 */
#include "recorder/Brisel.h"

#include "isofs/SessionImport.h"
#include "recorder/BriselWrite.h"
#include "recorder/DiscTime.h"
#include "recorder/EraseThread.h"
#include "recorder/WriteTexts.h"
#include "transport/Transport.h"

namespace corvana {

namespace {
// The floor SetCacheSize raises smaller requests to: 2 MiB, which is 1024 whole sectors.
constexpr std::int32_t kMinCacheSize = 2097152;
// The least image size GetImageSectors reports while WritePostGap is set.
constexpr std::int64_t kMinTrackSectors = 300;
}  // namespace

TBrisel::TBrisel() {
    // The image head empties with every reset of the tree; the tree's events and
    // trace lines come out of the component.
    tree_.OnReset = [this] { layout_.ClearImageHead(); };
    // The names, date and skip flag go by reference, so an OnAddFile handler may rename the file,
    // change its date or drop it; without a handler nothing changes.
    tree_.OnAddFile = [this](const std::string& fullPath, std::string& longName, std::string& shortName, DateTime& date,
                             std::uint32_t attr, std::int64_t size, bool& skip) {
        if (OnAddFile) OnAddFile(this, fullPath, longName, shortName, date, static_cast<int>(attr), size, skip);
    };
    tree_.OnAddDir = [this](std::string& longName, std::string& shortName, bool& skip) {
        if (OnAddDir) OnAddDir(this, longName, shortName, skip);
    };
    // The tree's int message kind is narrowed to the component's byte-sized kind.
    tree_.ReportMessage = [this](const std::string& text, int kind) {
        ReportMessage(text, static_cast<std::uint8_t>(kind));
    };
    WritePostGap = true;
    // Starts with an empty tree that allows 65535 files and 8191 directories.
    tree_.ResetImageTree(65535, 8191);
    // 4194304 is above the minimum and a multiple of 2048, so it is stored unchanged.
    SetCacheSize(4194304);
    JolietFileSystem = true;
    FinalizeTrack = true;
    UnderrunProtection = true;
}

// Both background operations are waited for before the tree, layout and operation they use are
// destroyed; the image head is then released.
TBrisel::~TBrisel() {
    WaitForErase();
    WaitForWrite();
    layout_.ClearImageHead();
}

// The join happens only while the engine thread is joinable, so a second call, or one with no
// write started, returns at once.
void TBrisel::WaitForWrite() {
    if (operation_.Engine.joinable()) operation_.Engine.join();
}

bool TBrisel::ASPIInitialized() const { return TransportReady(); }

void TBrisel::SetWriteSpeed(std::uint16_t speed) {
    SetCDSpeed(ReadSpeed, speed);
    WriteSpeed = speed;
}

// Example: 3000000 bytes become 2998272 (1464 sectors); 1000000 is first raised to 2097152, which
// already divides by 2048.
void TBrisel::SetCacheSize(std::int32_t bytes) {
    if (bytes < kMinCacheSize) bytes = kMinCacheSize;
    cacheSize_ = bytes - bytes % 2048;
}

std::string TBrisel::CurrentFile() const {
    // The one mutex guards both strings, and the string is copied under it, so a reader on another
    // thread never sees a half-written value.
    std::lock_guard lock(currentFileMutex_);
    return currentFile_;
}

void TBrisel::SetCurrentFile(const std::string& path) {
    std::lock_guard lock(currentFileMutex_);
    currentFile_ = path;
}

std::string TBrisel::OperationStep() const {
    std::lock_guard lock(currentFileMutex_);
    return operationStep_;
}

void TBrisel::SetOperationStep(const std::string& text) {
    std::lock_guard lock(currentFileMutex_);
    operationStep_ = text;
}

void TBrisel::SetMainThreadInvoker(MainThreadInvoker* invoker) { invoker_ = invoker; }

// Without a set invoker the call runs at once on the calling thread through the direct invoker.
void TBrisel::InvokeInMainThread(const std::function<void()>& call) {
    (invoker_ ? *invoker_ : static_cast<MainThreadInvoker&>(directInvoker_)).Invoke(call);
}

std::uint32_t TBrisel::MSFToLBA(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return MsfToFrames(b0, b1, b2, b3);
}

void TBrisel::LBAToMSF(std::uint32_t n, std::uint8_t& minutes, std::uint8_t& seconds, std::uint8_t& frames) {
    const Msf m = FramesToMsf(n);
    minutes = m.minutes;
    seconds = m.seconds;
    frames = m.frames;
}

std::string TBrisel::IntToStrPad(int width, const std::string& fill, std::int64_t value) {
    return PadNumber(width, fill, value);
}

// Example: 120 sectors with WritePostGap report 300, and so does an empty image; ImageSectors
// itself is not changed.
std::int64_t TBrisel::GetImageSectors() const {
    if (WritePostGap && ImageSectors < kMinTrackSectors) return kMinTrackSectors;
    return ImageSectors;
}

// This only raises the flag; the running operation must check it to stop.
void TBrisel::CancelOperation() { operation_.CancelRequest = true; }

bool TBrisel::ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs) {
    return tree_.ResetImageTree(maxFiles, maxDirs);
}

// A snapshot of the published properties, so the layout works from one consistent set of values.
VolumeSettings TBrisel::CurrentVolumeSettings() const {
    VolumeSettings s;
    s.IdVolume = IdVolume;
    s.IdSystem = IdSystem;
    s.IdVolumeSet = IdVolumeSet;
    s.IdPublisher = IdPublisher;
    s.IdPreparer = IdPreparer;
    s.IdApplication = IdApplication;
    s.FileCopyright = FileCopyright;
    s.FileAbstract = FileAbstract;
    s.FileBibliographic = FileBibliographic;
    s.DateCreation = DateCreation;
    s.DateModification = DateModification;
    s.DateEffective = DateEffective;
    s.DateExpiration = DateExpiration;
    s.JolietFileSystem = JolietFileSystem;
    s.RockRidge = RockRidge;
    s.Owners = RockRidgeOwner;
    s.Bootable = Bootable;
    s.BootImagePath = BootImagePath;
    return s;
}

bool TBrisel::ComputeLayout(int mode, bool forWrite) {
    // The queries of the layout stay out of the trace; the setting comes back
    // at the end (a layout made only to size a project must not leave it off).
    const bool debug = DoDebug;
    // Every return below restores the saved DoDebug setting.
    DoDebug = false;
    // Any mode other than 0 keeps this 0, which lays the image out at sector 0.
    SessionStart = 0;
    LayoutError.clear();
    if (mode == 0) {
        operation_.MediaTypeCode = GetMediaType();
        // A start that cannot be read, or one above 0xFF000000, counts as not found for a write.
        if (forWrite && (!GetNewSessionStart() || SessionStart > 0xFF000000u)) {
            // Sector 0 instead would overwrite the disc's start.
            ReportMessage(std::string(">>> ") + "Ошибка получения следующего адреса записи", 0);
            LayoutError = write_texts::kNoSessionStart;
            SessionStart = 0;
            DoDebug = debug;
            return false;
        }
        if (forWrite) {
            // The files kept from the disc must stay where the new session
            // does not write.
            const std::uint64_t kept = ImportedDataEnd(tree_);
            // Example: files kept up to sector 5000 and a session start of 4800 fail the layout. A
            // tree keeping nothing gives 0, which no start is below.
            if (SessionStart < kept) {
                LayoutError = write_texts::SessionStartInsideData(SessionStart, kept);
                ReportMessage(">>> " + LayoutError, 0);
                DoDebug = debug;
                return false;
            }
        }
        // A layout made only to size a project falls back to sector 0 when the start is not
        // usable.
        if (SessionStart > 0xFF000000u) SessionStart = 0;
    }
    // The layout's boot and size results are copied into the published fields whether or not the
    // layout succeeded.
    const bool ok = layout_.ComputeLayout(mode, CurrentVolumeSettings(), SessionStart);
    Bootable = layout_.Bootable;
    BootImageSectors = layout_.BootImageSectors;
    ImageSectors = layout_.ImageSectors;
    DoDebug = debug;
    return ok;
}

bool TBrisel::BuildImageHead(int mode) { return layout_.BuildImageHead(mode); }
// The first piece of the head is produced into layout_.ImageHead, where ImageHead() exposes it.
bool TBrisel::BeginImageHead(int mode) { return layout_.BeginImageHead(mode, layout_.ImageHead); }
bool TBrisel::NextImageHeadPiece(std::vector<std::uint8_t>& piece) { return layout_.NextImageHeadPiece(piece); }

bool TBrisel::WriteImageFileToDisc(const std::string& FileName) {
    return WriteOperations::WriteImageFileToDisc(*this, FileName);
}

bool TBrisel::WriteProjectToDisc() { return WriteOperations::WriteProjectToDisc(*this); }

int TBrisel::WriteProjectToImageFile(const std::string& FileName) {
    return WriteOperations::WriteProjectToImageFile(*this, FileName);
}

}  // namespace corvana
