#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Runs apt-get directly as root, through sudo otherwise. Usage: scripts/deps.sh [extra...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3 clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsmf-dev
  libpng-dev zlib1g-dev liblz4-dev libcairo2-dev libx11-dev fonts-liberation xvfb xauth libxtst-dev
  libxres1  # the X clients' resources, which the Ardour GUI test reads
  libxdamage-dev  # the editor benchmark learns from the server when a window is drawn
  libjack-jackd2-dev librtaudio-dev librtmidi-dev  # the application's audio and MIDI
  jackd2  # the JACK server the application's tests start with its dummy back end
  ardour
  lv2-dev liblilv-dev lilv-utils serdi sordi  # the LV2 plug-in, its test host and Turtle tools
  jalv jackd2  # the LV2 UI in a real LV2 host (jalv embeds X11 UIs through suil), with JACK
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing Debian packages: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "error: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to give the audio group real-time priority; the answer is no question.
if printf '%s\n' "${missing[@]}" | grep -qx jackd2 && command -v debconf-set-selections >/dev/null; then
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
