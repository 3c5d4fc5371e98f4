#!/usr/bin/env bash
# A meter that stops answering for a while: the program gives the link up at
# the tenth unanswered request, counts down, reconnects by itself once the
# meter answers again, and its measurement file holds only readings the meter
# served: no row of zeros or of stale values from the silent time.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin silence_recovery 240
e2e_require xdotool
# A display of our own: scenarios run side by side, and without a window
# manager every window opens at 0,0, where clicks, keys and shots would reach
# whichever is on top.
unset DISPLAY
e2e_start_x
# The silence lasts until this script ends it.
e2e_start_sim_tcp --model zmt3 --silent-for 120

e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
main=$WID
readings=" fc=4 addr=6 count=70 status=served values="
e2e_wait_log "$readings" 30 10

count() { grep -cE -- "$1" "$SIM_LOG"; }
_caption_is() { [[ $(xdotool getwindowname "$main" 2>/dev/null) == $1 ]]; }

e2e_sim_silence
# Half way through the countdown the old link has long ended (it finishes at
# most the rest of its poll, two requests of 0.5 s), and the reconnect is
# still ahead.
e2e_wait_for "the countdown caption after the link was given up" 30 \
  _caption_is "Wait to restore communication ... [321]"
# Every unanswered request is one counted failure; the tenth gives the link
# up. The link thread may still send the rest of its poll before it sees the
# stop request, but no more.
silent=$(count " status=silent")
((silent >= 10 && silent <= 12)) ||
  e2e_fail "the link was given up after $silent unanswered requests, expected the tenth"
e2e_sim_resume

# The reconnect is the program's own: one new identification, then polling
# goes on under the connected caption.
e2e_wait_log "# [0-9.]+ silence ended" 5
e2e_wait_log " fc=4 addr=1888 count=40 status=served" 20 2
e2e_wait_for "the connected caption after the reconnect" 10 _caption_is "Tarv ZMTx Energy Logger"
# Past the 52 s in which saving is refused.
e2e_wait_log "$readings" 90 80

e2e_close_with_yes "$main"

idents=$(count " fc=4 addr=1888 ")
((idents == 2)) || e2e_fail "expected one identification at start and one at the reconnect, found $idents"

e2e_measurement_file "$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 10
# Period: see test_zmt3_tcp.sh. The gap across the silence is exempt.
e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 70
echo "PASS: the link was given up at the tenth failure, restored by itself, and the file holds only served readings"
