#!/usr/bin/env bash
# Checks through AT-SPI, on a private session bus, that both programs' main
# windows and a dialog of each are seen as windows with their captions.
# Usage: window_roles_e2e.sh <staged tree>   (run under xvfb-run)
set -euo pipefail
stage=$1
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
command -v dbus-run-session >/dev/null || { echo "skipped: dbus-run-session is not installed"; exit 77; }
"$python" -c "import pyatspi" 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -a "$stage/." "$tmp/"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
dbus-run-session -- bash -c '
  set -e
  "$0" "$1/window_roles.py" "$2/Oskavo" "$2" "www.tuvrenna.example collection - Demo" "About" \
      "Collection of Delphi examples and applications - www.tuvrenna.example"
  "$0" "$1/window_roles.py" "$2/Demos/4/Pendrell" "$2/Demos/4" \
      "Delphi database example, all in one -  www.tuvrenna.example" "Insert" "Insert new record"
' "$python" "$here" "$tmp"
echo "passed"
