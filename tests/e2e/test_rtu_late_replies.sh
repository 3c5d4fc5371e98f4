#!/usr/bin/env bash
# A meter on an RTU line that answers every request 520 ms after it came, 20
# ms past the program's reply wait: each reply lies on the line while the next
# request waits, with a good checksum and the right device address. None of
# them answers the request it is gathered for, so none may be taken: the
# failures are counted, the loss is declared after ten of them and the program
# connects and identifies again within seconds, rather than showing values the
# meter never sent for half a minute.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin rtu_late_replies 120
e2e_require xdotool
# A display of our own: scenarios run side by side.
unset DISPLAY
e2e_start_x
e2e_start_sim_rtu 1 --model zmt3 --answer-delay 520

e2e_start_app "$app" -r -p "$PTY_APP" -d 1 -c -s 0
e2e_wait_window "ZMTx" 30
e2e_wait_log " fc=4 addr=1888 " 30
# The flush, ten failed exchanges of about 1 s each (the reply wait, then the
# line held for one more while the late reply comes and goes) and the 3 s
# countdown come to about 14 s; taking the late replies, the program went on
# for 30 s.
e2e_wait_log " fc=4 addr=1888 " 20 2
first=$(grep -m1 " fc=4 addr=1888 " "$SIM_LOG" | cut -d' ' -f1)
second=$(grep " fc=4 addr=1888 " "$SIM_LOG" | sed -n 2p | cut -d' ' -f1)
e2e_log "identified at $first, again after the loss at $second"

# The late replies were no identification: no model folder was made.
docs="$HOME/Documents/Tarv Quorvin Service"
[[ ! -d $docs/ZMT3 && ! -d $docs/ZMT1 ]] || e2e_fail "a model was identified from late replies: $(ls -R "$docs")"

e2e_stop "$APP_PID" 5
echo "PASS: late RTU replies are rejected and the loss is declared within seconds"
