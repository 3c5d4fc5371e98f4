#!/usr/bin/python3
"""A TCP port on 127.0.0.1 whose connects hang in the kernel until it opens.

    held_gate.py --target PORT [--ready-file FILE] [--log FILE] [--lifetime S]

It listens with an accept queue of one place and fills that place with a
connection of its own that it does not accept, so the kernel drops every SYN
that reaches the port: a client's connect() neither succeeds nor fails, it
retries its SYN (on Linux after 1, 3, 7, 15 s ...). On SIGUSR1 the gate makes
room, and the next SYN retry completes; from then on it passes each accepted
connection on to 127.0.0.1:PORT (a simulated meter), byte for byte both ways.

The ready file gets the gate's port once the queue is full; the log gets one
line per event ("<unix time> opened", "<unix time> connection N accepted").
"""

import argparse
import os
import signal
import socket
import sys
import threading
import time


def note(log, text):
    if log:
        log.write(f"{time.time():.6f} {text}\n")


def pump(src, dst):
    """Copies until either side ends, then ends both."""
    try:
        while data := src.recv(65536):
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def pass_on(client, target):
    try:
        meter = socket.create_connection(("127.0.0.1", target), timeout=5)
    except OSError:
        client.close()
        return
    meter.settimeout(None)
    back = threading.Thread(target=pump, args=(meter, client), daemon=True)
    back.start()
    pump(client, meter)
    back.join()
    client.close()
    meter.close()


def main(argv):
    p = argparse.ArgumentParser(description="TCP port whose connects hang until SIGUSR1")
    p.add_argument("--target", type=int, required=True, metavar="PORT",
                   help="port on 127.0.0.1 that connections go on to once the gate is open")
    p.add_argument("--ready-file", metavar="FILE")
    p.add_argument("--log", metavar="FILE")
    p.add_argument("--lifetime", type=float, default=600.0, metavar="SECONDS")
    args = p.parse_args(argv)
    log = open(args.log, "a", buffering=1, encoding="ascii") if args.log else None

    opened = threading.Event()
    signal.signal(signal.SIGUSR1, lambda *_: opened.set())
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    gate = socket.socket()
    gate.bind(("127.0.0.1", 0))
    # A backlog of 0 still takes one connection; the filler takes that place.
    gate.listen(0)
    filler = socket.create_connection(gate.getsockname(), timeout=5)
    port = gate.getsockname()[1]
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.ready_file)
    print(port, flush=True)

    if not opened.wait(args.lifetime):
        return 0
    gate.listen(16)
    taken, _ = gate.accept()  # the filler: first in the queue
    taken.close()
    filler.close()
    note(log, "opened")
    deadline = time.monotonic() + args.lifetime
    n = 0
    while True:
        gate.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            client, _ = gate.accept()
        except socket.timeout:
            return 0
        n += 1
        note(log, f"connection {n} accepted")
        threading.Thread(target=pass_on, args=(client, args.target), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
