#!/usr/bin/env bash
# Builds the session-reader fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs it on a copy of the corpus in tests/session/corpus. Not part of CI.
# Usage: scripts/fuzz-session.sh [seconds]   (default 600)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TZO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTZO_BUILD_TESTS=OFF -DTZO_BUILD_BENCH=OFF -DTZO_ASAN=ON -DTZO_FUZZ=ON
cmake --build "$build" --parallel "${TZO_JOBS:-$(nproc)}" --target SessionLoadFuzz
corpus="$build/session-corpus"
mkdir -p "$corpus"
cp -n "$root"/tests/session/corpus/* "$corpus"/
"$build/SessionLoadFuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
  -dict="$root/fuzz/session.dict" "$corpus"
