/*
 * Helpers for the isofs tests that build and inspect image files on the host: they write and read
 * whole files, make repeatable byte patterns, mirror a local folder into an ImageTree, and write a
 * session's bytes the way the write engine places them. WriteSession consumes an ImageLayout that
 * has already been computed and the FileTable of the tree it was computed from, so the layout must
 * be built before it is called. Run starts external programs with posix_spawnp and passes data
 * through temporary files rather than pipes. ReadSector reads one 2048-byte sector back out of an
 * image.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "isofs/SearchRecord.h"

extern char** environ;

namespace corvana::test {

void WriteFile(const std::string& path, const std::string& bytes) {
    // The file is truncated on open, so a shorter write leaves no old bytes behind it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    // The seed is scrambled first so that nearby seeds give unrelated streams. With seed 0, x
    // starts at 1; the first step gives 1103527590, shifted right by 16 that is 16838, and its low
    // byte 198 becomes the first character.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Only the low byte of bits 16 and up is kept, because the lowest bits of this generator
        // repeat with a short period.
        c = static_cast<char>(x >> 16);
    }
    return s;
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void AddLocalTree(ImageTree& tree, DirEntry* parent, const std::string& dir) {
    std::vector<SearchRecord> items;
    ListDirectory(dir, items);
    // Sorting by name keeps the tree's order the same whatever order the host lists entries in.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    for (const SearchRecord& item : items) {
        const std::string path = dir + "/" + item.Name;
        if (item.Attributes & kAttrDirectory) {
            // Folders keep only the hidden flag from the listing besides the directory flag. If
            // AddFolder returns null, the whole subtree is skipped and no files are added under
            // it.
            if (DirEntry* sub = tree.AddFolder(parent, item.Name, kAttrDirectory | (item.Attributes & kAttrHidden)))
                AddLocalTree(tree, sub, path);
        } else {
            tree.AddFile(parent, item, 0, path);
        }
    }
}

std::string WriteSession(const ImageLayout& layout, const ImageTree& tree, const std::string& path, bool ownFile) {
    // The file is opened without O_TRUNC, so bytes written earlier at other offsets survive.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return "cannot open " + path;
    std::uint64_t pos = std::uint64_t{layout.SessionStart} * 2048;
    // With ownFile every write is shifted back by the session's start. For SessionStart 100, pos
    // still counts from 204800, so the layout checks below still hold, but the first byte lands at
    // file offset 0.
    const std::uint64_t fileBase = ownFile ? pos : 0;
    std::string error;
    const auto put = [&](const char* data, std::size_t size) {
        if (::pwrite(fd, data, size, static_cast<off_t>(pos - fileBase)) != static_cast<ssize_t>(size))
            error = "write failed";
        // pos advances even when a write fails, so the later placement checks still compare
        // against the layout rather than cascading.
        pos += size;
    };
    const auto padToSector = [&]() {
        if (pos % 2048) {
            std::string zeros(2048 - pos % 2048, '\0');
            put(zeros.data(), zeros.size());
        }
    };
    // ImageHead holds everything the layout puts before the boot image or file data, so pos after
    // it must already be the next region's sector.
    put(reinterpret_cast<const char*>(layout.ImageHead.data()), layout.ImageHead.size());
    if (layout.Bootable) {
        if (pos != std::uint64_t{layout.BootImageSector} * 2048) error = "boot image not at its sector";
        const std::string boot = ReadFile(layout.BootImagePath);
        put(boot.data(), boot.size());
        padToSector();
    }
    // Each check overwrites error, so only the last mismatch is returned, and writing carries on
    // after a mismatch.
    if (pos != std::uint64_t{layout.FirstFileSector} * 2048) error = "file data not at FirstFileSector";
    for (const FileEntry* e : tree.FileTable) {
        // Only entries whose bytes come from a host file are written: folders, entries kept from
        // the disc, empty files and entries without a source path take no data sectors here.
        if (e->Dir || e->OnDisc || e->Size == 0 || e->SourcePath().empty()) continue;
        // IsoLocation is relative to FirstFileSector, so a file at IsoLocation 3 with
        // FirstFileSector 40 must start at byte 86016.
        if (pos != (std::uint64_t{layout.FirstFileSector} + e->IsoLocation) * 2048)
            error = "file " + e->LongName + " not at its extent";
        const std::string data = ReadFile(e->SourcePath());
        // A mismatch is reported, but the bytes actually read are still written and padded.
        if (data.size() != e->Size) error = "size of " + e->SourcePath() + " changed";
        put(data.data(), data.size());
        padToSector();
    }
    // After the last padded file, pos must equal the layout's end, which catches any trailing
    // space the layout reserved but nothing filled.
    if (pos != static_cast<std::uint64_t>(layout.VolumeEnd) * 2048) error = "volume does not end at VolumeEnd";
    ::close(fd);
    return error;
}

RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText) {
    RunResult result;
    // mkstemp replaces the trailing XXXXXX in place, so these arrays later hold the real names
    // used to read back and unlink the files.
    char outTemplate[] = "/tmp/corvana-run-XXXXXX";
    int outFd = mkstemp(outTemplate);
    char inTemplate[] = "/tmp/corvana-in-XXXXXX";
    int inFd = mkstemp(inTemplate);
    if (outFd < 0 || inFd < 0) return result;
    if (::write(inFd, stdinText.data(), stdinText.size()) < 0) return result;
    ::lseek(inFd, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    // stdout and stderr share one descriptor and so one offset, which keeps their output
    // interleaved in order in a single file.
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0], so argv must hold at least the program name.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal, or one that never started, leaves exitCode at -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(inFd);
    // The file is read back by name only after the child has exited, so all of its output is
    // present.
    result.out = ReadFile(outTemplate);
    ::unlink(outTemplate);
    ::unlink(inTemplate);
    return result;
}

// This checks the given path as it stands and does not search PATH.
bool HaveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::vector<std::uint8_t> ReadSector(const std::string& path, std::uint32_t lba) {
    // The buffer is zero-filled, so a sector past the end of the file, or only partly inside it,
    // comes back with zeros where nothing was read.
    std::vector<std::uint8_t> sector(2048);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba) * 2048);
    in.read(reinterpret_cast<char*>(sector.data()), 2048);
    return sector;
}

}  // namespace corvana::test
