#!/usr/bin/env bash
# Time from starting the contact book until its window is shown, with the big
# table and with the sample's; run under an X server (xvfb-run).
#   startup.sh <program> <big> <sample> [runs]
# Each table is a file, or a connection string (Provider=...) that the
# program's settings file names.
# Prints: startup_1m_vs_sample=<ratio> startup_1m_ms=<ms> startup_sample_ms=<ms>
set -euo pipefail
source_of() { if [[ $1 == Provider=* ]]; then echo "$1"; else realpath "$1"; fi; }
program=$(realpath "$1") big=$(source_of "$2") sample=$(source_of "$3") runs=${4:-3}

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
# fresh folder holding the file as Database1.mdb, or with settings of its own
# naming the server; empty when it never shows.
one_run() {
  local table=$1 dir pid start now shown=""
  dir=$(mktemp -d)
  mkdir -p "$dir/config/Tuvrenna"
  if [[ $table == Provider=* ]]; then
    printf '[Database]\nConnectionString="%s"\n' "$table" >"$dir/config/Tuvrenna/Pendrell.conf"
  else
    cp "$table" "$dir/Database1.mdb"
  fi
  cd "$dir"
  start=$(date +%s%N)
  XDG_CONFIG_HOME=$dir/config "$program" >/dev/null 2>&1 &
  pid=$!
  # Poll ourselves: xdotool's own --sync waits in half-second steps.
  for _ in $(seq 3000); do
    if main_window_shown "$pid"; then
      [ -z "${STARTUP_ANSWERING:-}" ] || answers "$pid" || break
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

# Whether the program answers: a click on the menu bar opens its File menu,
# a window more.
answers() {
  local pid=$1 w before
  before=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    xdotool mousemove --window "$w" 30 10 click 1 2>/dev/null
    break
  done
  for _ in $(seq 1000); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -gt "$before" ] && return 0
    sleep 0.01
  done
  return 1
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
