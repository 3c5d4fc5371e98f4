#!/usr/bin/env bash
# The X server ends under two polling programs, as when a remote X session
# drops. The one that polls writes the rows it buffered to its file and ends
# by itself within seconds, with code 1. The other sits in the error box of a
# save that could not write (a plain file where its folder goes): its writer
# waits for the box, which can no longer be closed; it too must end within
# seconds, and the text of the box goes to its output instead.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin display_lost 240
e2e_require xdotool
unset DISPLAY
e2e_start_x

e2e_start_held_app "$app"

e2e_start_sim_tcp --model zmt3
e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_new_window "$HELD_PID" 30
held_main=$WID

# Saving opens 52 s after the start: 80 readings at 0.75 s take longer.
SIM_LOG=$HELD_LOG e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 90 80
kill -HUP "$HELD_PID"
e2e_wait_new_window "$HELD_PID" 20 "$held_main"
e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 90 80

kill -TERM "$X_PID"
lost=$SECONDS
e2e_wait_exit "$APP_PID" 10
took=$((SECONDS - lost))
((E2E_EXIT_CODE == 1)) ||
  e2e_fail "without its display the program ended with $E2E_EXIT_CODE, not 1: $(tail -n 5 "$E2E_TMP/app.out")"
e2e_measurement_file "$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 1
e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 70

e2e_wait_exit "$HELD_PID" 10
((E2E_EXIT_CODE == 1)) || e2e_fail "the program in its error box ended with $E2E_EXIT_CODE, not 1"
grep -q "^Error in file operation ReWrite: Not a directory" "$HELD_OUT" ||
  e2e_fail "the error box's text did not reach the output: $(tail -n 5 "$HELD_OUT")"

echo "PASS: without its display the program saved $(($(wc -l <"$MEAS_FILE") - 2)) rows and ended" \
  "within $took s; the one in its error box ended too"
