# shellcheck shell=bash
# The scenario shared by the tests of a save that fails while a meter is
# polled; source it after lib.sh and e2e_begin, with two functions defined:
# block_saving (before the program starts, makes every save fail) and
# unblock_saving (lets saves succeed again).
#
# The meter falls silent, the link is given up, and the save at that
# disconnect fails: its error box stays open while the recovery counts down,
# the meter answers again, and the program reconnects and polls on. Only once
# many readings later is the box answered. The window must have gone on
# showing readings, and the file must hold, under its two header lines, every
# reading served, each once with its own time: the rows of the failed save
# are kept and written by the next one, before the rows buffered since.
#
# Sets MEAS_FILE, the measurement file that the program left.

failed_save_box_scenario() {
  local app=$1
  e2e_require xdotool import compare
  unset DISPLAY
  e2e_start_x
  # The silence lasts until the scenario ends it.
  e2e_start_sim_tcp --model zmt3 --silent-for 300
  local dir="$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1"
  block_saving "$dir"

  e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
  e2e_wait_window "ZMTx" 30
  local main=$WID
  local readings=" fc=4 addr=6 count=70 status=served values="
  # Saving opens 52 s after the start: 80 readings at 0.75 s take longer.
  e2e_wait_log "$readings" 90 80

  e2e_sim_silence
  e2e_wait_new_window "$APP_PID" 30 "$main"
  local box=$WID
  grep -q " status=silent" "$SIM_LOG" || e2e_fail "the error box came before the meter fell silent"

  _caption_is() { [[ $(xdotool getwindowname "$main" 2>/dev/null) == $1 ]]; }
  e2e_wait_for "the recovery countdown while the error box is open" 30 \
    _caption_is "Wait to restore communication ... [321]"
  e2e_sim_resume
  e2e_wait_for "the reconnect while the error box is open" 30 _caption_is "Tarv ZMTx Energy Logger"
  local served
  served=$(grep -cE -- "$readings" "$SIM_LOG")

  # The values and the graph change with each reading shown.
  local shots=$E2E_TMP/shots
  mkdir -p "$shots"
  e2e_wait_log "$readings" 10 $((served + 2))
  import -window "$main" "png:$shots/a.png" 2>/dev/null || e2e_fail "no screenshot of the window"
  e2e_wait_log "$readings" 10 $((served + 5))
  import -window "$main" "png:$shots/b.png" 2>/dev/null || e2e_fail "no screenshot of the window"
  [[ $(compare -metric AE "$shots/a.png" "$shots/b.png" null: 2>&1) != 0 ]] ||
    e2e_fail "the window showed the same picture three readings apart while the error box was open"

  # Forty poll periods with the box open.
  e2e_wait_log "$readings" 60 $((served + 40))
  xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -qx "$box" ||
    e2e_fail "the error box closed by itself"
  unblock_saving "$dir"
  e2e_press "$box" Return
  e2e_wait_for "the error box to close" 10 eval '! xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -qx "$box"'

  e2e_close_with_yes "$main"

  e2e_measurement_file "$dir" 10
  e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 100
}
