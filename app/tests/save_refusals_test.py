#!/usr/bin/python3
"""Saving a project where it must not go, as a user meets it, driven from
outside the process with synthesised X input on a display of its own:

a new project on clip.avi; File > Save As... answered in the window
system's file chooser with clip.avi itself, the chooser's question whether
to replace it answered yes: the error box names clip.avi, the footage stays
as it was and the title still reads "(Untitled) *". Save As onto a project
file of mode 0444, the replace question answered yes: the error box gives
the system's "Permission denied" and the old file stays, bytes and mode.
Saved elsewhere, made read-only and edited, the project's File > Save is
refused the same way. The program is closed through its close button with
exit status 0, no toolkit complaint and no crash report.

The administrator may write over any file whatever its permissions say,
so when the test runs as root the program runs without that right, as
the cache settings test runs it.

Usage: save_refusals_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import hashlib
import os
import re
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cache_settings_test import program_command  # noqa: E402
from driver.footage import write_footage  # noqa: E402
from driver.program import Program  # noqa: E402
from driver.steps import Steps, check, run_steps, test_main  # noqa: E402
from driver.xsession import wait_until  # noqa: E402

CHOOSER = "Save Project As"
UNTITLED = "(Untitled) * - Tavelo"
READ_ONLY = stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH
FOOTAGE_REPORT = ("Error while saving project:\nCannot write project file '%s': the project reads it as "
                  "footage. Please choose another file name.")
DENIED_REPORT = "Error while saving project:\ncannot write %s: Permission denied."


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class Flow:
    def __init__(self, program, tool, work):
        self.clip = write_footage(tool, work, 6, "clip.avi")
        self.clip_digest = digest(self.clip)
        self.projects = os.path.join(work, "projects")
        os.makedirs(self.projects, exist_ok=True)
        self.p = Program(program_command(program, work), os.path.join(work, "session"),
                         artifacts=os.path.join(work, "shots"))
        self.steps = Steps(recover=self.p.recover)

    def save_as_replacing(self, path, name):
        """File > Save As... answered with `path`, an existing file: the
        chooser's question whether to replace it answered yes."""
        self.p.choose("File", "Save As...")
        self.p.replace_in_chooser(CHOOSER, path, name)

    def error_box(self, name, expected, title):
        """The error box that comes next reads `expected`; the window's
        title reads `title` while it is shown and after it is answered."""
        box = self.p.wait_dialog(15, "the error box")
        time.sleep(0.5)
        _, shot = self.p.shot(name)
        shown = self.p.title()
        text = self.p.message_text(box)
        self.p.answer_dialog("Return", what="the error box")
        check(text == expected, "the error box reads %r, not %r; see %s" % (text, expected, shot))
        check(shown == title, "the title reads %r while the error is shown, not %r" % (shown, title))
        time.sleep(0.5)
        check(self.p.title() == title, "the title reads %r after the error, not %r" % (self.p.title(), title))

    def write_protected(self, name):
        """A project file of mode 0444; answers its path and digest."""
        path = os.path.join(self.projects, name + ".tvp")
        with open(path, "w") as f:
            f.write("<?xml version=\"1.0\" ?>\n<Tavelo CurrentFrame=\"0\">\n"
                    "  <Footage type=\"avi\" path=\"../footage/clip.avi\"/>\n</Tavelo>\n")
        os.chmod(path, READ_ONLY)
        return path, digest(path)

    # Steps ------------------------------------------------------------------

    def start(self):
        self.p.start()
        self.p.wait_title("Tavelo")

    def new_project(self):
        self.p.new_project(self.clip)

    def footage_refused(self):
        self.save_as_replacing(self.clip, "footage")
        self.error_box("footage-refused", FOOTAGE_REPORT % self.clip, UNTITLED)
        check(digest(self.clip) == self.clip_digest, "the footage %s was written over" % self.clip)
        self.p.shot("after-footage-refusal")

    def write_protected_refused(self):
        path, before = self.write_protected("locked")
        self.save_as_replacing(path, "locked")
        self.error_box("locked-refused", DENIED_REPORT % path, UNTITLED)
        check(digest(path) == before, "the write-protected project %s was replaced" % path)
        check(mode(path) == READ_ONLY, "the write-protected project has mode %o" % mode(path))

    def save_refused(self):
        path = os.path.join(self.projects, "cut.tvp")
        self.p.choose("File", "Save As...")
        self.p.answer_file_chooser(CHOOSER, path)
        self.p.wait_title("cut - Tavelo")
        os.chmod(path, READ_ONLY)
        before = digest(path)
        self.p.choose("Segment", "New Segment")
        self.p.wait_title("cut * - Tavelo")
        self.p.choose("File", "Save")
        self.error_box("save-refused", DENIED_REPORT % path, "cut * - Tavelo")
        check(digest(path) == before, "the write-protected project %s was replaced" % path)
        check(mode(path) == READ_ONLY, "the write-protected project has mode %o" % mode(path))
        check(digest(self.clip) == self.clip_digest, "the footage %s was written over" % self.clip)

    def quit(self):
        self.p.quit(timeout=60)

    def run(self):
        s = self.steps

        def steps():
            s.run("start", self.start, fatal=True)
            s.run("new project", self.new_project, needs=["start"])
            s.run("Save As onto the footage is refused", self.footage_refused, needs=["new project"])
            s.run("Save As onto a write-protected project is refused", self.write_protected_refused,
                  needs=["new project"])
            s.run("Save of a write-protected project is refused", self.save_refused, needs=["new project"])
            s.run("quit through the close button", self.quit, needs=["start"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "save-refusals",
              lambda args, work: Flow(os.path.abspath(args.program), args.footage_tool, work).run())
