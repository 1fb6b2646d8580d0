#pragma once
// Append-only arena of row versions. Each version ("segment") holds a row's
// cells back to back, each followed by a NUL byte, so a search for text
// without NUL never spans two cells. Replacing a row appends a new segment;
// the old bytes stay as garbage until the table is reopened.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TextStore {
public:
    explicit TextStore(int fieldCount = 0) : fieldCount_(fieldCount) { segStart_.push_back(0); }

    void reserveBytes(std::size_t bytes) { arena_.reserve(bytes); }

    // Starts a segment for row; add exactly fieldCount cells, then finish.
    void begin(std::int32_t row) {
        segRow_.push_back(row);
        rowStartOffset_ = arena_.size();
    }
    void addCell(std::string_view text) {
        cellStart_.push_back(static_cast<std::uint32_t>(arena_.size() - rowStartOffset_));
        arena_.append(text);
        arena_.push_back('\0');
    }
    // Returns the new segment's index.
    std::int32_t finish() {
        segStart_.push_back(arena_.size());
        return static_cast<std::int32_t>(segRow_.size() - 1);
    }
    // Bytes of the segment being built (valid before finish()).
    std::string_view pending() const {
        return std::string_view(arena_).substr(rowStartOffset_);
    }

    std::string_view cell(std::int32_t seg, int field) const {
        const std::size_t base = static_cast<std::size_t>(seg) * fieldCount_;
        const std::uint64_t start = segStart_[seg] + cellStart_[base + field];
        const std::uint64_t end = field + 1 < fieldCount_ ? segStart_[seg] + cellStart_[base + field + 1]
                                                          : segStart_[seg + 1];
        return std::string_view(arena_.data() + start, end - start - 1);
    }

    // Which field of segment seg holds arena offset pos.
    int fieldAt(std::int32_t seg, std::uint64_t pos) const {
        const std::size_t base = static_cast<std::size_t>(seg) * fieldCount_;
        const std::uint64_t rel = pos - segStart_[seg];
        int f = 0;
        while (f + 1 < fieldCount_ && cellStart_[base + f + 1] <= rel) ++f;
        return f;
    }

    std::int32_t segmentCount() const { return static_cast<std::int32_t>(segRow_.size()); }
    std::uint64_t segStart(std::int32_t seg) const { return segStart_[seg]; }
    std::int32_t segRow(std::int32_t seg) const { return segRow_[seg]; }
    const std::string& arena() const { return arena_; }

    std::size_t memoryBytes() const {
        return arena_.capacity() + segStart_.capacity() * 8 + segRow_.capacity() * 4 +
               cellStart_.capacity() * 4;
    }

private:
    int fieldCount_;
    std::string arena_;
    std::vector<std::uint64_t> segStart_;   // one more than segments
    std::vector<std::int32_t> segRow_;
    std::vector<std::uint32_t> cellStart_;  // per segment, per field, from segStart
    std::size_t rowStartOffset_ = 0;
};
