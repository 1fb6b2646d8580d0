#include "TextLines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace exchange {

std::string_view withoutBom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::size_t utf8LetterLength(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (n == 0) return 0;
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::size_t cleanLetterLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return 0;
    return utf8LetterLength(text);
}

bool isUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Mostly ASCII: eight bytes at a time while none has its high bit.
        std::uint64_t word;
        if (n - i >= 8 && (std::memcpy(&word, s + i, 8), !(word & 0x8080808080808080ull))) {
            i += 8;
            continue;
        }
        const std::size_t len = utf8LetterLength(text.substr(i));
        if (!len) return false;
        i += len;
    }
    return true;
}

void failAt(std::size_t line, const std::string& what) {
    throw EDatabaseError("line " + std::to_string(line) + ": " + what);
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

void appendPart(std::string& out, std::string_view part, std::string_view separator) {
    part = trimmed(part);
    if (part.empty()) return;
    if (!out.empty()) out += separator;
    out += part;
}

void appendPhones(std::string& out, std::string_view value) {
    static constexpr std::string_view kListed = ":::";
    if (value.find(kListed) == std::string_view::npos) {  // one number, kept as written
        if (value.empty()) return;
        if (!out.empty()) out += ", ";
        out += value;
        return;
    }
    for (auto at = value.find(kListed); at != std::string_view::npos; at = value.find(kListed)) {
        appendPart(out, value.substr(0, at), ", ");
        value.remove_prefix(at + kListed.size());
    }
    appendPart(out, value, ", ");
}

bool needsFormulaGuard(std::string_view cell) {
    while (cell.starts_with('\'')) cell.remove_prefix(1);
    if (cell.empty()) return false;
    switch (cell.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r': return true;
    case '+':
    case '-':
        return cell.size() > 1 &&
               !(std::isdigit(static_cast<unsigned char>(cell[1])) || cell[1] == ' ' || cell[1] == '(');
    default: return false;
    }
}

// The last space divides: "Ana Maria Silva" gives "Ana Maria" and "Silva". A single word becomes
// the first name, and empty text clears both.
void splitFullName(std::string_view full, std::string& first, std::string& last) {
    full = trimmed(full);
    const auto space = full.find_last_of(' ');
    if (space == std::string_view::npos) {
        first = full;
        last.clear();
        return;
    }
    first = trimmed(full.substr(0, space));
    last = full.substr(space + 1);
}

std::vector<std::string_view> phoneNumbers(std::string_view field) {
    std::vector<std::string_view> numbers;
    for (std::size_t start = 0; start < field.size();) {
        const std::size_t end = std::min(field.find(", ", start), field.size());
        if (end == start || end + 2 == field.size()) return {field};
        numbers.push_back(field.substr(start, end - start));
        start = end == field.size() ? end : end + 2;
    }
    return numbers;
}

}  // namespace exchange
