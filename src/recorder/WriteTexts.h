// Texts that end a write operation (the Error of OnWriteDone) and helpers
// that fill in their file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::write_texts {

inline constexpr const char* kCannotOpen = "Не удается открыть файл \"%s\" или он занят другой программой";
inline constexpr const char* kCannotOpenSome = "Не удается открыть файлы проекта";
inline constexpr const char* kCannotCreate = "Не удается создать файл \"%s\"";
inline constexpr const char* kCancelled = "Операция прервана пользователем";
inline constexpr const char* kBufferFull = "Буфер записи полный";
inline constexpr const char* kWriteError = "Ошибка записи";
inline constexpr const char* kInternal0005 = "Внутренняя ошибка 0005";
// A source that differs from what it was when it was added. Found before
// the write, the file is listed and nothing is written; found while it is
// read, its extent keeps the recorded size (later files stay in place) and
// the write ends as failed.
inline constexpr const char* kSizeChanged = "Размер файла \"%s\" изменился после добавления в проект";
inline constexpr const char* kChanged = "Файл \"%s\" изменился после добавления в проект";
inline constexpr const char* kChangedSome = "Файлы проекта изменились после добавления в проект";
inline constexpr const char* kReadError = "Ошибка чтения файла \"%s\"";
// Where the new session goes is unknown: writing at sector 0 could destroy
// what the disc holds.
inline constexpr const char* kNoSessionStart = "Не удается определить начало новой сессии на диске";
inline constexpr const char* kImageHeadFailed = "Ошибка подготовки образа для записи";
inline constexpr const char* kPrepareDvdRw = "Ошибка подготовки диска DVD-RW";
inline constexpr const char* kFlushBeforeHead = "Ошибка сброса буфера записи перед обновлением начала диска";
inline constexpr const char* kFlushAfterHead = "Ошибка сброса буфера записи после обновления начала диска";
inline constexpr const char* kHeadUnreadable = "Не удается прочитать начало диска для обновления дескрипторов";

// The template with its %s replaced by the path.
inline std::string WithPath(const char* pattern, const std::string& path) {
    const std::string_view text(pattern);
    const auto at = text.find("%s");
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, at));
    out += path;
    out += text.substr(at + 2);
    return out;
}

// "Ошибка записи [reason]".
inline std::string WriteError(const std::string& reason) { return std::string(kWriteError) + " [" + reason + "]"; }

// A text with the drive's reason after it, when there is one.
inline std::string WithReason(const char* text, const std::string& reason) {
    return reason.empty() ? std::string(text) : std::string(text) + " [" + reason + "]";
}

// The new session would start inside the files kept from the disc.
inline std::string SessionStartInsideData(std::uint64_t start, std::uint64_t dataEnd) {
    return "Начало новой сессии (сектор " + std::to_string(start) + ") лежит внутри данных диска (до сектора " +
           std::to_string(dataEnd) + ")";
}

}  // namespace corvana::write_texts
