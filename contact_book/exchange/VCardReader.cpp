#include "VCardReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "Card.h"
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
        start_ = pos_;
        end_ = end;
        pos_ = end;
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n' && (pos_ == end || text_[pos_ - 1] == '\r')) ++pos_;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }
    // Where the last line began, and where its text ended (before its break).
    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }
    bool peekIsContinuation() const { return pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'); }

private:
    // The first CR or LF from pos_ on, or the end.
    std::size_t lineEnd() const {
        const char* from = text_.data() + pos_;
        const std::size_t rest = text_.size() - pos_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', rest));
        const std::size_t upTo = lf ? static_cast<std::size_t>(lf - from) : rest;
        // Searches for a CR only before the LF already found, so the nearer of the two ends the
        // line and text beyond it is not scanned for a CR.
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', upTo));
        return pos_ + (cr ? static_cast<std::size_t>(cr - from) : upTo);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
    std::size_t start_ = 0, end_ = 0;
};

bool isEndLine(std::string_view physical) {
    static constexpr std::string_view kEnd = "END:VCARD";
    physical = trimmed(physical);
    return physical.size() == kEnd.size() && std::equal(physical.begin(), physical.end(), kEnd.begin(),
                                                        [](char a, char b) { return asciiUpper(a) == b; });
}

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
        start_ = lines_.start();
        line.assign(physical);
        quotedPrintable_.reset();
        for (;;) {
            if (lines_.peekIsContinuation()) {
                lines_.next(physical);
                line.append(physical.substr(1));
            } else if (!line.empty() && line.back() == '=' && quotedPrintable_.asks(line)) {
                if (!lines_.next(physical))
                    failAt(number,
                           "the quoted-printable value ends in '=', which carries it on to the next line, "
                           "but the file ends there: it is cut short.");
                if (isEndLine(physical))
                    failAt(number,
                           "the quoted-printable value ends in '=', which carries it on to the next line, "
                           "but the next line ends the card: the value is cut short.");
                line += '\n';  // the decoder drops "=\n" as the soft break it is
                line.append(physical);
            } else {
                break;
            }
        }
        return true;
    }
    std::size_t lastNumber() const { return lines_.number(); }
    // The last logical line's place in the text: where it began and ended.
    std::size_t start() const { return start_; }
    std::size_t end() const { return lines_.end(); }

private:
    std::size_t start_ = 0;
    LineSource lines_;
    QuotedPrintableScan quotedPrintable_;
};

// The lines of one card we keep. One is reused for every card of a file:
// lines are swapped in and out, so their buffers serve card after card.
struct CardParts {
    std::size_t firstLine = 0, textStart = 0;
    bool open = false;
    bool hasN = false, hasFn = false, hasUid = false;
    bool organisation = false;  // KIND:org or X-ABShowAs:COMPANY
    bool plain = true;          // only what madeOfItsFields looks at
    std::string n, fn, org, uid;
    // Entries beyond the counts are leftovers of earlier cards and must not be read.
    std::vector<VCardLine> addresses, phones;  // the first addressCount / phoneCount
    std::size_t addressCount = 0, phoneCount = 0;
    std::vector<std::string> parts;  // scratch for structured values
    std::string scratch;

    void begin(std::size_t line, std::size_t start) {
        firstLine = line;
        textStart = start;
        open = true;
        hasN = hasFn = hasUid = organisation = false;
        plain = true;
        org.clear();
        addressCount = phoneCount = 0;
    }

    // Buffers kept for the next card, but not one that held a huge field:
    // that memory goes back before the contact is stored.
    void dropHugeBuffers() {
        constexpr std::size_t kHuge = 1 << 20;
        const auto drop = [](std::string& text) {
            if (text.capacity() > kHuge) std::string().swap(text);
        };
        drop(n), drop(fn), drop(org), drop(uid), drop(scratch);
        for (std::string& part : parts) drop(part);
        for (VCardLine& line : addresses) drop(line.value);
        for (VCardLine& line : phones) drop(line.value);
    }
};

void keepLine(std::vector<VCardLine>& lines, std::size_t& count, VCardLine& parsed) {
    if (count == lines.size()) lines.emplace_back();
    // The caller gets an older entry back in `parsed`. That is fine because parseVCardLine sets
    // every field of it again before use.
    std::swap(lines[count++], parsed);
}

// The marked one with the best rank, else the first.
std::size_t preferredIndex(const std::vector<VCardLine>& lines, std::size_t count) {
    // Ranks 0, 3, 1 give index 2, and equal ranks keep the earlier line. With a count of 0 the
    // result is 0 as well, so callers check the count first.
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
    appendPhones(phones, text);
}

// A card of a company, not a person, names it whole as the last name: the
// organisation's name (ORG's first part; its units stay in the card), else
// the FN of a card marked as one.
void fillOrganisation(CardParts& card, ContactRecord& contact) {
    const std::size_t count = card.org.empty() ? 0 : structuredValue(card.org, ", ", card.parts);
    const std::string organisation = count ? std::string(trimmed(card.parts[0])) : std::string();
    const std::string fn = card.hasFn ? std::string(trimmed(unescapeText(card.fn))) : std::string();
    if (!organisation.empty() && (card.organisation || fn.empty() || fn == organisation))
        contact.lastname = organisation;
    else if (card.organisation && !fn.empty())
        contact.lastname = fn;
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
    if (contact.firstname.empty() && contact.lastname.empty()) fillOrganisation(card, contact);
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
    contact.uid.clear();
    if (card.hasUid) appendUnescaped(contact.uid, trimmed(card.uid));
}

// Whether a line may be part of a card made of its fields alone.
bool plainLine(const VCardLine& line, const CardParts& card) {
    const std::string_view name = line.name;
    if (!line.plain) return false;
    if (name == "N") return !card.hasN;
    if (name == "FN") return !card.hasFn;
    if (name == "UID") return !card.hasUid;
    return name == "VERSION" || name == "ADR" || name == "TEL";
}

// A card that holds nothing but what the four fields and the UID give,
// written as our own writer writes them: it is kept as those alone (no
// card text), which the export writes again as it was.
bool madeOfItsFields(const CardParts& card, const ContactRecord& c) {
    if (!card.plain || !card.hasN || !card.hasFn || card.addressCount > 1) return false;
    std::string full = c.firstname;
    if (!c.firstname.empty() && !c.lastname.empty()) full += ' ';
    full += c.lastname;
    if (card.n != escapedText(c.lastname) + ";" + escapedText(c.firstname) + ";;;" || card.fn != escapedText(full))
        return false;
    if (card.addressCount && card.addresses[0].value != ";;" + escapedText(c.address) + ";;;;") return false;
    for (std::size_t i = 0; i < card.phoneCount; ++i) {
        const std::string_view number = card.phones[i].value;
        if (number.empty() || number.find('\\') != std::string_view::npos ||
            number.find(", ") != std::string_view::npos)
            return false;
    }
    return true;
}

bool blank(const ContactRecord& c) {
    return c.firstname.empty() && c.lastname.empty() && c.address.empty() && c.phone.empty();
}

bool trimmedEqualsUpper(std::string_view text, std::string_view upper) {
    text = trimmed(text);
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) { return asciiUpper(a) == b; });
}

bool isCardEdge(const VCardLine& line, std::string_view name) {
    return std::string_view(line.name) == name && trimmedEqualsUpper(line.value, "VCARD");
}

bool isKept(std::string_view name) {
    for (const std::string_view kept : {"N", "FN", "ADR", "TEL", "ORG", "UID", "KIND", "X-ABSHOWAS"}) {
        if (name == kept) return true;
    }
    return false;
}

// A card 2.1 embeds as AGENT, on the lines after it (or after "AGENT:" on
// its own line): its lines are the outer card's, not a contact of their own.
class EmbeddedCards {
public:
    // Whether `line` belongs to an embedded card (the AGENT line itself too).
    bool skips(const VCardLine& line) {
        if (depth_) {
            depth_ += isCardEdge(line, "BEGIN") ? 1 : isCardEdge(line, "END") ? -1 : 0;
            return true;
        }
        const bool afterAgent = std::exchange(agentAbove_, false);
        if (afterAgent && isCardEdge(line, "BEGIN")) {
            depth_ = 1;
            return true;
        }
        if (line.name != "AGENT") return false;
        if (trimmedEqualsUpper(line.value, "BEGIN:VCARD"))
            depth_ = 1;
        else
            agentAbove_ = trimmed(line.value).empty();
        return true;
    }

private:
    int depth_ = 0;
    bool agentAbove_ = false;
};

}  // namespace

ReadSummary readVCard(std::string_view text, const ContactSink& sink, const std::string& encoding) {
    ReadSummary summary;
    text = withoutBom(text);
    LogicalLines lines(text);
    CardParts card;
    EmbeddedCards embedded;
    ValueEncoding values{encoding, {}};
    std::string line;
    std::size_t number = 0;
    VCardLine parsed;
    ContactRecord contact;
    while (lines.next(line, number)) {
        if (!parseVCardLine(line, parsed))
            failAt(number, card.open ? "a card line without ':'." : "BEGIN:VCARD expected; this is not a vCard file.");
        if (card.open && embedded.skips(parsed)) continue;
        if (isCardEdge(parsed, "BEGIN")) {
            if (card.open)
                failAt(number, "a card begins inside the card begun on line " + std::to_string(card.firstLine) + ".");
            card.begin(number, lines.start());
        } else if (!card.open) {
            failAt(number, "BEGIN:VCARD expected; this is not a vCard file.");
        } else if (isCardEdge(parsed, "END")) {
            fillContact(card, contact);
            card.open = false;
            if (blank(contact)) {
                ++summary.skipped;
                continue;
            }
            if (madeOfItsFields(card, contact))
                contact.card.clear();
            else
                contact.card.assign(text.substr(card.textStart, lines.end() - card.textStart));
            card.dropHugeBuffers();
            sink(std::move(contact));
            ++summary.contacts;
        } else if (card.plain = card.plain && plainLine(parsed, card); !isKept(parsed.name)) {
            continue;  // EMAIL, PHOTO, NOTE, ...: in the card, not in the fields
        } else if (decodeValue(parsed, number, values); parsed.name == "N" && !card.hasN) {
            std::swap(card.n, parsed.value);
            card.hasN = true;
        } else if (parsed.name == "FN" && !card.hasFn) {
            std::swap(card.fn, parsed.value);
            card.hasFn = true;
        } else if (parsed.name == "ADR") {
            keepLine(card.addresses, card.addressCount, parsed);
        } else if (parsed.name == "TEL") {
            keepLine(card.phones, card.phoneCount, parsed);
        } else if (parsed.name == "ORG" && card.org.empty()) {
            std::swap(card.org, parsed.value);
        } else if (parsed.name == "UID" && !card.hasUid) {
            std::swap(card.uid, parsed.value);
            card.hasUid = true;
        } else if (parsed.name == "KIND" || parsed.name == "X-ABSHOWAS") {
            card.organisation |= trimmedEqualsUpper(parsed.value, parsed.name == "KIND" ? "ORG" : "COMPANY");
        }
    }
    if (card.open)
        failAt(lines.lastNumber(),
               "the file ends inside the card begun on line " + std::to_string(card.firstLine) + ".");
    summary.encoding = values.used;
    return summary;
}
