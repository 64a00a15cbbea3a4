// The session browser: one tree per session of the disc, the details of a
// session, and extraction of a file, a folder or a whole session into a
// folder on the local disks.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "app/flows/FlowContext.h"
#include "app/flows/SessionInfo.h"

namespace corvana::app {

// A node under a session: a folder (image 1) or a file (image 2).
struct BrowserNode {
    QString text;  // the POSIX name when the session has Rock Ridge
    int imageIndex = 1;
    std::uint32_t extent = 0;  // files: absolute sector
    std::uint64_t size = 0;    // files: bytes
    double date = 0;           // files: as recorded on the disc
    // Rock Ridge: permissions (type bits included; 0 when the session has
    // none), modification time, and a symbolic link's target (a file node).
    std::uint32_t mode = 0;
    std::int64_t mtime = 0;
    std::string linkTarget;
    bool IsLink() const { return !linkTarget.empty(); }
    std::vector<BrowserNode> children;
};

struct SessionTree {
    SessionRecord record;
    std::vector<BrowserNode> children;
    bool filled = false;
    bool importFailed = false;  // no file system could be read: the tree is unknown, not empty
    ImportGaps gaps;            // what the tree leaves out
    bool Complete() const { return filled && !importFailed && !gaps.Any(); }
};

// One line per reason why a tree is incomplete, with the count ("Не прочитано
// секторов каталогов: 3"); empty for a whole tree.
QStringList DescribeImportGaps(const ImportGaps& gaps);

// The labels of the details panel.
struct SessionDetails {
    QString session;  // "Сессия 2" or "Сессия"
    PDInfo info;
    QString folders;  // "#,##0"
    QString files;
    QString size;
};

// One file's extraction.
enum class ExtractStatus { Ok, ReadErrors, CreateFailed, Cancelled };

struct ExtractResult {
    Outcome outcome = Outcome::Done;
    int extracted = 0;
    QStringList errors;          // one line per file that was not extracted whole
    bool targetExisted = false;  // a session or folder target existed: nothing extracted
    QString fatalError;          // the system's message that ended the extraction
    QStringList gaps;            // what the session's tree left out (DescribeImportGaps)
    QStringList skipped;         // existing files the user chose not to replace
    bool cancelled = false;      // the user stopped it
};

class SessionBrowser {
public:
    SessionBrowser(FlowContext& context, const DiscInformation& disc);
    ~SessionBrowser();

    // Reads the tree of every session (once per showing). Stops after the
    // current entry when RequestStop is called.
    void FillSessions();
    // Reads the tree of one session only (by its index in Sessions()).
    void FillSession(std::size_t index);
    void RequestStop() { stopFill_ = true; }
    // Why the tree of a session is not whole: the import failed or left
    // entries out (empty for a whole tree).
    QStringList Problems(int sessionIndex) const;
    const std::vector<SessionTree>& Sessions() const { return sessions_; }

    SessionDetails Details(int sessionIndex) const;

    // Extracts the node at path (names from the session down; empty: the
    // whole session) of a session into a folder the port asks for. The port's
    // progress display follows the bytes written; its cancel stops the
    // extraction before the next file.
    ExtractResult Extract(int sessionIndex, const QStringList& path);

    // Writes one file of the disc to path, which must not exist: the file is
    // created anew (never through a link, never into an existing file).
    // Unreadable parts of the file are filled with zeros and reading goes
    // on, so that the file keeps its size and the readable rest; the result
    // then says ReadErrors. A cancel removes the part written.
    ExtractStatus ExtractFile(const BrowserNode& file, const QString& path, QString* systemError);

    // "Извлечь сессию...", "Извлечь файл...", "Извлечь папку..."
    static QString ExtractCaption(int imageIndex);

private:
    bool FillNode(std::vector<BrowserNode>& into, const SessionEntry& dir, PDInfo& counts);
    bool Stopping();
    void ExtractRun(const std::vector<BrowserNode>& nodes, const QString& folder, const QString& relative,
                    ExtractResult& result);
    // freshFolder: folder was made by this extraction, so anything in it came
    // from the disc and a clash only needs a free name.
    void ExtractOne(const BrowserNode& file, const QString& folder, const QString& relative, bool freshFolder,
                    ExtractResult& result);

    void ReportProgress();

    FlowContext& ctx_;
    std::vector<SessionTree> sessions_;
    bool stopFill_ = false;
    std::uint64_t progressDone_ = 0;   // bytes of the extraction written so far
    std::uint64_t progressTotal_ = 0;  // bytes of the extraction; 0: no progress shown
    QString progressCaption_;
};

// Sibling order of the browser: folders before files, then by name without
// regard to case in the user's locale.
void SortBrowserNodes(std::vector<BrowserNode>& nodes);

}  // namespace corvana::app
