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

// The searched text of found rows copied back to back: narrowing the result
// then reads one run instead of rows spread over the whole snapshot (a cache
// miss or two per row). Cells are folded copies where the row has one, else
// raw text; each cell ends in a NUL.
struct RowTexts {
    std::string text;
    std::vector<std::uint32_t> ends;  // one per row: where its run ends
    bool empty() const { return ends.empty(); }
    std::size_t bytes() const { return text.size() + ends.size() * sizeof(std::uint32_t); }
};

// The copy costs about one narrowing without it and makes each later one a
// short sequential read, so it pays off at the next letter typed. What bounds
// it is its size: all copies kept together take at most this many bytes, a
// share of the table's text, so narrowing a copy never reads more than a
// fraction of what a full scan reads, whatever the table's size.
std::size_t mostTextBytes(const Snapshot& snapshot);

// The rows' texts; none when they would take more than maxBytes.
RowTexts rowTexts(const Snapshot& snapshot, const std::vector<int>& fields, const std::vector<std::int32_t>& rows,
                  std::size_t maxBytes);

// Rows (a subset of `rows`, whose texts are given) holding the needle; with
// their texts when wanted. The needle must not be empty or hold NUL.
std::vector<std::int32_t> containsAmong(const RowTexts& texts, const std::vector<std::int32_t>& rows,
                                        std::string_view foldedNeedle, RowTexts* foundTexts);

}  // namespace scan
