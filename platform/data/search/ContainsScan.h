#pragma once
// The search box's filter: rows where any of some fields contains a needle,
// ignoring case. Scans the snapshot's arenas directly instead of evaluating
// an expression per cell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Snapshot;

namespace scan {

// foldedNeedle: already case-folded, no NUL. fields: indexes to search.
// Returns matching live rows in ascending order.
std::vector<std::int32_t> containsAll(const Snapshot& snapshot, std::string_view foldedNeedle,
                                      const std::vector<int>& fields);

// The same test restricted to candidate rows (ascending); keeps their order.
std::vector<std::int32_t> containsAmong(const Snapshot& snapshot, std::string_view foldedNeedle,
                                        const std::vector<int>& fields, const std::vector<std::int32_t>& candidates);

// The searched text of a few rows copied back to back: narrowing a small
// result then reads one short run instead of rows spread over the whole
// snapshot (a cache miss or two per row). Cells are folded copies where the
// row has one, else raw text; each cell ends in a NUL.
struct RowTexts {
    std::string text;
    std::vector<std::uint32_t> ends;  // one per row: where its run ends
    bool empty() const { return ends.empty(); }
};

// Results up to this many rows keep their texts.
inline constexpr std::size_t kMostRowsWithTexts = 100000;

RowTexts rowTexts(const Snapshot& snapshot, const std::vector<int>& fields, const std::vector<std::int32_t>& rows);

// Rows (a subset of `rows`, whose texts are given) holding the needle; with
// their texts when wanted. The needle must not be empty or hold NUL.
std::vector<std::int32_t> containsAmong(const RowTexts& texts, const std::vector<std::int32_t>& rows,
                                        std::string_view foldedNeedle, RowTexts* foundTexts);

}  // namespace scan
