#!/usr/bin/python3
"""The waits of the shell stages that drive the editor on a virtual X display (tools/editor_layout_stage.sh,
tools/editor_session.sh), with the grabs and the polling of tools/editor_drive.py. Screens are kept as
NumPy arrays (NAME.npy) while a stage runs; `pictures` writes them as PNG at its end, or each is written
at once as PNG into the folder SCREENS_AS_PNG names.

  screen_wait.py grab NAME                   the screen as it is
  screen_wait.py still NAME [QUIET]          the screen once it held exactly still for QUIET seconds
                                             (default 1.5)
  screen_wait.py change BEFORE NAME WHAT     the screen once WHAT changed it from BEFORE and it then
                                             held still at a picture other than BEFORE
  screen_wait.py back BEFORE NAME WHAT       the screen once it shows BEFORE again, pixel for pixel, and
                                             holds still there
  screen_wait.py rows X0 Y0 X1 Y1 ROW COUNT WHAT
                                             once the list inside the box, ROW pixels a row, shows COUNT
                                             rows (WHAT names them)
  screen_wait.py pictures FOLDER OUT         every kept screen of FOLDER as OUT/NAME.png

Each wait fails (exit 1) after TIMEOUT seconds (default 90) naming what it waited for and, for `back`,
where the last screen still differs; the last screen is kept under NAME either way. A screen counts as
still only when consecutive grabs over the quiet time are the same pixels: a stage that compares whole
screens exactly must not take one while input it sent is still being handled.
"""
import glob
import os
import sys
import time

import numpy as np

import editor_drive as drive
from xwd2png import write_png

TIMEOUT = float(os.environ.get("TIMEOUT", "90"))
# The grabs of a still screen are spaced this far apart; a screen is still once it held over the quiet
# time, which is long enough for a loaded machine to have handled what was sent before the wait.
STEP = 0.25
QUIET = 1.5


def load(name):
    return np.load(name + ".npy")


def keep(name, screen):
    np.save(name + ".npy", screen)
    # Stages that check a screen as soon as it is taken have it written as PNG there at once.
    if os.environ.get("SCREENS_AS_PNG"):
        write_png(os.path.join(os.environ["SCREENS_AS_PNG"], os.path.basename(name) + ".png"), screen)


def where_differ(a, b):
    if a.shape != b.shape:
        return "sizes differ"
    d = (a != b).any(axis=2)
    ys, xs = np.nonzero(d)
    if not len(xs):
        return "no pixel differs"
    return "%d pixels differ within x %d..%d, y %d..%d" % (int(d.sum()), xs.min(), xs.max(), ys.min(), ys.max())


class Waiter:
    def __init__(self, name, what):
        self.name, self.what = name, what
        self.end = time.monotonic() + TIMEOUT
        self.last = drive.grab()

    def next(self):
        if time.monotonic() > self.end:
            keep(self.name, self.last)
            raise drive.Failure("waited %.0f s for %s" % (TIMEOUT, self.what))
        time.sleep(STEP)
        self.last = drive.grab()
        return self.last

    def still(self, quiet=QUIET):
        """Grabs until the screen held the same pixels for `quiet` seconds; returns it."""
        since = time.monotonic()
        grabs = 1
        while True:
            previous = self.last
            if not np.array_equal(self.next(), previous):
                since, grabs = time.monotonic(), 1
                continue
            grabs += 1
            if grabs >= 3 and time.monotonic() - since >= quiet:
                return self.last


def still(name, quiet=QUIET):
    w = Waiter(name, "the screen to hold still")
    keep(name, w.still(quiet))


def change(before, name, what):
    reference = load(before)
    w = Waiter(name, "%s to change the screen" % what)
    while True:
        while np.array_equal(w.last, reference):
            w.next()
        # A passing look (a hover, a quick copy drawn first) can go back to the picture before: the
        # change counts once the screen holds still at another picture.
        screen = w.still()
        if not np.array_equal(screen, reference):
            keep(name, screen)
            return


def back(before, name, what):
    reference = load(before)
    w = Waiter(name, "%s to give back the screen %s" % (what, os.path.basename(before)))
    try:
        while True:
            while not np.array_equal(w.last, reference):
                w.next()
            screen = w.still()
            if np.array_equal(screen, reference):
                keep(name, screen)
                return
    except drive.Failure as failure:
        raise drive.Failure("%s (%s)" % (failure, where_differ(reference, w.last)))


def pictures(folder, out):
    for kept in sorted(glob.glob(os.path.join(folder, "*.npy"))):
        write_png(os.path.join(out, os.path.basename(kept)[:-4] + ".png"), np.load(kept))


def main(args):
    try:
        if args[:1] == ["grab"] and len(args) == 2:
            keep(args[1], drive.grab())
        elif args[:1] == ["still"] and len(args) in (2, 3):
            still(args[1], float(args[2]) if len(args) == 3 else QUIET)
        elif args[:1] == ["change"] and len(args) == 4:
            change(*args[1:])
        elif args[:1] == ["back"] and len(args) == 4:
            back(*args[1:])
        elif args[:1] == ["rows"] and len(args) == 8:
            box, row, count = tuple(int(a) for a in args[1:5]), int(args[5]), int(args[6])
            drive.poll(lambda: drive.list_rows(drive.grab(), box, row) == count, TIMEOUT, args[7], step=STEP)
        elif args[:1] == ["pictures"] and len(args) == 3:
            pictures(args[1], args[2])
        else:
            sys.exit(__doc__)
    except drive.Failure as failure:
        print(failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
