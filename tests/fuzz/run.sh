#!/usr/bin/env bash
# Builds the data layer's fuzzers with clang (ASan + UBSan + libFuzzer) in a
# build folder of their own and runs each for a bounded time. Fails on any
# crash, leak or sanitizer report.
#   tests/fuzz/run.sh [seconds per fuzzer, default 60]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUVRENNA_FUZZERS=ON -DTUVRENNA_BENCHMARKS=OFF \
    "-DCMAKE_C_FLAGS=$instrument" "-DCMAKE_CXX_FLAGS=$instrument"
fi
cmake --build "$build" --target filter_fuzzer connection_string_fuzzer jet_open_fuzzer contact_file_fuzzer jet_make_seeds -j2
# Jet seeds are written by our fixture writer, not kept as binaries.
"$build/tests/data/jet/jet_make_seeds" "$build/fuzz-seeds/jet"

status=0
for fuzzer in filter_fuzzer connection_string_fuzzer jet_open_fuzzer contact_file_fuzzer; do
  case $fuzzer in
    filter_fuzzer) seeds=filter dict=filter.dict ;;
    connection_string_fuzzer) seeds=connection dict=connection.dict ;;
    jet_open_fuzzer) seeds=jet dict= ;;
    contact_file_fuzzer) seeds=contacts dict=contacts.dict ;;
  esac
  seed_dirs=("$here/corpus/$seeds")
  [ "$seeds" = jet ] && seed_dirs+=("$build/fuzz-seeds/jet")
  # New inputs go to a scratch corpus; the checked-in seeds stay as they are.
  work=$build/fuzz-corpus/$seeds
  artifacts=$build/fuzz-artifacts/$seeds/
  mkdir -p "$work" "$artifacts"
  echo "== $fuzzer for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
      ${dict:+-dict="$here/$dict"} -artifact_prefix="$artifacts" "$work" "${seed_dirs[@]}"; then
    echo "!! $fuzzer found a failure; the input is in $artifacts" >&2
    status=1
  fi
done
exit $status
