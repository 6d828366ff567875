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
  export TZO_RUN_APP="$app" TZO_RUN_SCREENSHOT="$shot"
  exec "$root/scripts/with-display.sh" bash -c '
    "$TZO_RUN_APP" &
    pid=$!
    trap "kill -INT $pid 2>/dev/null" INT TERM
    start=$(date +%s)
    while [ $(( $(date +%s) - start )) -lt 10 ]; do
      sleep 0.2
      kill -0 "$pid" 2>/dev/null || break
    done
    if kill -0 "$pid" 2>/dev/null && import -window root "$TZO_RUN_SCREENSHOT" 2>/dev/null; then
      echo "Screenshot saved ($(( $(date +%s) - start )) s after the start): $TZO_RUN_SCREENSHOT"
    fi
    wait "$pid"'
fi
exec "$app"
