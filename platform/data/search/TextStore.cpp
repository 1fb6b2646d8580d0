/*
 * Builds and reads an append-only arena in which a row version is a run of cells, each closed by a
 * NUL. Cells collect as pending state until finish makes one pass over their bytes, which tells
 * whether they are ASCII and whether some cell holds NULs of its own. That second answer decides
 * how later reads work: plain segments are walked NUL by NUL, the others go through stored cell
 * ends. Segment starts are kept as 32-bit values plus a list of wrap points, and taking back the
 * last segment has to undo every one of these tables.
 */
#include "TextStore.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct ByteCensus {
    bool ascii = true;
    std::size_t zeros = 0;
};

#if defined(__SSE2__)
// Sums the byte lanes of per-lane counts (each at most 255).
std::size_t laneSum(__m128i counts) {
    // Yields two 64-bit sums, one per half of eight lanes; each is at most 8 * 255 = 2040, so
    // reading 32 bits of it loses nothing.
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// NUL bytes in [p, p + n).
std::size_t countZeros(const char* p, std::size_t n) {
    std::size_t zeros = 0, i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        // Lanes count down by one per NUL; flush before a lane can wrap.
        __m128i counts = zero;
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A matching lane compares to 0xFF, which is -1, so subtracting it adds one.
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(block, zero));
        }
        zeros += laneSum(counts);
    }
#endif
    for (; i < n; ++i) zeros += p[i] == '\0';
    return zeros;
}

// One pass over a segment: any byte >= 0x80, and how many NULs.
ByteCensus census(const char* p, std::size_t n) {
    ByteCensus c;
    unsigned high = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        __m128i counts = zero;  // per lane, minus the NULs seen; flushed before it can wrap
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            high |= static_cast<unsigned>(_mm_movemask_epi8(block));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(block, zero));
        }
        c.zeros += laneSum(counts);
    }
    // Needs n >= 16 so that the block ending at p + n does not begin before p; shorter segments
    // fall through to the byte loop.
    if (i < n && n >= 16) {
        // The last bytes in one block ending at the end, lanes seen before masked off.
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        // With n = 20 and i = 16, four bytes are left: the shift is 12 and the mask 0xF000 keeps
        // the last four lanes.
        const unsigned fresh = (0xFFFFu << (16 - (n - i))) & 0xFFFFu;
        high |= static_cast<unsigned>(_mm_movemask_epi8(block)) & fresh;
        c.zeros += static_cast<std::size_t>(
            std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))) & fresh));
        i = n;
    }
#endif
    for (; i < n; ++i) {
        high |= static_cast<unsigned char>(p[i]) & 0x80u;
        c.zeros += p[i] == '\0';
    }
    c.ascii = high == 0;
    return c;
}

}  // namespace

void TextStore::reserve(std::size_t bytes, std::size_t segments) {
    arena_.reserve(bytes);
    startLow_.reserve(segments + 1);
}

std::int32_t TextStore::finish(bool& ascii) {
    const auto seg = segmentCount();
    const std::size_t end = arena_.size();
    const ByteCensus c = census(arena_.data() + pendingStart_, end - pendingStart_);
    ascii = c.ascii;
    // Each cell added exactly one NUL, so a surplus means cell text holds some. Cells "a\0b" and
    // "c" give three NULs for two cells, and the ends 3 and 5 are stored.
    if (c.zeros != pendingEnds_.size()) {
        const auto word = static_cast<std::size_t>(seg) / 64;
        if (nulBits_.size() <= word) nulBits_.resize(word + 1, 0);
        nulBits_[word] |= std::uint64_t{1} << (seg % 64);
        cellEnds_[seg] = pendingEnds_;
    }
    // Once one row is out of step, all later segments go to tailRows_, even if row and index agree
    // again, because segRow indexes it by seg - identity_.
    if (tailRows_.empty() && pendingRow_ == seg)
        ++identity_;
    else
        tailRows_.push_back(pendingRow_);
    // This end is also the start of segment seg + 1. If it is 2^32 + 10, the entry is 10 and
    // wraps_ gains seg + 1, from which segStart restores the high part.
    startLow_.push_back(static_cast<std::uint32_t>(end));
    while ((static_cast<std::uint64_t>(end) >> 32) > wraps_.size()) wraps_.push_back(seg + 1);
    return seg;
}

void TextStore::dropLast() {
    const std::int32_t seg = segmentCount() - 1;
    assert(seg >= 0);
    arena_.truncate(segStart(seg));
    startLow_.pop_back();
    while (!wraps_.empty() && wraps_.back() > seg) wraps_.pop_back();
    if (tailRows_.empty())
        --identity_;
    else
        tailRows_.pop_back();
    const auto word = static_cast<std::size_t>(seg) / 64;
    // The next segment reuses this index and finish only ever sets bits, so a bit left behind
    // would send a plain segment to cellEnds_.
    if (word < nulBits_.size()) nulBits_[word] &= ~(std::uint64_t{1} << (seg % 64));
    cellEnds_.erase(seg);
}

std::string_view TextStore::cell(std::int32_t seg, int field) const {
    assert(seg >= 0 && seg < segmentCount() && field >= 0);
    const std::uint64_t start = segStart(seg);
    const char* base = arena_.data() + start;
    if (hasOwnNuls(seg)) {
        const auto& ends = cellEnds_.at(seg);
        const std::uint64_t from = field == 0 ? 0 : ends[static_cast<std::size_t>(field) - 1] + 1;
        return std::string_view(base + from, ends[static_cast<std::size_t>(field)] - from);
    }
    const char* end = arena_.data() + segStart(seg + 1);
    const char* p = base;
    // The field must be below the segment's cell count, or memchr runs out of NULs to find.
    for (int f = 0; f < field; ++f)
        p = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p))) + 1;
    const char* stop = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    return std::string_view(p, static_cast<std::size_t>(stop - p));
}

int TextStore::fieldAt(std::int32_t seg, std::uint64_t pos) const {
    const std::uint64_t start = segStart(seg);
    if (hasOwnNuls(seg)) {
        const auto& ends = cellEnds_.at(seg);
        // The first end at or after the offset closes the cell holding it: with ends 3 and 5,
        // offset 4 is in field 1.
        return static_cast<int>(std::lower_bound(ends.begin(), ends.end(), pos - start) - ends.begin());
    }
    // In a plain segment the NULs before pos are the cells already closed, so their number is the
    // field index.
    return static_cast<int>(countZeros(arena_.data() + start, pos - start));
}

void TextStore::trim() {
    arena_.trim();
    startLow_.shrink_to_fit();
    tailRows_.shrink_to_fit();
}

std::size_t TextStore::memoryBytes() const {
    std::size_t bytes = arena_.capacity() + startLow_.capacity() * 4 + wraps_.capacity() * 4 +
                        tailRows_.capacity() * 4 + nulBits_.capacity() * 8;
    for (const auto& [seg, ends] : cellEnds_) bytes += 32 + ends.capacity() * 8;
    return bytes;
}
