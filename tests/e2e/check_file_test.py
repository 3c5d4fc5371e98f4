#!/usr/bin/env python3
"""The measurement-file checker must pass a right file and name what differs
in a wrong one; a checker that passes anything would hide every fault."""

import math
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_file  # noqa: E402


class DecodeTest(unittest.TestCase):
    def test_four_decimals_like_the_program(self):
        cases = [
            (0x42C80000, 100.0),
            (0x3F9E0419, 1.2345),
            (0x43BE6666, 380.8),
            (0x3D000000, 0.0312),  # 0.03125: the tie goes to the even digit
            (0xBD000000, -0.0312),
            (0x3DC00000, 0.0938),
            (0x00000001, 0.0),
            (0x5851B717, 922337180385280.0),
        ]
        for word, expected in cases:
            with self.subTest(word=f"{word:08X}"):
                self.assertEqual(check_file.decode(word), expected)

    def test_negative_zero_reads_as_plain_zero(self):
        self.assertEqual(math.copysign(1.0, check_file.decode(0x80000000)), 1.0)

    def test_undecodable_words_give_the_marker(self):
        for word in (0x7FC00000, 0xFFFFFFFF, 0x7F800001, 0x7F800000, 0xFF800000, 0x5851B718, 0xD851B718):
            with self.subTest(word=f"{word:08X}"):
                self.assertEqual(check_file.decode(word), -1e-20)


# One reading: 380.8 everywhere, except P0T 0.09375 kW and IAE 0.03125 kWh,
# whose four-decimal rounding shows after the kilo scaling (93.80, not 93.75),
# FRQ 50 and a V01 that differs per reading.
T0 = time.mktime((2024, 1, 5, 9, 3, 7, 0, 0, -1))
V01 = [(0x42C80000, "100.00"), (0x3F9E0419, "1.23"), (0x43BE6666, "380.80"), (0xC1460000, "-12.38")]
K = "380800.00"
TAIL = "\t".join(["380.80"] * 8 + ["50.00", "93.80", K, K, "31.20", K, K, K, K])


def words(i):
    w = [0x43BE6666] * 35
    w[0] = V01[i % len(V01)][0]
    w[13], w[30], w[26] = 0x3DC00000, 0x3D000000, 0x42480000
    return w


def log_line(t, i, status="served"):
    values = ",".join(f"{x:08X}" for x in words(i))
    return f"{t:.6f} unit=1 fc=4 addr=6 count=70 status={status} values={values}\n"


TYPES = '["ZMT3-400V-5A", "QX4T2", "QX1.CLK", "QX12.WIFI", ""]'
HEAD = "# Unit and modules\tZMT3-400V-5A QX4T2 QX1.CLK QX12.WIFI \n" + check_file.HEADER + "\n"


def row(stamp, i, device="1"):
    v01 = V01[i % len(V01)][1]
    # Columns 3 to 9 are V01, V02, V02, V03, V12, V23, V31; V01 comes first.
    return f"5-1-24 {stamp}\t{device}\t{v01}\t" + "\t".join(["380.80"] * 6) + "\t" + TAIL + "\n"


# Reads 0.7 s apart from 09:03:07.1, and their stamps as shown 0.1 s later.
STAMPS = ["09:03:07", "09:03:07", "09:03:08", "09:03:09", "09:03:09", "09:03:10"]
GOOD_LOG = "# meter model=zmt3 types=" + TYPES + "\n" + "".join(
    log_line(T0 + 0.1 + 0.7 * i, i) + f"{T0 + 0.2 + 0.7 * i:.6f} unit=1 fc=4 addr=1286 count=70 status=served\n"
    for i in range(6))
GOOD_FILE = HEAD + "".join(row(s, i) for i, s in enumerate(STAMPS))


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_check(self, file_text, log_text=GOOD_LOG, **kw):
        fp = os.path.join(self.dir.name, "m.txt")
        lp = os.path.join(self.dir.name, "req.log")
        with open(fp, "wb") as f:
            f.write(file_text.encode("latin-1"))
        with open(lp, "w") as f:
            f.write(log_text)
        return check_file.check(fp, lp, 0.7, **kw)

    def test_a_right_file_passes(self):
        self.assertEqual(self.run_check(GOOD_FILE, device=1), (6, 0))

    def test_readings_in_flight_at_the_end_may_be_missing(self):
        self.assertEqual(self.run_check(HEAD + "".join(row(s, i) for i, s in enumerate(STAMPS[:4]))), (4, 2))

    def test_wrong_files_name_the_difference(self):
        rows = [row(s, i) for i, s in enumerate(STAMPS)]
        cases = {
            "naive rounding": (HEAD + "".join(rows).replace("93.80", "93.75", 1), "expected"),
            "row of zeros": (HEAD + rows[0] + row("09:03:07", 0).replace("380.80", "0.00") + "".join(rows[1:]),
                             "expected"),
            "row left out": (HEAD + rows[0] + "".join(rows[2:]), "expected"),
            "extra line": (GOOD_FILE + rows[-1], "too many"),
            "blank line": (GOOD_FILE + "\n", "too many"),
            "header repeated": (HEAD + "".join(rows[:3]) + HEAD.split("\n")[1] + "\n" + "".join(rows[3:5]),
                                "expected"),
            "module texts": (GOOD_FILE.replace("QX12.WIFI ", "QX12.WIFI", 1), "expected"),
            "CR LF": (GOOD_FILE.replace("\n", "\r\n"), "CR"),
            "stamp too late": (HEAD + rows[0] + row("09:03:11", 1) + "".join(rows[2:]), "stamped"),
            "device": (HEAD + "".join(rows[:5]) + row(STAMPS[5], 5, device="2"), "device"),
            "too few rows": (HEAD + rows[0], "at least"),
            "rows missing at the end": (HEAD + "".join(rows[:2]), "missing"),
        }
        for name, (text, words_in_message) in cases.items():
            with self.subTest(name):
                with self.assertRaises(check_file.Failure) as cm:
                    self.run_check(text)
                self.assertIn(words_in_message, str(cm.exception))

    def test_reads_before_since_are_not_expected(self):
        tail = HEAD + "".join(row(s, i) for i, s in enumerate(STAMPS) if i >= 2)
        self.assertEqual(self.run_check(tail, since=T0 + 0.1 + 0.7 * 2), (4, 0))
        with self.assertRaises(check_file.Failure):
            self.run_check(tail)
        with self.assertRaises(check_file.Failure):
            self.run_check(GOOD_FILE, since=T0 + 0.1 + 0.7 * 2)

    def test_device_column_checked_when_given(self):
        with self.assertRaises(check_file.Failure):
            self.run_check(GOOD_FILE, device=5)

    def test_poll_period_is_checked_except_across_a_silence(self):
        slow = GOOD_LOG.replace(f"{T0 + 0.1 + 0.7 * 5:.6f}", f"{T0 + 0.1 + 0.7 * 4 + 1.6:.6f}")
        stamps = STAMPS[:5] + ["09:03:11"]
        text = HEAD + "".join(row(s, i) for i, s in enumerate(stamps))
        with self.assertRaises(check_file.Failure) as cm:
            self.run_check(text, slow)
        self.assertIn("apart", str(cm.exception))
        silent = slow.replace(f"{T0 + 0.1 + 0.7 * 4 + 1.6:.6f} unit",
                              f"{T0 + 3.5:.6f} unit=1 fc=4 addr=6 count=70 status=silent\n"
                              f"{T0 + 0.1 + 0.7 * 4 + 1.6:.6f} unit", 1)
        self.assertEqual(self.run_check(text, silent), (6, 0))

    def test_readings_the_program_holds_back_as_empty_are_not_expected(self):
        zeros = "0" * 8
        empty = f"{T0 + 0.5:.6f} unit=1 fc=4 addr=6 count=70 status=served values=" + ",".join([zeros] * 35) + "\n"
        lines = GOOD_LOG.splitlines(keepends=True)
        self.assertEqual(self.run_check(GOOD_FILE, "".join(lines[:2] + [empty] + lines[2:])), (6, 0))


if __name__ == "__main__":
    unittest.main()
