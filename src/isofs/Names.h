// Names of the image: UTF-8 strings in the tree; ISO identifiers written as the
// stored bytes, Joliet identifiers as UTF-16 big-endian. Per-character rules
// count Unicode characters, not bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvana {

// Upper-cases ASCII a-z only; every other byte is kept.
std::string AsciiUpper(std::string_view text);

// Number of characters of a UTF-8 string (a byte that starts no valid
// sequence counts as one character).
std::size_t Utf8CharCount(std::string_view text);

// UTF-8 to UTF-16 code units (invalid bytes become U+FFFD, characters beyond
// the BMP become surrogate pairs).
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 back to UTF-8 (lone surrogates become U+FFFD).
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-16 code units of a UTF-8 string.
std::size_t Utf16Length(std::string_view text);

// At most 13 characters of the name, ASCII upper-cased, every character
// outside 21h..7Ah replaced by "_": the alternate 8.3 name made for folders
// and imported entries.
std::string MakeShortName(std::string_view name);

// Identifier bytes of directory records and path tables.
std::string IsoFileIdentifier(std::string_view shortName);             // ShortName + ";1"
std::string JolietIdentifier(std::string_view longName, bool isFile);  // UTF-16BE, ";1" for files
// The name (UTF-8) as its Joliet identifier spells it: forbidden characters
// as "_"; empty when it has none.
std::string JolietReplaced(std::string_view longName);

// Writes the Joliet identifier (Utf16Length + 2 for files, x 2 bytes) to out.
void PutJolietIdentifier(std::string_view longName, bool isFile, std::uint8_t* out);
bool IsAscii(std::string_view text);

// Lengths of records that carry a name.
std::size_t IsoRecordLength(std::size_t identifierBytes);        // 33 + n + pad when n even
std::size_t JolietRecordLength(std::size_t codeUnits);           // 34 + 2u
std::size_t PathTableRecordLength(std::size_t identifierBytes);  // 8 + n + pad when n odd

// Largest directory record any reader accepts.
inline constexpr std::size_t kMaxDirectoryRecord = 255;

}  // namespace corvana
