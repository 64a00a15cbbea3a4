// The check by content: the last session is read as the session browser
// reads it, and every file of the project is read through the drive and
// compared with its source by SHA-256; or every file the session's checksum
// list (SHA256SUMS) names is compared with the digest the list gives.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "app/flows/FlowContext.h"

namespace corvana::app {

// The operation code of the progress window while files are compared.
inline constexpr int kContentCheck = 12;

// The checksum list a session may carry at its root.
inline const QString kChecksumListName = QStringLiteral("SHA256SUMS");

// One file to look for in the session.
struct ExpectedFile {
    QStringList discPath;  // names from the session's root, as the image tree gives them
    QString source;        // the local file (empty: the digest is given)
    QByteArray digest;     // with no source: the SHA-256 the file must have
};

struct ContentCheckResult {
    bool ran = false;  // false: no disc, no session or no file system (the message was shown)
    Outcome outcome = Outcome::Failed;
    int checked = 0;  // files read from the disc and compared
    int skipped = 0;  // files of the session that were not checked (earlier sessions)
    qint64 bytes = 0;
    QStringList differing;   // the disc's file is not what its source (or the list) says
    QStringList missing;     // not in the session
    QStringList unreadable;  // the disc's file or its source could not be read; with the reason
    // The problems, one line each ("Отличается: docs/a.txt").
    QStringList Lines() const;
};

// The files of the project with their place in the session: the project is
// put into the image tree as for a write (files of the disc's earlier
// sessions are not among them). The image tree is left empty.
std::vector<ExpectedFile> ProjectFiles(FlowContext& ctx);

// Compares the files with the disc's last session. Progress in the operation
// window (operation 12) with the file, the bytes and the remaining time; the
// window's cancel stops it at once (outcome Cancelled). The result is also
// reported on the status line and, when something is wrong, as a list.
ContentCheckResult CheckContent(FlowContext& ctx, const std::vector<ExpectedFile>& expected);

// Checks the last session against the checksum list it carries.
ContentCheckResult CheckChecksumList(FlowContext& ctx);

// The checksum list of files, in the form sha256sum writes and reads: the
// digest in hex, two blanks, the path from the session's root. A path with a
// backslash or a line break is escaped and its line starts with a backslash.
QByteArray ChecksumLine(const QByteArray& digest, const QString& path);
// The entries of a list; false for a line that is not one (then lineError
// tells which).
struct ChecksumEntry {
    QString path;
    QByteArray digest;
};
bool ParseChecksumList(const QByteArray& text, std::vector<ChecksumEntry>& out, int* lineError = nullptr);
// A name of the image tree as the user sees it: without the dot the tree
// gives a file name that has no extension.
QString PlainDiscName(const QString& treeName);

}  // namespace corvana::app
