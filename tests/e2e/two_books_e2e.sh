#!/usr/bin/env bash
# Two contact books on one database in their real windows, on a private
# session bus for AT-SPI (two_books.py): one inserts, edits and deletes
# through its dialogs, the other shows each change live with its search and
# current contact kept. Both run in one copy of the staged Demos/4 folder, so
# they share its Database1.mdb; with a settings file, both read it as their
# Pendrell.conf instead and the database is whatever it names (and, as
# "psql:<conninfo>", the server the rows are checked on at the end).
# Usage: two_books_e2e.sh <staged tree> <screenshot dir> [<settings file> <database>]   (under xvfb-run)
set -euo pipefail
stage=$1 shots=$2 settings=${3:-} server=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
for tool in dbus-run-session xdotool import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
for module in pyatspi Xlib; do
  "$python" -c "import $module" 2>/dev/null || { echo "skipped: python3 module $module is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -a "$stage/." "$tmp/"
mkdir -p "$shots" "$tmp/config/Tuvrenna"
# Both books read their settings from here, never from the user's own.
export XDG_CONFIG_HOME=$tmp/config
database=("$tmp/Demos/4/Database1.mdb")
if [ -n "$settings" ]; then
  cp "$settings" "$tmp/config/Tuvrenna/Pendrell.conf"
  database=("$server")
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
book="Delphi database example, all in one -  www.tuvrenna.example"
dbus-run-session -- "$python" "$here/two_books.py" "$tmp/Demos/4/Pendrell" "$tmp/Demos/4" "$book" \
  "$shots/two-books-e2e${settings:+-server}.png" "${database[@]}"
echo "passed"
