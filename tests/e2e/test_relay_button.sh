#!/usr/bin/env bash
# The relay buttons as a person uses them: a click on a relay button writes
# the meter's coil, and the button's caption follows the relay state that the
# meter reports back, both ways. The caption is read off the screen: the
# button's picture changes when the relay goes on and is the same as before
# once it is off again.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin relay_button 120
e2e_require xdotool import compare
# A display of our own: scenarios run side by side, and without a window
# manager every window opens at 0,0, where clicks, keys and shots would reach
# whichever is on top.
unset DISPLAY
e2e_start_x
e2e_start_sim_tcp --model zmt3

e2e_start_app "$app" -c -s -1 -a 127.0.0.1 -p "$SIM_PORT"
e2e_wait_window "ZMTx" 30
main=$WID

# Button places in the window, as width x height + left + top.
DO1=64x21+520+8
DO2=64x21+584+8
do1_at=(552 18)
do2_at=(616 18)

shot() { import -window "$main" -crop "$1" +repage "png:$2" 2>/dev/null; }
# Pixels only, without the time stamps PNG files carry.
same_picture() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]; }
# Keeps the pointer off the buttons, so that no shot shows a hover highlight.
pointer_away() { xdotool mousemove --window "$main" 300 150; }
_stable_shot() {
  shot "$1" "$2.a" && sleep 0.2 && shot "$1" "$2" && same_picture "$2.a" "$2"
}
_differs_from() { shot "$1" "$3" && ! same_picture "$2" "$3" && _stable_shot "$1" "$3"; }
_same_as() { shot "$1" "$3" && same_picture "$2" "$3"; }
click() {
  xdotool mousemove --window "$main" "$1" "$2" click 1 || e2e_fail "could not click at $1,$2"
  pointer_away
}

# The relay states have arrived once the relay block has been served and
# handled: the captions then stop changing.
e2e_wait_log " fc=4 addr=1286 count=70 status=served" 30 3
pointer_away
e2e_wait_for "a steady picture of the relay buttons" 10 _stable_shot "$DO1" "$E2E_TMP/do1_off.png"
shot "$DO2" "$E2E_TMP/do2_off.png"

click "${do1_at[@]}"
e2e_wait_log " fc=5 addr=0 value=FF00 status=served" 10
e2e_wait_for "the DO1 caption to change after relay 1 went on" 10 \
  _differs_from "$DO1" "$E2E_TMP/do1_off.png" "$E2E_TMP/do1_on.png"
_same_as "$DO2" "$E2E_TMP/do2_off.png" "$E2E_TMP/do2_now.png" ||
  e2e_fail "the DO2 caption changed although only relay 1 was switched"

# The button now asks for the opposite state: the second click switches off.
click "${do1_at[@]}"
e2e_wait_log " fc=5 addr=0 value=0000 status=served" 10
e2e_wait_for "the DO1 caption to return to its off picture" 10 \
  _same_as "$DO1" "$E2E_TMP/do1_off.png" "$E2E_TMP/do1_now.png"

click "${do2_at[@]}"
e2e_wait_log " fc=5 addr=1 value=FF00 status=served" 10
e2e_wait_for "the DO2 caption to change after relay 2 went on" 10 \
  _differs_from "$DO2" "$E2E_TMP/do2_off.png" "$E2E_TMP/do2_on.png"

# Only the clicks wrote coils, each exactly once.
writes=$(grep -c " fc=5 " "$SIM_LOG")
((writes == 3)) || e2e_fail "expected 3 coil writes, the meter got $writes: $(grep " fc=5 " "$SIM_LOG")"

e2e_stop "$APP_PID" 5
echo "PASS: relay buttons switch the meter's coils and their captions follow"
