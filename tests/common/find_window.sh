# shellcheck shell=bash
# Sourced by the scripts that drive real windows under X.
# find_window ARGS...: prints the first window `xdotool search ARGS` finds
# within 30 s. xdotool's own --sync gives up with BadWindow when a window it
# is looking at goes away meanwhile (a box closing, a window mapped again),
# so the search is simply asked again until it answers.
find_window() {
  local found
  for _ in $(seq 150); do
    found=$(xdotool search "$@" 2>/dev/null | head -n1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.2
  done
  return 1
}
