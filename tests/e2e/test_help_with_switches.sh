#!/usr/bin/env bash
# "-?" together with start-up switches: the help box comes first, and the
# switches' requests wait until the window has been shown. With -c the
# program then connects to the address and port of the command line, not to
# the designed default; with -m the window is iconified, not the help box.
set -u
# A network of its own with loopback only, where the system allows one: a
# program that connected to its designed default address reaches nothing.
if [[ -z ${E2E_OWN_NET:-} ]] && unshare -rn true 2>/dev/null; then
  E2E_OWN_NET=1 exec unshare -rn bash -c '"$0" link set lo up && exec bash "$@"' \
    "$(command -v ip || echo /usr/sbin/ip)" "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin help_with_switches 120
e2e_require xdotool xev xprop
unset DISPLAY
e2e_start_x
e2e_start_sim_tcp --model zmt3
# Every iconify request goes to the root window as a WM_CHANGE_STATE message.
xev -root -event substructure >"$E2E_TMP/root.log" 2>&1 &
e2e_track $!

help_title=" ZMTx Modbus TCP communication logger "

e2e_start_app "$app" -c -? -s -1 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_new_window "$APP_PID" 30
box=$WID
[[ $(xdotool getwindowname "$box") == "$help_title" ]] ||
  e2e_fail "the first window is not the help box: '$(xdotool getwindowname "$box")'"
# The meter notes when the program connects: that must come after the box was answered.
answered=$(date +%s.%N)
e2e_press "$box" Return
e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 30
opened=$(awk '$3 == "connection" && $4 == 1 && $5 == "opened" {print $2; exit}' "$SIM_LOG")
awk -v opened="$opened" -v answered="$answered" 'BEGIN {exit !(opened >= answered)}' ||
  e2e_fail "the program connected at $opened, before the help box was answered at $answered"
e2e_stop "$APP_PID" 10

_iconify_asked() {
  grep -A1 "^ClientMessage event.* window $(printf '0x%x' "$1")," "$E2E_TMP/root.log" |
    grep -q WM_CHANGE_STATE ||
    xprop -id "$1" WM_HINTS 2>/dev/null | grep -q "Initial state is Iconic"
}

e2e_start_app "$app" -m -? -s -1
e2e_wait_new_window "$APP_PID" 30
box=$WID
[[ $(xdotool getwindowname "$box") == "$help_title" ]] || e2e_fail "no help box first"
e2e_press "$box" Return
e2e_wait_new_window "$APP_PID" 30 "$box"
main=$WID
e2e_wait_for "the main window to be iconified" 10 _iconify_asked "$main"
! _iconify_asked "$box" || e2e_fail "the help box was iconified"
e2e_stop "$APP_PID" 10

echo "PASS: the switches' requests waited for the window: -c reached the meter given, -m iconified the window"
