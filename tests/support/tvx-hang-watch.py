#!/usr/bin/env python3
"""Runs one test program and ends it, by name, when it hangs.

Usage: tvx-hang-watch.py <suite name> <silence limit in s> -- <program> [args...]

A suite's whole run has no time limit here: a loaded machine may make it as long as it needs.
What ends it is a lack of progress: Qt Test (and Qt Quick Test) prints one result line per test
function or data row, so a run that prints none for the silence limit is hung, wherever it hangs
(a test function, which the in-process watchdog normally ends first, or the start-up and the end
around them). The watch then prints the last result, the stacks of the program's threads (gdb,
when installed), and ends the program's process group.

At the end it prints how long the run took and the longest time one result took to come, which
is what the limits must stay far above.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

RESULT = re.compile(rb"^(PASS|FAIL!|XFAIL|XPASS|SKIP|BPASS|BFAIL|BXPASS|BXFAIL|QFATAL|RESULT) +: ")
# What to print of a line in our own messages.
SHOWN = 300


def shown(line):
    return line.decode("utf-8", "replace").rstrip()[:SHOWN]


def say(text):
    sys.stdout.buffer.write(("tvx-test-run: " + text + "\n").encode())
    sys.stdout.buffer.flush()


def dump_stacks(pid):
    gdb = shutil.which("gdb")
    if not gdb:
        say("(gdb is not installed: no stacks)")
        return
    try:
        out = subprocess.run(
            [gdb, "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off", "-ex", "thread apply all bt"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180,
        ).stdout
        sys.stdout.buffer.write(out)
    except subprocess.TimeoutExpired:
        say("(gdb took too long: no stacks)")
    sys.stdout.buffer.flush()


def kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def main():
    name, silence = sys.argv[1], float(sys.argv[2])
    command = sys.argv[4:] if sys.argv[3] == "--" else sys.argv[3:]
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, start_new_session=True)
    pgid = child.pid

    def forward(signum, _frame):
        kill_group(pgid)
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)

    fd = child.stdout.fileno()
    pending = b""
    last_result = b""
    last_progress = start
    longest, longest_line = 0.0, b""
    hung = False
    exited_at = None
    while True:
        now = time.monotonic()
        if exited_at is None and child.poll() is not None:
            exited_at = now
        # Once the program has ended, a child it left holding the output may keep it open: what
        # comes within a few seconds is still shown.
        if exited_at is not None and now - exited_at > 5:
            break
        if exited_at is None and now - last_progress > silence:
            hung = True
            break
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        data = os.read(fd, 65536)
        if not data:
            break
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        pending += data
        *lines, pending = pending.split(b"\n")
        for line in lines:
            if RESULT.match(line):
                now = time.monotonic()
                if now - last_progress > longest:
                    longest, longest_line = now - last_progress, line
                last_progress, last_result = now, line

    if hung:
        say("%s HUNG: no test result for %d s (its limit); the last one: %s"
            % (name, silence, shown(last_result) if last_result else "none yet, the suite never got going"))
        say("the stacks of %s's threads follow, then it is ended" % name)
        dump_stacks(child.pid)
        kill_group(pgid)
        child.wait()
        say("%s ended after %d s as hung" % (name, time.monotonic() - start))
        return 124

    code = child.wait()
    say("%s ran %.1f s; the longest wait for one result was %.1f s (%s)"
        % (name, time.monotonic() - start, longest, shown(longest_line) if longest_line else "no result"))
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    sys.exit(main())
