#include "ContainsScan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Snapshot.h"
#include "TextFold.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scan {
namespace {

// Folded needle against text that is ASCII-folded on the fly (raw ASCII
// rows) or already folded (folded copies): both lower ASCII letters.
bool equalsAt(const char* text, std::string_view needle) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (filter::asciiLower(text[i]) != needle[i]) return false;
    }
    return true;
}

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

// Candidate starts: the needle's first and last bytes (either ASCII case)
// at the right distance. Checking two bytes at once leaves few false hits
// to verify, even for common letters.
class CandidateFinder {
public:
    CandidateFinder(const char* base, std::string_view needle)
        : base_(base), span_(needle.size() - 1), first_(needle.front()), last_(needle.back()) {}

    // First start >= from and < to that may hold the needle; to when none.
    std::size_t next(std::size_t from, std::size_t to) const {
        std::size_t i = from;
#if defined(__SSE2__)
        const Probe a(first_), b(last_);
        while (i + 16 <= to) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base_ + i));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base_ + i + span_));
            const int mask = _mm_movemask_epi8(_mm_and_si128(a.match(head), b.match(tail)));
            if (mask) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            i += 16;
        }
#endif
        for (; i < to; ++i) {
            if (same(base_[i], first_) && same(base_[i + span_], last_)) return i;
        }
        return to;
    }

private:
    static bool same(char text, char folded) { return filter::asciiLower(text) == folded; }
#if defined(__SSE2__)
    // Letters compare with the case bit forced on; the few non-letters that
    // collide this way are rejected when the candidate is verified.
    struct Probe {
        explicit Probe(char c)
            : caseBit(_mm_set1_epi8((c >= 'a' && c <= 'z') ? 0x20 : 0)), value(_mm_set1_epi8(c)) {}
        __m128i match(__m128i chunk) const { return _mm_cmpeq_epi8(_mm_or_si128(chunk, caseBit), value); }
        __m128i caseBit;
        __m128i value;
    };
#endif
    const char* base_;
    std::size_t span_;
    char first_;
    char last_;
};

// Scans one store. In the raw store, rows that have a folded copy are
// skipped: they are searched in the folded store instead.
void scanStore(const Snapshot& snap, const TextStore& store, bool rawStore, std::string_view needle,
               const std::vector<char>& searched, std::vector<std::int32_t>& out) {
    const std::string& arena = store.arena();
    const std::int32_t segments = store.segmentCount();
    if (segments == 0 || needle.size() > arena.size()) return;
    const CandidateFinder finder(arena.data(), needle);
    const std::size_t end = arena.size() - needle.size() + 1;

    std::int32_t seg = 0;
    std::size_t pos = 0;
    while (pos < end) {
        pos = finder.next(pos, end);
        if (pos >= end) break;
        const std::size_t start = pos;
        if (!equalsAt(arena.data() + start, needle)) {
            ++pos;
            continue;
        }
        // Gallop forward to the segment holding start.
        std::int32_t step = 1;
        while (seg + step < segments && store.segStart(seg + step) <= start) {
            seg += step;
            step *= 2;
        }
        while (step > 1) {
            step /= 2;
            if (seg + step < segments && store.segStart(seg + step) <= start) seg += step;
        }
        const std::int32_t row = store.segRow(seg);
        const std::int32_t current = rawStore ? snap.rawSegment(row) : snap.foldedSegment(row);
        const bool counts = current == seg && (!rawStore || !snap.hasFolded(row));
        if (!counts || searched[static_cast<std::size_t>(store.fieldAt(seg, start))]) {
            // A hit, or a stale version / row searched in its folded copy:
            // either way nothing more to find in this segment.
            if (counts) out.push_back(row);
            pos = std::max<std::size_t>(store.segStart(seg + 1), pos + 1);
            continue;
        }
        ++pos;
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

}  // namespace

std::vector<std::int32_t> containsAll(const Snapshot& snap, std::string_view needle, const std::vector<int>& fields) {
    std::vector<std::int32_t> out;
    if (needle.empty()) {
        for (std::int32_t row = 0; row < snap.rowCount(); ++row) {
            if (snap.live(row) && rowMatches(snap, row, needle, fields)) out.push_back(row);
        }
        return out;
    }
    const std::vector<char> searched = fieldMask(snap, fields);
    if (filter::isAscii(needle)) scanStore(snap, snap.raw(), true, needle, searched, out);
    const std::size_t asciiHits = out.size();
    scanStore(snap, snap.foldedStore(), false, needle, searched, out);
    // Rows edited after load sit later in the arena than their index says.
    const auto middle = out.begin() + static_cast<std::ptrdiff_t>(asciiHits);
    if (!std::is_sorted(out.begin(), middle)) std::sort(out.begin(), middle);
    if (!std::is_sorted(middle, out.end())) std::sort(middle, out.end());
    if (middle != out.begin() && middle != out.end()) std::inplace_merge(out.begin(), middle, out.end());
    return out;
}

std::vector<std::int32_t> containsAmong(const Snapshot& snap, std::string_view needle, const std::vector<int>& fields,
                                        const std::vector<std::int32_t>& candidates) {
    std::vector<std::int32_t> out;
    for (std::int32_t row : candidates) {
        if (snap.live(row) && rowMatches(snap, row, needle, fields)) out.push_back(row);
    }
    return out;
}

}  // namespace scan
