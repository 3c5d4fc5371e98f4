#!/usr/bin/env bash
# Installs the Debian 12 packages of a set when any is missing.
#   scripts/deps.sh        what building and running the program and its simulated meter need
#   scripts/deps.sh test   that, and the test tool chain (GoogleTest, Google Benchmark, Xvfb,
#                          xdotool, ImageMagick, socat, mbpoll, the locales, ss, and what the
#                          install and package checks use: desktop-file-validate, dpkg-shlibdeps)
set -euo pipefail
run=(build-essential cmake pkg-config libgtkmm-2.4-dev libgtk2.0-dev libx11-dev libsm-dev libice-dev
     python3-pymodbus python3-serial python3-serial-asyncio)
tools=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick socat
       mbpoll locales-all libgail-common iproute2 libxtst6
       desktop-file-utils dpkg-dev file)
case ${1:-run} in
  run) pkgs=("${run[@]}") ;;
  test) pkgs=("${run[@]}" "${tools[@]}") ;;
  *) echo "usage: scripts/deps.sh [test]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
