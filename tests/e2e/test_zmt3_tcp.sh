#!/usr/bin/env bash
# A ZMT3 over Modbus TCP as a person runs it: connect at start, save every
# poll, let it poll past the first minute (saving is refused before), close
# the window the window manager's way and answer Yes. The measurement file
# must hold exactly the readings the meter served, one line per poll.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin zmt3_tcp 240
e2e_require xdotool
# A display of our own: scenarios run side by side, and without a window
# manager every window opens at 0,0, where clicks, keys and shots would reach
# whichever is on top.
unset DISPLAY
e2e_start_x
e2e_start_sim_tcp --model zmt3

e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
main=$WID
# The first poll comes after identification; the program has run 52 s by the
# time 80 readings at 0.7 s have been served, so the final save is accepted.
e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 30
e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 90 80
# Identification and the module blocks of a ZMT3 were asked for.
for addr in 1792 1888 2252 2261 2355 1286 496; do
  grep -q " fc=4 addr=$addr " "$SIM_LOG" || e2e_fail "the program never read register block $addr"
done

e2e_close_with_yes "$main"

e2e_measurement_file "$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 10
# The 700 ms period is counted from the end of the 50 ms drain that opens
# each poll, and the link sleeps until the next poll is due: requests come
# about 0.75 s apart, start to start.
e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 70
echo "PASS: ZMT3 over TCP: $(($(wc -l <"$MEAS_FILE") - 2)) rows match the served readings"
