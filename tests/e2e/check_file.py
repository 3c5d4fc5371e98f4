#!/usr/bin/env python3
"""Checks a measurement file against the simulated meter's request log.

    check_file.py FILE REQUEST_LOG --period 0.7 [--device 5 | --device-from-log] [--min-rows 70] [--since T]

The file must hold the two header lines and then one data line per served
measurement read, in the order served, with exactly the values the meter
served after the program's rounding to four decimals (and the kilo-unit
scaling) written with two decimals, stamped with the time of the read; the
reads must lie about one period apart except across a silence of the meter.
Reads that the program could not have saved yet (the last few before it
stopped) may be missing at the end; nothing may be missing in between, and
no other line may appear. With --since, only the reads served from that Unix
time on are expected. Exits 0 when the file passes, 1 naming the first
difference (expected and found line), 2 on bad usage.
"""

import argparse
import json
import math
import re
import struct
import sys
import time
from fractions import Fraction

UNDECODABLE = -1e-20

# Column order of the data lines: indexes into the 35 measurement values.
COLUMNS = [0, 1, 1, 2, 3, 4, 5, 27, 28, 6, 7, 8, 9, 29, 25, 26, 13, 17, 21, 30, 31, 32, 33, 34]
HEADER = ("# date time\tDevice\tV01\tV02\tV02\tV03\tV12\tV23\tV31\tVAN\tVAL\tI01\tI02\tI03\tI0N\tIAV"
          "\tPFT\tFRQ\tP0T\tQ0T\tS0T\tIAE\tEAE\tIRE\tERE\tAEN")
KILO = set(range(10, 22)) | set(range(30, 35))  # sent in kW, kvar, kVA, kWh, ...
# Values that make the program hold a reading back as empty (see empty_reading).
FRQ, VAL, IAE = 26, 28, 30


def round_to_bits(x, bits):
    """x rounded to a binary significand of the given width, ties to even."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** e > x:
        e -= 1
    scale = Fraction(2) ** (e - bits + 1)
    return sign * round(x / scale) * scale


# 0.0001 as the program multiplies by it: the nearest 80-bit extended value.
TEN_THOUSANDTH = round_to_bits(Fraction(1, 10000), 64)


def decode(word):
    """The meter's single as the program reads it: four decimals kept.

    The single times 10000 is rounded to a whole number (ties to even), which
    is multiplied by 0.0001 in 80-bit extended precision and then rounded to
    a double. NaN, infinities and values beyond the 64-bit range give the
    marker for an undecodable register.
    """
    f = struct.unpack(">f", struct.pack(">I", word))[0]
    if math.isnan(f) or math.isinf(f):
        return UNDECODABLE
    product = Fraction(f) * 10000
    if product < -(2 ** 63) or product >= 2 ** 63:
        return UNDECODABLE
    n = round(product)  # Fraction rounds half to even
    return float(round_to_bits(round_to_bits(n * TEN_THOUSANDTH, 64), 53))


def measured(words):
    """The 35 values of one read in base units, as the program stores them."""
    return [decode(w) * 1000.0 if k in KILO else decode(w) for k, w in enumerate(words)]


def empty_reading(values):
    """The program keeps readings whose FRQ + IAE + VAL + IAE truncates to 0
    out of the file."""
    return math.trunc(((values[FRQ] + values[IAE]) + values[VAL]) + values[IAE]) == 0


def value_fields(values):
    return ["%.2f" % values[k] for k in COLUMNS]


def date_text(t):
    """The date-time text of column 1 for a Unix time, in local time."""
    lt = time.localtime(t)
    text = f"{lt.tm_mday}-{lt.tm_mon}-{lt.tm_year % 100:02d}"
    if (lt.tm_hour, lt.tm_min, lt.tm_sec) != (0, 0, 0):
        text += f" {lt.tm_hour:02d}:{lt.tm_min:02d}:{lt.tm_sec:02d}"
    return text


DATE_RE = re.compile(r"^(\d{1,2})-(\d{1,2})-(\d{2})(?: (\d{2}):(\d{2}):(\d{2}))?$")


def parse_date(text, near):
    """The Unix time of a column-1 text; the century is taken from `near`."""
    m = DATE_RE.match(text)
    if not m:
        return None
    day, month, yy = int(m[1]), int(m[2]), int(m[3])
    hh, nn, ss = (int(m[4]), int(m[5]), int(m[6])) if m[4] else (0, 0, 0)
    year = time.localtime(near).tm_year // 100 * 100 + yy
    try:
        t = time.mktime((year, month, day, hh, nn, ss, 0, 0, -1))
    except (OverflowError, ValueError):
        return None
    return t if date_text(t) == text else None


class Read:
    def __init__(self, t, words, line_no):
        self.t = t
        self.words = words
        self.line_no = line_no
        self.values = measured(words)
        self.silence_before = False
        self.unit = None


def parse_log(path):
    """The served measurement reads and the module texts of the meter."""
    reads, types, silence = [], None, False
    with open(path, encoding="ascii") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("# meter "):
                types = json.loads(line.split("types=", 1)[1])
            elif line.startswith("#"):
                silence = silence or "silence" in line
            elif " status=silent" in line:
                silence = True
            elif " values=" in line and " status=served" in line:
                t = float(line.split(" ", 1)[0])
                words = [int(w, 16) for w in line.split(" values=", 1)[1].split(",")]
                if len(words) != 35:
                    raise ValueError(f"{path}:{line_no}: {len(words)} values")
                read = Read(t, words, line_no)
                unit = re.search(r" unit=(\d+) ", line)
                read.unit = int(unit[1]) if unit else None
                read.silence_before = silence
                silence = False
                reads.append(read)
    if types is None:
        raise ValueError(f"{path}: no '# meter' line")
    return reads, types


class Failure(Exception):
    pass


def check(file_path, log_path, period, device=None, min_rows=2, max_lag=2.0,
          max_tail=3, period_slack=0.35, since=None, device_from_log=False):
    reads, types = parse_log(log_path)
    if since is not None:
        reads = [r for r in reads if r.t >= since]
    with open(file_path, "rb") as f:
        data = f.read()
    where = file_path
    if data.startswith(b"\xef\xbb\xbf"):
        raise Failure(f"{where}: starts with a byte order mark")
    if b"\r" in data:
        raise Failure(f"{where}: holds a CR byte")
    if not data.endswith(b"\n"):
        raise Failure(f"{where}: the last line does not end with LF")
    lines = data[:-1].split(b"\n")

    def expect(line_no, expected, found):
        if expected != found:
            raise Failure(f"{where}:{line_no}:\n  expected: {expected!r}\n  found:    {found!r}")

    expect(1, "# Unit and modules\t" + " ".join(types), lines[0].decode("latin-1"))
    if len(lines) < 2:
        raise Failure(f"{where}: no column header line")
    expect(2, HEADER, lines[1].decode("latin-1"))

    # Readings the program holds back as empty never reach the file.
    candidates = [r for r in reads if not empty_reading(r.values)]
    rows = lines[2:]
    devices = set()
    prev_time = None
    for i, raw in enumerate(rows):
        line_no = i + 3
        if i >= len(candidates):
            raise Failure(f"{where}:{line_no}: one line too many, the meter served only "
                          f"{len(candidates)} readings:\n  found:    {raw.decode('latin-1')!r}")
        read = candidates[i]
        found = raw.decode("latin-1")
        fields = found.split("\t")
        row_time = parse_date(fields[0], read.t) if fields else None
        if device_from_log:
            row_device = read.unit
        else:
            row_device = device if device is not None else _int_or_none(fields, 1)
        expected = value_line(read, row_device, fields[0])
        expect(line_no, expected, found)
        devices.add(fields[1])
        if row_time is None:
            raise Failure(f"{where}:{line_no}: bad date-time text {fields[0]!r}")
        # The text is cut to whole seconds and stamped when the reading is shown.
        if not (math.floor(read.t) <= row_time <= read.t + max_lag):
            raise Failure(f"{where}:{line_no}: stamped {fields[0]!r}, but the reading was served at "
                          f"{date_text(read.t)} ({read.t:.3f}, log line {read.line_no})")
        if prev_time is not None and row_time < prev_time:
            raise Failure(f"{where}:{line_no}: time goes back to {fields[0]!r}")
        prev_time = row_time
    if len(devices) > 1 and not device_from_log:
        raise Failure(f"{where}: the device column changes: {sorted(devices)}")
    if len(rows) < min_rows:
        raise Failure(f"{where}: {len(rows)} data lines, expected at least {min_rows}")
    missing = len(candidates) - len(rows)
    if missing > max_tail:
        last = candidates[len(rows)]
        raise Failure(f"{where}: {len(rows)} data lines; {missing} served readings are missing, "
                      f"the first served at {last.t:.3f} (log line {last.line_no}):\n"
                      f"  expected: {value_line(last, device, None)!r}")

    # Poll period, start to start, from the meter's own clock; gaps across a
    # silence of the meter (a lost and re-made link) are exempt.
    used = candidates[:len(rows)]
    gaps = [b.t - a.t for a, b in zip(used, used[1:]) if not b.silence_before]
    for a, b in zip(used, used[1:]):
        if b.silence_before:
            continue
        gap = b.t - a.t
        if not (period - 0.1 <= gap <= period + period_slack):
            raise Failure(f"readings served at {a.t:.3f} and {b.t:.3f} (log lines {a.line_no} and "
                          f"{b.line_no}) are {gap:.3f} s apart, expected about {period} s")
    if gaps:
        mean = sum(gaps) / len(gaps)
        if abs(mean - period) > 0.05 * period:
            raise Failure(f"readings are {mean:.3f} s apart on average, expected {period} s")
    return len(rows), missing


def _int_or_none(fields, i):
    try:
        return int(fields[i])
    except (IndexError, ValueError):
        return None


def value_line(read, device, time_text):
    first = time_text if time_text is not None else date_text(read.t)
    dev = "?" if device is None else str(device)
    return "\t".join([first, dev] + value_fields(read.values))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("file")
    p.add_argument("request_log")
    p.add_argument("--period", type=float, required=True, help="poll period in seconds (0.7 TCP, 0.6 RTU)")
    p.add_argument("--device", type=int, help="expected device column")
    p.add_argument("--device-from-log", action="store_true",
                   help="expect in each row the unit id its read was sent to (the address may change)")
    p.add_argument("--min-rows", type=int, default=2)
    p.add_argument("--max-tail", type=int, default=3,
                   help="served readings that may be missing at the end (in flight when the program stopped)")
    p.add_argument("--max-lag", type=float, default=2.0, help="seconds from a read to its time stamp")
    p.add_argument("--since", type=float, help="Unix time of the first read the file must hold")
    args = p.parse_args(argv)
    try:
        rows, missing = check(args.file, args.request_log, args.period, args.device, args.min_rows,
                              args.max_lag, args.max_tail, since=args.since,
                              device_from_log=args.device_from_log)
    except Failure as f:
        print(f"check_file: FAIL: {f}", file=sys.stderr)
        return 1
    except (OSError, ValueError) as e:
        print(f"check_file: {e}", file=sys.stderr)
        return 2
    print(f"check_file: ok: {rows} data lines match the served readings ({missing} not yet saved at the end)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
