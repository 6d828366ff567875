#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need (only what is missing).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config ccache juce-modules-source libjack-jackd2-dev
          libxcursor-dev libxrender-dev libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev libexpat1-dev
          fonts-nanum fontconfig-config fontconfig fonts-dejavu-core
          xvfb xauth x11-utils x11-apps imagemagick xdotool jackd2 python3-numpy python3-scipy
          qpdf poppler-utils chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo_cmd debconf-set-selections
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
