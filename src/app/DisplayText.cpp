/*
 * Makes control characters in outside text harmless to print, in two ways that share one test.
 * EscapeControls writes backslash escapes for a terminal. MarkControls swaps each control for a
 * single visible symbol, so the text keeps its length in characters.
 */
#include "app/DisplayText.h"

namespace corvana::app {

bool IsControlChar(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString EscapeControls(const QString& text, bool escapeBackslash) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is tested before the control test, so with escapeBackslash false it falls
        // through unchanged as an ordinary character.
        if (u == '\\' && escapeBackslash) {
            out.append(QStringLiteral("\\\\"));
        } else if (!IsControlChar(c)) {
            out.append(c);
        } else if (u == '\n') {
            out.append(QStringLiteral("\\n"));
        } else if (u == '\t') {
            out.append(QStringLiteral("\\t"));
        } else if (u == '\r') {
            out.append(QStringLiteral("\\r"));
        } else if (u == 0x1B) {
            out.append(QStringLiteral("\\e"));
        } else {
            // Any other control gets two zero-padded hex digits: BEL 0x07 becomes "\x07", and C1
            // 0x85 becomes "\x85".
            out.append(QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0')));
        }
    }
    return out;
}

QString MarkControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out.append(QChar(0x2424));  // SYMBOL FOR NEWLINE
        else if (u < 0x20)
            out.append(QChar(char16_t(0x2400 + u)));
        else if (u == 0x7F)
            out.append(QChar(0x2421));
        else if (IsControlChar(c))
            out.append(QChar(0xFFFD));  // C1: no picture of its own
        else
            out.append(c);
    }
    return out;
}

}  // namespace corvana::app
