// Reads a floppy disk into a boot image, cylinder by cylinder, from the
// floppy device of the settings (/dev/fd0 by default); a floppy image file
// stands in for the device just as well.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace corvana::app {

class FloppyReader {
public:
    explicit FloppyReader(QString device) : device_(std::move(device)) {}

    // Called after every cylinder with the cylinders read and their number;
    // returns false to cancel.
    using Progress = std::function<bool(int position, int maximum)>;

    // Reads the whole floppy and writes it to fileName, replacing that file.
    // True only when every cylinder was read and the file was written; a
    // failed read, a cancel, an unusable boot sector or a file error leave no
    // new file. FileError() then tells a file problem.
    bool ReadFlop(const QString& fileName, const Progress& progress);

    // Reads count sectors of sectorSize bytes from the first one on; true when
    // every requested byte was read.
    bool ReadFloppySectors(std::uint8_t* buffer, std::uint32_t first, std::uint32_t count, std::uint32_t sectorSize);

    QString FileError() const { return fileError_; }
    // Why the floppy could not be read, naming the device and the system's
    // reason; empty after a success or a cancel.
    QString ReadError() const { return readError_; }
    int Maximum() const { return maximum_; }
    int Position() const { return position_; }

private:
    QString device_;
    QString fileError_;
    QString readError_;
    QString systemError_;  // the last ReadFloppySectors failure
    int maximum_ = 0;
    int position_ = 0;
};

}  // namespace corvana::app
