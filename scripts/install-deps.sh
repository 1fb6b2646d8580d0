#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test both programs.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-tools-dev qt6-tools-dev-tools
  libgl-dev libxkbcommon-dev libxcb1-dev
  qt6-qpa-plugins
  libsqlite3-dev sqlite3
  libpq-dev postgresql-15 postgresql-client-15
  mdbtools mdbtools-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format shellcheck
  xvfb xauth x11-utils imagemagick poppler-utils
  fonts-wine fonts-liberation fontconfig
  xdg-utils xdotool
  dpkg-dev file lintian desktop-file-utils appstream devscripts
  openbox dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  python3-vobject khard libreoffice-calc-nogui
  python3-xlib
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
