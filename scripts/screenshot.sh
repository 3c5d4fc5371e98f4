#!/usr/bin/env bash
# Starts the logger on a private Xvfb display and saves one PNG of the window per page into the
# folder given first; further arguments go to the program. For people to look at the layout.
#   scripts/screenshot.sh /tmp/shots [program options]
# ZMTX_BIN picks the executable (default build/zmtx-logger).
set -euo pipefail
out=${1:?usage: screenshot.sh OUTDIR [program options]}
shift
cd "$(dirname "$0")/.."
bin=${ZMTX_BIN:-build/zmtx-logger}
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

# A fixed home keeps the shown data folder away from the user's own.
HOME="$work" "$bin" "$@" &
app_pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name "Tarv ZMTx Energy Logger" | head -1)

# No window manager: the keyboard focus follows the pointer.
xdotool mousemove --window "$win" 300 120
timeout 5 xdotool windowfocus --sync "$win" || true

shot() { import -window "$win" "$1" 2>/dev/null; }

# Waits, with a deadline, until the window looks different from the last shot.
shot_changed() {
    local prev=$1 next=$2
    for _ in $(seq 40); do
        shot "$next"
        cmp -s "$prev" "$next" || return 0
        sleep 0.05
    done
    echo "page did not change: $next" >&2
}

# Waits, with a deadline, until two shots in a row agree: the first paint has finished.
shot_stable() {
    shot "$1"
    for _ in $(seq 40); do
        sleep 0.05
        shot "$work/again.png"
        cmp -s "$1" "$work/again.png" && return 0
        cp "$work/again.png" "$1"
    done
}

# The window opens on the communication page; Ctrl+Tab walks the others from the first.
shot_stable "$out/7-comm.png"
prev="$out/7-comm.png"
for name in 1-main 2-graph 3-module1 4-module2 5-module3 6-module4; do
    xdotool key --window "$win" ctrl+Tab
    shot_changed "$prev" "$out/$name.png"
    prev="$out/$name.png"
done
ls "$out"
