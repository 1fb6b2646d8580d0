#!/usr/bin/env bash
# Runs the staged catalogue from a copy whose path has blanks, started from an
# unrelated folder, and presses two of its buttons through the X server.
# Usage: catalogue_e2e.sh <staged tree> <stand-in example> <screenshot dir>
set -euo pipefail
stage=$1 standin=$2 shots=$3
for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
base="$tmp/Tuvrenna collection/examples"
oskavo_pid="" pendrell_pid=""
cleanup() {
  for pid in $oskavo_pid $pendrell_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; import -window root "$shots/catalogue-e2e-failure.png" || true; exit 1; }

mkdir -p "$base" "$tmp/elsewhere" "$shots"
cp -a "$stage/." "$base/"
[ -x "$base/Demos/4/Pendrell" ] || fail "the staged tree has no Demos/4/Pendrell"
mkdir -p "$base/Demos/35"
cp "$standin" "$base/Demos/35/ReportPreview"

# Polls a condition for up to 30 s.
wait_for() {
  for _ in $(seq 150); do eval "$1" && return 0; sleep 0.2; done
  return 1
}

cd "$tmp/elsewhere"
"$base/Oskavo" & oskavo_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name "collection - Demo" | head -n1) \
  || fail "the catalogue window did not appear"

# Raises the catalogue first: the contact book may cover it.
click() { xdotool windowraise "$wid" mousemove --window "$wid" "$1" "$2" click 1; }

# "Database all in one": column 1, row 12 (8, 431, 193 x 27).
click 104 444
find_pendrell() {
  for pid in $(pgrep -x Pendrell); do
    if [ "$(readlink "/proc/$pid/exe")" = "$base/Demos/4/Pendrell" ]; then pendrell_pid=$pid; return 0; fi
  done
  return 1
}
wait_for find_pendrell || fail "Pendrell was not started from $base/Demos/4"
[ "$(readlink "/proc/$pendrell_pid/cwd")" = "$base/Demos/4" ] \
  || fail "Pendrell runs in $(readlink "/proc/$pendrell_pid/cwd"), not in its own folder"
[ "$(tr '\0' '\n' <"/proc/$pendrell_pid/cmdline" | wc -l)" -eq 1 ] || fail "Pendrell got arguments"
timeout 30 xdotool search --all --sync --onlyvisible --pid "$pendrell_pid" \
  --name "Delphi database example, all in one" >/dev/null || fail "the contact book window did not appear"
# Its database opened: no error box beside the main window.
sleep 1
windows=$(xdotool search --all --onlyvisible --pid "$pendrell_pid" --name "." | wc -l)
[ "$windows" -eq 1 ] || fail "the contact book shows $windows windows: $(for w in $(xdotool search --all --onlyvisible --pid "$pendrell_pid" --name "."); do xdotool getwindowname "$w"; xwininfo -id "$w" | grep -E "Width|Height|Map State"; done)"
import -window root "$shots/catalogue-e2e.png"

# "FastReport print preview": column 1, row 3 (8, 134, 193 x 27) holds the stand-in.
click 104 147
record="$base/Demos/35/launched.txt"
wait_for "[ -s '$record' ]" || fail "the stand-in example did not run"
grep -qx "pid=[0-9]* args=0 cwd=$base/Demos/35" "$record" || fail "stand-in recorded: $(cat "$record")"

# "Exit" (1055, 498, 67 x 25) ends the catalogue but not the contact book.
click 1088 510
wait_for "! kill -0 $oskavo_pid 2>/dev/null" || fail "Exit did not end the catalogue"
wait "$oskavo_pid" || true
oskavo_pid=""
kill -0 "$pendrell_pid" 2>/dev/null || fail "closing the catalogue ended the contact book"
echo "passed"
