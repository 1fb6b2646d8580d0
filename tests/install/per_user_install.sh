#!/usr/bin/env bash
# Installs the build into a scratch prefix and walks two users through it:
# each gets a base folder of their own with their own contacts, the
# installed tree is never written, and a new installation keeps a user's
# database. Runs inside an X server.
# Usage: per_user_install.sh <build dir> <shot dir>
set -euo pipefail
build=$1 shots=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/find_window.sh"
for tool in xdotool sqlite3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
prefix="$tmp/system prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
launcher=$prefix/bin/oskavo
system_db=$prefix/lib/tuvrenna/Demos/4/Database1.mdb
[ -x "$launcher" ] && [ -f "$system_db" ] || fail "the install lacks the launcher or the sample database"
tree_state() { (cd "$prefix" && find . -printf '%p %s %T@\n' | sort && find . -type f -exec sha1sum {} + | sort); }
before=$(tree_state)
count() { sqlite3 -readonly "$1" "SELECT count(*) FROM Table1 WHERE lastname = 'Journey' AND firstname = '$2'"; }

# Alice sets XDG_DATA_HOME; Bob has only a home folder.
alice=$tmp/alice/data/tuvrenna bob="$tmp/bob's home/.local/share/tuvrenna"
mkdir -p "$tmp/alice/data" "$tmp/bob's home"
chmod 755 "$tmp/alice/data"
HOME=$tmp/alice XDG_DATA_HOME=$tmp/alice/data \
  bash "$here/contact_book_journey.sh" "$launcher" "$alice" Alice "$shots/install-per-user.png"
HOME="$tmp/bob's home" XDG_DATA_HOME="relative/ignored" \
  bash "$here/contact_book_journey.sh" "$launcher" "$bob" Bob

[ -L "$alice/Oskavo" ] && [ -L "$alice/Demos/4/Pendrell" ] || fail "the programs are not linked into the base folder"
[ -f "$alice/Demos/4/Database1.mdb" ] && [ ! -L "$alice/Demos/4/Database1.mdb" ] || fail "the database is not the user's own file"
[ "$(count "$alice/Demos/4/Database1.mdb" Bob)" = 0 ] && [ "$(count "$bob/Demos/4/Database1.mdb" Alice)" = 0 ] \
  || fail "one user's contact reached the other's database"
# Folders the start made are the user's alone; Alice's own data folder keeps its mode.
for folder in "$tmp/bob's home/.local" "$tmp/bob's home/.local/share" "$bob" "$bob/Demos" "$bob/Demos/4" \
  "$alice" "$alice/Demos" "$alice/Demos/4"; do
  [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder was made with mode $(stat -c %a "$folder")"
done
[ "$(stat -c %a "$tmp/alice/data")" = 755 ] || fail "Alice's data folder changed its mode"
[ "$(tree_state)" = "$before" ] || fail "the installed tree was written: $(diff <(echo "$before") <(tree_state))"
[ "$(count "$system_db" Alice)" = 0 ] || fail "the installed sample database was changed"

# A new version with other sample data: Alice keeps her contacts, and the
# links follow the newly installed programs.
sqlite3 "$system_db" "INSERT INTO Table1(firstname, lastname) VALUES ('Shipped', 'Journey')"
HOME=$tmp/alice XDG_DATA_HOME=$tmp/alice/data "$launcher" & pid=$!
find_window --all --onlyvisible --pid "$pid" --name "collection - Demo" >/dev/null \
  || fail "the catalogue did not start a second time"
kill "$pid"
[ "$(count "$alice/Demos/4/Database1.mdb" Alice)" = 1 ] && [ "$(count "$alice/Demos/4/Database1.mdb" Shipped)" = 0 ] \
  || fail "starting again replaced Alice's database"
[ "$(readlink "$alice/Oskavo")" = "$prefix/lib/tuvrenna/Oskavo" ] || fail "the catalogue link points to $(readlink "$alice/Oskavo")"
# Carol's home holds a file where ~/.local must go (a real obstacle, even
# for root): started from a menu, nobody reads stderr, so a box says which
# folder cannot be made and why; closing it ends the start with status 1.
carol=$tmp/carol
mkdir "$carol" && echo "not a folder" >"$carol/.local"
env -u XDG_DATA_HOME HOME="$carol" "$launcher" 2>"$tmp/carol.err" & pid=$!
box=$(find_window --all --onlyvisible --pid "$pid" \
  --name "^Tuvrenna Collection of Delphi examples and applications\$") \
  || fail "no box told Carol why the catalogue did not start: $(cat "$tmp/carol.err")"
reason="Cannot make the folder '$carol/.local': Not a directory."
grep -qF "$reason" "$tmp/carol.err" || fail "the reason is not '$reason': $(cat "$tmp/carol.err")"
! xdotool search --all --onlyvisible --pid "$pid" --name "collection - Demo" >/dev/null || fail "the catalogue started without a base folder"
xdotool mousemove --window "$box" 10 10 click 1
sleep 0.3
xdotool key Return
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "Enter did not close the box"; }
status=0; wait "$pid" || status=$?
[ "$status" = 1 ] || fail "the failed start ended with status $status"
[ -f "$carol/.local" ] || fail "the file in Carol's home was replaced"
echo "passed"
