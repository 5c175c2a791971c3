#!/usr/bin/python3
"""Image sequences whose file names hold "?" or "*", and a picture that
cannot be read, as a user meets them, driven from outside the process with
synthesised X input on a display of its own:

shot?001.png and shot?002.png (red, green) sit beside shot1001.png ...
shot1004.png (other colours). File > New Project... on shot?001.png shows
its two frames: Time > Go to Frame... 0 red, 1 green, 3 still green. Saved,
closed and opened again, the project shows the same two frames, not the
four others. Files *_000.png ... *_002.png (beside a_000.png) open through
New Project as three frames, again after saving and reopening, and so does
a project written with their filter alone, as projects were written before
the number's place was stored. File > New Project... on the first third of
a 320 x 240 run-length TGA is refused: the error box gives the reader's
text and the file, and no project opens.

Usage: sequence_names_test.py PROGRAM [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import os
import struct
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver.program import Program  # noqa: E402
from driver.steps import Steps, check, run_steps, test_main  # noqa: E402

WIDTH, HEIGHT = 320, 240
RED, GREEN = (220, 30, 30), (30, 200, 40)
# The files a pattern read with every "?" as the number would open instead.
OTHERS = [(40, 60, 220), (230, 220, 30), (200, 40, 200), (30, 200, 200)]
# *_000.png ... *_002.png, and a_000.png beside them.
STARS = [(240, 140, 20), (120, 40, 160), (20, 120, 110)]
WHITE = (250, 250, 250)
REFUSED = "Error while creating new project from a footage:\ncould not open TGA image for reading or read error: %s."


def run_length_tga(width, height):
    """A true-colour run-length TGA whose packets do not compress: every
    pixel a colour of its own."""
    data = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, width, height, 24, 0))
    count = width * height
    done = 0
    while done < count:
        run = min(128, count - done)
        data.append(run - 1)
        for i in range(done, done + run):
            data += bytes((i & 255, (i >> 8) & 255, (i >> 16) & 255))
        done += run
    return bytes(data)


class Flow:
    def __init__(self, program, work):
        self.work = work
        self.shots = self.folder("shots")
        marked = self.folder("marked")
        for name, colour in [("shot?001.png", RED), ("shot?002.png", GREEN)] + [
                ("shot%d.png" % (1001 + i), c) for i, c in enumerate(OTHERS)]:
            Image.new("RGB", (WIDTH, HEIGHT), colour).save(os.path.join(marked, name))
        self.marked = os.path.join(marked, "shot?001.png")
        stars = self.folder("stars")
        for i, colour in enumerate(STARS):
            Image.new("RGB", (WIDTH, HEIGHT), colour).save(os.path.join(stars, "*_%03d.png" % i))
        Image.new("RGB", (WIDTH, HEIGHT), WHITE).save(os.path.join(stars, "a_000.png"))
        self.star = os.path.join(stars, "*_000.png")
        whole = run_length_tga(WIDTH, HEIGHT)
        self.cut = os.path.join(self.folder("cut"), "cut.tga")
        with open(self.cut, "wb") as f:
            f.write(whole[:len(whole) // 3])
        self.projects = self.folder("projects")
        self.p = Program(program, os.path.join(work, "session"), artifacts=self.shots)
        self.steps = Steps(recover=self.p.recover)
        self.centre = None

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    # Helpers --------------------------------------------------------------

    def find_picture(self):
        """The centre of the frame shown at 100% in the view."""
        box = self.p.wait_picture(WIDTH, HEIGHT, "the first frame at 100% in the view")
        self.centre = tuple(int(v) for v in box.centre())

    def frames_shown(self, colours, name, beyond):
        """Go to Frame... of each (frame, colour) of `colours` shows that
        colour, and a frame `beyond` the last shows the last one: the
        footage has these frames only."""
        for number, colour in colours:
            self.p.go_to_frame(number)
            self.p.wait_pixel(self.centre, colour, "%s frame %d" % (name, number))
        self.p.go_to_frame(beyond)
        self.p.wait_pixel(self.centre, colours[-1][1], "%s frame %d shows the last" % (name, beyond))
        self.p.go_to_frame(colours[0][0])

    def close_project(self):
        """File > Close Project, when a project is open; asked whether to
        save, No."""
        if self.p.title() == "Tavelo":
            return
        self.p.choose("File", "Close Project")
        end = time.monotonic() + 10
        while self.p.title() != "Tavelo" and time.monotonic() < end:
            dialogs = self.p.dialogs()
            if dialogs:
                time.sleep(0.5)
                self.p.screen.focus(dialogs[-1])
                self.p.screen.key("alt+n")
            time.sleep(0.5)
        self.p.wait_title("Tavelo")

    def open_project(self, path, title):
        self.p.choose("File", "Open...")
        self.p.answer_file_chooser("Open Project", path)
        self.p.wait_title(title)

    # Steps ------------------------------------------------------------------

    def start(self):
        self.p.start()
        self.p.wait_title("Tavelo")

    def new_marked(self):
        self.p.new_project(self.marked)
        self.find_picture()
        self.p.wait_pixel(self.centre, RED, "shot?001 first frame")
        self.frames_shown([(0, RED), (1, GREEN)], "shot?", 3)

    def marked_reopened(self):
        self.p.save_and_reopen(os.path.join(self.projects, "marked.tvp"), "marked - Tavelo")
        self.frames_shown([(0, RED), (1, GREEN)], "reopened shot?", 3)

    def new_stars(self):
        self.close_project()
        self.p.new_project(self.star)
        self.find_picture()
        self.p.wait_pixel(self.centre, STARS[0], "the first star frame")
        self.frames_shown(list(enumerate(STARS)), "star", 5)

    def stars_reopened(self):
        self.p.save_and_reopen(os.path.join(self.projects, "stars.tvp"), "stars - Tavelo")
        self.frames_shown(list(enumerate(STARS)), "reopened star", 5)

    def stars_filter_alone(self):
        """A project as written before the number's place was stored."""
        self.close_project()
        path = os.path.join(self.projects, "stars_filter.tvp")
        with open(path, "w") as f:
            f.write("<?xml version=\"1.0\" ?>\n<Tavelo CurrentFrame=\"0\">\n"
                    "  <Footage type=\"seq\" filter=\"../stars/*_???.png\"/>\n</Tavelo>\n")
        self.open_project(path, "stars_filter - Tavelo")
        self.find_picture()
        self.frames_shown(list(enumerate(STARS)), "filter-alone star", 5)

    def cut_refused(self):
        self.close_project()
        self.p.choose("File", "New Project...")
        self.p.answer_file_chooser("Open Footage", self.cut)
        box = self.p.wait_dialog(what="the error box")
        time.sleep(0.5)
        self.p.shot("cut-tga-refused")
        title = self.p.title()
        text = self.p.message_text(box)
        self.p.answer_dialog("Return", what="the error box")
        check(text == REFUSED % self.cut, "the error box reads %r, not %r" % (text, REFUSED % self.cut))
        check(title == "Tavelo", "the window's title reads %r while the error is shown" % title)
        time.sleep(1)
        self.p.shot("after-cut-tga")
        check(self.p.title() == "Tavelo", "a project opened on the cut TGA: %r" % self.p.title())

    def quit(self):
        self.p.quit()

    def run(self):
        s = self.steps

        def steps():
            s.run("start", self.start, fatal=True)
            s.run("New Project on shot?001.png: its two frames", self.new_marked, needs=["start"])
            s.run("saved and reopened: the same two frames", self.marked_reopened,
                  needs=["New Project on shot?001.png: its two frames"])
            s.run("New Project on *_000.png: its three frames", self.new_stars, needs=["start"])
            s.run("saved and reopened: the same three frames", self.stars_reopened,
                  needs=["New Project on *_000.png: its three frames"])
            s.run("a project with the filter alone", self.stars_filter_alone, needs=["start"])
            s.run("New Project on a cut run-length TGA is refused", self.cut_refused, needs=["start"])
            s.run("quit", self.quit, needs=["start"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "sequence-names", lambda args, work: Flow(args.program, work).run(), footage_tool=False)
