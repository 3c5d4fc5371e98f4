#!/usr/bin/env bash
# The window helpers of lib.sh against a small GTK 2 window without a window
# manager: a window-manager close reaches the window as a close request (not
# a destroy), Return in the question takes its default No, and Alt+Y answers
# Yes. Ignores the program path in $1.
set -u
source "$(dirname "$0")/lib.sh"

e2e_begin lib_selftest 120
e2e_require Xvfb xdotool timeout
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "2.0")' 2>/dev/null ||
  e2e_skip "python3-gi with GTK 2 is not installed"
e2e_start_x

e2e_start_app /usr/bin/python3 "$E2E_DIR/gtk_close_probe.py"
e2e_wait_window "^zmtx e2e probe$" 20
main=$WID

answers() { grep -c "^answered: $1$" "$E2E_TMP/app.out"; }
_answered() { (($(answers "$1") >= $2)); }

e2e_wm_close "$main"
e2e_wait_new_window "$APP_PID" 10 "$main"
e2e_press "$WID" Return
e2e_wait_for "the answer No" 10 _answered no 1
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the window closed although the answer was No"

e2e_wm_close "$main"
e2e_wait_new_window "$APP_PID" 10 "$main"
e2e_answer_yes "$WID"
e2e_wait_exit "$APP_PID" 10
((E2E_EXIT_CODE == 0)) || e2e_fail "probe ended with $E2E_EXIT_CODE: $(cat "$E2E_TMP/app.out")"
(($(answers yes) == 1)) || e2e_fail "expected one Yes: $(cat "$E2E_TMP/app.out")"

echo "PASS: window-manager close and the Yes/No answers work without a window manager"
