#!/usr/bin/env python3
"""Variant-1 passes typed key by key into the calculator at a pseudo-terminal
of a given size, under a measuring wrapper: what one typed pass costs.

    bench/typed_pass.py [--program build/zvenocal] [--size 80x25 ...]
                        [--passes 1,3] [--what instructions|syscalls]

For each size the program runs once for each number of passes, typed key by
key, each key after the screen has settled; the figure of one pass is the
difference between the runs divided by the difference of their passes, so
that start-up and the end are not counted.
  instructions: callgrind's count of instructions, every thread.
  syscalls: strace's count of system calls, and of writes, every thread.
The terminal's questions at start are answered as a VT220-like terminal
answers them.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

PASS = ["5", "0", "\r", "6", "0", "0", "\r", "5", "\r", "7", "\r"]


def keys_for(passes):
    keys = ["1", "\r"]
    for i in range(passes):
        if i:
            keys += ["y", "\r"]
        keys += PASS
    return keys + ["n", "\r", "q", "\r"]


def settle(fd, quiet, limit, replies):
    """Reads until the program has written nothing for `quiet` seconds."""
    out = b""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        if replies:
            if b"\x1b[6n" in chunk:
                os.write(fd, b"\x1b[1;1R")
            if b"\x1b[c" in chunk:
                os.write(fd, b"\x1b[?62;22c")
    return out


def run(wrapper, program, cols, rows, passes, quiet):
    pid, fd = pty.fork()
    if pid == 0:
        # The size set before the program starts, so that its first look sees it.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
        argv = wrapper + [program]
        os.execvpe(argv[0], argv, env)
    settle(fd, quiet * 4, 60, True)
    for key in keys_for(passes):
        os.write(fd, key.encode())
        settle(fd, quiet, 30, True)
    settle(fd, quiet * 4, 60, False)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return status


def measure(what, program, cols, rows, passes, work, quiet):
    out = os.path.join(work, "out")
    if what == "instructions":
        wrapper = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
    else:
        wrapper = ["strace", "-f", "-c", "-o", out]
    run(wrapper, program, cols, rows, passes, quiet)
    text = open(out, errors="replace").read()
    if what == "instructions":
        m = re.search(r"^summary:\s+(\d+)", text, re.M)
        return (int(m.group(1)),)
    total = writes = 0
    for line in text.splitlines():
        f = line.split()
        if len(f) >= 5 and f[-1] == "total":
            total = int(f[3])
        elif len(f) >= 5 and f[-1] == "write":
            writes = int(f[3])
    return (total, writes)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--program", default=os.path.join(here, "..", "build", "zvenocal"))
    ap.add_argument("--size", action="append", default=None, help="COLSxROWS, may be repeated")
    ap.add_argument("--passes", default="1,3")
    ap.add_argument("--what", choices=["instructions", "syscalls"], default="instructions")
    ap.add_argument("--quiet", type=float, default=None, help="seconds of silence that end a key")
    a = ap.parse_args()
    tool = "valgrind" if a.what == "instructions" else "strace"
    if shutil.which(tool) is None:
        print(f"{tool} is needed", file=sys.stderr)
        return 2
    sizes = a.size or ["80x25", "1024x1024"]
    lo, hi = (int(x) for x in a.passes.split(","))
    quiet = a.quiet if a.quiet is not None else (0.15 if a.what == "instructions" else 0.05)
    with tempfile.TemporaryDirectory() as work:
        base = None
        for size in sizes:
            cols, rows = (int(x) for x in size.split("x"))
            m_lo = measure(a.what, a.program, cols, rows, lo, work, quiet)
            m_hi = measure(a.what, a.program, cols, rows, hi, work, quiet)
            per = [(h - l) / (hi - lo) for l, h in zip(m_lo, m_hi)]
            if a.what == "instructions":
                base = base or per[0]
                print(f"{size}: {per[0]:,.0f} instructions a typed pass ({per[0] / base:.2f} of the first size)")
            else:
                print(f"{size}: {per[0]:.1f} system calls, {per[1]:.1f} writes a typed pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
