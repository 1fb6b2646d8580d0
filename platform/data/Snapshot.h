#pragma once
// Every row of the table in memory: raw text in one arena, and a case-folded
// copy only of rows whose folding differs from ASCII lower-casing (capital
// non-ASCII letters, invalid UTF-8). All other rows are searched in place with
// ASCII case folding, which keeps memory near the text size.
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextStore.h"

class Snapshot {
public:
    explicit Snapshot(int fieldCount = 0);

    int fieldCount() const { return fieldCount_; }
    std::int32_t rowCount() const { return static_cast<std::int32_t>(rawSeg_.size()); }
    bool live(std::int32_t row) const { return rawSeg_[at(row)] >= 0; }

    // Building a row in place: beginAppend or beginReplace, then one add per
    // field in field order, then endRow.
    std::int32_t beginAppend();
    void beginReplace(std::int32_t row);
    void addText(std::string_view text) { addCell(text, false); }
    void addNull() { addCell({}, true); }
    void endRow();

    // Whole-row forms of the above (cells in field order, nullopt = Null).
    std::int32_t append(const std::vector<std::optional<std::string_view>>& cells);
    void replace(std::int32_t row, const std::vector<std::optional<std::string_view>>& cells);
    void remove(std::int32_t row);
    // Takes back the row appended last, handing its cells over.
    std::vector<std::optional<std::string>> popLast();

    std::string_view text(std::int32_t row, int field) const {
        assert(field >= 0 && field < fieldCount_);
        return raw_.cell(rawSegment(row), field);
    }
    bool isNull(std::int32_t row, int field) const {
        assert(field >= 0 && field < fieldCount_);
        return (nulls_[at(row) * nullBytes_ + static_cast<std::size_t>(field / 8)] >> (field % 8)) & 1;
    }
    // Folded text of the cell; rows without a folded copy fold like ASCII.
    bool hasFolded(std::int32_t row) const { return foldSeg_[at(row)] >= 0; }
    std::string_view folded(std::int32_t row, int field) const {
        assert(field >= 0 && field < fieldCount_);
        return folded_.cell(foldedSegment(row), field);
    }

    const TextStore& raw() const { return raw_; }
    const TextStore& foldedStore() const { return folded_; }
    std::int32_t rawSegment(std::int32_t row) const { return rawSeg_[at(row)]; }
    std::int32_t foldedSegment(std::int32_t row) const { return foldSeg_[at(row)]; }

    void reserve(std::size_t bytes, std::size_t rows);
    // Gives back what loading reserved beyond what it used.
    void trim();
    std::size_t memoryBytes() const;

private:
    // Rows are reserved ahead while reading: a row past the end would read
    // reserved memory without any sanitizer noticing.
    std::size_t at(std::int32_t row) const {
        assert(row >= 0 && row < rowCount());
        return static_cast<std::size_t>(row);
    }
    void addCell(std::string_view text, bool null);
    void storeFolded(std::int32_t row);

    int fieldCount_;
    TextStore raw_;
    TextStore folded_;
    std::vector<std::int32_t> rawSeg_;   // -1: deleted
    std::vector<std::int32_t> foldSeg_;  // -1: folds like ASCII
    std::size_t nullBytes_;
    std::vector<std::uint8_t> nulls_;  // one bit per cell
    std::int32_t buildingRow_ = -1;
    int nextField_ = 0;
    std::string foldBuffer_;
};
