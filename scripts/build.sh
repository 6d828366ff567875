#!/usr/bin/env bash
# Configures and builds the Release tree in build/ (or $TZO_BUILD_DIR); extra arguments go to CMake.
# Every command configures the tree with the same options, so that one build serves them all; TZO_TARGETS
# (e.g. "TZO") builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TZO_BUILD_DIR:-$root/build}
# Let ccache share objects between checkouts that sit side by side.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
# ccache caches sources compiled with a precompiled header only when told these differences do not matter.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTZO_BUILD_TESTS=ON -DTZO_BUILD_BENCH=ON -DTZO_WERROR=ON "$@"
targets=()
for t in ${TZO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "${TZO_JOBS:-$(nproc)}" "${targets[@]}"
