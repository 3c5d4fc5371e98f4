#!/usr/bin/env bash
# Disconnect just after meter X took a measurement request that it answers
# only 470 ms later, put meter Y's port in the port field, and Connect: Y (a
# ZMT1, while X is a ZMT3) identifies and is polled before X's reply reaches
# the stopped run. That late reading is X's: it must not show on the labels
# while Y runs, nor go into Y's file. X's V1 is 111 V, Y's 222 V.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin late_reading_of_stopped_run 170
e2e_require xdotool
# Own display: the clicks go to fixed positions, where another scenario's
# window could lie on a shared one.
unset DISPLAY
e2e_start_x

values_x=$E2E_TMP/values_x.txt
values_y=$E2E_TMP/values_y.txt
echo "111 230.5 231.5 398 399 400 5.1 4.8 5.3 0.2 1.1 1.0 1.2 3.3 0.2 -0.1 0.2 0.3 1.1 1.0 1.2 3.4" \
  "0.98 0.97 0.96 0.95 49.9 257.5 399 5.2 12345.6 12.5 2345.6 123.4 13579.1" >"$values_x"
echo "222 240.5 241.5 410 411 412 7.1 7.2 7.3 0.4 2.1 2.2 2.3 6.6 0.5 -0.4 0.6 0.7 2.2 2.3 2.4 6.9" \
  "0.91 0.92 0.93 0.94 50.1 234.5 411 7.2 54321.6 21.5 6543.2 432.1 97531.1" >"$values_y"
e2e_start_named_sim_tcp x --model zmt3 --values "$values_x" --reply-delay 470
x_port=$SIM_PORT x_log=$SIM_LOG
e2e_start_named_sim_tcp y --model zmt1 --values "$values_y"
y_port=$SIM_PORT y_log=$SIM_LOG

start=$SECONDS
e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$x_port"
e2e_wait_window "ZMTx" 30
main=$WID
connected="Tarv ZMTx Energy Logger"
_caption_is() { [[ $(xdotool getwindowname "$main" 2>/dev/null) == "$1" ]]; }
e2e_wait_for "the connected caption" 30 _caption_is "$connected"

readings=" fc=4 addr=6 count=70 status=served values="
_readings() { grep -c -- "$readings" "$1"; }
_readings_after() { (($(awk -v m="$2" -v re="$readings" 'NR > m && $0 ~ re' "$1" | wc -l) >= $3)); }
e2e_wait_for "X's first readings" 20 _readings_after "$x_log" 0 2

# set_port PORT: the port field on the communication page, then back to the
# values. The pages are switched by keys: the tabs move with the modules.
set_port() {
  e2e_press "$main" ctrl+shift+Tab
  xdotool mousemove --window "$main" 154 53 click 1 key End key --repeat 8 BackSpace type "$1" ||
    e2e_fail "could not type into the port field"
  e2e_press "$main" ctrl+Tab
}

# The label of V1 on the values page, watched from here on.
label_log=$E2E_TMP/l_v01.log
e2e_watch_area "$main" 14 64 80 24 "$label_log"

# Files are written at a Disconnect only from 52 s after the start on; from
# then on each run's rows go to a file of their own.
_started_ago() { ((SECONDS - start >= $1)); }
e2e_wait_for "the first 53 s to pass" 70 _started_ago 53

# One round: true when X's late reply reached the stopped run only after Y's
# first reading, which is what this scenario is about. Sets the marks of the
# round in both request logs.
round() {
  x_mark=$(wc -l <"$x_log") y_mark=$(wc -l <"$y_log")
  local n
  n=$(_readings "$x_log")
  # The moment X's next request arrives: its reply comes 470 ms later.
  e2e_menu_clicks "$main" --after "$x_log" "$readings" $((n + 1)) Disconnect Connect
  e2e_wait_for "three readings of Y" 15 _readings_after "$y_log" "$y_mark" 3
  local late first
  late=$(awk -v m="$x_mark" 'NR > m && /^# [0-9.]+ reply to the request of/ { t = $2 } END { print t }' "$x_log")
  first=$(awk -v m="$y_mark" -v re="$readings" 'NR > m && $0 ~ re { print $1; exit }' "$y_log")
  e2e_log "X's last reply went out at $late, Y's first reading was served at $first"
  [[ -n $late && -n $first ]] && awk -v a="$late" -v b="$first" 'BEGIN { exit !(a > b) }'
}

set_port "$y_port"
for attempt in 1 2 3; do
  round && break
  ((attempt < 3)) || e2e_fail "X's reply came before Y's first reading, three times over"
  e2e_log "X's reply came before Y's first reading; once more"
  e2e_menu_clicks "$main" Disconnect
  e2e_wait_for "the disconnected caption" 5 _caption_is "Disconnected..."
  set_port "$x_port"
  x_mark=$(wc -l <"$x_log")
  e2e_menu_clicks "$main" Connect
  e2e_wait_for "X's readings" 15 _readings_after "$x_log" "$x_mark" 3
  set_port "$y_port"
done
e2e_wait_for "six readings of Y" 10 _readings_after "$y_log" "$y_mark" 6
# What V1's label showed: X's picture just before the round's first click,
# Y's now that Y has polled a while.
round_click=$(tail -n2 "$E2E_TMP/clicks.log" | head -n1 | cut -d' ' -f1)
x_pic=$(awk -v t="$round_click" '$1 < t { p = $2 } END { print p }' "$label_log")
y_pic=$(tail -n1 "$label_log" | cut -d' ' -f2)

e2e_menu_clicks "$main" Disconnect
e2e_wait_for "the disconnected caption" 5 _caption_is "Disconnected..."
e2e_wm_close "$main"
e2e_wait_exit "$APP_PID" 30
((E2E_EXIT_CODE == 0)) || e2e_fail "the program ended with $E2E_EXIT_CODE: $(tail -n 20 "$E2E_TMP/app.out")"

failures=0
failed() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[[ -n $x_pic && $x_pic != - && $y_pic != - && $x_pic != "$y_pic" ]] ||
  e2e_fail "V1's label did not show two different pictures for X and Y ($x_pic, $y_pic)"
# From Y's first reading on the label, X's picture must not come back.
shown=$(awk -v t="$round_click" -v x="$x_pic" -v y="$y_pic" '
  $1 > t && $2 == y { seen = 1 }
  seen && $2 == x { printf "%s ", $1 }' "$label_log")
[[ -z $shown ]] || failed "V1's label showed X's 111 V while Y was polled, at $shown"

# session_log LOG LINE: the meter line of the request log and the lines of
# the connection that was open at line LINE (or the next one opened).
session_log() {
  awk -v m="$2" '
    NR == 1 { print; next }
    /^# [0-9.]+ connection [0-9]+ opened/ { if (NR <= m || !n) { n = $4; from = NR } }
    { line[NR] = $0 }
    END {
      for (i = from; i <= NR; i++) {
        print line[i]
        if (line[i] ~ "^# [0-9.]+ connection " n " closed") break
      }
    }' "$1"
}
root="$HOME/Documents/Tarv Quorvin Service"
# check_session FOLDER LOG LINE: the newest file of the folder holds, after
# the rows of earlier runs of the same meter, exactly the readings served on
# the connection that was open at line LINE of the request log.
check_session() {
  local folder=$1 log=$2 mark=$3 files
  files=("$folder"/*.txt)
  [[ -f ${files[-1]} ]] || { failed "no file in $folder"; return; }
  session_log "$log" "$mark" >"$E2E_TMP/session.log"
  # An earlier run of the meter ended seconds before this one's connection.
  python3 - "$E2E_DIR" "${files[-1]}" "$E2E_TMP/session.log" >"$E2E_TMP/session.txt" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[1])
from check_file import parse_date
opened = math.floor(float(open(sys.argv[3]).read().split("\n")[1].split()[1]))
for line in open(sys.argv[2], encoding="latin-1", newline=""):
    t = None if line.startswith("#") else parse_date(line.split("\t")[0], opened)
    if t is None or t >= opened:
        sys.stdout.write(line)
PY
  python3 "$E2E_DIR/check_file.py" "$E2E_TMP/session.txt" "$E2E_TMP/session.log" --period 0.75 --device 1 \
    --min-rows 3 || failed "${files[-1]} does not hold exactly the readings its meter served in the round"
}
# The newest file of each folder is the round's run: X's up to the
# Disconnect, the late reading left out; Y's from its start.
check_session "$root/ZMT3/127.0.0.1" "$x_log" "$x_mark"
check_session "$root/ZMT1/127.0.0.1" "$y_log" "$((y_mark + 1))"
# X's V1 (column 3) in no ZMT1 file, Y's in no ZMT3 file; and no third folder.
grep -l -P '^[^#][^\t]*\t[^\t]*\t111\.00\t' "$root"/ZMT1/*/*.txt >&2 && failed "a ZMT1 file holds X's readings"
grep -l -P '^[^#][^\t]*\t[^\t]*\t222\.00\t' "$root"/ZMT3/*/*.txt >&2 && failed "a ZMT3 file holds Y's readings"
folders=$(cd "$root" && find . -mindepth 2 -maxdepth 2 -type d | sort | tr '\n' ' ')
[[ $folders == "./ZMT1/127.0.0.1 ./ZMT3/127.0.0.1 " ]] || failed "data folders: $folders"

((failures == 0)) || e2e_fail "$failures check(s) failed"
echo "PASS: the stopped run's late reading of X was neither shown nor filed as Y's"
