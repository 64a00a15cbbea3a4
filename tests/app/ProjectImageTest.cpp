// A project, saved and loaded again, copied into the image file tree and laid
// out as an image file, read back with pycdlib: the image holds exactly the
// project's folders and files, with their names, sizes and contents.
#include "app/ProjectFile.h"
#include "app/ProjectTree.h"
#include "support/ScriptedAppPort.h"

#include "isofs/ImageLayout.h"
#include "isofs/ImageTree.h"

#include <gtest/gtest.h>

#include "support/Readers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

using namespace corvana::app;

namespace {

// The project's folders and files go into the engine's image file tree.
class IsoSink : public ImageTreeSink {
public:
    explicit IsoSink(corvana::ImageTree& tree) : tree_(tree) {}
    Dir RootDir() override { return tree_.RootDir(); }
    // Dir is an opaque handle holding the image tree's DirEntry pointer, which is cast back on
    // each call.
    Dir AddFolder(Dir parent, const QString& name, quint32 attributes) override {
        return tree_.AddFolder(static_cast<corvana::DirEntry*>(parent), name.toStdString(), attributes);
    }
    // Copies the record field by field into the engine's SearchRecord, converting names to UTF-8
    // std::string.
    bool AddFile(Dir parent, const FileRecord& record, quint32 discAddress, const QString& sourcePath) override {
        corvana::SearchRecord r;
        r.Name = record.Name.toStdString();
        r.Attributes = record.Attributes;
        r.Size = static_cast<std::uint64_t>(record.Size);
        r.DosDateTime = record.DosDateTime;
        return tree_.AddFile(static_cast<corvana::DirEntry*>(parent), r, discAddress, sourcePath.toStdString());
    }

private:
    // This is a reference, so the sink must not outlive the image tree it fills.
    corvana::ImageTree& tree_;
};

// Returns an empty array when the file cannot be opened, so nothing is written at that file's
// extent.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The metadata, then every file's data padded to whole sectors at its extent.
bool WriteImage(const corvana::ImageLayout& layout, const corvana::ImageTree& tree, const QString& path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(reinterpret_cast<const char*>(layout.ImageHead.data()), qint64(layout.ImageHead.size()));
    for (const corvana::FileEntry* e : tree.FileTable) {
        // Folders, entries already on disc and empty files have no data to write.
        if (e->Dir || e->OnDisc || e->Size == 0) continue;
        // Extents count in 2048-byte sectors from FirstFileSector. For example, IsoLocation 3 with
        // FirstFileSector 20 starts at byte 23 × 2048 = 47104.
        out.seek(qint64(layout.FirstFileSector + e->IsoLocation) * 2048);
        out.write(ReadAll(QString::fromStdString(e->SourcePath())));
    }
    // Resizing to VolumeEnd sectors pads the last file's final sector and any tail of the image.
    return out.resize(layout.VolumeEnd * 2048);
}

// The script walks the Joliet tree and prints the volume name, a D line per folder, and an F line
// per file with its size and MD5. It strips the ;version suffix from file names.
const char* const kListJoliet = R"(
import hashlib, io, sys
import pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
print("VOLUME " + iso.joliet_vd.volume_identifier.decode("utf-16-be").rstrip())
for path, dirs, files in iso.walk(joliet_path="/"):
    base = path.rstrip("/")
    for d in dirs:
        print("D " + base + "/" + d)
    for f in files:
        data = io.BytesIO()
        iso.get_file_from_iso_fp(data, joliet_path=base + "/" + f)
        name = f.rsplit(";", 1)[0]  # the version suffix
        print("F %s/%s %d %s" % (base, name, len(data.getvalue()), hashlib.md5(data.getvalue()).hexdigest()))
iso.close()
)";

TEST(ProjectImage, SavedLoadedAndWrittenProjectReadsBack) {
    QTemporaryDir dir;
    auto make = [&](const QString& relative, const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral("src/") + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    QByteArray big(100000, '\0');
    // Every byte depends on its index, so data written at the wrong sector changes the MD5.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
    make(QStringLiteral("Документы/отчёт.txt"), "Привет, диск!\n");
    make(QStringLiteral("Docs/Sub/deep.bin"), big);
    make(QStringLiteral("empty.txt"), QByteArray());
    make(QStringLiteral("README"), "read me");
    const QString src = dir.filePath(QStringLiteral("src"));

    corvana::app::testing::ScriptedAppPort port;
    ProjectTree tree(&port);
    // Folders are added with their contents, so Документы and Docs bring their subtrees.
    tree.AddFiles({src + QStringLiteral("/Документы"), src + QStringLiteral("/Docs"),
                   src + QStringLiteral("/empty.txt"), src + QStringLiteral("/README")});
    tree.Select(tree.Root());
    // The new folder keeps its default name and appears in the listing as an empty folder.
    tree.mCreateFoldClick();
    tree.TreeView1Edited(tree.Root(), QStringLiteral("Проект"));

    const QString projectPath = dir.filePath(QStringLiteral("p.cvp"));
    // The image is built from the tree that was saved and loaded again, not from the original.
    ASSERT_TRUE(SaveProjectFile(projectPath, tree, ProjectOptions()));
    ProjectTree loaded;
    ProjectOptions options;
    const ProjectLoad load = LoadProjectFile(projectPath, loaded, options);
    ASSERT_TRUE(load.header);
    ASSERT_EQ(load.skipped, 0);
    EXPECT_EQ(loaded.FileCount(), 4);
    // The four folders are Документы, Docs, Sub and the new folder.
    EXPECT_EQ(loaded.FolderCount(), 4);
    EXPECT_EQ(loaded.TotalBytes(), tree.TotalBytes());

    corvana::ImageTree image;
    image.ResetImageTree(600000, 20000);
    image.ReplaceFile = true;
    IsoSink sink(image);
    ASSERT_TRUE(loaded.AddFilesToCD(sink));
    corvana::ImageLayout layout(image);
    corvana::VolumeSettings settings;
    // The volume identifier is cut to 32 characters and trimmed.
    settings.IdVolume = loaded.VolumeName().left(32).trimmed().toStdString();
    settings.IdVolumeSet = settings.IdVolume;
    settings.IdApplication = "Corvana";
    ASSERT_TRUE(layout.ComputeLayout(1, settings));
    ASSERT_TRUE(layout.BuildImageHead(1));
    const QString isoPath = dir.filePath(QStringLiteral("p.iso"));
    ASSERT_TRUE(WriteImage(layout, image, isoPath));

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kListJoliet), isoPath});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QByteArray errors = python.readAllStandardError();
    // Without pycdlib the test is reported as missing a reader rather than failing.
    if (python.exitCode() != 0 && errors.contains("No module named 'pycdlib'"))
        CORVANA_READER_MISSING("pycdlib for /usr/bin/python3");
    ASSERT_EQ(python.exitCode(), 0) << errors.toStdString();
    QStringList listing =
        QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both sides are sorted, so the order of the walk is not compared.
    std::sort(listing.begin(), listing.end());

    auto md5 = [](const QByteArray& data) {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    };
    QStringList expected{
        QStringLiteral("VOLUME Проект"),
        QStringLiteral("D /Docs"),
        QStringLiteral("D /Docs/Sub"),
        QStringLiteral("F /Docs/Sub/deep.bin 100000 ") + md5(big),
        // A name without a dot gets one in the image.
        QStringLiteral("F /README. 7 ") + md5("read me"),
        QStringLiteral("F /empty.txt 0 ") + md5(QByteArray()),
        QStringLiteral("D /Документы"),
        QStringLiteral("F /Документы/отчёт.txt %1 ").arg(QByteArray("Привет, диск!\n").size()) + md5("Привет, диск!\n"),
        QStringLiteral("D /Новая папка"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing, expected);
}

}  // namespace
