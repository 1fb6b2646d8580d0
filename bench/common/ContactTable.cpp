/*
 * Opens a contact file through the ADO-style components and supplies the two steps of a search
 * measurement: building the filter text and reading the cells a first screen would show.
 */
#include "ContactTable.h"

#include <algorithm>
#include <filesystem>

namespace bench {

ContactTable::ContactTable(const std::string& file) {
    const std::string path = std::filesystem::absolute(file).string();
    connection.setConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + path +
                                   "\";Persist Security Info=False");
    connection.setLoginPrompt(false);
    connection.Open();
    table.setConnection(&connection);
    table.setTableName("Table1");
    table.setFiltered(true);
    table.Open();
}

// Searching for O'B gives (firstname LIKE '%O''B%') joined by OR with the same test on the other
// three fields; empty text gives an empty filter.
std::string searchFilter(const std::string& text) {
    std::string e;
    for (char c : text) {
        e += c;
        if (c == '\'') e += '\'';
    }
    if (e.empty()) return {};
    std::string filter;
    for (const char* field : {"firstname", "lastname", "address", "phone"}) {
        if (!filter.empty()) filter += " OR ";
        filter += std::string("(") + field + " LIKE '%" + e + "%')";
    }
    return filter;
}

std::size_t readFirstScreen(const TADOTable& table, int rows) {
    std::size_t bytes = 0;
    // A table with fewer rows than asked for caps the loop. Fields start at 1 because column 0 is
    // the ID.
    const int n = std::min(rows, table.RecordCount());
    for (int row = 0; row < n; ++row)
        for (int field = 1; field <= 4; ++field) bytes += table.CellText(row, field).size();
    return bytes;
}

}  // namespace bench
