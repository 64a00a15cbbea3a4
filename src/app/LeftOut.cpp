#include "app/LeftOut.h"

#include <QStringList>

#include <algorithm>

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
    case LeftOutReason::DiscUnreadable:
        return QStringLiteral("сектор каталога не читается с диска");
    case LeftOutReason::DiscTooDeep:
        return QStringLiteral("папка глубже предела вложенности");
    case LeftOutReason::DiscLoop:
        return QStringLiteral("папка ссылается на уже прочитанную папку");
    case LeftOutReason::DiscDamaged:
        return QStringLiteral("повреждённая запись каталога");
    case LeftOutReason::DiscRefusedName:
        return QStringLiteral("недопустимое имя");
    case LeftOutReason::DiscPastEnd:
        return QStringLiteral("данные файла выходят за конец диска");
    case LeftOutReason::DiscReadStopped:
        return QStringLiteral("чтение каталогов остановлено: слишком много секторов каталогов");
    case LeftOutReason::DiscIsoNames:
        return QStringLiteral("дерево Joliet не читается: файлы сессии войдут с именами ISO 9660");
    case LeftOutReason::NotFound:
        return QStringLiteral("файл не найден");
    case LeftOutReason::NotRegular:
        return QStringLiteral("не обычный файл");
    case LeftOutReason::PseudoFile:
        return QStringLiteral("файл системной файловой системы (/proc, /sys): его размер не соответствует содержимому");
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

bool IsDiscLeftOut(LeftOutReason reason) {
    switch (reason) {
    case LeftOutReason::DiscUnreadable:
    case LeftOutReason::DiscTooDeep:
    case LeftOutReason::DiscLoop:
    case LeftOutReason::DiscDamaged:
    case LeftOutReason::DiscRefusedName:
    case LeftOutReason::DiscPastEnd:
    case LeftOutReason::DiscReadStopped:
    case LeftOutReason::DiscIsoNames:
        return true;
    default:
        return false;
    }
}

QString LeftOutQuestion(const LeftOutList& list) {
    if (!list.empty() &&
        std::all_of(list.begin(), list.end(), [](const LeftOutEntry& e) { return IsDiscLeftOut(e.reason); })) {
        qulonglong items = 0;
        for (const LeftOutEntry& entry : list) items += entry.count;
        return QStringLiteral(
                   "Последняя сессия диска прочитана не полностью: не войдут в новую сессию - %1.\r\n"
                   "Записать без них?")
            .arg(items);
    }
    return QStringLiteral(
               "Не все файлы и папки проекта могут быть записаны: не войдут в запись - %1.\r\n"
               "Записать без них?")
        .arg(list.size());
}

}  // namespace corvana::app
