#!/usr/bin/env bash
# Writes a seeded family of generated cars as scene files and runs the end-to-end tests that read their truth
# from the scene against each (scripts/e2e-scenes.sh): per car and test, passed, skipped with its reason, or
# failed with its first message.
#
#   scripts/e2e-family-scenes.sh [seed] [cars] [gtest filter]
#
# Defaults: seed 53, 20 cars, e2e-scenes.sh's own tests. TZO_ROOM_FAMILY_FOLDER keeps the scene files there
# (default: a temporary folder, removed after the run).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seed=${1:-53}
cars=${2:-20}
build=${TZO_BUILD_DIR:-$root/build}
folder=${TZO_ROOM_FAMILY_FOLDER:-}
if [[ -z "$folder" ]]; then
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
fi
TZO_ROOM_FAMILY_SEED=$seed TZO_ROOM_FAMILY_COUNT=$cars TZO_ROOM_FAMILY_FOLDER=$folder \
  "$build/tzo_tests" --gtest_also_run_disabled_tests --gtest_filter=RoomFamilyE2E.DISABLED_WriteSceneFiles \
  >/dev/null || { echo "Could not write the scene files into $folder" >&2; exit 2; }
"$root/scripts/e2e-scenes.sh" "$folder" "${@:3}"
