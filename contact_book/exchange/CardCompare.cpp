#include "CardCompare.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "CardVersion.h"
#include "DataError.h"

namespace exchange {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Each property as one line of text with its parameters in a fixed order,
// the whole card as the sorted list of them.
std::vector<std::string> contentOf(std::string_view text) {
    Card card = parseCard(text);
    convertCard(card, VCardVersion::V4_0);
    std::vector<std::string> lines;
    for (const CardProperty& p : card.properties) {
        if (p.is("UID") || p.is("REV") || p.is("VERSION") || p.is("PRODID")) continue;
        std::vector<std::string> parameters;
        for (const CardParameter& parameter : p.parameters) {
            // Types and encodings are names, any case; other values are text.
            const std::string name = upper(parameter.name);
            const bool names = name == "TYPE" || name == "VALUE" || name == "ENCODING" || name == "CHARSET";
            std::vector<std::string> values;
            for (const std::string& v : parameter.values) values.push_back(names ? upper(v) : v);
            std::sort(values.begin(), values.end());
            std::string joined = name + "=";
            for (const std::string& v : values) joined += v + ",";
            parameters.push_back(std::move(joined));
        }
        std::sort(parameters.begin(), parameters.end());
        std::string line = upper(p.group) + "." + upper(p.name);
        for (const std::string& parameter : parameters) line += ";" + parameter;
        lines.push_back(line + ":" + p.value);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

bool sameCardContent(std::string_view a, std::string_view b) {
    try {
        return contentOf(a) == contentOf(b);
    } catch (const EDatabaseError&) {
        return false;
    }
}

}  // namespace exchange
