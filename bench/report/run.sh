#!/usr/bin/env bash
# Builds and runs the report benchmark; its last line holds the figures.
# BENCH_BUILD_DIR: build folder (default build-bench); the 100,000-row file is
# generated on first use into bench/data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUVRENNA_BENCHMARKS=ON
cmake --build "$build" --target bench_report -j2 >&2
mkdir -p "$root/bench/data"
QT_QPA_PLATFORM=offscreen "$build/bench/report/bench_report" "$root/bench/data" "${BENCH_REPEATS:-2}"
