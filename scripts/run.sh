#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program.
# Without a display it runs on a private virtual display; with no sound card it opens the Simulated device.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DTZO_BUILD_TESTS=OFF -DTZO_BUILD_BENCH=OFF
app="${TZO_BUILD_DIR:-$root/build}/TZO"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting TZO on a virtual display (Xvfb)."
  exec "$root/scripts/with-display.sh" "$app"
fi
exec "$app"
