#include "app/flows/ImageTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/Texts.h"

namespace corvana::app {

namespace {

unsigned CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

QString NameOf(const QString& path) { return QFileInfo(path).fileName(); }

ImageSyncCall& SyncCall() {
    static ImageSyncCall call;
    return call;
}

int Sync(int fd) { return SyncCall() ? SyncCall()(fd) : ::fsync(fd); }

// Syncs a file or folder by path; the errno of the failure, else 0.
int SyncPath(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = Sync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
    ::close(fd);
    return result;
}

}  // namespace

void SetImageSyncCall(ImageSyncCall call) { SyncCall() = std::move(call); }

ImageTarget::~ImageTarget() {
    if (!temporary_.isEmpty()) QFile::remove(temporary_);
}

bool ImageTarget::Prepare(FlowPort& port, const QString& path) {
    target_ = QFileInfo(path).absoluteFilePath();
    struct stat link {};
    if (::lstat(QFile::encodeName(target_).constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The link itself stays; the file it names is what would be replaced.
        const QString resolved = QFileInfo(target_).canonicalFilePath().isEmpty()
                                     ? QFileInfo(QFileInfo(target_).symLinkTarget()).absoluteFilePath()
                                     : QFileInfo(target_).canonicalFilePath();
        if (!port.AskYesNo(
                Texts::tr("'%1' - символическая ссылка на '%2'.\r\nЗаписать образ в '%2'?").arg(target_, resolved),
                true))
            return false;
        target_ = resolved;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(target_).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            port.ShowMessage(Texts::tr("Не удается заменить файл '%1': это не обычный файл.").arg(target_), true);
            return false;
        }
        if (!port.AskYesNo(Texts::tr("Файл '%1' уже существует.\r\nЗаменить его?").arg(target_), true)) return false;
        replacing_ = true;
        keptMode_ = st.st_mode & 07777;
    }

    const QFileInfo info(target_);
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open()) {
        port.ShowMessage(Texts::tr("Не удается создать файл \"%1\"").arg(target_), true);
        return false;
    }
    temporary_ = file.fileName();
    file.close();
    return true;
}

QString ImageTarget::Finish(bool success) {
    if (temporary_.isEmpty()) return {};
    const QByteArray from = QFile::encodeName(temporary_);
    if (!success) {
        QFile::remove(temporary_);
        temporary_.clear();
        return {};
    }
    const unsigned mode = replacing_ ? keptMode_ : (0666u & ~CurrentUmask());
    ::chmod(from.constData(), mode);
    // The data reach the disk before the name does: renamed first, a crash
    // could leave the target empty although the write was reported done.
    errno = 0;
    if (const int error = SyncPath(from, O_RDONLY); error != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        QFile::remove(temporary_);
        temporary_.clear();
        return Texts::tr("Не удается сохранить файл '%1': %2").arg(NameOf(target_), reason);
    }
    const QByteArray to = QFile::encodeName(target_);
    if (::rename(from.constData(), to.constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary_);
        temporary_.clear();
        return Texts::tr("Не удается заменить файл '%1': %2").arg(NameOf(target_), reason);
    }
    temporary_.clear();
    // The new name itself lives in the folder. Its sync failing does not undo
    // the image now in place, so it is not an error.
    SyncPath(QFile::encodeName(QFileInfo(target_).absolutePath()), O_RDONLY | O_DIRECTORY);
    return {};
}

}  // namespace corvana::app
