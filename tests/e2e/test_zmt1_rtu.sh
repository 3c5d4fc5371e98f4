#!/usr/bin/env bash
# A ZMT1 at device address 5 over Modbus RTU on a pty pair, as a person runs
# it: connect at start, save every poll, poll past the first minute, close the
# window the window manager's way and answer Yes. The measurement file in the
# ZMT1 folder must hold exactly the readings the meter served.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin zmt1_rtu 240
e2e_require xdotool
# A display of our own: scenarios run side by side, and without a window
# manager every window opens at 0,0, where clicks, keys and shots would reach
# whichever is on top.
unset DISPLAY
e2e_start_x
_e2e_has_dir() { compgen -G "$1/*/" >/dev/null; }
e2e_start_sim_rtu 5 --model zmt1

e2e_start_app "$app" -r -p "$PTY_APP" -d 5 -c -s 0
e2e_wait_window "ZMTx" 30
main=$WID
e2e_wait_log " unit=5 fc=4 addr=6 count=70 status=served values=" 30
# 90 readings at about 0.65 s: the program has run past the 52 s in which
# saving is refused.
e2e_wait_log " unit=5 fc=4 addr=6 count=70 status=served values=" 90 90
# A ZMT1 is identified and polled with its own main-unit block, not a ZMT3's.
for addr in 1792 2077 2086 286; do
  grep -q " fc=4 addr=$addr " "$SIM_LOG" || e2e_fail "the program never read register block $addr"
done
! grep -qE " fc=4 addr=(1286|496) " "$SIM_LOG" || e2e_fail "the program polled ZMT3 blocks of a ZMT1"

e2e_close_with_yes "$main"

# A ZMT1's folder is named after the address field, which RTU leaves at its
# default: the one folder under ZMT1.
zmt1="$HOME/Documents/Tarv Quorvin Service/ZMT1"
e2e_wait_for "a folder under $zmt1" 10 _e2e_has_dir "$zmt1"
dirs=("$zmt1"/*/)
((${#dirs[@]} == 1)) || e2e_fail "expected one folder in $zmt1, found: ${dirs[*]}"
e2e_measurement_file "${dirs[0]%/}" 10
# 600 ms from the end of the 50 ms drain that opens each poll: about 0.65 s
# start to start.
e2e_check_file "$MEAS_FILE" 0.65 --device 5 --min-rows 80
echo "PASS: ZMT1 over RTU: $(($(wc -l <"$MEAS_FILE") - 2)) rows match the served readings"
