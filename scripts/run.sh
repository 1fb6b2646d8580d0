#!/usr/bin/env bash
# Installs what is needed, builds, and starts the catalogue from the staged tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
stage=${BUILD_DIR:-$root/build}/stage
program=$stage/Oskavo
[ -x "$program" ] || program=$stage/Demos/4/Pendrell
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the programs need a desktop session." >&2
  echo "To run them in a virtual X server instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $program" >&2
  exit 1
fi
cd "$(dirname "$program")"
exec "$program"
