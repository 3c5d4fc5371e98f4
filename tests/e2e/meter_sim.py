#!/usr/bin/python3
"""A simulated ZMT3 or ZMT1 energy meter for the whole-program tests.

Serves the meter's input registers and relay coils with Debian's pymodbus
(which runs only under /usr/bin/python3), over Modbus TCP on 127.0.0.1 or
over Modbus RTU on a serial device (one end of a socat pty pair).

Every request is written to the request log as one line, so that a test can
wait on it and a checker can know exactly what was served:

    1718971304.123456 unit=1 fc=4 addr=6 count=70 status=served values=43661999,...
    1718971304.876543 unit=1 fc=5 addr=0 value=FF00 status=served
    1718971310.000001 unit=1 fc=4 addr=6 count=70 status=silent

The first field is the Unix time at which the request was taken in. A read of
the measurement block (address 6, 70 registers) carries the 35 served floats
as eight hexadecimal digits each (the IEEE-754 single, high word first), so
nothing is lost to decimal printing. status=silent marks a request that was
deliberately left without an answer; status=illegal one that got a Modbus
exception because it reached past the register map. Lines starting with "#"
describe the meter (model and the module texts the program should identify)
and the start and end of silences.
"""

import argparse
import asyncio
import datetime
import json
import logging
import math
import os
import signal
import struct
import sys
import time

MEAS_ADDR = 6
MEAS_COUNT = 70
MEAS_VALUES = 35
REGISTER_SPAN = 2600  # covers the highest block, 2355 + 90
COIL_COUNT = 16

# Name, value in the meter's units (kW, kvar, kVA and kWh come in kilo-units),
# how much one step moves it, and whether it only grows (energies).
BUILTIN = [
    ("V01", 230.1, 0.1, False), ("V02", 229.8, 0.1, False), ("V03", 231.2, 0.1, False),
    ("V12", 398.6, 0.2, False), ("V23", 399.1, 0.2, False), ("V31", 400.3, 0.2, False),
    ("I01", 5.12, 0.01, False), ("I02", 4.87, 0.01, False), ("I03", 5.33, 0.01, False),
    ("I0N", 0.21, 0.005, False),
    ("P01", 1.105, 0.003, False), ("P02", 1.052, 0.003, False), ("P03", 1.171, 0.003, False),
    ("P0T", 3.328, 0.009, False),
    ("Q01", 0.21, 0.002, False), ("Q02", -0.18, 0.002, False), ("Q03", 0.25, 0.002, False),
    # Crosses zero within its cycle, so negative values reach the file as well.
    ("Q0T", -0.05, 0.011, False),
    ("S01", 1.125, 0.003, False), ("S02", 1.067, 0.003, False), ("S03", 1.198, 0.003, False),
    ("S0T", 3.39, 0.009, False),
    ("PF01", 0.982, 0.001, False), ("PF02", 0.986, 0.001, False), ("PF03", 0.977, 0.001, False),
    ("PFT", 0.981, 0.001, False),
    ("FRQ", 49.98, 0.01, False), ("VAN", 230.37, 0.1, False), ("VAL", 399.33, 0.2, False),
    ("IAV", 5.107, 0.01, False),
    ("IAE", 12345.6, 0.01, True), ("EAE", 12.5, 0.001, True), ("IRE", 2345.67, 0.01, True),
    ("ERE", 123.45, 0.001, True), ("AEN", 13579.1, 0.01, True),
]
assert len(BUILTIN) == MEAS_VALUES


def to_single(x):
    """The value as the meter holds it: rounded to an IEEE-754 single."""
    return struct.unpack(">f", struct.pack(">f", x))[0]


def builtin_values(step):
    """The 35 floats served at a step (by default the Unix second).

    Each value walks a ten-step saw tooth, shifted by its index so that the
    values do not all move together; energies grow by their step size.
    """
    out = []
    for k, (_, base, delta, grows) in enumerate(BUILTIN):
        if grows:
            out.append(to_single(base + delta * (step % 100000)))
        else:
            out.append(to_single(base + delta * ((step + k) % 10)))
    return out


def load_values(path):
    """Value sets from a file: one line of 35 numbers per step, cycled.

    "nan" and "inf" are accepted (they travel as such to test undecodable
    registers); "#" starts a comment.
    """
    sets = []
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.replace(",", " ").split()
            if len(fields) != MEAS_VALUES:
                raise SystemExit(f"{path}:{lineno}: {len(fields)} values, expected {MEAS_VALUES}")
            row = []
            for text in fields:
                try:
                    row.append(to_single(float(text)))
                except (ValueError, OverflowError):
                    raise SystemExit(f"{path}:{lineno}: {text!r} is no single-precision number")
            sets.append(row)
    if not sets:
        raise SystemExit(f"{path}: no value sets")
    return sets


def text_bytes(text, size):
    data = text.encode("latin-1")
    if len(data) > size:
        raise ValueError(f"{text!r} is longer than {size} bytes")
    return data + bytes(size - len(data))


# What each model's identification blocks hold. "types" is what the program
# should find for the five module slots, as the first header line lists them.
MODELS = {
    "zmt3": {
        "main": "ZMT3-400V-5A",
        "modules": ["QX4T2", "QX1.CLK", "QX12.WIFI", ""],
        "test2": "V2.11",
        "relay_avail": (2252, 2261),
        "types": ["ZMT3-400V-5A", "QX4T2", "QX1.CLK", "QX12.WIFI", ""],
    },
    "zmt1": {
        "main": "ZMT1-230V-5A",
        "modules": None,
        "test2": "V1.04",
        "relay_avail": (2077, 2086),
        "types": ["ZMT1-230V-5A", "Internal", "", "", ""],
    },
}

# Network module settings (texts only: nothing ever connects to them, and
# they come from the range reserved for documentation).
NET = {
    "port": 502,
    "ip": "192.0.2.50",
    "remote": "192.0.2.10",
    "subnet": "255.255.255.0",
    "gateway": "192.0.2.1",
    "mac": bytes([0x00, 0x1A, 0xAB, 0xFF, 0x01, 0x02]),
    "ssid": "zmtx-test",
    "firmware": "NM 2.04",
}


class RegisterMap:
    """The meter's input registers, addressed 0-based like the protocol."""

    def __init__(self, model):
        self.model = model
        self.regs = [0] * REGISTER_SPAN
        self.relays = 0
        meter = MODELS[model]
        if model == "zmt3":
            ident = text_bytes(meter["main"], 16) + b"".join(text_bytes(m, 16) for m in meter["modules"])
            self.put(1888, 0, ident)
            net = bytearray(180)
            net[2:4] = struct.pack(">H", NET["port"])
            for offset, key in ((4, "ip"), (20, "remote"), (36, "subnet"), (52, "gateway")):
                net[offset:offset + 16] = text_bytes(NET[key], 16)
            net[68:74] = NET["mac"]
            net[76:108] = text_bytes(NET["ssid"], 32)
            net[158:170] = text_bytes(NET["firmware"], 12)
            self.put(2355, 0, bytes(net))
            # Temperature module in slot 1: two sensors, whole degrees.
            self.put(1286, 52, struct.pack(">HH", 23, 41))
        else:
            # Utilization, digital inputs (DI 1 on) and the two pulse counters;
            # the second counter has its top bit set to show a negative count.
            self.put(286, 0, struct.pack(">f", 12.5))
            self.put(286, 13, bytes([1]))
            self.put(286, 16, struct.pack(">iI", 123, 0xFFFFFFFF))
        self.put(1792, 0, text_bytes(meter["main"], 16))
        self.put(1792, 32, text_bytes(meter["test2"], 10))
        for addr in meter["relay_avail"]:
            self.put(addr, 1, bytes([1]))

    def hide_model(self):
        """Identification texts that name neither model: a meter the program does not know."""
        self.put(1888, 0, text_bytes("EM-400V-5A", 16))
        self.put(1792, 0, text_bytes("EM-400V", 16))
        self.put(1792, 32, text_bytes("V9.99", 10))

    def put(self, addr, d, data):
        """Writes bytes at data byte d of a block that starts at addr."""
        if d % 2:
            first = self.regs[addr + d // 2]
            data = bytes([first >> 8]) + data
            d -= 1
        if len(data) % 2:
            last = self.regs[addr + (d + len(data)) // 2]
            data = data + bytes([last & 0xFF])
        for i in range(0, len(data), 2):
            self.regs[addr + (d + i) // 2] = (data[i] << 8) | data[i + 1]

    def refresh(self, values, now):
        """Sets the parts that change: measurements, clocks and relay bits."""
        self.put(MEAS_ADDR, 0, struct.pack(">35f", *values))
        t = datetime.datetime.fromtimestamp(now)
        clock = bytes([t.year - 2000, t.month, t.day, t.hour, t.minute, t.second])
        if self.model == "zmt3":
            weekday = (t.weekday() + 1) % 7  # the meter counts from Sunday
            self.put(496, 0, clock + bytes([weekday, 0x01, 0x00, 0x80, 0xFF]))
            self.put(1286, 3, bytes([self.relays]))
        else:
            self.put(286, 4, clock)
            self.put(286, 15, bytes([self.relays]))


class Simulator:
    def __init__(self, args):
        self.args = args
        self.map = RegisterMap(args.model)
        if args.no_model:
            self.map.hide_model()
        self.value_sets = load_values(args.values) if args.values else None
        self.requests = 0
        self.measurement_reads = 0
        self.silent_until = 0.0
        self.silent_after = args.silent_after
        # TCP connections in order of their making, and how many of them a
        # silence holds when it is kept to the connections open at its start.
        self.connections = 0
        self.silent_connections = 0
        self.log = open(args.request_log, "a", buffering=1, encoding="ascii") if args.request_log else None
        self.note(f"# meter model={args.model} types={json.dumps(MODELS[args.model]['types'])}")

    def note(self, line):
        if self.log:
            self.log.write(line + "\n")

    def current_values(self, now):
        step = self.measurement_reads if self.args.vary == "request" else int(now)
        if self.value_sets:
            return self.value_sets[step % len(self.value_sets)]
        return builtin_values(step)

    def connection_made(self):
        self.connections += 1
        self.note(f"# {time.time():.6f} connection {self.connections} opened")
        return self.connections

    def connection_lost(self, number):
        self.note(f"# {time.time():.6f} connection {number} closed")

    def start_silence(self, seconds, now=None):
        now = time.time() if now is None else now
        self.silent_until = time.monotonic() + seconds
        self.silent_connections = self.connections
        scope = f" on connections 1 to {self.connections}" if self.args.silence_open_only else ""
        self.note(f"# {now:.6f} silence begins for {seconds:g} s{scope}")

    def end_silence(self):
        if self.silent_until:
            self.silent_until = 0.0
            self.note(f"# {time.time():.6f} silence ended")

    def is_silent(self, now, connection):
        if self.silent_after is not None and self.requests > self.silent_after:
            self.silent_after = None
            self.start_silence(self.args.silent_for, now)
        if self.args.silence_open_only and connection > self.silent_connections:
            return False
        return time.monotonic() < self.silent_until

    def reply_later(self, values, now, run, delay_ms):
        """Answers a request after delay_ms; the log has its request line at
        once and notes the answer when it goes out."""

        def reply():
            # The same values as logged, whatever another request set meanwhile.
            self.map.refresh(values, now)
            run()
            self.note(f"# {time.time():.6f} reply to the request of {now:.6f} sent")

        asyncio.get_running_loop().call_later(delay_ms / 1000.0, reply)

    def handle(self, request, run, connection=0):
        """Answers one decoded request through run(), or leaves it unanswered."""
        now = time.time()
        self.requests += 1
        fc = request.function_code
        head = f"{now:.6f} unit={request.unit_id} fc={fc} addr={request.address}"
        if fc == 5:
            head += f" value={'FF00' if request.value else '0000'}"
        elif hasattr(request, "count"):
            head += f" count={request.count}"
        if self.is_silent(now, connection):
            self.note(head + " status=silent")
            return
        is_measurement = fc == 4 and request.address == MEAS_ADDR and request.count == MEAS_COUNT
        values = self.current_values(now)
        self.map.refresh(values, now)
        span = COIL_COUNT if fc == 5 else REGISTER_SPAN
        in_map = request.address + getattr(request, "count", 1) <= span
        delay = self.args.answer_delay or (self.args.reply_delay if is_measurement else 0)
        if delay > 0:
            self.reply_later(values, now, run, delay)
        else:
            run()
        if fc == 5 and request.address in (0, 1) and in_map:
            bit = 1 << request.address
            self.map.relays = (self.map.relays | bit) if request.value else (self.map.relays & ~bit)
        line = head + (" status=served" if in_map else " status=illegal")
        if is_measurement:
            self.measurement_reads += 1
            line += " values=" + ",".join(struct.pack(">f", v).hex().upper() for v in values)
        self.note(line)


class InputRegisters:
    """pymodbus data block over the simulator's register list."""

    def __init__(self, regs):
        self.regs = regs
        self.default_value = 0

    def validate(self, address, count=1):
        return 0 <= address and count >= 1 and address + count <= len(self.regs)

    def getValues(self, address, count=1):  # noqa: N802 - pymodbus' name
        return self.regs[address:address + count]

    def setValues(self, address, values):  # noqa: N802
        raise ValueError("input registers are read-only")

    def reset(self):
        pass


def make_handler(base, sim):
    class Handler(base):
        connection = 0

        def connection_made(self, transport):
            super().connection_made(transport)
            if sim.args.tcp is not None:
                self.connection = sim.connection_made()

        def connection_lost(self, call_exc):
            super().connection_lost(call_exc)
            if self.connection:
                sim.connection_lost(self.connection)

        def execute(self, request, *addr):
            sim.handle(request, lambda: base.execute(self, request, *addr), self.connection)

    return Handler


async def serve(args, sim):
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.framer.socket_framer import ModbusSocketFramer
    from pymodbus.server.async_io import (
        ModbusConnectedRequestHandler,
        ModbusSerialServer,
        ModbusSingleRequestHandler,
        ModbusTcpServer,
    )

    # zero_mode: protocol address 6 is register 6, not 7.
    slave = ModbusSlaveContext(
        ir=InputRegisters(sim.map.regs),
        co=ModbusSequentialDataBlock(0, [False] * COIL_COUNT),
        zero_mode=True,
    )
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    loop.add_signal_handler(signal.SIGUSR1, lambda: sim.start_silence(args.silent_for))
    loop.add_signal_handler(signal.SIGUSR2, sim.end_silence)

    if args.tcp is not None:
        context = ModbusServerContext(slaves=slave, single=True)
        server = ModbusTcpServer(
            context,
            framer=ModbusSocketFramer,
            address=("127.0.0.1", args.tcp),
            handler=make_handler(ModbusConnectedRequestHandler, sim),
            allow_reuse_address=True,
        )
        task = asyncio.create_task(server.serve_forever())
        await asyncio.wait_for(asyncio.shield(server.serving), 10)
        port = server.server.sockets[0].getsockname()[1]
        announce(args, f"{port}")
    else:
        # Only the given units answer; requests for other units stay unanswered
        # as on a shared RS-485 line. Further units (--also-unit) are more
        # meters on the same line, serving the same registers.
        units = [args.unit] + args.also_unit
        context = ModbusServerContext(slaves={u: slave for u in units}, single=False)
        server = ModbusSerialServer(
            context,
            framer=ModbusRtuFramer,
            port=args.rtu,
            baudrate=args.baud,
            handler=make_handler(ModbusSingleRequestHandler, sim),
        )
        await server.start()
        task = asyncio.create_task(server.serve_forever())
        announce(args, args.rtu)

    try:
        await asyncio.wait_for(stop.wait(), args.lifetime)
    except asyncio.TimeoutError:
        print(f"meter_sim: lifetime of {args.lifetime} s is over", file=sys.stderr)
    if args.tcp is not None:
        await server.server_close()
    else:
        await server.shutdown()
    task.cancel()
    try:
        await task
    except (asyncio.CancelledError, Exception):  # noqa: BLE001 - ending anyway
        pass


def announce(args, where):
    """Tells the caller where the meter listens, once it accepts requests."""
    print(where, flush=True)
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write(where + "\n")
        os.replace(tmp, args.ready_file)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Simulated ZMT3/ZMT1 meter (Modbus TCP on 127.0.0.1 or RTU)")
    p.add_argument("--model", choices=sorted(MODELS), default="zmt3")
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--tcp", type=int, metavar="PORT", help="listen on 127.0.0.1:PORT (0: pick a free port)")
    where.add_argument("--rtu", metavar="DEVICE", help="serve Modbus RTU on this serial device")
    p.add_argument("--unit", "-d", type=int, default=1, help="RTU unit id (default 1)")
    p.add_argument("--also-unit", type=int, action="append", default=[], metavar="UNIT",
                   help="RTU: a further unit id on the same line, answered from the same registers (repeatable)")
    p.add_argument("--baud", type=int, default=9600)
    p.add_argument("--values", metavar="FILE", help="value sets, one line of 35 numbers per step")
    p.add_argument("--vary", choices=("second", "request"), default="second",
                   help="advance the value set every Unix second (default) or every measurement read")
    p.add_argument("--request-log", metavar="FILE")
    p.add_argument("--ready-file", metavar="FILE", help="written (atomically) with the port or device once serving")
    p.add_argument("--silent-after", type=int, metavar="N", help="leave requests unanswered after the N-th request")
    p.add_argument("--silent-for", type=float, default=20.0, metavar="SECONDS",
                   help="length of a silence (also for SIGUSR1; SIGUSR2 ends one)")
    p.add_argument("--silence-open-only", action="store_true",
                   help="TCP: a silence holds only the connections open when it begins; "
                        "connections made later are answered")
    p.add_argument("--reply-delay", type=float, default=0.0, metavar="MS",
                   help="answer measurement reads this many milliseconds after they arrive "
                        "(the request line is logged on arrival)")
    p.add_argument("--answer-delay", type=float, default=0.0, metavar="MS",
                   help="answer every request this many milliseconds after it arrives, in the order "
                        "they came (the request line is logged on arrival)")
    p.add_argument("--no-model", action="store_true",
                   help="answer the identification with texts that name neither model")
    p.add_argument("--lifetime", type=float, default=1800.0, metavar="SECONDS",
                   help="stop by itself after this long")
    args = p.parse_args(argv)
    if args.tcp is not None and not 0 <= args.tcp <= 65535:
        p.error("--tcp needs a port from 0 to 65535")
    if not 1 <= args.unit <= 247:
        p.error("--unit needs a unit id from 1 to 247")
    if args.silent_after is not None and args.silent_after < 0:
        p.error("--silent-after needs a count of 0 or more")
    if not (math.isfinite(args.silent_for) and args.silent_for >= 0):
        p.error("--silent-for needs a number of seconds")
    for name in ("reply_delay", "answer_delay"):
        value = getattr(args, name)
        if not (math.isfinite(value) and value >= 0):
            p.error(f"--{name.replace('_', '-')} needs a number of milliseconds")
    if any(not 1 <= u <= 247 for u in args.also_unit):
        p.error("--also-unit needs a unit id from 1 to 247")
    if args.also_unit and args.rtu is None:
        p.error("--also-unit needs --rtu")
    if args.silence_open_only and args.tcp is None:
        p.error("--silence-open-only needs --tcp")
    return args


class _QuietHangups(logging.Filter):
    """pymodbus reports every client that hangs up as an error; a master
    that closes its connection is normal here."""

    def filter(self, record):
        msg = record.getMessage()
        return not ("has been canceled" in msg or "has been cancelled" in msg)


def main(argv):
    args = parse_args(argv)
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    logging.getLogger("pymodbus.server.async_io").addFilter(_QuietHangups())
    sim = Simulator(args)
    asyncio.run(serve(args, sim))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
