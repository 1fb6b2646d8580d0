#!/usr/bin/env bash
# Runs a command under openbox, in the X server xvfb-run has started.
set -euo pipefail
command -v openbox >/dev/null || { echo "skipped: openbox is not installed"; exit 77; }
openbox --sm-disable &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || { echo "FAILED: openbox did not start" >&2; exit 1; }
"$@"
