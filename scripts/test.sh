#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; widget and whole-program tests run
# under a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
build=${BUILD_DIR:-build}
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 --timeout 900
