// Names from outside shown to the user: escaped for terminals, marked for
// windows; never raw control characters.
#include <gtest/gtest.h>

#include "app/DisplayText.h"

namespace corvana::app {
namespace {

// Each row gives an input with two expected outputs. The escaped form uses \e, \n, \r and \t where
// it can, \x and two hex digits for other controls, and a doubled backslash. The marked form puts
// a visible symbol where each control was and the replacement character for 0x9B. Backslashes stay
// as they are in the marked form.
TEST(DisplayText, ControlCharactersAreEscapedOrMarked) {
    struct Case {
        QString text;
        QString escaped;
        QString marked;
    };
    // The plain and Cyrillic rows show that ordinary text, non-ASCII letters included, comes back
    // unchanged in both forms.
    const Case cases[] = {
        {QStringLiteral("plain name.txt"), QStringLiteral("plain name.txt"), QStringLiteral("plain name.txt")},
        {QStringLiteral("Отчёт"), QStringLiteral("Отчёт"), QStringLiteral("Отчёт")},
        {QStringLiteral("a\x1b]0;t\x07z"), QStringLiteral("a\\e]0;t\\x07z"), QStringLiteral("a\u241B]0;t\u2407z")},
        {QStringLiteral("line\nfake"), QStringLiteral("line\\nfake"), QStringLiteral("line\u2424fake")},
        {QStringLiteral("\r\t\x7f"), QStringLiteral("\\r\\t\\x7f"), QStringLiteral("\u240D\u2409\u2421")},
        {QStringLiteral("c1\u009b2J"), QStringLiteral("c1\\x9b2J"), QStringLiteral("c1\uFFFD2J")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash"), QStringLiteral("back\\slash")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.text.toStdString();
        EXPECT_EQ(MarkControls(c.text), c.marked) << c.text.toStdString();
        // Besides matching the table, every character of both outputs goes through IsControlChar.
        // A control that slips past the expected strings still fails here.
        for (const QString& shown : {EscapeControls(c.text), MarkControls(c.text)})
            for (QChar ch : shown) EXPECT_FALSE(IsControlChar(ch)) << shown.toStdString();
    }
    // Messages keep their backslashes.
    EXPECT_EQ(EscapeControls(QStringLiteral("C:\\x\x1b"), false), QStringLiteral("C:\\x\\e"));
}

}  // namespace
}  // namespace corvana::app
