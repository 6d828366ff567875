#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program.
# Without a display it runs on a private virtual display; with no sound card it opens the Simulated device.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
TZO_TARGETS=TZO "$root/scripts/build.sh"
app="${TZO_BUILD_DIR:-$root/build}/TZO"
if [ -z "${DISPLAY:-}" ]; then
  shot="${TZO_RUN_SCREENSHOT:-${TZO_BUILD_DIR:-$root/build}/run-screenshot.png}"
  echo "No display: starting TZO on a virtual display (Xvfb), which nobody can see."
  echo "A screenshot of the screen 10 seconds after start goes to: $shot"
  echo "Stop the program with Ctrl+C."
  pid_file=$(mktemp)
  trap 'rm -f "$pid_file"' EXIT
  export TZO_RUN_APP="$app" TZO_RUN_SCREENSHOT="$shot" TZO_RUN_PID_FILE="$pid_file"
  # The display and the program run in a process group of their own, and this script stays their parent:
  # a SIGINT, SIGTERM or SIGHUP sent to it (Ctrl+C, another program stopping it, the terminal closing) asks
  # the program to quit, and the virtual display ends after it. What does not end in time is ended with the
  # whole group.
  set -m
  "$root/scripts/with-display.sh" bash -c '
    "$TZO_RUN_APP" &
    pid=$!
    echo "$pid" > "$TZO_RUN_PID_FILE"
    trap "kill -INT $pid 2>/dev/null" INT TERM
    start=$(date +%s)
    while [ $(( $(date +%s) - start )) -lt 10 ]; do
      sleep 0.2
      kill -0 "$pid" 2>/dev/null || break
    done
    if kill -0 "$pid" 2>/dev/null && import -window root "$TZO_RUN_SCREENSHOT" 2>/dev/null; then
      echo "Screenshot saved ($(( $(date +%s) - start )) s after the start): $TZO_RUN_SCREENSHOT"
    fi
    wait "$pid"' < /dev/null &
  display=$!
  stopped_by=0
  stop_program() {
    stopped_by=$1
    local pid
    pid=$(cat "$pid_file" 2>/dev/null || true)
    if [ -n "$pid" ]; then
      kill -INT "$pid" 2>/dev/null || true
    fi
    local deadline=$(( $(date +%s) + 20 ))
    while [ -n "$pid" ] && kill -0 "$display" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do
      sleep 0.2
    done
    kill -TERM -- "-$display" 2>/dev/null || true
  }
  trap 'stop_program 130' INT
  trap 'stop_program 143' TERM
  trap 'stop_program 129' HUP
  status=0
  wait "$display" || status=$?
  while kill -0 "$display" 2>/dev/null; do
    status=0
    wait "$display" || status=$?
  done
  [ "$stopped_by" -ne 0 ] && exit "$stopped_by"
  exit "$status"
fi
exec "$app"
