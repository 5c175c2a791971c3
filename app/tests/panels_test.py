#!/usr/bin/python3
"""The main frame's bars, fields and menus at the edges of what they show,
as a user meets them, driven from outside the process with synthesised X
input on a display of its own, a segment being edited:

View > Bottom Panels hides the timeline whole: of what it drew, nothing
stays under the tool strip, over the zoom strip below the view or under
the Properties panel; shown again, the window is as before. The same when
the bottom splitter is dragged to the window's bottom edge. The time
controls' Preview Frame and Framerate fields emptied with Ctrl+A and
BackSpace stay fields the window system draws. The main window set to
300 x 200 takes the least width it states instead, without a complaint,
and set back to its size shows every panel as before. The Display menu's
Preview and Edit Mask carry round radio marks, where View's Right Panels
carries a check box. None of it writes a toolkit complaint.

Usage: panels_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver import images, layout  # noqa: E402
from driver.footage import write_footage  # noqa: E402
from driver.program import Program  # noqa: E402
from driver.steps import Steps, check, run_steps, test_main  # noqa: E402
from driver.xsession import DriverError, wait_until  # noqa: E402

# The status strip at the bottom of the main window.
STATUS_HEIGHT = 16
# Of what the timeline drew in the room it leaves (its pixels unlike the
# panels' face colour), no more than this share may show unchanged there.
LEFT_OVER = 0.05
# A radio mark is round: its outline runs along the top of its box over at
# most this share of the box's width; a check box's frame over more.
ROUND_TOP = 0.65
SMALL = (300, 200)


def window_rect(window):
    return layout.Rect(window.x, window.y, window.x + window.width, window.y + window.height)


def left_over(before, after, rect, face):
    """The share of what `before` drew in `rect` (its pixels unlike `face`)
    that `after` shows unchanged."""
    b = np.asarray(rect.crop(before), dtype=np.int32)
    a = np.asarray(rect.crop(after), dtype=np.int32)
    ink = np.abs(b - np.asarray(face)).sum(axis=2) > 24
    same = np.abs(a - b).max(axis=2) <= 8
    count = int(ink.sum())
    return float((ink & same).sum()) / count if count else 0.0


def mark_of(picture, menu, name):
    """The mark left of item `name` on the picture of the open menu: its
    ink, cut to its box."""
    top, bottom, _ = layout.menu_item_rows(picture, menu)[name]
    region = np.asarray(picture, dtype=np.int32)
    background = np.median(region[:, 3:-3].reshape(-1, 3), axis=0)
    ink = np.abs(region[top:bottom, 3:30] - background).sum(axis=2) > 60
    rows, columns = np.nonzero(ink)
    if not len(rows):
        return None
    return ink[rows.min():rows.max() + 1, columns.min():columns.max() + 1]


class Panels:
    def __init__(self, program, tool, work):
        self.work = work
        self.tool = tool
        self.p = Program(program, os.path.join(work, "session"), artifacts=os.path.join(work, "shots"))
        self.steps = Steps(recover=self.p.recover)
        self.before = None
        self.frame = None

    # Helpers ----------------------------------------------------------------

    def quiet_since(self, seen, what):
        """Fails on every toolkit complaint written since there were `seen`."""
        time.sleep(0.5)
        fresh = self.p.complaints()[seen:]
        check(not fresh, "%s, the program wrote %d toolkit complaint(s): %s"
              % (what, len(fresh), "; ".join(fresh[:3])))

    def face(self):
        """The panels' face colour: what most of the tool strip shows."""
        region = np.asarray(self.frame.panel("tools").crop(self.before), dtype=np.int32)
        return np.median(region.reshape(-1, 3), axis=0)

    def as_before(self, what):
        """The main window shows what it showed before the bars were
        touched."""
        def same():
            image = self.p.screen.screenshot()
            share, ok, _ = images.compare_with_reference(window_rect(self.p.main_window()).crop(image),
                                                         window_rect(self.frame.window).crop(self.before), 24,
                                                         0.002)
            return (image, share) if ok else None
        try:
            wait_until(same, 10, interval=0.5)
        except DriverError:
            image, path = self.p.shot("not-as-before")
            share, _, _ = images.compare_with_reference(window_rect(self.p.main_window()).crop(image),
                                                        window_rect(self.frame.window).crop(self.before), 24, 1)
            raise DriverError("%s, %.2f%% of the main window differ from before; see %s" % (what, 100 * share, path))

    def timeline_gone(self, name, shot):
        """The bottom bar is hidden after `name` and nothing it drew stays in
        the room it left: under the tool strip, under the view (the zoom
        strip moved there) and under the right bar."""
        window = self.p.main_window()
        try:
            wait_until(lambda: "timeline" not in self.p.frame(self.p.screen.screenshot()).headers, 10, interval=0.3)
        except DriverError:
            raise DriverError("the timeline is still shown after %s" % name)
        time.sleep(0.5)
        image, path = self.p.shot(shot)
        header = self.frame.headers["timeline"]
        bottom = window.y + window.height - STATUS_HEIGHT
        tools = self.frame.panel("tools")
        right = self.frame.panel("properties")
        areas = [("under the tool strip", layout.Rect(window.x, header.top, tools.right, bottom)),
                 ("under the view", layout.Rect(tools.right, header.top, right.left, bottom)),
                 ("under the Properties panel", layout.Rect(right.left, header.top, window.x + window.width, bottom))]
        face = self.face()
        for where, rect in areas:
            share = left_over(self.before, image, rect, face)
            check(share <= LEFT_OVER, "after %s, %.0f%% of what the timeline drew %s still shows; see %s"
                  % (name, 100 * share, where, path))

    # Steps ------------------------------------------------------------------

    def start(self):
        self.p.start()
        self.p.wait_title("Tavelo")

    def edit_segment(self):
        self.p.new_project(write_footage(self.tool, self.work, 12))
        self.p.choose("Segment", "New Segment")
        self.p.choose("Display", "Edit Mask")
        time.sleep(1)
        self.frame = self.p.frame()
        for name in ("tools", "timeline", "properties"):
            self.frame.panel(name)
        self.before, _ = self.p.shot("editing")

    def bottom_panels_menu(self):
        seen = len(self.p.complaints())
        self.p.choose("View", "Bottom Panels")
        try:
            self.timeline_gone("View > Bottom Panels", "bottom-panels-hidden")
        finally:
            self.p.choose("View", "Bottom Panels")
        self.as_before("with Bottom Panels shown again")
        self.quiet_since(seen, "hiding and showing the bottom bar")

    def bottom_splitter(self):
        """The splitter's 5 pixels above the bar, left of its grip (under the
        middle of the view), dragged to the bottom edge of the window."""
        seen = len(self.p.complaints())
        window = self.p.main_window()
        x = self.frame.view.left + 40
        top = self.frame.headers["timeline"].top - 3
        self.p.screen.drag([(x, top), (x, window.y + window.height - 2)])
        try:
            self.timeline_gone("the bottom splitter dragged to the window's edge", "bottom-splitter-at-the-edge")
        finally:
            self.p.choose("View", "Bottom Panels")
        self.as_before("with Bottom Panels shown after the drag")
        self.quiet_since(seen, "dragging the bottom splitter to the edge")

    def small_window(self):
        seen = len(self.p.complaints())
        window = self.p.main_window()
        least = self.p.screen.least_size(window) or (0, 0)
        wanted = (max(SMALL[0], least[0]), max(SMALL[1], least[1]))
        self.p.screen.resize(window, *SMALL)
        try:
            wait_until(lambda: (self.p.main_window().width, self.p.main_window().height) == wanted, 10,
                       interval=0.2, what="the main window at %dx%d" % wanted)
            time.sleep(1)
            image, path = self.p.shot("small")
            self.quiet_since(seen, "set to %dx%d" % SMALL)
            small = self.p.frame(image)
            check("tools" in small.headers and "display" in small.headers,
                  "the main window at %dx%d shows no tool strip or right bar; see %s" % (wanted + (path,)))
        finally:
            self.p.screen.resize(window, window.width, window.height)
        self.as_before("set back to %dx%d" % (window.width, window.height))
        self.quiet_since(seen, "set back to %dx%d" % (window.width, window.height))

    def emptied_fields(self):
        panel = self.frame.panel("time_controls")
        # Each text above its dotted underline, which is one pixel high.
        texts = [t for t in layout.editable_texts(self.before, panel) if t.height > 2]
        check(len(texts) == 2, "the time controls show %d editable texts, not 2" % len(texts))
        for name, text in zip(("Preview Frame", "Framerate"), texts):
            seen = len(self.p.complaints())
            self.p.screen.click(*text.centre())
            time.sleep(0.5)
            try:
                self.p.screen.key("ctrl+a")
                self.p.screen.key("BackSpace")
                time.sleep(0.5)
                image, path = self.p.shot("%s-emptied" % name.replace(" ", "-"))
                self.quiet_since(seen, "the %s field emptied" % name)
                # The field's inside, white, beside its label.
                row = layout.Rect(text.left - 8, text.top - 4, text.right + 12, text.bottom + 4)
                inside = layout.colour_mask(row.crop(image), layout.EDIT_FIELD, tolerance=3)
                check(inside.any(axis=0).sum() >= 4 and inside.any(axis=1).sum() >= 6,
                      "the emptied %s field is not drawn; see %s" % (name, path))
            finally:
                self.p.screen.key("Escape")
        self.as_before("with the fields' old texts back")

    def radio_marks(self):
        marks = {}
        for title, name in (("Display", "Preview"), ("Display", "Edit Mask"), ("View", "Right Panels")):
            popup = self.p.open_menu(title)
            image, path = self.p.shot("%s-menu" % title)
            picture = image[popup.y:popup.y + popup.height, popup.x:popup.x + popup.width]
            self.p.screen.key("Escape")
            self.p._wait_closed([popup.id])
            mark = mark_of(picture, layout.MENUS[title], name)
            check(mark is not None, "%s > %s shows no mark; see %s" % (title, name, path))
            marks[name] = (float(mark[0].mean()), path)
        for name in ("Preview", "Edit Mask"):
            top, path = marks[name]
            check(top <= ROUND_TOP, "Display > %s carries a square mark (its top edge fills %.0f%% of it), "
                  "not a radio item's round one; see %s" % (name, 100 * top, path))
        top, path = marks["Right Panels"]
        check(top > ROUND_TOP, "View > Right Panels carries a round mark, not a check box; see %s" % path)

    def run(self):
        s = self.steps

        def steps():
            s.run("start", self.start, fatal=True)
            s.run("a segment being edited", self.edit_segment, needs=["start"], fatal=True)
            s.run("Bottom Panels hides the timeline whole and shows it again",
                  self.bottom_panels_menu, needs=["a segment being edited"])
            s.run("the bottom splitter dragged to the edge hides the timeline whole",
                  self.bottom_splitter, needs=["a segment being edited"])
            s.run("the window set to 300 x 200 takes its least size", self.small_window,
                  needs=["a segment being edited"])
            s.run("emptied time fields stay drawn", self.emptied_fields, needs=["a segment being edited"])
            s.run("mode items carry radio marks", self.radio_marks, needs=["a segment being edited"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "panels", lambda args, work: Panels(args.program, args.footage_tool, work).run())
