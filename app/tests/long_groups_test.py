#!/usr/bin/python3
"""Stepping back through HD footage with long groups of pictures, as a user
meets it, driven from outside the process with synthesised X input on a
display of its own:

H.264 of 300 frames (1920 x 1080) with a key frame every 250 frames and
three bidirectional pictures between the others, as cameras and encoders write
it. File > New Project... on it; Time > Go to Frame... 249 (the first group
decoded, which fills the memory cache at its default quota); Go to Frame
250 and Ctrl+Right to 260, each step timed; Go to Frame 299 and Ctrl+Left
to 250, each step timed until the view shows the frame the codec library's
own decode gives (top left of the picture, at 100%). Screenshots of the
steps to 298, 275 and 250 are kept and must show those frames, nearer to
them than to their neighbours. The times of every step are written to
WORK/steps.txt and printed, the median step back (after the first) beside
the median step forwards; how fast is the benchmark's to say
(bench/backward_read_bench), not this test's.

Usage: long_groups_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver import images, layout  # noqa: E402
from driver.program import Program  # noqa: E402
from driver.steps import Steps, check, run_steps, test_main  # noqa: E402
from driver.xsession import DriverError, wait_until  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
FRAMES = 300
LAST_GROUP = 250
SHOWN = (298, 275, 250)
# The view draws a frame at 100% within this mean difference of the codec
# library's decode; neighbouring frames of the moving, grained picture
# differ by 2 or more.
SAME = 0.5
# How long a step may take before the test gives up on it.
STEP_LIMIT = 60


class Flow:
    def __init__(self, program, tool, work):
        self.work = work
        folder = os.path.join(work, "footage")
        os.makedirs(folder, exist_ok=True)
        self.avi = os.path.join(folder, "long_groups.avi")
        last_group = os.path.join(folder, "last_group.avi")
        out = subprocess.run([tool, "write-long-groups", self.avi, last_group], check=True,
                             stdout=subprocess.PIPE, text=True).stdout.split()
        if out != ["last-group", str(LAST_GROUP)]:
            raise DriverError("the test footage's last group starts at %s" % " ".join(out[1:]))
        # The last group decodes alone to the same pictures (it is closed),
        # and its 50 frames are what the steps show.
        decoded = os.path.join(folder, "decoded")
        os.makedirs(decoded, exist_ok=True)
        out = subprocess.run([tool, "decode", last_group, decoded], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.split()
        count = FRAMES - LAST_GROUP
        if (int(out[1]), int(out[2]), int(out[3])) != (count, WIDTH, HEIGHT):
            raise DriverError("the last group decodes as %s frames of %sx%s" % (out[1], out[2], out[3]))
        self.decoded = decoded
        self.frames = {}
        self.p = Program(program, os.path.join(work, "session"), artifacts=os.path.join(work, "shots"))
        self.steps = Steps(recover=self.p.close_dialogs)
        self.area = None
        self.times = {"Ctrl+Right": [], "Ctrl+Left": []}

    # Helpers --------------------------------------------------------------

    def load_frames(self):
        """The library's frames of the last group, as much of their top
        left as the screen can show."""
        for f in range(LAST_GROUP, FRAMES):
            path = os.path.join(self.decoded, "%03d.ppm" % (f - LAST_GROUP))
            self.frames[f] = images.read_rgb(path)[:self.p.screen.height, :self.p.screen.width].copy()
            os.remove(path)

    def laid_out_view(self):
        """The view's image area once the main frame is laid out."""
        return layout.view_image_area(self.p.frame())

    def seen(self):
        """What the view shows, straight from the X server."""
        return self.p.screen.grab((self.area.left, self.area.top, self.area.right, self.area.bottom))

    def distance(self, picture, f):
        if f not in self.frames:
            return float("inf")
        return images.mean_difference(picture, self.frames[f][:picture.shape[0], :picture.shape[1]])

    def shows(self, picture, f):
        """Whether `picture` is frame `f`: within SAME of it and nearer to it
        than to its neighbours."""
        d = self.distance(picture, f)
        return d <= SAME and d < self.distance(picture, f - 1) and d < self.distance(picture, f + 1)

    def wait_frame(self, f, timeout=STEP_LIMIT):
        """Waits until the view shows frame `f`; answers the seconds it took."""
        start = time.monotonic()
        try:
            wait_until(lambda: self.shows(self.seen(), f), timeout, interval=0.005,
                       what="the view to show frame %d" % f)
        except DriverError:
            self.not_shown(f)
        return time.monotonic() - start

    def not_shown(self, f):
        """Fails, telling what the view shows instead of frame `f`."""
        picture = self.seen()
        near = min(self.frames, key=lambda g: self.distance(picture, g))
        _, path = self.p.shot("not-frame-%d" % f)
        raise DriverError("the view does not show frame %d: it is %.2f off it, nearest to frame %d (%.2f); see %s"
                          % (f, self.distance(picture, f), near, self.distance(picture, near), path))

    def step(self, key, f):
        """Presses `key` on the main window and times the view until it
        shows frame `f`."""
        self.p.screen.focus(self.p.main_window())
        start = time.monotonic()
        self.p.screen.key(key, pause=0)
        self.wait_frame(f)
        seconds = time.monotonic() - start
        name = key.replace("ctrl+", "Ctrl+")
        self.times[name].append((f, seconds))
        print("  %s to frame %d: %.3f s" % (name, f, seconds), flush=True)

    # Steps ------------------------------------------------------------------

    def start(self):
        self.p.start()
        self.p.wait_title("Tavelo")

    def new_project(self):
        """New Project...: the footage is larger than the view, so its
        picture fills the view's whole image area, its top left in the
        area's."""
        self.p.new_project(self.avi)

        def filled():
            self.area = self.laid_out_view()
            return float(self.seen().std()) > 10
        wait_until(filled, 20, interval=0.5, what="a picture in the view")
        self.load_frames()

    def fill_memory(self):
        """Go to Frame 249: the frames of the first group are decoded on the
        way (the view shows another picture once they are)."""
        before = self.seen()
        self.p.go_to_frame(LAST_GROUP - 1)

        def settled():
            first = self.seen()
            if images.mean_difference(first, before) <= SAME:
                return False
            time.sleep(0.3)
            return images.mean_difference(self.seen(), first) == 0
        wait_until(settled, STEP_LIMIT, interval=0.1, what="the view to show frame %d" % (LAST_GROUP - 1))

    def step_forwards(self):
        self.p.go_to_frame(LAST_GROUP)

        # The first frame of the library's decode at hand also tells where
        # the view's area is once the frame's layout has settled.
        def shown():
            self.area = self.laid_out_view()
            return self.shows(self.seen(), LAST_GROUP)
        try:
            wait_until(shown, STEP_LIMIT, interval=0.2, what="the view to show frame %d" % LAST_GROUP)
        except DriverError:
            self.not_shown(LAST_GROUP)
        print("  the view's image area: %r" % (self.area,), flush=True)
        for f in range(LAST_GROUP + 1, LAST_GROUP + 11):
            self.step("ctrl+Right", f)

    def step_back(self):
        self.p.go_to_frame(FRAMES - 1)
        self.wait_frame(FRAMES - 1)
        for f in range(FRAMES - 2, LAST_GROUP - 1, -1):
            self.step("ctrl+Left", f)
            if f in SHOWN:
                picture, path = self.p.shot("ctrl-left-to-%d" % f)
                check(self.shows(self.area.crop(picture), f),
                      "the screenshot of the step to frame %d (%s) shows another frame" % (f, path))

    def report(self):
        lines = []
        for name, steps in self.times.items():
            for f, seconds in steps:
                lines.append("%s %d %.3f" % (name, f, seconds))
        with open(os.path.join(self.work, "steps.txt"), "w") as out:
            out.write("\n".join(lines) + "\n")
        right = [s for _, s in self.times["Ctrl+Right"]]
        left = [s for _, s in self.times["Ctrl+Left"]]
        check(right and left, "no steps were timed")
        print("  Ctrl+Right: median %.3f s, slowest %.3f s over %d steps" % (statistics.median(right), max(right),
                                                                           len(right)), flush=True)
        print("  Ctrl+Left:  first %.3f s, median of the rest %.3f s, slowest %.3f s over %d steps"
              % (left[0], statistics.median(left[1:]), max(left[1:]), len(left)), flush=True)

    def quit(self):
        self.p.quit(timeout=60)

    def run(self):
        s = self.steps

        def steps():
            s.run("start", self.start, fatal=True)
            s.run("File > New Project... on the AVI", self.new_project, fatal=True)
            s.run("Go to Frame 249", self.fill_memory, fatal=True)
            s.run("Go to Frame 250 and Ctrl+Right to 260", self.step_forwards)
            s.run("Go to Frame 299 and Ctrl+Left to 250", self.step_back)
            s.run("the times of the steps", self.report)
            s.run("quit", self.quit, needs=["start"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "long-groups", lambda args, work: Flow(args.program, args.footage_tool, work).run())
