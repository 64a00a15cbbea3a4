/*
 * Turns a list of image files into a pressed disc. WritePressedSectors opens each file, sizes it
 * in whole sectors and asks LayOutPressedDisc to place the sessions and build the Disc. It then
 * copies each image to its session's start in a new sector file, which it renames over disc.img.
 * LayOutPressedDisc fills in missing starts in the caller's vector, so sessions and the open input
 * descriptors stay matched by index.
 */
#include "vrec/PressedDisc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vrec/Recorder.h"
#include "vrec/RecorderCommand.h"

namespace corvana::vrec {

bool LayOutPressedDisc(MediaKind kind, std::vector<PressedSession>& sessions, Disc& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const bool cd = Traits(kind).family == MediaFamily::Cd;
    // 90-minute CD, dual-layer DVD, dual-layer BD.
    const std::int64_t limit = cd ? 405000 : Traits(kind).family == MediaFamily::Bd ? 24438784 : 4173824;
    // A CD holds 1 to 99 sessions, DVD and BD 1 to 255, and an empty list fails here.
    if (sessions.empty() || sessions.size() > (cd ? 99u : 255u))
        return fail("a pressed disc holds 1 to " + std::to_string(cd ? 99 : 255) + " sessions");
    std::int64_t end = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        PressedSession& s = sessions[i];
        if (s.blocks <= 0) return fail("session " + std::to_string(i + 1) + ": empty image");
        std::int64_t earliest = 0;
        // The earliest start is the previous end. On a CD it moves further by the previous
        // lead-out (kCdFirstLeadOut after session 1, kCdLaterLeadOut later), plus this session's
        // lead-in and pre-gap.
        if (i > 0) earliest = cd ? end + (i == 1 ? kCdFirstLeadOut : kCdLaterLeadOut) + kCdLeadIn + kCdPreGap : end;
        // A missing start takes the earliest one, capped at the limit so the cast fits; such a
        // session then fails the size check below. A given start must be 0 for the first session
        // and no earlier than the earliest for the others.
        if (s.start < 0)
            s.start = static_cast<std::int32_t>(std::min<std::int64_t>(earliest, limit));
        else if (i == 0 ? s.start != 0 : s.start < earliest)
            return fail(
                "session " + std::to_string(i + 1) + " cannot start at " + std::to_string(s.start) +
                (i == 0 ? ": the first session starts at 0" : ": the earliest start is " + std::to_string(earliest)));
        // The sum is taken in 64 bits, so a start near INT32_MAX plus its blocks cannot wrap
        // before the limit check.
        end = std::int64_t(s.start) + s.blocks;
        if (end > limit) return fail("session " + std::to_string(i + 1) + ": too large for the medium");
    }

    Disc d;
    d.kind = kind;
    d.capacity = static_cast<std::int32_t>(end);
    d.finalized = true;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        // Each session holds exactly one track with the same number. For a CD the session gets the
        // disc's ATIP lead-in where other media get the session start.
        Session s{number, true, cd ? d.atipLeadIn : sessions[i].start, sessions[i].start + sessions[i].blocks};
        d.sessions.push_back(s);
        Track t;
        t.number = number;
        t.session = number;
        t.start = sessions[i].start;
        t.size = t.recorded = t.readable = sessions[i].blocks;
        t.state = TrackState::Complete;
        d.tracks.push_back(t);
    }
    out = d;
    return true;
}

bool Recorder::WritePressedSectors(const std::vector<PressedImage>& images, MediaKind kind, Disc& d,
                                   std::string* error) {
    {
        if (kind != MediaKind::CdRom && kind != MediaKind::DvdRom && kind != MediaKind::BdRom) {
            if (error) *error = "a pressed disc is a cd-rom, a dvd-rom or a bd-rom";
            return false;
        }
        std::vector<int> inputs;
        auto closeInputs = [&] {
            for (int fd : inputs) close(fd);
        };
        std::vector<PressedSession> sessions;
        for (const PressedImage& image : images) {
            int in = open(image.file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (error) *error = image.file + ": " + (in < 0 ? std::strerror(errno) : "not a regular file");
                if (in >= 0) close(in);
                closeInputs();
                return false;
            }
            inputs.push_back(in);
            // Sizes round up: a file one byte past a whole sector takes one more block.
            const std::int64_t blocks = (st.st_size + kSectorSize - 1) / kSectorSize;
            sessions.push_back({image.start, static_cast<std::int32_t>(std::min<std::int64_t>(blocks, INT32_MAX))});
        }
        std::string why;
        if (!LayOutPressedDisc(kind, sessions, d, &why)) {
            closeInputs();
            // With a single image, the reason is prefixed by its file name.
            if (error) *error = images.size() == 1 && !images.empty() ? images.front().file + ": " + why : why;
            return false;
        }
        // The sector file: each image at its session's start, gaps left sparse.
        std::string temp = folder_ + "/disc.img.new";
        // The copy goes to a temporary name, so the rename below replaces disc.img only with a
        // complete copy. Positioned pwrite calls leave the gaps between sessions as holes.
        int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = out >= 0;
        std::vector<char> buf(1 << 20);
        for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
            off_t at = off_t(sessions[i].start) * kSectorSize;
            for (;;) {
                ssize_t n = read(inputs[i], buf.data(), buf.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0) break;
                if (pwrite(out, buf.data(), static_cast<std::size_t>(n), at) != n) {
                    ok = false;
                    break;
                }
                at += n;
            }
        }
        closeInputs();
        if (out >= 0 && close(out) != 0) ok = false;
        // Any failed read, write or close deletes the temporary file and keeps the old disc.img.
        // The false result tells the caller not to use d, though it was already laid out.
        if (!ok || rename(temp.c_str(), (folder_ + "/disc.img").c_str()) != 0) {
            unlink(temp.c_str());
            if (error) *error = "cannot copy the images into " + folder_;
            return false;
        }
        return true;
    }
}

}  // namespace corvana::vrec
