#!/usr/bin/env bash
# Builds the file-reader fuzzers with clang (ASan + UBSan) in build-fuzz/ and runs each for the given number
# of seconds (default 600), in parallel, starting from the corpora in tests/fixtures/fuzz/ and the
# reproducers beside them. New inputs go to build-fuzz/corpus/, findings to build-fuzz/findings/.
#   bench/run-fuzzers.sh [seconds] [target ...]
#   targets: FuzzSceneReader FuzzCalibrationReader FuzzSettingsReader SessionLoadFuzz (default: all four)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
build=${TZO_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(FuzzSceneReader FuzzCalibrationReader FuzzSettingsReader SessionLoadFuzz)

# TZO_FUZZ_SKIP_BUILD=1 runs the fuzzers as they were last built. Otherwise what is missing is installed first
# (scripts/setup.sh fuzz: clang and its runtimes) and only the fuzzers are built; warnings are
# the GCC build's to catch (clang warns about more, which must not stop a fuzz run).
if [ -z "${TZO_FUZZ_SKIP_BUILD:-}" ]; then
  "$root/scripts/setup.sh" fuzz
  CC=clang CXX=clang++ TZO_BUILD_DIR=$build TZO_TARGETS="${targets[*]}" "$root/scripts/build.sh" \
    -DTZO_FUZZ=ON -DTZO_WERROR=OFF -DTZO_BUILD_TESTS=OFF -DTZO_BUILD_BENCH=OFF >"$build.log" 2>&1 ||
    { tail -30 "$build.log"; exit 1; }
fi

seeds_for() {
  case "$1" in
    FuzzSceneReader) echo "$root/tests/fixtures/fuzz/scene $root/tests/fixtures/scene" ;;
    FuzzCalibrationReader) echo "$root/tests/fixtures/fuzz/calibration $root/tests/fixtures/calibration" ;;
    FuzzSettingsReader) echo "$root/tests/fixtures/fuzz/settings $root/tests/fixtures/settings" ;;
    SessionLoadFuzz)
      echo "$root/tests/fixtures/fuzz/session $root/tests/fixtures/session $root/tests/session/corpus" ;;
  esac
}

options_for() {
  case "$1" in
    SessionLoadFuzz) echo "-dict=$root/fuzz/session.dict -rss_limit_mb=4096" ;;
    *) echo "-rss_limit_mb=2048" ;;
  esac
}

mkdir -p "$build/findings"
pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  # shellcheck disable=SC2046
  "$build/$target" "$corpus" $(seeds_for "$target") -max_total_time="$seconds" -max_len=65536 \
    -timeout=10 $(options_for "$target") -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    echo "${targets[$i]}: FAILED, see $build/${targets[$i]}.log and $build/findings/"
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/${targets[$i]}.log" | awk '{print $2}')
  cov=$(grep -o 'cov: [0-9]*' "$build/${targets[$i]}.log" | tail -1 | awk '{print $2}')
  echo "${targets[$i]}: ${runs:-?} inputs in ${seconds} s, coverage ${cov:-?} edges, corpus $(ls "$build/corpus/${targets[$i]}" | wc -l) files"
done
exit $status
