#!/usr/bin/env bash
# Disconnect and Connect again through the menu while the stopped link still
# finishes its last poll: the meter has gone silent on that link's connection,
# so the poll takes its three reply waits (1.5 s), while it answers the new
# link's connection at once. The new link identifies and polls before the old
# one ends. The old link's end must not show the running link as
# disconnected: the caption stays, and Disconnect still stops the new link.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin reconnect_while_old_link_ends 180
e2e_require xdotool
# A display of our own: scenarios run side by side, and without a window
# manager every window opens at 0,0, where clicks would reach whichever is on
# top.
unset DISPLAY
e2e_start_x
# Each silence holds the connections open when it begins, until the end.
e2e_start_sim_tcp --model zmt3 --silent-for 600 --silence-open-only

e2e_start_app "$app" -c -s -1 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
main=$WID
connected="Tarv ZMTx Energy Logger"
_caption_is() { [[ $(xdotool getwindowname "$main" 2>/dev/null) == "$1" ]]; }
e2e_wait_for "the connected caption" 30 _caption_is "$connected"

# The popup menu opens under the menu button; its items lie at these heights.
declare -A item_y=([Connect]=41 [Disconnect]=63)
_popup_of_app() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    [[ $id == "$main" ]] && continue
    # GTK's hidden helper window of the process.
    [[ $(xdotool getwindowgeometry "$id") == *"Geometry: 10x10"* ]] && continue
    echo "$id" >"$E2E_TMP/popup"
    return 0
  done
  return 1
}
# menu ITEM: a click on the menu button, then on the item.
menu() {
  xdotool mousemove --window "$main" 663 14 click 1 || e2e_fail "could not click the menu button"
  e2e_wait_for "the popup menu" 5 _popup_of_app
  xdotool mousemove --window "$(cat "$E2E_TMP/popup")" 40 "${item_y[$1]}" click 1 ||
    e2e_fail "could not click $1 in the menu"
}

readings=" fc=4 addr=6 count=70 status=served values="
# first_after LINE REGEX: the number of the first request-log line after LINE
# that matches, or nothing.
first_after() { awk -v m="$1" -v re="$2" 'NR > m && $0 ~ re { print NR; exit }' "$SIM_LOG"; }
_seen_after() { [[ -n $(first_after "$1" "$2") ]]; }
_readings_after() { (($(awk -v m="$1" -v re="$readings" 'NR > m && $0 ~ re' "$SIM_LOG" | wc -l) >= $2)); }

# One round on the link of connection N; true when the old link ended only
# after the new one had begun to poll, which is what this scenario is about.
round() {
  local n=$1 mark opened closed first
  mark=$(wc -l <"$SIM_LOG")
  e2e_sim_silence
  e2e_wait_for "the silence to begin" 5 _seen_after "$mark" "^# [0-9.]+ silence begins"
  # From here on every reading comes from a connection made after it.
  mark=$(first_after "$mark" "^# [0-9.]+ silence begins")
  # The link's poll has begun unanswered: its turn goes on for about 1.5 s.
  e2e_wait_for "an unanswered measurement request" 10 \
    _seen_after "$mark" " fc=4 addr=6 count=70 status=silent"
  menu Disconnect
  e2e_wait_for "the disconnected caption" 5 _caption_is "Disconnected..."
  menu Connect
  e2e_wait_for "connection $n to close" 10 _seen_after "$mark" "^# [0-9.]+ connection $n closed"
  e2e_wait_for "readings on connection $((n + 1))" 10 _readings_after "$mark" 1
  opened=$(first_after "$mark" "^# [0-9.]+ connection $((n + 1)) opened")
  closed=$(first_after "$mark" "^# [0-9.]+ connection $n closed")
  first=$(first_after "$mark" "$readings")
  [[ -n $opened && $opened -lt $first ]] || e2e_fail "the first reading came before connection $((n + 1))"
  ((first < closed))
}

n=1
for attempt in 1 2 3; do
  round $n && break
  ((attempt < 3)) || e2e_fail "the old link ended before the new one polled, three times over"
  e2e_log "the old link ended before the new one polled; once more"
  n=$((n + 1))
  e2e_wait_for "the connected caption" 10 _caption_is "$connected"
done

# Two more readings: the window has long handled the old link's end.
mark=$(grep -nE "^# [0-9.]+ connection $n closed" "$SIM_LOG" | cut -d: -f1)
e2e_wait_for "two readings after the old link ended" 10 _readings_after "$mark" 2
_caption_is "$connected" ||
  e2e_fail "the running link shows as '$(xdotool getwindowname "$main")' after the old link ended"

menu Disconnect
e2e_wait_for "the running link to end on Disconnect" 5 \
  _seen_after "$mark" "^# [0-9.]+ connection $((n + 1)) closed"
e2e_wait_for "the disconnected caption" 5 _caption_is "Disconnected..."

# Disconnected: the window closes without a question.
e2e_wm_close "$main"
e2e_wait_exit "$APP_PID" 30
((E2E_EXIT_CODE == 0)) || e2e_fail "the program ended with $E2E_EXIT_CODE: $(tail -n 20 "$E2E_TMP/app.out")"
echo "PASS: the old link's late end left the running link's state shown, and Disconnect stopped it"
