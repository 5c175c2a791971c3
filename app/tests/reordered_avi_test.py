#!/usr/bin/python3
"""An AVI file whose pictures are stored out of display order, as a user
meets it, driven from outside the process with synthesised X input on a
display of its own:

MPEG-4 part 2 of 100 frames (320 x 240) with two bidirectional pictures
between the others, in open groups of 12, as other programs write it by
default. File > New Project... on it, then Time > Go to Frame... 50: the
view shows frame 50 as the codec library's own decode of the whole file
gives it, not another; so do frames 10 and 99 (the last one, never
black), and frame 50 again. The program then quits and starts again on
the same settings and cache folders, where its disc cache keeps the frames
it read: New Project... and Go to Frame... 50, 10 and 99 show the same
frames again.

Usage: reordered_avi_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver.footage import LibraryFrames  # noqa: E402
from driver.program import Program  # noqa: E402
from driver.steps import Steps, check, run_steps, test_main  # noqa: E402
from driver.xsession import DriverError, wait_until  # noqa: E402

WIDTH, HEIGHT = 320, 240
FRAMES = 100
# The view draws a frame at 100% within this mean difference of the codec
# library's decode; neighbouring frames of the slowly moving picture differ
# by 2 to 3.
SAME = 1.0


class Flow:
    def __init__(self, program, tool, work):
        self.work = work
        folder = os.path.join(work, "footage")
        os.makedirs(folder, exist_ok=True)
        self.avi = os.path.join(folder, "reordered.avi")
        subprocess.run([tool, "write-reordered", self.avi, str(FRAMES)], check=True)
        self.library = LibraryFrames(tool, self.avi, os.path.join(folder, "decoded"), WIDTH, HEIGHT)
        if len(self.library.frames) != FRAMES:
            raise DriverError("the test footage decodes as %d frames" % len(self.library.frames))
        self.p = Program(program, os.path.join(work, "session"), artifacts=os.path.join(work, "shots"))
        self.steps = Steps(recover=self.p.close_dialogs)

    def shows(self, index, name):
        """Go to Frame `index`: the view settles on that frame."""
        self.p.go_to_frame(index)
        try:
            self.library.wait_shown(self.p, index, "Go to Frame %d" % index, SAME)
        finally:
            self.p.shot(name)

    # Steps ------------------------------------------------------------------

    def start(self):
        self.p.start()
        self.p.wait_title("Tavelo")

    def new_project(self):
        self.p.new_project(self.avi)
        wait_until(lambda: self.library.seen(self.p) is not None, 20, interval=0.5,
                   what="a frame at 100% in the view")

    def jumps(self, session):
        def run():
            for index in (50, 10, FRAMES - 1, 50):
                self.shows(index, "%s-frame-%d" % (session, index))
        return run

    def restart(self):
        """Quit (the unsaved project's question answered No) and start again
        on the same home: its settings and disc cache."""
        self.p.quit(timeout=60)
        self.p.launch()
        self.p.wait_title("Tavelo")
        cached = os.path.join(self.p.home, "cache")
        check(any(name.endswith(".png") for _, _, files in os.walk(cached) for name in files),
              "the first session left no frame in the disc cache under %s" % cached)

    def quit(self):
        self.p.quit(timeout=60)

    def run(self):
        s = self.steps

        def steps():
            s.run("start", self.start, fatal=True)
            s.run("File > New Project... on the AVI", self.new_project, fatal=True)
            s.run("Go to Frame 50, 10, 99 and 50 in a fresh session", self.jumps("first"))
            s.run("quit and start again", self.restart, fatal=True)
            s.run("File > New Project... again", self.new_project, fatal=True)
            s.run("Go to Frame 50, 10, 99 and 50 from the disc cache", self.jumps("second"))
            s.run("quit", self.quit, needs=["start"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "reordered-avi", lambda args, work: Flow(args.program, args.footage_tool, work).run())
