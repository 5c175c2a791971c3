"""The test footage, written by the footage tool: an AVI of a disc moving
over a background, and beside it the truth it was made from (each frame
and the disc's shape)."""

import os
import subprocess


def truth_folder(avi):
    """The folder of the truth written with the footage `avi`."""
    return os.path.join(os.path.dirname(avi), "truth")


def write_footage(tool, work, frames, name="disc.avi"):
    """`frames` frames of footage as WORK/footage/NAME, its truth in
    WORK/footage/truth; returns the AVI's path."""
    avi = os.path.join(work, "footage", name)
    truth = truth_folder(avi)
    os.makedirs(truth, exist_ok=True)
    subprocess.run([tool, "write", avi, truth, str(frames)], check=True)
    return avi


class LibraryFrames:
    """The frames of an AVI file as the codec library's own demuxer and
    decoder give them (the footage tool's reference decode, not ours), and
    what the program's view shows measured against them."""

    def __init__(self, tool, avi, folder, width, height):
        from . import images
        from .xsession import DriverError
        os.makedirs(folder, exist_ok=True)
        out = subprocess.run([tool, "decode", avi, folder], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.split()
        if (int(out[2]), int(out[3])) != (width, height):
            raise DriverError("the test footage decodes at %sx%s" % (out[2], out[3]))
        self.width, self.height = width, height
        self.frames = [images.read_rgb(os.path.join(folder, "%03d.ppm" % i)) for i in range(int(out[1]))]

    def seen(self, program):
        """The picture the view shows at 100%; None while it shows none. Of
        a picture larger than the view, the part the view shows: its top
        and left when it does not fit, centred where it does."""
        from . import layout
        image = program.screen.screenshot()
        box = program.picture_box(self.width, self.height, image)
        if box is not None:
            return image[box.top:box.top + self.height, box.left:box.left + self.width]
        area = layout.view_image_area(program.frame(image))
        if area.width >= self.width and area.height >= self.height:
            return None
        box = layout.picture_box(image, area, border=image[area.top + 2, area.left + 2])

        def shown(got, size, room):
            return abs(got - size) <= 2 or (size > room and got >= room - 2)
        if box is None or not (shown(box.width, self.width, area.width)
                               and shown(box.height, self.height, area.height)):
            return None
        return image[box.top:box.top + min(box.height, self.height), box.left:box.left + min(box.width, self.width)]

    def nearest(self, picture):
        """The library's frame closest to `picture`, and how far it is."""
        distances = [self._distance(picture, frame) for frame in self.frames]
        best = min(range(len(self.frames)), key=lambda i: distances[i])
        return best, distances[best]

    def wait_shown(self, program, index, what, same=1.0, timeout=20):
        """Waits until the view settles on the library's frame `index`
        (within `same` of it and nearer to it than to any other); fails
        naming the frame it shows instead."""
        from .xsession import DriverError, wait_until

        def right():
            picture = self.seen(program)
            if picture is None:
                return None
            best, distance = self.nearest(picture)
            return best == index and distance <= same
        try:
            wait_until(right, timeout, interval=0.4, what="the view to show %s" % what)
        except DriverError:
            picture = self.seen(program)
            if picture is None:
                raise
            best, distance = self.nearest(picture)
            raise DriverError("%s shows the library's frame %d (%.1f off it; %.1f off frame %d)"
                              % (what, best, distance, self._distance(picture, self.frames[index]), index))

    @staticmethod
    def _distance(picture, frame):
        """How far `picture` is from the top left of `frame` it shows."""
        from . import images
        return images.mean_difference(picture, frame[:picture.shape[0], :picture.shape[1]])
