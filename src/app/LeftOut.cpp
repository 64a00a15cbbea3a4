#include "app/LeftOut.h"

#include <QStringList>

namespace corvana::app {

QString LeftOutReasonText(LeftOutReason reason) {
    switch (reason) {
    case LeftOutReason::TooLarge:
        return QStringLiteral("файл размером 4 ГБ и больше");
    case LeftOutReason::NameEncoding:
        return QStringLiteral("имя не в кодировке UTF-8");
    case LeftOutReason::Unreadable:
        return QStringLiteral("нет доступа для чтения");
    case LeftOutReason::NameTooLong:
        return QStringLiteral("слишком длинное имя");
    case LeftOutReason::FileLimit:
        return QStringLiteral("превышено максимальное количество файлов - %1").arg(kProjectMaxFiles);
    case LeftOutReason::FolderLimit:
        return QStringLiteral("превышено максимальное количество каталогов - %1").arg(kProjectMaxFolders);
    case LeftOutReason::SameName:
        return QStringLiteral("имя уже есть в этой папке");
    }
    return QString();
}

QString LeftOutDetails(const LeftOutList& list, int maxLines) {
    QStringList lines;
    for (const LeftOutEntry& entry : list) {
        if (lines.size() == maxLines) break;
        lines << entry.path + QStringLiteral(": ") + LeftOutReasonText(entry.reason);
    }
    if (list.size() > static_cast<size_t>(lines.size()))
        lines << QStringLiteral("... и ещё %1").arg(list.size() - static_cast<size_t>(lines.size()));
    return lines.join(QLatin1Char('\n'));
}

QString LeftOutQuestion(const LeftOutList& list) {
    return QStringLiteral(
               "Не все файлы и папки проекта могут быть записаны: не войдут в запись - %1.\r\n"
               "Записать без них?")
        .arg(list.size());
}

}  // namespace corvana::app
