// The single-instance rule: the hand-off message, the election of the first
// copy, and what the running copy does with good and bad messages.
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/CommandLine.h"
#include "gui/SingleInstance.h"

using namespace corvana::gui;

namespace {

// Sends raw bytes to the running copy and returns its one-byte answer
// (empty when it closed without answering).
QByteArray SendRaw(const QString& path, const QByteArray& bytes) {
    QByteArray answer;
    QLocalSocket socket;
    socket.connectToServer(path);
    // This text can equal neither "A" nor "R", so a failed connection fails the test.
    if (!socket.waitForConnected(2000)) return "no connection";
    socket.write(bytes);
    socket.flush();
    // The server runs in this thread: let it work until it answers or closes.
    for (int i = 0; i < 200 && answer.isEmpty() && socket.state() == QLocalSocket::ConnectedState; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForReadyRead(10);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    return answer;
}

// Lets the copy in this thread work until `done` holds (at most ~5 s).
template <typename Done>
void ProcessUntil(Done done) {
    // Up to 500 rounds of 10 ms.
    for (int i = 0; i < 500 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Eight bytes: the tag, then the payload length, each a little-endian 32-bit number. Tests build
// malformed messages from it.
QByteArray Header(quint32 tag, quint32 length) {
    QByteArray header(8, '\0');
    qToLittleEndian<quint32>(tag, header.data());
    qToLittleEndian<quint32>(length, header.data() + 4);
    return header;
}

}  // namespace

TEST(HandOff, PayloadIsEveryArgumentFollowedByCrLf) {
    // CRLF follows every argument, the last one included.
    EXPECT_EQ(HandOffPayload({QStringLiteral("/a.txt"), QStringLiteral("/dir")}), QStringLiteral("/a.txt\r\n/dir\r\n"));
    const QByteArray message = HandOffMessage({QStringLiteral("/a b"), QStringLiteral("/Дом")});
    // The first four bytes hold the tag and the next four the payload length in UTF-8 bytes, not
    // characters. "/a b\r\n" is 6 bytes and "/Дом\r\n" is 9, since each Cyrillic letter takes two,
    // so 15 in all.
    EXPECT_EQ(qFromLittleEndian<quint32>(message.constData()), 46572u);
    const QByteArray payload = QStringLiteral("/a b\r\n/Дом\r\n").toUtf8();
    EXPECT_EQ(qFromLittleEndian<quint32>(message.constData() + 4), quint32(payload.size()));
    EXPECT_EQ(message.mid(8), payload);
}

TEST(HandOff, LinesEndAtCrLfCrOrLfAndStopAtNul) {
    const struct {
        QString payload;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("/a\r\n/b\r\n"), {QStringLiteral("/a"), QStringLiteral("/b")}},
        {QStringLiteral("/a\r/b\n/c"), {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}},
        {QStringLiteral("/a\r\n\r\n/b\r\n"), {QStringLiteral("/a"), QString(), QStringLiteral("/b")}},
        {QString::fromUtf16(u"/a\r\n/b\0/c\r\n", 11), {QStringLiteral("/a"), QStringLiteral("/b")}},
        {QString(), {}},
    };
    // CR, LF or CRLF each end a line, and an empty line in the middle stays as an empty entry.
    // Text without a terminator still counts, and a NUL ends everything; the length of 11 keeps
    // that NUL in the string. No payload gives no lines.
    for (const auto& c : cases) EXPECT_EQ(HandOffLines(c.payload), c.lines) << c.payload.toStdString();
}

TEST(StartupArguments, OneProjectFileIsOpenedAnythingElseIsAdded) {
    const struct {
        QStringList arguments;
        QString project;
        QStringList paths;
    } cases[] = {
        {{QStringLiteral("/p/Backup.CVP")}, QStringLiteral("/p/Backup.CVP"), {}},
        {{QStringLiteral("/p/a.cvp"), QStringLiteral("/p/b.txt")},
         {},
         {QStringLiteral("/p/a.cvp"), QStringLiteral("/p/b.txt")}},
        {{QStringLiteral("/my files/x")}, {}, {QStringLiteral("/my files/x")}},
        {{QString(), QStringLiteral("/p/a.cvp")}, QStringLiteral("/p/a.cvp"), {}},
        {{QStringLiteral("c")}, {}, {QStringLiteral("c")}},
        {{QStringLiteral("/p/cvp")}, {}, {QStringLiteral("/p/cvp")}},
    };
    // Only a lone argument with a .cvp extension, in any letter case, is opened as a project. An
    // empty argument is dropped before counting, so case four still opens a.cvp. With a second
    // path, or without the dot, everything is just added.
    for (const auto& c : cases) {
        const StartupRequest request = ParseStartupArguments(c.arguments);
        EXPECT_EQ(request.projectFile, c.project) << c.arguments.join(u'|').toStdString();
        EXPECT_EQ(request.paths, c.paths) << c.arguments.join(u'|').toStdString();
    }
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // Inside the fixture's temporary folder, so each test has its own socket.
    QString SocketPath() const { return dir_.filePath(QStringLiteral("corvana.socket")); }
    QTemporaryDir dir_;
};

TEST_F(SingleInstanceTest, FirstCopyListensAndReceivesPathsInOrder) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::PathsReceived);

    const QByteArray answer =
        SendRaw(SocketPath(), HandOffMessage({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/Папка")}));
    // "A" means accepted; "R", expected further down, means refused.
    EXPECT_EQ(answer, QByteArray("A"));
    ASSERT_EQ(received.size(), 1);
    // One signal carries both paths in the order sent.
    EXPECT_EQ(received.at(0).at(0).toStringList(),
              (QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/Папка")}));
}

TEST_F(SingleInstanceTest, BadMessagesAreRefusedAndAddNothing) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::PathsReceived);

    const QByteArray payload = QByteArray("/tmp/a\r\n");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"foreign tag", Header(12345, quint32(payload.size())) + payload},
        // The length alone decides: nothing of a huge message is read.
        {"too large", Header(kHandOffTag, kMaxHandOffBytes + 1)},
        {"not UTF-8", Header(kHandOffTag, 3) + QByteArray("\xff\xfe\n", 3)},
        {"more than announced", Header(kHandOffTag, 2) + payload},
    };
    // Each case gets "R". The too-large case sends only a header; "more than announced" sends 8
    // bytes after a length of 2.
    for (const auto& c : cases) EXPECT_EQ(SendRaw(SocketPath(), c.bytes), QByteArray("R")) << c.what;
    // No refused message adds any path.
    EXPECT_EQ(received.size(), 0);

    // The copy still serves good messages afterwards.
    EXPECT_EQ(SendRaw(SocketPath(), HandOffMessage({QStringLiteral("/tmp/b")})), QByteArray("A"));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedCopyIsTakenOver) {
    {
        // A plain file at the socket path stands in for what a crashed copy leaves; it must not
        // block the new copy.
        QFile stale(SocketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance first(SocketPath());
    EXPECT_EQ(first.Start({}), SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, CopiesStartedTogetherElectExactlyOneFirst) {
    // Separate processes, started at the same moment, each electing itself.
    constexpr int kCopies = 5;
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(CORVANA_BINARY_DIR "/bin/single_instance_probe"));
        process->setArguments({SocketPath()});
        copies.push_back(std::move(process));
    }
    for (auto& copy : copies) copy->start();
    int first = 0, handedOff = 0;
    for (auto& copy : copies) {
        ASSERT_TRUE(copy->waitForReadyRead(30000));
        const QByteArray role = copy->read(1);
        first += role == "F";
        handedOff += role == "H";
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(handedOff, kCopies - 1);
    for (auto& copy : copies) {
        // Only the F copy waits on its input; the others have already exited after their hand-off.
        copy->closeWriteChannel();  // the first copy ends when its input closes
        EXPECT_TRUE(copy->waitForFinished(30000));
    }
}

TEST_F(SingleInstanceTest, LaterCopyHandsPathsToTheFirstProcessAndEnds) {
    QProcess firstCopy;
    firstCopy.start(QStringLiteral(CORVANA_BINARY_DIR "/bin/single_instance_probe"), {SocketPath()});
    ASSERT_TRUE(firstCopy.waitForReadyRead(30000));
    ASSERT_EQ(firstCopy.read(1), QByteArray("F"));

    // This test process is the later copy, so the hand-off crosses to another process.
    SingleInstance later(SocketPath());
    QString error;
    EXPECT_EQ(later.Start({QStringLiteral("/x/a.txt"), QStringLiteral("/x/b c")}, &error),
              SingleInstance::Role::HandedOff)
        << error.toStdString();
    // The first copy prints what it received before it answered.
    firstCopy.closeWriteChannel();
    ASSERT_TRUE(firstCopy.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(firstCopy.readAll()), QStringLiteral("/x/a.txt\n/x/b c\n"));
}

TEST_F(SingleInstanceTest, SocketIsReachableByItsUserOnly) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    QFileInfo info(SocketPath());
    ASSERT_TRUE(info.exists());
    // Every read and write bit for group and others must be clear on the socket file.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

// The running copy adds handed-over paths with windows of its own (the box of
// paths not found); a hand-off that takes longer than the time allowed for
// receiving a message must still be answered, and a later copy that gave up
// meanwhile must not take the running copy down.
TEST_F(SingleInstanceTest, AddingLongerThanTheReceiveTimeIsAnswered) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    // A 10 ms receive timeout and an 80 ms handler: the answer must still be "A" after the handler
    // returns.
    first.SetReceiveTimeout(10);
    QObject::connect(&first, &SingleInstance::PathsReceived, [] { QTest::qWait(80); });  // a modal box, open a while

    EXPECT_EQ(SendRaw(SocketPath(), HandOffMessage({QStringLiteral("/no/such/path")})), QByteArray("A"));
}

TEST_F(SingleInstanceTest, LaterCopyGoneWhileThePathsAreAddedEndsNothing) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    first.SetReceiveTimeout(10);
    QLocalSocket client;
    int received = 0;
    QObject::connect(&first, &SingleInstance::PathsReceived, [&] {
        ++received;
        // Only the first emission aborts the client; the later hand-off at the end is handled
        // normally.
        if (received > 1) return;
        client.abort();    // the later copy gives up ...
        QTest::qWait(50);  // ... while the box is open; its connection goes
    });
    client.connectToServer(SocketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(HandOffMessage({QStringLiteral("/no/such/path")}));
    client.flush();
    // The aborted connection must be dropped without a second emission, and the copy must still
    // answer afterwards.
    ProcessUntil([&] { return received == 1 && first.OpenConnections() == 0; });
    EXPECT_EQ(received, 1);
    EXPECT_EQ(first.OpenConnections(), 0);

    EXPECT_EQ(SendRaw(SocketPath(), HandOffMessage({QStringLiteral("/tmp/b")})), QByteArray("A"));
    EXPECT_EQ(received, 2);
}

TEST_F(SingleInstanceTest, FloodOfUnfinishedMessagesIsBoundedInMemoryAndConnections) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::PathsReceived);

    // Clients that announce a full-size message and send all but its last byte.
    const QByteArray almost = Header(kHandOffTag, kMaxHandOffBytes) + QByteArray(kMaxHandOffBytes - 1, 'x');
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    // Eight more clients than the connection limit; only the first four send data and the rest
    // stay silent.
    for (int i = 0; i < kMaxHandOffConnections + 8; ++i) {
        auto client = std::make_unique<QLocalSocket>();
        client->connectToServer(SocketPath());
        ASSERT_TRUE(client->waitForConnected(2000)) << i;
        if (i < 4) client->write(almost);
        clients.push_back(std::move(client));
    }
    qsizetype mostHeld = 0;
    int refused = 0;
    ProcessUntil([&] {
        // The highest amount held across rounds is kept, and the connection limit is checked on
        // every round.
        mostHeld = std::max(mostHeld, first.HeldBytes());
        for (auto& client : clients)
            if (client->bytesAvailable() > 0 && client->read(1) == "R") ++refused;
        EXPECT_LE(first.OpenConnections(), kMaxHandOffConnections);
        return refused >= 1;
    });
    EXPECT_LE(mostHeld, kMaxHeldHandOffBytes);
    EXPECT_GE(refused, 1);  // 4 x 8 MiB do not fit
    EXPECT_EQ(received.size(), 0);

    // When the flooding clients go, the copy serves again.
    clients.clear();
    EXPECT_EQ(SendRaw(SocketPath(), HandOffMessage({QStringLiteral("/tmp/b")})), QByteArray("A"));
    EXPECT_EQ(received.size(), 1);
    ProcessUntil([&] { return first.OpenConnections() == 0; });
    // Once every connection has closed, nothing is held.
    EXPECT_EQ(first.HeldBytes(), 0);
}

TEST_F(SingleInstanceTest, ConnectionsPastTheLimitWaitTheirTurn) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // The silent clients fill every connection slot. The late one connects at socket level but is
    // not counted while the limit is reached, so its message waits.
    for (int i = 0; i < kMaxHandOffConnections; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(SocketPath());
        ASSERT_TRUE(silent.back()->waitForConnected(2000));
    }
    ProcessUntil([&] { return first.OpenConnections() == kMaxHandOffConnections; });
    QLocalSocket late;
    late.connectToServer(SocketPath());
    ASSERT_TRUE(late.waitForConnected(2000));
    late.write(HandOffMessage({QStringLiteral("/tmp/late")}));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(first.OpenConnections(), kMaxHandOffConnections);
    // Once the silent ones go, the waiting one is served.
    silent.clear();
    QByteArray answer;
    // The answer can come only after the silent ones have closed.
    ProcessUntil([&] {
        late.waitForReadyRead(1);
        answer += late.readAll();
        return !answer.isEmpty();
    });
    EXPECT_EQ(answer, QByteArray("A"));
}

TEST_F(SingleInstanceTest, LaterCopySendsNothingToAListenerOfAnotherUser) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::PathsReceived);
    QString error;
    EXPECT_FALSE(
        SingleInstance::SendTo(SocketPath(), {QStringLiteral("/home/me/tax.pdf")}, 2000, &error, ::getuid() + 1));
    // The error must contain that phrase, which names the other-user case.
    EXPECT_TRUE(error.contains(QStringLiteral("другому пользователю"))) << error.toStdString();
    // Gives the listener one round of events in case anything did arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(received.size(), 0);
}

TEST_F(SingleInstanceTest, RelativePathsAreHandedOverAbsolute) {
    QProcess firstCopy;
    firstCopy.start(QStringLiteral(CORVANA_BINARY_DIR "/bin/single_instance_probe"), {SocketPath()});
    ASSERT_TRUE(firstCopy.waitForReadyRead(30000));
    ASSERT_EQ(firstCopy.read(1), QByteArray("F"));

    const QString before = QDir::currentPath();
    // The current folder changes before Start and is restored right after, before any assertion.
    // "notes/new.txt" must arrive as dir_/notes/new.txt, while "/abs/x" passes unchanged.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    SingleInstance later(SocketPath());
    QString error;
    const auto role = later.Start({QStringLiteral("notes/new.txt"), QStringLiteral("/abs/x")}, &error);
    QDir::setCurrent(before);
    EXPECT_EQ(role, SingleInstance::Role::HandedOff) << error.toStdString();
    firstCopy.closeWriteChannel();
    ASSERT_TRUE(firstCopy.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(firstCopy.readAll()), dir_.path() + QStringLiteral("/notes/new.txt\n/abs/x\n"));
}

// PrivateFolder gives the path when it can be used and an empty string otherwise. Usable cases are
// then checked for mode exactly 0700.
TEST(PrivateFolder, UsedOnlyWhenTheUsersAloneAndNotALink) {
    QTemporaryDir base;
    const QString ours = base.filePath(QStringLiteral("ours"));
    ASSERT_TRUE(QDir().mkdir(ours));
    ::chmod(QFile::encodeName(ours).constData(), 0755);
    // A symlink to our own folder is still refused.
    QFile::link(ours, base.filePath(QStringLiteral("link")));
    QFile file(base.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const struct {
        const char* name;
        uid_t uid;
        bool usable;
    } cases[] = {
        {"missing", ::getuid(), true},    // made, mode 0700
        {"ours", ::getuid(), true},       // mode 0755 put back to 0700
        {"ours", ::getuid() + 1, false},  // a folder of another user
        {"link", ::getuid(), false},     {"file", ::getuid(), false},
    };
    for (const auto& c : cases) {
        const QString path = base.filePath(QString::fromLatin1(c.name));
        EXPECT_EQ(PrivateFolder(path, c.uid), c.usable ? path : QString()) << c.name;
        if (!c.usable) continue;
        struct stat st {};
        // lstat does not follow a link, so the mode read is that of the path itself.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    }
}

// Without $XDG_RUNTIME_DIR (su, ssh, cron) the socket lies in a folder of the
// temporary folder; one that another user made first is not used.
TEST(DefaultSocketPath, FallbackFolderMadeByAnotherUserIsNotUsed) {
    QTemporaryDir tmp;
    // The environment is saved first and restored below, before the EXPECTs.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // The expected fallback folder is "corvana-" plus the uid, under TMPDIR.
    const QString folder = tmp.filePath(QStringLiteral("corvana-") + QString::number(::getuid()));
    // The path is taken before the folder is tampered with.
    const QString fresh = SingleInstance::DefaultSocketPath();
    bool taken = false;
    // Only root can give the folder to another uid and open its mode. A copy must then neither
    // start (any role but Failed) nor find a running copy, and its socket path must stay empty.
    if (::getuid() == 0) {
        // As root the folder can really be given to another user.
        ::chown(QFile::encodeName(folder).constData(), 65534, 65534);
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        SingleInstance copy;
        QString error;
        taken = copy.Start({QStringLiteral("/root/tax.pdf")}, &error) != SingleInstance::Role::Failed ||
                copy.RunningCopyFound();
        EXPECT_TRUE(copy.SocketPath().isEmpty());
    }
    // qputenv with a null value would leave an empty variable, so a variable that was unset before
    // is unset again.
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmpdir);
    if (tmpdir.isNull()) qunsetenv("TMPDIR");

    EXPECT_EQ(fresh, folder + QStringLiteral("/corvana.socket"));
    EXPECT_FALSE(taken);
}
