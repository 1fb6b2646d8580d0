#pragma once
// The contact table opened the way the contact book opens it, for benchmarks.
#include <string>

#include "TADOConnection.h"
#include "TADOTable.h"

namespace bench {

struct ContactTable {
    TADOConnection connection;
    TADOTable table;

    // Opens Table1 of `file` with filtering switched on and no filter.
    explicit ContactTable(const std::string& file);
};

// The filter text the search box sets for `text` (quotes doubled).
std::string searchFilter(const std::string& text);

// Reads what a grid needs to paint its first screen: the four visible
// columns of the first `rows` visible rows. Returns the bytes seen so the
// reads cannot be optimised away.
std::size_t readFirstScreen(const TADOTable& table, int rows = 20);

}  // namespace bench
