#!/usr/bin/env bash
# Builds the Debian package the way Debian builds its own: in a build folder
# of its own (default build/deb, or $PACKAGE_BUILD_DIR) with the compiler and
# linker flags of dpkg-buildflags, all hardening included (stack protector,
# _FORTIFY_SOURCE, read-only relocations bound at start, position-independent
# programs). Prints the path of the .deb last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-${BUILD_DIR:-$root/build}/deb}
cd "$root"   # dpkg-buildflags maps this folder's paths to "." in the debug data

export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
flags() { dpkg-buildflags --get "$1"; }
# CMake reads no CPPFLAGS: the preprocessor's flags go with the compilers'.
CFLAGS="$(flags CFLAGS) $(flags CPPFLAGS)"
CXXFLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)"
LDFLAGS="$(flags LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS

# The flags count only on the first configure of a folder; a folder made with
# others is made again.
stamp="$build/dpkg-buildflags.txt"
wanted=$(printf '%s\n' "$CFLAGS" "$CXXFLAGS" "$LDFLAGS")
if [ -e "$build/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  rm -rf "$build"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DTUVRENNA_BENCHMARKS=OFF >&2
printf '%s\n' "$wanted" > "$stamp"
cmake --build "$build" --target Oskavo Pendrell packaging_docs >&2
rm -f "$build"/tuvrenna_*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/tuvrenna_*.deb
