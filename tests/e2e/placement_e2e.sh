#!/usr/bin/env bash
# Under a real window manager, the windows the programs place at the centre
# of the desktop must have their frame centred, not their client area.
# Opens each program's main window and dialogs with the keyboard alone.
# Usage: placement_e2e.sh <staged tree> <screenshot dir>   (run under xvfb-run)
set -euo pipefail
stage=$1 shots=$2
for tool in openbox xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; import -window root "$shots/placement-e2e-failure.png" 2>/dev/null || true; exit 1; }
mkdir -p "$shots"
cp -a "$stage/." "$tmp/"

openbox --sm-disable & pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
read -r screen_w screen_h < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')

# Waits for a visible window whose title contains $1; prints its id.
window_named() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n1
}

# The frame's rectangle from the client's place and the frame extents.
frame_of() {
  local wid=$1 x y w h extents l r t b
  x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/{print $4}')
  y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/{print $4}')
  w=$(xwininfo -id "$wid" | awk '/Width:/{print $2}')
  h=$(xwininfo -id "$wid" | awk '/Height:/{print $2}')
  extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b)) $t"
}

# Checks the frame of window $1 (named $2 in messages) is centred to 1 px.
check_centred() {
  local wid=$1 what=$2 fx fy fw fh top dx dy
  sleep 0.5  # a window still settling may move once more
  read -r fx fy fw fh top < <(frame_of "$wid")
  [ "$top" -gt 0 ] || fail "$what has no frame from the window manager"
  dx=$((2 * fx + fw - screen_w)) dy=$((2 * fy + fh - screen_h))
  echo "$what: frame $fw x $fh at $fx,$fy (twice the offset from centre: $dx,$dy)"
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] || fail "$what is not centred by its frame"
}

cd "$tmp"
"$tmp/Oskavo" & pids+=($!)
main=$(window_named "collection - Demo") || fail "the catalogue window did not appear"
check_centred "$main" "catalogue"
# Tab order 0 has the focus; backwards come the order link, the last "Source"
# button, "Exit" and "About".
xdotool windowactivate --sync "$main" key shift+Tab shift+Tab shift+Tab shift+Tab Return
dialog=$(window_named "Collection of Delphi examples") || fail "About did not open with the keyboard"
check_centred "$dialog" "about and order dialog"
xdotool key Escape
import -window root "$shots/placement-e2e-catalogue.png"

cd "$tmp/Demos/4"
"$tmp/Demos/4/Pendrell" & pids+=($!)
main=$(window_named "Delphi database example, all in one") || fail "the contact book window did not appear"
check_centred "$main" "contact book"
# From the search box, Shift+Tab seven times reaches "Insert".
xdotool windowactivate --sync "$main"
for _ in 1 2 3 4 5 6 7; do xdotool key shift+Tab; done
xdotool key Return
dialog=$(window_named "Insert new record") || fail "Insert did not open with the keyboard"
check_centred "$dialog" "insert dialog"
xdotool key alt+F4
sleep 0.5
xdotool windowactivate --sync "$main" key alt+h a
about=$(window_named "Sample about box") || fail "Help > About did not open"
check_centred "$about" "about box"
import -window root "$shots/placement-e2e-contact-book.png"
xdotool key Return
echo "passed"
