// A scripted recording component: a disc described by plain fields, a sector
// store for reads, and a log of what the flows asked for.
#pragma once

#include <QTimer>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/flows/RecorderDevice.h"

namespace corvana::app::testing {

// Records each folder the import adds as "D name" and each file as "F sourcePath" in items, in
// call order. Every folder handle it returns is the one root, so the nesting of the tree is not
// kept.
class FakeSink : public ImageTreeSink {
public:
    // The address of root_ serves as the Dir handle; the int itself is never read or changed.
    Dir RootDir() override { return &root_; }
    Dir AddFolder(Dir, const QString& name, quint32) override {
        items.push_back("D " + name.toStdString());
        return &root_;
    }
    bool AddFile(Dir, const FileRecord&, quint32, const QString& sourcePath) override {
        items.push_back("F " + sourcePath.toStdString());
        return true;
    }
    std::vector<std::string> items;

private:
    int root_ = 0;
};

class FakeRecorder : public RecorderDevice {
public:
    // The disc.
    bool ready = true;
    // Code 2 is the one MediaTypeName reports as "CD-R".
    int mediaType = 2;
    int sessions = 0;
    std::uint32_t capacity = 359849;
    std::uint32_t freeBlocks = 359849;
    bool erasable = false;
    DiscSummary disc;                       // GetDiscInfo (ready is filled from `ready`)
    std::map<int, TrackSummary> tracks;     // ReadTrackInfo by track number
    std::map<int, std::uint32_t> tocStart;  // ReadTOC format 0 by track: start LBA
    std::map<int, SessionEntry> sessionTrees;
    std::set<int> unreadableSessions;                            // ImportSession fails for these
    std::map<std::uint32_t, std::vector<std::uint8_t>> sectors;  // absent sectors read as zeros
    std::map<std::uint32_t, int> failures;  // sector -> reads that fail before it reads (-1: never)
    std::uint32_t readRunSectors = 32;      // the largest READ the host adapter takes
    std::function<void()> onRead;           // runs at every ReadSectors
    ImportGaps importGaps;                  // what every import reports as left out
    Claim claim = Claim::Held;              // what ClaimDrive answers
    int releases = 0;
    // Speeds: the current speed the drive settles on for a requested one.
    int maxWriteSpeed = 0;
    // Maps the last requested speed to the one GetCurrentWriteSpeed reports. The default returns
    // it unchanged, so the drive takes any speed asked for.
    std::function<int(int)> settle = [](int s) { return s; };
    // The image and the operations.
    std::int64_t imageSectors = 1000;
    std::string writeError;  // OnWriteDone's text
    bool eraseStarts = true;
    bool eraseFails = false;
    bool eraseRaisesOnFailure = true;  // false: refused without an event
    // How many times each deferred write raises finalizingTrack before it raises writeDone.
    int finalizeEvents = 1;
    std::string deviceName = "VIRTUAL  CD-RW RECORDER  1.00";

    std::vector<std::string> log;
    FakeSink sink;
    ImageSettings image;
    std::int64_t bytesWritten = 0;
    int cancelCalls = 0;
    int readCalls = 0;

    // The stored events are raised later by the deferred callbacks of EraseDisc and StartWrite,
    // and at once by ReportMessage.
    void SetEvents(RecorderEvents e) override { events = std::move(e); }
    bool TestUnitReady(std::uint32_t) override { return ready; }
    bool EjectDisc(bool eject) override {
        log.push_back(eject ? "Eject" : "Load");
        return true;
    }
    bool AllowMediumRemoval(bool allow) override {
        log.push_back(allow ? "Allow" : "Prevent");
        return true;
    }
    std::string DeviceName() override { return deviceName; }
    std::string SelectedDevice() override { return "0:0:0,sr0: " + deviceName; }
    void ReportMessage(const std::string& text, int kind) override {
        messages.push_back(text);
        if (events.debugMessage) events.debugMessage(text, kind);
    }
    DiscSummary GetDiscInfo() override {
        DiscSummary d = disc;
        d.ready = ready;
        return d;
    }
    int GetMediaType() override { return mediaType; }
    int GetSessionCount() override { return sessions; }
    std::uint32_t GetDiscCapacity() override { return capacity; }
    std::uint32_t GetFreeBlocks() override { return freeBlocks; }
    bool IsDiscErasable() override { return erasable; }
    bool ReadTrackInfo(int track, TrackSummary& out) override {
        out = TrackSummary{};
        const auto it = tracks.find(track);
        if (it == tracks.end()) return false;
        out = it->second;
        return true;
    }
    // Fills only bytes 9 to 11 with the minute, second and frame of the track's start plus the
    // 150-sector pre-gap. A start of 11700 gives 11850, which is 2, 38 and 0. Anything but format
    // 0 with msf set, a known track and at least 12 bytes returns false and leaves the buffer
    // alone.
    bool ReadTOC(int format, std::uint8_t* buffer, int length, int track, bool msf, int) override {
        const auto it = tocStart.find(track);
        if (format != 0 || !msf || it == tocStart.end() || length < 12) return false;
        const std::uint32_t v = it->second + 150;
        buffer[9] = std::uint8_t(v / 4500);
        buffer[10] = std::uint8_t((v / 75) % 60);
        buffer[11] = std::uint8_t(v % 75);
        return true;
    }
    std::uint32_t ReadRunSectors() override { return readRunSectors; }
    // Each call is counted and logged in reads, even one that is refused. Sectors are checked in
    // order, and the first with a nonzero failures entry fails the whole run. A positive count
    // drops by one only for that sector, and -1 never drops. With failures[50] = 3, three runs
    // covering 50 fail and the fourth reads.
    bool ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, std::uint32_t length) override {
        ++readCalls;
        if (onRead) onRead();
        reads.push_back({lba, count});
        // This comes before the failure scan, so a buffer that is too small uses up none of the
        // scripted failures.
        if (std::size_t(count) * 2048 > length) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto f = failures.find(lba + i);
            if (f != failures.end() && f->second != 0) {
                if (f->second > 0) --f->second;
                return false;
            }
        }
        // A stored vector is copied whole. It must hold exactly 2048 bytes, or it would not line
        // up with the slot of its sector.
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto it = sectors.find(lba + i);
            if (it == sectors.end())
                std::fill(buffer + std::size_t(i) * 2048, buffer + std::size_t(i + 1) * 2048, 0);
            else
                std::copy(it->second.begin(), it->second.end(), buffer + std::size_t(i) * 2048);
        }
        return true;
    }
    // Every code other than 2 and 3 is named "DVD".
    std::string MediaTypeName(int code) override { return code == 2 ? "CD-R" : code == 3 ? "CD-RW" : "DVD"; }
    int GetMaxWriteSpeed() override { return maxWriteSpeed; }
    int GetCurrentWriteSpeed() override { return settle(writeSpeed); }
    void SetWriteSpeed(int kbps) override {
        writeSpeed = kbps;
        speedLog.push_back(kbps);
    }
    int WriteSpeed() override { return writeSpeed; }
    // Only maxFiles is logged. The imported tree and the sink's items are cleared, so each import
    // after a reset starts empty.
    void ResetImageTree(std::uint32_t maxFiles, std::uint32_t maxDirs) override {
        log.push_back("Reset " + std::to_string(maxFiles));
        imported = SessionEntry{};
        sink.items.clear();
    }
    // An unreadable session is still logged before it fails. A session with no scripted tree
    // succeeds and leaves imported as it was.
    bool ImportSession(int session) override {
        log.push_back("Import " + std::to_string(session));
        if (unreadableSessions.count(session)) return false;
        const auto it = sessionTrees.find(session);
        if (it != sessionTrees.end()) imported = it->second;
        return true;
    }
    SessionEntry ImportedRoot() override { return imported; }
    ImportGaps LastImportGaps() override { return importGaps; }
    // Logs one entry per call, which the tests count to check that the drive is claimed exactly
    // once.
    Claim ClaimDrive() override {
        log.push_back(claim == Claim::Held ? "Claim" : "Claim busy");
        return claim;
    }
    void ReleaseDrive() override { ++releases; }
    // Uses the same claim field as ClaimDrive, so a busy drive shows here even before ClaimDrive
    // is called.
    bool ClaimedElsewhere() override { return claim == Claim::Busy; }
    ImageTreeSink& ImageSink() override { return sink; }
    void ApplyImageSettings(const ImageSettings& settings) override { image = settings; }
    void ComputeLayout(int mode) override { log.push_back("Layout " + std::to_string(mode)); }
    std::int64_t GetImageSectors() override { return imageSectors; }

    bool WriteProjectToDisc() override { return StartWrite("WriteProjectToDisc"); }
    // Starts the same deferred write as the other writers but returns -1 whatever follows.
    int WriteProjectToImageFile(const std::string& name) override {
        StartWrite("WriteProjectToImageFile " + name);
        return -1;
    }
    bool WriteImageFileToDisc(const std::string& name) override { return StartWrite("WriteImageFileToDisc " + name); }
    // If eraseStarts is false, the call returns false and, when eraseRaisesOnFailure is set,
    // raises eraseDone(true) at once. Otherwise the result comes on a later turn of the event
    // loop. It clears erasing, and on success it sets sessions to 0 and freeBlocks to capacity
    // before raising eraseDone with eraseFails.
    bool EraseDisc(int type) override {
        log.push_back("Erase " + std::to_string(type));
        if (!eraseStarts) {
            if (eraseRaisesOnFailure && events.eraseDone) events.eraseDone(true);
            return false;
        }
        erasing = true;
        QTimer::singleShot(0, [this] {
            erasing = false;
            if (!eraseFails) sessions = 0, freeBlocks = capacity;
            if (events.eraseDone) events.eraseDone(eraseFails);
        });
        return true;
    }
    bool Erasing() override { return erasing; }
    // Stays at 50 for the whole erase, so a progress display sees a single value.
    int EraseProgress() override { return erasing ? 50 : 0; }
    std::int64_t BytesWritten() override { return bytesWritten; }
    std::string CurrentFile() override { return {}; }
    void CancelOperation() override { ++cancelCalls; }

    bool Logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    // rfind with position 0 matches only at the start of an entry.
    bool LoggedPrefix(const std::string& prefix) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }

    RecorderEvents events;
    std::vector<std::string> messages;
    std::vector<int> speedLog;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    int writeSpeed = 0;
    bool erasing = false;
    SessionEntry imported;

private:
    // Logs the request and returns true at once. On the next turn of the event loop it sets
    // bytesWritten to imageSectors times 2048 (1000 gives 2048000), raises finalizingTrack, then
    // raises writeDone with writeError. The timer captures this, so the fake must outlive any
    // pending write.
    bool StartWrite(const std::string& what) {
        log.push_back(what);
        QTimer::singleShot(0, [this] {
            bytesWritten = imageSectors * 2048;
            for (int i = 0; i < finalizeEvents; ++i)
                if (events.finalizingTrack) events.finalizingTrack();
            if (events.writeDone) events.writeDone(writeError);
        });
        return true;
    }
};

}  // namespace corvana::app::testing
