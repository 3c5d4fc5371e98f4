#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need, when any is missing.
set -euo pipefail
pkgs=(build-essential cmake pkg-config libgtkmm-2.4-dev libgtk2.0-dev libgtest-dev libgmock-dev
      libbenchmark-dev libsm-dev libice-dev xvfb xauth xdotool x11-utils imagemagick socat
      python3-pymodbus python3-serial python3-serial-asyncio mbpoll locales-all)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
