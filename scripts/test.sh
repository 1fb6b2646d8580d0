#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# CI builds with warnings as errors; elsewhere a newer compiler's new
# warnings stay warnings.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
bash "$root/scripts/build.sh" -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror
cd "${BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 600
