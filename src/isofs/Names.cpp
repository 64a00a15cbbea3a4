/*
 * Converts names between UTF-8 and UTF-16, counts their characters and UTF-16 units, and builds
 * ISO 9660 short names, Joliet identifiers and record lengths. Every decoding loop goes through
 * DecodeUtf8, which turns a malformed byte into U+FFFD and moves on by one byte. Because of this,
 * loops always advance, and counts agree across functions. The Joliet functions share JolietUnit,
 * so a replaced character takes exactly one unit and computed lengths stay valid.
 */
#include "isofs/Names.h"

namespace corvana {
namespace {

// Decodes one UTF-8 character at text[pos]; returns its byte length (1 for a
// byte that starts no valid sequence, with cp = U+FFFD).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp) {
    // The cast to unsigned char keeps the comparisons below correct where char is signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // len stays 0 for a continuation byte (80h–BFh) or a byte from F8h up, so it falls into the
    // U+FFFD case below.
    std::size_t len = 0;
    char32_t value = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        value = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        value = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        value = b0 & 0x07;
        min = 0x10000;
    }
    // A sequence cut off by the end of the text also yields one byte of U+FFFD, so the caller
    // resumes at the next byte.
    if (len == 0 || pos + len > text.size()) {
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // This rejects overlong forms (C0 80 decodes to 0, which is below min 80h), values past
    // U+10FFFF, and surrogate code points.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    cp = value;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::size_t Utf8CharCount(std::string_view text) {
    // For pure ASCII, the byte count is the character count.
    if (IsAscii(text)) return text.size();
    std::size_t count = 0;
    char32_t cp;
    // Each invalid byte counts as one character, because DecodeUtf8 returns 1 for it.
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += DecodeUtf8(text, pos, cp);
    return count;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        pos += DecodeUtf8(text, pos, cp);
        // Example: U+1F600 minus 10000h is F600h, which gives the high unit D800h+3Dh = D83Dh and
        // the low unit DC00h+200h = DE00h.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Only a well-formed high+low pair is joined; a lone surrogate of either kind becomes
        // U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::size_t Utf16Length(std::string_view text) {
    if (IsAscii(text)) return text.size();
    std::size_t units = 0;
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        pos += DecodeUtf8(text, pos, cp);
        // This counts the same units that Utf8ToUtf16 would produce, without building the string.
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string MakeShortName(std::string_view name) {
    std::string out;
    char32_t cp;
    std::size_t pos = 0;
    // Counts up to 13 characters, not bytes. Lowercase is raised, and anything outside 21h–7Ah
    // becomes '_'. Example: "my file.txt" becomes "MY_FILE.TXT".
    for (int count = 0; count < 13 && pos < name.size(); ++count) {
        pos += DecodeUtf8(name, pos, cp);
        if (cp >= 'a' && cp <= 'z') cp = cp - 'a' + 'A';
        out += (cp < 0x21 || cp > 0x7A) ? '_' : static_cast<char>(cp);
    }
    return out;
}

std::string IsoFileIdentifier(std::string_view shortName) {
    std::string id(shortName);
    id += ";1";
    return id;
}

// Joliet forbids control characters and * / : ; ? \ in names; a name from a
// local file system may hold them, and a reader would cut the name at its
// ";". One unit for one, so lengths stay as computed.
static char16_t JolietUnit(char16_t u) {
    const bool forbidden = u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == u'*' || u == u'/' || u == u':' || u == u';' ||
                           u == u'?' || u == u'\\';
    return forbidden ? u'_' : u;
}

void PutJolietIdentifier(std::string_view longName, bool isFile, std::uint8_t* out) {
    // Units are written big-endian, so out needs two bytes per UTF-16 unit, plus four for files.
    if (IsAscii(longName)) {
        for (char c : longName) {
            *out++ = 0;
            *out++ = static_cast<std::uint8_t>(JolietUnit(static_cast<unsigned char>(c)));
        }
    } else {
        for (char16_t u : Utf8ToUtf16(longName)) {
            u = JolietUnit(u);
            *out++ = static_cast<std::uint8_t>(u >> 8);
            *out++ = static_cast<std::uint8_t>(u & 0xFF);
        }
    }
    if (isFile) {
        // ";1" as two big-endian UTF-16 units.
        const std::uint8_t suffix[4] = {0, ';', 0, '1'};
        for (std::uint8_t b : suffix) *out++ = b;
    }
}

std::string JolietReplaced(std::string_view longName) {
    if (IsAscii(longName)) {
        // Most names: one pass over the bytes, nothing made.
        bool clean = true;
        for (char c : longName) clean &= JolietUnit(static_cast<unsigned char>(c)) == static_cast<unsigned char>(c);
        // An empty result means nothing was replaced, which includes an empty name.
        if (clean) return {};
    }
    bool any = false;
    std::u16string units = Utf8ToUtf16(longName);
    for (char16_t& u : units) {
        const char16_t replaced = JolietUnit(u);
        any |= replaced != u;
        u = replaced;
    }
    // Re-encoding also turns any invalid UTF-8 byte of the name into U+FFFD.
    return any ? Utf16ToUtf8(units) : std::string();
}

// Returns, as a string, the same bytes that PutJolietIdentifier writes.
std::string JolietIdentifier(std::string_view longName, bool isFile) {
    std::u16string units = Utf8ToUtf16(longName);
    for (char16_t& u : units) u = JolietUnit(u);
    if (isFile) units += u";1";
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

// 33 fixed bytes plus the identifier, with a pad byte when n is even so the record length stays
// even. Example: "README.TXT;1" (12 bytes) gives 46.
std::size_t IsoRecordLength(std::size_t n) { return 33 + n + (n % 2 == 0 ? 1 : 0); }
// 33 plus 2u is always odd, so one pad byte always follows. Example: 5 units give 44.
std::size_t JolietRecordLength(std::size_t u) { return 34 + 2 * u; }
// Pads an odd identifier to even length. Example: n=3 and n=4 both give 12.
std::size_t PathTableRecordLength(std::size_t n) { return 8 + n + (n % 2); }

}  // namespace corvana
