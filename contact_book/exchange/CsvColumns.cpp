#include "CsvColumns.h"

#include <cctype>
#include <unordered_map>

namespace exchange {
namespace {

// Drops ASCII punctuation and spaces and lowers the rest: "Address 1 - City" becomes
// "address1city", and "Home Country/Region" becomes "homecountryregion". Bytes from 0x80 up are
// kept, so a heading in another script is not cut down to a key that happens to match.
std::string key(std::string_view header) {
    std::string out;
    for (const char c : header) {
        // isalnum and tolower are undefined for negative values, which a plain char can hold.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || byte >= 0x80) out += static_cast<char>(std::tolower(byte));
    }
    return out;
}

// One known heading. Its row in kNames matters: moving a row changes the order in which parts are
// joined.
struct Name {
    const char* header;
    CsvTarget target;
    // Read for address columns only; lower numbers are tried first.
    int group;
};

// In each field's order of joining. Address groups: 0 one whole address,
// 1 home, 2 business, 3 other.
constexpr Name kNames[] = {
    {"firstname", CsvTarget::FirstName, 0},
    {"First Name", CsvTarget::FirstName, 0},
    {"Given Name", CsvTarget::FirstName, 0},
    {"Forename", CsvTarget::FirstName, 0},
    {"lastname", CsvTarget::LastName, 0},
    {"Last Name", CsvTarget::LastName, 0},
    {"Family Name", CsvTarget::LastName, 0},
    {"Surname", CsvTarget::LastName, 0},
    {"Name", CsvTarget::FullName, 0},
    {"Full Name", CsvTarget::FullName, 0},
    {"Display Name", CsvTarget::FullName, 0},
    {"Organization Name", CsvTarget::Organisation, 0},
    {"Organization 1 - Name", CsvTarget::Organisation, 0},
    {"Company", CsvTarget::Organisation, 0},
    {"address", CsvTarget::Address, 0},
    {"Full Address", CsvTarget::Address, 0},
    {"Address 1 - Formatted", CsvTarget::Address, 0},
    {"Home Address", CsvTarget::Address, 1},
    {"Home Street", CsvTarget::Address, 1},
    {"Home Address 2", CsvTarget::Address, 1},
    {"Home Street 2", CsvTarget::Address, 1},
    {"Home City", CsvTarget::Address, 1},
    {"Home State", CsvTarget::Address, 1},
    {"Home Postal Code", CsvTarget::Address, 1},
    {"Home ZipCode", CsvTarget::Address, 1},
    {"Home Country", CsvTarget::Address, 1},
    {"Home Country/Region", CsvTarget::Address, 1},
    {"Address 1 - Street", CsvTarget::Address, 1},
    {"Address 1 - City", CsvTarget::Address, 1},
    {"Address 1 - Region", CsvTarget::Address, 1},
    {"Address 1 - Postal Code", CsvTarget::Address, 1},
    {"Address 1 - Country", CsvTarget::Address, 1},
    {"Business Street", CsvTarget::Address, 2},
    {"Work Address", CsvTarget::Address, 2},
    {"Work Address 2", CsvTarget::Address, 2},
    {"Business City", CsvTarget::Address, 2},
    {"Work City", CsvTarget::Address, 2},
    {"Business State", CsvTarget::Address, 2},
    {"Work State", CsvTarget::Address, 2},
    {"Business Postal Code", CsvTarget::Address, 2},
    {"Work ZipCode", CsvTarget::Address, 2},
    {"Business Country", CsvTarget::Address, 2},
    {"Business Country/Region", CsvTarget::Address, 2},
    {"Work Country", CsvTarget::Address, 2},
    {"Other Street", CsvTarget::Address, 3},
    {"Other City", CsvTarget::Address, 3},
    {"Other State", CsvTarget::Address, 3},
    {"Other Postal Code", CsvTarget::Address, 3},
    {"Other Country/Region", CsvTarget::Address, 3},
    {"phone", CsvTarget::Phone, 0},
    {"Primary Phone", CsvTarget::Phone, 0},
    {"Phone 1 - Value", CsvTarget::Phone, 0},
    {"Mobile Phone", CsvTarget::Phone, 0},
    {"Mobile Number", CsvTarget::Phone, 0},
    {"Mobile", CsvTarget::Phone, 0},
    {"Cell Phone", CsvTarget::Phone, 0},
    {"Home Phone", CsvTarget::Phone, 0},
    {"Home Phone 2", CsvTarget::Phone, 0},
    {"Business Phone", CsvTarget::Phone, 0},
    {"Business Phone 2", CsvTarget::Phone, 0},
    {"Work Phone", CsvTarget::Phone, 0},
    {"Phone 2 - Value", CsvTarget::Phone, 0},
    {"Phone 3 - Value", CsvTarget::Phone, 0},
    {"Other Phone", CsvTarget::Phone, 0},
    {"Telephone", CsvTarget::Phone, 0},
};

// Built on the first call and shared afterwards.
const std::unordered_map<std::string, CsvColumn>& columnsByKey() {
    static const auto table = [] {
        std::unordered_map<std::string, CsvColumn> map;
        int order = 0;
        // The order runs through the whole table, which is enough because only columns of the same
        // field are compared. emplace keeps the first entry of a key: "firstname" gets 0, "First
        // Name" has the same key and adds nothing but still uses up 1, and "Given Name" gets 2.
        for (const Name& name : kNames) map.emplace(key(name.header), CsvColumn{name.target, order++, name.group});
        return map;
    }();
    return table;
}

}  // namespace

CsvColumn csvColumnOf(std::string_view header) {
    const auto& table = columnsByKey();
    const auto found = table.find(key(header));
    // An unknown or empty heading is no error: it comes back with the target None.
    return found == table.end() ? CsvColumn{} : found->second;
}

}  // namespace exchange
