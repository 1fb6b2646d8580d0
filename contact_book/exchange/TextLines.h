#pragma once
// Small text helpers the readers share: the byte-order mark, UTF-8 checks and
// the line-numbered error every reader throws.
#include <cstddef>
#include <string>
#include <string_view>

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

inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace exchange
