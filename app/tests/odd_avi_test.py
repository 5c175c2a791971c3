#!/usr/bin/python3
"""AVI files that other programs write in ways of their own, as a user meets
them, driven from outside the process with synthesised X input on a
display of its own. Each is written by ffmpeg at 320 x 240:

  every_key.avi  H.264 with three bidirectional pictures in a row and one
                 key picture, whose index marks every sample key;
  palettes.avi   8-bit palettised pictures, each with its own palette given
                 by a palette change before it;
  hevc.avi       HEVC tagged "HEVC", as recorders tag it;
  type1_dv.avi   a MiniDV capture as dvgrab writes it at 720 x 576: type-1
                 DV, one 'iavs' stream of whole DV frames with the sound
                 inside them;
  copied.avi     H.264 with three bidirectional pictures in a row, copied
                 from MP4 into AVI: 50 samples a second for 25 pictures, an
                 empty sample after each picture, so that each picture is
                 shown on two frames, the last ones too.

For each, in a session of its own: File > New Project... on it, Time > Go
to Frame... to a frame in the middle (of copied.avi, near its end), then
to an earlier one, then Ctrl+Right a few frames (of copied.avi, to its
last): each view shows that frame as the codec library's own decode of the
whole file gives it, never black, never a neighbour.
dvgrab (a Debian package) makes the DV capture from ffmpeg's raw DV, as it
would from a camera.

Usage: odd_avi_test.py PROGRAM FOOTAGE_TOOL [--work FOLDER]
Screenshots of every step go to FOLDER/shots (default: a temporary
folder, removed when the test passes).
"""

import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver.footage import LibraryFrames  # noqa: E402
from driver.program import Program  # noqa: E402
from driver.steps import Steps, run_steps, test_main  # noqa: E402
from driver.xsession import DriverError, wait_until  # noqa: E402

WIDTH, HEIGHT = 320, 240
SOURCE = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
          "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT)]
# The view draws a frame at 100% within this mean difference of the codec
# library's decode; neighbouring frames of the moving picture differ by 4
# or more.
SAME = 1.0
STEPS_RIGHT = 4


def mark_every_sample_key(path):
    """Sets the key flag on every video entry of the file's idx1 index."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        at = 12
        while at + 8 <= len(data) and data[at:at + 4] != b"idx1":
            at += 8 + (struct.unpack_from("<I", data, at + 4)[0] + 1) // 2 * 2
        if at + 8 > len(data):
            raise DriverError("ffmpeg wrote %s without an idx1 index" % path)
        size = struct.unpack_from("<I", data, at + 4)[0]
        for entry in range(at + 8, at + 8 + size, 16):
            if data[entry:entry + 4] == b"00dc":
                data[entry + 4] |= 0x10
        f.seek(0)
        f.write(data)


def every_key(path, frames):
    ffmpeg(path, frames, "-c:v", "libx264", "-bf", "3", "-g", "250")
    mark_every_sample_key(path)


def palettes(path, frames):
    ffmpeg(path, frames, "-vf", "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1",
           "-c:v", "rawvideo", "-pix_fmt", "pal8")


def hevc(path, frames):
    ffmpeg(path, frames, "-c:v", "libx265", "-tag:v", "HEVC", "-x265-params", "log-level=error")


def type1_dv(path, frames):
    dv = path[:-len(".avi")] + ".dv"
    run(SOURCE[:-1] + ["testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-frames:v",
                       str(frames), "-ac", "2", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                       "-shortest", "-f", "dv", dv])
    base = path[:-len(".avi")] + "_"
    # dvgrab reads the file as a camera's stream and, on a busy machine,
    # sometimes loses frames as it would from a camera, or never ends: a
    # capture that keeps too few is made again. It numbers a capture past
    # those already there, so one a stopped run left goes first.
    for _ in range(10):
        if os.path.exists(base + "001.avi"):
            os.remove(base + "001.avi")
        try:
            run(["dvgrab", "-input", dv, "-format", "dv1", "-size", "0", base], timeout=20)
        except subprocess.TimeoutExpired:
            continue
        os.replace(base + "001.avi", path)
        if os.path.getsize(path) > KEPT["type1_dv"] * 144000:
            return
    raise DriverError("dvgrab keeps fewer than %d frames of %s" % (KEPT["type1_dv"], dv))


def copied(path, frames):
    mp4 = path[:-len(".avi")] + ".mp4"
    ffmpeg(mp4, frames, "-c:v", "libx264", "-bf", "3", "-g", "50")
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", mp4, "-c", "copy", path])


def ffmpeg(path, frames, *options):
    run(SOURCE + ["-frames:v", str(frames)] + list(options) + [path])


def run(command, timeout=None):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
    if done.returncode != 0:
        raise DriverError("%s could not write %s: %s" % (command[0], command[-1], done.stdout.strip()))


# name, how it is written, frames, the frame in the middle, the earlier one
FILES = (("every_key", every_key, 100, 50, 20),
         ("palettes", palettes, 60, 30, 10),
         ("hevc", hevc, 100, 50, 20),
         ("type1_dv", type1_dv, 60, 30, 10),
         ("copied", copied, 100, 197, 195))
# The picture size of files not written at WIDTH x HEIGHT.
SIZES = {"type1_dv": (720, 576)}
# Files whose writer keeps fewer frames than it is given (dvgrab, of the
# DV frames ffmpeg writes): they hold at least this many.
KEPT = {"type1_dv": 36}
# Files whose frames show the library's pictures otherwise than one each:
# the library's picture a frame shows.
PICTURE_OF_FRAME = {"copied": lambda frame: frame // 2}


class Flow:
    def __init__(self, program, tool, work):
        self.tool = tool
        self.folder = os.path.join(work, "footage")
        os.makedirs(self.folder, exist_ok=True)
        self.avi = {}
        self.library = {}
        self.p = Program(program, os.path.join(work, "session"), artifacts=os.path.join(work, "shots"))
        self.steps = Steps(recover=self.p.close_dialogs)

    # Steps ------------------------------------------------------------------

    def make(self, name, write, frames):
        """The file written, and decoded whole by the codec library."""
        avi = os.path.join(self.folder, name + ".avi")
        write(avi, frames)
        width, height = SIZES.get(name, (WIDTH, HEIGHT))
        try:
            library = LibraryFrames(self.tool, avi, os.path.join(self.folder, name), width, height)
        except subprocess.CalledProcessError as e:
            raise DriverError("the codec library's decode of %s fails (status %d)" % (avi, e.returncode))
        if len(library.frames) != frames and not KEPT.get(name, frames + 1) <= len(library.frames) <= frames:
            raise DriverError("the codec library decodes %s as %d frames, not %d"
                              % (avi, len(library.frames), frames))
        self.avi[name], self.library[name] = avi, library

    def fresh_session(self):
        """The program ended (the unsaved project's question answered No)
        and started again, so that each file opens as it does first."""
        if self.p.alive():
            self.p.quit(timeout=60)
        self.p.launch()
        self.p.wait_title("Tavelo")

    def new_project(self, name):
        """File > New Project...: the project, or the message that refuses
        the file (read off its box)."""
        self.p.choose("File", "New Project...")
        self.p.answer_file_chooser("Open Footage", self.avi[name])
        opened = "(Untitled) * - Tavelo"
        wait_until(lambda: self.p.title() == opened or self.p.dialogs(), 30,
                   what="the new project or a message")
        time.sleep(1)
        if self.p.title() != opened and self.p.dialogs():
            self.p.shot(name + "-message")
            raise DriverError("New Project on %s shows the message %r"
                              % (self.avi[name], self.p.message_text(self.p.dialogs()[-1])))
        self.p.wait_title(opened)
        wait_until(lambda: self.library[name].seen(self.p) is not None, 20, interval=0.5,
                   what="a frame at 100% in the view")

    def shown(self, name, index, what, shot):
        picture = PICTURE_OF_FRAME.get(name, lambda frame: frame)(index)
        try:
            self.library[name].wait_shown(self.p, picture, "%s on %s" % (what, name), SAME, timeout=10)
        finally:
            self.p.shot("%s-%s" % (name, shot))

    def go_to(self, name, index):
        self.p.go_to_frame(index)
        self.shown(name, index, "Go to Frame %d" % index, "frame-%d" % index)

    def next_frames(self, name, first):
        for index in range(first + 1, first + 1 + STEPS_RIGHT):
            self.p.screen.focus(self.p.main_window())
            self.p.screen.key("ctrl+Right")
            self.shown(name, index, "Ctrl+Right to frame %d" % index, "next-%d" % index)

    def run(self):
        s = self.steps

        def steps():
            s.run("start", lambda: (self.p.start(), self.p.wait_title("Tavelo")), fatal=True)
            for number, (name, write, frames, middle, earlier) in enumerate(FILES):
                made = "write %s.avi and decode it with the codec library" % name
                opened = "File > New Project... on %s.avi" % name
                s.run(made, lambda: self.make(name, write, frames))
                if number > 0:
                    s.run("a fresh session for %s.avi" % name, self.fresh_session, fatal=True)
                s.run(opened, lambda: self.new_project(name), needs=["start", made])
                s.run("Go to Frame %d on %s.avi" % (middle, name), lambda: self.go_to(name, middle),
                      needs=[opened])
                s.run("Go to Frame %d on %s.avi (back)" % (earlier, name), lambda: self.go_to(name, earlier),
                      needs=[opened])
                s.run("Ctrl+Right from frame %d on %s.avi" % (earlier, name),
                      lambda: self.next_frames(name, earlier), needs=[opened])
            s.run("quit", lambda: self.p.quit(timeout=60), needs=["start"])

        return run_steps(s, self.p, steps)


if __name__ == "__main__":
    test_main(__doc__, "odd-avi", lambda args, work: Flow(args.program, args.footage_tool, work).run())
