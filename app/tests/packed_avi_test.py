#!/usr/bin/python3
"""A packed Xvid file as a user meets it, driven from outside the process
with synthesised X input on a display of its own:

mencoder's Xvid with two bidirectional pictures in a row, packed (a
reference picture and the bidirectional one after it share a sample, a
placeholder sample follows them), as many files of the years when Xvid
was common are. File > New Project... on it, Time > Go to Frame... 51: the
view shows frame 51 as the codec library's own decode of the whole file
gives it. Go to Frame... 0, then Ctrl+Right frame by frame to 9: each
step shows the library's next frame, never black, never the one before.
Go to Frame... on the library's last picture: that picture.

Usage: packed_avi_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver.footage import LibraryFrames  # noqa: E402
from driver.program import Program  # noqa: E402
from driver.steps import Steps, run_steps, test_main  # noqa: E402
from driver.xsession import DriverError, wait_until  # noqa: E402

WIDTH, HEIGHT = 320, 240
SOURCE_FRAMES = 150
# The view draws a frame at 100% within this mean difference of the codec
# library's decode; neighbouring frames of the moving picture differ by
# more.
SAME = 1.0


class Flow:
    def __init__(self, program, tool, work):
        folder = os.path.join(work, "footage")
        os.makedirs(folder, exist_ok=True)
        y4m = os.path.join(folder, "source.y4m")
        subprocess.run([tool, "write-y4m", y4m, str(SOURCE_FRAMES)], check=True)
        self.avi = os.path.join(folder, "packed.avi")
        subprocess.run(["mencoder", "-really-quiet", y4m, "-ovc", "xvid", "-xvidencopts",
                        "bitrate=800:max_bframes=2:packed", "-nosound", "-o", self.avi],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.library = LibraryFrames(tool, self.avi, os.path.join(folder, "decoded"), WIDTH, HEIGHT)
        if len(self.library.frames) < 100:
            raise DriverError("the packed file decodes as %d frames" % len(self.library.frames))
        self.p = Program(program, os.path.join(work, "session"), artifacts=os.path.join(work, "shots"))
        self.steps = Steps(recover=self.p.close_dialogs)

    def go_to(self, index):
        self.p.go_to_frame(index)
        try:
            self.library.wait_shown(self.p, index, "Go to Frame %d" % index, SAME)
        finally:
            self.p.shot("frame-%d" % index)

    # Steps ------------------------------------------------------------------

    def start(self):
        self.p.start()
        self.p.wait_title("Tavelo")

    def new_project(self):
        self.p.new_project(self.avi)
        wait_until(lambda: self.library.seen(self.p) is not None, 20, interval=0.5,
                   what="a frame at 100% in the view")

    def next_frames(self):
        self.go_to(0)
        for index in range(1, 10):
            self.p.screen.focus(self.p.main_window())
            self.p.screen.key("ctrl+Right")
            try:
                self.library.wait_shown(self.p, index, "Ctrl+Right to frame %d" % index, SAME)
            finally:
                self.p.shot("next-%d" % index)

    def run(self):
        s = self.steps

        def steps():
            s.run("start", self.start, fatal=True)
            s.run("File > New Project... on the packed AVI", self.new_project, fatal=True)
            s.run("Go to Frame 51", lambda: self.go_to(51))
            s.run("Ctrl+Right from frame 0 to 9", self.next_frames)
            s.run("Go to Frame on the last picture", lambda: self.go_to(len(self.library.frames) - 1))
            s.run("quit", lambda: self.p.quit(timeout=60), needs=["start"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "packed-avi", lambda args, work: Flow(args.program, args.footage_tool, work).run())
