#!/usr/bin/env bash
# Builds and runs the report benchmarks; the last line holds the figures of
# both: the listing of 100,000 rows against its floor, and "All" on the
# million-row file through the contact book's main window.
# BENCH_BUILD_DIR: build folder (default build-bench); the 100,000-row file is
# generated on first use into bench/data, the million-row one by bench_gen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
big=$root/bench/data/contacts-1m.mdb
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUVRENNA_BENCHMARKS=ON
cmake --build "$build" --target bench_report bench_report_window bench_gen -j2 >&2
mkdir -p "$root/bench/data"
[ -f "$big" ] || "$build/bench/gen/bench_gen" "$big" 1000000 >&2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/report/bench_report" "$root/bench/data" "${BENCH_REPEATS:-2}" | tee "$log"
listing=$(tail -n 1 "$log")
QT_QPA_PLATFORM=offscreen "$build/bench/report/bench_report_window" "$big" | tee "$log"
echo "$listing $(tail -n 1 "$log")"
