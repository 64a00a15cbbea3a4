// The single-instance rule: the hand-off message, the election of the first
// copy, and what the running copy does with good and bad messages.
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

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

QByteArray Header(quint32 tag, quint32 length) {
    QByteArray header(8, '\0');
    qToLittleEndian<quint32>(tag, header.data());
    qToLittleEndian<quint32>(length, header.data() + 4);
    return header;
}

}  // namespace

TEST(HandOff, PayloadIsEveryArgumentFollowedByCrLf) {
    EXPECT_EQ(HandOffPayload({QStringLiteral("/a.txt"), QStringLiteral("/dir")}), QStringLiteral("/a.txt\r\n/dir\r\n"));
    const QByteArray message = HandOffMessage({QStringLiteral("/a b"), QStringLiteral("/Дом")});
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
    for (const auto& c : cases) {
        const StartupRequest request = ParseStartupArguments(c.arguments);
        EXPECT_EQ(request.projectFile, c.project) << c.arguments.join(u'|').toStdString();
        EXPECT_EQ(request.paths, c.paths) << c.arguments.join(u'|').toStdString();
    }
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QString SocketPath() const { return dir_.filePath(QStringLiteral("corvana.socket")); }
    QTemporaryDir dir_;
};

TEST_F(SingleInstanceTest, FirstCopyListensAndReceivesPathsInOrder) {
    SingleInstance first(SocketPath());
    ASSERT_EQ(first.Start({}), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::PathsReceived);

    const QByteArray answer =
        SendRaw(SocketPath(), HandOffMessage({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/Папка")}));
    EXPECT_EQ(answer, QByteArray("A"));
    ASSERT_EQ(received.size(), 1);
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
    for (const auto& c : cases) EXPECT_EQ(SendRaw(SocketPath(), c.bytes), QByteArray("R")) << c.what;
    EXPECT_EQ(received.size(), 0);

    // The copy still serves good messages afterwards.
    EXPECT_EQ(SendRaw(SocketPath(), HandOffMessage({QStringLiteral("/tmp/b")})), QByteArray("A"));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedCopyIsTakenOver) {
    {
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
        copy->closeWriteChannel();  // the first copy ends when its input closes
        EXPECT_TRUE(copy->waitForFinished(30000));
    }
}

TEST_F(SingleInstanceTest, LaterCopyHandsPathsToTheFirstProcessAndEnds) {
    QProcess firstCopy;
    firstCopy.start(QStringLiteral(CORVANA_BINARY_DIR "/bin/single_instance_probe"), {SocketPath()});
    ASSERT_TRUE(firstCopy.waitForReadyRead(30000));
    ASSERT_EQ(firstCopy.read(1), QByteArray("F"));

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
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}
