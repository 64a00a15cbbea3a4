// The fixture of the project tree tests: a tree with a scripted port, a fake
// disc and Qt's model tester watching every change.
#pragma once

#include "app/ProjectTree.h"

#include "support/ScriptedAppPort.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QAbstractItemModelTester>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace corvana::app::testing {

// A shared Cyrillic folder-name constant for the project tree tests.
inline const QString kNewFolder = QStringLiteral("Новая папка");

// A disc whose last session holds a folder with a file and a top-level file.
class FakeDisc : public DiscContentSource {
public:
    // When false, ReadLastSession fails without touching the content, so tests can check what a
    // reload does with an unreadable disc.
    bool readable = true;
    // Bumped before the readable check, so failed reads are counted too.
    int reads = 0;
    // Every call builds the same content: folder Old holding the 5-byte inner.txt, and the
    // 1234-byte zz readme.txt. Its time 14:30:20 has an even second, so it survives the two-second
    // steps of the DOS time format.
    bool ReadLastSession(DiscContent& out) override {
        ++reads;
        if (!readable) return false;
        out.mediaName = QStringLiteral("CD-R");
        DiscEntry old;
        old.longName = QStringLiteral("Old");
        old.isoName = QStringLiteral("OLD");
        old.isDirectory = true;
        DiscEntry inner;
        inner.longName = QStringLiteral("inner.txt");
        inner.isoName = QStringLiteral("INNER.TXT");
        inner.size = 5;
        old.children.push_back(inner);
        DiscEntry readme;
        readme.longName = QStringLiteral("zz readme.txt");
        readme.isoName = QStringLiteral("ZZ_READM.TXT");
        readme.size = 1234;
        readme.dosDateTime = DosDateTimeFromLocal(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 20)));
        out.entries = {old, readme};
        return true;
    }
};

// Complaints of the model tester fail the test that caused them.
inline QStringList modelTestWarnings;

// Keeps only non-debug messages whose category starts with qt.modeltest, which the tester sends in
// Warning mode. All other messages end here and are not passed to the previous handler.
inline void CollectModelTestWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && context.category && QByteArray(context.category).startsWith("qt.modeltest"))
        modelTestWarnings << message;
}

class ProjectTreeTest : public ::testing::Test {
protected:
    // The tester goes first, while the collecting handler is still installed, so nothing it
    // reports on the way out is lost.
    void TearDown() override {
        tester_.reset();
        qInstallMessageHandler(previousHandler_);
        EXPECT_TRUE(modelTestWarnings.isEmpty()) << qPrintable(modelTestWarnings.join(QLatin1Char('\n')));
    }

    // The handler is installed before the tester exists, because the tester already checks the
    // model while it is being built. The fixed locale and today keep texts such as "3/5/24 2:30:20
    // PM" stable.
    void SetUp() override {
        modelTestWarnings.clear();
        previousHandler_ = qInstallMessageHandler(CollectModelTestWarnings);
        tree_ = std::make_unique<ProjectTree>(&port_);
        tree_->SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        tree_->SetToday([] { return QDate(2025, 1, 7); });
        tree_->CreateFirst();
        tree_->SetDiscSource(&disc_);
        tester_ = std::make_unique<QAbstractItemModelTester>(tree_.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    QString MakeFile(const QString& relative, qint64 size = 10) {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return path;
    }

    QString MakeDir(const QString& relative) {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

    ProjectNode* Node(const QString& path) const { return tree_->FindNode(path); }

    // The texts of a node's children, disc nodes marked with "*".
    QStringList Children(const ProjectNode* node) const {
        QStringList texts;
        for (int i = 0; i < node->ChildCount(); ++i)
            texts << (node->Child(i)->IsDisc() ? QStringLiteral("*") : QString()) + node->Child(i)->Text();
        return texts;
    }

    void ExpectCounters(int folders, int files, qint64 bytes) const {
        EXPECT_EQ(tree_->FolderCount(), folders);
        EXPECT_EQ(tree_->FileCount(), files);
        EXPECT_EQ(tree_->TotalBytes(), bytes);
    }

    // Members are destroyed in reverse order, so the port and the disc outlive the tree that holds
    // pointers to them.
    QTemporaryDir dir_;
    ScriptedAppPort port_;
    FakeDisc disc_;
    std::unique_ptr<ProjectTree> tree_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace corvana::app::testing
