#!/usr/bin/env bash
# The about box, opened from the menu while the recovery counts down after a
# meter fell silent, holds nothing beneath it: the countdown goes on under the
# box, and the meter, once it answers again, is connected again within a few
# seconds while the box is still open. Its readings reach the file once.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin about_box_during_countdown 300
e2e_require xdotool
# A display of our own: the clicks must reach this program's windows.
unset DISPLAY
e2e_start_x
# The silence lasts until this script ends it.
e2e_start_sim_tcp --model zmt3 --silent-for 120

e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
main=$WID
readings=" fc=4 addr=6 count=70 status=served values="
idents=" fc=4 addr=1888 count=40 status=served"
e2e_wait_log "$readings" 30 10

count() { grep -cE -- "$1" "$SIM_LOG"; }
_caption_is() { [[ $(xdotool getwindowname "$main" 2>/dev/null) == $1 ]]; }
_box_open() { xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -qx "$box"; }

e2e_sim_silence
# Early in the countdown: most of it is still ahead when the box opens.
e2e_wait_for "the countdown caption after the link was given up" 30 \
  _caption_is "Wait to restore communication ... [65]"
e2e_menu_clicks "$main" About
e2e_wait_new_window "$APP_PID" 10 "$main"
box=$WID
e2e_log "about box $box open"
e2e_sim_resume
e2e_wait_log "# [0-9.]+ silence ended" 5
# The countdown ends at most 3.1 s after it began; then one identification and
# polling, all under the open box.
e2e_wait_for "the meter identified again under the about box" 8 _e2e_log_count "$idents" 2
served=$(count "$readings")
e2e_wait_log "$readings" 10 $((served + 3))
_box_open || e2e_fail "the about box closed by itself"

e2e_press "$box" Return
e2e_wait_for "the about box to close" 10 eval '! _box_open'
# Past the 52 s in which saving is refused.
e2e_wait_log "$readings" 90 80

e2e_close_with_yes "$main"

n=$(count "$idents")
((n == 2)) || e2e_fail "expected one identification at start and one at the reconnect, found $n"
e2e_measurement_file "$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 10
# Every served reading once; the gap across the silence is exempt.
e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 70
echo "PASS: the countdown went on under the about box and the meter was connected again under it"
