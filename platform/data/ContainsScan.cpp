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

// Rough letter frequency in names and addresses (higher = more common):
// the scan anchors on the rarest byte of the needle to cut verify work.
int commonness(unsigned char c) {
    static constexpr std::string_view kByFrequency = "eainrotslhdcumgbkpyfwvzjxq";
    if (c >= 'a' && c <= 'z') return 100 - static_cast<int>(kByFrequency.find(static_cast<char>(c)));
    if (c == ' ') return 100;
    if (c >= '0' && c <= '9') return 60;
    if (c >= 0x80) return c >= 0xC0 ? 30 : 50;  // lead bytes are rarer than the shared continuation bytes
    return 40;
}

std::size_t anchorIndex(std::string_view needle) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < needle.size(); ++i) {
        if (commonness(static_cast<unsigned char>(needle[i])) < commonness(static_cast<unsigned char>(needle[best])))
            best = i;
    }
    return best;
}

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

// Positions in [from, to) holding byte a or b, in order.
class ByteFinder {
public:
    ByteFinder(const char* base, char a, char b) : base_(base), a_(a), b_(b) {}

    // First position >= from and < to holding a or b; to when none.
    std::size_t next(std::size_t from, std::size_t to) const {
        std::size_t i = from;
#if defined(__SSE2__)
        const __m128i va = _mm_set1_epi8(a_);
        const __m128i vb = _mm_set1_epi8(b_);
        while (i + 16 <= to) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base_ + i));
            const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)));
            if (mask) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            i += 16;
        }
#endif
        for (; i < to; ++i) {
            if (base_[i] == a_ || base_[i] == b_) return i;
        }
        return to;
    }

private:
    const char* base_;
    char a_;
    char b_;
};

// Scans one store. skipFoldedRows: in the raw store, rows that have a folded
// copy are searched there instead.
void scanStore(const Snapshot& snap, const TextStore& store, bool rawStore, std::string_view needle,
               const std::vector<char>& searched, std::vector<std::int32_t>& out) {
    const std::string& arena = store.arena();
    const std::int32_t segments = store.segmentCount();
    if (segments == 0 || needle.size() > arena.size()) return;
    const std::size_t k = anchorIndex(needle);
    const char lowerByte = needle[k];
    const char upperByte = (lowerByte >= 'a' && lowerByte <= 'z') ? static_cast<char>(lowerByte - 32) : lowerByte;
    const ByteFinder finder(arena.data(), lowerByte, upperByte);
    const std::size_t end = arena.size() - (needle.size() - 1 - k);

    std::int32_t seg = 0;
    std::size_t pos = k;
    while (pos < end) {
        pos = finder.next(pos, end);
        if (pos >= end) break;
        const std::size_t start = pos - k;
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
        if (counts && searched[static_cast<std::size_t>(store.fieldAt(seg, start))]) {
            out.push_back(row);
            pos = std::max<std::size_t>(store.segStart(seg + 1) + k, pos + 1);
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
    std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(asciiHits));
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(asciiHits), out.end());
    std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(asciiHits), out.end());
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
