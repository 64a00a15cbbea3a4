// The properties of a project file's source: the file manager's properties
// window over D-Bus (org.freedesktop.FileManager1.ShowItemProperties), or a
// small window of our own when no file manager answers.
#pragma once

#include <QDialog>
#include <QString>

namespace corvana::gui {

// A read-only summary of one file: name, folder, type, size, dates, access.
class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PropertiesDialog(const QString& path, QWidget* parent = nullptr);
};

enum class PropertiesShown { FileManager, OwnDialog };

// Asks the file manager first; when the session bus or the service is
// missing or refuses, opens PropertiesDialog (not modal) and returns it
// through dialog.
PropertiesShown ShowFileProperties(const QString& path, QWidget* parent, PropertiesDialog** dialog = nullptr);

}  // namespace corvana::gui
