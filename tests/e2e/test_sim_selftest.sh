#!/usr/bin/env bash
# The simulated meter, read by Debian's mbpoll over TCP and over RTU: the
# register map sits at the addresses the program reads, the request log holds
# exactly what was served, coil writes show in the relay bits, and silences
# and unit ids behave. Needs no display and ignores the program path in $1.
set -u
source "$(dirname "$0")/lib.sh"

e2e_begin sim_selftest 180
e2e_require_sim
e2e_require mbpoll socat timeout

# mbpoll_tcp / mbpoll_rtu ARGS...: one poll, output in $E2E_TMP/mbpoll.out.
mbpoll_tcp() { timeout 10 mbpoll -m tcp -a 1 -p "$SIM_PORT" -o 0.5 -1 "$@" 127.0.0.1 >"$E2E_TMP/mbpoll.out" 2>&1; }
mbpoll_rtu() { timeout 10 mbpoll -m rtu -b 9600 -P none -o 0.5 -1 "$@" "$PTY_APP" >"$E2E_TMP/mbpoll.out" 2>&1; }
# coil_tcp / coil_rtu REF 0|1 [ARGS...]: writes one coil (function 5).
coil_tcp() { timeout 10 mbpoll -m tcp -a 1 -p "$SIM_PORT" -o 0.5 -t 0 -r "$1" "${@:3}" 127.0.0.1 "$2" >"$E2E_TMP/mbpoll.out" 2>&1; }
coil_rtu() { timeout 10 mbpoll -m rtu -b 9600 -P none -o 0.5 -t 0 -r "$1" "${@:3}" "$PTY_APP" "$2" >"$E2E_TMP/mbpoll.out" 2>&1; }

# registers FIRST_REF...: fails unless mbpoll printed these values in order.
expect_registers() {
  local got
  got=$(sed -n 's/^\[[0-9]*\]:[[:space:]]*//p' "$E2E_TMP/mbpoll.out" | tr '\n' ' ')
  [[ $got == "$* " ]] || e2e_fail "expected registers '$*', mbpoll read '$got'"
}

# The 35 floats mbpoll read (refs 7, 9, ... 75) against the values of the
# last measurement line of the request log.
expect_served_floats() {
  python3 - "$E2E_TMP/mbpoll.out" "$SIM_LOG" <<'EOF' || e2e_fail "mbpoll's floats differ from the logged ones"
import math, re, struct, sys

read = {int(m[1]): float(m[2]) for m in re.finditer(r"^\[(\d+)\]:\s*(\S+)", open(sys.argv[1]).read(), re.M)}
logged = [l for l in open(sys.argv[2]) if " values=" in l and " status=served" in l][-1]
words = logged.split(" values=")[1].split(",")
served = [struct.unpack(">f", bytes.fromhex(w))[0] for w in words]
refs = list(range(7, 77, 2))
if sorted(read) != refs:
    sys.exit(f"mbpoll read refs {sorted(read)}, expected {refs}")
for k, ref in enumerate(refs):
    a, b = read[ref], served[k]
    same = (math.isnan(a) and math.isnan(b)) or math.isclose(a, b, rel_tol=1e-5, abs_tol=1e-9)
    if not same:
        sys.exit(f"value {k} (ref {ref}): mbpoll read {a}, the log says {b}")
EOF
}

# --- ZMT3 over TCP -------------------------------------------------------
e2e_start_sim_tcp --model zmt3

mbpoll_tcp -t 3:float -B -r 7 -c 35 || e2e_fail "measurement read over TCP: $(cat "$E2E_TMP/mbpoll.out")"
expect_served_floats
e2e_wait_log " unit=1 fc=4 addr=6 count=70 status=served values=([0-9A-F]{8},){34}[0-9A-F]{8}$" 5

# "ZMT3-400V-5A" at 1888 and the module texts after it; relay 1 available.
mbpoll_tcp -t 3 -r 1889 -c 3 && expect_registers $((0x5A4D)) $((0x5433)) $((0x2D34))
mbpoll_tcp -t 3 -r 1897 -c 2 && expect_registers $((0x5158)) $((0x3454))
mbpoll_tcp -t 3 -r 2253 && expect_registers 1

# Coil writes come back as relay bits in the low byte of register 1287.
for step in "1 1 FF00 1" "2 1 FF00 3" "1 0 0000 2"; do
  read -r ref value word bits <<<"$step"
  coil_tcp "$ref" "$value" || e2e_fail "coil write: $(cat "$E2E_TMP/mbpoll.out")"
  e2e_wait_log " fc=5 addr=$((ref - 1)) value=$word status=served$" 5
  mbpoll_tcp -t 3 -r 1288 && expect_registers "$bits"
done

# A silence leaves requests unanswered and logged as such, until it ends.
e2e_sim_silence
e2e_wait_log "^# .* silence begins" 5
mbpoll_tcp -t 3 -r 7 -c 2 && e2e_fail "the meter answered during a silence"
e2e_wait_log " fc=4 addr=6 count=2 status=silent$" 5
e2e_sim_resume
mbpoll_tcp -t 3 -r 7 -c 2 || e2e_fail "no answer after the silence ended: $(cat "$E2E_TMP/mbpoll.out")"
e2e_stop "$SIM_PID"

# A late reply: the request is logged as it arrives, the reply noted 300 ms later.
e2e_start_sim_tcp --model zmt3 --reply-delay 300
mbpoll_tcp -t 3:float -B -r 7 -c 35 || e2e_fail "late measurement read: $(cat "$E2E_TMP/mbpoll.out")"
expect_served_floats
awk '/ fc=4 addr=6 count=70 status=served values=/ { t = $1 }
     /^# [0-9.]+ reply to the request of / { if ($8 == t && $2 - t >= 0.3) ok = 1 }
     END { exit !ok }' "$SIM_LOG" || e2e_fail "no reply noted 300 ms after the request: $(tail -n 3 "$SIM_LOG")"
e2e_stop "$SIM_PID"

# --- ZMT1 over RTU, unit 5, value sets from a file -------------------------
values=$E2E_TMP/values.txt
{
  echo "# two value sets, one per measurement read"
  seq -s ' ' 1 35
  printf 'nan inf -inf %s\n' "$(seq -s ' ' 4 35)"
} >"$values"
e2e_start_sim_rtu 5 --model zmt1 --values "$values" --vary request --silent-after 4 --silent-for 60

mbpoll_rtu -a 5 -t 3:float -B -r 7 -c 35 || e2e_fail "measurement read over RTU: $(cat "$E2E_TMP/mbpoll.out")"
expect_served_floats
mbpoll_rtu -a 5 -t 3:float -B -r 7 -c 35 || e2e_fail "second measurement read: $(cat "$E2E_TMP/mbpoll.out")"
expect_served_floats
grep -q "values=7FC00000,7F800000,FF800000,40800000," "$SIM_LOG" || e2e_fail "second value set not served"

# Another unit's request is not answered (nor counted toward the silence).
mbpoll_rtu -a 4 -t 3 -r 7 && e2e_fail "unit 4 was answered by the unit 5 meter"

# "ZMT1-230V-5A" at 1792; coil 2 shows in the low byte of register 293.
mbpoll_rtu -a 5 -t 3 -r 1793 -c 2 && expect_registers $((0x5A4D)) $((0x5431))
coil_rtu 2 1 -a 5 || e2e_fail "coil write over RTU: $(cat "$E2E_TMP/mbpoll.out")"
# The fifth request falls into the silence that begins after the fourth.
mbpoll_rtu -a 5 -t 3 -r 294 && e2e_fail "the meter answered after --silent-after 4"
e2e_wait_log " unit=5 fc=4 addr=293 count=1 status=silent$" 5
grep -q "unit=4" "$SIM_LOG" && e2e_fail "a request for unit 4 reached the unit 5 meter"
e2e_sim_resume
mbpoll_rtu -a 5 -t 3 -r 294 && expect_registers 2

echo "PASS: simulator served the register map over TCP and RTU"
