/*
 * Picks the message language from the environment and installs the matching Qt translation. The
 * chosen language is kept in a file-level variable, which CurrentLanguage reports.
 */
#include "app/Language.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace corvana::app {
namespace {

Language current = Language::Russian;

// The language part of a locale name: "en" of "en_US.UTF-8", "en-GB", "en@euro".
std::string_view LanguageCode(std::string_view locale) {
    const std::size_t end = locale.find_first_of("_.@-");
    // "en_US.UTF-8" gives "en"; with no separator, the whole name is the code.
    return end == std::string_view::npos ? locale : locale.substr(0, end);
}

std::optional<Language> Known(std::string_view locale) {
    const std::string_view code = LanguageCode(locale);
    if (code == "ru") return Language::Russian;
    if (code == "en") return Language::English;
    return std::nullopt;
}

}  // namespace

Language ChooseLanguage(const EnvLookup& getenv) {
    auto value = [&getenv](const char* name) -> std::string_view {
        const char* v = getenv(name);
        return v ? std::string_view(v) : std::string_view();
    };
    const std::string_view forced = value("CORVANA_LANG");
    // Only the exact codes count here, so CORVANA_LANG=en_US falls through to the other variables.
    if (forced == "en") return Language::English;
    if (forced == "ru") return Language::Russian;

    std::string_view list = value("LANGUAGE");
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (const auto known = Known(list.substr(0, colon))) return *known;
        // "de:en_GB:ru" skips "de" and stops at "en_GB", giving English; a list of only unknown
        // languages falls through.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string_view locale = value(name);
        // The first non-empty variable decides even when its language is unknown: LC_ALL=de_DE
        // with LANG=en_US gives Russian.
        if (!locale.empty()) return Known(locale).value_or(Language::Russian);
    }
    return Language::Russian;
}

Language ChooseLanguage() {
    return ChooseLanguage([](const char* name) { return std::getenv(name); });
}

bool InstallTranslation(Language language) {
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Reset before loading, so a failed load leaves CurrentLanguage at Russian with no translator
    // installed.
    current = Language::Russian;
    if (language == Language::Russian) return true;
    auto translator = std::make_unique<QTranslator>();
    // Built into the program from translations/corvana_en.ts.
    if (!translator->load(QStringLiteral(":/i18n/corvana_en.qm"))) return false;
    if (!QCoreApplication::installTranslator(translator.get())) return false;
    // Released only once installed: the translator must outlive its installation, and the next
    // call removes and deletes it.
    installed = translator.release();
    current = language;
    return true;
}

Language CurrentLanguage() { return current; }

}  // namespace corvana::app
