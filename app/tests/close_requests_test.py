#!/usr/bin/python3
"""Every close request ends the program. On many starts, each is sent the
window manager's close message (WM_DELETE_WINDOW) once: at once when its
main window exists (before the program has mapped it), when it maps, or
0.1, 0.5 or 2 s after. The starts are slowed as a loaded machine slows a
program: several run side by side on one display, and each is stopped and
continued at random (SIGSTOP, SIGCONT) from its start to its end. Each must
end with status 0 within a bound after its one request.

Usage: close_requests_test.py PROGRAM [--work FOLDER] [--starts N]
       [--side-by-side K] [--seed S]
"""

import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver.program import MAIN_TITLE, Program  # noqa: E402
from driver.steps import test_main  # noqa: E402
from driver.xsession import DriverError, Screen, XServer, wait_until  # noqa: E402

# When the request is sent: "exists" and "maps" at once, numbers that many
# seconds after the window maps.
MOMENTS = ("exists", "maps", 0.1, 0.5, 2.0)
# Seconds from the request to the end of the program, stopped most of the
# time as it is.
BOUND = 30


class Stutter(threading.Thread):
    """Stops a process for a while and lets it run for a shorter while, at
    random, until finish(): a scheduler that leaves the program waiting
    most of the time, at any point of its work."""

    def __init__(self, pid, rng):
        super().__init__(daemon=True)
        self.pid = pid
        self.rng = rng
        self.done = threading.Event()
        self.start()

    def run(self):
        while not self.done.wait(self.rng.uniform(0.003, 0.02)):
            if not self.signal(signal.SIGSTOP):
                return
            time.sleep(self.rng.uniform(0.03, 0.2))
            if not self.signal(signal.SIGCONT):
                return

    def signal(self, number):
        try:
            os.kill(self.pid, number)
            return True
        except ProcessLookupError:
            return False

    def finish(self):
        self.done.set()
        self.join()
        self.signal(signal.SIGCONT)


def backtraces(pid):
    """Where each thread of a process that did not end sits, when gdb is
    there to tell."""
    if not shutil.which("gdb"):
        return "(no gdb to show where it sits)"
    try:
        return subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return "(gdb did not answer)"


def one_start(index, moment, server, executable, work, seed):
    """Starts the program, sends its main window one close request at
    `moment` and answers what went wrong (None when it ended as it should)
    and how long it took to end after the request."""
    screen = Screen(server.name)
    p = Program(executable, os.path.join(work, "start-%02d" % index))
    os.makedirs(p.work, exist_ok=True)
    p.server, p.screen = server, screen
    p.spawn()
    pid = p.process.pid
    stutter = Stutter(pid, random.Random(seed * 1000 + index))
    when = {"exists": "once its window exists", "maps": "once its window maps"}.get(moment)
    what = "start %d (request sent %s)" % (index, when or "%gs after its window maps" % moment)
    try:
        window = wait_until(lambda: screen.window_of(pid, MAIN_TITLE, shown=moment != "exists"), 60,
                            interval=0.005, what="the main window of %s" % what)
        if not isinstance(moment, str):
            time.sleep(moment)
        if not screen.send_delete(window):
            return "%s: the main window was gone before the request reached it" % what, None
        sent = time.monotonic()
        try:
            status = p.process.wait(BOUND)
        except subprocess.TimeoutExpired:
            stutter.finish()
            trace = os.path.join(p.work, "backtraces.txt")
            with open(trace, "w") as f:
                f.write(backtraces(pid))
            return "%s: still running %ds after its close request (threads: %s)" % (what, BOUND, trace), None
        took = time.monotonic() - sent
        if status != 0:
            return "%s: ended with status %s (see %s)" % (what, status, p.stderr_path), took
        try:
            p.check_clean()
        except DriverError as e:
            return "%s: %s" % (what, e), took
        return None, took
    except DriverError as e:
        return "%s: %s" % (what, e), None
    finally:
        stutter.finish()
        if p.process.poll() is None:
            os.killpg(pid, signal.SIGKILL)
            p.process.wait()
        screen.close()


def run(args, work):
    program = os.path.abspath(args.program)
    server = XServer(log_path=os.path.join(work, "xvfb.txt"))
    began = time.monotonic()
    try:
        with concurrent.futures.ThreadPoolExecutor(args.side_by_side) as pool:
            outcomes = list(pool.map(
                lambda i: one_start(i, MOMENTS[i % len(MOMENTS)], server, program, work, args.seed),
                range(args.starts)))
    finally:
        server.stop()
    faults = [fault for fault, _ in outcomes if fault]
    for fault in faults:
        print("FAILED %s" % fault, flush=True)
    ends = [took for _, took in outcomes if took is not None]
    print("%d of %d starts ended after their one close request, the slowest %.1fs after it (%.0fs in all)"
          % (args.starts - len(faults), args.starts, max(ends, default=0), time.monotonic() - began), flush=True)
    return 1 if faults else 0


def options(parser):
    parser.add_argument("--starts", type=int, default=35)
    parser.add_argument("--side-by-side", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)


if __name__ == "__main__":
    test_main(__doc__, "close", run, footage_tool=False, options=options)
