// One running copy per user. The first copy listens on a local socket that
// only its user can reach; a later start hands its command-line paths over
// (tag 46572, one line per argument, each ended by CR LF) and ends once the
// running copy has added them.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace corvana::gui {

inline constexpr quint32 kHandOffTag = 46572;
// A hand-off larger than this is refused rather than read into memory.
inline constexpr quint32 kMaxHandOffBytes = 8 * 1024 * 1024;
// What the running copy holds for messages still arriving, all together, and
// how many connections it serves at once; later ones wait in the queue.
inline constexpr qsizetype kMaxHeldHandOffBytes = 2 * qsizetype(kMaxHandOffBytes);
inline constexpr int kMaxHandOffConnections = 16;

// The payload: every argument followed by CR LF.
QString HandOffPayload(const QStringList& arguments);
// The whole message: tag and payload length (bytes of UTF-8, both 32-bit
// little-endian), then the payload.
QByteArray HandOffMessage(const QStringList& arguments);
// The lines of a payload: up to the first NUL; CR LF, CR or LF end a line,
// a final line break starts no further line.
QStringList HandOffLines(const QString& payload);
// The arguments as the running copy must see them: relative paths are made
// absolute against this start's working folder (the running copy has its own).
QStringList HandOffArguments(const QStringList& arguments);

// The folder for the socket when $XDG_RUNTIME_DIR is not set: made when
// missing; used only when it is a real folder (not a link) of user `uid` that
// nobody else can reach (mode 0700, which is restored on a folder of the
// user's own). Empty when it cannot be used.
QString PrivateFolder(const QString& path, uid_t uid);

// Answers of the running copy.
enum class HandOffAnswer : char { Accepted = 'A', Refused = 'R' };

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket's file name; empty means "corvana" in the user's
    // runtime folder ($XDG_RUNTIME_DIR, else a folder of the user's own in
    // the temporary folder; without either no copy listens).
    explicit SingleInstance(const QString& socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { First, HandedOff, Failed };

    // Decides under a lock file whether this process is the first copy (it
    // then listens) or a later one (it hands arguments over when there are
    // any and waits for the answer). Two copies started at the same moment
    // never both become the first.
    Role Start(const QStringList& arguments, QString* error = nullptr);

    const QString& SocketPath() const { return socketPath_; }
    // After Start: a running copy answered (Failed then means it did not
    // take the arguments, rather than that no socket could be made).
    bool RunningCopyFound() const { return runningCopyFound_; }
    // Empty when the user has no folder that only they can reach.
    static QString DefaultSocketPath();

    // Sends arguments to the copy listening at socketPath; true when it
    // accepted them. Nothing is sent unless the listener runs as user
    // `listenerUid`. Used by Start; tests call it as a second copy would.
    static bool SendTo(const QString& socketPath, const QStringList& arguments, int timeoutMs, QString* error,
                       uid_t listenerUid = ::getuid());

    // A connection that has not delivered its whole message in this time is
    // dropped (10 s; tests shorten it). Adding the paths is not limited.
    void SetReceiveTimeout(int ms) { receiveTimeoutMs_ = ms; }
    // Bytes held now for messages still arriving.
    qsizetype HeldBytes() const { return heldBytes_; }
    int OpenConnections() const { return int(connections_.size()); }

signals:
    // Paths handed over by a later start, in order.
    void PathsReceived(const QStringList& paths);

private:
    struct Connection;
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    void Deliver(QLocalSocket* socket, const QByteArray& payload);
    void Finish(QLocalSocket* socket, HandOffAnswer answer);
    void Release(Connection& connection);

    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
    bool runningCopyFound_ = false;
    int receiveTimeoutMs_;
    std::map<QLocalSocket*, std::unique_ptr<Connection>> connections_;
    qsizetype heldBytes_ = 0;
};

}  // namespace corvana::gui
