/*
 * Keeps rows by number, each pointing through rawSeg_ and foldSeg_ at a segment of the text
 * stores. A row is built in steps that share buildingRow_ and nextField_, so only one can be under
 * way at a time; endRow() finishes the segment and points the row at it. Replacing a row therefore
 * gives it another segment under the same number, and removing one just clears its pointers, so no
 * other row is renumbered.
 */
#include "Snapshot.h"

#include <cassert>

#include "TextFold.h"

// Null bits are rounded up to whole bytes per row: 8 fields take 1 byte, 9 take 2.
Snapshot::Snapshot(int fieldCount)
    : fieldCount_(fieldCount), nullBytes_(static_cast<std::size_t>((fieldCount + 7) / 8)) {}

void Snapshot::reserve(std::size_t bytes, std::size_t rows) {
    raw_.reserve(bytes, rows);
    rawSeg_.reserve(rows);
    foldSeg_.reserve(rows);
    nulls_.reserve(rows * nullBytes_);
}

void Snapshot::trim() {
    raw_.trim();
    folded_.trim();
}

std::int32_t Snapshot::beginAppend() {
    const auto row = static_cast<std::int32_t>(rawSeg_.size());
    // The row counts in rowCount() from here on, but live() stays false until endRow() gives it a
    // segment.
    rawSeg_.push_back(-1);
    foldSeg_.push_back(-1);
    for (std::size_t i = 0; i < nullBytes_; ++i) nulls_.push_back(0);
    beginReplace(row);
    return row;
}

void Snapshot::beginReplace(std::int32_t row) {
    buildingRow_ = row;
    nextField_ = 0;
    raw_.begin(row);
}

void Snapshot::addCell(std::string_view text, bool null) {
    // Cells beyond the last field are dropped; endRow() fills missing ones with Null.
    if (nextField_ >= fieldCount_) return;
    const int f = nextField_++;
    std::uint8_t& bits = nulls_[static_cast<std::size_t>(buildingRow_) * nullBytes_ + static_cast<std::size_t>(f / 8)];
    const auto mask = static_cast<std::uint8_t>(1u << (f % 8));
    // The bit is cleared as well as set, because a replaced row still carries its old bits. Field
    // 10 is bit 2 of the row's second byte.
    bits = null ? static_cast<std::uint8_t>(bits | mask) : static_cast<std::uint8_t>(bits & ~mask);
    raw_.addCell(text);
}

void Snapshot::endRow() {
    while (nextField_ < fieldCount_) addNull();
    const std::int32_t row = buildingRow_;
    bool ascii = true;
    rawSeg_[static_cast<std::size_t>(row)] = raw_.finish(ascii);
    // A replaced row may still point at the folded copy of its former text.
    foldSeg_[static_cast<std::size_t>(row)] = -1;
    if (!ascii) storeFolded(row);
    buildingRow_ = -1;
}

// Keeps a folded copy only when some cell folds differently from plain
// ASCII lower-casing; most accented text (lower-case letters) does not.
void Snapshot::storeFolded(std::int32_t row) {
    bool plain = true;
    for (int f = 0; f < fieldCount_ && plain; ++f) {
        // Reads the segment finished last, so this must run right after raw_.finish().
        const std::string_view cell = raw_.lastCell(f);
        plain = filter::isAscii(cell) || filter::foldsLikeAscii(cell);
    }
    if (plain) return;
    folded_.begin(row);
    for (int f = 0; f < fieldCount_; ++f) {
        foldBuffer_.clear();
        filter::appendFolded(foldBuffer_, raw_.lastCell(f));
        folded_.addCell(foldBuffer_);
    }
    bool ascii = true;
    foldSeg_[static_cast<std::size_t>(row)] = folded_.finish(ascii);
}

std::int32_t Snapshot::append(const std::vector<std::optional<std::string_view>>& cells) {
    const std::int32_t row = beginAppend();
    for (const auto& cell : cells) cell ? addText(*cell) : addNull();
    endRow();
    return row;
}

void Snapshot::replace(std::int32_t row, const std::vector<std::optional<std::string_view>>& cells) {
    beginReplace(row);
    for (const auto& cell : cells) cell ? addText(*cell) : addNull();
    endRow();
}

void Snapshot::remove(std::int32_t row) {
    rawSeg_[at(row)] = -1;
    foldSeg_[at(row)] = -1;
}

std::vector<std::optional<std::string>> Snapshot::popLast() {
    const std::int32_t row = rowCount() - 1;
    assert(row >= 0 && buildingRow_ < 0);
    // Only a row that was appended and never replaced owns the last segments.
    assert(rawSegment(row) == raw_.segmentCount() - 1);
    assert(!hasFolded(row) || foldedSegment(row) == folded_.segmentCount() - 1);
    // Copied into strings before dropLast(), since text() only gives views into the store.
    std::vector<std::optional<std::string>> cells;
    for (int f = 0; f < fieldCount_; ++f) {
        if (isNull(row, f))
            cells.emplace_back(std::nullopt);
        else
            cells.emplace_back(std::string(text(row, f)));
    }
    if (hasFolded(row)) folded_.dropLast();
    raw_.dropLast();
    rawSeg_.pop_back();
    foldSeg_.pop_back();
    nulls_.resize(nulls_.size() - nullBytes_);
    return cells;
}

std::size_t Snapshot::memoryBytes() const {
    return raw_.memoryBytes() + folded_.memoryBytes() + rawSeg_.capacity() * 4 + foldSeg_.capacity() * 4 +
           nulls_.capacity();
}
