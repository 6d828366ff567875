#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need (only what is missing), and JUCE's
# module sources without the desktop-web packages Debian's JUCE package depends on (the build turns the web
# browser and curl off). What the package manager prints goes to a log file.
# Extra sets named as arguments are installed too: "fuzz" (clang with its libFuzzer and sanitizer runtimes, for
# bench/run-fuzzers.sh and scripts/fuzz-session.sh).
#   scripts/setup.sh [fuzz]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=${TZO_SETUP_LOG:-${TMPDIR:-/tmp}/tzo-setup.log}

build_packages=(build-essential cmake ninja-build pkg-config ccache
                libasound2-dev libjack-jackd2-dev libfreetype-dev libflac-dev libvorbis-dev libpng-dev libjpeg-dev
                zlib1g-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev
                libfftw3-dev libexpat1-dev libgtest-dev libgmock-dev libbenchmark-dev)
program_packages=(fonts-nanum fontconfig-config fontconfig fonts-dejavu-core)
# chromium (the one web package that comes in, about 110 MB to download) opens the HTML report headless in its
# test, which checks that the tables and images show and that no script in the report runs.
test_packages=(xvfb xauth x11-utils x11-apps imagemagick xdotool jackd2 python3-numpy python3-scipy
               qpdf poppler-utils chromium)
fuzz_packages=(clang libclang-rt-14-dev)
extra_packages=()
for set in "$@"; do
  case "$set" in
    fuzz) extra_packages+=("${fuzz_packages[@]}") ;;
    *) echo "Unknown set of packages: $set (known: fuzz)" >&2; exit 2 ;;
  esac
done
# JUCE 7.0.5's modules and CMake package, unpacked without their package dependencies.
juce_packages=(juce-modules-source juce-modules-source-data)
juce_prefix=${TZO_JUCE_PREFIX:-/opt/tzo/juce-7.0.5}

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${build_packages[@]}" "${program_packages[@]}" "${test_packages[@]}" ${extra_packages[@]+"${extra_packages[@]}"}; do
  is_installed "$p" || missing+=("$p")
done

juce_ready() { is_installed juce-modules-source || [ -f "$juce_prefix/.unpacked" ]; }

if [ ${#missing[@]} -eq 0 ] && juce_ready; then
  exit 0
fi

echo "Setting up: the package manager's output goes to $log"
: > "$log"
run_logged() {
  if ! "$@" >> "$log" 2>&1; then
    echo "Failed: $* (the end of $log follows)" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

# Prints a line on the terminal as apt's work goes on (every 25 packages, or every 30 s while it moves at all),
# read from its output, which goes to the log as well: downloaded files, unpacked and set-up packages.
show_progress() {
  local packages=$1 files=$2 line stage of shown=0 last=$SECONDS
  local -A count=([downloaded]=0 [unpacked]=0 ["set up"]=0)
  while IFS= read -r line; do
    case "$line" in
      Get:[0-9]*) stage=downloaded of=$files ;;
      Unpacking\ *) stage=unpacked of=$packages ;;
      Setting\ up\ *) stage="set up" of=$packages ;;
      *) continue ;;
    esac
    count[$stage]=$(( count[$stage] + 1 ))
    shown=$(( shown + 1 ))
    if [ "$shown" -ge 25 ] || [ $(( SECONDS - last )) -ge 30 ] || [ "${count[$stage]}" -eq "$of" ]; then
      echo "    $stage ${count[$stage]} of $of"
      shown=0
      last=$SECONDS
    fi
  done
}
install_with_progress() {
  local packages=$1 files=$2
  shift 2
  local status=0
  "$@" 2>&1 | tee -a "$log" | show_progress "$packages" "$files" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "Failed: $* (the end of $log follows)" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

echo "  updating the package lists"
run_logged $sudo_cmd apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  apt_install=(install -y --no-install-recommends)
  # What apt would do, asked beforehand: the packages it installs with their dependencies, those it upgrades
  # and the bytes it downloads (the files not yet in its cache).
  plan=$(LC_ALL=C apt-get -s "${apt_install[@]}" "${missing[@]}" 2>> "$log") || {
    echo "Failed: apt-get cannot install ${missing[*]} (the end of $log follows)" >&2
    tail -n 20 "$log" >&2
    exit 1
  }
  new_count=$(sed -n 's/^.* upgraded, \([0-9]*\) newly installed.*$/\1/p' <<< "$plan")
  upgrade_count=$(sed -n 's/^\([0-9]*\) upgraded, .*$/\1/p' <<< "$plan")
  uris=$(LC_ALL=C apt-get -qq --print-uris "${apt_install[@]}" "${missing[@]}" 2>> "$log" || true)
  download_files=$(grep -c "^'" <<< "$uris" || true)
  download_mb=$(awk '/^\x27/ { bytes += $3 } END { printf "%d", (bytes + 999999) / 1e6 }' <<< "$uris")
  total=$(( ${new_count:-0} + ${upgrade_count:-0} ))
  echo "  installing ${#missing[@]} packages and their dependencies: $new_count new, $upgrade_count upgraded," \
       "$download_mb MB to download (this can take many minutes the first time)"
  echo "jackd2 jackd/tweak_rt_limits boolean false" | run_logged $sudo_cmd debconf-set-selections
  install_with_progress "$total" "$download_files" $sudo_cmd env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
    apt-get "${apt_install[@]}" "${missing[@]}"
fi

if ! juce_ready; then
  echo "  unpacking JUCE 7.0.5's modules into $juce_prefix"
  work=$(mktemp -d)
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && run_logged apt-get download "${juce_packages[@]}")
  $sudo_cmd mkdir -p "$juce_prefix"
  for deb in "$work"/*.deb; do
    run_logged $sudo_cmd dpkg-deb -x "$deb" "$juce_prefix"
  done
  # The package's CMake files name their own install folder: point them at the unpacked one.
  for f in "$juce_prefix"/usr/lib/*/cmake/JUCE-7.0.5/*.cmake; do
    $sudo_cmd sed -i "s#\"/usr/#\"$juce_prefix/usr/#g" "$f"
  done
  $sudo_cmd touch "$juce_prefix/.unpacked"
fi
echo "Set-up done."
