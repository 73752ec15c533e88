#!/usr/bin/env python3
"""A GRBL 1.1 controller on a pseudo-terminal that holds its Idle report, for the browser tests.

Usage: grbl_hold_peer.py

Prints "PTY <slave path>" once the port can be opened. Then it answers what is written to the
slave as a GRBL 1.1 controller answers it: "$I" and "$$" (a 300 x 300 mm machine), "ok" for every
other line as it enters the planner, and a status report for each real-time "?". The first motion
line puts it in Run, and it stays in Run (Hold after "!", Run again after "~") however long the
test takes: its moves never end by themselves. A line "release" on stdin ends them, so the next
report is Idle; a soft reset (0x18) during them ends them too, in Alarm as GRBL does.

On stdout, flushed at once: "RX <line>" for each line received and "RT <byte>" for each real-time
byte other than "?" ("RT !", "RT ~", "RT 0x18"), so a test can wait for what reached the
controller. The reader must keep reading stdout until the peer ends.
"""
import os
import re
import select
import sys
import tty

GREETING = b"Grbl 1.1h ['$' for help]\r\n"
MOTION = re.compile(r"^\s*(G0?[0123]\b|[XY]-?[\d.])", re.IGNORECASE)


def main():
    master, slave = os.openpty()
    # Raw from the start, so nothing this side sends is echoed back before the host sets its mode.
    # The slave stays open here, so the host's closes are no hang-up.
    tty.setraw(slave)
    os.set_blocking(master, False)
    print(f"PTY {os.ttyname(slave)}", flush=True)

    state = "Idle"
    x = 0.0
    pending = b""

    def send(data):
        try:
            os.write(master, data)
        except OSError:
            pass  # nobody has the port open

    def report(text):
        print(text, flush=True)

    while True:
        ready, _, _ = select.select([master, sys.stdin], [], [])
        if sys.stdin in ready:
            command = sys.stdin.readline()
            if command == "":
                return  # the test has gone
            if command.strip() == "release" and state in ("Run", "Hold"):
                state = "Idle"
        if master not in ready:
            continue
        try:
            data = os.read(master, 4096)
        except BlockingIOError:
            continue
        except OSError:
            continue
        for byte in data:
            if byte == ord("?"):
                fs = "600,300" if state == "Run" else "0,0"
                send(f"<{state}|MPos:{x:.3f},0.000,0.000|FS:{fs}>\r\n".encode())
            elif byte == ord("!"):
                report("RT !")
                if state == "Run":
                    state = "Hold"
            elif byte == ord("~"):
                report("RT ~")
                if state == "Hold":
                    state = "Run"
            elif byte == 0x18:
                report("RT 0x18")
                pending = b""
                if state in ("Run", "Hold"):
                    state = "Alarm"
                    send(b"ALARM:3\r\n" + GREETING + b"[MSG:'$H'|'$X' to unlock]\r\n")
                else:
                    send(GREETING)
            else:
                pending += bytes([byte])
        while b"\n" in pending:
            raw, pending = pending.split(b"\n", 1)
            line = raw.decode("ascii", "replace").strip()
            if not line:
                continue
            report(f"RX {line}")
            if line == "$I":
                send(b"[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n")
            elif line == "$$":
                send(b"$32=1\r\n$130=300.000\r\n$131=300.000\r\n$132=50.000\r\nok\r\n")
            elif line == "$X":
                if state == "Alarm":
                    state = "Idle"
                send(b"[MSG:Caution: Unlocked]\r\nok\r\n")
            elif state == "Alarm":
                send(b"error:9\r\n")
            else:
                if MOTION.match(line) and state == "Idle":
                    state = "Run"
                    x += 10.0
                send(b"ok\r\n")


if __name__ == "__main__":
    main()
