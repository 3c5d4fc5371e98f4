#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program with the given options.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/zmtx-logger "$@"
