#include "RowReader.h"

#include <charconv>
#include <new>
#include <string_view>

namespace {

// A text column: the cell's value taken once, then its text and length
// (each sqlite3_column_* call looks the column up again); the type asked
// only when SQLite hands back no text (a Null, or memory ran out). The value
// is read on the statement's own thread only.
void appendText(Snapshot& snapshot, sqlite3_stmt* stmt, int column) {
    sqlite3_value* value = sqlite3_column_value(stmt, column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (text) {
        snapshot.addText(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value))));
        return;
    }
    if (sqlite3_value_type(value) != SQLITE_NULL) throw std::bad_alloc();
    snapshot.addNull();
}

// The row id written by hand: asking SQLite for its text makes it allocate
// a copy per cell.
void appendRowId(Snapshot& snapshot, sqlite3_stmt* stmt, int column) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, column)).ptr;
    snapshot.addText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

int readRows(sqlite3_stmt* stmt, const RowLayout& layout, Snapshot& snapshot, std::vector<std::int64_t>& rowIds,
             const std::atomic<bool>* stop, std::int32_t afterRows) {
    const int offset = layout.keyField < 0 ? 1 : 0;
    int rc = SQLITE_ROW;
    while (snapshot.rowCount() < afterRows) {
        if (stop && (snapshot.rowCount() & 4095) == 0 && stop->load(std::memory_order_relaxed)) break;
        if ((rc = sqlite3_step(stmt)) != SQLITE_ROW) break;
        if (layout.keyField < 0) rowIds.push_back(sqlite3_column_int64(stmt, 0));
        snapshot.beginAppend();
        for (int f = 0; f < layout.fieldCount; ++f) {
            if (f == layout.keyField)
                appendRowId(snapshot, stmt, f + offset);
            else
                appendText(snapshot, stmt, f + offset);
        }
        snapshot.endRow();
    }
    return rc;
}
