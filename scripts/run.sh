#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program with the given options.
# Given no meter address (-a/--addr) and no RTU switch (-r/--rtu), it starts a simulated ZMT3 on
# 127.0.0.1 and connects the program to it, so that live values show at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
bin=${BUILD_DIR:-build}/zmtx-logger

lower() { printf '%s' "$1" | tr '[:upper:]' '[:lower:]'; }

# The value that the program takes for an option, read the way its own parser reads it: the
# arguments are searched from the last for the letter in either dash form, and only when the
# letter occurs nowhere, for the name. Prints the value of the deciding occurrence; fails when
# the option does not occur.
option_value() {
  local letter=$1 name=$2 i key value arg want
  shift 2
  local args=("$@")
  for want in "$letter" "$name"; do
    for ((i = ${#args[@]} - 1; i >= 0; i--)); do
      arg=${args[i]}
      ((${#arg} >= 2)) && [[ $arg == -* ]] || continue
      if [[ $arg == --* ]]; then
        key=${arg#--}
        value=
        [[ $key == *=* ]] && value=${key#*=}
        key=${key%%=*}
      else
        key=${arg#-}
        value=
        if ((i + 1 < ${#args[@]})) && [[ ${args[i + 1]} != -* ]]; then value=${args[i + 1]}; fi
      fi
      if [[ $(lower "$key") == "$want" ]]; then
        printf '%s' "$value"
        return 0
      fi
    done
  done
  return 1
}

if option_value r rtu "$@" >/dev/null || [[ -n $(option_value a addr "$@") ]]; then
  exec "$bin" "$@"
fi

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

echo "No meter address given: connecting to a simulated ZMT3 on 127.0.0.1:$port." \
  "For a real meter: scripts/run.sh -c -a <meter address> [-p 502], or over RTU:" \
  "scripts/run.sh -c -r -p /dev/ttyUSB0 -d <device address>"
"$bin" "$@" -c -a 127.0.0.1 -p "$port"
