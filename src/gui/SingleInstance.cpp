#include "gui/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana::gui {

namespace {

constexpr int kHeaderBytes = 8;
// A connection that does not complete its message in this time is dropped.
constexpr int kStalledConnectionMs = 10000;
// The running copy adds the paths before it answers; a large folder takes a while.
constexpr int kAnswerTimeoutMs = 120000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kElectionLockMs = 20000;

const char* const kBufferProperty = "corvanaHandOffBuffer";

// Only the user who runs this copy may hand paths over.
bool PeerIsSameUser(const QLocalSocket* socket) {
    ucred cred{};
    socklen_t length = sizeof cred;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

QString HandOffPayload(const QStringList& arguments) {
    QString payload;
    for (const QString& argument : arguments) payload += argument + QStringLiteral("\r\n");
    return payload;
}

QByteArray HandOffMessage(const QStringList& arguments) {
    const QByteArray payload = HandOffPayload(arguments).toUtf8();
    QByteArray message(kHeaderBytes, '\0');
    qToLittleEndian<quint32>(kHandOffTag, message.data());
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), message.data() + 4);
    return message + payload;
}

QStringList HandOffLines(const QString& payload) {
    QString text = payload;
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0) text.truncate(nul);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
            lines << line;
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent)
    : QObject(parent), socketPath_(socketPath.isEmpty() ? DefaultSocketPath() : socketPath) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        // A folder of the user's own, so that nobody else can place the socket.
        folder = QDir::tempPath() + QStringLiteral("/corvana-") + QString::number(::getuid());
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    return QDir(folder).filePath(QStringLiteral("corvana.socket"));
}

SingleInstance::Role SingleInstance::Start(const QStringList& arguments, QString* error) {
    // Connect-or-listen happens under the lock, so that of two copies started
    // together exactly one listens and the other finds it.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kElectionLockMs)) {
        if (error) *error = QStringLiteral("Не удалось проверить, запущена ли программа: ") + socketPath_;
        return Role::Failed;
    }

    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.disconnectFromServer();
        lock.unlock();
        runningCopyFound_ = true;
        // Without arguments a later start only ends.
        if (arguments.isEmpty()) return Role::HandedOff;
        return SendTo(socketPath_, arguments, kAnswerTimeoutMs, error) ? Role::HandedOff : Role::Failed;
    }

    // Nobody listens: a socket file left by a crashed copy is removed.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        if (error) *error = server_->errorString();
        server_.reset();
        return Role::Failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    return Role::First;
}

bool SingleInstance::SendTo(const QString& socketPath, const QStringList& arguments, int timeoutMs, QString* error) {
    const QByteArray message = HandOffMessage(arguments);
    if (message.size() - kHeaderBytes > qsizetype(kMaxHandOffBytes)) {
        if (error) *error = QStringLiteral("Слишком длинный список файлов для передачи запущенной программе.");
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        if (error) *error = socket.errorString();
        return false;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs)) break;
    if (!socket.waitForReadyRead(timeoutMs)) {
        if (error) *error = QStringLiteral("Запущенная программа не ответила.");
        return false;
    }
    const QByteArray answer = socket.read(1);
    if (answer != QByteArray(1, char(HandOffAnswer::Accepted))) {
        if (error) *error = QStringLiteral("Запущенная программа отклонила переданные файлы.");
        return false;
    }
    return true;
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kStalledConnectionMs, socket, [socket] { socket->abort(); });
        OnReadyRead(socket);
    }
}

void SingleInstance::OnReadyRead(QLocalSocket* socket) {
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    socket->setProperty(kBufferProperty, buffer);
    if (buffer.size() < kHeaderBytes) return;
    const quint32 tag = qFromLittleEndian<quint32>(buffer.constData());
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 4);
    // A foreign tag is ignored; a message too large is not read.
    if (tag != kHandOffTag || length > kMaxHandOffBytes) {
        Finish(socket, HandOffAnswer::Refused);
        return;
    }
    if (buffer.size() < kHeaderBytes + qsizetype(length)) return;
    if (buffer.size() > kHeaderBytes + qsizetype(length)) {
        Finish(socket, HandOffAnswer::Refused);
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString payload = decoder.decode(buffer.mid(kHeaderBytes));
    if (decoder.hasError()) {
        Finish(socket, HandOffAnswer::Refused);
        return;
    }
    socket->setProperty(kBufferProperty, QVariant());
    // The paths are added before the answer, so that the later copy ends
    // only when they are in the project.
    emit PathsReceived(HandOffLines(payload));
    Finish(socket, HandOffAnswer::Accepted);
}

void SingleInstance::Finish(QLocalSocket* socket, HandOffAnswer answer) {
    socket->setProperty(kBufferProperty, QVariant());
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write(QByteArray(1, char(answer)));
    socket->flush();
    socket->disconnectFromServer();
}

}  // namespace corvana::gui
