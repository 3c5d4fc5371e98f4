#!/usr/bin/env bash
# Yes to the close question while the recovery counts down beneath it (the
# question was asked while connected, then the meter fell silent): the
# countdown ends with the window and no connection is made after Yes; the
# program ends with 0.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin yes_during_countdown 180
e2e_require xdotool
# A display of our own: the keys must reach this program's windows.
unset DISPLAY
e2e_start_x
e2e_start_sim_tcp --model zmt3 --silent-for 120

e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
main=$WID
e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 30 5

e2e_wm_close "$main"
e2e_wait_new_window "$APP_PID" 10 "$main"
question=$WID
e2e_sim_silence
# The key goes to the question at once when its moment comes: pointer and
# focus are there beforehand.
xdotool mousemove --window "$question" 5 5 && xdotool windowfocus --sync "$question" ||
  e2e_fail "could not focus the close question"
# The countdown's last caption: its reconnect is less than half a second away.
deadline=$((SECONDS + 40))
until [[ $(xdotool getwindowname "$main" 2>/dev/null) == "Wait to restore communication ... 1" ]]; do
  ((SECONDS < deadline)) || e2e_fail "no last countdown caption under the close question"
  sleep 0.005
done
yes_at=$(date +%s.%N)
xdotool key --clearmodifiers alt+y || e2e_fail "could not answer the close question"
e2e_log "Yes pressed at $yes_at"
e2e_wait_exit "$APP_PID" 30
((E2E_EXIT_CODE == 0)) || e2e_fail "the program ended with $E2E_EXIT_CODE: $(tail -n 20 "$E2E_TMP/app.out")"

# The connections the meter saw: the first, and none from Yes on.
grep -E "^# [0-9.]+ connection [0-9]+ opened" "$SIM_LOG" >&2
late=$(awk -v t="$yes_at" '$1 == "#" && $3 == "connection" && $5 == "opened" && $2 >= t' "$SIM_LOG")
[[ -z $late ]] || e2e_fail "a connection was made after Yes: $late"
echo "PASS: Yes ended the countdown; no connection after it"
