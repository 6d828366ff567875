#!/usr/bin/env bash
# Idle CPU of the program, measured from /proc: starts it on a private display, picks the manual mode in the
# start-up window, lets it settle on its first screen (the device screen) and then counts, over a period (30 s
# by default), the CPU time of all its threads except the Simulated device's own thread ("TZO Simulated"),
# and how often its message thread woke up. Then the same on the time-alignment screen, picked in the
# sidebar, and, when it is built (tzo_idle_floor beside the program), for an empty framework window of the
# same size: what the framework alone costs here (its repaint timer, its timer thread).
#
#   bench/idle_cpu.sh [path/to/TZO] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--inner" ]; then
  exec scripts/with-display.sh "$0" --inner "$@"
fi
shift
app="${1:-build/TZO}"
period="${2:-30}"
command -v xdotool > /dev/null || { echo "xdotool is needed (scripts/setup.sh installs it)" >&2; exit 2; }

pid=""
cleanup() { [ -n "$pid" ] && kill -INT "$pid" 2> /dev/null || true; }
trap cleanup EXIT

# Only one instance runs on a machine: while another one holds the lock, ours ends at once; try again.
modeWindow=""
deadline=$((SECONDS + 120))
while [ -z "$modeWindow" ] && [ $SECONDS -lt $deadline ]; do
  if [ -z "$pid" ] || ! kill -0 "$pid" 2> /dev/null; then
    "$app" > /dev/null 2>&1 &
    pid=$!
  fi
  sleep 0.5
  for id in $(xdotool search --onlyvisible --pid "$pid" 2> /dev/null || true); do
    if xdotool getwindowgeometry "$id" 2> /dev/null | grep -Eq "Geometry: 90[0-2]x62[0-2]"; then
      modeWindow=$id
    fi
  done
done
[ -n "$modeWindow" ] || { echo "the start-up mode window did not appear" >&2; exit 1; }

# Manual mode; the click is repeated until the window is gone.
for _ in $(seq 1 50); do
  xdotool mousemove --window "$modeWindow" 660 372 click 1 2> /dev/null || true
  sleep 0.3
  xdotool getwindowgeometry "$modeWindow" > /dev/null 2>&1 || break
done
sleep 5 # start-up work settles

# CPU ticks of every thread but the Simulated device's, and the message thread's context switches.
busyTicks() {
  local total=0 t
  for t in /proc/"$pid"/task/*; do
    [ "$(cat "$t/comm" 2> /dev/null)" = "TZO Simulated" ] && continue
    total=$((total + $(sed 's/.*) //' "$t/stat" 2> /dev/null | awk '{print $12 + $13}' || echo 0)))
  done
  echo "$total"
}
wakes() { awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}' /proc/"$pid"/task/"$pid"/status; }

hz=$(getconf CLK_TCK)
measure() {
  local t0 w0 s0 t1 w1 s1
  t0=$(busyTicks); w0=$(wakes); s0=$(date +%s.%N)
  sleep "$period"
  t1=$(busyTicks); w1=$(wakes); s1=$(date +%s.%N)
  awk -v what="$1" -v t="$((t1 - t0))" -v w="$((w1 - w0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" 'BEGIN {
    secs = s1 - s0
    printf "%s: idle CPU %.2f %% of one core (without the Simulated device thread) over %.1f s, ", what, 100 * t / hz / secs, secs
    printf "message thread wake-ups %.0f per second\n", w / secs
  }'
}

measure "device screen"

# The time-alignment screen: the ninth row of the sidebar (four rows of "1. Setup", four of "2. Level
# Check", the first of "3. Time & Phase"), below the 72 px artwork and three 38 px group headers.
mainWindow=""
for id in $(xdotool search --onlyvisible --pid "$pid" 2> /dev/null || true); do
  xdotool getwindowgeometry "$id" 2> /dev/null | grep -q "Geometry: 1440x900" && mainWindow=$id
done
if [ -n "$mainWindow" ]; then
  xdotool mousemove --window "$mainWindow" 100 $((72 + 8 + 3 * 38 + 8 * 54 + 27)) click 1
  sleep 3
  measure "time-alignment screen"
fi

kill -INT "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true
pid=""

floorApp="$(dirname "$app")/tzo_idle_floor"
if [ -x "$floorApp" ]; then
  "$floorApp" > /dev/null 2>&1 &
  pid=$!
  sleep 5
  measure "empty framework window (floor)"
fi
