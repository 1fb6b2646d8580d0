/*
 * Gives the benchmarks a median, a wall-clock timer for a callable and a formatter for result
 * figures.
 */
#pragma once
// Small timing helpers shared by the benchmarks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Takes a copy because nth_element reorders it. For {4, 1, 3, 2} mid lands on 3, the largest value
// before it is 2, and the result is 2.5.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    if (values.size() % 2) return *mid;
    return (*mid + *std::max_element(values.begin(), mid)) / 2;
}

template <typename F>
double secondsOf(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "name=value" with enough digits for ratios far from 1.
inline std::string pair(const std::string& name, double value) {
    char buffer[64];
    // Whole numbers print in full, 200000 rather than 2e+05; the 1e15 bound keeps the cast within
    // long long.
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value))
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    else
        std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return name + "=" + buffer;
}

}  // namespace bench
