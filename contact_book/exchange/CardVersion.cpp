#include "CardVersion.h"

#include <algorithm>

namespace exchange {
namespace {

bool isBlobName(std::string_view name) {
    for (const std::string_view blob : {"PHOTO", "LOGO", "SOUND", "KEY"})
        if (equalsIgnoringCase(name, blob)) return true;
    return false;
}

bool isBlob(const CardProperty& p) { return isBlobName(p.name); }

bool firstValueIs(const CardProperty& p, std::string_view parameter, std::string_view upperValue) {
    const CardParameter* found = p.parameter(parameter);
    return found && !found->values.empty() && equalsIgnoringCase(found->values[0], upperValue);
}

std::string lower(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

void setParameter(CardProperty& p, std::string name, std::string value) {
    if (CardParameter* found = p.parameter(upper(name)))
        found->values = {std::move(value)};
    else
        p.parameters.push_back({std::move(name), {std::move(value)}});
}

// TYPE=JPEG of a 3.0 PHOTO is image/jpeg in 4.0.
std::string mediaTypeOf(const CardProperty& p) {
    const CardParameter* type = p.parameter("TYPE");
    if (!type || type->values.empty() || type->values[0].empty()) return "application/octet-stream";
    std::string format = lower(type->values[0]);
    if (format.find('/') != std::string::npos) return format;
    if (p.is("SOUND")) return "audio/" + format;
    if (p.is("KEY")) return "application/" + format;
    return "image/" + format;
}

bool looksLikeUri(std::string_view value) {
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    return std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
}

void blobTo4(CardProperty& p) {
    if (firstValueIs(p, "ENCODING", "B") || firstValueIs(p, "ENCODING", "BASE64")) {
        p.value = "data:" + mediaTypeOf(p) + ";base64," + p.value;
        p.removeParameter("ENCODING");
        p.removeParameter("TYPE");
        p.removeParameter("VALUE");
    } else if (firstValueIs(p, "VALUE", "URL")) {
        setParameter(p, "VALUE", "uri");
    }
}

void blobTo3(CardProperty& p) {
    if (firstValueIs(p, "ENCODING", "B") || firstValueIs(p, "ENCODING", "BASE64")) {
        setParameter(p, "ENCODING", "b");
        return;
    }
    std::string_view value = p.value;
    if (value.size() > 5 && equalsIgnoringCase(value.substr(0, 5), "DATA:")) {
        // data:[<media type>][;base64],<data>; some writers escape the comma.
        const std::size_t comma = value.find(',');
        std::string_view head = value.substr(5, comma == std::string_view::npos ? 0 : comma - 5);
        if (head.ends_with('\\')) head.remove_suffix(1);
        if (comma != std::string_view::npos && head.size() >= 7 &&
            equalsIgnoringCase(head.substr(head.size() - 7), ";BASE64")) {
            const std::string_view media = head.substr(0, head.size() - 7);
            const std::size_t slash = media.find('/');
            p.removeParameter("VALUE");
            p.removeParameter("MEDIATYPE");
            p.removeParameter("TYPE");
            setParameter(p, "ENCODING", "b");
            if (slash != std::string_view::npos) {
                std::string format(media.substr(slash + 1, media.find(';') - slash - 1));
                setParameter(p, "TYPE", upper(format));
            }
            p.value.erase(0, comma + 1);
            return;
        }
    }
    if (firstValueIs(p, "VALUE", "URL") || (!p.parameter("VALUE") && looksLikeUri(p.value)))
        setParameter(p, "VALUE", "uri");
}

void preferenceTo4(CardProperty& p) {
    if (!p.hasType("PREF")) return;
    p.removeType("PREF");
    if (!p.parameter("PREF")) p.parameters.push_back({"PREF", {"1"}});
}

// 3.0 marks one preferred: of each property, the one 4.0 ranked best gets
// TYPE=pref, so that the same one is preferred when read back.
void preferencesTo3(Card& card) {
    auto& props = card.properties;
    for (std::size_t i = 0; i < props.size(); ++i) {
        if (!props[i].parameter("PREF")) continue;
        bool best = true;
        const int rank = preferenceRank(props[i]);
        for (std::size_t j = 0; j < props.size() && best; ++j) {
            if (j == i || !equalsIgnoringCase(props[j].name, upper(props[i].name))) continue;
            const int other = preferenceRank(props[j]);
            best = !(other && (other < rank || (other == rank && j < i)));
        }
        props[i].removeParameter("PREF");
        if (!best || props[i].hasType("PREF")) continue;
        if (CardParameter* type = props[i].parameter("TYPE"))
            type->values.push_back("pref");
        else
            props[i].parameters.push_back({"TYPE", {"pref"}});
    }
}

// A tel: URI is the number as text in 3.0.
void telTo3(CardProperty& p) {
    if (!firstValueIs(p, "VALUE", "URI")) return;
    std::string_view number = p.value;
    if (number.size() >= 4 && equalsIgnoringCase(number.substr(0, 4), "TEL:")) number.remove_prefix(4);
    p.value = escapedText(number);
    p.removeParameter("VALUE");
}

}  // namespace

void convertProperty(CardProperty& p, VCardVersion version) {
    if (version == VCardVersion::V4_0) {
        preferenceTo4(p);
        if (isBlob(p)) blobTo4(p);
    } else {
        if (isBlob(p)) blobTo3(p);
        if (p.is("TEL")) telTo3(p);
    }
}

bool convertsAlone(const CardProperty& p, VCardVersion version) {
    return version == VCardVersion::V4_0 || !p.parameter("PREF");
}

bool convertsBare(std::string_view name) { return isBlobName(name) || equalsIgnoringCase(name, "TEL"); }

void convertCard(Card& card, VCardVersion version) {
    if (version == VCardVersion::V3_0) preferencesTo3(card);
    for (CardProperty& p : card.properties) convertProperty(p, version);
    card.version = version == VCardVersion::V4_0 ? "4.0" : "3.0";
}

}  // namespace exchange
