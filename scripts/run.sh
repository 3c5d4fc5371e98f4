#!/usr/bin/env bash
# Installs what is missing, builds the program, and starts it.
#   scripts/run.sh            starts a simulated ZMT3 on 127.0.0.1 and connects the program to it
#   scripts/run.sh OPTIONS    runs the program with exactly these options, nothing added
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh zmtx-logger
bin=${BUILD_DIR:-build}/zmtx-logger

if [ $# -gt 0 ]; then exec "$bin" "$@"; fi

work=$(mktemp -d)
sim_pid=
stop_sim() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap stop_sim EXIT
# The simulated meter lives as long as the program, up to a week.
/usr/bin/python3 tests/e2e/meter_sim.py --model zmt3 --tcp 0 --ready-file "$work/ready" \
  --lifetime 604800 >/dev/null 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do
  [[ -s $work/ready ]] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err" >&2; exit 1; }
  sleep 0.1
done
[[ -s $work/ready ]] || { echo "the simulated meter did not start within 20 s" >&2; exit 1; }
port=$(head -n1 "$work/ready")

echo "Connecting to a simulated ZMT3 on 127.0.0.1:$port. For a real meter give the program's" \
  "options: scripts/run.sh -c -a <meter address>, or over RTU:" \
  "scripts/run.sh -c -r -p /dev/ttyUSB0 -d <device address>"
"$bin" -c -a 127.0.0.1 -p "$port"
