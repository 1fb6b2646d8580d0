#pragma once
// Small text helpers the readers share: the byte-order mark, UTF-8 checks and
// the line-numbered error every reader throws.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DataError.h"

namespace exchange {

// The text after a UTF-8 byte-order mark, if it has one.
std::string_view withoutBom(std::string_view text);

bool isUtf8(std::string_view text);
// The bytes of the UTF-8 letter the text starts with; 0 when it starts with
// none.
std::size_t utf8LetterLength(std::string_view text);
// The same, and 0 for a control character other than tab, CR and LF (and
// DEL): what other programs' readers refuse or drop.
std::size_t cleanLetterLength(std::string_view text);

// "line N: what"; the caller puts the file's name in front.
[[noreturn]] void failAt(std::size_t line, const std::string& what);

// Cuts a name at its last space: "Anna Maria Berg" is Anna Maria, Berg.
void splitFullName(std::string_view full, std::string& first, std::string& last);

std::string_view trimmed(std::string_view text);

// Appends `part` trimmed, after `separator` unless `out` is empty; nothing
// for a blank part.
void appendPart(std::string& out, std::string_view part, std::string_view separator);
// Phones as one text, after ", " unless `out` is empty: a number as it is
// written; several in one value, written "a ::: b" by some address books,
// as "a, b".
void appendPhones(std::string& out, std::string_view value);
// The numbers of a phone field, split at the ", " that joins them. A field
// that would give an empty number (", " at an end, or twice in a row) is one
// number as it stands, so that it reads back as it was.
std::vector<std::string_view> phoneNumbers(std::string_view field);

// Whether a spreadsheet would take a CSV cell for a formula: it begins with
// '=', '@', a tab or a CR, or with '+' or '-' and then anything but a digit,
// a space or '(' ("+49 30 ...", "-0042" are numbers). An apostrophe in front
// of such a text is ours too, so that it is kept through a round trip.
bool needsFormulaGuard(std::string_view cell);

inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace exchange
