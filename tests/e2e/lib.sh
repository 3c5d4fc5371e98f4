# shellcheck shell=bash
# Helpers for the whole-program scenario scripts (tests/e2e/test_*.sh).
# Source it, then call e2e_begin first; see README.md beside this file.
#
# Everything a scenario starts is recorded and stopped by PID when the script
# ends, whatever way it ends; every wait has a deadline and names what it
# waited for when that passes. Nothing here reaches beyond 127.0.0.1 or a pty.

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's pymodbus runs only under Debian's own interpreter.
E2E_PY=/usr/bin/python3
E2E_PIDS=()
E2E_TMP=
E2E_FAILED=0

e2e_log() { printf '[e2e %s] %s\n' "$(date +%T)" "$*" >&2; }

e2e_skip() {
  echo "SKIP: $*"
  exit 77
}

e2e_fail() {
  E2E_FAILED=1
  echo "FAIL: $*" >&2
  exit 1
}

# e2e_begin NAME BUDGET_SECONDS
# Fresh temporary folder and HOME, cleanup trap, and a watchdog that ends the
# scenario when it runs over its budget.
e2e_begin() {
  local name=$1 budget=${2:-600}
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zmtx-e2e-$name.XXXXXX") || exit 1
  trap e2e_cleanup EXIT
  trap 'e2e_fail "interrupted (over the budget of '"$budget"' s?)"' TERM INT
  # The program writes its measurement files under HOME; the desktop libraries
  # may write caches and settings there too. None of it may reach a real home.
  export HOME=$E2E_TMP/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  mkdir -p "$HOME"
  # The watchdog takes its sleep along when it is stopped, so that no process
  # is left holding the test runner's output open.
  (
    trap 'kill $sp 2>/dev/null; exit 0' TERM
    sleep "$budget" &
    sp=$!
    wait $sp && kill -TERM $$ 2>/dev/null
  ) >/dev/null 2>&1 &
  e2e_track $!
  e2e_log "scenario $name in $E2E_TMP"
}

e2e_track() { E2E_PIDS+=("$1"); }

# e2e_stop PID [GRACE_SECONDS]: TERM, then KILL after the grace time.
e2e_stop() {
  local pid=$1 grace=${2:-5} i
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < grace * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

e2e_cleanup() {
  local rc=$? i
  trap - TERM INT
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    e2e_stop "${E2E_PIDS[i]}" 3
  done
  if [[ -n $E2E_TMP && -d $E2E_TMP ]]; then
    if [[ $rc -ne 0 && $rc -ne 77 || $E2E_FAILED -ne 0 || -n ${E2E_KEEP:-} ]]; then
      e2e_log "kept $E2E_TMP (request log, program output, HOME)"
    else
      rm -rf "$E2E_TMP"
    fi
  fi
  exit "$rc"
}

# e2e_require CMD...: skip the scenario when a tool is missing.
e2e_require() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null 2>&1 || e2e_skip "$c is not installed"
  done
}

# The simulator needs Debian's pymodbus and its serial dependencies.
e2e_require_sim() {
  [[ -x $E2E_PY ]] || e2e_skip "$E2E_PY is missing"
  "$E2E_PY" -c 'import pymodbus.server.async_io' 2>/dev/null ||
    e2e_skip "pymodbus server is not importable (python3-pymodbus, python3-serial, python3-serial-asyncio)"
}

# e2e_wait_for DESCRIPTION TIMEOUT_SECONDS CMD...: polls CMD until it succeeds.
e2e_wait_for() {
  local what=$1 timeout=$2
  shift 2
  local deadline=$((SECONDS + timeout))
  until "$@"; do
    ((SECONDS < deadline)) || e2e_fail "timed out after $timeout s waiting for $what"
    sleep 0.1
  done
}

_e2e_has_lines() { [[ -f $1 ]] && (($(wc -l <"$1") >= $2)); }
_e2e_log_count() { [[ -f $SIM_LOG ]] && (($(grep -cE -- "$1" "$SIM_LOG") >= $2)); }

# e2e_wait_lines FILE N TIMEOUT: the file exists and has at least N lines.
e2e_wait_lines() { e2e_wait_for "$2 lines in $1" "$3" _e2e_has_lines "$1" "$2"; }

# e2e_wait_log REGEX TIMEOUT [COUNT]: the request log has COUNT matching lines.
e2e_wait_log() {
  e2e_wait_for "${3:-1} request log line(s) matching '$1'" "$2" _e2e_log_count "$1" "${3:-1}"
}

# e2e_start_x: an Xvfb of our own unless the caller already gives a DISPLAY.
# Sets X_PID to the server's process (empty when the caller's display is used).
e2e_start_x() {
  X_PID=
  if [[ -n ${DISPLAY:-} ]]; then
    e2e_log "using DISPLAY=$DISPLAY"
    return 0
  fi
  e2e_require Xvfb xdotool
  local f=$E2E_TMP/display
  # -displayfd picks a free display number and writes it once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$f" >/dev/null 2>"$E2E_TMP/xvfb.err" &
  X_PID=$!
  e2e_track $X_PID
  e2e_wait_for "Xvfb to report its display" 15 test -s "$f"
  export DISPLAY=:$(head -n1 "$f")
  e2e_log "Xvfb on $DISPLAY"
}

_e2e_alive_and_ready() {
  kill -0 "$1" 2>/dev/null || e2e_fail "$3 ended early: $(tail -n 20 "$4" 2>/dev/null)"
  test -s "$2"
}

# e2e_start_sim_tcp [meter_sim options...]: simulator on 127.0.0.1, free port.
# Sets SIM_PID, SIM_PORT, SIM_LOG (the request log).
e2e_start_sim_tcp() { _e2e_sim_tcp "$E2E_TMP/requests.log" "$E2E_TMP/sim" "$@"; }

# e2e_start_named_sim_tcp NAME [meter_sim options...]: one more simulator for
# a scenario with several meters; its request log is $E2E_TMP/NAME.requests.log.
# Sets SIM_PID, SIM_PORT and SIM_LOG as e2e_start_sim_tcp does.
e2e_start_named_sim_tcp() {
  local name=$1
  shift
  _e2e_sim_tcp "$E2E_TMP/$name.requests.log" "$E2E_TMP/$name" "$@"
}

_e2e_sim_tcp() {
  e2e_require_sim
  SIM_LOG=$1
  local ready=$2.ready out=$2.out err=$2.err
  shift 2
  rm -f "$ready"
  "$E2E_PY" "$E2E_DIR/meter_sim.py" --tcp 0 --request-log "$SIM_LOG" --ready-file "$ready" "$@" \
    >"$out" 2>"$err" &
  SIM_PID=$!
  e2e_track $SIM_PID
  e2e_wait_for "the simulator to listen" 20 _e2e_alive_and_ready $SIM_PID "$ready" simulator "$err"
  SIM_PORT=$(head -n1 "$ready")
  e2e_log "simulator on 127.0.0.1:$SIM_PORT (pid $SIM_PID)"
}

# e2e_start_held_gate TARGET_PORT: a port on 127.0.0.1 whose connects hang
# in the kernel until e2e_open_gate; then it passes connections on to
# TARGET_PORT (held_gate.py). Sets GATE_PID, GATE_PORT and GATE_LOG.
e2e_start_held_gate() {
  GATE_LOG=$E2E_TMP/gate.log
  local ready=$E2E_TMP/gate.ready
  rm -f "$ready"
  "$E2E_PY" "$E2E_DIR/held_gate.py" --target "$1" --ready-file "$ready" --log "$GATE_LOG" \
    >"$E2E_TMP/gate.out" 2>"$E2E_TMP/gate.err" &
  GATE_PID=$!
  e2e_track $GATE_PID
  e2e_wait_for "the held gate to listen" 10 _e2e_alive_and_ready $GATE_PID "$ready" "held gate" "$E2E_TMP/gate.err"
  GATE_PORT=$(head -n1 "$ready")
  e2e_log "held gate on 127.0.0.1:$GATE_PORT, to port $1 once open (pid $GATE_PID)"
}

e2e_open_gate() { kill -USR1 "$GATE_PID"; }

# e2e_start_pty_pair: a socat pty pair. Sets SOCAT_PID, PTY_METER (the
# simulator's end) and PTY_APP (the end for the program or mbpoll).
e2e_start_pty_pair() {
  e2e_require socat
  PTY_METER=$E2E_TMP/ttyMeter
  PTY_APP=$E2E_TMP/ttyApp
  socat pty,raw,echo=0,link="$PTY_METER" pty,raw,echo=0,link="$PTY_APP" >/dev/null 2>"$E2E_TMP/socat.err" &
  SOCAT_PID=$!
  e2e_track $SOCAT_PID
  e2e_wait_for "the socat pty links" 10 test -e "$PTY_METER" -a -e "$PTY_APP"
}

# e2e_start_sim_rtu UNIT [meter_sim options...]: simulator on PTY_METER
# (a pty pair is made when there is none yet). Sets SIM_PID and SIM_LOG.
e2e_start_sim_rtu() {
  local unit=$1
  shift
  e2e_require_sim
  [[ -n ${PTY_METER:-} ]] || e2e_start_pty_pair
  SIM_LOG=$E2E_TMP/requests.log
  local ready=$E2E_TMP/sim.ready
  rm -f "$ready"
  "$E2E_PY" "$E2E_DIR/meter_sim.py" --rtu "$PTY_METER" --unit "$unit" --request-log "$SIM_LOG" \
    --ready-file "$ready" "$@" >"$E2E_TMP/sim.out" 2>"$E2E_TMP/sim.err" &
  SIM_PID=$!
  e2e_track $SIM_PID
  e2e_wait_for "the simulator to open $PTY_METER" 20 _e2e_alive_and_ready $SIM_PID "$ready" simulator \
    "$E2E_TMP/sim.err"
  e2e_log "simulator on $PTY_METER, unit $unit (pid $SIM_PID); program side $PTY_APP"
}

# The meter stops answering (for its --silent-for seconds) or answers again.
e2e_sim_silence() { kill -USR1 "$SIM_PID"; }
e2e_sim_resume() { kill -USR2 "$SIM_PID"; }

# e2e_start_app BINARY [options...]: the program, output in $E2E_TMP/app.out.
e2e_start_app() {
  "$@" >"$E2E_TMP/app.out" 2>&1 &
  APP_PID=$!
  e2e_track $APP_PID
  e2e_log "program started (pid $APP_PID): $*"
}

# e2e_start_held_app BINARY: a second program beside the test's main one, with
# its own simulated ZMT3 and HOME, whose first save cannot write (a plain file
# where the meter's folder goes), so its writer waits in the error box. Its
# files go under $E2E_TMP/held; sets HELD_PID, HELD_LOG (its meter's request
# log) and HELD_OUT (its output).
e2e_start_held_app() {
  local root=$E2E_TMP home=$E2E_TMP/home_held
  E2E_TMP=$root/held
  mkdir -p "$E2E_TMP" "$home/Documents/Tarv Quorvin Service/ZMT3"
  e2e_start_sim_tcp --model zmt3
  HELD_LOG=$SIM_LOG
  echo "not a folder" >"$home/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1"
  HELD_OUT=$E2E_TMP/app.out
  (
    export HOME=$home
    exec "$1" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
  ) >"$HELD_OUT" 2>&1 &
  HELD_PID=$!
  e2e_track $HELD_PID
  E2E_TMP=$root
}

_e2e_gone() { ! kill -0 "$1" 2>/dev/null; }

# e2e_wait_exit PID TIMEOUT: waits for the process (a child of the script) to
# end; its exit code goes to E2E_EXIT_CODE.
e2e_wait_exit() {
  local pid=$1
  e2e_wait_for "process $pid to end" "$2" _e2e_gone "$pid"
  wait "$pid" 2>/dev/null
  E2E_EXIT_CODE=$?
}

# The window helpers set WID rather than print it: e2e_fail inside a command
# substitution would end only the subshell.

# e2e_wait_window NAME_REGEX TIMEOUT: WID := the first visible window whose
# title matches.
e2e_wait_window() {
  WID=$(timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1)
  [[ -n $WID ]] || e2e_fail "no window titled '$1' within $2 s"
}

_e2e_new_window() {
  local pid=$1 id known
  shift
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    for known in "$@"; do [[ $id == "$known" ]] && continue 2; done
    echo "$id" >"$E2E_TMP/new_window"
    return 0
  done
  return 1
}

# e2e_wait_new_window PID TIMEOUT [KNOWN_ID...]: WID := a visible window of
# that process that is none of the known ones (a dialog whose title is not
# known beforehand, such as a message box captioned with the application
# title).
e2e_wait_new_window() {
  local pid=$1 timeout=$2
  shift 2
  rm -f "$E2E_TMP/new_window"
  e2e_wait_for "a new window of process $pid" "$timeout" _e2e_new_window "$pid" "$@"
  WID=$(cat "$E2E_TMP/new_window")
}

# e2e_wm_close WINDOW_ID: what a window manager does when a person closes a
# window: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Without a
# window manager xdotool offers no such thing (its windowkill and, in 3.x,
# windowclose destroy the window), so this talks to libX11 directly.
e2e_wm_close() {
  "$E2E_PY" - "$1" <<'EOF' || e2e_fail "could not send WM_DELETE_WINDOW to window $1"
import ctypes, sys

wid = int(sys.argv[1], 0)
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(XEvent)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("cannot open the display")
ev = XEvent()
ev.xclient.type = 33  # ClientMessage
ev.xclient.window = wid
ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
ev.xclient.format = 32
ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
ev.xclient.data[1] = 0  # CurrentTime
ok = x.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev))
x.XSync(dpy, 0)
x.XCloseDisplay(dpy)
sys.exit(0 if ok else 1)
EOF
}

# e2e_press WINDOW_ID KEY...: keys into a window. Without a window manager
# the keyboard focus follows the pointer, so the pointer goes there first and
# the focus is set and waited for before typing.
e2e_press() {
  local wid=$1
  shift
  xdotool mousemove --window "$wid" 5 5 &&
    xdotool windowfocus --sync "$wid" &&
    xdotool key --clearmodifiers "$@" || e2e_fail "could not type $* into window $wid"
}

# e2e_answer_yes DIALOG_ID: Yes in a GTK Yes/No message dialog. GTK gives No
# the focus, so Return would say No; the Yes button's mnemonic says Yes.
e2e_answer_yes() { e2e_press "$1" alt+y; }

# e2e_close_with_yes MAIN_ID: closes the program's window as a window manager
# would, answers Yes to "Do you want to close?" and expects exit code 0.
e2e_close_with_yes() {
  e2e_wm_close "$1"
  e2e_wait_new_window "$APP_PID" 10 "$1"
  e2e_answer_yes "$WID"
  e2e_wait_exit "$APP_PID" 30
  ((E2E_EXIT_CODE == 0)) || e2e_fail "the program ended with $E2E_EXIT_CODE: $(tail -n 20 "$E2E_TMP/app.out")"
}

_e2e_has_txt() { compgen -G "$1/*.txt" >/dev/null; }

# e2e_measurement_file FOLDER TIMEOUT: MEAS_FILE := the one measurement file
# in the folder.
e2e_measurement_file() {
  e2e_wait_for "a measurement file in $1" "$2" _e2e_has_txt "$1"
  local files=("$1"/*.txt)
  ((${#files[@]} == 1)) || e2e_fail "expected one measurement file in $1, found: ${files[*]}"
  MEAS_FILE=${files[0]}
}

# e2e_check_file FILE PERIOD [check_file.py options...]: the file against the
# simulator's request log.
e2e_check_file() {
  local file=$1 period=$2
  shift 2
  python3 "$E2E_DIR/check_file.py" "$file" "$SIM_LOG" --period "$period" "$@" ||
    e2e_fail "measurement file $file does not match the served readings"
}

# e2e_watch_area WINDOW_ID X Y WIDTH HEIGHT FILE: from now until the scenario
# ends, FILE gets a line "<unix time> <digest>" each time the pixels of that
# area of the window change (looked at every 10 ms), so that a scenario can
# tell which of a few known pictures a label showed when, and for how long.
# A line "<unix time> -" means that the area could not be read.
e2e_watch_area() {
  "$E2E_PY" - "$@" <<'PY' &
import ctypes, hashlib, sys, time

wid, x0, y0, w, h = (int(a, 0) for a in sys.argv[1:6])
out = open(sys.argv[6], "a", buffering=1, encoding="ascii")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XFree.argtypes = [ctypes.c_void_p]
# A window that is gone or not on screen is no reason to end: the read fails and is noted.
handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
on_error = handler_type(lambda d, e: 0)
x.XSetErrorHandler(on_error)
dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("cannot open the display")
last = None
while True:
    img = x.XGetImage(dpy, wid, x0, y0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if img:
        data = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * img.contents.height)
        digest = hashlib.sha1(data).hexdigest()[:12]
        x.XFree(img.contents.data)
        x.XFree(img)
    else:
        digest = "-"
    if digest != last:
        out.write(f"{time.time():.6f} {digest}\n")
        last = digest
    time.sleep(0.01)
PY
  e2e_track $!
}

# e2e_menu_clicks MAIN_WID [--after FILE REGEX COUNT] ITEM...: the program's
# popup menu, item after item (About, Connect, Disconnect), clicked by one process
# through XTest as fast as the window lets it: the menu button, then the item
# as soon as the popup shows. xdotool takes 100 to 400 ms for a click, too
# slow for a scenario that must act within a meter's reply time. With --after
# the first click comes the moment FILE holds COUNT lines matching REGEX
# (looked at every 2 ms). Writes "<unix time> <item>" per clicked item to
# $E2E_TMP/clicks.log.
e2e_menu_clicks() {
  "$E2E_PY" - "$E2E_TMP/clicks.log" "$@" <<'PY' || e2e_fail "could not click ${*:2} in the menu"
import ctypes, re, sys, time

log_path, main = sys.argv[1], int(sys.argv[2], 0)
args = sys.argv[3:]
after = None
if args[:1] == ["--after"]:
    after = (args[1], re.compile(args[2]), int(args[3]))
    args = args[4:]
# The menu button, and the items' heights in the popup.
BUTTON = (663, 14)
ITEM_Y = {"About": 12, "Connect": 41, "Disconnect": 63, "ChangeAddress": 112}
items = [ITEM_Y[a] for a in args]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x = ctypes.cdll.LoadLibrary("libX11.so.6")
xt = ctypes.cdll.LoadLibrary("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xt.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xt.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
on_error = handler_type(lambda d, e: 0)  # a window that goes away meanwhile is no error here
x.XSetErrorHandler(on_error)
dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("cannot open the display")
root = x.XDefaultRootWindow(dpy)


def attributes(w):
    a = XWindowAttributes()
    return a if x.XGetWindowAttributes(dpy, w, ctypes.byref(a)) else None


def popup():
    """The shown override-redirect window other than the program's main one."""
    r, p, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return None
    found = None
    for i in range(n.value):
        a = attributes(kids[i])
        if kids[i] != main and a and a.map_state == 2 and a.override_redirect and a.width > 20:
            found = a
    if n.value:
        x.XFree(kids)
    return found


def click(px, py):
    xt.XTestFakeMotionEvent(dpy, -1, px, py, 0)
    xt.XTestFakeButtonEvent(dpy, 1, 1, 0)
    xt.XTestFakeButtonEvent(dpy, 1, 0, 0)
    x.XFlush(dpy)


def matches(path, pattern):
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            return sum(1 for line in f if pattern.search(line))
    except OSError:
        return 0


m = attributes(main)
if not m:
    sys.exit(f"no window {main:#x}")
if after:
    deadline = time.monotonic() + 30
    while matches(after[0], after[1]) < after[2]:
        if time.monotonic() > deadline:
            sys.exit(f"no {after[2]} lines matching {after[1].pattern!r} in {after[0]}")
        time.sleep(0.002)
with open(log_path, "a", encoding="ascii") as log:
    for name, item_y in zip(args, items):
        # The main window has no frame without a window manager: its origin is its position.
        click(m.x + BUTTON[0], m.y + BUTTON[1])
        deadline = time.monotonic() + 5
        while (menu := popup()) is None:
            if time.monotonic() > deadline:
                sys.exit("the popup menu did not show")
            time.sleep(0.002)
        time.sleep(0.02)  # the menu takes its pointer grab as it shows
        click(menu.x + 40, menu.y + item_y)
        log.write(f"{time.time():.6f} {name}\n")
        # Gone before the next one: the next popup is then the new one. A menu
        # that stays had the item disabled.
        deadline = time.monotonic() + 5
        while popup() is not None:
            if time.monotonic() > deadline:
                sys.exit(f"the menu stayed open after a click on {name}: disabled?")
            time.sleep(0.002)
PY
}
