#pragma once
// A card as a list of properties, every one kept as it came (groups,
// parameters, PHOTO blobs, X- properties), so that what the four fields do
// not show goes out again. Values are held as a 3.0 or 4.0 card writes them:
// escapes kept, UTF-8; a 2.1 card's quoted-printable and character set are
// decoded when it is read, and its bare types (TEL;CELL) become TYPE values.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

struct CardParameter {
    std::string name;                 // as written
    std::vector<std::string> values;  // without their quotes

    bool operator==(const CardParameter&) const = default;
};

struct CardProperty {
    std::string group;  // "item1" of "item1.TEL"; empty without one
    std::string name;   // as written
    std::vector<CardParameter> parameters;
    std::string value;  // as a 3.0/4.0 card writes it: escapes kept

    // Names are compared without regard to case; `upperName` is upper case.
    bool is(std::string_view upperName) const;
    const CardParameter* parameter(std::string_view upperName) const;
    CardParameter* parameter(std::string_view upperName);
    void removeParameter(std::string_view upperName);
    // One of the TYPE values is `type` (any case).
    bool hasType(std::string_view upperType) const;
    // Takes `type` out of every TYPE parameter; one left empty goes.
    void removeType(std::string_view upperType);

    bool operator==(const CardProperty&) const = default;
};

// As the reader ranks: PREF=n is n; a TYPE with "pref" in it ranks first;
// 0 when not marked. Lower is preferred.
int preferenceRank(const CardProperty& property);

struct Card {
    std::string version;                   // "2.1", "3.0", "4.0"; empty when the card names none
    std::vector<CardProperty> properties;  // all but BEGIN, END and VERSION

    const CardProperty* first(std::string_view upperName) const;
    bool operator==(const Card&) const = default;
};

// The card from BEGIN:VCARD to END:VCARD, folded or not, any line ends.
// Throws EDatabaseError "line N: ..." for text that is not one card.
Card parseCard(std::string_view text);

// Content lines unfolded, with the number of the line each began on: a line
// starting with a space or tab continues the one above; a quoted-printable
// value ending in '=' continues on the next line. Blank lines are passed.
// A line is borrowed from the text, or from the joined lines when it was
// folded, until the next call.
class ContentLines {
public:
    explicit ContentLines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line, std::size_t& number);
    std::size_t lastNumber() const { return number_; }

private:
    bool nextPhysical(std::string_view& line);

    std::string_view text_;
    std::string joined_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// A content line cut where parseCard cuts it, borrowing the line's text.
struct LineHead {
    std::string_view group;  // empty without one
    std::string_view name;   // trimmed
    bool hasParameters = false;
    std::string_view parameters;  // after the ';' that ends the name
    std::string_view value;
};

// False for a line without ':'.
bool splitContentLine(std::string_view line, LineHead& head);
// BEGIN:VCARD or END:VCARD.
bool isEdge(const LineHead& head, std::string_view upperName);
// The property of a line as parseCard reads it into a card of that version,
// replacing all `into` held. Throws "line N: ..." for a value it cannot read.
void readProperty(const LineHead& head, CardProperty& into, bool version21, std::size_t number);

// Text with \ , ; and line breaks escaped, as a value holds it.
std::string escapedText(std::string_view text);
// The raw components of a structured value (N, ADR, ORG), split at the
// semicolons that are not escaped; escapes stay.
std::vector<std::string_view> rawComponents(std::string_view value);

// Inline: names are compared for every line of every card an export writes.
inline bool equalsIgnoringCase(std::string_view a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != upper[i]) return false;
    }
    return true;
}

}  // namespace exchange
