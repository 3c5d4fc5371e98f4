#!/usr/bin/env bash
# With a long save period a single reading waits in the buffer when the
# window is closed (-s 120: the first reading, and the next two minutes
# later). The saves of the end have nothing after them: they write it, even
# alone, instead of refusing it as too few.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin close_writes_last_row 300
e2e_require xdotool
# A display of our own: scenarios run side by side, and a window found by its
# title could be another scenario's program.
unset DISPLAY
e2e_start_x
e2e_start_sim_tcp --model zmt3
e2e_start_app "$app" -c -s 120 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
main=$WID
# Saving opens 52 s after the start: 75 readings at 0.75 s take longer.
e2e_wait_log " fc=4 addr=6 count=70 status=served" 90 75

e2e_close_with_yes "$main"

e2e_measurement_file "$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 10
rows=$(($(wc -l <"$MEAS_FILE") - 2))
((rows == 1)) || e2e_fail "expected the one buffered reading in the file, found $rows rows"
# The row is the first reading served; the others came after it was buffered.
e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 1 --max-tail 1000
echo "PASS: the close wrote the single buffered reading"
