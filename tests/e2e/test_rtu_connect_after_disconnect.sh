#!/usr/bin/env bash
# Over RTU a Connect right after Disconnect must not fail on the serial device:
# the run let go of still holds it until its exchange with a meter that takes
# 300 ms to answer is over, and the new run waits for that instead of
# reporting "Connection error:16" and recording nothing.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin rtu_connect_after_disconnect 180
e2e_require xdotool
unset DISPLAY
e2e_start_x
e2e_start_sim_rtu 5 --model zmt1 --reply-delay 300

e2e_start_app "$app" -r -p "$PTY_APP" -d 5 -c -s -1
e2e_wait_window "ZMTx" 30
main=$WID
meas=" unit=5 fc=4 addr=6 count=70 "
served=" unit=5 fc=4 addr=6 count=70 status=served"
e2e_wait_log "$served" 30 3

# Disconnect while a measurement read waits for its late reply, Connect at once.
asked=$(grep -c -- "$meas" "$SIM_LOG")
e2e_menu_clicks "$main" --after "$SIM_LOG" "$meas" $((asked + 1)) Disconnect Connect
before=$(grep -c -- "$served" "$SIM_LOG")
e2e_wait_log "$served" 30 $((before + 5))

e2e_stop "$APP_PID" 5
echo "PASS: the new run waited for the serial device and polls the meter again"
