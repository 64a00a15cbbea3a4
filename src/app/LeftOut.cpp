/*
 * Turns left-out entries into the texts the user sees: a reason's wording, a capped list of "path:
 * reason" lines and the question asked before a write. IsDiscLeftOut separates entries of the
 * disc's imported session from those of the project. LeftOutQuestion uses it to pick its wording
 * and what it counts. Source texts are Russian and go through Texts::tr.
 */
#include "app/LeftOut.h"

#include <QStringList>

#include <algorithm>

#include "app/Texts.h"

namespace corvana::app {

QString LeftOutReasonText(LeftOutReason reason) {
    switch (reason) {
    case LeftOutReason::NameEncoding:
        return Texts::tr("имя не в кодировке UTF-8");
    case LeftOutReason::Unreadable:
        return Texts::tr("нет доступа для чтения");
    case LeftOutReason::NameTooLong:
        return Texts::tr("слишком длинное имя");
    case LeftOutReason::FileLimit:
        // The limit is filled in from the constant the tree is sized with.
        return Texts::tr("превышено максимальное количество файлов - %1").arg(kProjectMaxFiles);
    case LeftOutReason::FolderLimit:
        return Texts::tr("превышено максимальное количество каталогов - %1").arg(kProjectMaxFolders);
    case LeftOutReason::SameName:
        return Texts::tr("имя уже есть в этой папке");
    case LeftOutReason::DiscUnreadable:
        return Texts::tr("сектор каталога не читается с диска");
    case LeftOutReason::DiscTooDeep:
        return Texts::tr("папка глубже предела вложенности");
    case LeftOutReason::DiscLoop:
        return Texts::tr("папка ссылается на уже прочитанную папку");
    case LeftOutReason::DiscDamaged:
        return Texts::tr("повреждённая запись каталога");
    case LeftOutReason::DiscRefusedName:
        return Texts::tr("недопустимое имя");
    case LeftOutReason::DiscPastEnd:
        return Texts::tr("данные файла выходят за конец диска");
    case LeftOutReason::DiscReadStopped:
        return Texts::tr("чтение каталогов остановлено: слишком много секторов каталогов");
    case LeftOutReason::DiscIsoNames:
        return Texts::tr("дерево Joliet не читается: файлы сессии войдут с именами ISO 9660");
    case LeftOutReason::DiscJolietOnly:
        return Texts::tr(
            "дерево ISO 9660 не читается: файлы сессии войдут с именами Joliet, без прав доступа, времён и ссылок");
    case LeftOutReason::NotFound:
        return Texts::tr("файл не найден");
    case LeftOutReason::NotRegular:
        return Texts::tr("не обычный файл");
    case LeftOutReason::PseudoFile:
        return Texts::tr("файл системной файловой системы (/proc, /sys): его размер не соответствует содержимому");
    }
    // Reached only for a value outside the enumerators, and gives an empty text.
    return QString();
}

QString LeftOutDetails(const LeftOutList& list, int maxLines) {
    QStringList lines;
    for (const LeftOutEntry& entry : list) {
        // With 15 entries and maxLines 10, ten lines are written and the count line says 5 more;
        // maxLines 0 gives only the count line.
        if (lines.size() == maxLines) break;
        lines << entry.path + QStringLiteral(": ") + LeftOutReasonText(entry.reason);
    }
    // The count line comes on top of the maxLines lines.
    if (list.size() > static_cast<size_t>(lines.size()))
        lines << Texts::tr("... и ещё %1").arg(list.size() - static_cast<size_t>(lines.size()));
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
    case LeftOutReason::DiscJolietOnly:
        return true;
    default:
        return false;
    }
}

QString LeftOutQuestion(const LeftOutList& list) {
    // An empty list takes the project wording, with a count of 0.
    if (!list.empty() &&
        std::all_of(list.begin(), list.end(), [](const LeftOutEntry& e) { return IsDiscLeftOut(e.reason); })) {
        qulonglong items = 0;
        // A disc entry may stand for several items, so the counts are summed: two entries of count
        // 1 and 5 give 6.
        for (const LeftOutEntry& entry : list) items += entry.count;
        return Texts::tr(
                   "Последняя сессия диска прочитана не полностью: не войдут в новую сессию - %1.\r\n"
                   "Записать без них?")
            .arg(items);
    }
    // Otherwise entries are counted one each, whatever their count field holds.
    return Texts::tr(
               "Не все файлы и папки проекта могут быть записаны: не войдут в запись - %1.\r\n"
               "Записать без них?")
        .arg(list.size());
}

}  // namespace corvana::app
