#!/usr/bin/env bash
# Runs the end-to-end tests that take their truth from the scene (TZO_SIM_SCENE) against every scene file
# (*.json) of a folder and prints a table: per scene and test, passed, skipped with the test's reason, or
# failed with its first message. Exits non-zero when a test failed.
#
#   scripts/e2e-scenes.sh [folder] [gtest filter]
#
# The folder defaults to the cars the repository keeps (tests/fixtures/scene/cars). The tests come from the
# build in $TZO_BUILD_DIR (default build/); $TZO_E2E_JOBS tests run at once (default 2). Without a DISPLAY
# the run goes on a private virtual display.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/tests/fixtures/scene/cars}
default_filter='SimulatedAudioDeviceE2E.*:LevelMatchScreenE2E.*:LRLevelScreenE2E.*'
default_filter+=':SoundMeterE2E.e2e_AWeighted*:SoundMeterE2E.e2e_DelayFinder*:ChannelTargetScreenE2E.*'
default_filter+=':AcousticsE2E.*:PinkNoiseScreenE2E.*:RtaScreenE2E.*:*SweepPanelEndToEnd.e2eFullBandCar*'
default_filter+=':AutoModeE2E.*:AppE2E.e2e_EngineOfTheMainComponent*'
default_filter+=':ImpedanceResonanceE2E.e2e_TheScenesJig*:SoundMeterE2E.e2e_SecondMicrophone*'
filter=${2:-$default_filter}
build=${TZO_BUILD_DIR:-$root/build}
binary=$build/tzo_tests
jobs=${TZO_E2E_JOBS:-2}

if [[ -z "${DISPLAY:-}" && -z "${TZO_E2E_SCENES_DISPLAYED:-}" ]]; then
  export TZO_E2E_SCENES_DISPLAYED=1
  exec "$root/scripts/with-display.sh" "$0" "$@"
fi
[[ -x "$binary" ]] || { echo "No test binary at $binary: build with -DTZO_BUILD_TESTS=ON first." >&2; exit 2; }
[[ -d "$folder" ]] || { echo "No scene folder $folder" >&2; exit 2; }
shopt -s nullglob
scenes=("$folder"/*.json)
((${#scenes[@]} > 0)) || { echo "No scene files (*.json) in $folder" >&2; exit 2; }

# Test names from the binary: "Suite." lines, then indented names (a parameter comment may follow).
mapfile -t tests < <("$binary" --gtest_list_tests --gtest_filter="$filter" 2>/dev/null |
  awk '/^[^ ]/ { suite = $1; next } /^  / { print suite $1 }')
((${#tests[@]} > 0)) || { echo "No test matches $filter" >&2; exit 2; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# One test on one scene: its log goes to logs/<scene index>.<test index>.
run_one() {
  local scene=$1 test=$2 log=$3
  TZO_SIM_SCENE=$scene "$binary" --gtest_filter="$test" >"$log" 2>&1
}
export -f run_one
export binary

for s in "${!scenes[@]}"; do
  for t in "${!tests[@]}"; do
    printf '%s\0%s\0%s\0' "${scenes[$s]}" "${tests[$t]}" "$logs/$s.$t"
  done
done | xargs -0 -n 3 -P "$jobs" bash -c 'run_one "$@"' _

# The outcome of one log: "pass", "skip: <reason>" or "FAIL: <first message>".
outcome() {
  local log=$1
  if grep -q '^\[  PASSED  \] 1 test' "$log"; then
    echo pass
  elif grep -q '^\[  SKIPPED \] 1 test' "$log"; then
    echo "skip: $(awk '/: Skipped$/ { getline; print; exit }' "$log")"
  else
    local why
    why=$(awk '/: Failure$/ { getline; print; exit }' "$log")
    echo "FAIL: ${why:-$(tail -n 1 "$log")}"
  fi
}

passed=0 failed=0 skipped=0
width=0
for t in "${tests[@]}"; do ((${#t} > width)) && width=${#t}; done
for s in "${!scenes[@]}"; do
  echo "$(basename "${scenes[$s]}")"
  for t in "${!tests[@]}"; do
    result=$(outcome "$logs/$s.$t")
    case $result in
      pass) ((passed++)) ;;
      skip*) ((skipped++)) ;;
      *) ((failed++)) ;;
    esac
    printf '  %-*s  %s\n' "$width" "${tests[$t]}" "$result"
  done
done
echo "e2e-scenes: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
