#pragma once
// Append-only arena of row versions ("segments"). A segment holds a row's
// cells back to back, each followed by a NUL byte, so a search for text
// without NUL never spans two cells, and cells are found by walking the NULs
// instead of storing offsets. The rare segment whose cells hold NUL bytes of
// their own keeps its cell ends in a side table. Replacing a row appends a new
// segment; the old bytes stay as garbage until the table is reopened.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ByteArena.h"

class TextStore {
public:
    TextStore() { startLow_.push_back(0); }

    void reserve(std::size_t bytes, std::size_t segments);

    // Starts a segment for row; add the row's cells, then finish.
    void begin(std::int32_t row) {
        pendingRow_ = row;
        pendingStart_ = arena_.size();
        pendingEnds_.clear();
    }
    void addCell(std::string_view text) {
        arena_.appendEnded(text.data(), text.size());
        pendingEnds_.push_back(arena_.size() - 1 - pendingStart_);
    }
    // Closes the segment and returns its index; ascii tells whether all
    // of its bytes are below 0x80.
    std::int32_t finish(bool& ascii);

    // Takes back the segment finished last (a row appended too early).
    void dropLast();

    std::string_view cell(std::int32_t seg, int field) const;
    // A cell of the segment finished last, without walking its NULs.
    std::string_view lastCell(int field) const {
        assert(field >= 0 && static_cast<std::size_t>(field) < pendingEnds_.size());
        const auto f = static_cast<std::size_t>(field);
        const std::uint64_t from = f == 0 ? pendingStart_ : pendingStart_ + pendingEnds_[f - 1] + 1;
        return std::string_view(arena_.data() + from, pendingStart_ + pendingEnds_[f] - from);
    }
    // Which field of segment seg holds arena offset pos (pos not on a separator).
    int fieldAt(std::int32_t seg, std::uint64_t pos) const;

    std::int32_t segmentCount() const { return static_cast<std::int32_t>(startLow_.size() - 1); }
    std::uint64_t segStart(std::int32_t seg) const {
        const std::uint64_t high =
            wraps_.empty()
                ? 0
                : static_cast<std::uint64_t>(std::upper_bound(wraps_.begin(), wraps_.end(), seg) - wraps_.begin());
        return (high << 32) | startLow_[static_cast<std::size_t>(seg)];
    }
    std::int32_t segRow(std::int32_t seg) const {
        return seg < identity_ ? seg : tailRows_[static_cast<std::size_t>(seg - identity_)];
    }
    // Whether every NUL of the segment ends a cell.
    bool plainCells(std::int32_t seg) const { return !hasOwnNuls(seg); }
    // Segments [0, orderedSegments()) hold rows 0, 1, 2... in that order.
    std::int32_t orderedSegments() const { return identity_; }

    const char* data() const { return arena_.data(); }
    std::size_t size() const { return arena_.size(); }

    void trim();
    std::size_t memoryBytes() const;

private:
    bool hasOwnNuls(std::int32_t seg) const {
        const auto word = static_cast<std::size_t>(seg) / 64;
        return word < nulBits_.size() && ((nulBits_[word] >> (seg % 64)) & 1);
    }

    ByteArena arena_;
    // Segment starts modulo 2^32, one more than segments; wraps_ lists the
    // entries where the high part steps up (none below 4 GB of text).
    std::vector<std::uint32_t> startLow_;
    std::vector<std::int32_t> wraps_;
    // Loading appends rows in order, so only later versions store their row.
    std::int32_t identity_ = 0;
    std::vector<std::int32_t> tailRows_;
    std::vector<std::uint64_t> nulBits_;
    std::unordered_map<std::int32_t, std::vector<std::uint64_t>> cellEnds_;  // offsets from segment start

    std::int32_t pendingRow_ = 0;
    std::uint64_t pendingStart_ = 0;
    std::vector<std::uint64_t> pendingEnds_;
};
