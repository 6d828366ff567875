#!/usr/bin/env bash
# Installs what is missing, builds in Release (a warning in the project's own code fails the build) and runs
# every test (GUI tests on a virtual display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${TZO_BUILD_DIR:-$root/build}
export TZO_TEST_ARTIFACTS=${TZO_TEST_ARTIFACTS:-$build/test-artifacts}
mkdir -p "$TZO_TEST_ARTIFACTS"
cd "$build"
"$root/scripts/with-display.sh" ctest --output-on-failure --parallel "${TZO_JOBS:-$(nproc)}" --timeout 900 "$@"
