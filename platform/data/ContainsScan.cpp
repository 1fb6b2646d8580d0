#include "ContainsScan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Snapshot.h"
#include "TextFold.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

#if defined(__SSE2__)
// One needle byte against 16 text bytes. Letters compare with the case bit
// forced on; the few non-letters that collide this way are rejected when the
// candidate is verified.
struct Probe {
    explicit Probe(char c) : caseBit(_mm_set1_epi8((c >= 'a' && c <= 'z') ? 0x20 : 0)), value(_mm_set1_epi8(c)) {}
    __m128i match(__m128i chunk) const { return _mm_cmpeq_epi8(_mm_or_si128(chunk, caseBit), value); }
    __m128i caseBit;
    __m128i value;
};

// Bit i set when text[i] and text[i + span] may start the needle.
unsigned candidates16(const char* text, std::size_t span, const Probe& first, const Probe& last) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + span));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first.match(head), last.match(tail))));
}
#endif

char caseBitOf(char c) { return (c >= 'a' && c <= 'z') ? 0x20 : 0; }

// For w < count, fills cand[w] with the candidate bits of text[64 w, 64 w + 64)
// and nul[w] with its NUL bytes. The caller keeps text + 64 count + span
// inside the arena.
using MapKernel = void (*)(const char* text, std::size_t count, std::size_t span, char first, char last,
                           std::uint64_t* cand, std::uint64_t* nul);

#if defined(__SSE2__)
void mapSse2(const char* text, std::size_t count, std::size_t span, char first, char last, std::uint64_t* cand,
             std::uint64_t* nul) {
    const Probe a(first), b(last);
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t w = 0; w < count; ++w) {
        std::uint64_t c = 0, z = 0;
        for (int k = 0; k < 4; ++k) {
            const char* p = text + w * 64 + 16 * k;
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + span));
            c |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a.match(head), b.match(tail))))) << (16 * k);
            z |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zero)))) << (16 * k);
        }
        cand[w] = c;
        nul[w] = z;
    }
}
#endif

#if defined(__x86_64__)
// Wider forms of the same test; most of a search's time is this loop.
__attribute__((target("avx2"))) void mapAvx2(const char* text, std::size_t count, std::size_t span, char first,
                                              char last, std::uint64_t* cand, std::uint64_t* nul) {
    const __m256i fv = _mm256_set1_epi8(first), fc = _mm256_set1_epi8(caseBitOf(first));
    const __m256i lv = _mm256_set1_epi8(last), lc = _mm256_set1_epi8(caseBitOf(last));
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t w = 0; w < count; ++w) {
        std::uint64_t c = 0, z = 0;
        for (int k = 0; k < 2; ++k) {
            const char* p = text + w * 64 + 32 * k;
            const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + span));
            const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(head, fc), fv),
                                                 _mm256_cmpeq_epi8(_mm256_or_si256(tail, lc), lv));
            c |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hit))) << (32 * k);
            z |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(head, zero))))
                 << (32 * k);
        }
        cand[w] = c;
        nul[w] = z;
    }
}

__attribute__((target("avx512f,avx512bw"))) void mapAvx512(const char* text, std::size_t count, std::size_t span,
                                                            char first, char last, std::uint64_t* cand,
                                                            std::uint64_t* nul) {
    const __m512i fv = _mm512_set1_epi8(first), fc = _mm512_set1_epi8(caseBitOf(first));
    const __m512i lv = _mm512_set1_epi8(last), lc = _mm512_set1_epi8(caseBitOf(last));
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t w = 0; w < count; ++w) {
        const __m512i head = _mm512_loadu_si512(text + w * 64);
        const __m512i tail = _mm512_loadu_si512(text + w * 64 + span);
        cand[w] = _mm512_cmpeq_epi8_mask(_mm512_or_si512(head, fc), fv) &
                  _mm512_cmpeq_epi8_mask(_mm512_or_si512(tail, lc), lv);
        nul[w] = _mm512_cmpeq_epi8_mask(head, zero);
    }
}
#endif

MapKernel pickMapKernel() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return mapAvx512;
    if (__builtin_cpu_supports("avx2")) return mapAvx2;
#endif
#if defined(__SSE2__)
    return mapSse2;
#else
    return nullptr;
#endif
}

const MapKernel kMapKernel = pickMapKernel();

bool sameFolded(char text, char folded) { return filter::asciiLower(text) == folded; }

// Candidate starts: the needle's first and last bytes (either ASCII case)
// at the right distance. Checking two bytes at once leaves few false hits
// to verify, even for common letters.
class CandidateFinder {
public:
    CandidateFinder(const char* base, std::string_view needle)
        : base_(base), span_(needle.size() - 1), first_(needle.front()), last_(needle.back())
#if defined(__SSE2__)
          , a_(first_), b_(last_)
#endif
    {
    }

    // First start >= from and < to that may hold the needle; to when none.
    std::size_t next(std::size_t from, std::size_t to) const {
        std::size_t i = from;
#if defined(__SSE2__)
        for (; i + 16 <= to; i += 16) {
            if (const unsigned mask = candidates16(base_ + i, span_, a_, b_))
                return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
#endif
        for (; i < to; ++i) {
            if (sameFolded(base_[i], first_) && sameFolded(base_[i + span_], last_)) return i;
        }
        return to;
    }

private:
    const char* base_;
    std::size_t span_;
    char first_;
    char last_;
#if defined(__SSE2__)
    Probe a_, b_;
#endif
};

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

// Bit maps of one stretch of the arena: bit i of word w stands for byte
// 64 w + i. cand: the byte may start the needle (first and last needle bytes
// in place, either ASCII case); nul: the byte is NUL.
class StretchMaps {
public:
    explicit StretchMaps(std::string_view needle)
        : span_(needle.size() - 1), first_(needle.front()), last_(needle.back()) {}

    // Fills the maps for [from, from + length); loads stay below limit.
    void build(const char* from, std::size_t length, const char* limit) {
        const std::size_t words = (length + 63) / 64;
        if (cand_.size() < words) {
            cand_.resize(words);
            nul_.resize(words);
        }
        std::size_t w = 0;
        if (kMapKernel) {
            const auto room = static_cast<std::size_t>(limit - from);
            w = room >= 64 + span_ ? std::min(words, (room - span_) / 64) : 0;
            kMapKernel(from, w, span_, first_, last_, cand_.data(), nul_.data());
        }
        for (; w < words; ++w) {
            const char* p = from + w * 64;
            std::uint64_t cand = 0, nul = 0;
            for (std::size_t i = 0; i < 64 && p + i < limit; ++i) {
                nul |= static_cast<std::uint64_t>(p[i] == '\0') << i;
                const bool c = p + i + span_ < limit && sameFolded(p[i], first_) && sameFolded(p[i + span_], last_);
                cand |= static_cast<std::uint64_t>(c) << i;
            }
            cand_[w] = cand;
            nul_[w] = nul;
        }
    }

    // Offset of the first NUL at or after pos (one must follow).
    std::size_t nextNul(std::size_t pos) const {
        std::size_t w = pos / 64;
        std::uint64_t bits = nul_[w] & (~std::uint64_t{0} << (pos % 64));
        while (!bits) bits = nul_[++w];
        return w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    }

    // Whether some candidate in [from, to) passes check(offset).
    template <typename Check>
    bool any(std::size_t from, std::size_t to, Check check) const {
        if (from >= to) return false;
        const std::size_t firstWord = from / 64, lastWord = (to - 1) / 64;
        for (std::size_t w = firstWord; w <= lastWord; ++w) {
            std::uint64_t bits = cand_[w];
            if (w == firstWord) bits &= ~std::uint64_t{0} << (from % 64);
            if (w == lastWord && to % 64) bits &= ~(~std::uint64_t{0} << (to % 64));
            for (; bits; bits &= bits - 1) {
                if (check(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)))) return true;
            }
        }
        return false;
    }

private:
    std::size_t span_;
    char first_;
    char last_;
    std::vector<std::uint64_t> cand_;
    std::vector<std::uint64_t> nul_;
};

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
    for (std::int32_t row : candidates) {
        if (snap.live(row) && rowMatches(snap, row, needle, fields)) out.push_back(row);
    }
    return out;
}

}  // namespace scan
