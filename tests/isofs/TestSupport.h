// Helpers of the isofs tests: temporary folders, whole images written the way
// the write engine lays them out, and external readers run without a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"
#include "support/TempDir.h"

namespace corvana::test {

using testsupport::TempDir;

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
std::string Pattern(std::size_t size, unsigned seed);  // deterministic content
void MakeDirs(const std::string& path);

// Adds a local folder to the tree as the project conversion does: folders by
// AddFolder, files by AddFile with their listing and path, names sorted.
void AddLocalTree(ImageTree& tree, DirEntry* parent, const std::string& dir);

// Writes the session as the write engine would: ImageHead, the boot image,
// then every new file padded to whole sectors, checking that each lands at its
// extent. The session is written at SessionStart x 2048 into the file, which
// is extended, not truncated (several sessions share one flat file).
// With ownFile the session starts the file instead (as isoinfo -N reads it).
// Returns an empty string or what went wrong.
std::string WriteSession(const ImageLayout& layout, const ImageTree& tree, const std::string& path,
                         bool ownFile = false);

struct RunResult {
    int exitCode = -1;
    std::string out;  // stdout and stderr
};
RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText = {});
bool HaveProgram(const std::string& path);

// A sector of the image file.
std::vector<std::uint8_t> ReadSector(const std::string& path, std::uint32_t lba);

}  // namespace corvana::test
