#include "gui/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "app/Texts.h"

namespace corvana::gui {

namespace {

constexpr int kHeaderBytes = 8;
// A connection that does not complete its message in this time is dropped.
constexpr int kStalledConnectionMs = 10000;
// The running copy adds the paths before it answers; a large folder takes a while.
constexpr int kAnswerTimeoutMs = 120000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kElectionLockMs = 20000;
// Qt reads a socket this far ahead; the rest waits in the system's buffer
// until the budget for unfinished messages allows it.
constexpr qsizetype kReadChunkBytes = 64 * 1024;

// The user on the other end of a connected socket.
std::optional<uid_t> PeerUid(const QLocalSocket& socket) {
    ucred cred{};
    socklen_t length = sizeof cred;
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return std::nullopt;
    return cred.uid;
}

// A folder named by the user's environment: used when it is theirs alone.
bool FolderIsPrivate(const QString& path, uid_t uid) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 077) == 0;
}

}  // namespace

struct SingleInstance::Connection {
    QByteArray buffer;
    bool receiving = true;  // until the whole message is in, or it is refused
};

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

QStringList HandOffArguments(const QStringList& arguments) {
    const QDir current = QDir::current();
    QStringList absolute;
    for (const QString& argument : arguments)
        absolute << (argument.isEmpty() ? argument : current.absoluteFilePath(argument));
    return absolute;
}

QString PrivateFolder(const QString& path, uid_t uid) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    // Whoever made the folder first owns it: in a shared temporary folder that
    // may be someone else, who could then listen in this user's place.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return {};
    return path;
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent)
    : QObject(parent),
      socketPath_(socketPath.isEmpty() ? DefaultSocketPath() : socketPath),
      receiveTimeoutMs_(kStalledConnectionMs) {}

SingleInstance::~SingleInstance() {
    // The sockets end with the server; they no longer report here.
    for (const auto& entry : connections_) entry.first->disconnect(this);
    server_.reset();
}

QString SingleInstance::DefaultSocketPath() {
    const uid_t uid = ::getuid();
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // su keeps the previous user's runtime folder in the environment.
    if (folder.isEmpty() || !FolderIsPrivate(folder, uid))
        folder = PrivateFolder(QDir::tempPath() + QStringLiteral("/corvana-") + QString::number(uid), uid);
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(QStringLiteral("corvana.socket"));
}

SingleInstance::Role SingleInstance::Start(const QStringList& arguments, QString* error) {
    if (socketPath_.isEmpty()) {
        if (error)
            *error =
                app::Texts::tr("Нет папки, закрытой от других пользователей, для связи с запущенной программой: ") +
                QDir::tempPath() + QStringLiteral("/corvana-") + QString::number(::getuid());
        return Role::Failed;
    }
    // Connect-or-listen happens under the lock, so that of two copies started
    // together exactly one listens and the other finds it.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kElectionLockMs)) {
        if (error) *error = app::Texts::tr("Не удалось проверить, запущена ли программа: ") + socketPath_;
        return Role::Failed;
    }

    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        const std::optional<uid_t> listener = PeerUid(probe);
        probe.disconnectFromServer();
        lock.unlock();
        if (listener != ::getuid()) {
            // Not this user's copy: nothing is handed over, this copy runs on its own.
            if (error)
                *error = app::Texts::tr("Сокет запущенной программы принадлежит другому пользователю: ") + socketPath_;
            return Role::Failed;
        }
        runningCopyFound_ = true;
        // Without arguments a later start only ends.
        if (arguments.isEmpty()) return Role::HandedOff;
        return SendTo(socketPath_, HandOffArguments(arguments), kAnswerTimeoutMs, error) ? Role::HandedOff
                                                                                         : Role::Failed;
    }

    // Nobody listens: a socket file left by a crashed copy is removed.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Connections past those served wait here, and past these in the system.
    server_->setMaxPendingConnections(kMaxHandOffConnections);
    if (!server_->listen(socketPath_)) {
        if (error) *error = server_->errorString();
        server_.reset();
        return Role::Failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    return Role::First;
}

bool SingleInstance::SendTo(const QString& socketPath, const QStringList& arguments, int timeoutMs, QString* error,
                            uid_t listenerUid) {
    const QByteArray message = HandOffMessage(arguments);
    if (message.size() - kHeaderBytes > qsizetype(kMaxHandOffBytes)) {
        if (error) *error = app::Texts::tr("Слишком длинный список файлов для передачи запущенной программе.");
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        if (error) *error = socket.errorString();
        return false;
    }
    // The paths go only to a copy of this user, as the copy takes them only from its user.
    if (PeerUid(socket) != listenerUid) {
        if (error)
            *error = app::Texts::tr("Сокет запущенной программы принадлежит другому пользователю: ") + socketPath;
        return false;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs)) break;
    if (!socket.waitForReadyRead(timeoutMs)) {
        if (error) *error = app::Texts::tr("Запущенная программа не ответила.");
        return false;
    }
    const QByteArray answer = socket.read(1);
    if (answer != QByteArray(1, char(HandOffAnswer::Accepted))) {
        if (error) *error = app::Texts::tr("Запущенная программа отклонила переданные файлы.");
        return false;
    }
    return true;
}

void SingleInstance::OnNewConnection() {
    while (server_ && int(connections_.size()) < kMaxHandOffConnections) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        if (PeerUid(*socket) != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadChunkBytes);
        connections_.emplace(socket, std::make_unique<Connection>());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] {
            const auto it = connections_.find(socket);
            if (it == connections_.end()) return;
            Release(*it->second);
            connections_.erase(it);
            // A freed place takes the next waiting connection.
            QMetaObject::invokeMethod(this, &SingleInstance::OnNewConnection, Qt::QueuedConnection);
        });
        // Only the message's arrival is timed: adding the paths may take long
        // and open windows of its own.
        QTimer::singleShot(receiveTimeoutMs_, socket, [this, socket] {
            const auto it = connections_.find(socket);
            if (it != connections_.end() && it->second->receiving) socket->abort();
        });
        OnReadyRead(socket);
    }
}

void SingleInstance::OnReadyRead(QLocalSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end() || !it->second->receiving) return;
    Connection& connection = *it->second;
    while (socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(kReadChunkBytes);
        if (chunk.isEmpty()) return;
        if (heldBytes_ + chunk.size() > kMaxHeldHandOffBytes) {
            Finish(socket, HandOffAnswer::Refused);
            return;
        }
        connection.buffer += chunk;
        heldBytes_ += chunk.size();
        const QByteArray& buffer = connection.buffer;
        if (buffer.size() < kHeaderBytes) continue;
        const quint32 tag = qFromLittleEndian<quint32>(buffer.constData());
        const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 4);
        // A foreign tag is ignored; a message too large is not read.
        if (tag != kHandOffTag || length > kMaxHandOffBytes || buffer.size() > kHeaderBytes + qsizetype(length)) {
            Finish(socket, HandOffAnswer::Refused);
            return;
        }
        if (buffer.size() == kHeaderBytes + qsizetype(length)) {
            Deliver(socket, buffer.mid(kHeaderBytes));
            return;
        }
    }
}

void SingleInstance::Deliver(QLocalSocket* socket, const QByteArray& payload) {
    Connection& connection = *connections_.at(socket);
    connection.receiving = false;
    Release(connection);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(payload);
    if (decoder.hasError()) {
        Finish(socket, HandOffAnswer::Refused);
        return;
    }
    // The paths are added before the answer, so that the later copy ends
    // only when they are in the project. Meanwhile the later copy may give
    // up and its connection go.
    const QPointer<QLocalSocket> alive(socket);
    emit PathsReceived(HandOffLines(text));
    if (alive) Finish(alive, HandOffAnswer::Accepted);
}

void SingleInstance::Finish(QLocalSocket* socket, HandOffAnswer answer) {
    const auto it = connections_.find(socket);
    if (it != connections_.end()) {
        it->second->receiving = false;
        Release(*it->second);
    }
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (socket->state() != QLocalSocket::ConnectedState) return;
    socket->write(QByteArray(1, char(answer)));
    socket->flush();
    socket->disconnectFromServer();
}

void SingleInstance::Release(Connection& connection) {
    heldBytes_ -= connection.buffer.size();
    connection.buffer = QByteArray();
}

}  // namespace corvana::gui
