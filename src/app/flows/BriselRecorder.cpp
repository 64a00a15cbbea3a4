/*
 * Adapts the TBrisel recording component to the RecorderDevice interface of the flows, and gives
 * the engine a Qt invoker that runs its callbacks on the main thread. DriveBusy is true from a
 * write's start until the write-done callback clears writing_, or while the component erases.
 * During that time most drive queries answer as a not-ready drive would. The constructor installs
 * the component's callbacks and the destructor removes them. The callbacks reach the event and
 * trace handlers through shared_ptrs guarded by one mutex, so SetEvents and SetTraceTap can
 * replace the handlers while the engine thread raises events. Sink and Disc expose the component's
 * tree and sectors to the project builder and the session import.
 */
#include "app/flows/BriselRecorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <QStringList>

#include <algorithm>
#include <deque>
#include <future>
#include <mutex>

#include "app/Texts.h"
#include "app/flows/ChecksumListMaker.h"
#include "app/flows/ContentCheck.h"
#include "isofs/SessionImport.h"
#include "recorder/Brisel.h"
#include "transport/DriveClaim.h"

namespace corvana::app {

// Receives the queued calls in the main thread. The calls wait in a queue under a
// standard mutex and the events carry nothing, so the hand-over between threads
// is plain to see for the race checker, which cannot look inside Qt.
class MainThreadCallReceiver : public QObject {
public:
    // The event posted to wake the receiver; event() handles only this type itself and passes
    // every other type to QObject.
    static constexpr QEvent::Type kRunCalls = static_cast<QEvent::Type>(QEvent::User + 46);

    // False once closed: the caller then runs the call itself.
    bool Push(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        calls_.push_back(std::move(call));
        return true;
    }

    // closed_ is set before the queue is drained. A Push racing with Close is therefore either
    // queued in time for this drain or refused and run by its caller, and no call is left waiting
    // without a runner.
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        RunCalls();
    }

    bool event(QEvent* e) override {
        if (e->type() != kRunCalls) return QObject::event(e);
        RunCalls();
        return true;
    }

private:
    // Takes one call at a time under the lock and runs it with the lock released, so a call may
    // push again without deadlocking. The loop ends only when it finds the queue empty.
    void RunCalls() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex_);
                if (calls_.empty()) break;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

    // Guards closed_ and calls_, which workers reach through Push and the main thread reaches
    // through RunCalls.
    std::mutex mutex_;
    bool closed_ = false;
    std::deque<std::function<void()>> calls_;
};

QtMainThreadInvoker::QtMainThreadInvoker() = default;
// A worker blocked in Invoke would otherwise wait for a receiver that no longer exists.
QtMainThreadInvoker::~QtMainThreadInvoker() { Close(); }

// Makes the receiver if Invoke never did, and the once flag keeps Invoke from making a second one.
// A receiver made here stays on the closing thread, but once closed it refuses every push, so
// nothing is posted to it.
void QtMainThreadInvoker::Close() {
    std::call_once(receiverOnce_, [&] { receiver_ = std::make_unique<MainThreadCallReceiver>(); });
    receiver_->Close();
}

// Blocks the calling worker until the call has run on the main thread.
void QtMainThreadInvoker::Invoke(const std::function<void()>& call) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application, or already on the main thread, the call runs directly; queueing on
    // the main thread would wait for an event that only this same thread could process.
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    // Made on the first invoke from a worker and moved to the application's thread, so that its
    // event() runs there.
    std::call_once(receiverOnce_, [&] {
        receiver_ = std::make_unique<MainThreadCallReceiver>();
        receiver_->moveToThread(app->thread());
    });
    // The queued lambda holds call and done by reference; both stay valid because this frame does
    // not return until finished is ready.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // A closed receiver refuses the push, and the worker then runs the call on its own thread.
    if (!receiver_->Push([&call, &done] {
            call();
            done.set_value();
        })) {
        call();
        return;
    }
    // The event carries nothing; the call waits in calls_. One event may drain several calls, and
    // later events then find the queue empty.
    QCoreApplication::postEvent(receiver_.get(), new QEvent(MainThreadCallReceiver::kRunCalls));
    finished.wait();
}

namespace {

// A single lock for the Load and Store of every instance. It guards the events_ and tap_ pointers,
// which callbacks read on the engine thread and the setters replace.
std::mutex gEventsMutex;

// Returns a copy made under the lock, so the caller keeps the old handler alive even if Store
// replaces it at the same moment.
template <class T>
std::shared_ptr<T> Load(const std::shared_ptr<T>& p) {
    std::lock_guard lock(gEventsMutex);
    return p;
}

template <class T>
void Store(std::shared_ptr<T>& p, std::shared_ptr<T> value) {
    std::lock_guard lock(gEventsMutex);
    p = std::move(value);
}

// A negative size is stored as 0; for example, -1 becomes 0.
SearchRecord ToSearchRecord(const FileRecord& record) {
    SearchRecord out;
    out.Name = record.Name.toStdString();
    out.Attributes = record.Attributes;
    out.Size = std::uint64_t(std::max<qint64>(0, record.Size));
    out.DosDateTime = record.DosDateTime;
    out.Posix = record.Posix.Expand();
    return out;
}

// Copies the component's directory entries into SessionEntry children recursively. The root is
// depth 0, and folders deeper than 256 levels are kept with no children, which stops the
// recursion.
void ConvertTree(const ImageTree& tree, const DirEntry* dir, SessionEntry& into, int depth) {
    if (!dir || depth > 256) return;
    for (const FileEntry* e = dir->FirstChild; e; e = e->Next) {
        SessionEntry entry;
        entry.name = e->LongName;
        entry.isoName = e->ShortName;
        entry.isDirectory = e->IsDirectory();
        entry.extent = e->IsoLocation;
        entry.size = e->Size;
        entry.date = e->Date;
        entry.dosDateTime = DateTimeToDosDateTime(e->Date);
        entry.sourcePath = e->SourcePath();
        entry.onDisc = e->OnDisc;
        entry.dotAdded = e->DotAdded;
        entry.posix = e->Posix;
        if (const std::string* link = tree.LinkTarget(e)) entry.linkTarget = *link;
        // A folder's size is always reported as 0, whatever the component holds.
        if (entry.isDirectory) {
            entry.size = 0;
            ConvertTree(tree, e->Dir, entry, depth + 1);
        }
        into.children.push_back(std::move(entry));
    }
}

}  // namespace

// The project's folders and files go straight into the component's tree.
class BriselRecorder::Sink : public ImageTreeSink {
public:
    // The Dir handles given out and taken back are the component's DirEntry pointers cast to the
    // opaque Dir type.
    explicit Sink(TBrisel& b) : b_(b) {}
    Dir RootDir() override { return b_.Tree().RootDir(); }
    Dir AddFolder(Dir parent, const QString& name, quint32 attributes) override {
        return b_.Tree().AddFolder(static_cast<DirEntry*>(parent), name.toStdString(), attributes, true);
    }
    void SetFolderAttributes(Dir folder, const PosixAttributes& posix) override {
        ImageTree::SetDirectoryPosix(static_cast<DirEntry*>(folder), posix);
    }
    bool AddFile(Dir parent, const FileRecord& record, quint32 discAddress, const QString& sourcePath) override {
        return b_.Tree().AddFile(static_cast<DirEntry*>(parent), ToSearchRecord(record), discAddress,
                                 sourcePath.toStdString(), true);
    }
    bool AddLink(Dir parent, const FileRecord& record, const QString& target) override {
        SearchRecord link = ToSearchRecord(record);
        link.LinkTarget = QFile::encodeName(target).toStdString();
        // No source: a link has no data to read.
        return b_.Tree().AddFile(static_cast<DirEntry*>(parent), link, 0, std::string(), true);
    }
    // The tree's refusal mapped to a left-out reason; None, SameName and Skipped all end up as
    // SameName.
    LeftOutReason LastRefusal() const override {
        switch (b_.Tree().LastRefusal()) {
        case AddRefusal::NameTooLong:
            return LeftOutReason::NameTooLong;
        case AddRefusal::FileLimit:
            return LeftOutReason::FileLimit;
        case AddRefusal::DirLimit:
            return LeftOutReason::FolderLimit;
        case AddRefusal::None:
        case AddRefusal::SameName:
        case AddRefusal::Skipped:
            break;
        }
        return LeftOutReason::SameName;
    }

private:
    TBrisel& b_;
};

// The disc as the session import reads it.
class BriselRecorder::Disc : public SessionSource {
public:
    explicit Disc(TBrisel& b) : b_(b) {}
    // Sectors are 2048 bytes, so 16 sectors need a 32768-byte buffer.
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) override {
        return b_.ReadSectors(lba, static_cast<std::uint16_t>(count), out, count * 2048);
    }
    int GetSessionCount() override { return b_.GetSessionCount(); }
    // Tracks outside 1..255 are refused before the cast to a byte, so they cannot wrap to another
    // track.
    bool GetTrackStart(int track, std::uint32_t& start) override {
        if (track < 1 || track > 255 || !b_.ReadTrackInfo(static_cast<std::uint8_t>(track))) return false;
        start = b_.TrackInfo().trackStart;
        return true;
    }
    // The larger of the session's track end and the disc's readable end:
    // either may be missing or short on some drives and media.
    bool GetReadableEnd(int session, std::uint32_t& end) override {
        // For example, track start 0 with size 1000 gives 1000, and a last LBA of 1199 gives 1200;
        // the result is 1200.
        std::uint64_t best = 0;
        if (session >= 1 && session <= 255 && b_.ReadTrackInfo(static_cast<std::uint8_t>(session))) {
            const TrackInformation& t = b_.TrackInfo();
            if (t.trackSize != kNoAddress && t.trackSize > 0) best = std::uint64_t{t.trackStart} + t.trackSize;
        }
        std::uint32_t lastLba = 0, blockLength = 0;
        if (b_.ReadCapacity(lastLba, blockLength) && lastLba > 0)
            best = std::max<std::uint64_t>(best, std::uint64_t{lastLba} + 1);
        // Fails when neither source gave an end, or when the 64-bit sum does not fit the 32-bit
        // address.
        if (best == 0 || best > 0xFFFFFFFFu) return false;
        end = static_cast<std::uint32_t>(best);
        return true;
    }

private:
    TBrisel& b_;
};

// Each callback captures this; the destructor clears them all before the adapter goes away.
BriselRecorder::BriselRecorder(TBrisel& brisel)
    : brisel_(brisel),
      sink_(std::make_unique<Sink>(brisel)),
      disc_(std::make_unique<Disc>(brisel)),
      events_(std::make_shared<RecorderEvents>()),
      tap_(std::make_shared<std::function<void(const std::string&, int)>>()) {
    // writing_ is cleared before the handler runs, so writeDone already sees a free drive.
    brisel_.OnWriteDone = [this](TBrisel*, const std::string& error) {
        writing_ = false;
        const auto events = Load(events_);
        if (events && events->writeDone) events->writeDone(error);
    };
    brisel_.OnEraseDone = [this](TSCSIDevice*, bool withError) {
        const auto events = Load(events_);
        if (events && events->eraseDone) events->eraseDone(withError);
    };
    brisel_.OnFinalizingTrack = [this](TBrisel*) {
        const auto events = Load(events_);
        if (events && events->finalizingTrack) events->finalizingTrack();
    };
    // The tap sees each line before the event handler does.
    brisel_.OnDebugMessage = [this](TSCSIDevice*, const std::string& message, std::uint8_t kind) {
        const auto tap = Load(tap_);
        if (tap && *tap) (*tap)(message, kind);
        const auto events = Load(events_);
        if (events && events->debugMessage) events->debugMessage(message, kind);
    };
}

BriselRecorder::~BriselRecorder() {
    brisel_.OnWriteDone = nullptr;
    brisel_.OnEraseDone = nullptr;
    brisel_.OnFinalizingTrack = nullptr;
    brisel_.OnDebugMessage = nullptr;
}

void BriselRecorder::SetTraceTap(std::function<void(const std::string&, int)> tap) {
    Store(tap_, std::make_shared<std::function<void(const std::string&, int)>>(std::move(tap)));
}

void BriselRecorder::SetEvents(RecorderEvents events) {
    Store(events_, std::make_shared<RecorderEvents>(std::move(events)));
}

// Like most queries below, this one is refused while a write or blanking runs and then answers
// false or 0.
bool BriselRecorder::TestUnitReady(std::uint32_t timeoutMs) { return !DriveBusy() && brisel_.TestUnitReady(timeoutMs); }
bool BriselRecorder::EjectDisc(bool eject) { return !DriveBusy() && brisel_.EjectDisc(eject); }
bool BriselRecorder::AllowMediumRemoval(bool allow) { return !DriveBusy() && brisel_.AllowMediumRemoval(allow); }
// Reads component fields with no busy check; no drive command is sent.
std::string BriselRecorder::DeviceName() { return brisel_.DeviceName; }
std::string BriselRecorder::SelectedDevice() { return brisel_.SelectedDevice; }
std::string BriselRecorder::LastErrorText() { return brisel_.LastErrorText(); }
void BriselRecorder::ReportMessage(const std::string& text, int kind) {
    brisel_.ReportMessage(text, static_cast<std::uint8_t>(kind));
}

// While busy this returns a default summary, which reads as a not-ready drive.
DiscSummary BriselRecorder::GetDiscInfo() {
    if (DriveBusy()) return DiscSummary{};
    const TDisc d = brisel_.GetDiscInfo();
    DiscSummary s;
    s.ready = d.Ready;
    s.capacity = d.Capacity;
    s.used = d.Used;
    s.blockSize = d.BlockSize;
    s.firstSession = d.FirstSession;
    s.lastSession = d.LastSession;
    s.lastSessionState = d.LastSessionState;
    s.discStatus = d.DiscStatus;
    s.profile = d.Profile;
    s.mediaText = d.MediaText;
    s.erasable = d.Erasable;
    return s;
}

int BriselRecorder::GetMediaType() { return DriveBusy() ? 0 : brisel_.GetMediaType(); }
int BriselRecorder::GetSessionCount() { return DriveBusy() ? 0 : brisel_.GetSessionCount(); }
std::uint32_t BriselRecorder::GetDiscCapacity() { return DriveBusy() ? 0 : brisel_.GetDiscCapacity(); }
std::uint32_t BriselRecorder::GetFreeBlocks() { return DriveBusy() ? 0 : brisel_.GetFreeBlocks(); }
// Both outputs are zeroed first, so a busy drive reports 0 and 0.
void BriselRecorder::QueryDiscSize(std::uint32_t& capacity, std::uint32_t& freeBlocks) {
    capacity = freeBlocks = 0;
    if (DriveBusy()) return;
    capacity = brisel_.GetDiscCapacity(false);
    freeBlocks = brisel_.GetFreeBlocks(false);
}
bool BriselRecorder::IsDiscErasable() { return !DriveBusy() && brisel_.IsDiscErasable(); }
SpareAreaSummary BriselRecorder::GetSpareAreas() {
    if (DriveBusy()) return {};
    const BdSpareAreas s = brisel_.GetBdSpareAreas();
    return {s.inUse, s.freeClusters, s.allocatedClusters};
}
std::uint32_t BriselRecorder::SpareAreaCapacity() { return DriveBusy() ? 0 : brisel_.BdRSpareAreaCapacity(); }

// out is reset first; track 0 passes here, unlike in Disc::GetTrackStart.
bool BriselRecorder::ReadTrackInfo(int track, TrackSummary& out) {
    out = TrackSummary{};
    if (DriveBusy() || track < 0 || track > 255 || !brisel_.ReadTrackInfo(static_cast<std::uint8_t>(track)))
        return false;
    const TrackInformation& t = brisel_.TrackInfo();
    out.trackStart = t.trackStart;
    out.nextWritable = t.nextWritable;
    out.freeBlocks = t.freeBlocks;
    out.trackSize = t.trackSize;
    out.lastRecorded = t.lastRecorded;
    // Taken from bit 0x02 of the component's validFlags.
    out.lastRecordedValid = (t.validFlags & 0x02) != 0;
    return true;
}

// The ranges are checked so that the byte casts below cannot wrap; for example, a length of 300 is
// refused, not sent as 44.
bool BriselRecorder::ReadTOC(int format, std::uint8_t* buffer, int length, int track, bool msf, int control) {
    if (DriveBusy() || length < 0 || length > 255 || track < 0 || track > 255) return false;
    return brisel_.ReadTOC(static_cast<std::uint8_t>(format), buffer, static_cast<std::uint8_t>(length),
                           static_cast<std::uint8_t>(track), msf, static_cast<std::uint8_t>(control));
}

// Counts above 0xFFFF are refused before the 16-bit cast.
bool BriselRecorder::ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, std::uint32_t length) {
    if (DriveBusy() || count > 0xFFFF) return false;
    return brisel_.ReadSectors(lba, static_cast<std::uint16_t>(count), buffer, length);
}

// No busy check: this reads the component's figure.
std::uint32_t BriselRecorder::ReadRunSectors() { return brisel_.ReadRunSectors(); }

std::string BriselRecorder::MediaTypeName(int code) { return corvana::MediaTypeName(static_cast<unsigned>(code)); }
LeftOpenSummary BriselRecorder::FindLeftOpen() {
    if (DriveBusy()) return LeftOpenSummary{};
    const LeftOpenRecording found = brisel_.FindLeftOpen();
    return LeftOpenSummary{found.open, found.session, found.track, found.trackOpen};
}

// writing_ is held for the whole close, so other commands are refused meanwhile. It is cleared
// when the call returns, whether the close succeeded or not.
bool BriselRecorder::CloseLeftOpen(const LeftOpenSummary& open, std::string& error) {
    if (DriveBusy()) return false;
    // The drive belongs to the closing until it ends; a cancel of an earlier
    // operation is forgotten.
    writing_ = true;
    brisel_.Operation().CancelRequest = false;
    const bool closed =
        brisel_.CloseLeftOpen(LeftOpenRecording{open.open, open.session, open.track, open.trackOpen}, error);
    writing_ = false;
    return closed;
}

int BriselRecorder::GetMaxWriteSpeed() { return DriveBusy() ? 0 : brisel_.GetMaxWriteSpeed(); }
int BriselRecorder::GetCurrentWriteSpeed() { return DriveBusy() ? 0 : brisel_.GetCurrentWriteSpeed(); }
// The value is clamped into 16 bits; for example, -5 becomes 0 and 70000 becomes 65535.
void BriselRecorder::SetWriteSpeed(int kbps) {
    if (DriveBusy()) return;
    brisel_.SetWriteSpeed(static_cast<std::uint16_t>(std::clamp(kbps, 0, 0xFFFF)));
}
int BriselRecorder::WriteSpeed() { return brisel_.WriteSpeed; }

// While a write runs, the observer stays attached to the component. The list it points at survives
// the reset in checksums_.
void BriselRecorder::ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs) {
    if (!writing_) brisel_.DataObserver = nullptr;
    brisel_.ResetImageTree(maxFiles, maxDirs);
}

bool BriselRecorder::AddChecksumList(std::string& error) {
    if (DriveBusy()) {
        error = Texts::tr("Привод занят").toStdString();
        return false;
    }
    ImageTree& tree = brisel_.Tree();
    DirEntry* root = tree.RootDir();
    // The same dotted name is used both to look for a user's file here and to find the list after
    // it is added.
    const std::string name = kChecksumListName.toStdString() + ".";
    // A file already on the disc from an imported session may be replaced; a project file blocks
    // the list.
    if (const FileEntry* existing = tree.FindChild(root, name); existing && !existing->OnDisc) {
        // A file of the user's is never replaced by the list.
        error = Texts::tr("В корне проекта уже есть файл %1: список контрольных сумм не может быть записан.")
                    .arg(kChecksumListName)
                    .toStdString();
        return false;
    }
    auto maker = std::make_unique<ChecksumListMaker>();
    // Only files with a source are listed, so folders and files already on the disc are skipped.
    for (const FileEntry* e : tree.FileTable) {
        if (e->IsDirectory() || e->OnDisc || !e->HasSource()) continue;
        QStringList path{PlainDiscName(QString::fromStdString(e->LongName))};
        // Walks up the owner folders until the root, which is its own parent and is not named. For
        // example, a file in folder docs under the root gives docs/ followed by its plain disc
        // name.
        for (const DirEntry* d = e->Owner; d && d->Parent != d; d = d->Parent)
            path.prepend(QString::fromStdString(d->LongName));
        maker->AddFile(e, path.join(QLatin1Char('/')));
    }
    SearchRecord record;
    record.Name = kChecksumListName.toStdString();
    record.Size = maker->Size();
    // The list of an earlier session is replaced: it names that session's files.
    const bool replace = tree.ReplaceFile;
    tree.ReplaceFile = true;
    const bool added = tree.AddFile(root, record, 0, std::string(), true);
    tree.ReplaceFile = replace;
    FileEntry* entry = added ? tree.FindChild(root, name) : nullptr;
    if (!entry) {
        error = Texts::tr("Не удается добавить список контрольных сумм %1.").arg(kChecksumListName).toStdString();
        return false;
    }
    // The list follows every file it names in the data, so that their
    // digests are known when the write reaches it.
    const auto at = std::find(tree.FileTable.begin(), tree.FileTable.end(), entry);
    // Moves the list's entry to the end of the file table; for example, [L, a, b] becomes [a, b,
    // L].
    if (at != tree.FileTable.end()) std::rotate(at, at + 1, tree.FileTable.end());
    maker->SetListEntry(entry);
    checksums_ = std::move(maker);
    brisel_.DataObserver = checksums_.get();
    return true;
}

// The session number is clamped into 0..255. The gaps are stored even when the import fails, and
// importCancel_ can stop it.
bool BriselRecorder::ImportSession(int session) {
    if (DriveBusy()) return false;
    SessionImporter importer(brisel_.Tree(), *disc_);
    importer.Cancelled = importCancel_;
    const bool ok = importer.ImportSession(static_cast<std::uint8_t>(std::clamp(session, 0, 255)), nullptr);
    importGaps_ = importer.Gaps();
    return ok;
}

// The claim object is made on the first call. A nested claim only raises claimDepth_, which
// ReleaseDrive lowers, so only the outermost release lets the lock go.
RecorderDevice::Claim BriselRecorder::ClaimDrive() {
    if (!claim_) claim_ = std::make_unique<DriveClaim>();
    // A check inside a write's claim keeps it: claiming again would let it go.
    if (claim_->Held()) {
        ++claimDepth_;
        return Claim::Held;
    }
    std::string error;
    const DeviceAddress address{brisel_.Adapter, brisel_.Target, brisel_.Lun};
    // Another program's single command may hold the drive for a moment; a
    // write of another program holds it longer than this.
    constexpr std::uint32_t kPatienceMs = 2000;
    switch (claim_->Acquire(DriveKey(address), &error, kPatienceMs)) {
    case DriveClaim::Result::Held:
        return Claim::Held;
    case DriveClaim::Result::Busy:
        return Claim::Busy;
    // The failure is reported as a trace message, and the write then goes on as Held.
    case DriveClaim::Result::Failed:
        // Without a place for the lock the write goes on as before.
        brisel_.ReportMessage(">>> Drive lock not taken: " + error, 3);
        break;
    }
    return Claim::Held;
}

bool BriselRecorder::ClaimedElsewhere() { return brisel_.ClaimedElsewhere(); }

// Inner releases only count down; the held lock is released by the call that took it.
void BriselRecorder::ReleaseDrive() {
    if (claimDepth_ > 0) {
        --claimDepth_;
        return;
    }
    if (claim_) claim_->Release();
}

// The root is built as a folder, and its children come from the component's tree as the last
// import and project additions left it.
SessionEntry BriselRecorder::ImportedRoot() {
    SessionEntry root;
    root.isDirectory = true;
    ConvertTree(brisel_.Tree(), brisel_.Tree().RootDir(), root, 0);
    return root;
}

ImageTreeSink& BriselRecorder::ImageSink() { return *sink_; }

// Copies the settings into the component's fields. portableOwners chooses between the Portable and
// AsOnDisk owner modes.
void BriselRecorder::ApplyImageSettings(const ImageSettings& s) {
    brisel_.IdVolume = s.idVolume;
    brisel_.IdVolumeSet = s.idVolumeSet;
    brisel_.IdApplication = s.idApplication;
    brisel_.IdPreparer = s.idPreparer;
    brisel_.IdPublisher = s.idPublisher;
    brisel_.FileCopyright = s.fileCopyright;
    brisel_.DateCreation = s.dateCreation;
    brisel_.FinalizeDisc = s.finalizeDisc;
    brisel_.JolietFileSystem = s.jolietFileSystem;
    brisel_.RockRidge = s.rockRidge;
    brisel_.RockRidgeOwner = s.portableOwners ? RockRidgeOwners::Portable : RockRidgeOwners::AsOnDisk;
    brisel_.Bootable = s.bootable;
    brisel_.BootImagePath = s.bootImagePath;
    brisel_.TestWrite = s.testWrite;
    brisel_.PerformOPC = s.performOPC;
    brisel_.BdRSpareAreas = s.bdrSpareAreas;
}

void BriselRecorder::ComputeLayout(int mode) { brisel_.ComputeLayout(mode); }
std::int64_t BriselRecorder::GetImageSectors() { return brisel_.GetImageSectors(); }

bool BriselRecorder::DriveBusy() const { return writing_ || brisel_.Erasing; }

// A start that fails may deliver its end event at once, or not at all.
bool BriselRecorder::WriteProjectToDisc() {
    // writing_ is set before the start so that drive queries are refused at once. Only a failed
    // start clears it here; otherwise the write-done callback clears it.
    if (DriveBusy()) return false;
    writing_ = true;
    const bool started = brisel_.WriteProjectToDisc();
    if (!started) writing_ = false;
    return started;
}
// A result of 0 counts as a failed start. Any other value leaves writing_ set until the write-done
// callback.
int BriselRecorder::WriteProjectToImageFile(const std::string& fileName) {
    if (DriveBusy()) return 0;
    writing_ = true;
    const int result = brisel_.WriteProjectToImageFile(fileName);
    if (result == 0) writing_ = false;
    return result;
}
bool BriselRecorder::WriteImageFileToDisc(const std::string& fileName) {
    if (DriveBusy()) return false;
    writing_ = true;
    // An image goes to the disc as it is: spare areas are a project write's option.
    brisel_.BdRSpareAreas = false;
    const bool started = brisel_.WriteImageFileToDisc(fileName);
    if (!started) writing_ = false;
    return started;
}
// No writing_ is set here; DriveBusy relies on the component's Erasing flag.
bool BriselRecorder::EraseDisc(int blankingType) {
    return !DriveBusy() && brisel_.EraseDisc(static_cast<std::uint8_t>(blankingType));
}
// Progress figures carry no busy check and stay readable during a write.
bool BriselRecorder::Erasing() { return brisel_.Erasing; }
int BriselRecorder::EraseProgress() { return brisel_.EraseProgress(); }
std::int64_t BriselRecorder::BytesWritten() { return brisel_.BytesWritten.load(); }
std::string BriselRecorder::CurrentFile() { return brisel_.CurrentFile(); }
std::string BriselRecorder::OperationStep() { return brisel_.OperationStep(); }
void BriselRecorder::CancelOperation() { brisel_.CancelOperation(); }

// For example, size 4096 and free 1024 give 75. The result is -1 while the size is 0 or when free
// exceeds the size.
int BriselRecorder::DriveBufferFill() {
    // Both figures are set by the write engine while it polls the drive.
    const std::uint32_t size = brisel_.DeviceBufferSize.load();
    const std::uint32_t free = brisel_.DeviceFreeBufferSize.load();
    if (size == 0 || free > size) return -1;
    return int((std::uint64_t(size - free) * 100) / size);
}

}  // namespace corvana::app
