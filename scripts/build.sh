#!/usr/bin/env bash
# Configures and builds the Release tree in build/ (or $TZO_BUILD_DIR); extra arguments go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TZO_BUILD_DIR:-$root/build}
# Let ccache share objects between checkouts that sit side by side.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" --parallel "${TZO_JOBS:-$(nproc)}"
