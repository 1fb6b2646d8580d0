/*
 * Converts between rows held as separate strings and the packed batch: of() widens each row to the
 * longest one and appends cell by cell, values() copies one row back out into strings of its own.
 */
#include "RowBatch.h"

#include <algorithm>

RowBatch RowBatch::of(const std::vector<RowValues>& rows) {
    std::size_t fields = 0;
    for (const RowValues& row : rows) fields = std::max(fields, row.size());
    RowBatch batch(static_cast<int>(fields));
    for (const RowValues& row : rows) {
        for (std::size_t f = 0; f < fields; ++f) {
            if (f < row.size() && row[f])
                batch.addText(*row[f]);
            else
                batch.addNull();
        }
    }
    return batch;
}

void RowBatch::reserve(std::size_t rows, std::size_t textBytes) {
    const std::size_t cells = rows * static_cast<std::size_t>(fieldCount_);
    text_.reserve(textBytes);
    // This arena counts bytes, not cells: 1000 rows of 5 fields need 5000 ends of 8 bytes, 40000
    // in all.
    ends_.reserve(cells * sizeof(std::uint64_t));
    nulls_.reserve(cells);
}

RowValues RowBatch::values(std::size_t row) const {
    RowValues out;
    out.reserve(static_cast<std::size_t>(fieldCount_));
    for (int f = 0; f < fieldCount_; ++f) {
        if (isNull(row, f))
            out.emplace_back();
        else
            out.emplace_back(std::string(text(row, f)));
    }
    return out;
}
