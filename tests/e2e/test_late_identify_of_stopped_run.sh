#!/usr/bin/env bash
# A connect to meter A (a ZMT1) hangs in the kernel: A's port takes no more
# connections. Disconnect, put meter B's port (a ZMT3) in the port field, and
# Connect: B identifies and is polled. Then A's port makes room, and the
# stopped run's connect completes: it identifies A while B is polled. That
# identification is not the window's meter: the module tabs, the caption and
# the data folder stay B's, and B's rows go to B's file under B's header.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin late_identify_of_stopped_run 150
e2e_require xdotool ss
# Own display: the clicks go to fixed positions, where another scenario's
# window could lie on a shared one.
unset DISPLAY
e2e_start_x

e2e_start_named_sim_tcp a --model zmt1
a_log=$SIM_LOG
e2e_start_held_gate "$SIM_PORT"
e2e_start_named_sim_tcp b --model zmt3
b_port=$SIM_PORT b_log=$SIM_LOG

start=$SECONDS
e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$GATE_PORT"
e2e_wait_window "ZMTx" 30
main=$WID
_connect_hangs() { [[ -n $(ss -Htn state syn-sent dst "127.0.0.1:$GATE_PORT") ]]; }
e2e_wait_for "the program's connect to A to hang" 10 _connect_hangs
# A user gives the connect a moment before giving up on it; meanwhile the
# kernel sends its SYN again, and the gate drops that one too.
sleep 2
_connect_hangs || e2e_fail "the connect to A ended before the gate opened"
e2e_menu_clicks "$main" Disconnect
_caption_is() { [[ $(xdotool getwindowname "$main" 2>/dev/null) == "$1" ]]; }
e2e_wait_for "the disconnected caption" 5 _caption_is "Disconnected..."

# Nothing was identified, so the communication page is still the one shown.
xdotool mousemove --window "$main" 154 53 click 1 key End key --repeat 8 BackSpace type "$b_port" ||
  e2e_fail "could not type into the port field"
e2e_menu_clicks "$main" Connect

readings=" fc=4 addr=6 count=70 status=served values="
_readings_after() { (($(awk -v m="$2" -v re="$readings" 'NR > m && $0 ~ re' "$1" | wc -l) >= $3)); }
e2e_wait_for "B's readings" 15 _readings_after "$b_log" 0 2
connected="Tarv ZMTx Energy Logger"
e2e_wait_for "the connected caption" 5 _caption_is "$connected"
# B's module tabs, watched from here on.
tabs_log=$E2E_TMP/tabs.log
e2e_watch_area "$main" 8 8 400 26 "$tabs_log"
e2e_wait_lines "$tabs_log" 1 5
_connect_hangs || e2e_fail "the connect to A ended before the gate opened"

e2e_open_gate
_a_seen() { grep -qE -- "$1" "$a_log"; }
e2e_wait_for "the stopped run to identify A" 20 _a_seen " fc=4 addr=1792 count=[0-9]+ status=served"
e2e_wait_for "the stopped run to end" 10 _a_seen "^# [0-9.]+ connection 1 closed"
# The identification came when B had long been polled: the old connect did
# complete late.
a_first=$(grep -m1 -E " fc=4 addr=(1888|1792) " "$a_log" | cut -d' ' -f1)
b_first=$(grep -m1 -- "$readings" "$b_log" | cut -d' ' -f1)
awk -v a="$a_first" -v b="$b_first" 'BEGIN { exit !(a > b + 0.5) }' ||
  e2e_fail "A was identified at $a_first, B's first reading came at $b_first"
e2e_log "A identified at $a_first, $(awk -v a="$a_first" -v b="$b_first" 'BEGIN { printf "%.1f", a - b }') s after B's first reading"

failures=0
failed() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# B polls on under its own tabs and caption after the stopped run has ended.
e2e_wait_for "B's readings after A's identification" 10 _readings_after "$b_log" "$(wc -l <"$b_log")" 3
_caption_is "$connected" || failed "the caption is '$(xdotool getwindowname "$main")' while B is polled"
pictures=$(cut -d' ' -f2 "$tabs_log" | sort -u | wc -l)
((pictures == 1)) || failed "the module tabs changed while B was polled: $(tr '\n' ' ' <"$tabs_log")"

# Files are written at a Disconnect only from 52 s after the start on.
_started_ago() { ((SECONDS - start >= $1)); }
e2e_wait_for "the first 53 s to pass" 70 _started_ago 53
e2e_menu_clicks "$main" Disconnect
e2e_wait_for "the disconnected caption" 5 _caption_is "Disconnected..."
e2e_wm_close "$main"
e2e_wait_exit "$APP_PID" 30
((E2E_EXIT_CODE == 0)) || e2e_fail "the program ended with $E2E_EXIT_CODE: $(tail -n 20 "$E2E_TMP/app.out")"

root="$HOME/Documents/Tarv Quorvin Service"
folders=$(cd "$root" 2>/dev/null && find . -mindepth 2 -maxdepth 2 -type d | sort | tr '\n' ' ')
[[ $folders == "./ZMT3/127.0.0.1 " ]] || failed "data folders: $folders (only B's ZMT3 one expected)"
files=("$root"/ZMT3/127.0.0.1/*.txt)
if ((${#files[@]} != 1)) || [[ ! -f ${files[0]} ]]; then
  failed "expected one file of B, found: ${files[*]}"
else
  python3 "$E2E_DIR/check_file.py" "${files[0]}" "$b_log" --period 0.75 --device 1 --min-rows 60 ||
    failed "B's file does not hold exactly B's served readings under B's header"
fi

((failures == 0)) || e2e_fail "$failures check(s) failed"
echo "PASS: the stopped run's late identification of A left B's tabs, caption and file alone"
