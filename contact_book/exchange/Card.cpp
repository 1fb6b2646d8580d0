#include "Card.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "DataError.h"
#include "TextLines.h"
#include "VCardProperty.h"

namespace exchange {
namespace {

// Calls piece() with each stretch of `text` between the `separator`s
// outside double quotes.
template <typename Piece>
void forEachOutsideQuotes(std::string_view text, char separator, Piece piece) {
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == separator && !quoted)
            piece(text.substr(start, i - start)), start = i + 1;
    }
    piece(text.substr(start));
}

std::string_view unquoted(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// What a line says of its value's transport, taken out of its parameters.
struct Transport {
    bool quotedPrintable = false;
    std::string charset;
};

// A parameter as the card keeps it; 2.1's bare words become TYPE values, and
// the transport parameters (decoded here) go.
void addParameter(CardProperty& property, std::string_view text, Transport& transport) {
    const auto eq = text.find('=');
    const std::string_view name = trimmed(text.substr(0, eq));
    if (name.empty()) return;
    if (eq == std::string_view::npos) {
        if (equalsIgnoringCase(name, "QUOTED-PRINTABLE")) {
            transport.quotedPrintable = true;
        } else if (equalsIgnoringCase(name, "BASE64")) {
            property.parameters.push_back({"ENCODING", {"BASE64"}});
        } else if (!equalsIgnoringCase(name, "8BIT") && !equalsIgnoringCase(name, "7BIT")) {
            if (CardParameter* type = property.parameter("TYPE"))
                type->values.push_back(lower(name));
            else
                property.parameters.push_back({"TYPE", {lower(name)}});
        }
        return;
    }
    const std::string_view value = unquoted(text.substr(eq + 1));
    if (equalsIgnoringCase(name, "CHARSET")) {
        transport.charset.assign(value);
        for (char& c : transport.charset) c = asciiUpper(c);
        return;
    }
    if (equalsIgnoringCase(name, "ENCODING")) {
        if (equalsIgnoringCase(value, "QUOTED-PRINTABLE")) transport.quotedPrintable = true;
        if (equalsIgnoringCase(value, "QUOTED-PRINTABLE") || equalsIgnoringCase(value, "8BIT") ||
            equalsIgnoringCase(value, "7BIT"))
            return;
    }
    CardParameter parameter{std::string(name), {}};
    forEachOutsideQuotes(text.substr(eq + 1), ',',
                         [&](std::string_view item) { parameter.values.emplace_back(unquoted(item)); });
    property.parameters.push_back(std::move(parameter));
}

// Real line breaks (from quoted-printable) become the \n escape.
std::string escapedBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// 2.1 knows no lists: its commas are text.
std::string escapedCommas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else {
            if (text[i] == ',') out += '\\';
            out += text[i];
        }
    }
    return out;
}

bool isBase64(const CardProperty& property) {
    const CardParameter* encoding = property.parameter("ENCODING");
    return encoding && !encoding->values.empty() &&
           (equalsIgnoringCase(encoding->values[0], "B") || equalsIgnoringCase(encoding->values[0], "BASE64"));
}

void decode(CardProperty& property, const Transport& transport, bool version21, std::size_t number) {
    if (isBase64(property)) {  // folded blobs may keep the folds' indents
        std::erase_if(property.value, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        return;
    }
    if (transport.quotedPrintable || !transport.charset.empty()) {
        VCardLine line;
        line.value = std::move(property.value);
        line.quotedPrintable = transport.quotedPrintable;
        line.charset = transport.charset;
        const std::string raw = line.value;
        ValueEncoding encoding;  // the stored text is UTF-8 already; bytes it encodes may not be
        try {
            decodeValue(line, number, encoding);
        } catch (const EDatabaseError&) {
            // Only the four fields' properties must be text the reader took;
            // elsewhere bytes in no known set are kept as Windows-1252.
            if (property.is("N") || property.is("FN") || property.is("ADR") || property.is("TEL")) throw;
            line.value = raw;
            line.charset = "WINDOWS-1252";
            decodeValue(line, number, encoding);
        }
        property.value = escapedBreaks(line.value);
    }
    if (version21) property.value = escapedCommas(property.value);
}

}  // namespace

bool CardProperty::is(std::string_view upperName) const { return equalsIgnoringCase(name, upperName); }

const CardParameter* CardProperty::parameter(std::string_view upperName) const {
    for (const CardParameter& p : parameters)
        if (equalsIgnoringCase(p.name, upperName)) return &p;
    return nullptr;
}

CardParameter* CardProperty::parameter(std::string_view upperName) {
    return const_cast<CardParameter*>(std::as_const(*this).parameter(upperName));
}

void CardProperty::removeParameter(std::string_view upperName) {
    std::erase_if(parameters, [&](const CardParameter& p) { return equalsIgnoringCase(p.name, upperName); });
}

bool CardProperty::hasType(std::string_view upperType) const {
    for (const CardParameter& p : parameters) {
        if (!equalsIgnoringCase(p.name, "TYPE")) continue;
        for (const std::string& v : p.values)
            if (equalsIgnoringCase(v, upperType)) return true;
    }
    return false;
}

int preferenceRank(const CardProperty& property) {
    int best = 0;
    const auto take = [&](int rank) {
        if (rank && (!best || rank < best)) best = rank;
    };
    for (const CardParameter& p : property.parameters) {
        for (const std::string& v : p.values) {
            if (equalsIgnoringCase(p.name, "PREF")) {
                int rank = 0;
                bool digits = true;
                for (const char c : v) {
                    if (c < '0' || c > '9')
                        digits = false;
                    else
                        rank = std::min(rank * 10 + (c - '0'), 1000);
                }
                take(digits ? std::max(rank, 1) : 1);
            } else if (equalsIgnoringCase(p.name, "TYPE")) {
                std::string upper = v;
                for (char& c : upper) c = asciiUpper(c);
                if (upper.find("PREF") != std::string::npos) take(1);
            }
        }
    }
    return best;
}

void CardProperty::removeType(std::string_view upperType) {
    for (CardParameter& p : parameters)
        if (equalsIgnoringCase(p.name, "TYPE"))
            std::erase_if(p.values, [&](const std::string& v) { return equalsIgnoringCase(v, upperType); });
    std::erase_if(parameters,
                  [](const CardParameter& p) { return equalsIgnoringCase(p.name, "TYPE") && p.values.empty(); });
}

const CardProperty* Card::first(std::string_view upperName) const {
    for (const CardProperty& p : properties)
        if (p.is(upperName)) return &p;
    return nullptr;
}

bool ContentLines::next(std::string_view& line, std::size_t& number) {
    std::string_view physical;
    do {
        if (!nextPhysical(physical)) return false;
    } while (trimmed(physical).empty());
    number = number_;
    line = physical;
    bool joined = false;
    QuotedPrintableScan quoted;
    for (;;) {
        const bool folded = pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t');
        const bool softBreak =
            !folded && !line.empty() && line.back() == '=' && pos_ < text_.size() && quoted.asks(line);
        if (!folded && !softBreak) return true;
        if (!joined) joined_.assign(line), joined = true;
        nextPhysical(physical);
        if (folded) {
            joined_.append(physical.substr(1));
        } else {
            joined_ += '\n';  // the decoder drops "=\n" as the soft break it is
            joined_.append(physical);
        }
        line = joined_;
    }
}

bool ContentLines::nextPhysical(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::string_view rest = text_.substr(pos_);
    std::size_t length = rest.size();
    if (const void* lf = std::memchr(rest.data(), '\n', rest.size()))
        length = static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data());
    if (const void* cr = std::memchr(rest.data(), '\r', length))
        length = static_cast<std::size_t>(static_cast<const char*>(cr) - rest.data());
    line = rest.substr(0, length);
    const std::size_t end = pos_ + length;
    pos_ = end;
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n' && (pos_ == end || text_[pos_ - 1] == '\r')) ++pos_;
    ++number_;
    return true;
}

bool splitContentLine(std::string_view line, LineHead& head) {
    // One look at each byte up to the value: the first ';' and ':' outside quotes.
    std::size_t colon = std::string_view::npos, semicolon = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size() && colon == std::string_view::npos; ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ';' && !quoted && semicolon == std::string_view::npos)
            semicolon = i;
        else if (line[i] == ':' && !quoted)
            colon = i;
    }
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    head.hasParameters = semicolon != std::string_view::npos;
    head.parameters = head.hasParameters ? name.substr(semicolon + 1) : std::string_view{};
    name = trimmed(name.substr(0, semicolon));
    head.group = {};
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
        head.group = name.substr(0, dot);
        name.remove_prefix(dot + 1);
    }
    head.name = name;
    head.value = line.substr(colon + 1);
    return true;
}

bool isEdge(const LineHead& head, std::string_view upperName) {
    return head.group.empty() && equalsIgnoringCase(head.name, upperName) &&
           equalsIgnoringCase(trimmed(head.value), "VCARD");
}

void readProperty(const LineHead& head, CardProperty& into, bool version21, std::size_t number) {
    into.group.assign(head.group);
    into.name.assign(head.name);
    into.value.assign(head.value);
    into.parameters.clear();
    Transport transport;
    if (head.hasParameters)
        forEachOutsideQuotes(head.parameters, ';', [&](std::string_view text) { addParameter(into, text, transport); });
    decode(into, transport, version21, number);
}

Card parseCard(std::string_view text) {
    ContentLines lines(withoutBom(text));
    Card card;
    std::string_view line;
    std::size_t number = 0;
    bool begun = false;
    LineHead head;
    while (lines.next(line, number)) {
        if (!splitContentLine(line, head)) failAt(number, begun ? "a card line without ':'." : "BEGIN:VCARD expected.");
        if (!begun) {
            if (!isEdge(head, "BEGIN")) failAt(number, "BEGIN:VCARD expected.");
            begun = true;
            continue;
        }
        if (isEdge(head, "BEGIN")) failAt(number, "a card begins inside this card.");
        if (isEdge(head, "END")) return card;
        if (equalsIgnoringCase(head.name, "VERSION")) {
            card.version.assign(trimmed(head.value));
            continue;
        }
        readProperty(head, card.properties.emplace_back(), card.version == "2.1", number);
    }
    failAt(lines.lastNumber(), begun ? "the card ends without END:VCARD." : "BEGIN:VCARD expected.");
}

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string_view> rawComponents(std::string_view value) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            ++i;
        else if (value[i] == ';')
            parts.push_back(value.substr(start, i - start)), start = i + 1;
    }
    parts.push_back(value.substr(std::min(start, value.size())));
    return parts;
}

}  // namespace exchange
