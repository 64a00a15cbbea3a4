/*
 * Translates the engine's Russian messages line by line into the user's language. A line is tried
 * first as a whole text through the translator. Then it is tried against regular expressions built
 * once from the part patterns, and the captured parts go unchanged into the translated pattern.
 * Failing that, a trailing bracketed part is split off, and the head and the inner text are
 * translated separately. A leading ">>> " log mark is stripped before the lookup and put back
 * after it; lines nothing matches come back unchanged.
 */
#include "app/EngineText.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

#include "app/Language.h"
#include "app/Texts.h"

namespace corvana::app {
namespace {

// The engine's texts built from parts, with %1, %2 where the parts go.
const char* const kPatterns[] = {
    QT_TRANSLATE_NOOP("corvana", "Не удается открыть файл \"%1\" или он занят другой программой"),
    QT_TRANSLATE_NOOP("corvana", "Не удается создать файл \"%1\""),
    QT_TRANSLATE_NOOP("corvana", "Размер файла \"%1\" изменился после добавления в проект"),
    QT_TRANSLATE_NOOP("corvana", "Файл \"%1\" изменился после добавления в проект"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка чтения файла \"%1\""),
    QT_TRANSLATE_NOOP("corvana", "Начало новой сессии (сектор %1) лежит внутри данных диска (до сектора %2)"),
    QT_TRANSLATE_NOOP("corvana", "Открытие файлов проекта... %1 из %2"),
    QT_TRANSLATE_NOOP("corvana", "Стирание диска %1 на %2"),
    QT_TRANSLATE_NOOP("corvana", "Запись диска %1 на %2"),
    QT_TRANSLATE_NOOP("corvana", "Импорт сессии # %1"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка импорта сессии # %1"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка импорта сессии %1 (корневой каталог не читается)"),
    QT_TRANSLATE_NOOP("corvana", "Корневой каталог Joliet сессии %1 не читается: читается дерево ISO 9660"),
    QT_TRANSLATE_NOOP("corvana",
                      "Корневой каталог ISO 9660 сессии %1 не читается: читается дерево Joliet, права доступа, "
                      "времена и ссылки файлов теряются"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка импорта сессии %1 (ISO не найден)"),
    QT_TRANSLATE_NOOP("corvana", "Файл за пределами диска пропущен: %1"),
    QT_TRANSLATE_NOOP("corvana", "Максимальное количество каталогов - %1"),
    QT_TRANSLATE_NOOP("corvana", "Максимальное количество файлов - %1"),
    QT_TRANSLATE_NOOP("corvana", "Имя слишком длинное для записи каталога: %1"),
};

// The engine's whole texts.
[[maybe_unused]] const char* const kWholeTexts[] = {
    QT_TRANSLATE_NOOP("corvana", "Привод не отвечает"),
    QT_TRANSLATE_NOOP("corvana", "Устройство - CD или DVD привод"),
    QT_TRANSLATE_NOOP("corvana", "Привод занят другой программой"),
    QT_TRANSLATE_NOOP("corvana", "Операция прервана пользователем"),
    QT_TRANSLATE_NOOP("corvana", "Подготовка привода к записи..."),
    QT_TRANSLATE_NOOP("corvana", "Не удается открыть файлы проекта"),
    QT_TRANSLATE_NOOP("corvana", "Буфер записи полный"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка записи"),
    QT_TRANSLATE_NOOP("corvana", "Внутренняя ошибка 0005"),
    QT_TRANSLATE_NOOP("corvana", "Файлы проекта изменились после добавления в проект"),
    QT_TRANSLATE_NOOP("corvana", "Не удается определить начало новой сессии на диске"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка подготовки образа для записи"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка подготовки диска DVD-RW"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка сброса буфера записи перед обновлением начала диска"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка сброса буфера записи после обновления начала диска"),
    QT_TRANSLATE_NOOP("corvana", "Не удается прочитать начало диска для обновления дескрипторов"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка получения следующего адреса записи"),
    QT_TRANSLATE_NOOP("corvana", "Открытие файлов проекта..."),
    QT_TRANSLATE_NOOP("corvana", "Форматирование диска..."),
    QT_TRANSLATE_NOOP("corvana", "Подготовка образа..."),
    QT_TRANSLATE_NOOP("corvana", "Заполнение буфера..."),
    QT_TRANSLATE_NOOP("corvana", "Имитация записи"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка установки параметров записи"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка сброса буфера записи"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка закрытия дорожки или сессии"),
    QT_TRANSLATE_NOOP("corvana", "Закрытие сессии прервано пользователем"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка разметки резервных областей BD-R"),
    QT_TRANSLATE_NOOP("corvana", "Разметка резервных областей BD-R..."),
    QT_TRANSLATE_NOOP("corvana", "Резервные области BD-R: привод проверяет запись, скорость вдвое ниже"),
    QT_TRANSLATE_NOOP("corvana", "Ошибка импорта сессии. Длинна имени файла превышает 120 символов"),
};

// Pairs the compiled expression with the Russian source string, which stays the key that Texts::tr
// translates.
struct Pattern {
    QRegularExpression match;
    const char* source;
};

// "Запись диска %1 на %2" -> ^Запись диска (.*) на (.*)$, numbered as written.
const std::vector<Pattern>& Patterns() {
    static const std::vector<Pattern> patterns = [] {
        std::vector<Pattern> out;
        // Only %1 to %9 count as markers; the text between them is escaped, so dots, quotes and
        // brackets in a pattern match literally.
        static const QRegularExpression marker(QStringLiteral("%[1-9]"));
        for (const char* source : kPatterns) {
            const QString text = QString::fromUtf8(source);
            QString expression = QStringLiteral("^");
            qsizetype at = 0;
            for (auto it = marker.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                expression += QRegularExpression::escape(text.mid(at, m.capturedStart() - at));
                // Each group is greedy, so a line splits at the last occurrence of the text
                // between two markers: a first part that itself contains " на " stays whole.
                expression += QStringLiteral("(.*)");
                at = m.capturedEnd();
            }
            expression += QRegularExpression::escape(text.mid(at)) + QStringLiteral("$");
            // The ^ and $ anchors make a pattern match the whole line, not a piece of it;
            // DotMatchesEverythingOption lets a part hold any character.
            out.push_back({QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption), source});
        }
        return out;
    }();
    return patterns;
}

// QCoreApplication::translate returns the source itself when the catalogue has no entry, so
// equality means the text is not known. out is written only on success, which lets callers pass a
// string as its own out.
bool Translated(const QString& source, QString& out) {
    const QByteArray utf8 = source.toUtf8();
    const QString english = QCoreApplication::translate("corvana", utf8.constData());
    if (english == source) return false;
    out = english;
    return true;
}

bool Known(const QString& line, QString& out);

// A text with something in brackets after it: " [reason]", " (details)".
bool WithTail(const QString& line, QString& out) {
    // Square brackets are tried before round ones. lastIndexOf takes the last opener, so "A (b)
    // (c)" splits into the head "A (b)" and the inner text "c".
    for (const auto& [open, close] : {std::pair{" [", ']'}, std::pair{" (", ')'}}) {
        if (!line.endsWith(QLatin1Char(close))) continue;
        const qsizetype at = line.lastIndexOf(QLatin1String(open));
        // An opener at position 0 would leave an empty head, so it is not taken as a tail.
        if (at <= 0) continue;
        QString head;
        if (!Known(line.left(at), head)) continue;
        // Cuts off the opener's two characters and the closer: for "A [b]", at is 1 and mid(3, 1)
        // gives "b".
        QString inner = line.mid(at + 2, line.size() - at - 3);
        // Only the head must be known. The inner text is translated when possible and otherwise
        // kept, because Known leaves out untouched when it fails.
        Known(inner, inner);
        out = head + QLatin1String(open) + inner + QLatin1Char(close);
        return true;
    }
    return false;
}

// True when the line is one of the engine's texts; out is its translation.
bool Known(const QString& line, QString& out) {
    static const QString mark = QStringLiteral(">>> ");
    if (line.startsWith(mark)) {
        // The rest is translated recursively, so a marked line with a pattern or a tail is handled
        // too; an unknown rest leaves the whole line unknown.
        if (!Known(line.mid(mark.size()), out)) return false;
        out.prepend(mark);
        return true;
    }
    if (Translated(line, out)) return true;
    for (const Pattern& pattern : Patterns()) {
        const QRegularExpressionMatch m = pattern.match.match(line);
        if (!m.hasMatch()) continue;
        // The parts (names, numbers, a drive's speed) stay as they are.
        const QString english = Texts::tr(pattern.source);
        // Every pattern has one or two markers, so the last captured index chooses between one
        // argument and two.
        out = m.lastCapturedIndex() == 1 ? english.arg(m.captured(1)) : english.arg(m.captured(1), m.captured(2));
        return true;
    }
    return WithTail(line, out);
}

}  // namespace

QString EngineText(const QString& text) {
    // Russian is what the engine speaks.
    if (text.isEmpty() || CurrentLanguage() == Language::Russian) return text;
    // Each line of a multi-line message is looked up on its own, and the newlines are restored by
    // the join.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QString shown;
        if (Known(line, shown)) line = shown;
    }
    return lines.join(QLatin1Char('\n'));
}

// fromStdString reads the engine's bytes as UTF-8.
QString EngineText(const std::string& text) { return EngineText(QString::fromStdString(text)); }

}  // namespace corvana::app
