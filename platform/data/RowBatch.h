#pragma once
// New rows for one insert of many (an import): the texts of all cells back
// to back in one buffer, each cell's end and Null bit beside it. A million
// rows cost their text and a few bytes a cell, not an allocation a cell.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ByteArena.h"

// One value per field in field order; nullopt is Null.
using RowValues = std::vector<std::optional<std::string>>;

class RowBatch {
public:
    explicit RowBatch(int fieldCount = 0) : fieldCount_(fieldCount) {}
    // As many fields as the longest row; shorter rows get Null for the rest.
    static RowBatch of(const std::vector<RowValues>& rows);

    int fieldCount() const { return fieldCount_; }
    // Rows with every field added.
    std::size_t rowCount() const { return fieldCount_ ? nulls_.size() / static_cast<std::size_t>(fieldCount_) : 0; }
    bool empty() const { return rowCount() == 0; }
    void reserve(std::size_t rows, std::size_t textBytes);

    // Building a row: one add per field, in field order.
    void addText(std::string_view text) {
        text_.append(text.data(), text.size());
        endCell(false);
    }
    void addNull() { endCell(true); }

    bool isNull(std::size_t row, int field) const { return nulls_[at(row, field)]; }
    // The cell's text; empty for Null.
    std::string_view text(std::size_t row, int field) const {
        const std::size_t cell = at(row, field);
        const std::uint64_t from = cell ? end(cell - 1) : 0;
        return std::string_view(text_.data() + from, end(cell) - from);
    }
    RowValues values(std::size_t row) const;

private:
    std::size_t at(std::size_t row, int field) const {
        assert(row < rowCount() && field >= 0 && field < fieldCount_);
        return row * static_cast<std::size_t>(fieldCount_) + static_cast<std::size_t>(field);
    }
    void endCell(bool null) {
        const std::uint64_t end = text_.size();
        ends_.append(reinterpret_cast<const char*>(&end), sizeof end);
        nulls_.push_back(null);
    }
    std::uint64_t end(std::size_t cell) const {
        std::uint64_t end;
        std::memcpy(&end, ends_.data() + cell * sizeof end, sizeof end);
        return end;
    }

    // Arenas, not strings or vectors: growing one moves its pages instead
    // of copying them, which a million rows would feel.
    int fieldCount_;
    ByteArena text_;
    ByteArena ends_;  // per cell its end in text_, as std::uint64_t
    std::vector<bool> nulls_;
};
