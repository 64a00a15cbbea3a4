/*
 * Copies the recorder's imported last session into the application's DiscContent. ReadLastSession
 * resets the image tree, finds the last session, imports it, and then copies the rebuilt tree
 * through Convert, which recurses into folders.
 */
#include "app/flows/ProjectBinding.h"

namespace corvana::app {

namespace {

// Appends one DiscEntry per child, depth first: a folder's children are converted before the
// folder itself is pushed.
void Convert(const SessionEntry& from, std::vector<DiscEntry>& into) {
    for (const SessionEntry& child : from.children) {
        DiscEntry entry;
        entry.longName = QString::fromStdString(child.name);
        entry.isoName = QString::fromStdString(child.isoName);
        entry.isDirectory = child.isDirectory;
        entry.size = qint64(child.size);
        entry.dosDateTime = child.dosDateTime;
        if (child.isDirectory) Convert(child, entry.children);
        into.push_back(std::move(entry));
    }
}

}  // namespace

// out is cleared first, so a false return always leaves empty content. It fails when the drive is
// not ready within 5000 ms, when there is no session, or when the import fails.
bool RecorderDiscContent::ReadLastSession(DiscContent& out) {
    out = DiscContent{};
    if (!recorder_.TestUnitReady(5000)) return false;
    recorder_.ResetImageTree(65535, 8191);
    const DiscSummary disc = recorder_.GetDiscInfo();
    if (!disc.ready || disc.lastSession == 0) return false;
    if (!recorder_.ImportSession(disc.lastSession)) return false;
    out.mediaName = QString::fromStdString(disc.mediaText);
    Convert(recorder_.ImportedRoot(), out.entries);
    return true;
}

}  // namespace corvana::app
