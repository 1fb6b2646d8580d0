#pragma once
// Case folding helpers shared by the filter evaluator and the table's scan.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace filter {

// Simple case folding of one code point (itself when it has no folding).
char32_t foldCodePoint(char32_t cp);

// Appends the folded form of utf8 to out; each invalid byte becomes U+FFFD.
void appendFolded(std::string& out, std::string_view utf8);

bool isAscii(std::string_view text);

// Whether folding utf8 only lowers its ASCII capitals: every other sequence
// is valid UTF-8 and folds to itself.
bool foldsLikeAscii(std::string_view utf8);

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Keywords and names of settings: ASCII capitals lowered, the rest as is.
inline std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

}  // namespace filter
