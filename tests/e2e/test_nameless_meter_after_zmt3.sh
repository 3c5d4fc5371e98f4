#!/usr/bin/env bash
# A ZMT3, then another meter behind another port whose identification names
# no model: that meter's readings must not go into the ZMT3's file under the
# ZMT3's header. The window starts from a fresh start's state for it (the
# default ZMTx folder, empty module texts).
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin nameless_meter_after_zmt3 240
e2e_require xdotool
unset DISPLAY
e2e_start_x
e2e_start_named_sim_tcp zmt3 --model zmt3
zmt3_port=$SIM_PORT zmt3_log=$SIM_LOG
e2e_start_named_sim_tcp nameless --model zmt3 --no-model
other_port=$SIM_PORT other_log=$SIM_LOG
meas=" fc=4 addr=6 count=70 status=served"
_count() { grep -c -- "$meas" "$1"; }
_at_least() { (($(_count "$1") >= $2)); }

e2e_start_app "$app" -s 0 -a 127.0.0.1 -p "$zmt3_port"
e2e_wait_window "ZMTx" 30
main=$WID
e2e_menu_clicks "$main" Connect
e2e_wait_for "readings of the ZMT3" 30 _at_least "$zmt3_log" 3
e2e_menu_clicks "$main" Disconnect   # within the first minute: its rows stay buffered

# The port field lies on the communication page, the last one: a click on the
# first tab gives the tabs the focus, End goes to the last.
xdotool mousemove --window "$main" 40 20 click 1 key End || e2e_fail "could not open the last page"
xdotool mousemove --window "$main" 150 48 click --repeat 3 1 || e2e_fail "could not click the port field"
xdotool type --delay 20 "$other_port" || e2e_fail "could not type the port"
e2e_menu_clicks "$main" Connect
e2e_wait_for "readings of the other meter" 30 _at_least "$other_log" 3
grep -q " connection 1 opened" "$other_log" || e2e_fail "the second Connect did not reach the other meter"
# Past the first minute, in which saves are refused; then the close saves.
e2e_wait_for "readings of the other meter past the first minute" 120 _at_least "$other_log" 95

e2e_close_with_yes "$main"

docs="$HOME/Documents/Tarv Quorvin Service"
e2e_measurement_file "$docs/ZMT3/127.0.0.1" 10
zmt3_file=$MEAS_FILE
rows=$(($(wc -l <"$zmt3_file") - 2))
served=$(_count "$zmt3_log")
((rows <= served)) ||
  e2e_fail "the ZMT3's file holds $rows rows, the ZMT3 served $served readings: the other meter's went in too"
e2e_measurement_file "$docs/ZMTx" 10
[[ $(head -n1 "$MEAS_FILE") == $'# Unit and modules\t    ' ]] ||
  e2e_fail "the other meter's file names modules: $(head -n1 "$MEAS_FILE")"
echo "PASS: the nameless meter's $(($(wc -l <"$MEAS_FILE") - 2)) rows went to the ZMTx folder"
