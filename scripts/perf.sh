#!/usr/bin/env bash
# Performance figures of the program, measured side by side in one run and printed as a Markdown
# table. Two copies of the program poll a simulated ZMT3 each over TCP on 127.0.0.1, one showing
# the values page and one the graph page, while Debian's mbpoll reads the same 70 registers every
# 700 ms from the first simulated meter. Over SECONDS (default 120) of polling it takes from /proc
# the CPU time of each process and of each thread of the program, the threads' wake-ups (voluntary
# context switches) and the peak RSS, and from the simulated meters' request logs the poll period
# as the meter sees it (start to start). Then a third copy, showing the values page, runs with
# scripts/reply_stamps.c preloaded for the time from a measurement reply's arrival (the link
# thread's receive of it returns) to the GUI thread's next write of X requests (the value labels'
# drawing); its time stamps are taken inside the process, so no tracer slows it. Last it clicks
# Send on the values-page copy's communication page at random moments for the time from the click to the request at the meter.
# The update, graph and file-write benchmarks run first.
# Usage: scripts/perf.sh [SECONDS]     (BUILD_DIR picks the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/perf.sh [SECONDS]" >&2; exit 2; }
trace_seconds=${TRACE_SECONDS:-60}
sends=${SENDS:-20}

scripts/deps.sh test
# python3-xlib for clicks with exact time stamps.
if ! /usr/bin/python3 -c 'import Xlib' 2>/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends python3-xlib
fi
scripts/build.sh >/dev/null
build=${BUILD_DIR:-build}

work=$(mktemp -d)
cc -O2 -shared -fPIC -o "$work/reply_stamps.so" scripts/reply_stamps.c -ldl
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
  done
  [[ -n ${PERF_KEEP:-} ]] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
say() { printf '[perf %s] %s\n' "$(date +%T)" "$*" >&2; }

# wait_for DESCRIPTION SECONDS CMD...: polls CMD until it succeeds.
wait_for() {
  local what=$1 deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || { echo "timed out waiting for $what" >&2; exit 1; }
    sleep 0.1
  done
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for "Xvfb" 15 test -s "$work/display"
export DISPLAY=:$(head -n1 "$work/display")

say "benchmarks first, while the display is still unused: update of one measurement, full graph drawing, 3603-row file write"
"$build/bench_gui_live_display" --benchmark_repetitions=5 --benchmark_format=json \
  >"$work/gui.json" 2>/dev/null
"$build/bench_save_log" --benchmark_filter='^BM_WriteFullHandOver$' \
  --benchmark_repetitions=5 --benchmark_format=json >"$work/save.json" 2>/dev/null

# start_meter NAME: a simulated ZMT3 logging its requests to $work/NAME.log; sets port.
start_meter() {
  /usr/bin/python3 tests/e2e/meter_sim.py --model zmt3 --tcp 0 --request-log "$work/$1.log" \
    --ready-file "$work/$1.ready" --lifetime $((seconds + trace_seconds + 900)) \
    >/dev/null 2>"$work/$1.err" &
  pids+=($!)
  wait_for "the simulated meter $1" 20 test -s "$work/$1.ready"
  port=$(head -n1 "$work/$1.ready")
}

# start_program NAME PORT [PRELOAD]: the program as a user runs it (default save period),
# connected at start, with a home of its own; sets app and win.
start_program() {
  mkdir -p "$work/home-$1"
  HOME=$work/home-$1 LD_PRELOAD=${3:-} REPLY_STAMPS_OUT=$work/$1.stamps \
    "$build/zmtx-logger" -c -a 127.0.0.1 -p "$2" >"$work/$1.out" 2>&1 &
  app=$!
  pids+=("$app")
  # The program's own window is the last one found: an earlier match can be a window of the
  # toolkit's that is gone by the time it is moved.
  # A toolkit window that goes while the search looks at it makes xdotool fail: the program's own
  # window is still found.
  win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app" --name "ZMTx" 2>/dev/null |
    tail -n1 || true)
  [[ -n $win ]] || { echo "no window of the $1 program" >&2; exit 1; }
}

# move_below APP WIN: moves the program's window below the other; WIN may be a window of the
# toolkit's that was gone before the move, so the search is made again until a move succeeds.
# Sets win to the window moved.
move_below() {
  local i
  win=$2
  for i in 1 2 3 4 5; do
    xdotool windowmove --sync "$win" 0 400 2>/dev/null && return
    sleep 0.5
    win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$1" --name "ZMTx" 2>/dev/null |
      tail -n1 || true)
  done
  echo "could not move the window of program $1" >&2
  exit 1
}

reads() { grep -c " unit=$2 fc=4 addr=6 count=70 status=served" "$work/$1.log" || true; }
_polling() { (($(reads "$1" "$2") >= 2)); }

start_meter values
values_port=$port
start_meter graph
graph_port=$port
start_program values "$values_port"
values_app=$app values_win=$win
start_program graph "$graph_port"
graph_app=$app graph_win=$win
wait_for "the values program to poll" 30 _polling values 1
wait_for "the graph program to poll" 30 _polling graph 1
# click WIN X Y: a click of the first button at window pixel X, Y; then the pointer rests where
# it wakes nothing. Places of the simulated ZMT3's window: the tabs "Graf" and "Comm." and the Send
# button (scripts/screenshot.sh shows them).
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1 mousemove --window "$1" 400 150
}
# No window manager places them: the second goes below the first, so that neither covers the
# other. The link shows the values page once it runs.
move_below "$graph_app" "$graph_win"
graph_win=$win
click "$graph_win" 119 19
[[ -n ${PERF_KEEP:-} ]] && sleep 1 && import -window root "$work/screen.png"

# mbpoll asks as unit 2, so that the request log tells it from the program.
mbpoll -m tcp -a 2 -r 7 -c 35 -t 3:float -B -l 700 -o 0.5 -p "$values_port" 127.0.0.1 \
  >/dev/null 2>&1 &
mb=$!
pids+=("$mb")
wait_for "mbpoll to poll" 30 _polling values 2

peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
# threads NAME PID: one line per thread: NAME-thread, tid, nanoseconds on a CPU (schedstat, finer
# than the clock ticks of stat), voluntary context switches (its wake-ups), thread name.
threads() {
  local t
  for t in /proc/"$2"/task/*; do
    printf '%s-thread %s %s %s %s\n' "$1" "${t##*/}" "$(cut -d' ' -f1 "$t/schedstat")" \
      "$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$t/status")" "$(cat "$t/comm")"
  done
}
snapshot() {
  date +%s.%N
  threads values "$values_app"
  threads graph "$graph_app"
  threads mbpoll "$mb"
}

say "measuring $seconds s of polling: values page (pid $values_app), graph page (pid $graph_app), mbpoll (pid $mb)"
snapshot >"$work/start.txt"
sleep "$seconds"
snapshot >"$work/end.txt"
{
  echo "values $(peak_kb "$values_app")"
  echo "graph $(peak_kb "$graph_app")"
  echo "mbpoll $(peak_kb "$mb")"
} >"$work/peak.txt"
load=$(cut -d' ' -f1-3 /proc/loadavg)
kill "$mb" "$graph_app" 2>/dev/null || true

say "$trace_seconds s of polls of a copy with time stamps inside, values page, for the reply-to-labels time"
# It polls the graph copy's meter, in the graph copy's place; the values copy polls on beside it,
# as the graph copy did beside the values copy.
start_program reply "$graph_port" "$work/reply_stamps.so"
reply_app=$app
move_below "$reply_app" "$win"
sleep "$trace_seconds"
# It ends as on a log-out and writes its time stamps on the way out.
kill "$reply_app"
_ended() { [[ ! -e /proc/$1/stat || $(cut -d' ' -f3 "/proc/$1/stat") == Z ]]; }
wait_for "the time-stamped copy to end" 60 _ended "$reply_app"
wait "$reply_app" || true

say "$sends Send clicks on the communication page at random moments"
click "$values_win" 343 19
sleep 1
[[ -n ${PERF_KEEP:-} ]] && import -window root "$work/comm.png"
xdotool mousemove --window "$values_win" 689 54
# xdotool takes about 100 ms per command, so the clicks come from the X test extension directly:
# the button goes down, and the time is taken right before it comes up (the click) and once the
# server has it.
/usr/bin/python3 - "$sends" "$work/clicks.txt" <<'EOF'
import random, sys, time
from Xlib import X, display
from Xlib.ext import xtest

d = display.Display()
with open(sys.argv[2], "w") as out:
    for _ in range(int(sys.argv[1])):
        time.sleep(0.9 + random.random())
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        time.sleep(0.05)
        before = time.time()
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()
        out.write(f"{before:.6f} {time.time():.6f}\n")
EOF
sleep 1
kill "$values_app" 2>/dev/null || true

/usr/bin/python3 - "$seconds" "$work" "$reply_app" "$load" <<'EOF'
import json, platform, re, statistics, sys

seconds, work, reply_app, load = sys.argv[1:]


def snapshot(path):
    with open(path) as f:
        lines = f.read().splitlines()
    snap = {"t": float(lines[0]), "threads": {}}
    for line in lines[1:]:
        kind, tid, ns, switches, name = line.split(" ", 4)
        snap["threads"][(kind[: -len("-thread")], int(tid))] = (int(ns), int(switches), name)
    return snap


s0, s1 = snapshot(f"{work}/start.txt"), snapshot(f"{work}/end.txt")
t0, t1 = s0["t"], s1["t"]
wall = t1 - t0


def thread_cpu(prog):
    """CPU seconds and wake-ups per thread over the window, of the threads alive at its end (a
    measurement writer that came and went within it is missed: a few ms every ten minutes)."""
    out = {}
    for (p, tid), (ns, switches, name) in s1["threads"].items():
        if p == prog:
            ns0, switches0, _ = s0["threads"].get((p, tid), (0, 0, name))
            out[tid] = ((ns - ns0) / 1e9, switches - switches0, name)
    return out


cpu = {p: sum(c for c, _, _ in thread_cpu(p).values()) for p in ("values", "graph", "mbpoll")}
peak = {}
with open(f"{work}/peak.txt") as f:
    for line in f:
        name, kb = line.split()
        peak[name] = int(kb) / 1024


def pct(seconds_of_cpu):
    return 100 * seconds_of_cpu / wall


def ratio(a, b):
    return f"{a / b:.1f}x" if b > 0 else "n/a"


def thread_rows(prog):
    """GUI thread (the first, whose id is the process's), link thread, and the rest."""
    rows = {"GUI": [0.0, 0], "link": [0.0, 0], "other": [0.0, 0]}
    per = thread_cpu(prog)
    main_tid = min(per)
    for tid, (c, w, name) in per.items():
        kind = "GUI" if tid == main_tid else "link" if name == "zmtx-link" else "other"
        rows[kind][0] += c
        rows[kind][1] += w
    return rows


def poll_starts(log, unit):
    times = []
    with open(log) as f:
        for line in f:
            if f" unit={unit} fc=4 addr=6 count=70 status=served" in line:
                t = float(line.split(" ", 1)[0])
                if t0 <= t <= t1:
                    times.append(t)
    return times


def quantile(values, q):
    v = sorted(values)
    if not v:
        return float("nan")
    return v[min(len(v) - 1, max(0, int(round(q * (len(v) - 1)))))]


def period_text(log, unit):
    starts = poll_starts(log, unit)
    gaps = [(b - a) * 1000 for a, b in zip(starts, starts[1:])]
    if not gaps:
        return "no polls", ""
    median = statistics.median(gaps)
    dev = [abs(g - median) for g in gaps]
    return f"{len(starts)} polls, every {median:.1f} ms", f"{quantile(dev, 0.99):.1f} ms"


# Reply to labels: the link thread sends the measurement request (unit 1, function 4, register 6,
# 70 registers) and receives the reply; the first write of the GUI thread to the X connection after
# the reply has come in carries the new labels (the values page draws nothing else between polls).
gui = int(reply_app)
events = []  # (time, call, fd, result, tid, first bytes sent)
with open(f"{work}/reply.stamps") as f:
    for line in f:
        tid, t, call, fd, result, head = line.split()
        events.append((float(t), call, int(fd), int(result), int(tid), head.rstrip("-")))
events.sort()

request = "0104000600" + "46"  # unit, function, register, count after the 6-byte header
x_writes = ("writev", "sendmsg", "write")
x_fds = [e[2] for e in events if e[4] == gui and e[1] in ("writev", "sendmsg")]
x_fd = max(set(x_fds), key=x_fds.count) if x_fds else None
latencies = []
i = 0
while i < len(events):
    t, name, fd, res, tid, head = events[i]
    i += 1
    if not (name == "send" and tid != gui and head[12:24] == request):
        continue
    while i < len(events) and not (events[i][1] == "recv" and events[i][2] == fd
                                   and events[i][3] >= 140):
        i += 1
    if i >= len(events):
        break
    arrived = events[i][0]
    j = i + 1
    while j < len(events) and not (events[j][4] == gui and events[j][2] == x_fd
                                   and events[j][1] in x_writes):
        # A reading equal to the last one changes no label and draws nothing.
        if events[j][1] == "send" and events[j][4] != gui and events[j][5][12:24] == request:
            break
        j += 1
    if j < len(events) and events[j][4] == gui and events[j][2] == x_fd:
        latencies.append((events[j][0] - arrived) * 1000)

# Click to request: from the button's release to the Send's request (unit 1, function 4,
# register 6, 2 registers) as the meter logs it.
sends = []
with open(f"{work}/values.log") as f:
    for line in f:
        if " unit=1 fc=4 addr=6 count=2 status=served" in line:
            sends.append(float(line.split(" ", 1)[0]))
clicks = []
with open(f"{work}/clicks.txt") as f:
    for line in f:
        before, after = map(float, line.split())
        clicks.append((before, after))
click_ms = []
for before, after in clicks:
    later = [s for s in sends if s >= before]
    if later:
        click_ms.append((later[0] - before) * 1000)


def bench(path):
    with open(path) as f:
        data = json.load(f)
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        out.setdefault(b["run_name"], []).append(
            (b["cpu_time"] * unit[b["time_unit"]], b.get("allocs")))
    return {k: (statistics.median(x[0] for x in v), v[0][1]) for k, v in out.items()}, data["context"]


gui_bench, ctx = bench(f"{work}/gui.json")
save_bench, _ = bench(f"{work}/save.json")

cpu_model = ctx.get("host_name", "")
try:
    with open("/proc/cpuinfo") as f:
        cpu_model = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
except (OSError, StopIteration):
    pass

print(f"Measured with `scripts/perf.sh {seconds}` on {cpu_model}, {ctx.get('num_cpus', '?')} cores, "
      f"{platform.system()} {platform.release()}; load average at the end of the polling "
      f"{load.replace(' ', ', ')}.")
print()
print("| figure | values page shown | graph page shown | mbpoll | target |")
print("|---|---|---|---|---|")
mb = cpu["mbpoll"]
print(f"| CPU over {wall:.0f} s of polling, % of one core | {pct(cpu['values']):.3f} % | "
      f"{pct(cpu['graph']):.3f} % | {pct(mb):.3f} % | <= 0.30 % |")
print(f"| the program's CPU / mbpoll's | {ratio(cpu['values'], mb)} | {ratio(cpu['graph'], mb)} | | "
      f"<= 6x |")
threads = {p: thread_rows(p) for p in ("values", "graph")}
for kind in ("GUI", "link", "other"):
    cells = []
    for p in ("values", "graph"):
        c, w = threads[p][kind]
        cells.append(f"{pct(c):.3f} %, {w / wall:.1f} wake-ups/s")
    what = {"GUI": "GUI thread", "link": "link thread", "other": "other threads (writers, toolkit)"}[kind]
    print(f"| {what}: CPU, wake-ups | {cells[0]} | {cells[1]} | | |")
print(f"| peak RSS | {peak['values']:.1f} MiB | {peak['graph']:.1f} MiB | {peak['mbpoll']:.1f} MiB | "
      f"< 40 MB |")
pv, dv = period_text(f"{work}/values.log", 1)
pg, dg = period_text(f"{work}/graph.log", 1)
pm, dm = period_text(f"{work}/values.log", 2)
print(f"| poll start to start at the meter: median | {pv} | {pg} | {pm} | |")
print(f"| poll start to start: p99 of the deviation from the median | {dv} | {dg} | {dm} | <= 10 ms |")
if latencies:
    print(f"| reply in to labels drawn ({len(latencies)} polls that changed labels), median, p99 | "
          f"{statistics.median(latencies):.1f} ms, {quantile(latencies, 0.99):.1f} ms | | | "
          f"p99 < 8 ms |")
else:
    print("| reply in to labels drawn | no poll found in the trace | | | p99 < 8 ms |")
if click_ms:
    print(f"| Send click to request at the meter ({len(click_ms)} clicks), median, max | "
          f"{statistics.median(click_ms):.1f} ms, {max(click_ms):.1f} ms | | | a few ms |")
else:
    print("| Send click to request at the meter | no request seen | | | a few ms |")
v = gui_bench.get("BM_Update_ValuesPage")
g = gui_bench.get("BM_Update_GraphPage")
if v and g:
    print(f"| one update (values and block event) with its repaint, GUI CPU; heap allocations | "
          f"{v[0]:.2f} ms; {v[1]:.0f} | {g[0]:.2f} ms; {g[1]:.0f} | | <= 1 ms; 0 |")
d = gui_bench.get("BM_DrawGraph_FullHistory")
if d:
    print(f"| one full graph drawing (3601 records, with its repaint) | | {d[0]:.2f} ms | | |")
s = save_bench.get("BM_WriteFullHandOver")
if s:
    print(f"| one 3603-row measurement file write | {s[0]:.1f} ms | | | |")
EOF
