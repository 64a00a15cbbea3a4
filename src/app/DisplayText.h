// Text that came from outside (a disc, a file name) shown to the user: its
// control characters must not act on a terminal nor fake lines in a list.
#pragma once

#include <QString>

namespace corvana::app {

// True for C0 and C1 control characters and DEL.
bool IsControlChar(QChar c);

// For terminals: control characters as backslash escapes ("\n", "\t", "\r",
// "\e", else "\xHH"); a backslash itself becomes "\\" so that the escaped form
// is unambiguous (unless escapeBackslash is false: messages, not names).
QString EscapeControls(const QString& text, bool escapeBackslash = true);

// For windows and messages shared by both front ends: every control character
// as a visible mark (the Unicode control pictures, "␛" for ESC, "␤" for a
// newline), other text unchanged.
QString MarkControls(const QString& text);

}  // namespace corvana::app
