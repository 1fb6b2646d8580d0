#!/usr/bin/env bash
# Checks through AT-SPI, on a private session bus, that both programs' main
# windows and a dialog of each are seen as windows with their captions; with
# "tree", walks both programs' accessible trees instead (accessible_tree.py):
# the main windows, the contact book's insert, edit and delete dialogs and the
# catalogue's About and order dialog.
# Usage: window_roles_e2e.sh <staged tree> [tree]   (run under xvfb-run)
set -euo pipefail
stage=$1 check=${2:-roles}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
command -v dbus-run-session >/dev/null || { echo "skipped: dbus-run-session is not installed"; exit 77; }
"$python" -c "import pyatspi" 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -a "$stage/." "$tmp/"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
catalogue="www.tuvrenna.example collection - Demo"
about="Collection of Delphi examples and applications - www.tuvrenna.example"
book="Delphi database example, all in one -  www.tuvrenna.example"
if [ "$check" = tree ]; then
  run() {
    "$python" "$here/accessible_tree.py" "$tmp/Oskavo" "$tmp" "$catalogue" "About=$about"
    "$python" "$here/accessible_tree.py" "$tmp/Demos/4/Pendrell" "$tmp/Demos/4" "$book" \
      "Insert=Insert new record" "Edit=Edit record" "Delete=Delete record?"
  }
else
  run() {
    "$python" "$here/window_roles.py" "$tmp/Oskavo" "$tmp" "$catalogue" "About" "$about"
    "$python" "$here/window_roles.py" "$tmp/Demos/4/Pendrell" "$tmp/Demos/4" "$book" \
      "Insert" "Insert new record"
  }
fi
export -f run
export python here tmp catalogue about book
dbus-run-session -- bash -ec run
echo "passed"
