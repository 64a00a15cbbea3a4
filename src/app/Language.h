// The language of the program's messages: Russian unless the user's message
// locale is English.
#pragma once

#include <functional>

namespace corvana::app {

enum class Language { Russian, English };

// CORVANA_LANG=ru|en forces one. Otherwise the first entry of the LANGUAGE
// list that is Russian or English, then the first set one of LC_ALL,
// LC_MESSAGES and LANG; anything else (C, POSIX, other languages) is Russian.
// getenv is replaceable for tests.
using EnvLookup = std::function<const char*(const char*)>;
Language ChooseLanguage(const EnvLookup& getenv);
Language ChooseLanguage();

// Installs the program's translation for the language into the application
// (nothing to install for Russian). False when the translation cannot be
// loaded; the texts then stay Russian.
bool InstallTranslation(Language language);

// What the application chose at start (Russian until InstallTranslation).
Language CurrentLanguage();

}  // namespace corvana::app
