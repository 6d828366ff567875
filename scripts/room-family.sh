#!/usr/bin/env bash
# Runs the room acoustics screen on a seeded family of generated cars, every update checked against the car's
# own decay, and sums up: per figure the worst error shown, the share of updates it was hidden, its flips
# (shown, hidden, shown again on the steady car) and the updates and cars outside the tolerance; then each
# failing car with its scene. Exits non-zero when a car failed.
#
#   scripts/room-family.sh [seed] [cars] [updates]
#   scripts/room-family.sh --summary <log of an earlier run> <cars>
#
# Defaults: seed 53, 200 cars, 80 updates each. The cars run one per process, $TZO_JOBS at once (default 3),
# from the test binary in $TZO_BUILD_DIR (default build/). Without a DISPLAY the run goes on a private
# virtual display. TZO_ROOM_FAMILY_LOG names a file that keeps every car's lines. A failing car's figure that
# came back after it was hidden names the update it was first hidden on and the hint then ("FLIP").
# TZO_ROOM_FAMILY_TRACE=1 on the test binary's own run of one car prints each update's figures and hint.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
summary_only=
if [[ "${1:-}" == --summary ]]; then
  summary_only=$2
  set -- 0 "$3"
fi
seed=${1:-53}
cars=${2:-200}
updates=${3:-80}
build=${TZO_BUILD_DIR:-$root/build}
binary=$build/tzo_tests
jobs=${TZO_JOBS:-3}

if [[ -z "$summary_only" && -z "${DISPLAY:-}" && -z "${TZO_ROOM_FAMILY_DISPLAYED:-}" ]]; then
  export TZO_ROOM_FAMILY_DISPLAYED=1
  exec "$root/scripts/with-display.sh" "$0" "$@"
fi
[[ -n "$summary_only" || -x "$binary" ]] || { echo "No test binary at $binary: build with -DTZO_BUILD_TESTS=ON first." >&2; exit 2; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_car() {
  local index=$1
  TZO_ROOM_FAMILY_SEED=$seed TZO_ROOM_FAMILY_FIRST=$index TZO_ROOM_FAMILY_COUNT=1 \
    TZO_ROOM_FAMILY_UPDATES=$updates "$binary" --gtest_also_run_disabled_tests \
    --gtest_filter=RoomFamilyE2E.DISABLED_e2eFamilyRun >"$logs/$index.log" 2>&1
  grep -q "^room-family $index CAR" "$logs/$index.log" ||
    echo "room-family $index CAR failed=1 error=the_run_gave_no_report" >>"$logs/$index.log"
}
export -f run_car
export seed updates binary logs

all=$logs/all
if [[ -n "$summary_only" ]]; then
  cp "$summary_only" "$all"
  echo "room-family: $summary_only, $cars cars"
else
  started=$(date +%s)
  seq 0 $((cars - 1)) | xargs -P "$jobs" -I{} bash -c 'run_car {}'
  elapsed=$(($(date +%s) - started))
  for ((i = 0; i < cars; ++i)); do grep -h '^room-family ' "$logs/$i.log"; done >"$all"
  [[ -n "${TZO_ROOM_FAMILY_LOG:-}" ]] && cp "$all" "$TZO_ROOM_FAMILY_LOG"
  echo "room-family: seed $seed, $cars cars x $updates updates, $elapsed s"
fi
awk -v cars="$cars" '
  function value(field) { sub(/^[a-z]+=/, "", field); return field }
  $3 == "CAR" {
    for (i = 4; i <= NF; ++i) if ($i ~ /^failed=1/) failedCars[$2] = 1
    for (i = 4; i <= NF; ++i) if ($i ~ /^error=/) errors[$2] = value($i)
  }
  $3 == "FIG" {
    name = $4
    if (!(name in seen)) { seen[name] = 1; names[++count] = name }
    shown[name] += value($5); hidden[name] += value($6); noreason[name] += value($7)
    flips[name] += value($8); if (value($8) > 0) flipCars[name]++
    fails[name] += value($9); if (value($9) > 0) failCars[name]++
    if (value($9) > 0 || value($8) > 0 || value($7) > 0) failing[$2] = failing[$2] " " name
    open = value($14)
    if (open != "-") { openCars[name]++; next }
    if (value($5) == 0) next
    w = value($10); unit = w; sub(/^[-0-9.]+/, "", unit); sub(/[%dB]+$/, "", w); w += 0
    units[name] = unit
    if (!(name in worst) || (w < 0 ? -w : w) > (worst[name] < 0 ? -worst[name] : worst[name])) {
      worst[name] = w; worstCar[name] = $2; worstAt[name] = value($11)
    }
  }
  $3 == "SCENE" || $3 == "HINT" || $3 == "FLIP" { line = $0; sub(/^room-family [0-9]+ /, "", line); detail[$2] = detail[$2] "\n    " line }
  END {
    printf "%-10s %12s %8s %6s %11s %12s %10s %9s\n", "figure", "worst error", "car", "update", "hidden %", "flips(cars)", "fail cars", "open cars"
    for (k = 1; k <= count; ++k) {
      n = names[k]; total = shown[n] + hidden[n]
      w = "-"; u = ""; wc = "-"; wa = "-"
      if (n in worst) { w = sprintf("%+.2f", worst[n]); u = units[n]; wc = worstCar[n]; wa = worstAt[n] }
      share = 0
      if (total > 0) share = 100.0 * hidden[n] / total
      printf "%-10s %10s%-2s %8s %6s %10.1f%% %7d(%3d) %10d %9d\n", n, w, u, wc, wa, share, flips[n], flipCars[n], failCars[n], openCars[n]
      if (noreason[n] > 0) printf "%-10s hidden without a reason on %d updates\n", "", noreason[n]
    }
    failed = 0
    for (c in failedCars) ++failed
    printf "failing cars: %d of %d\n", failed, cars
    for (c = 0; c < cars; ++c) if (c in failedCars) {
      f = ""; e = ""
      if (c in failing) f = failing[c]
      if (c in errors) e = " error " errors[c]
      printf "  car %d:%s%s%s\n", c, f, e, detail[c]
    }
  }' "$all"
! grep -q 'CAR .*failed=1' "$all"
