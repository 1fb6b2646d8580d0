#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR); the staged
# tree lands in build/stage: Oskavo, and Demos/4 with Pendrell and its data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"
