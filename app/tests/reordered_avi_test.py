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

from driver import images  # noqa: E402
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
        decoded = os.path.join(folder, "decoded")
        os.makedirs(decoded, exist_ok=True)
        out = subprocess.run([tool, "decode", self.avi, decoded], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.split()
        if (int(out[1]), int(out[2]), int(out[3])) != (FRAMES, WIDTH, HEIGHT):
            raise DriverError("the test footage decodes as %s frames of %sx%s" % (out[1], out[2], out[3]))
        self.frames = [images.read_rgb(os.path.join(decoded, "%03d.ppm" % i)) for i in range(FRAMES)]
        self.p = Program(program, os.path.join(work, "session"), artifacts=os.path.join(work, "shots"))
        self.steps = Steps(recover=self.p.close_dialogs)

    # Helpers --------------------------------------------------------------

    def seen(self):
        """The picture the view shows at 100%; None while it shows none."""
        image = self.p.screen.screenshot()
        box = self.p.picture_box(WIDTH, HEIGHT, image)
        if box is None:
            return None
        return image[box.top:box.top + HEIGHT, box.left:box.left + WIDTH]

    def nearest(self, picture):
        """The frame of the codec library's decode closest to `picture`,
        and how far it is."""
        distances = [images.mean_difference(picture, frame) for frame in self.frames]
        best = min(range(FRAMES), key=lambda i: distances[i])
        return best, distances[best]

    def shows(self, index, name):
        """Go to Frame `index`: the view settles on that frame."""
        self.p.go_to_frame(index)

        def right():
            picture = self.seen()
            if picture is None:
                return None
            best, distance = self.nearest(picture)
            return best == index and distance <= SAME
        try:
            wait_until(right, 20, interval=0.4, what="the view to show frame %d" % index)
        except DriverError:
            picture = self.seen()
            if picture is None:
                raise
            best, distance = self.nearest(picture)
            raise DriverError("Go to Frame %d shows frame %d (%.1f off it; %.1f off frame %d)"
                              % (index, best, distance, images.mean_difference(picture, self.frames[index]), index))
        finally:
            self.p.shot(name)

    # Steps ------------------------------------------------------------------

    def start(self):
        self.p.start()
        self.p.wait_title("Tavelo")

    def new_project(self):
        self.p.new_project(self.avi)
        wait_until(lambda: self.seen() is not None, 20, interval=0.5, what="a frame at 100% in the view")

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
