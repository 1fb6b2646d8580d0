#include "VCardReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "TextLines.h"
#include "VCardProperty.h"

using namespace exchange;

namespace {

// Physical lines with their numbers; CRLF, LF and a lone CR all end one.
class LineSource {
public:
    explicit LineSource(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const std::size_t end = lineEnd();
        line = text_.substr(pos_, end - pos_);
        pos_ = end;
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n' && (pos_ == end || text_[pos_ - 1] == '\r')) ++pos_;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }
    bool peekIsContinuation() const { return pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'); }

private:
    // The first CR or LF from pos_ on, or the end.
    std::size_t lineEnd() const {
        const char* from = text_.data() + pos_;
        const std::size_t rest = text_.size() - pos_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', rest));
        const std::size_t upTo = lf ? static_cast<std::size_t>(lf - from) : rest;
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', upTo));
        return pos_ + (cr ? static_cast<std::size_t>(cr - from) : upTo);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// Content lines unfolded: a line starting with a space or tab continues the
// one above; a quoted-printable value ending in '=' continues on the next.
class LogicalLines {
public:
    explicit LogicalLines(std::string_view text) : lines_(text) {}

    bool next(std::string& line, std::size_t& number) {
        std::string_view physical;
        do {
            if (!lines_.next(physical)) return false;
        } while (trimmed(physical).empty());
        number = lines_.number();
        line.assign(physical);
        quotedPrintable_.reset();
        for (;;) {
            if (lines_.peekIsContinuation()) {
                lines_.next(physical);
                line.append(physical.substr(1));
            } else if (!line.empty() && line.back() == '=' && quotedPrintable_.asks(line)) {
                if (!lines_.next(physical)) break;
                line += '\n';  // the decoder drops "=\n" as the soft break it is
                line.append(physical);
            } else {
                break;
            }
        }
        return true;
    }
    std::size_t lastNumber() const { return lines_.number(); }

private:
    LineSource lines_;
    QuotedPrintableScan quotedPrintable_;
};

// The lines of one card we keep. One is reused for every card of a file:
// lines are swapped in and out, so their buffers serve card after card.
struct CardParts {
    std::size_t firstLine = 0;
    bool open = false;
    bool hasN = false, hasFn = false;
    std::string n, fn;
    std::vector<VCardLine> addresses, phones;  // the first addressCount / phoneCount
    std::size_t addressCount = 0, phoneCount = 0;
    std::vector<std::string> parts;  // scratch for structured values
    std::string scratch;

    void begin(std::size_t line) {
        firstLine = line;
        open = true;
        hasN = hasFn = false;
        addressCount = phoneCount = 0;
    }
    bool empty() const { return !hasN && !hasFn && !addressCount && !phoneCount; }

    // Buffers kept for the next card, but not one that held a huge field:
    // that memory goes back before the contact is stored.
    void dropHugeBuffers() {
        constexpr std::size_t kHuge = 1 << 20;
        const auto drop = [](std::string& text) {
            if (text.capacity() > kHuge) std::string().swap(text);
        };
        drop(n), drop(fn), drop(scratch);
        for (std::string& part : parts) drop(part);
        for (VCardLine& line : addresses) drop(line.value);
        for (VCardLine& line : phones) drop(line.value);
    }
};

void keepLine(std::vector<VCardLine>& lines, std::size_t& count, VCardLine& parsed) {
    if (count == lines.size()) lines.emplace_back();
    std::swap(lines[count++], parsed);
}

// The marked one with the best rank, else the first.
std::size_t preferredIndex(const std::vector<VCardLine>& lines, std::size_t count) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const int rank = lines[i].preference;
        if (rank && (!lines[best].preference || rank < lines[best].preference)) best = i;
    }
    return best;
}

// Parts keep their text as written (an address of our own is one part).
void appendJoined(std::string& out, std::string_view part, std::string_view separator) {
    if (part.empty()) return;
    if (!out.empty()) out += separator;
    out += part;
}

// Street first, then town and postcode, then country, as an envelope reads.
void appendEnvelopeLine(std::string& line, const std::string& adr, CardParts& card) {
    const std::size_t count = structuredValue(adr, ", ", card.parts);
    const auto part = [&](std::size_t i) { return i < count ? std::string_view(card.parts[i]) : std::string_view{}; };
    std::string& regionPostcode = card.scratch;
    regionPostcode.clear();
    appendJoined(regionPostcode, trimmed(part(4)), " ");
    appendJoined(regionPostcode, trimmed(part(5)), " ");
    // An address of our own is one street part: moved, not copied.
    if (count == 7 && line.empty() && regionPostcode.empty() &&
        part(0).empty() + part(1).empty() + part(2).empty() + part(3).empty() + part(6).empty() == 4) {
        for (const std::size_t only : {2, 1, 0, 3, 6}) {
            if (!card.parts[only].empty()) return std::swap(line, card.parts[only]);
        }
    }
    for (std::string_view piece : {part(2), part(1), part(0), part(3), std::string_view(regionPostcode), part(6)})
        appendJoined(line, piece, ", ");
}

void appendPhone(std::string& phones, const VCardLine& line, std::string& scratch) {
    scratch.clear();
    appendUnescaped(scratch, line.value);
    std::string_view text = scratch;
    if (line.uri && (text.starts_with("tel:") || text.starts_with("TEL:"))) text.remove_prefix(4);
    appendJoined(phones, text, ", ");
}

// Into the caller's record, whose buffers serve card after card.
void fillContact(CardParts& card, ContactRecord& contact) {
    contact.firstname.clear();
    contact.lastname.clear();
    contact.address.clear();
    contact.phone.clear();
    if (card.hasN) {
        const std::size_t count = structuredValue(card.n, " ", card.parts);
        std::swap(contact.lastname, card.parts[0]);  // the scratch takes the emptied buffers
        if (count > 1) std::swap(contact.firstname, card.parts[1]);
    }
    if (contact.firstname.empty() && contact.lastname.empty() && card.hasFn)
        splitFullName(unescapeText(card.fn), contact.firstname, contact.lastname);
    if (card.addressCount)
        appendEnvelopeLine(contact.address, card.addresses[preferredIndex(card.addresses, card.addressCount)].value,
                           card);
    if (card.phoneCount) {
        const std::size_t first = preferredIndex(card.phones, card.phoneCount);
        appendPhone(contact.phone, card.phones[first], card.scratch);
        for (std::size_t i = 0; i < card.phoneCount; ++i) {
            if (i != first) appendPhone(contact.phone, card.phones[i], card.scratch);
        }
    }
}

bool isCardEdge(const VCardLine& line, std::string_view name) {
    if (std::string_view(line.name) != name) return false;
    const std::string_view value = trimmed(line.value);
    static constexpr std::string_view kVCard = "VCARD";
    return value.size() == kVCard.size() &&
           std::equal(value.begin(), value.end(), kVCard.begin(), [](char a, char b) { return asciiUpper(a) == b; });
}

bool isKept(std::string_view name) { return name == "N" || name == "FN" || name == "ADR" || name == "TEL"; }

}  // namespace

ReadSummary readVCard(std::string_view text, const ContactSink& sink) {
    ReadSummary summary;
    LogicalLines lines(withoutBom(text));
    CardParts card;
    std::string line;
    std::size_t number = 0;
    VCardLine parsed;
    ContactRecord contact;
    while (lines.next(line, number)) {
        if (!parseVCardLine(line, parsed))
            failAt(number, card.open ? "a card line without ':'." : "BEGIN:VCARD expected; this is not a vCard file.");
        if (isCardEdge(parsed, "BEGIN")) {
            if (card.open)
                failAt(number, "a card begins inside the card begun on line " + std::to_string(card.firstLine) + ".");
            card.begin(number);
        } else if (!card.open) {
            failAt(number, "BEGIN:VCARD expected; this is not a vCard file.");
        } else if (isCardEdge(parsed, "END")) {
            if (card.empty()) {
                ++summary.skipped;
            } else {
                fillContact(card, contact);
                card.dropHugeBuffers();
                sink(std::move(contact));
                ++summary.contacts;
            }
            card.open = false;
        } else if (!isKept(parsed.name)) {
            continue;  // EMAIL, PHOTO, NOTE, ...: not kept
        } else if (decodeValue(parsed, number); parsed.name == "N" && !card.hasN) {
            std::swap(card.n, parsed.value);
            card.hasN = true;
        } else if (parsed.name == "FN" && !card.hasFn) {
            std::swap(card.fn, parsed.value);
            card.hasFn = true;
        } else if (parsed.name == "ADR") {
            keepLine(card.addresses, card.addressCount, parsed);
        } else if (parsed.name == "TEL") {
            keepLine(card.phones, card.phoneCount, parsed);
        }
    }
    if (card.open)
        failAt(lines.lastNumber(),
               "the file ends inside the card begun on line " + std::to_string(card.firstLine) + ".");
    return summary;
}
