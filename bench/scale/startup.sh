#!/usr/bin/env bash
# Time from starting the contact book until its window is shown, with the big
# file and with the sample file; run under an X server (xvfb-run).
#   startup.sh <program> <big file> <sample file> [runs]
# Prints: startup_1m_vs_sample=<ratio> startup_1m_ms=<ms> startup_sample_ms=<ms>
set -euo pipefail
program=$(realpath "$1") big=$(realpath "$2") sample=$(realpath "$3") runs=${4:-3}

# The main window is 827 pixels wide; message boxes are narrower, so an error
# box at start-up is not mistaken for the window being ready.
main_window_shown() {
  local w width
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    width=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    [ "${width:-0}" -ge 800 ] && return 0
  done
  return 1
}

# Milliseconds from start to the main window being shown, for one run in a
# fresh folder holding the file as Database1.mdb; empty when it never shows.
one_run() {
  local file=$1 dir pid start now shown=""
  dir=$(mktemp -d)
  cp "$file" "$dir/Database1.mdb"
  cd "$dir"
  start=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  pid=$!
  # Poll ourselves: xdotool's own --sync waits in half-second steps.
  for _ in $(seq 3000); do
    if main_window_shown "$pid"; then
      now=$(date +%s%N)
      shown=$(( (now - start) / 1000000 ))
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  [ -n "$shown" ] || echo "the main window did not show (an error box at start-up?)" >&2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  cd /
  rm -rf "$dir"
  echo "$shown"
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) exit 1; print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

measure() {
  local file=$1 values=() v
  for _ in $(seq "$runs"); do
    v=$(one_run "$file")
    [ -n "$v" ] || return 1
    values+=("$v")
  done
  printf '%s\n' "${values[@]}" | median
}

if big_ms=$(measure "$big") && sample_ms=$(measure "$sample"); then
  awk -v b="$big_ms" -v s="$sample_ms" \
    'BEGIN {printf "startup_1m_vs_sample=%.4g startup_1m_ms=%g startup_sample_ms=%g\n", b/s, b, s}'
else
  echo "startup_1m_vs_sample=n/a"
fi
