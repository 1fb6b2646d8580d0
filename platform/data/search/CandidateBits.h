#pragma once
// Where a case-folded needle may start in arena text: its first and last
// bytes in place, either ASCII case. Checking two bytes at once leaves few
// false hits to verify, even for common letters. The widest vector code the
// running processor has does the bulk of the work.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "TextFold.h"

namespace scan {

// Folded needle against text that is ASCII-folded on the fly (raw rows) or
// already folded (folded copies): both have lower ASCII letters.
inline bool equalsAt(const char* text, std::string_view needle) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (filter::asciiLower(text[i]) != needle[i]) return false;
    }
    return true;
}

inline bool sameFolded(char text, char folded) { return filter::asciiLower(text) == folded; }

// Candidate starts in one arena, one at a time.
class CandidateFinder {
public:
    CandidateFinder(const char* base, std::string_view needle)
        : base_(base), span_(needle.size() - 1), first_(needle.front()), last_(needle.back()) {}

    // First start >= from and < to that may hold the needle; to when none.
    // Reads up to to + span bytes.
    std::size_t next(std::size_t from, std::size_t to) const;

private:
    const char* base_;
    std::size_t span_;
    char first_;
    char last_;
};

// Bit maps of one stretch of an arena: bit i of word w stands for byte
// 64 w + i. cand: the byte may start the needle; nul: the byte is NUL.
class StretchMaps {
public:
    explicit StretchMaps(std::string_view needle)
        : span_(needle.size() - 1), first_(needle.front()), last_(needle.back()) {}

    // Fills the maps for [from, from + length); loads stay below limit.
    void build(const char* from, std::size_t length, const char* limit);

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

}  // namespace scan
