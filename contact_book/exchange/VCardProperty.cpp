#include "VCardProperty.h"

#include <algorithm>
#include <cctype>

#include "TextEncoding.h"
#include "TextLines.h"

namespace exchange {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

// Where the parameters end: the first ':' outside double quotes.
std::size_t valueColon(std::string_view line) {
    // A quoted parameter may hold a colon: in ADR;LABEL="a:b":x the one inside the quotes is
    // passed over and the next is returned. An unclosed quote hides every later colon, which gives
    // npos.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return std::string_view::npos;
}

std::vector<std::string_view> splitParams(std::string_view params) {
    std::vector<std::string_view> out;
    bool quoted = false;
    std::size_t start = 0;
    // Runs one step past the last character so that the end closes the final piece like a ';'
    // would, even inside an unclosed quote.
    for (std::size_t i = 0; i <= params.size(); ++i) {
        if (i < params.size() && params[i] == '"') {
            quoted = !quoted;
        } else if (i == params.size() || (params[i] == ';' && !quoted)) {
            // Empty pieces are dropped. The caller's text starts with the ';' after the name, so
            // ";TYPE=home;;PREF" gives just "TYPE=home" and "PREF".
            if (i > start) out.push_back(params.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string decodeQuotedPrintable(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '=') {
            out += value[i];
            continue;
        }
        if (i + 1 < value.size() && value[i + 1] == '\n') {  // soft break left by the joining
            ++i;
            continue;
        }
        // Both digits must lie inside the value before they are read. "=C3" gives 12 * 16 + 3 =
        // 195, the byte 0xC3; in "=4G" the second digit fails, so the '=' is kept and "4G" follows
        // as plain text.
        const int high = i + 2 < value.size() ? hexDigit(value[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(value[i + 2]) : -1;
        if (low < 0) {
            if (i + 1 < value.size())  // a stray '=' stays as written; a final one is a soft break
                out += '=';
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Whitespace and line breaks inside are skipped; decoding stops at '='.
std::string decodeBase64(std::string_view value) {
    std::string out;
    out.reserve(value.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (const char c : value) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+' || c == '-')
            digit = 62;
        else if (c == '/' || c == '_')
            digit = 63;
        else if (c == '=')
            break;
        if (digit < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(digit);
        if ((count += 6) >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// A line break written as =0D=0A (or a lone =0D) is the one line break of a
// field, as the dialogs store it.
void toLineFeeds(std::string& text) {
    if (text.find('\r') == std::string::npos) return;
    std::size_t to = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        text[to++] = text[i] == '\r' ? '\n' : text[i];
    }
    text.resize(to);
}

bool namesUtf8(const std::string& charset) {
    return charset.empty() || charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII" || charset == "ASCII";
}

std::string decodedToUtf8(std::string bytes, const std::string& charset, std::size_t line, ValueEncoding& encoding) {
    if (namesUtf8(charset) && isUtf8(bytes)) return bytes;
    if (namesUtf8(charset) && encoding.fallback.empty()) return fromWindows1252(bytes, encoding.used);
    const std::string& from = namesUtf8(charset) ? encoding.fallback : charset;
    std::size_t badAt = 0;
    auto text = convertedToUtf8(bytes, from, badAt);
    if (!text) failAt(line, "the character set " + charset + " is not supported; save the file as UTF-8.");
    if (badAt != std::string::npos) failAt(line, "the text is not in the character set " + from + ".");
    if (namesUtf8(charset)) encoding.used = from;
    return std::move(*text);
}

// PREF=n (4.0) keeps its rank; TYPE=pref (3.0) and a bare PREF (2.1) rank first.
int preferenceOf(std::string_view key, std::string_view value) {
    if (key == "PREF") {
        int rank = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') return 1;
            // The cap keeps a long run of digits from overflowing the int.
            rank = std::min(rank * 10 + (c - '0'), 1000);
        }
        // 0 means unmarked to the callers, so "PREF=0" and an empty "PREF=" both count as rank 1.
        return std::max(rank, 1);
    }
    // A search, not a comparison, since TYPE can hold a list such as "home,pref".
    if (key == "TYPE" && upper(value).find("PREF") != std::string::npos) return 1;
    return 0;
}

}  // namespace

bool QuotedPrintableScan::asks(std::string_view line) {
    static constexpr std::string_view kWord = "QUOTED-PRINTABLE";
    if (ended_) return asks_;
    std::size_t end = seen_;
    for (; end < line.size() && !ended_; ++end) {
        if (line[end] == '"')
            quoted_ = !quoted_;
        else if (line[end] == ':' && !quoted_)
            ended_ = true;
    }
    if (ended_) --end;
    // The word may straddle what was seen before and what is new.
    for (std::size_t at = seen_ >= kWord.size() ? seen_ - kWord.size() + 1 : 0; !asks_ && at + kWord.size() <= end;
         ++at) {
        asks_ = std::equal(kWord.begin(), kWord.end(), line.begin() + at,
                           [](char word, char c) { return word == asciiUpper(c); });
    }
    seen_ = end;
    return asks_;
}

bool parseVCardLine(std::string& line, VCardLine& out) {
    const std::size_t colon = valueColon(line);
    if (colon == std::string_view::npos) return false;
    const std::string_view head = std::string_view(line).substr(0, colon);
    const std::size_t nameEnd = std::min(head.find(';'), head.size());
    std::string_view name = head.substr(0, nameEnd);
    out.plain = nameEnd == head.size();
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
        name.remove_prefix(dot + 1);
        out.plain = false;
    }
    out.name = upper(trimmed(name));
    out.preference = 0;
    out.quotedPrintable = false;
    out.base64 = false;
    out.uri = false;
    out.charset.clear();
    for (std::string_view param : splitParams(head.substr(nameEnd))) {
        const auto eq = param.find('=');
        const std::string key = upper(trimmed(param.substr(0, eq)));
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : trimmed(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (eq == std::string_view::npos) {  // 2.1's bare parameters: HOME, PREF, QUOTED-PRINTABLE, BASE64
            out.quotedPrintable |= key == "QUOTED-PRINTABLE";
            out.base64 |= key == "BASE64";
            if (key == "PREF") out.preference = 1;
            continue;
        }
        if (key == "ENCODING") {
            out.quotedPrintable |= upper(value) == "QUOTED-PRINTABLE";
            out.base64 |= upper(value) == "B" || upper(value) == "BASE64";
        } else if (key == "CHARSET")
            out.charset = upper(value);
        else if (key == "VALUE")
            out.uri = upper(value) == "URI";
        else if (const int rank = preferenceOf(key, value); rank && (!out.preference || rank < out.preference))
            out.preference = rank;
    }
    out.value.swap(line);
    out.value.erase(0, colon + 1);
    return true;
}

void decodeValue(VCardLine& line, std::size_t lineNumber, ValueEncoding& encoding) {
    if (!line.quotedPrintable && !line.base64) {
        if (!isUtf8(line.value)) failAt(lineNumber, "the text is not UTF-8.");
        return;
    }
    std::string bytes = line.base64 ? decodeBase64(line.value) : decodeQuotedPrintable(line.value);
    line.value = decodedToUtf8(std::move(bytes), line.charset, lineNumber, encoding);
    if (line.quotedPrintable) toLineFeeds(line.value);
}

// Undoes the escapes of one piece; separators were handled by the caller.
void appendUnescaped(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::size_t escape = std::min(value.find('\\', i), value.size());
        out.append(value, i, escape - i);  // the plain run up to it
        i = escape;
        // Either no backslash was left and i is at the end, or the backslash is the last character
        // and is kept as it stands.
        if (i + 1 >= value.size()) {
            if (i < value.size()) out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 'n':
        case 'N': out += '\n'; break;
        case '\\':
        case ',':
        case ';':
        case ':': out += next; break;
        default:  // not an escape: kept as written
            out += '\\';
            out += next;
        }
    }
}

std::string unescapeText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    appendUnescaped(out, value);
    return out;
}

std::size_t structuredValue(std::string_view value, std::string_view listSeparator,
                            std::vector<std::string>& components) {
    std::size_t count = 0;
    std::string* joined = nullptr;
    const auto nextComponent = [&] {
        if (count == components.size()) components.emplace_back();
        joined = &components[count++];
        joined->clear();
    };
    nextComponent();
    // One pass: items end at an unescaped ',' or ';', components at ';'.
    std::size_t start = 0;
    for (std::size_t i = 0;;) {
        if (i < value.size() && value[i] == '\\') {
            i += 2;  // may step past the end after a final backslash
            continue;
        }
        const bool end = i >= value.size();
        if (!end && value[i] != ',' && value[i] != ';') {
            ++i;
            continue;
        }
        std::string_view item = value.substr(start, std::min(i, value.size()) - start);
        // "Main St 1, Flat 2": the space a writer put after the comma is not doubled.
        if (!joined->empty()) item.remove_prefix(std::min(item.find_first_not_of(" \t"), item.size()));
        if (!item.empty()) {
            if (!joined->empty()) *joined += listSeparator;
            appendUnescaped(*joined, item);
        }
        if (end) break;
        if (value[i] == ';') nextComponent();
        start = ++i;
    }
    return count;
}

}  // namespace exchange
