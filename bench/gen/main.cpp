// bench_gen <file> <rows> [seed]: writes deterministic contacts for benchmarks.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ContactFile.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <file> <rows> [seed]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long long rows = std::strtoll(argv[2], &end, 10);
    // strtoll leaves end at the first character it did not take, so "12x" stops at the x and is
    // refused, while a count of 0 is accepted.
    if (*end != '\0' || rows < 0) {
        std::fprintf(stderr, "bench_gen: bad row count '%s'\n", argv[2]);
        return 2;
    }
    std::uint64_t seed = bench::kDefaultSeed;
    // Base 0 lets the prefix choose the notation: "16" and "0x10" give the same seed, while "010"
    // is octal 8.
    if (argc == 4) seed = std::strtoull(argv[3], nullptr, 0);
    try {
        bench::writeContactFile(argv[1], rows, seed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
