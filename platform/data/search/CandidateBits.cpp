/*
 * Tests a needle's first and last bytes, span bytes apart, at many text positions at once, and
 * yields starts that still have to be verified. CandidateFinder::next walks an arena and stops at
 * the first such start. StretchMaps::build instead records a whole stretch as one bit per byte,
 * with a second map for the NULs, and nextNul and any then read those maps. Only the text side is
 * folded, so the needle must come in lower case and hold at least one byte. The vector and
 * bytewise paths must agree on every bit, so a change to the test belongs in all of them.
 */
#include "CandidateBits.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scan {
namespace {

#if defined(__SSE2__)
// One needle byte against 16 text bytes. Letters compare with the case bit
// forced on; the few non-letters that collide this way are rejected when the
// candidate is verified.
struct Probe {
    // A letter gets 0x20 as its case bit: for 'k' (0x6B), text 'K' (0x4B) becomes 0x6B and
    // matches. Other bytes get 0 and must match exactly.
    explicit Probe(char c) : caseBit(_mm_set1_epi8((c >= 'a' && c <= 'z') ? 0x20 : 0)), value(_mm_set1_epi8(c)) {}
    __m128i match(__m128i chunk) const { return _mm_cmpeq_epi8(_mm_or_si128(chunk, caseBit), value); }
    __m128i caseBit;
    __m128i value;
};

// Bit i set when text[i] and text[i + span] may start the needle.
unsigned candidates16(const char* text, std::size_t span, const Probe& first, const Probe& last) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Reads 16 bytes from text + span, so span + 16 bytes from text on must be readable; the
    // unaligned load lets text start anywhere.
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
            // Four blocks of 16 make one word: block k = 1 covers bytes 16 to 31 and is shifted
            // into bits 16 to 31.
            const char* p = text + w * 64 + 16 * k;
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + span));
            c |= static_cast<std::uint64_t>(
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a.match(head), b.match(tail)))))
                 << (16 * k);
            z |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zero))))
                 << (16 * k);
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
            // The mask comes back as a signed int. Without the cast to 32 unsigned bits, a hit in
            // byte 31 would be sign-extended and set the upper 32 bits of the word too.
            c |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hit))) << (32 * k);
            z |= static_cast<std::uint64_t>(
                     static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(head, zero))))
                 << (32 * k);
        }
        cand[w] = c;
        nul[w] = z;
    }
}

// The target attribute allows these instructions in this function alone, so it may be called only
// after the processor check in pickMapKernel.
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
    // This runs during static initialisation, so the processor data is set up explicitly before it
    // is queried.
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

// Chosen once. A build call from another file's static initialiser may come earlier; it then sees
// a null pointer and takes the bytewise loop.
const MapKernel kMapKernel = pickMapKernel();

}  // namespace

std::size_t CandidateFinder::next(std::size_t from, std::size_t to) const {
    std::size_t i = from;
#if defined(__SSE2__)
    const Probe a(first_), b(last_);
    for (; i + 16 <= to; i += 16) {
        // The lowest set bit is the earliest start in the block, so the hits come in text order.
        if (const unsigned mask = candidates16(base_ + i, span_, a, b))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    // Takes the last bytes that fill no block: from 0 to 20, one block covers 0 to 15 and this
    // loop 16 to 19.
    for (; i < to; ++i) {
        if (sameFolded(base_[i], first_) && sameFolded(base_[i + span_], last_)) return i;
    }
    return to;
}

void StretchMaps::build(const char* from, std::size_t length, const char* limit) {
    // Rounds up, so 100 bytes take two words. The vectors only grow; words past this count keep
    // bits of an earlier stretch.
    const std::size_t words = (length + 63) / 64;
    if (cand_.size() < words) {
        cand_.resize(words);
        nul_.resize(words);
    }
    std::size_t w = 0;
    if (kMapKernel) {
        const auto room = static_cast<std::size_t>(limit - from);
        // Word w loads up to 64 w + 64 + span, which must not pass limit. With room 200 and span
        // 4, 196 / 64 gives 3 words, whose loads end at byte 196. The comparison first keeps room
        // - span_ from wrapping below zero. limit must not lie before from.
        w = room >= 64 + span_ ? std::min(words, (room - span_) / 64) : 0;
        kMapKernel(from, w, span_, first_, last_, cand_.data(), nul_.data());
    }
    for (; w < words; ++w) {
        const char* p = from + w * 64;
        std::uint64_t cand = 0, nul = 0;
        for (std::size_t i = 0; i < 64 && p + i < limit; ++i) {
            nul |= static_cast<std::uint64_t>(p[i] == '\0') << i;
            // The bound is tested before the byte at span is read. A start whose last byte would
            // fall at or past limit is no candidate, though its NUL is still recorded.
            const bool c = p + i + span_ < limit && sameFolded(p[i], first_) && sameFolded(p[i + span_], last_);
            cand |= static_cast<std::uint64_t>(c) << i;
        }
        cand_[w] = cand;
        nul_[w] = nul;
    }
}

}  // namespace scan
