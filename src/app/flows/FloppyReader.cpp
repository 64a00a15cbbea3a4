/*
 * Copies a floppy into an image file. ReadFlop reads the first sector and takes the geometry from
 * its boot sector fields. It then reads whole cylinders through ReadFloppySectors into one memory
 * buffer, and only at the end writes that buffer through QSaveFile. Each ReadFloppySectors call
 * opens and closes the device and leaves the system's reason in systemError_, which ReadFlop folds
 * into readError_. position_ and maximum_ follow the cylinders for the progress callback.
 */
#include "app/flows/FloppyReader.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/Texts.h"
#include "common/ByteOrder.h"

namespace corvana::app {

// Reads at an absolute offset with pread, looping because one call may return fewer bytes than
// asked. An interrupted call is retried; an error or the end of the device stops the loop with
// systemError_ set. For first 2, count 3 and sectorSize 512 it reads bytes 1024 to 2559.
bool FloppyReader::ReadFloppySectors(std::uint8_t* buffer, std::uint32_t first, std::uint32_t count,
                                     std::uint32_t sectorSize) {
    const QByteArray path = QFile::encodeName(device_);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        systemError_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const std::size_t total = std::size_t(count) * sectorSize;
    off_t offset = off_t(first) * sectorSize;
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = ::pread(fd, buffer + done, total - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            systemError_ = QString::fromLocal8Bit(std::strerror(errno));
        else if (n == 0)
            systemError_ = Texts::tr("устройство кончилось раньше");
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    return done == total;
}

bool FloppyReader::ReadFlop(const QString& fileName, const Progress& progress) {
    fileError_.clear();
    readError_.clear();
    position_ = 0;
    const auto failed = [&](const QString& why) {
        readError_ = Texts::tr("Не удается прочитать дискету %1: %2").arg(device_, why);
        return false;
    };
    std::uint8_t boot[512] = {};
    if (!ReadFloppySectors(boot, 0, 1, 512)) return failed(systemError_);

    const std::uint32_t bytesPerSector = Le16(boot + 11);
    const std::uint32_t totalSectors = Le16(boot + 19);
    const std::uint32_t sectorsPerTrack = Le16(boot + 24);
    const std::uint32_t heads = Le16(boot + 26);
    const std::uint32_t perCylinder = sectorsPerTrack * heads;
    // No usable floppy format: stop as after a failed read. The device is read
    // in 512-byte sectors, so only that sector size is laid out correctly.
    const QString noFormat = Texts::tr("в первом секторе нет формата дискеты");
    // Example: 2880 sectors, 18 per track and 2 heads give 36 sectors per cylinder and 80
    // cylinders. Sectors past the last whole cylinder are not read and stay zero in the image.
    if (perCylinder == 0 || totalSectors == 0 || bytesPerSector != 512) return failed(noFormat);
    const std::uint32_t cylinders = totalSectors / perCylinder;
    if (cylinders == 0) return failed(noFormat);

    std::vector<std::uint8_t> image(std::size_t(bytesPerSector) * totalSectors, 0);
    maximum_ = static_cast<int>(cylinders);
    bool cancelled = false;
    for (std::uint32_t c = 0; c < cylinders; ++c) {
        // A cancel reported after one cylinder takes effect before the next read; it returns false
        // with readError_ left empty.
        if (cancelled) return false;
        if (!ReadFloppySectors(image.data() + std::size_t(perCylinder) * c * bytesPerSector, perCylinder * c,
                               perCylinder, 512))
            return failed(Texts::tr("цилиндр %1: %2").arg(c).arg(systemError_));
        position_ = static_cast<int>(c + 1);
        cancelled = progress && !progress(position_, maximum_);
    }

    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size())) != qint64(image.size()) ||
        !file.commit()) {
        fileError_ = file.errorString();
        position_ = 0;
        return false;
    }
    return true;
}

}  // namespace corvana::app
