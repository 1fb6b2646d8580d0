#include "ContainsScan.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

#include "CandidateBits.h"
#include "Snapshot.h"
#include "TextFold.h"

namespace scan {
namespace {

bool cellContains(std::string_view cell, std::string_view needle) {
    if (needle.size() > cell.size()) return false;
    const char first = needle[0];
    const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    const std::size_t last = cell.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        const char c = cell[i];
        if ((c == first || c == upper) && equalsAt(cell.data() + i, needle)) return true;
    }
    return false;
}

// Rows a scan found: those of the loaded, row-ordered segments come out
// ascending; the rest (folded copies, later versions) are merged in at the end.
struct Found {
    std::vector<std::int32_t> ordered;
    std::vector<std::int32_t> other;

    std::vector<std::int32_t> merged() {
        if (other.empty()) return std::move(ordered);
        std::sort(other.begin(), other.end());
        // Merge from the back into the grown vector: no second copy of the result.
        auto a = static_cast<std::ptrdiff_t>(ordered.size());
        auto b = static_cast<std::ptrdiff_t>(other.size());
        ordered.resize(ordered.size() + other.size());
        for (auto k = a + b; b > 0;) {
            if (a > 0 && ordered[static_cast<std::size_t>(a - 1)] > other[static_cast<std::size_t>(b - 1)])
                ordered[static_cast<std::size_t>(--k)] = ordered[static_cast<std::size_t>(--a)];
            else
                ordered[static_cast<std::size_t>(--k)] = other[static_cast<std::size_t>(--b)];
        }
        return std::move(ordered);
    }
};

// The segment holding arena offset pos, at or after seg: gallops forward,
// so dense hits cost a step or two and sparse ones a logarithm.
std::int32_t segmentAt(const TextStore& store, std::int32_t seg, std::uint64_t pos) {
    const std::int32_t segments = store.segmentCount();
    std::int32_t step = 1;
    while (seg + step < segments && store.segStart(seg + step) <= pos) {
        seg += step;
        step *= 2;
    }
    while (step > 1) {
        step /= 2;
        if (seg + step < segments && store.segStart(seg + step) <= pos) seg += step;
    }
    return seg;
}

// Scans one store. In the raw store, rows that have a folded copy are
// skipped: they are searched in the folded store instead.
void scanStore(const Snapshot& snap, const TextStore& store, bool rawStore, std::string_view needle,
               const std::vector<char>& searched, std::int32_t fromSeg, Found& found) {
    const std::int32_t segments = store.segmentCount();
    if (fromSeg >= segments || needle.size() > store.size()) return;
    const char* base = store.data();
    const CandidateFinder finder(base, needle);
    const std::size_t end = store.size() - needle.size() + 1;
    const std::int32_t ordered = rawStore ? store.orderedSegments() : 0;

    std::int32_t seg = fromSeg;
    std::size_t pos = store.segStart(fromSeg);
    while (pos < end) {
        pos = finder.next(pos, end);
        if (pos >= end) break;
        seg = segmentAt(store, seg, pos);
        const std::uint64_t segEnd = store.segStart(seg + 1);
        const std::int32_t row = store.segRow(seg);
        const std::int32_t current = rawStore ? snap.rawSegment(row) : snap.foldedSegment(row);
        if (current != seg || (rawStore && snap.hasFolded(row))) {
            pos = segEnd;  // an old version, or searched in its folded copy
            continue;
        }
        if (!equalsAt(base + pos, needle) || !searched[static_cast<std::size_t>(store.fieldAt(seg, pos))]) {
            ++pos;
            continue;
        }
        (seg < ordered ? found.ordered : found.other).push_back(row);
        pos = segEnd;
    }
}

bool rowMatches(const Snapshot& snap, std::int32_t row, std::string_view needle, int first) {
    for (int f = first; f < snap.fieldCount(); ++f) {
        if (!snap.isNull(row, f) && cellContains(snap.text(row, f), needle)) return true;
    }
    return false;
}

// The loaded raw rows, a stretch of the arena at a time: first bit maps of
// needle candidates and NULs for the stretch, then per row a few word
// operations. Unlike mapping each hit back to its row, this costs about the
// same whether few rows match or nearly all. Only for field sets that are
// every field from `first` on.
void scanOrderedRows(const Snapshot& snap, std::string_view needle, int first, Found& found) {
    constexpr std::size_t kStretch = 32 * 1024;  // keeps the maps in the first-level cache
    const TextStore& store = snap.raw();
    const std::int32_t rows = store.orderedSegments();
    const char* base = store.data();
    const char* limit = base + store.size();
    const std::size_t len = needle.size();
    found.ordered.reserve(static_cast<std::size_t>(rows));  // only the pages written become resident
    StretchMaps maps(needle);
    // One-byte candidates are matches; longer ones are checked in full.
    const auto check = [&](const char* stretch) {
        return [stretch, len, needle](std::size_t at) { return len == 1 || equalsAt(stretch + at, needle); };
    };

    std::int32_t row = 0;
    while (row < rows) {
        const std::uint64_t from = store.segStart(row);
        // Whole rows up to the stretch size, at least one.
        const std::int32_t to = std::max(row + 1, std::min(rows, segmentAt(store, row, from + kStretch)));
        const char* stretch = base + from;
        maps.build(stretch, store.segStart(to) - from, limit);
        const auto verified = check(stretch);
        std::size_t start = 0;
        for (; row < to; ++row) {
            const std::size_t end = store.segStart(row + 1) - from;
            std::size_t pos = start;
            start = end;
            if (snap.rawSegment(row) != row || snap.hasFolded(row)) continue;
            bool hit;
            if (store.plainCells(row)) {
                for (int f = 0; f < first; ++f) pos = maps.nextNul(pos) + 1;
                // A start from end - len on would run into the final NUL.
                hit = pos + len < end && maps.any(pos, end - len, verified);
            } else {
                hit = rowMatches(snap, row, needle, first);
            }
            if (hit) found.ordered.push_back(row);
        }
    }
}

std::vector<char> fieldMask(const Snapshot& snap, const std::vector<int>& fields) {
    std::vector<char> mask(static_cast<std::size_t>(snap.fieldCount()), 0);
    for (int f : fields) {
        if (f >= 0 && f < snap.fieldCount()) mask[static_cast<std::size_t>(f)] = 1;
    }
    return mask;
}

bool rowMatches(const Snapshot& snap, std::int32_t row, std::string_view needle, const std::vector<int>& fields) {
    for (int f : fields) {
        if (snap.isNull(row, f)) continue;
        if (needle.empty()) return true;
        const std::string_view cell = snap.hasFolded(row) ? snap.folded(row, f) : snap.text(row, f);
        if (cellContains(cell, needle)) return true;
    }
    return false;
}

// The first field of a set that holds every field from there on; -1 when the
// set has gaps or is empty.
int suffixStart(const std::vector<char>& searched) {
    int first = static_cast<int>(searched.size());
    while (first > 0 && searched[static_cast<std::size_t>(first) - 1]) --first;
    const bool rest = std::none_of(searched.begin(), searched.begin() + first, [](char c) { return c != 0; });
    return rest && first < static_cast<int>(searched.size()) ? first : -1;
}

// The row's cells of fields `first` on, each with the NUL after it: one run
// of bytes to search, since the NULs keep a match within one cell. Folded
// where the row has a folded copy; Null cells are stored empty. Nothing for
// a row whose cells hold NULs of their own.
std::optional<std::string_view> searchedRun(const Snapshot& snap, std::int32_t row, int first) {
    const bool folded = snap.hasFolded(row);
    const TextStore& store = folded ? snap.foldedStore() : snap.raw();
    const std::int32_t seg = folded ? snap.foldedSegment(row) : snap.rawSegment(row);
    assert(seg >= 0);
    if (!store.plainCells(seg)) return std::nullopt;
    const char* p = store.data() + store.segStart(seg);
    const char* end = store.data() + store.segStart(seg + 1);
    // A plain segment holds one NUL per cell, so each search finds one.
    for (int f = 0; f < first && p < end; ++f)
        p = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p))) + 1;
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

// Unknown (nullopt) where searchedRun is.
std::optional<bool> segmentContains(const Snapshot& snap, std::int32_t row, std::string_view needle, int first) {
    const std::optional<std::string_view> run = searchedRun(snap, row, first);
    if (!run) return std::nullopt;
    return cellContains(*run, needle);
}

void appendCells(std::string& out, const Snapshot& snap, std::int32_t row, const std::vector<int>& fields) {
    const bool folded = snap.hasFolded(row);
    for (const int f : fields) {
        if (f < 0 || f >= snap.fieldCount()) continue;
        if (!snap.isNull(row, f)) out += folded ? snap.folded(row, f) : snap.text(row, f);
        out.push_back('\0');
    }
}

}  // namespace

std::vector<std::int32_t> containsAll(const Snapshot& snap, std::string_view needle, const std::vector<int>& fields) {
    if (needle.empty()) {
        std::vector<std::int32_t> out;
        for (std::int32_t row = 0; row < snap.rowCount(); ++row) {
            if (snap.live(row) && rowMatches(snap, row, needle, fields)) out.push_back(row);
        }
        return out;
    }
    const std::vector<char> searched = fieldMask(snap, fields);
    Found found;
    const int first = suffixStart(searched);
    std::int32_t rest = 0;
    if (first >= 0) {
        scanOrderedRows(snap, needle, first, found);
        rest = snap.raw().orderedSegments();
    }
    scanStore(snap, snap.raw(), true, needle, searched, rest, found);
    scanStore(snap, snap.foldedStore(), false, needle, searched, 0, found);
    return found.merged();
}

std::vector<std::int32_t> containsAmong(const Snapshot& snap, std::string_view needle, const std::vector<int>& fields,
                                        const std::vector<std::int32_t>& candidates) {
    std::vector<std::int32_t> out;
    const bool wholeCells = !needle.empty() && needle.find('\0') == std::string_view::npos;
    const int first = wholeCells ? suffixStart(fieldMask(snap, fields)) : -1;
    for (std::int32_t row : candidates) {
        if (!snap.live(row)) continue;
        const std::optional<bool> quick = first >= 0 ? segmentContains(snap, row, needle, first) : std::nullopt;
        if (quick ? *quick : rowMatches(snap, row, needle, fields)) out.push_back(row);
    }
    return out;
}

std::size_t mostTextBytes(const Snapshot& snap) {
    constexpr std::size_t kShare = 4;  // narrowing a copy reads at most a quarter of a full scan
    return (snap.raw().size() + snap.foldedStore().size()) / kShare;
}

RowTexts rowTexts(const Snapshot& snap, const std::vector<int>& fields, const std::vector<std::int32_t>& rows,
                  std::size_t maxBytes) {
    const std::size_t limit = std::min<std::size_t>(maxBytes, UINT32_MAX);
    // Rows of average length would not fit: not worth starting.
    const auto segments = static_cast<std::size_t>(std::max(1, snap.raw().segmentCount()));
    const std::size_t guess = rows.size() * (snap.raw().size() / segments + sizeof(std::uint32_t));
    if (rows.empty() || guess > limit) return {};
    const int first = suffixStart(fieldMask(snap, fields));
    RowTexts out;
    out.ends.reserve(rows.size());
    out.text.reserve(guess);
    for (const std::int32_t row : rows) {
        const std::optional<std::string_view> run = first >= 0 ? searchedRun(snap, row, first) : std::nullopt;
        if (run)
            out.text.append(*run);
        else
            appendCells(out.text, snap, row, fields);
        if (out.bytes() + sizeof(std::uint32_t) > limit) return {};  // longer rows than most
        out.ends.push_back(static_cast<std::uint32_t>(out.text.size()));
    }
    return out;
}

std::vector<std::int32_t> containsAmong(const RowTexts& texts, const std::vector<std::int32_t>& rows,
                                        std::string_view needle, RowTexts* foundTexts) {
    assert(texts.ends.size() == rows.size() && !needle.empty());
    std::vector<std::int32_t> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t end = texts.ends[i];
        // The NULs between cells keep a match inside one cell.
        const std::string_view run(texts.text.data() + start, end - start);
        if (cellContains(run, needle)) {
            out.push_back(rows[i]);
            if (foundTexts) {
                foundTexts->text.append(run);
                foundTexts->ends.push_back(static_cast<std::uint32_t>(foundTexts->text.size()));
            }
        }
        start = end;
    }
    return out;
}

}  // namespace scan
