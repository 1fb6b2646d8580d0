#!/usr/bin/env bash
# Builds the Debian package from the build folder, validates the desktop
# entry, the AppStream metadata and the package (lintian: no errors), then
# installs it with apt, drives the catalogue and the contact book as two
# ordinary users under xvfb-run, reinstalls it, and removes it again.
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
mkdir -p "$out"

echo "== building the package"
cmake --build "$build" --target Oskavo Pendrell packaging_docs
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/${package}_1.0.0_*.deb)
dpkg-deb --info "$deb" | tee "$out/control.txt"

echo "== validators"
desktop-file-validate "$root/packaging/example.tuvrenna.Oskavo.desktop" 2>&1 | tee "$out/desktop-file-validate.txt"
appstreamcli validate --no-net "$root/packaging/example.tuvrenna.Oskavo.metainfo.xml" 2>&1 | tee "$out/appstreamcli.txt"
lintian --fail-on error --display-info "$deb" 2>&1 | { grep -v "root privileges" || true; } | tee "$out/lintian.txt"

users=() work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  for user in "${users[@]}"; do userdel -r "$user" 2>/dev/null || true; done
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== installing with apt"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
command -v oskavo >/dev/null || fail "no oskavo command after installing"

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
journey tuvrenna-check-a Alice
journey tuvrenna-check-b Bob
cp /home/tuvrenna-check-a/catalogue.png "$out/installed-catalogue.png"
[ "$(count tuvrenna-check-a Bob)" = 0 ] && [ "$(count tuvrenna-check-b Alice)" = 0 ] \
  || fail "one user's contact reached the other's database"
dpkg --verify "$package" || fail "files of the installed package were changed"

echo "== reinstalling keeps each user's contacts"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$deb"
[ "$(count tuvrenna-check-a Alice)" = 1 ] || fail "reinstalling replaced a user's database"

echo "== removing with apt"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package"
[ ! -e /usr/lib/tuvrenna ] && [ ! -e /usr/bin/oskavo ] || fail "removing left installed files behind"
echo "package check passed"
