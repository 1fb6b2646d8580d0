#include "VCardProperty.h"

#include <algorithm>
#include <cctype>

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
    for (std::size_t i = 0; i <= params.size(); ++i) {
        if (i < params.size() && params[i] == '"') {
            quoted = !quoted;
        } else if (i == params.size() || (params[i] == ';' && !quoted)) {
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

void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252's letters in 0x80..0x9F; the rest is ISO-8859-1.
constexpr unsigned short kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string fromSingleByte(std::string_view value, bool windows) {
    std::string out;
    out.reserve(value.size() * 2);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        appendUtf8(out, windows && byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
    }
    return out;
}

std::string toUtf8(std::string value, const std::string& charset, std::size_t line) {
    if (charset.empty() || charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII") {
        if (!isUtf8(value)) failAt(line, "the text is not UTF-8 and the line names no other character set.");
        return value;
    }
    if (charset == "ISO-8859-1" || charset == "LATIN1" || charset == "ISO_8859-1") return fromSingleByte(value, false);
    if (charset == "WINDOWS-1252" || charset == "CP1252") return fromSingleByte(value, true);
    failAt(line, "the character set " + charset + " is not supported; save the file as UTF-8.");
}

// PREF=n (4.0) keeps its rank; TYPE=pref (3.0) and a bare PREF (2.1) rank first.
int preferenceOf(std::string_view key, std::string_view value) {
    if (key == "PREF") {
        int rank = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') return 1;
            rank = std::min(rank * 10 + (c - '0'), 1000);
        }
        return std::max(rank, 1);
    }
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
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    out.name = upper(trimmed(name));
    out.preference = 0;
    out.quotedPrintable = false;
    out.uri = false;
    out.charset.clear();
    for (std::string_view param : splitParams(head.substr(nameEnd))) {
        const auto eq = param.find('=');
        const std::string key = upper(trimmed(param.substr(0, eq)));
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : trimmed(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (eq == std::string_view::npos) {  // 2.1's bare parameters: HOME, PREF, QUOTED-PRINTABLE
            out.quotedPrintable |= key == "QUOTED-PRINTABLE";
            if (key == "PREF") out.preference = 1;
            continue;
        }
        if (key == "ENCODING")
            out.quotedPrintable |= upper(value) == "QUOTED-PRINTABLE";
        else if (key == "CHARSET")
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

void decodeValue(VCardLine& line, std::size_t lineNumber) {
    if (line.quotedPrintable) line.value = decodeQuotedPrintable(line.value);
    line.value = toUtf8(std::move(line.value), line.charset, lineNumber);
}

// Undoes the escapes of one piece; separators were handled by the caller.
void appendUnescaped(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::size_t escape = std::min(value.find('\\', i), value.size());
        out.append(value, i, escape - i);  // the plain run up to it
        i = escape;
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
        const std::string_view item = value.substr(start, std::min(i, value.size()) - start);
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
