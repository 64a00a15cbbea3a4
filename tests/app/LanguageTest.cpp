// The choice of the message language from the environment, and texts of the
// model and the engine in both languages.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/EngineText.h"
#include "app/Language.h"
#include "app/Texts.h"
#include "support/ScriptedAppPort.h"

namespace corvana::app {
namespace {

using Env = std::map<std::string, std::string>;

// Adapts an Env map to the lookup callback that ChooseLanguage takes. A set name yields a pointer
// into the map's own string, and an unset name yields nullptr. The pointers therefore stay valid
// only while env lives.
Language Choose(const Env& env) {
    return ChooseLanguage([&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

// The cases form a table of environments and the language each must give. They show that Russian
// is the fallback: for an empty environment, for C and POSIX, for languages other than English,
// and for a code like "eng" that only starts with "en". CORVANA_LANG outranks LANGUAGE, which
// outranks LC_ALL, then LC_MESSAGES, then LANG. An empty LANGUAGE, or one with no usable entry,
// falls through to the locale variables.
TEST(LanguageTest, FollowsTheMessageLocaleInTheUsualOrder) {
    const Language ru = Language::Russian, en = Language::English;
    const struct {
        Env env;
        Language expected;
    } cases[] = {
        {{}, ru},
        {{{"LANG", "en_US.UTF-8"}}, en},
        {{{"LANG", "ru_RU.UTF-8"}}, ru},
        {{{"LANG", "C.UTF-8"}}, ru},
        {{{"LANG", "POSIX"}}, ru},
        {{{"LANG", "de_DE.UTF-8"}}, ru},
        {{{"LANG", "en"}}, en},
        {{{"LANG", "en_GB@euro"}}, en},
        {{{"LANG", "eng_XX"}}, ru},  // a language code is compared whole
        // LC_MESSAGES before LANG, LC_ALL before both; an empty variable counts as unset.
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, en},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, ru},
        {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, ru},
        {{{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, en},
        {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, en},
        // LANGUAGE before all of them: its first Russian or English entry.
        {{{"LANGUAGE", "en_US:ru"}, {"LC_ALL", "ru_RU.UTF-8"}}, en},
        {{{"LANGUAGE", "de:fr:ru:en"}, {"LANG", "en_US.UTF-8"}}, ru},
        {{{"LANGUAGE", "de:en_GB"}, {"LANG", "ru_RU.UTF-8"}}, en},
        {{{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}}, en},
        {{{"LANGUAGE", "::"}, {"LANG", "en_US.UTF-8"}}, en},
        // CORVANA_LANG forces one; other values of it are ignored.
        {{{"CORVANA_LANG", "ru"}, {"LANGUAGE", "en"}, {"LC_ALL", "en_US.UTF-8"}}, ru},
        {{{"CORVANA_LANG", "en"}, {"LANG", "ru_RU.UTF-8"}}, en},
        {{{"CORVANA_LANG", "de"}, {"LANG", "en_US.UTF-8"}}, en},
        {{{"CORVANA_LANG", "fr"}}, ru},
    };
    // Rows carry no names, so the failure message lists the row's variables as "NAME=value " pairs
    // in key order, e.g. "LANG=ru_RU.UTF-8 LC_MESSAGES=en_US.UTF-8 ", to tell which row failed.
    for (const auto& c : cases) {
        std::string described;
        for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
        EXPECT_EQ(Choose(c.env), c.expected) << described;
    }
}

// Makes sure a QCoreApplication exists for the whole suite, since the translation checks run with
// one in place. After every test the fixture puts the Russian translation back, so a failed
// English check cannot leave English installed for the next test.
class TranslationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // argc and argv are static because QCoreApplication keeps references to them for its whole
        // life. Locals would dangle once SetUpTestSuite returns.
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        // The object is created only when no application exists yet, because a second instance
        // must not be constructed in the same process. It is never deleted, so it lives until the
        // process exits.
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override { InstallTranslation(Language::Russian); }
    static QCoreApplication* app_;
};
QCoreApplication* TranslationTest::app_ = nullptr;

// Texts of the model, and the engine's texts whole, built from parts, marked
// for the log and with the drive's reason after them.
TEST_F(TranslationTest, TextsInBothLanguages) {
    // Each case pairs a Russian source text with its expected English form. engine chooses
    // EngineText over Texts::tr. Engine texts may carry parameters in parentheses or brackets, a
    // path or a line break after a known phrase; those parts must come through unchanged while the
    // phrase around them is translated.
    const struct {
        QString russian;
        QString english;
        bool engine;
    } cases[] = {
        {QStringLiteral("Нет данных о сессиях на диске."), QStringLiteral("No session data on the disc."), false},
        {QStringLiteral("Ошибка: "), QStringLiteral("Error: "), false},
        {QStringLiteral("Привод не отвечает"), QStringLiteral("The drive does not answer"), true},
        {QStringLiteral("Привод не отвечает (host status 07h)"),
         QStringLiteral("The drive does not answer (host status 07h)"), true},
        {QStringLiteral("Ошибка записи [Medium error]"), QStringLiteral("Write error [Medium error]"), true},
        {QStringLiteral(">>> Запись диска DVD-R на 4x"), QStringLiteral(">>> Writing the DVD-R disc at 4x"), true},
        {QStringLiteral("Ошибка чтения файла \"/tmp/а б.txt\" [Input/output error]"),
         QStringLiteral("Error reading the file \"/tmp/а б.txt\" [Input/output error]"), true},
        {QStringLiteral("Начало новой сессии (сектор 100) лежит внутри данных диска (до сектора 200)"),
         QStringLiteral(
             "The start of the new session (sector 100) lies inside the data of the disc (up to sector 200)"),
         true},
        {QStringLiteral("Ошибка импорта сессии. Длинна имени файла превышает 120 символов\n\rname"),
         QStringLiteral("Error importing the session. A file name is longer than 120 characters\n\rname"), true},
        // Not a text of the program: left as it is.
        {QStringLiteral("Привод не отвечает, как ни странно"), QStringLiteral("Привод не отвечает, как ни странно"),
         true},
    };
    // The Russian text is the lookup key on both paths. Engine texts go in as std::string through
    // EngineText, and model texts go in as a UTF-8 char pointer through Texts::tr, so non-ASCII
    // text must survive both conversions.
    const auto shown = [](const QString& russian, bool engine) {
        return engine ? EngineText(russian.toStdString()) : Texts::tr(russian.toUtf8().constData());
    };
    // Nothing has been installed yet, so every text must come back exactly as given; this
    // establishes Russian as the default.
    for (const auto& c : cases) EXPECT_EQ(shown(c.russian, c.engine), c.russian) << "Russian by default";
    // ASSERT stops the test here, because if English cannot be installed every following English
    // check would fail without adding anything.
    ASSERT_TRUE(InstallTranslation(Language::English));
    EXPECT_EQ(CurrentLanguage(), Language::English);
    for (const auto& c : cases) EXPECT_EQ(shown(c.russian, c.engine), c.english);
    // Switching back must undo the English translation; otherwise the last loop would still see
    // English texts.
    ASSERT_TRUE(InstallTranslation(Language::Russian));
    for (const auto& c : cases) EXPECT_EQ(shown(c.russian, c.engine), c.russian) << "Russian again";
}

}  // namespace
}  // namespace corvana::app
