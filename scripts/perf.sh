#!/usr/bin/env bash
# Performance figures of the program, measured side by side in one run, printed as a Markdown
# table:
#  - CPU time and peak RSS over SECONDS (default 120) of polling a simulated ZMT3 over TCP on
#    127.0.0.1, beside Debian's mbpoll reading the same 70 registers at 700 ms from the same
#    simulated meter at the same time;
#  - the time from a measurement reply's arrival to the value labels' drawing requests reaching the
#    X server, from strace time stamps of the running program (an upper bound: tracing slows every
#    system call it reports);
#  - one full graph drawing and one 3603-row file write, from the benchmarks.
# Usage: scripts/perf.sh [SECONDS]     (BUILD_DIR picks the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/perf.sh [SECONDS]" >&2; exit 2; }
trace_seconds=15

scripts/deps.sh test
command -v strace >/dev/null || {
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends strace
}
scripts/build.sh >/dev/null
build=${BUILD_DIR:-build}

work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$work"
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

log=$work/requests.log
/usr/bin/python3 tests/e2e/meter_sim.py --model zmt3 --tcp 0 --request-log "$log" \
  --ready-file "$work/ready" --lifetime $((seconds + 600)) >/dev/null 2>"$work/sim.err" &
pids+=($!)
wait_for "the simulated meter" 20 test -s "$work/ready"
port=$(head -n1 "$work/ready")

# The program as a user runs it (default save period); the value labels are on the main-unit
# page, the first tab.
mkdir -p "$work/home"
HOME=$work/home "$build/zmtx-logger" -c -a 127.0.0.1 -p "$port" >"$work/app.out" 2>&1 &
app=$!
pids+=("$app")
win=$(timeout 30 xdotool search --sync --onlyvisible --name "ZMTx" | head -n1)
[[ -n $win ]] || { echo "no program window" >&2; exit 1; }
xdotool mousemove --window "$win" 40 21 click 1 mousemove --window "$win" 400 150

# mbpoll asks as unit 2, so that the request log tells the two apart.
mbpoll -m tcp -a 2 -r 7 -c 35 -t 3:float -B -l 700 -o 0.5 -p "$port" 127.0.0.1 >/dev/null 2>&1 &
mb=$!
pids+=("$mb")

reads() { grep -c " unit=$1 fc=4 addr=6 count=70 status=served" "$log"; }
_both_polling() { (($(reads 1) >= 2 && $(reads 2) >= 2)); }
wait_for "both to poll" 30 _both_polling

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
say "measuring $seconds s of polling: zmtx-logger (pid $app) and mbpoll (pid $mb)"
t0=$(date +%s.%N)
a0=$(cpu_ticks "$app")
g0=$(cpu_ticks "$app/task/$app")
m0=$(cpu_ticks "$mb")
sleep "$seconds"
a1=$(cpu_ticks "$app")
g1=$(cpu_ticks "$app/task/$app")
m1=$(cpu_ticks "$mb")
t1=$(date +%s.%N)
app_peak=$(peak_kb "$app")
mb_peak=$(peak_kb "$mb")

say "tracing $trace_seconds s of polls for the reply-to-labels time"
timeout -s INT "$trace_seconds" strace -f -ttt -e trace=sendto,recvfrom,write,writev \
  -o "$work/strace.txt" -p "$app" 2>/dev/null || true

kill "$mb" "$app" 2>/dev/null || true

say "benchmarks: full graph drawing and 3603-row file write"
"$build/bench_gui_live_display" --benchmark_filter='^BM_DrawGraph_FullHistory$' \
  --benchmark_repetitions=5 --benchmark_format=json >"$work/graph.json" 2>/dev/null
"$build/bench_save_log" --benchmark_filter='^BM_WriteFullHandOver$' \
  --benchmark_repetitions=5 --benchmark_format=json >"$work/save.json" 2>/dev/null

/usr/bin/python3 - "$seconds" "$t0" "$t1" "$a0" "$a1" "$g0" "$g1" "$m0" "$m1" "$app_peak" "$mb_peak" \
  "$(getconf CLK_TCK)" "$log" "$work/strace.txt" "$app" "$work/graph.json" "$work/save.json" <<'EOF'
import json, platform, re, statistics, sys

(seconds, t0, t1, a0, a1, g0, g1, m0, m1, app_peak, mb_peak, hz, log, trace, app, graph, save) = sys.argv[1:]
t0, t1, hz = float(t0), float(t1), int(hz)
wall = t1 - t0
app_cpu = (int(a1) - int(a0)) / hz
gui_cpu = (int(g1) - int(g0)) / hz
mb_cpu = (int(m1) - int(m0)) / hz


def reads(unit):
    times = []
    with open(log) as f:
        for line in f:
            if f" unit={unit} fc=4 addr=6 count=70 status=served" in line:
                t = float(line.split(" ", 1)[0])
                if t0 <= t <= t1:
                    times.append(t)
    return times


def every(times):
    return (times[-1] - times[0]) / (len(times) - 1) if len(times) > 1 else float("nan")


app_reads, mb_reads = reads(1), reads(2)

# Reply to labels: the link thread sends the measurement request (unit 1, function 4, register 6,
# 70 registers) and receives the reply; the first write of the GUI thread to the X connection after
# the reply has come in carries the new labels.
line_re = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(.*)$")
call_re = re.compile(r"^(\w+)\((\d+),")
resumed_re = re.compile(r"^<\.\.\. (\w+) resumed>")
result_re = re.compile(r"\)\s+=\s+(-?\d+)")
gui = int(app)
pending = {}
events = []  # (time, kind, fd, result, tid)
with open(trace) as f:
    for raw in f:
        m = line_re.match(raw.rstrip("\n"))
        if not m:
            continue
        tid, t, rest = int(m[1]), float(m[2]), m[3]
        c = call_re.match(rest)
        if c:
            name, fd = c[1], int(c[2])
            if rest.endswith("<unfinished ...>"):
                pending[tid] = (name, fd, rest)
                continue
            r = result_re.search(rest)
            events.append((t, name, fd, int(r[1]) if r else None, tid, rest))
            continue
        rz = resumed_re.match(rest)
        if rz and tid in pending:
            name, fd, head = pending.pop(tid)
            r = result_re.search(rest)
            events.append((t, name, fd, int(r[1]) if r else None, tid, head + rest))

request = '\\1\\4\\0\\6\\0F"'
x_fds = [e[2] for e in events if e[4] == gui and e[1] == "writev"]
x_fd = max(set(x_fds), key=x_fds.count) if x_fds else None
latencies = []
i = 0
while i < len(events):
    t, name, fd, res, tid, text = events[i]
    i += 1
    if not (name == "sendto" and tid != gui and request in text):
        continue
    # The reply's data: the receive after the request that brings the 140 data bytes in.
    while i < len(events) and not (events[i][1] == "recvfrom" and events[i][2] == fd
                                   and (events[i][3] or 0) >= 140):
        i += 1
    if i >= len(events):
        break
    arrived = events[i][0]
    j = i + 1
    while j < len(events) and not (events[j][4] == gui and events[j][2] == x_fd
                                   and events[j][1] in ("writev", "write")):
        j += 1
    if j < len(events):
        latencies.append((events[j][0] - arrived) * 1000)


def bench_ms(path, name):
    with open(path) as f:
        data = json.load(f)
    runs = [b for b in data["benchmarks"] if b.get("run_type") == "iteration"]
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    values = [b["real_time"] * unit[b["time_unit"]] for b in runs]
    return statistics.median(values), data["context"]


graph_ms, ctx = bench_ms(graph, "BM_DrawGraph_FullHistory")
save_ms, _ = bench_ms(save, "BM_WriteFullHandOver")


def pct(cpu):
    return 100 * cpu / wall


def ratio(a, b):
    return f"{a / b:.1f}x" if b > 0 else "n/a"


cpu_model = ctx.get("host_name", "")
try:
    with open("/proc/cpuinfo") as f:
        cpu_model = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
except (OSError, StopIteration):
    pass

print(f"Measured with `scripts/perf.sh {seconds}` on {cpu_model}, {ctx.get('num_cpus', '?')} cores, "
      f"{platform.system()} {platform.release()}.")
print()
print("| figure | zmtx-logger | mbpoll | zmtx-logger / mbpoll | target |")
print("|---|---|---|---|---|")
print(f"| CPU time over {wall:.0f} s of polling | {app_cpu:.2f} s, {pct(app_cpu):.2f} % of one core | "
      f"{mb_cpu:.2f} s, {pct(mb_cpu):.2f} % of one core | {ratio(app_cpu, mb_cpu)} | < 1 % |")
print(f"| of which the GUI thread, the other threads (link, writer) | {pct(gui_cpu):.2f} %, {pct(app_cpu - gui_cpu):.2f} % | | | |")
print(f"| peak RSS | {int(app_peak) / 1024:.1f} MiB | {int(mb_peak) / 1024:.1f} MiB | "
      f"{ratio(int(app_peak), int(mb_peak))} | < 40 MB |")
print(f"| measurement reads in that time | {len(app_reads)}, every {every(app_reads):.3f} s | "
      f"{len(mb_reads)}, every {every(mb_reads):.3f} s | | |")
if latencies:
    print(f"| reply in to labels drawn ({len(latencies)} polls traced) | median "
          f"{statistics.median(latencies):.1f} ms, max {max(latencies):.1f} ms | | | < 16 ms |")
else:
    print("| reply in to labels drawn | no poll found in the trace | | | < 16 ms |")
print(f"| one full graph drawing (3601 records, with its repaint) | {graph_ms:.2f} ms | | | < 5 ms |")
print(f"| one 3603-row measurement file write | {save_ms:.1f} ms | | | < 20 ms |")
EOF
