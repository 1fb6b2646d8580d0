#include "Snapshot.h"

#include "TextFold.h"

Snapshot::Snapshot(int fieldCount)
    : fieldCount_(fieldCount), raw_(fieldCount), folded_(fieldCount), nullBytes_((fieldCount + 7) / 8) {}

void Snapshot::reserve(std::size_t bytes, std::size_t rows) {
    raw_.reserve(bytes, rows);
    rawSeg_.reserve(rows);
    foldSeg_.reserve(rows);
    nulls_.reserve(rows * static_cast<std::size_t>(nullBytes_));
}

std::int32_t Snapshot::append(const std::vector<std::optional<std::string_view>>& cells) {
    const auto row = static_cast<std::int32_t>(rawSeg_.size());
    rawSeg_.push_back(-1);
    foldSeg_.push_back(-1);
    nulls_.resize(nulls_.size() + static_cast<std::size_t>(nullBytes_), 0);
    store(row, cells);
    return row;
}

void Snapshot::replace(std::int32_t row, const std::vector<std::optional<std::string_view>>& cells) {
    store(row, cells);
}

void Snapshot::remove(std::int32_t row) {
    rawSeg_[row] = -1;
    foldSeg_[row] = -1;
}

void Snapshot::store(std::int32_t row, const std::vector<std::optional<std::string_view>>& cells) {
    raw_.begin(row);
    for (int f = 0; f < fieldCount_; ++f) {
        const bool present = f < static_cast<int>(cells.size()) && cells[f].has_value();
        std::uint8_t& bits = nulls_[static_cast<std::size_t>(row) * nullBytes_ + f / 8];
        const auto mask = static_cast<std::uint8_t>(1u << (f % 8));
        bits = present ? static_cast<std::uint8_t>(bits & ~mask) : static_cast<std::uint8_t>(bits | mask);
        raw_.addCell(present ? *cells[f] : std::string_view());
    }
    const bool ascii = filter::isAscii(raw_.pending());
    rawSeg_[row] = raw_.finish();
    foldSeg_[row] = -1;
    if (ascii) return;
    folded_.begin(row);
    for (int f = 0; f < fieldCount_; ++f) {
        foldBuffer_.clear();
        filter::appendFolded(foldBuffer_, raw_.cell(rawSeg_[row], f));
        folded_.addCell(foldBuffer_);
    }
    foldSeg_[row] = folded_.finish();
}

std::size_t Snapshot::memoryBytes() const {
    return raw_.memoryBytes() + folded_.memoryBytes() + rawSeg_.capacity() * 4 + foldSeg_.capacity() * 4 +
           nulls_.capacity();
}
