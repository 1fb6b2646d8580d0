// Unicode simple case folding from a generated table of runs. Not ICU: the
// data layer stays dependency-free, and a few hundred runs searched only for
// non-ASCII text are faster than a general library call per cell.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "FilterExpression.h"
#include "TextFold.h"

namespace filter {
namespace {

// Every stride-th code point from first to last folds by adding delta. A run of 0x100 to 0x12E
// with delta 1 and stride 2 would turn 0x100 into 0x101 and leave 0x101 alone. stride must not be
// 0, as it divides.
struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::int32_t stride;
};

// Must stay sorted by first and free of overlaps, because foldCodePoint looks at a single run.
constexpr FoldRun kRuns[] = {
#include "CaseFoldTable.inc"
};

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    std::size_t len = 0;
    // C0 and C1 could only begin overlong forms, so a two-byte sequence needs no later check for
    // them.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else
        return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 84 gives 3, then 3 * 64 + 4 = 0xC4.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    // On failure cp may hold a partial value, so callers must test the length first.
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void encode(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

char32_t foldCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // Finds the first run that starts after cp; the one before it is the only run that can hold
    // cp.
    const auto it = std::upper_bound(std::begin(kRuns), std::end(kRuns), cp,
                                     [](char32_t v, const FoldRun& r) { return v < r.first; });
    if (it == std::begin(kRuns)) return cp;
    const FoldRun& run = *std::prev(it);
    // cp lies in a gap between runs or between two strides, and folds to itself.
    if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

bool isAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // Tests the top bit of eight bytes at once; byte order does not matter, and memcpy allows
        // any alignment.
        if (word & 0x8080808080808080ULL) return false;
        p += 8;
        n -= 8;
    }
    while (n--) {
        if (static_cast<unsigned char>(*p++) & 0x80) return false;
    }
    return true;
}

// True when lowering ASCII letters alone gives what foldCase gives. Invalid bytes make it false,
// since appendFolded would replace them.
bool foldsLikeAscii(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = decode(utf8, i, cp);
        if (len == 0 || foldCodePoint(cp) != cp) return false;
        i += len;
    }
    return true;
}

void appendFolded(std::string& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(asciiLower(static_cast<char>(c)));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = decode(utf8, i, cp);
        if (len == 0) {
            // As a UTF-8 decoder shows it: one replacement character per bad byte.
            encode(out, kReplacement);
            // Moves on by one byte only, so a good byte after a broken sequence survives: E2 82 41
            // gives two replacement characters and then 'a'.
            ++i;
            continue;
        }
        encode(out, foldCodePoint(cp));
        i += len;
    }
}

std::string foldCase(std::string_view utf8) {
    std::string out;
    // A first guess only: an invalid byte grows to three, so the result can be longer than the
    // input.
    out.reserve(utf8.size());
    appendFolded(out, utf8);
    return out;
}

}  // namespace filter
