#include "CardFields.h"

#include <algorithm>
#include <optional>

#include "TextLines.h"
#include "VCardProperty.h"

namespace exchange {
namespace {

// Indices of the properties named so, in card order.
std::vector<std::size_t> indicesOf(const Card& card, std::string_view upperName) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < card.properties.size(); ++i)
        if (card.properties[i].is(upperName)) out.push_back(i);
    return out;
}

// The marked one with the best rank, else the first: a place in `indices`.
std::size_t preferredOf(const Card& card, const std::vector<std::size_t>& indices) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const int rank = preferenceRank(card.properties[indices[i]]);
        const int bestRank = preferenceRank(card.properties[indices[best]]);
        if (rank && (!bestRank || rank < bestRank)) best = i;
    }
    return best;
}

void appendJoined(std::string& out, std::string_view part, std::string_view separator) {
    if (part.empty()) return;
    if (!out.empty()) out += separator;
    out += part;
}

// Street first, then town and postcode, then country, as an envelope reads.
std::string envelopeLine(std::string_view adr) {
    thread_local std::vector<std::string> parts;  // reused: an export asks for every card
    const std::size_t count = structuredValue(adr, ", ", parts);
    const auto part = [&](std::size_t i) { return i < count ? std::string_view(parts[i]) : std::string_view{}; };
    std::string regionPostcode, line;
    appendJoined(regionPostcode, trimmed(part(4)), " ");
    appendJoined(regionPostcode, trimmed(part(5)), " ");
    for (std::string_view piece : {part(2), part(1), part(0), part(3), std::string_view(regionPostcode), part(6)})
        appendJoined(line, piece, ", ");
    return line;
}

std::string phoneText(const CardProperty& tel) {
    std::string text = unescapeText(tel.value);
    const CardParameter* value = tel.parameter("VALUE");
    const bool uri = value && !value->values.empty() && equalsIgnoringCase(value->values[0], "URI");
    if (uri && (text.starts_with("tel:") || text.starts_with("TEL:"))) text.erase(0, 4);
    return text;
}

std::string organisationOf(const Card& card) {
    const CardProperty* org = card.first("ORG");
    if (!org) return {};
    thread_local std::vector<std::string> parts;
    structuredValue(org->value, ", ", parts);
    return std::string(trimmed(parts[0]));
}

struct Shown {
    ContactRecord fields;
    bool organisation = false;  // the last name is the ORG's
};

Shown shownOf(const Card& card) {
    Shown shown;
    ContactRecord& f = shown.fields;
    if (const CardProperty* n = card.first("N")) {
        thread_local std::vector<std::string> parts;
        const std::size_t count = structuredValue(n->value, " ", parts);
        f.lastname = parts[0];
        if (count > 1) f.firstname = parts[1];
    }
    if (f.firstname.empty() && f.lastname.empty()) {  // no person in N: FN or the organisation
        const CardProperty* fn = card.first("FN");
        const std::string fullName = fn ? unescapeText(fn->value) : std::string();
        const std::string organisation = organisationOf(card);
        const CardProperty* kind = card.first("KIND");
        const CardProperty* showAs = card.first("X-ABSHOWAS");
        const bool markedOrganisation = (kind && equalsIgnoringCase(trimmed(kind->value), "ORG")) ||
                                        (showAs && equalsIgnoringCase(trimmed(showAs->value), "COMPANY"));
        if (!organisation.empty() &&
            (markedOrganisation || trimmed(fullName).empty() || trimmed(fullName) == organisation)) {
            f.lastname = organisation;
            shown.organisation = true;
        } else if (markedOrganisation && !trimmed(fullName).empty()) {
            f.lastname = std::string(trimmed(fullName));  // a company's name is never split
            shown.organisation = true;
        } else if (fn) {
            splitFullName(fullName, f.firstname, f.lastname);
        }
    }
    if (const auto adrs = indicesOf(card, "ADR"); !adrs.empty())
        f.address = envelopeLine(card.properties[adrs[preferredOf(card, adrs)]].value);
    const auto tels = indicesOf(card, "TEL");
    if (!tels.empty()) {
        const std::size_t first = preferredOf(card, tels);
        appendJoined(f.phone, phoneText(card.properties[tels[first]]), ", ");
        for (std::size_t i = 0; i < tels.size(); ++i)
            if (i != first) appendJoined(f.phone, phoneText(card.properties[tels[i]]), ", ");
    }
    return shown;
}

CardProperty plain(std::string name, std::string value) { return {{}, std::move(name), {}, std::move(value)}; }

std::string joinedComponents(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ';';
        out += parts[i];
    }
    return out;
}

// The components of a structured value with the first ones replaced.
std::string withComponents(std::string_view value, std::vector<std::string> first, std::size_t atLeast) {
    const std::vector<std::string_view> old = rawComponents(value);
    for (std::size_t i = first.size(); i < std::max(old.size(), atLeast); ++i)
        first.emplace_back(i < old.size() ? old[i] : std::string_view{});
    return joinedComponents(first);
}

void applyName(Card& card, const ContactView& f, bool organisation) {
    auto& props = card.properties;
    const auto at = [&](std::string_view name) {
        return std::find_if(props.begin(), props.end(), [&](const CardProperty& p) { return p.is(name); });
    };
    std::string full(f.firstname);
    if (!f.firstname.empty() && !f.lastname.empty()) full += ' ';
    full += f.lastname;
    if (organisation && f.firstname.empty()) {
        if (auto org = at("ORG"); org != props.end())
            org->value = withComponents(org->value, {escapedText(f.lastname)}, 1);
        if (auto fn = at("FN"); fn != props.end()) fn->value = escapedText(f.lastname);
        return;
    }
    const std::vector<std::string> name = {escapedText(f.lastname), escapedText(f.firstname)};
    if (auto n = at("N"); n != props.end())
        n->value = withComponents(n->value, name, 5);
    else
        props.insert(at("FN"), plain("N", withComponents("", name, 5)));
    if (auto fn = at("FN"); fn != props.end())
        fn->value = escapedText(full);
    else
        props.insert(at("N") + 1, plain("FN", escapedText(full)));
}

void applyAddress(Card& card, std::string_view address) {
    auto& props = card.properties;
    if (address.empty()) {
        std::erase_if(props, [](const CardProperty& p) { return p.is("ADR"); });
        return;
    }
    std::string value = ";;" + escapedText(address) + ";;;;";
    const auto adrs = indicesOf(card, "ADR");
    if (adrs.empty()) {
        props.push_back(plain("ADR", std::move(value)));
        return;
    }
    CardProperty& adr = props[adrs[preferredOf(card, adrs)]];
    adr.value = std::move(value);
    adr.removeParameter("LABEL");  // the old address's own label
}

void dropPreference(CardProperty& property) {
    property.removeParameter("PREF");
    property.removeType("PREF");
}

void applyPhones(Card& card, std::string_view phone) {
    std::vector<std::string> numbers;
    for (const std::string_view number : phoneNumbers(phone)) numbers.emplace_back(number);
    auto& props = card.properties;
    const std::vector<std::size_t> old = indicesOf(card, "TEL");
    std::vector<bool> kept(old.size(), false);
    std::vector<CardProperty> tels;
    for (const std::string& number : numbers) {
        std::size_t match = 0;
        while (match < old.size() && (kept[match] || phoneText(props[old[match]]) != number)) ++match;
        if (match < old.size()) {
            kept[match] = true;
            tels.push_back(props[old[match]]);
        } else {
            tels.push_back(plain("TEL", escapedText(number)));
        }
    }
    // The shown order puts the preferred number first; one moved from there
    // is no longer preferred.
    if (!tels.empty()) {
        Card result{{}, tels};
        const std::vector<std::size_t> all = indicesOf(result, "TEL");
        if (preferredOf(result, all) != 0)
            for (CardProperty& tel : tels) dropPreference(tel);
    }
    std::vector<std::string> goneGroups;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!kept[i] && !props[old[i]].group.empty()) goneGroups.push_back(props[old[i]].group);
    const std::size_t place = old.empty() ? props.size() : old.front();
    std::vector<CardProperty> out;
    out.reserve(props.size() + tels.size());
    for (std::size_t i = 0; i <= props.size(); ++i) {
        if (i == place) std::move(tels.begin(), tels.end(), std::back_inserter(out));
        if (i == props.size()) break;
        const CardProperty& p = props[i];
        const bool goneLabel =
            p.is("X-ABLABEL") && std::find(goneGroups.begin(), goneGroups.end(), p.group) != goneGroups.end();
        if (!p.is("TEL") && !goneLabel) out.push_back(std::move(props[i]));  // props is replaced below
    }
    props = std::move(out);
}

}  // namespace

ContactRecord fieldsOf(const Card& card) { return shownOf(card).fields; }

bool showsInFields(std::string_view name) {
    // What shownOf looks at; keep the two together. By length first: this is
    // asked for every line of every card an export writes.
    switch (name.size()) {
    case 1: return equalsIgnoringCase(name, "N");
    case 2: return equalsIgnoringCase(name, "FN");
    case 3:
        return equalsIgnoringCase(name, "ORG") || equalsIgnoringCase(name, "ADR") || equalsIgnoringCase(name, "TEL");
    case 4: return equalsIgnoringCase(name, "KIND");
    case 10: return equalsIgnoringCase(name, "X-ABSHOWAS");
    default: return false;
    }
}

void applyFields(Card& card, const ContactView& fields) {
    const Shown shown = shownOf(card);
    const ContactRecord& now = shown.fields;
    if (now.firstname != fields.firstname || now.lastname != fields.lastname)
        applyName(card, fields, shown.organisation);
    if (now.address != fields.address) applyAddress(card, fields.address);
    if (now.phone != fields.phone) applyPhones(card, fields.phone);
}

}  // namespace exchange
