#!/usr/bin/env bash
# A relay click belongs to the connection it was made on. Clicks made while
# nothing is connected, and one made on a connection that Disconnect then lets
# go of before the command went out, must never reach the meter of a later
# connection: a coil write switches a real load.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin relay_click_without_run 180
e2e_require xdotool
# A display of our own: clicks land on whichever window is on top.
unset DISPLAY
e2e_start_x
e2e_start_sim_tcp --model zmt3 --silent-for 60

e2e_start_app "$app" -s -1 -a 127.0.0.1 -p "$SIM_PORT"   # not connected
e2e_wait_window "ZMTx" 30
main=$WID
do1_at=(552 18)
do2_at=(616 18)
click() { xdotool mousemove --window "$main" "$1" "$2" click 1 || e2e_fail "could not click at $1,$2"; }
meas=" fc=4 addr=6 count=70 status=served"
_count() { grep -c -- "$1" "$SIM_LOG"; }

# Nothing connected: the clicks are refused, not kept for the next Connect.
click "${do1_at[@]}"
click "${do2_at[@]}"
e2e_menu_clicks "$main" Connect
e2e_wait_log "$meas" 30 5
! grep -q " fc=5 " "$SIM_LOG" ||
  e2e_fail "a click made while nothing was connected reached the meter: $(grep " fc=5 " "$SIM_LOG")"

# The meter falls silent, so each poll waits out its replies and a click stays
# pending in the command slot; Disconnect lets go of the run before its next
# turn could send it.
e2e_sim_silence
e2e_wait_log " status=silent" 10
click "${do1_at[@]}"
e2e_menu_clicks "$main" Disconnect
mark=$(wc -l <"$SIM_LOG")
e2e_sim_resume
e2e_menu_clicks "$main" Connect
served=$(_count "$meas")
e2e_wait_log "$meas" 30 $((served + 5))
late=$(tail -n +"$((mark + 1))" "$SIM_LOG" | grep " fc=5 ")
[[ -z $late ]] || e2e_fail "a click of the connection let go of reached the next one: $late"

e2e_stop "$APP_PID" 5
echo "PASS: relay clicks reach only the connection they were made on"
