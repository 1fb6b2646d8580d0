#!/usr/bin/env bash
# One user's journey through an installed collection, inside an X server:
# start the catalogue with its launcher, press "Database all in one", check
# the contact book runs in the user's own Demos/4, insert a contact through
# the insert dialog and find it in the user's own database file.
# Usage: contact_book_journey.sh <launcher> <expected base folder> <first name> [shot.png]
set -euo pipefail
launcher=$1 base=$2 name=$3 shot=${4:-}
for tool in xdotool sqlite3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

oskavo_pid="" pendrell_pid=""
cleanup() {
  for pid in $pendrell_pid $oskavo_pid; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# Polls a condition for up to 30 s.
wait_for() {
  for _ in $(seq 150); do "$@" && return 0; sleep 0.2; done
  return 1
}
click() { xdotool windowraise "$1" mousemove --window "$1" "$2" "$3" click 1; }

cd /
"$launcher" & oskavo_pid=$!
# The launcher becomes the catalogue (exec): same process.
catalogue=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$oskavo_pid" \
  --name "collection - Demo" | head -n1) || fail "the catalogue window did not appear"
[ -z "$shot" ] || { sleep 1; import -window root "$shot"; }

# "Database all in one": column 1, row 12 (8, 431, 193 x 27).
click "$catalogue" 104 444
find_pendrell() {
  for pid in $(pgrep -x -u "$(id -u)" Pendrell); do
    if [ "$(readlink "/proc/$pid/cwd")" = "$base/Demos/4" ]; then pendrell_pid=$pid; return 0; fi
  done
  return 1
}
wait_for find_pendrell || fail "no contact book runs in $base/Demos/4: $(for p in $(pgrep -x Pendrell); do readlink /proc/$p/cwd; done)"
book=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$pendrell_pid" \
  --name "Delphi database example, all in one" | head -n1) || fail "the contact book window did not appear"

# "Insert" (17, 8, 75 x 25 below the menu bar), then the four edits and "OK"
# of the dialog.
sleep 0.5
click "$book" 54 41
dialog=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$pendrell_pid" --name "Insert new record" | head -n1) \
  || fail "the insert dialog did not appear"
sleep 0.3
row=0
for text in "$name" Journey "1 Path Lane" "555-0100"; do
  click "$dialog" 286 $((50 + 28 * row))
  xdotool type --delay 20 "$text"
  row=$((row + 1))
done
click "$dialog" 221 204

db=$base/Demos/4/Database1.mdb
stored() {
  [ "$(sqlite3 -readonly "$db" "SELECT count(*) FROM Table1 WHERE firstname = '$name' AND lastname = 'Journey' AND address = '1 Path Lane' AND phone = '555-0100'" 2>/dev/null)" = 1 ]
}
wait_for stored || fail "the new contact is not in $db"
echo "passed: $name stored in $db"
