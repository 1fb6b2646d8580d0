#!/usr/bin/env bash
# Contacts in and out through the contact book's real windows, driven from
# outside as a user would, on a private session bus for AT-SPI:
#   drop     a vCard file dropped on the main window through XDND is imported
#            after the question "Import N contacts from FILE?"
#   preview  the "All" preview's Export > vCard file writes a file that
#            python3-vobject reads back as the database's contacts
#   reading  the "All" preview read as a screen reader reads it
# Usage: contacts_e2e.sh <staged tree> <fixture folder> drop|preview|reading   (under xvfb-run)
set -euo pipefail
stage=$1 fixtures=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
command -v dbus-run-session >/dev/null || { echo "skipped: dbus-run-session is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }
for module in pyatspi vobject Xlib; do
  "$python" -c "import $module" 2>/dev/null || { echo "skipped: python3 module $module is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -a "$stage/." "$tmp/"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
book="Delphi database example, all in one -  www.tuvrenna.example"
if [ "$check" = drop ]; then
  # Written by vobject, not by us; the name has a space as dropped files often do.
  cp "$fixtures/vobject_cards.vcf" "$tmp/phone contacts.vcf"
  dbus-run-session -- "$python" "$here/drop_import.py" "$tmp/Demos/4/Pendrell" "$tmp/Demos/4" "$book" \
    "$tmp/phone contacts.vcf"
elif [ "$check" = reading ]; then
  dbus-run-session -- "$python" "$here/preview_reading.py" "$tmp/Demos/4/Pendrell" "$tmp/Demos/4" "$book"
else
  dbus-run-session -- "$python" "$here/preview_vcard.py" "$tmp/Demos/4/Pendrell" "$tmp/Demos/4" "$book" \
    "$tmp/listing.vcf"
fi
echo "passed"
