#!/usr/bin/env bash
# Runs a benchmark on a small generated file and checks that its last line
# holds the expected figure, so the benchmarks keep working between runs.
#   smoke.sh <expected text> <bench_gen> <benchmark> [benchmark args...]
set -euo pipefail
expected=$1 gen=$2 benchmark=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$gen" "$dir/contacts.mdb" 3000
out=$("$benchmark" "$dir/contacts.mdb" "$@")
echo "$out"
last=$(tail -n 1 <<<"$out")
if [[ $last != *"$expected"* ]]; then
  echo "expected '$expected' in the last line" >&2
  exit 1
fi
