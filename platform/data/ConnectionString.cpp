#include "ConnectionString.h"

#include <algorithm>
#include <cctype>

#include "DataError.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The text itself is never repeated: it may hold a password, and where it
// is malformed any part of it may be one.
EDatabaseError malformed(const std::string& why) {
    return EDatabaseError("The connection string is malformed: " + why + ".");
}

// Where the setting that begins at i (perhaps after blanks) starts, counted from 1.
std::string settingAt(std::string_view text, std::size_t i) {
    while (i < text.size() && isBlank(text[i])) ++i;
    return "the setting at character " + std::to_string(i + 1);
}

}  // namespace

ConnectionString ConnectionString::parse(std::string_view text) {
    ConnectionString result;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        const std::size_t semi = text.find(';', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            // A part without '=' is only allowed when it is blank.
            const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
            if (!trim(text.substr(i, end - i)).empty()) throw malformed(settingAt(text, i) + " has no '='");
            i = end + 1;
            continue;
        }
        const std::string_view key = trim(text.substr(i, eq - i));
        if (key.empty()) throw malformed(settingAt(text, i) + " has no name");
        std::size_t j = eq + 1;
        while (j < text.size() && isBlank(text[j])) ++j;
        std::string value;
        if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
            const char quote = text[j++];
            for (;; ++j) {
                if (j >= text.size()) throw malformed("the quoted value of " + settingAt(text, i) + " is not closed");
                if (text[j] == quote) {
                    if (j + 1 < text.size() && text[j + 1] == quote) {
                        value.push_back(quote);
                        ++j;
                        continue;
                    }
                    ++j;
                    break;
                }
                value.push_back(text[j]);
            }
            while (j < text.size() && isBlank(text[j])) ++j;
            if (j < text.size() && text[j] != ';')
                throw malformed("text follows the quoted value of " + settingAt(text, i));
        } else {
            const std::size_t end = std::min(text.find(';', j), text.size());
            value = std::string(trim(text.substr(j, end - j)));
            j = end;
        }
        result.settings_.push_back({std::string(key), std::move(value)});
        i = j + 1;
    }
    return result;
}

std::optional<std::string> ConnectionString::value(std::string_view key) const {
    // The last setting of a key wins, as a later assignment would.
    for (auto it = settings_.rbegin(); it != settings_.rend(); ++it) {
        if (equalNoCase(it->key, key)) return it->value;
    }
    return std::nullopt;
}
