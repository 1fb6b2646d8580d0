#!/usr/bin/env bash
# Builds the Debian package with Debian's flags (scripts/package.sh),
# validates the desktop entry, the AppStream metadata and the package
# (lintian --pedantic: no errors nor warnings; hardening-check), then installs
# it with apt, checks --version, --help and the window class the desktop entry
# names, drives the catalogue and the contact book as two ordinary users
# under xvfb-run, reinstalls it, and removes it again.
# Needs root (apt, useradd). Usage: package-check.sh [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/package-check}
package=tuvrenna
[ "$(id -u)" -eq 0 ] || { echo "package-check.sh needs root: it installs the package" >&2; exit 1; }
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  echo "$package is installed already; remove it first (this check removes it at the end)" >&2
  exit 1
fi
fail() { echo "FAILED: $*" >&2; exit 1; }
# Every change to the installed packages waits for another program's hold on
# dpkg's lock; dpkg-query, dpkg-deb and dpkg --verify only read and take none.
apt_get() { bash "$root/scripts/apt-get-waiting.sh" "$@"; }
mkdir -p "$out"

echo "== building the package with Debian's flags"
deb=$(bash "$root/scripts/package.sh" | tail -n1)
dpkg-deb --info "$deb" | tee "$out/control.txt"
field() { dpkg-deb --field "$deb" "$1"; }
# Loaded only when present or needed: recommended, never required.
for optional in libpq5 fonts-wine; do
  field Depends | grep -qw "$optional" && fail "$optional is a dependency; it should be recommended"
  field Recommends | grep -qw "$optional" || fail "$optional is not recommended"
done

echo "== validators"
desktop-file-validate "$root/packaging/example.tuvrenna.Oskavo.desktop" 2>&1 | tee "$out/desktop-file-validate.txt"
appstreamcli validate --no-net "$root/packaging/example.tuvrenna.Oskavo.metainfo.xml" 2>&1 | tee "$out/appstreamcli.txt"
lintian --pedantic --display-info --fail-on error,warning "$deb" 2>&1 \
  | { grep -v "root privileges" || true; } | tee "$out/lintian.txt" \
  || fail "lintian found errors or warnings"

echo "== hardening and stripping of the installed programs"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
for program in "$unpacked"/usr/lib/$package/Oskavo "$unpacked"/usr/lib/$package/Demos/4/Pendrell; do
  # Debian 12's dpkg-buildflags asks for no control-flow protection, so
  # neither does this check (stack clash protection only warns).
  hardening-check --nocfprotection "$program" | tee -a "$out/hardening-check.txt" \
    || fail "$program lacks hardening"
  sections=$(readelf -S --wide "$program")
  ! grep -qE '\.comment|\.debug_' <<<"$sections" || fail "$program is not stripped of .comment and debug data"
done
rm -rf "$unpacked"

users=() work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  for user in "${users[@]}"; do userdel -r "$user" 2>/dev/null || true; done
  apt_get remove -y -qq "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== installing with apt"
apt_get install -y -qq "$deb"
command -v oskavo >/dev/null || fail "no oskavo command after installing"
[ -r /usr/share/$package/setup.sql ] || fail "no server setup script in /usr/share/$package"

cp "$root/tests/install/contact_book_journey.sh" "$work/"
chmod 755 "$work/contact_book_journey.sh"
# Runs the journey as a fresh ordinary user with a bare environment.
journey() {
  local user=$1 name=$2
  runuser -u "$user" -- env -i HOME="/home/$user" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" \
    bash "$work/contact_book_journey.sh" /usr/bin/oskavo "/home/$user/.local/share/tuvrenna" "$name" "/home/$user/catalogue.png"
}
count() {
  sqlite3 -readonly "/home/$1/.local/share/tuvrenna/Demos/4/Database1.mdb" \
    "SELECT count(*) FROM Table1 WHERE lastname = 'Journey' AND firstname = '$2'"
}
for user in tuvrenna-check-a tuvrenna-check-b; do
  userdel -r "$user" 2>/dev/null || true
  useradd -m -s /bin/sh "$user"
  users+=("$user")
done

echo "== --version and --help answer without a display"
for option in --version --help; do
  answer=$(runuser -u tuvrenna-check-a -- env -i HOME=/home/tuvrenna-check-a PATH=/usr/bin:/bin \
    LANG=C.UTF-8 QT_QPA_PLATFORM=xcb timeout 20 oskavo "$option") || fail "oskavo $option failed"
  echo "$answer" | tee -a "$out/options.txt"
  [ -n "$answer" ] || fail "oskavo $option said nothing"
done

echo "== the running window's class is the desktop entry's StartupWMClass"
wmclass=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/example.tuvrenna.Oskavo.desktop)
[ -n "$wmclass" ] || fail "the desktop entry names no StartupWMClass"
seen=$(runuser -u tuvrenna-check-a -- env -i HOME=/home/tuvrenna-check-a PATH=/usr/bin:/bin \
  LANG=C.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    oskavo & pid=$!
    window=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$pid" --name "collection - Demo" | head -n1)
    xprop -id "$window" WM_CLASS
    kill "$pid"') || fail "the catalogue window did not appear"
echo "$seen" | tee "$out/wm_class.txt"
# WM_CLASS is "instance", "class"; docks match the class.
[ "$(echo "$seen" | sed -n 's/.*", "\(.*\)"$/\1/p')" = "$wmclass" ] \
  || fail "the window's class is not $wmclass: $seen"

journey tuvrenna-check-a Alice
journey tuvrenna-check-b Bob
cp /home/tuvrenna-check-a/catalogue.png "$out/installed-catalogue.png"
[ "$(count tuvrenna-check-a Bob)" = 0 ] && [ "$(count tuvrenna-check-b Alice)" = 0 ] \
  || fail "one user's contact reached the other's database"
dpkg --verify "$package" || fail "files of the installed package were changed"

echo "== reinstalling keeps each user's contacts"
apt_get install -y -qq --reinstall "$deb"
[ "$(count tuvrenna-check-a Alice)" = 1 ] || fail "reinstalling replaced a user's database"

echo "== removing with apt"
apt_get remove -y -qq "$package"
[ ! -e /usr/lib/tuvrenna ] && [ ! -e /usr/bin/oskavo ] || fail "removing left installed files behind"
echo "package check passed"
