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

// Text with \ , ; and line breaks escaped, as a value holds it.
std::string escapedText(std::string_view text);
// The raw components of a structured value (N, ADR, ORG), split at the
// semicolons that are not escaped; escapes stay.
std::vector<std::string_view> rawComponents(std::string_view value);

bool equalsIgnoringCase(std::string_view a, std::string_view upper);

}  // namespace exchange
