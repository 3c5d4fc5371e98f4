#!/usr/bin/env bash
# The first save of a run finds its file name taken, as when a second copy
# of the program with the same home saved in the same second: files of
# another run carry every name from two seconds before the save to half a
# minute after it. The program must leave each of them as it was and put
# its rows, under a header of their own, into a file named after the next
# free second.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin taken_file_name 240
e2e_require xdotool
unset DISPLAY
e2e_start_x
e2e_start_sim_tcp --model zmt3

e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
# Saving opens 52 s after the start: 80 readings at 0.75 s take longer.
e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 90 80

dir="$HOME/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1"
mkdir -p "$dir"
name_at() { date -d "@$1" +%Y-%m-%d_%H-%M-%S.txt; }
now=$(date +%s)
for ((s = now - 2; s <= now + 30; s++)); do
  printf 'another run, %s\n' "$s" >"$dir/$(name_at "$s")"
done
# SIGTERM saves, as a log-out does; this is the run's first accepted save.
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 30
((E2E_EXIT_CODE == 0)) || e2e_fail "the program ended with $E2E_EXIT_CODE: $(tail -n 20 "$E2E_TMP/app.out")"

for ((s = now - 2; s <= now + 30; s++)); do
  f=$dir/$(name_at "$s")
  [[ $(cat "$f") == "another run, $s" ]] || e2e_fail "the other run's file $f was changed: $(head -c 300 "$f")"
done
own=$dir/$(name_at $((now + 31)))
[[ -f $own ]] || e2e_fail "no file named after the next free second; the folder holds: $(ls "$dir")"
count=$(find "$dir" -name '*.txt' | wc -l)
((count == 34)) || e2e_fail "expected 33 files of the other run and one of this one, found $count"
e2e_check_file "$own" 0.75 --device 1 --min-rows 70
echo "PASS: the run wrote $(($(wc -l <"$own") - 2)) rows into $(basename "$own"), the other run's files untouched"
