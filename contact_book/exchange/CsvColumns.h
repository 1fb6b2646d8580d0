#pragma once
// The one table of column names a CSV file may use: ours, and those of other
// address books' exports, each mapped to one of our four fields. Several
// columns of one field (home street, home city, ...) are joined in the
// table's order.
#include <string>
#include <string_view>

namespace exchange {

// Organisation: the last name, whole, of a row that names no person.
enum class CsvTarget { None, FirstName, LastName, FullName, Organisation, Address, Phone };

struct CsvColumn {
    CsvTarget target = CsvTarget::None;
    int order = 0;  // place among the columns of one field
    int group = 0;  // address columns: one address per group (home, business, ...), the first one given wins
};

// Matches ignoring case, spaces, '_' and '-'.
CsvColumn csvColumnOf(std::string_view header);

}  // namespace exchange
