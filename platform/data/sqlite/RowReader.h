#pragma once
// Steps a SELECT of a table's columns into a snapshot: the row id first
// when the table has no key field, then the fields in order.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "Snapshot.h"

struct RowLayout {
    int fieldCount = 0;
    int keyField = -1;  // the field aliasing the row id, or -1: the row id leads the columns
};

// Reads until the statement ends, stop turns true (checked now and then) or
// afterRows rows are in, whichever comes first; returns the last step's
// result (SQLITE_ROW when it stopped early).
int readRows(sqlite3_stmt* stmt, const RowLayout& layout, Snapshot& snapshot, std::vector<std::int64_t>& rowIds,
             const std::atomic<bool>* stop = nullptr, std::int32_t afterRows = INT32_MAX);
