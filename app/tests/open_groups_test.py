#!/usr/bin/python3
"""HEVC with open groups of pictures (a random access point every 50
frames, as x265 writes them by default, tagged "HEVC"), as a user meets it,
driven from outside the process with synthesised X input on a display of
its own. Decoding from a random access point leaves out the pictures shown
before it that refer to the group before: no frame may move for that.

File > New Project... on the file; Time > Go to Frame... to 60, 52, 97
and 50: each view shows that frame as the codec library's own decode of
the whole file gives it. Then, the rendering settings set to an AVI file
of the first coder, File > Render...: every rendered frame is the library's
frame of its number, though the render follows jumps the view made.

Usage: open_groups_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver.footage import LibraryFrames  # noqa: E402
from driver.steps import check, run_steps, test_main  # noqa: E402
from driver.xsession import wait_until  # noqa: E402
from odd_avi_test import Flow, ffmpeg  # noqa: E402
from user_flow_test import Flow as UserFlow  # noqa: E402

FRAMES = 120
JUMPS = (60, 52, 97, 50)
# A rendered frame is its own library frame within this mean difference
# (the coder keeps it exactly but for the colour conversion), and nearer to
# it than to any other.
RENDERED_SAME = 2.0


def open_groups(path, frames):
    ffmpeg(path, frames, "-c:v", "libx265", "-tag:v", "HEVC", "-x265-params", "keyint=50:log-level=error")


class OpenGroupsFlow(Flow):
    def __init__(self, program, tool, work):
        super().__init__(program, tool, work)
        self.work = work

    # The rendering settings as the user flow sets them.
    render_settings = UserFlow.render_settings
    in_render_settings = UserFlow.in_render_settings
    save_through = UserFlow.save_through
    wait_jobs_done = UserFlow.wait_jobs_done

    def render(self):
        path = os.path.join(self.folder, "render.avi")
        self.save_through("File", "Render...", "Render to", path)
        self.wait_jobs_done("Rendering...")
        wait_until(lambda: os.path.exists(path), 30, what="the rendered file")
        rendered = LibraryFrames(self.tool, path, os.path.join(self.folder, "rendered"), 320, 240)
        library = self.library["open_groups"]
        check(len(rendered.frames) == FRAMES, "the render holds %d frames, not %d"
              % (len(rendered.frames), FRAMES))
        wrong = []
        for i, frame in enumerate(rendered.frames):
            best, distance = library.nearest(frame)
            if best != i or distance > RENDERED_SAME:
                wrong.append("%d shows %d (%.1f off)" % (i, best, distance))
        check(not wrong, "rendered frames that are not their own: " + ", ".join(wrong[:12]))

    def run(self):
        s = self.steps

        def steps():
            s.run("start", lambda: (self.p.start(), self.p.wait_title("Tavelo")), fatal=True)
            made = "write open_groups.avi and decode it with the codec library"
            opened = "File > New Project... on open_groups.avi"
            s.run(made, lambda: self.make("open_groups", open_groups, FRAMES), fatal=True)
            s.run(opened, lambda: self.new_project("open_groups"), needs=["start", made], fatal=True)
            for index in JUMPS:
                s.run("Go to Frame %d" % index, lambda index=index: self.go_to("open_groups", index),
                      needs=[opened])
            s.run("rendering settings", self.render_settings, needs=[opened])
            s.run("File > Render... after the jumps", self.render, needs=["rendering settings"])
            s.run("quit", lambda: self.p.quit(timeout=60), needs=["start"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "open-groups",
              lambda args, work: OpenGroupsFlow(args.program, args.footage_tool, work).run())
