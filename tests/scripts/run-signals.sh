#!/usr/bin/env bash
# A SIGINT, a SIGTERM or a SIGHUP sent to run.sh's own process (not to its whole process group, as a
# terminal's Ctrl+C does) ends the program and the virtual display run.sh started for it, and run.sh says it
# was stopped.
# Starts the program through run.sh with no DISPLAY, so it needs the tree built (TZO_BUILD_DIR) and Xvfb;
# exits 77 (skipped) without Xvfb. The program runs once per machine: run it where no other copy runs.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TZO_BUILD_DIR:-$root/build}
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed (scripts/setup.sh installs it)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every process below the given one, from one pass over /proc.
descendants() {
  local root=$1 d stat p q
  local -A children=()
  for d in /proc/[0-9]*; do
    read -r stat 2> /dev/null < "$d/stat" || continue
    set -- ${stat##*) }
    children[$2]+=" ${d#/proc/}"
  done
  local todo=("$root")
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]}
    todo=("${todo[@]:1}")
    for q in ${children[$p]:-}; do
      echo "$q"
      todo+=("$q")
    done
  done
}

# Running, not only a zombie nobody has collected yet.
alive() {
  local stat
  read -r stat 2> /dev/null < "/proc/$1/stat" || return 1
  set -- ${stat##*) }
  [ "$1" != Z ]
}

name_of() { cat "/proc/$1/comm" 2> /dev/null; }

wait_for() { # seconds condition...
  local deadline=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# The copy of the program holding its single-instance lock (a fcntl lock on the file), if any: ours would end at once.
# /proc/locks names a file by its device (hex major:minor) and inode: both are compared, because another
# /var/tmp (a tmpfs of another mount namespace) can hold a file with the same inode number.
lock_holder() {
  local lock="/var/tmp/juceAppLock_TZO - Orvalis" major minor inode file
  [ -e "$lock" ] || return 0
  read -r major minor inode < <(stat -c '%Hd %Ld %i' "$lock")
  file=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
  awk -v file="$file" '$2 == "POSIX" && $4 == "WRITE" && $6 == file { print $5 }' /proc/locks
}

holder=$(lock_holder)
if [ -n "$holder" ]; then
  echo "FAILED: another copy of the program (process $holder) holds its single-instance lock" \
       "/var/tmp/juceAppLock_TZO - Orvalis, so a copy started now ends at once: end that copy, or run the test" \
       "under a private /var/tmp."
  exit 1
fi

failures=0
fail() { echo "FAILED ($signal): $*"; failures=$((failures + 1)); }

for signal in INT TERM HUP; do
  log="$work/run-$signal.log"
  # Job control gives run.sh the default signal handling: a non-interactive shell starts its background
  # commands with SIGINT ignored, which no script could trap.
  set -m
  env -u DISPLAY TZO_BUILD_DIR="$build" TZO_RUN_SCREENSHOT="$work/shot-$signal.png" "$root/scripts/run.sh" \
    > "$log" 2>&1 < /dev/null &
  run=$!
  set +m

  started() { grep -q "Screenshot saved" "$log" || ! alive "$run"; }
  if ! wait_for 900 started || ! alive "$run"; then
    holder=$(lock_holder)
    fail "run.sh did not start the program${holder:+ (process $holder holds its single-instance lock)}; its output:"
    cat "$log"
    kill -TERM -- "-$run" 2> /dev/null
    continue
  fi
  started_pids=$(descendants "$run")
  names=$(for p in $started_pids; do name_of "$p"; done | sort -u | tr '\n' ' ')
  [[ " $names " == *" TZO "* && " $names " == *" Xvfb "* ]] || fail "the program or Xvfb is missing below run.sh: $names"

  kill "-$signal" "$run"
  ended() {
    alive "$run" && return 1
    for p in $started_pids; do alive "$p" && return 1; done
    return 0
  }
  if wait_for 120 ended; then
    status=0
    wait "$run" || status=$?
    case $signal in INT) expected=130 ;; TERM) expected=143 ;; *) expected=129 ;; esac
    [ "$status" -eq "$expected" ] || fail "run.sh ended with status $status, not $expected"
  else
    left=$(for p in $run $started_pids; do alive "$p" && echo "$p $(name_of "$p")"; done | tr '\n' ',')
    fail "still running 120 s after the signal: $left"
    for p in $started_pids $run; do alive "$p" && kill -KILL "$p" 2> /dev/null; done
  fi
done

[ "$failures" -eq 0 ] && echo "A SIGINT, a SIGTERM and a SIGHUP to run.sh each ended the program and its display."
exit $(( failures > 0 ))
