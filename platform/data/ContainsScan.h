#pragma once
// The search box's filter: rows where any of some fields contains a needle,
// ignoring case. Scans the snapshot's arenas directly instead of evaluating
// an expression per cell.
#include <cstdint>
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
                                        const std::vector<int>& fields,
                                        const std::vector<std::int32_t>& candidates);

}  // namespace scan
