#pragma once
// Every row of the table in memory: raw text in one arena, and a case-folded
// copy only of rows holding non-ASCII text (ASCII rows are searched in place
// with ASCII case folding, which keeps memory near the text size).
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
    bool live(std::int32_t row) const { return rawSeg_[row] >= 0; }

    // Appends a row (cells in field order, nullopt = Null); returns its index.
    std::int32_t append(const std::vector<std::optional<std::string_view>>& cells);
    void replace(std::int32_t row, const std::vector<std::optional<std::string_view>>& cells);
    void remove(std::int32_t row);

    std::string_view text(std::int32_t row, int field) const { return raw_.cell(rawSeg_[row], field); }
    bool isNull(std::int32_t row, int field) const {
        return (nulls_[static_cast<std::size_t>(row) * nullBytes_ + field / 8] >> (field % 8)) & 1;
    }
    // Folded text of the cell; rows without a folded copy are pure ASCII.
    bool hasFolded(std::int32_t row) const { return foldSeg_[row] >= 0; }
    std::string_view folded(std::int32_t row, int field) const { return folded_.cell(foldSeg_[row], field); }

    const TextStore& raw() const { return raw_; }
    const TextStore& foldedStore() const { return folded_; }
    std::int32_t rawSegment(std::int32_t row) const { return rawSeg_[row]; }
    std::int32_t foldedSegment(std::int32_t row) const { return foldSeg_[row]; }

    void reserve(std::size_t bytes, std::size_t rows);
    // Gives back what the folded copy over-allocated while loading.
    void shrinkFolded() { folded_.shrink(); }
    std::size_t memoryBytes() const;

private:
    void store(std::int32_t row, const std::vector<std::optional<std::string_view>>& cells);

    int fieldCount_;
    TextStore raw_;
    TextStore folded_;
    std::vector<std::int32_t> rawSeg_;   // -1: deleted
    std::vector<std::int32_t> foldSeg_;  // -1: ASCII only
    int nullBytes_;
    std::vector<std::uint8_t> nulls_;  // one bit per cell
    std::string foldBuffer_;
};
