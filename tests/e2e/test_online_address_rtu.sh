#!/usr/bin/env bash
# Two meters on one RTU line, at device addresses 5 and 7. The program polls
# 5; the user types 07 into the device address field of the Comm. tab and
# turns on "Change Device Address online", and the polls go to 7. The file
# must give every row the address its reading was taken from: 5 for the rows
# polled before the change, 7 after it, not the address at the time of the
# save.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin online_address_rtu 240
e2e_require xdotool
# A display of our own: scenarios run side by side, and without a window
# manager every window opens at 0,0, where clicks and keys would reach
# whichever is on top.
unset DISPLAY
e2e_start_x
e2e_start_sim_rtu 5 --model zmt3 --also-unit 7

e2e_start_app "$app" -r -p "$PTY_APP" -d 5 -c -s 0
started=$SECONDS
e2e_wait_window "ZMTx" 30
main=$WID
e2e_wait_log " unit=5 fc=4 addr=6 count=70 status=served values=" 30 8

# Places in the window (no window manager: no frame): the Comm. tab and the
# hexadecimal device address field; the switch is an item of the popup menu.
click() { xdotool mousemove --window "$main" "$1" "$2" click 1 || e2e_fail "could not click at $1,$2"; }
click 343 20
click 222 53
e2e_press "$main" End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 50 "07"
e2e_menu_clicks "$main" ChangeAddress
e2e_wait_log " unit=7 fc=4 addr=6 count=70 status=served values=" 20 8
# Saving opens 52 s after the start; poll on past it.
_e2e_past_start() { ((SECONDS - started >= ${1})); }
e2e_wait_for "the first minute to pass" 90 _e2e_past_start 56
! grep -q " unit=5 fc=4 addr=6 .* values=" <(tail -n 5 "$SIM_LOG") ||
  e2e_fail "the polls did not stay with the device at 7"

e2e_close_with_yes "$main"

e2e_measurement_file "$HOME/Documents/Tarv Quorvin Service/ZMT3/DEV_5" 10
grep -qP "\t5\t" "$MEAS_FILE" || e2e_fail "no row of the device at 5 in $MEAS_FILE"
grep -qP "\t7\t" "$MEAS_FILE" || e2e_fail "no row of the device at 7 in $MEAS_FILE"
e2e_check_file "$MEAS_FILE" 0.65 --device-from-log --min-rows 60
echo "PASS: rows keep the device address their reading was taken from across an online change"
