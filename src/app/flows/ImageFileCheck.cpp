/*
 * Vets an image file before it is written. It checks stat and the file type, then the size against
 * the free space, then looks at sector 16 for an ISO 9660 identifier. Each refusal shows its own
 * message and returns false.
 */
#include "app/flows/ImageFileCheck.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "app/Sizes.h"
#include "app/Texts.h"

namespace corvana::app {

namespace {

constexpr qint64 kSector = 2048;

// Sectors are 2048 bytes, so sectors times 2 gives kilobytes: 1000 sectors show as 2000 KB.
QString SizeInKb(qint64 sectors) { return FormatSize(double(sectors) * 2, SizeUnit::Kilobytes, true); }

}  // namespace

bool CheckImageFileToWrite(FlowContext& ctx, const QString& path, std::uint32_t freeBlocks) {
    const QString cannotOpen = Texts::tr("Не удается открыть файл \"%1\" или он занят другой программой").arg(path);
    // stat follows a symbolic link, so a link to a regular file passes.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        ctx.port.ShowMessage(cannotOpen, true);
        return false;
    }
    // A FIFO would block the write for ever, a device has no size to check.
    if (!S_ISREG(st.st_mode)) {
        ctx.port.ShowMessage(
            Texts::tr("\"%1\" не является обычным файлом: на диск записывается только файл образа.").arg(path), true);
        return false;
    }
    const qint64 size = st.st_size;
    if (size == 0) {
        ctx.port.ShowMessage(Texts::tr("Файл образа \"%1\" пуст.").arg(path), true);
        return false;
    }
    // Rounds up to whole sectors, so 2049 bytes need 2 sectors.
    const qint64 sectors = (size + kSector - 1) / kSector;
    if (freeBlocks != 0 && sectors > qint64(freeBlocks)) {
        ctx.SetStatus(Texts::tr("Запись остановлена"));
        ctx.port.ShowMessage(Texts::tr("Для записи образа требуется ") + SizeInKb(sectors) + QStringLiteral("\r\n") +
                                 Texts::tr("На диске имеется всего ") + SizeInKb(freeBlocks),
                             true);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ctx.port.ShowMessage(cannotOpen, true);
        return false;
    }
    // The first volume descriptor of ISO 9660 is at sector 16.
    QByteArray descriptor;
    // A file too short to reach sector 16 yields an empty descriptor, which fails the comparison
    // and leads to the question.
    if (file.seek(16 * kSector)) descriptor = file.read(7);
    file.close();
    if (descriptor.mid(1, 5) != "CD001" &&
        !ctx.port.AskYesNo(
            Texts::tr("Файл \"%1\" не содержит тома ISO 9660.\r\nВсе равно записать его на диск?").arg(path), true)) {
        ctx.SetStatus(Texts::tr("Запись остановлена"));
        return false;
    }
    // The size remainder is only reported; the file is still accepted.
    if (size % kSector != 0)
        ctx.SetStatus(Texts::tr("Размер образа не кратен 2048 байтам: последний сектор дополняется нулями."));
    return true;
}

}  // namespace corvana::app
