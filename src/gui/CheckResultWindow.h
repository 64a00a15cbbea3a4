// The result of the check by content: what was found, and the files that
// differ from their sources, are missing or could not be read, one a line.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;

namespace corvana::gui {

class CheckResultWindow : public QDialog {
    Q_OBJECT
public:
    CheckResultWindow(const QString& summary, const QStringList& lines, QWidget* parent = nullptr);

private:
    QLabel* lSummary_;
    QListWidget* lbFiles_;
};

}  // namespace corvana::gui
