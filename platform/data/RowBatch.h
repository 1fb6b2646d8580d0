#pragma once
// New rows for one insert of many (an import): the texts of all cells back
// to back in one buffer, each cell's end and Null bit beside it. A million
// rows cost their text and a few bytes a cell, not an allocation a cell.
#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
        text_.append(text);
        endCell(false);
    }
    void addNull() { endCell(true); }

    bool isNull(std::size_t row, int field) const { return nulls_[at(row, field)]; }
    // The cell's text; empty for Null.
    std::string_view text(std::size_t row, int field) const {
        const std::size_t cell = at(row, field);
        const std::size_t from = cell ? ends_[cell - 1] : 0;
        return std::string_view(text_).substr(from, ends_[cell] - from);
    }
    RowValues values(std::size_t row) const;

private:
    std::size_t at(std::size_t row, int field) const {
        assert(row < rowCount() && field >= 0 && field < fieldCount_);
        return row * static_cast<std::size_t>(fieldCount_) + static_cast<std::size_t>(field);
    }
    void endCell(bool null) {
        ends_.push_back(text_.size());
        nulls_.push_back(null);
    }

    int fieldCount_;
    std::string text_;
    std::vector<std::size_t> ends_;  // per cell, into text_
    std::vector<bool> nulls_;
};
