#!/usr/bin/env bash
# Asked to end by a signal, the program ends as at a log-out: it saves the
# buffered rows, disconnects and ends with code 0 (SIGTERM, as kill sends
# it), also while its close question waits for an answer. A second signal
# while that is held up (here by the error box of a file that cannot be
# written, SIGHUP then SIGINT) ends it at once.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin end_signals 240
e2e_require xdotool
unset DISPLAY
e2e_start_x

# Three programs side by side, each with its own meter, request log and HOME.
e2e_start_held_app "$app"

root=$E2E_TMP
E2E_TMP=$root/asked
mkdir -p "$E2E_TMP"
e2e_start_sim_tcp --model zmt3
asked_log=$SIM_LOG asked_home=$E2E_TMP/home
(
  export HOME=$asked_home
  mkdir -p "$HOME"
  exec "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
) >"$E2E_TMP/app.out" 2>&1 &
asked_pid=$!
e2e_track $asked_pid
E2E_TMP=$root

e2e_start_sim_tcp --model zmt3
e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_new_window "$HELD_PID" 30
held_main=$WID
e2e_wait_new_window "$asked_pid" 30
asked_main=$WID

# Saving opens 52 s after the start: 80 readings at 0.75 s take longer.
e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 90 80
SIM_LOG=$HELD_LOG e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 30 80
SIM_LOG=$asked_log e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 30 80

# "Do you want to close?" is up and nobody answers it.
e2e_wm_close "$asked_main"
e2e_wait_new_window "$asked_pid" 10 "$asked_main"
kill -TERM "$asked_pid"
e2e_wait_exit "$asked_pid" 30
((E2E_EXIT_CODE == 0)) || e2e_fail "SIGTERM under the close question: the program ended with $E2E_EXIT_CODE"
e2e_measurement_file "$asked_home/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 5
SIM_LOG=$asked_log e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 70

kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 30
((E2E_EXIT_CODE == 0)) || e2e_fail "SIGTERM: the program ended with $E2E_EXIT_CODE, not 0"
e2e_measurement_file "$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 5
e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 70

kill -HUP "$HELD_PID"
e2e_wait_new_window "$HELD_PID" 20 "$held_main"
kill -0 "$HELD_PID" 2>/dev/null || e2e_fail "SIGHUP: the program did not wait for its error box"
kill -INT "$HELD_PID"
e2e_wait_exit "$HELD_PID" 5
((E2E_EXIT_CODE == 130)) ||
  e2e_fail "a second signal should end the program at once by SIGINT, it ended with $E2E_EXIT_CODE"

echo "PASS: SIGTERM saved $(($(wc -l <"$MEAS_FILE") - 2)) rows and ended with 0, also under the close" \
  "question; a second signal ended at once"
