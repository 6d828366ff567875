#!/usr/bin/env bash
# Builds the session-reader fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer;
# installed first when missing) in build-fuzz/ and runs it from the session corpora, as bench/run-fuzzers.sh
# runs every reader. Not part of CI.
# Usage: scripts/fuzz-session.sh [seconds]   (default 600)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/bench/run-fuzzers.sh" "${1:-600}" SessionLoadFuzz
