#pragma once
// Deterministic fake contacts for benchmarks. The same seed gives the same
// rows on every machine and standard library: the generator uses its own
// splitmix64 and integer arithmetic only.
#include <cstdint>
#include <string>

namespace bench {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [0, n); n > 0. The tiny modulo bias does not matter here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // True with probability perTenThousand / 10000.
    bool chance(std::uint32_t perTenThousand) { return below(10000) < perTenThousand; }

private:
    std::uint64_t state_;
};

struct Contact {
    std::string firstname;
    std::string lastname;
    std::string address;
    std::string phone;
};

inline constexpr std::uint64_t kDefaultSeed = 0x5EED'C0FF'EE15'2026ull;

class ContactGenerator {
public:
    explicit ContactGenerator(std::uint64_t seed = kDefaultSeed) : rng_(seed) {}
    Contact next();

private:
    std::string firstname();
    std::string lastname();
    std::string address();
    std::string phone();
    // Roughly one field in fifty is left empty.
    std::string maybeEmpty(std::string text);

    SplitMix64 rng_;
};

}  // namespace bench
