#!/usr/bin/python3
"""Rendering as a user meets it when a name is refused, driven from outside
the process: a project on an AVI footage, the rendering settings set to
an AVI coder, File > Render... answered in the window system's file
chooser with the footage's own file (the chooser's question whether to
replace it answered yes); the program refuses it with its message and
shows the chooser again holding the refused name (taken as it stands,
it is refused again); another name is then rendered, and the footage
stays as it was. With field rendering on ("Upper First"), a work area of
one frame is refused with a message before any chooser is shown and
nothing is written; one of two frames renders an AVI of one frame.

Usage: render_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import hashlib
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver import layout  # noqa: E402
from driver.steps import check, run_steps, test_main  # noqa: E402
from driver.xsession import wait_until  # noqa: E402
from user_flow_test import FRAMES, HEIGHT, WIDTH, Flow  # noqa: E402

RENDER_TITLE = "Render to"
FIELDS_REFUSAL = ("Field rendering needs at least two frames in the work area: it makes one frame of each two. "
                  "Please widen the work area or turn field rendering off in Rendering Settings dialog.")
# The arrow of the "Field Render:" list, as a fraction of the dialog's size.
RENDER_SETTINGS_FIELD = (0.881, 0.328)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class RenderFlow(Flow):
    def __init__(self, program, tool, work):
        super().__init__(program, tool, work)
        self.footage_digest = digest(self.footage.path)

    def chooser(self, timeout=15):
        return self.p.screen.wait_window(re.escape(RENDER_TITLE), timeout)

    def replace_and_refuse(self, typed, name):
        """In the shown render chooser: the path typed (or, without one, the
        name the chooser holds taken as it stands), the chooser's question
        whether to replace the existing file answered yes, and the
        program's refusal read and dismissed."""
        self.p.replace_in_chooser(RENDER_TITLE, typed, name)
        refusal = self.p.wait_dialog(15, "the refusal of %s" % name)
        time.sleep(0.5)
        image, path = self.p.shot(name + "-refused")
        check(not refusal.title.startswith(RENDER_TITLE),
              "the chooser is shown again without a message; see %s" % path)
        self.p.screen.focus(refusal)
        self.p.screen.key("Return")
        wait_until(lambda: refusal.id not in [w.id for w in self.p.dialogs()], 10, what="the message to close")

    def refused_name_asked_again(self):
        self.p.choose("File", "Render...")
        self.replace_and_refuse(self.footage.path, "footage")
        # The chooser is back; it holds the refused name, so taking it as it
        # stands meets the same question and the same refusal.
        self.chooser()
        time.sleep(0.5)
        self.p.shot("chooser-again")
        self.replace_and_refuse(None, "held-name")
        self.chooser()
        check(digest(self.footage.path) == self.footage_digest, "the footage was written over")

    def other_name_renders(self):
        path = os.path.join(self.out, "render.avi")
        self.p.answer_file_chooser(RENDER_TITLE, path, timeout=15)
        self.wait_jobs_done("Rendering...")
        wait_until(lambda: os.path.exists(path), 30, what="the rendered file")
        count, width, height, _ = self.footage.decode(path, os.path.join(self.work, "decoded"))
        check((count, width, height) == (FRAMES, WIDTH, HEIGHT),
              "the rendered AVI holds %d frames of %dx%d, not %d of %dx%d"
              % (count, width, height, FRAMES, WIDTH, HEIGHT))
        check(digest(self.footage.path) == self.footage_digest, "the footage was written over")
        self.p.shot("rendered")

    def field_rendering(self):
        """Preferences > Rendering...: "Field Render:" set to "Upper First"."""
        def choose(dialog):
            fx, fy = layout.dialog_point(dialog, RENDER_SETTINGS_FIELD)
            self.p.choose_in_list(fx, fy, 1)
            time.sleep(0.3)
            self.p.shot("rendering-settings-fields")

        self.in_render_settings(choose)

    def one_frame_refused(self):
        """The work area ended at frame 0: Render... tells why it cannot
        render, and no chooser follows."""
        self.p.go_to_frame(0)
        self.p.choose("Timeline", "End Work Area")
        before = set(os.listdir(self.out))
        self.p.choose("File", "Render...")
        message = self.p.wait_dialog(15, "the refusal of field rendering of one frame")
        time.sleep(0.5)
        image, path = self.p.shot("one-field-frame-refused")
        check(not message.title.startswith(RENDER_TITLE),
              "the render chooser is shown in place of a message; see %s" % path)
        text = self.p.message_text(message)
        check(text.strip() == FIELDS_REFUSAL, "the message reads %r; see %s" % (text, path))
        self.p.screen.focus(message)
        self.p.screen.key("Return")
        wait_until(lambda: message.id not in [w.id for w in self.p.dialogs()], 10, what="the message to close")
        time.sleep(1)
        check(not self.p.dialogs(), "a window follows the message: %s" % [w.title for w in self.p.dialogs()])
        check(set(os.listdir(self.out)) == before, "files were written: %s" % (set(os.listdir(self.out)) - before))

    def two_frames_render_one(self):
        """The work area ended at frame 1: the two frames make one."""
        self.p.go_to_frame(1)
        self.p.choose("Timeline", "End Work Area")
        path = os.path.join(self.out, "fields.avi")
        self.p.choose("File", "Render...")
        self.p.answer_file_chooser(RENDER_TITLE, path, timeout=15)
        self.wait_jobs_done("Rendering...")
        wait_until(lambda: os.path.exists(path), 30, what="the rendered file")
        count, width, height, _ = self.footage.decode(path, os.path.join(self.work, "decoded-fields"))
        check((count, width, height) == (1, WIDTH, HEIGHT),
              "the field-rendered AVI holds %d frames of %dx%d, not 1 of %dx%d"
              % (count, width, height, WIDTH, HEIGHT))
        self.p.shot("fields-rendered")

    def run(self):
        s = self.steps

        def steps():
            s.run("start", self.start, fatal=True)
            s.run("new project", self.new_project, needs=["start"])
            s.run("rendering settings", self.render_settings, needs=["new project"])
            s.run("the footage's name is refused and asked again", self.refused_name_asked_again,
                  needs=["rendering settings"])
            s.run("another name renders", self.other_name_renders,
                  needs=["the footage's name is refused and asked again"])
            s.run("field rendering", self.field_rendering, needs=["another name renders"])
            s.run("field rendering of one frame is refused", self.one_frame_refused, needs=["field rendering"])
            s.run("field rendering of two frames writes one", self.two_frames_render_one,
                  needs=["field rendering of one frame is refused"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "render", lambda args, work: RenderFlow(args.program, args.footage_tool, work).run())
