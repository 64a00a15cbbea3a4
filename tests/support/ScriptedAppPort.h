// A front end of the application model (AppPort) for tests: answers come
// from queues set up by the test, and everything the model shows is recorded.
// (The flows' tests use the FlowPort of tests/app/flows/ScriptedPort.h.)
#pragma once

#include "app/AppPort.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <ostream>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace corvana::app::testing {

class ScriptedAppPort : public AppPort {
public:
    struct Message {
        QString text;
        bool error;
    };

    std::vector<Message> messages;
    QStringList questions;
    std::deque<bool> answers;  // empty: every question is answered No / Cancel
    QStringList statusLog;
    QString status;
    std::vector<FileDialogRequest> dialogs;
    std::deque<QStringList> fileAnswers;  // empty: the dialog is cancelled
    std::deque<QString> folderAnswers;
    QStringList folderDialogTitles;
    QStringList folderDialogStarts;
    int busyDepth = 0;
    int busyCalls = 0;
    int processEventsCalls = 0;

    void ShowMessage(const QString& text, bool error) override { messages.push_back({text, error}); }
    bool AskYesNo(const QString& text, bool) override { return Answer(text); }
    bool AskOkCancel(const QString& text) override { return Answer(text); }
    void SetStatus(const QString& text) override {
        status = text;
        statusLog << text;
    }
    QString Status() const override { return status; }
    bool ChooseOpenFile(const FileDialogRequest& request, QString& path) override {
        QStringList paths;
        if (!ChooseOpenFiles(request, paths) || paths.isEmpty()) return false;
        path = paths.first();
        return true;
    }
    bool ChooseOpenFiles(const FileDialogRequest& request, QStringList& paths) override {
        dialogs.push_back(request);
        if (fileAnswers.empty()) return false;
        paths = fileAnswers.front();
        fileAnswers.pop_front();
        return true;
    }
    bool ChooseSaveFile(const FileDialogRequest& request, QString& path) override {
        return ChooseOpenFile(request, path);
    }
    bool ChooseFolder(const QString& title, const QString& initialFolder, QString& folder) override {
        folderDialogTitles << title;
        folderDialogStarts << initialFolder;
        if (folderAnswers.empty()) return false;
        folder = folderAnswers.front();
        folderAnswers.pop_front();
        return true;
    }
    void SetBusy(bool busy) override {
        busyDepth += busy ? 1 : -1;
        if (busy) ++busyCalls;
    }
    void ProcessEvents() override { ++processEventsCalls; }

private:
    bool Answer(const QString& text) {
        questions << text;
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace corvana::app::testing
