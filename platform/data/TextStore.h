#pragma once
// Append-only arena of row versions. Each version ("segment") holds a row's
// cells back to back, each followed by a NUL byte, so a search for text
// without NUL never spans two cells, and cells are found by walking the
// NULs instead of storing offsets (rows are short; this halves the overhead).
// Replacing a row appends a new segment; the old bytes stay as garbage until
// the table is reopened.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class TextStore {
public:
    explicit TextStore(int fieldCount = 0) : fieldCount_(fieldCount) { segStart_.push_back(0); }

    void reserve(std::size_t bytes, std::size_t segments) {
        arena_.reserve(bytes);
        segStart_.reserve(segments + 1);
        segRow_.reserve(segments);
    }

    // Starts a segment for row; add exactly fieldCount cells, then finish.
    void begin(std::int32_t row) { segRow_.push_back(row); }
    void addCell(std::string_view text) {
        arena_.append(text);
        arena_.push_back('\0');
    }
    // Returns the new segment's index.
    std::int32_t finish() {
        segStart_.push_back(arena_.size());
        return static_cast<std::int32_t>(segRow_.size() - 1);
    }
    // Bytes of the segment being built (valid before finish()).
    std::string_view pending() const { return std::string_view(arena_).substr(segStart_.back()); }

    std::string_view cell(std::int32_t seg, int field) const {
        const char* p = arena_.data() + segStart_[seg];
        for (int f = 0; f < field; ++f) p = static_cast<const char*>(std::memchr(p, '\0', end(seg) - p)) + 1;
        return std::string_view(p, std::strlen(p));
    }

    // Which field of segment seg holds arena offset pos.
    int fieldAt(std::int32_t seg, std::uint64_t pos) const {
        const char* p = arena_.data() + segStart_[seg];
        const char* target = arena_.data() + pos;
        int f = 0;
        for (; p < target; ++p) f += *p == '\0';
        return f;
    }

    std::int32_t segmentCount() const { return static_cast<std::int32_t>(segRow_.size()); }
    std::uint64_t segStart(std::int32_t seg) const { return segStart_[seg]; }
    std::int32_t segRow(std::int32_t seg) const { return segRow_[seg]; }
    const std::string& arena() const { return arena_; }

    void shrink() {
        arena_.shrink_to_fit();
        segStart_.shrink_to_fit();
        segRow_.shrink_to_fit();
    }

    std::size_t memoryBytes() const { return arena_.capacity() + segStart_.capacity() * 8 + segRow_.capacity() * 4; }

private:
    const char* end(std::int32_t seg) const { return arena_.data() + segStart_[seg + 1]; }

    int fieldCount_;
    std::string arena_;
    std::vector<std::uint64_t> segStart_;  // one more than segments
    std::vector<std::int32_t> segRow_;
};
