/*
 * Shows the properties of a file. The code first asks the desktop's file manager over the session
 * D-Bus to open its own properties window. When there is no bus, or the call fails or times out,
 * it falls back to PropertiesDialog, a small non-modal window that deletes itself when closed.
 * That window shows selectable labels for name and folder and, for an existing file, its type,
 * size, modification time, permissions with owner and group, and a symlink target.
 */
#include "gui/FileProperties.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Sizes.h"
#include "app/Texts.h"

namespace corvana::gui {

namespace {

// The file manager gets a moment to answer; a missing service answers at once.
constexpr int kFileManagerTimeoutMs = 3000;

// Writes the usual nine-character rwx text for owner, group and others; a 0644 file gives
// "rw-r--r--".
QString Permissions(const QFileInfo& info) {
    QString text;
    const QFile::Permissions p = info.permissions();
    auto triple = [&](QFile::Permission r, QFile::Permission w, QFile::Permission x) {
        text += p & r ? u'r' : u'-';
        text += p & w ? u'w' : u'-';
        text += p & x ? u'x' : u'-';
    };
    triple(QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner);
    triple(QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup);
    triple(QFile::ReadOther, QFile::WriteOther, QFile::ExeOther);
    return text;
}

// Values are selectable with the mouse, so the user can copy a path or a size.
QLabel* Value(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

PropertiesDialog::PropertiesDialog(const QString& path, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PropertiesDialog"));
    // The dialog frees itself on close, so a pointer to it is only good while it is open.
    setAttribute(Qt::WA_DeleteOnClose);
    const QFileInfo info(path);
    setWindowTitle(app::Texts::tr("Свойства: ") + info.fileName());

    const QLocale locale;
    auto* form = new QFormLayout;
    form->addRow(app::Texts::tr("Имя:"), Value(info.fileName(), "lName", this));
    form->addRow(app::Texts::tr("Папка:"), Value(info.absolutePath(), "lFolder", this));
    // For a missing path only the name and folder (derived from the path itself) are shown,
    // followed by a notice; no other field is read.
    if (!info.exists()) {
        form->addRow(QString(), Value(app::Texts::tr("Файл не найден."), "lMissing", this));
    } else {
        form->addRow(app::Texts::tr("Тип:"), Value(QMimeDatabase().mimeTypeForFile(info).comment(), "lType", this));
        // The size appears twice: rounded by FormatSize, then as the exact byte count in the
        // locale's digit grouping.
        form->addRow(app::Texts::tr("Размер:"),
                     Value(app::FormatSize(double(info.size()), app::SizeUnit::Bytes, true, locale) +
                               QStringLiteral(" (") + locale.toString(info.size()) + app::Texts::tr(" байт)"),
                           "lSize", this));
        form->addRow(app::Texts::tr("Изменён:"),
                     Value(locale.toString(info.lastModified(), QLocale::ShortFormat), "lModified", this));
        form->addRow(app::Texts::tr("Доступ:"),
                     Value(Permissions(info) + QStringLiteral("  ") + info.owner() + QStringLiteral(":") + info.group(),
                           "lAccess", this));
        // The target row appears only for symbolic links; the other fields come from QFileInfo for
        // the path as given.
        if (info.isSymLink()) form->addRow(app::Texts::tr("Ссылка на:"), Value(info.symLinkTarget(), "lTarget", this));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, and close() triggers the delete-on-close set above.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

PropertiesShown ShowFileProperties(const QString& path, QWidget* parent, PropertiesDialog** dialog) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the code goes straight to its own dialog and does not wait.
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
        // ShowItemProperties takes a list of file URIs and a startup-notification id; the id is
        // left empty.
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // The call blocks this thread for up to kFileManagerTimeoutMs. An error reply or a timeout
        // is not a ReplyMessage, so either one falls through to the own dialog.
        const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return PropertiesShown::FileManager;
    }
    auto* own = new PropertiesDialog(path, parent);
    own->show();
    // The caller gets the new dialog only when it passed somewhere to put it; the dialog is shown
    // either way.
    if (dialog) *dialog = own;
    return PropertiesShown::OwnDialog;
}

}  // namespace corvana::gui
