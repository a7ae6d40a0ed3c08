#!/usr/bin/python3
"""The editor's scenarios: the real `Lumiderma` driven on a virtual X display through the X test
extension, one scenario per user feature, each asserting on files, settings and screen pixels and
keeping its screenshots in a folder of its own.

  tools/display_stage.sh /usr/bin/python3 tools/editor_scenarios.py [--out folder] [--one-display]
      [--wm openbox|xfwm4|kwin|icewm] [name ...]

The CTest entry `editor_scenarios` runs them all. Names (or EDITOR_SCENARIO, names separated by
commas) run only those scenarios. A scenario marked known-broken in the table is reported as skipped
with its reason and does not fail the run; EDITOR_SCENARIOS_BROKEN=1 runs those too. Each scenario
starts the editor with a fresh data folder (XDG_DATA_HOME in a temporary folder) unless it tests a
restart. Every second scenario runs at the same time on a virtual display of its own (Xvfb, started
here) unless --one-display is given or fewer than four run. BUILD_DIR (default build) names the
build. Exits 0 when every scenario run passed, 1 when one failed, 77 (skipped) when xdotool or xwd is
missing or every chosen scenario was skipped. --wm (or EDITOR_WM) starts a window manager on each display
first, as every desktop has one (skipped, 77, when it is not installed); the scenarios of the window
manager's own doings (moves, maximising, restarting maximised) run only then. Under openbox the editor's
main window has no frame unless a scenario asks for one, so that maximised it fills the screen and the
screen points below hold; xfwm4 leaves maximised windows without a frame and title, unless a scenario asks
for them. kwin frames every window, maximised ones too: only the scenarios that place their points from the
window's place (the small screen's, Alt held across Alt+F4) run under it; icewm runs the restart maximised.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import xml.etree.ElementTree as ElementTree

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_drive as drive  # noqa: E402
from editor_drive import Failure, click, drag, key, type_text, wheel  # noqa: E402
from editor_session_check import fine_energy, tiff_bits  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTDATA = os.path.join(ROOT, "testdata")
PHOTO = "grace_hopper.jpg"

# Screen points of the editor's layout on the 1280 x 800 display (its window fills the screen).
FACE = (540, 230, 700, 400)
DISPLAY_AREA = (270, 97, 966, 622)
HISTORY = (36, 426, 263, 660)
HISTORY_ROW = 20
TOOLBAR_UNDO, TOOLBAR_REDO, TOOLBAR_HELP = (165, 75), (196, 75), (228, 75)
MENU_EDIT, MENU_UNDO, MENU_REDO = (80, 10), (100, 35), (100, 58)
VIEW_SINGLE, VIEW_SIDE, VIEW_STACKED = (289, 643), (326, 643), (363, 643)
ZOOM_FIT, ZOOM_ONE = (764, 643), (832, 643)
SNAPSHOT_ADD = (256, 366)
# The first two rows of the snapshot list, and a point of the first.
SNAPSHOT_ROWS = [(36, 385, 250, 403), (36, 405, 250, 421)]
SNAPSHOT_ROW_POINT = (120, 394)
BROWSER = (16, 690, 1262, 768)
# The photo browser's tiles, after the Up tile: the folder's photos in name order.
BROWSER_TILE_Y, BROWSER_TILE_X0, BROWSER_TILE_STEP = 720, 133, 77
BROWSER_FIRST_THUMB = (112, 698, 156, 742)
# The command icons of the hovered tile, from its centre: rename, delete, rotate left and right.
TILE_ICON_Y, TILE_RENAME, TILE_DELETE, TILE_ROTATE_LEFT, TILE_ROTATE_RIGHT = 703, -27, -11, 11, 28
# Sliders: (label, knob's screen point at the photo's start, the slider's track from x0 to x1, y).
SLIDERS = {
    "skin details amount": ((1074, 577), (1074, 1193)),
    "skin mask tolerance": ((1109, 376), (1074, 1193)),
    # With the right column scrolled down by ten wheel notches.
    "even skin tone amount": ((1074, 394), (1074, 1193)),
    "skin tone saturation": ((1133, 616), (1074, 1193)),
}
# The values beside the sliders: even skin tone's amount and saturation with the column scrolled.
EVEN_TONE_VALUE = (1203, 386, 1240, 402)
SATURATION_VALUE = (1203, 608, 1240, 624)
DETAILS_VALUE = (1203, 569, 1240, 586)
# Where the wheel scrolls the right column (over a slider's label, which takes no wheel).
COLUMN_WHEEL = (1110, 420)
PHOTO_AREA = (401, 105, 834, 612)
# The skin-mask tolerance's value beside its slider.
TOLERANCE_VALUE = (1203, 368, 1240, 385)
MASK_NONE, MASK_BLACK = (1096, 176), (1128, 176)
PRESETS_BOX, PRESET_CREATE = (1068, 111), (1175, 111)
# The drop-down's first preset (its list is aligned to the box's right edge).
PRESET_FIRST_ITEM = (1113, 138)
# The presets manage dialog (Ctrl+P), centred on the window.
MANAGE_FIRST_ROW, MANAGE_RENAME, MANAGE_DELETE = (597, 317), (742, 294), (742, 321)
MANAGE_EXPORT, MANAGE_IMPORT = (742, 406), (742, 433)
# A one-line message box, centred on the window; the one that says no web site is configured.
MESSAGE_BOX = (426, 357, 855, 444)
NO_WEB_SITE_BOX = (393, 357, 887, 444)
# The navigator's overview of the photo, and the skin-mask section's three picker buttons.
NAVIGATOR = (63, 137, 236, 337)
PICKER_BUTTONS = (980, 220, 1004, 298)
PICKERS = {"pick": (992, 232), "add": (992, 259), "subtract": (992, 286)}
SKIN_RANGE = (1008, 221, 1237, 338)
REFINE = (1036, 491)
# The refine panel that replaces the skin-mask section, and the flag at the photo's top left.
REFINE_ERASER, REFINE_APPLY, REFINE_CANCEL = (1145, 207), (1161, 368), (1216, 368)
REFINE_SIZE_VALUE = (1195, 220, 1240, 236)
FLAG = (405, 130, 540, 190)
TOOLBAR_BATCH = (354, 74)
# The Batch item at the top of a browser tile's menu opened at the first tile.
TILE_MENU_BATCH = (187, 618)
# The batch dialog, centred on the main window.
BATCH_ADD_FILES, BATCH_LIST = (581, 94), (430, 112, 1162, 714)
BATCH_OUTPUT, BATCH_SHOW_OUTPUT, BATCH_START = (223, 514), (129, 672), (188, 732)
BATCH_SOURCE_FOLDER, BATCH_EXISTS, BATCH_OVERWRITE = (129, 541), (263, 620), (156, 676)
# The open-file dialog over the batch dialog: its list's first row, the row pitch and Open.
FILE_LIST_FIRST, FILE_LIST_ROW, FILE_OPEN = (420, 309), 19, (781, 571)
# The batch's end-of-run summary over the photo list, and a part of the list beside it.
BATCH_SUMMARY, BATCH_SUMMARY_SPARE = (430, 360, 910, 440), (430, 460, 1160, 700)
RIGHT_COLUMN = (975, 130, 1245, 655)
# The No button of the unsaved-changes question, centred on the window.
QUESTION_NO = (640, 424)
# The toolbar's plug-in button and its install dialog, centred on the window: the whole dialog, the
# shortcut check box and the line below Install that says why it is off.
TOOLBAR_PLUGIN = (293, 75)
INSTALL_TITLE = "^Install Photoshop Plug-ins$"
INSTALL_DIALOG, INSTALL_NOTE = (405, 320, 875, 480), (405, 445, 875, 472)
INSTALL_SHORTCUT, INSTALL_SHORTCUT_BOX = (418, 406), (410, 398, 428, 415)
INSTALL_FOLDER, INSTALL_BUTTON = (412, 372, 783, 393), (642, 418, 869, 442)


class Scenario:
    """What a scenario has: its folders, its editor, its screenshots."""

    def __init__(self, name, out, program, work):
        self.name = name
        self.work = work
        self.program = program
        self.shots = drive.Shots(os.path.join(out, name))
        self.data = os.path.join(work, "data")
        self.run = os.path.join(work, "run")
        os.makedirs(self.run, mode=0o700)
        self.editors = []

    def editor(self):
        """An editor on this scenario's data folder (a second one is a restart)."""
        e = drive.Editor(self.program, self.data, self.run, os.path.join(self.shots.folder, "editor.log"))
        self.editors.append(e)
        return e

    def photo(self, name=PHOTO, saved_as=None, folder="photos"):
        """A copy of a test photo in a folder of the scenario's (named `saved_as` when given)."""
        folder = os.path.join(self.work, folder)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, saved_as or name)
        if not os.path.exists(path):
            shutil.copy(os.path.join(TESTDATA, name), path)
        return path

    def settings(self, text):
        """Seeds settings.xml with the elements `text` before the first start."""
        os.makedirs(os.path.join(self.data, "Lumiderma"), exist_ok=True)
        with open(os.path.join(self.data, "Lumiderma", "settings.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8" ?>\n<settings>%s</settings>\n' % text)

    def setting(self, name):
        """The text of a top-level element of settings.xml (None when absent)."""
        root = ElementTree.parse(os.path.join(self.data, "Lumiderma", "settings.xml")).getroot()
        element = root.find(name)
        return None if element is None else (element.text or "")

    def open(self, path=None):
        """Starts an editor on a photo and waits until the photo is shown and analysed."""
        path = path or self.photo()
        e = self.editor()
        e.start(path, title=re.escape(os.path.basename(path)))
        screen = wait_rows(1, what="the Open row of the history")
        # The whole window held still, not only the photo: the right column's controls are painted a moment
        # after the photo on a loaded machine, and scenarios compare later screens with this one.
        return e, self.shots.take("opened", drive.wait_still(None, 60) if screen is not None else None)

    def close(self):
        for e in self.editors:
            e.kill()


def xdo_shift_click(x, y):
    """Clicks at a point with Shift held."""
    drive.space_press(x, y, 1)
    drive.xdo("mousemove", "--sync", x, y, "keydown", "shift", "click", 1, "keyup", "shift")
    drive.pressed(x, y, 1)


def check(condition, message):
    if not condition:
        raise Failure(message)


def history_rows(screen, origin=(0, 0)):
    """How many rows the history list shows (of a window whose top left is at `origin`)."""
    x, y = origin
    return drive.list_rows(screen, (HISTORY[0] + x, HISTORY[1] + y, HISTORY[2] + x, HISTORY[3] + y), HISTORY_ROW)


def wait_rows(count, timeout=60, what=None, origin=(0, 0)):
    """Waits until the history shows `count` rows; returns the screen."""
    found = [None]

    def shown():
        screen = drive.grab()
        found[0] = screen
        return history_rows(screen, origin) == count

    drive.poll(shown, timeout, what or "%d history rows" % count, step=0.2)
    return found[0]


def rows_now():
    return history_rows(drive.grab())


def step(s, what, action, box=FACE, rows=None, timeout=30, settled=None):
    """Does an action, waits until the picture inside box changes (and the history shows `rows` rows,
    when given) and, where `settled` names another box, until that one holds still too (a slider's value
    shows before the render that follows it), and keeps a screenshot."""
    before = drive.grab()
    action()
    screen = drive.wait_change(before, box, timeout, "%s to change the picture" % what)
    if rows is not None:
        screen = wait_rows(rows, timeout, "%s: %d history rows" % (what, rows))
        screen = drive.wait_still(box, timeout)
    if settled is not None:
        screen = drive.wait_still(settled, timeout)
    return s.shots.take(what.replace(" ", "-"), screen)


def same(a, b, box, message):
    d = drive.difference(a, b, box)
    check(d < 0.5, "%s (mean difference %.2f levels)" % (message, d))


def wait_same(screen, reference, box, timeout):
    """The screen once the picture inside box shows what it shows in `reference` (the last grab when it
    does not within `timeout` seconds, for the caller's check to report)."""
    last = [screen]

    def alike():
        if drive.difference(last[0], reference, box) < 0.5:
            return True
        time.sleep(0.3)
        last[0] = drive.grab()
        return False

    try:
        drive.poll(alike, timeout, "the picture to come back")
    except Failure:
        pass
    return last[0]


def wait_thumbnail(reference, box, timeout, message):
    """Waits until the thumbnail inside box shows the picture it shows in `reference` (a folder's
    thumbnails come in after the window is painted, and a screen can hold still while they are still
    being made); returns the screen, and fails with `message` when it never does. The thumbnail of a
    photo made while the photo was open and the one read back from the cache after a restart may be
    resampled from different sources, so the pictures are compared in means of 8 x 8 blocks: the same
    photo's two forms differ there by 2-3 levels, another photo or an empty tile by over 40."""
    last = [None, 0.0]

    def alike_now():
        last[0] = drive.grab()
        last[1] = float(np.abs(coarse(last[0], box, 8) - coarse(reference, box, 8)).mean())
        return last[1] < 8

    try:
        drive.poll(alike_now, timeout, message, step=0.3)
    except Failure:
        pass
    check(last[1] < 8, "%s (mean difference of 8 x 8 blocks %.2f levels)" % (message, last[1]))
    return last[0]


def coarse(screen, box, block=4):
    """The screen inside box in means of block x block pixels (the display may resample a photo
    another way after a change of view, which moves single pixels but not the picture)."""
    x0, y0, x1, y1 = box
    part = screen[y0:y1, x0:x1].astype(np.float64)
    h, w = (part.shape[0] // block) * block, (part.shape[1] // block) * block
    return part[:h, :w].reshape(h // block, block, w // block, block, 3).mean(axis=(1, 3))


def alike(a, b, box, message):
    """The same picture seen through another resampling: block means within 1.5 levels."""
    d = float(np.abs(coarse(a, box) - coarse(b, box)).mean())
    check(d < 1.5, "%s (mean difference of 4 x 4 blocks %.2f levels)" % (message, d))


def differ(a, b, box, message):
    share = drive.changed_share(a, b, box)
    check(drive.changed(a, b, box), "%s (%.2f %% of the pixels changed)" % (message, 100 * share))


def slider_point(name, fraction):
    (_knob, (x0, x1)) = SLIDERS[name]
    return int(x0 + (x1 - x0) * fraction), SLIDERS[name][0][1]


def drag_knob(name, fraction):
    (kx, ky), _ = SLIDERS[name]
    tx, ty = slider_point(name, fraction)
    drag([(kx, ky), ((kx + tx) // 2, ky), (tx, ty)])


def measured_photo(saved, source, face_box, background_box):
    """A saved photo against its source: the same size, and fine detail smoothed on the face (in
    photo pixels) against the background. Returns the opened image."""
    out, src = Image.open(saved), Image.open(source)
    check(out.size == src.size, "the saved photo is %s, its source %s" % (out.size, src.size))
    ratios = [fine_energy(out, b) / max(fine_energy(src, b), 1e-9) for b in (face_box, background_box)]
    check(ratios[0] < 0.8 * ratios[1], "the saved face is not smoothed (fine detail %.2f, %.2f)" % tuple(ratios))
    return out


# The scenarios. Each takes its Scenario and raises Failure when a check does not hold.


def scenario_open(s):
    """A photo opens from the command line (its name holding a "|", which is no session's word), from
    the file dialog (Ctrl+O, the path typed), from the photo browser (double-click on a tile) and from a
    second start that hands its name (holding double quotes) over; each shows its picture and a single
    Open row."""
    first, second, third = s.photo(saved_as="grace|hopper.jpg"), s.photo("astronaut.png"), s.photo("tulips.jpg")
    e, screen = s.open(first)
    check(history_rows(screen) == 1, "the history does not hold one row after the command-line open")
    key("ctrl+o")
    drive.wait_window("^Open$", 30)
    s.shots.take("file-dialog")
    type_text(second)
    key("Return")
    drive.wait_window("astronaut.png", 120)
    drive.wait_no_window("^Open$", 30)
    screen = s.shots.take("from-file-dialog", drive.wait_change(screen, DISPLAY_AREA, 120, "the dialog's photo"))
    check(history_rows(wait_rows(1)) == 1, "the opened photo keeps rows of the previous one")
    # The third tile of the photos' folder (astronaut, grace_hopper, tulips).
    drive.click(BROWSER_TILE_X0 + 2 * BROWSER_TILE_STEP, BROWSER_TILE_Y, repeat=2)
    drive.wait_window(os.path.basename(third), 120)
    screen = s.shots.take("from-browser", drive.wait_change(screen, DISPLAY_AREA, 120, "the browser's photo"))
    check(history_rows(wait_rows(1)) == 1, "the browser's photo keeps rows of the previous one")
    # A second start hands its photo over: the quotes of its name come through as they are.
    quoted = s.photo(PHOTO, saved_as='say "cheese".jpg', folder="other")
    status = e.second_start(quoted)
    check(status == 0, "the second start ended with %d" % status)
    drive.wait_window(re.escape(os.path.basename(quoted)), 120)
    screen = s.shots.take("handed-over", drive.wait_change(screen, DISPLAY_AREA, 120, "the handed-over photo"))
    check(history_rows(wait_rows(1)) == 1, "the handed-over photo keeps rows of the previous one")
    check(e.alive(), "the editor ended after the hand-over")


def show_mask(s, swatch):
    """Shows the mask in a colour of the skin-mask section's swatches (or hides it) and waits for it."""
    before = drive.grab()
    click(*swatch, park=True)
    return drive.wait_change(before, PHOTO_AREA, 20, "the mask's swatch to change the view")


def slider_steps(s, names, rows):
    """Drags each slider's knob to 80 % and then clicks each track at 30 %, each a history row; returns
    the pictures after each step."""
    pictures = []
    for name in names:
        rows += 1
        pictures.append(step(s, name + " drag", lambda n=name: drag_knob(n, 0.8), PHOTO_AREA, rows))
    for name in names:
        rows += 1
        x, y = slider_point(name, 0.3)
        pictures.append(step(s, name + " click", lambda p=(x, y): click(*p), PHOTO_AREA, rows))
    return pictures


def undo_back(s, pictures):
    """Ctrl+Z once for each picture after the first, each bringing back the one before."""
    for back in range(len(pictures) - 2, -1, -1):
        screen = step(s, "undo to %d" % back, lambda: key("ctrl+z"), PHOTO_AREA)
        same(screen, pictures[back], PHOTO_AREA, "undo did not bring back the picture of step %d" % back)


def scenario_sliders_drag_click(s):
    """The sliders of the skin-mask section (seen with the mask shown in black) and of the
    skin-details section change the picture by a drag of the knob and by a click on the track, each a
    history row; Ctrl+Z takes each row back."""
    e, opened = s.open()
    masked = show_mask(s, MASK_BLACK)
    mask_pictures = [masked] + slider_steps(s, ["skin mask tolerance"], 1)
    plain = show_mask(s, MASK_NONE)
    pictures = [plain] + slider_steps(s, ["skin details amount"], 3)
    undo_back(s, pictures)
    show_mask(s, MASK_BLACK)
    undo_back(s, mask_pictures)


def scenario_sliders_keys_wheel(s):
    """Arrow keys and the wheel on a slider (the skin-mask tolerance, seen with the mask shown) change
    the picture, each key press and each wheel notch one history row that Ctrl+Z takes back and
    Ctrl+Y brings again."""
    e, opened = s.open()
    # X shows the mask's overlay and hides it again.
    drive.xdo("mousemove", "--sync", *drive.PARKED)
    plain = drive.wait_still(PHOTO_AREA)
    overlaid = step(s, "x-overlay", lambda: key("x"), PHOTO_AREA)
    differ(overlaid, plain, FACE, "X did not show the mask's overlay")
    hidden = step(s, "x-hidden", lambda: key("x"), PHOTO_AREA)
    same(hidden, plain, PHOTO_AREA, "X again did not hide the mask's overlay")
    show_mask(s, MASK_BLACK)
    x, y = slider_point("skin mask tolerance", 0.1)
    pictures = [step(s, "click", lambda: click(x, y), PHOTO_AREA, 2)]
    # A step of one moves the mask too little to see: each step is seen in the slider's value.
    for n in range(2):
        pictures.append(step(s, "key-%d" % n, lambda: key("Right"), TOLERANCE_VALUE, 3 + n, settled=PHOTO_AREA))
    for n in range(2):
        pictures.append(step(s, "wheel-%d" % n, lambda: wheel(x, y, up=True), TOLERANCE_VALUE, 5 + n,
                             settled=PHOTO_AREA))
    # The value shows at once, the picture once the render that follows it is done.
    for back in range(len(pictures) - 2, -1, -1):
        undone = step(s, "undo-to-%d" % back, lambda: key("ctrl+z"), TOLERANCE_VALUE)
        undone = wait_same(undone, pictures[back], PHOTO_AREA, 10)
        same(undone, pictures[back], PHOTO_AREA, "undo did not bring back the picture of step %d" % back)
    for again in range(1, 3):
        redone = step(s, "redo-to-%d" % again, lambda: key("ctrl+y"), TOLERANCE_VALUE)
        redone = wait_same(redone, pictures[again], PHOTO_AREA, 10)
        same(redone, pictures[again], PHOTO_AREA, "redo did not bring back the picture of step %d" % again)
    check(history_rows(drive.grab()) == 6, "undo and redo changed the number of history rows")


def slider_inputs(s, name, value, rows):
    """A slider moved by a drag of its knob to 80 %, a click on its track at 30 %, the Right key and a
    wheel notch up, each seen in its value box `value` and each one more history row after `rows`;
    returns the pictures after each input."""
    x, y = slider_point(name, 0.3)
    pictures = []
    for what, action in (
        ("drag", lambda: drag_knob(name, 0.8)),
        ("click", lambda: click(x, y)),
        ("key", lambda: key("Right")),
        ("wheel", lambda: wheel(x, y, up=True)),
    ):
        rows += 1
        pictures.append(step(s, "%s %s" % (name, what), action, value, rows, settled=FACE))
    return pictures


def undo_inputs(s, pictures, before, value):
    """Ctrl+Z once for each picture of slider_inputs, each bringing back the face before it (the first
    undo brings back `before`)."""
    for back in range(len(pictures) - 1, -1, -1):
        undone = step(s, "undo %d" % back, lambda: key("ctrl+z"), value, settled=FACE)
        same(undone, pictures[back - 1] if back else before, FACE, "undo did not bring back the face of step %d" % back)


def scenario_sliders_sections(s):
    """A slider of each section beside the skin mask moves by a drag, a click, a key and the wheel, each
    a history row that Ctrl+Z takes back: the skin-details amount, and with the right column scrolled
    down by the wheel the skin-imperfections section's even skin tone amount and the skin-tone
    section's saturation; scrolled up again and all undone, the column looks as at the start."""
    e, opened = s.open()
    column = drive.wait_still(RIGHT_COLUMN)
    details = slider_inputs(s, "skin details amount", DETAILS_VALUE, 1)
    check(drive.difference(details[0], opened, FACE) > 0.3, "smoothing did not change the face")
    undo_inputs(s, details, opened, DETAILS_VALUE)
    drive.xdo("mousemove", "--sync", *drive.PARKED)
    scrolled = step(s, "scrolled", lambda: wheel(*COLUMN_WHEEL, up=False, steps=10), RIGHT_COLUMN)
    # The next change drops the undone rows (the list holds no more than nine rows without scrolling).
    rows, tone = 1, []
    # Evening the skin tone moves the face by about a level: its steps are seen in the slider's value.
    for name, value in (("even skin tone amount", EVEN_TONE_VALUE), ("skin tone saturation", SATURATION_VALUE)):
        before = tone[-1][-1] if tone else scrolled
        pictures = slider_inputs(s, name, value, rows)
        d = drive.difference(pictures[0], before, FACE)
        check(d > 0.3, "%s did not change the face (mean difference %.2f levels)" % (name, d))
        tone.append(pictures)
        rows += len(pictures)
    undo_inputs(s, tone[1], tone[0][-1], SATURATION_VALUE)
    undo_inputs(s, tone[0], scrolled, EVEN_TONE_VALUE)
    drive.xdo("mousemove", "--sync", *drive.PARKED)
    step(s, "scrolled-up", lambda: wheel(*COLUMN_WHEEL, up=True, steps=10), RIGHT_COLUMN)
    drive.xdo("mousemove", "--sync", *drive.PARKED)
    back = drive.wait_still(RIGHT_COLUMN)
    same(back, column, RIGHT_COLUMN, "the column scrolled back and undone differs from the start")
    s.shots.take("back", back)


def scenario_undo_redo(s):
    """Undo and redo by keys (Ctrl+Z, Ctrl+Y) and by the Edit menu's items."""
    e, opened = s.open()
    changed = step(s, "drag", lambda: drag_knob("skin details amount", 0.8), FACE, 2)
    undone = step(s, "undo-key", lambda: key("ctrl+z"), FACE)
    same(undone, opened, FACE, "Ctrl+Z did not bring the picture back")
    redone = step(s, "redo-key", lambda: key("ctrl+y"), FACE)
    same(redone, changed, FACE, "Ctrl+Y did not bring the change back")

    def menu(item):
        before = drive.grab()
        click(*MENU_EDIT)
        s.shots.take("edit-menu", drive.wait_change(before, (40, 20, 400, 300), 10, "the Edit menu to open"))
        click(*item)

    undone = step(s, "undo-menu", lambda: menu(MENU_UNDO), FACE)
    same(undone, opened, FACE, "the menu's Undo did not bring the picture back")
    redone = step(s, "redo-menu", lambda: menu(MENU_REDO), FACE)
    same(redone, changed, FACE, "the menu's Redo did not bring the change back")


def scenario_undo_redo_toolbar(s):
    """The toolbar's Undo and Redo, before any key was used."""
    e, opened = s.open()
    changed = step(s, "drag", lambda: drag_knob("skin details amount", 0.8), FACE, 2)
    undone = step(s, "undo-toolbar", lambda: click(*TOOLBAR_UNDO, park=True), FACE)
    same(undone, opened, FACE, "the toolbar's Undo did not bring the picture back")
    redone = step(s, "redo-toolbar", lambda: click(*TOOLBAR_REDO, park=True), FACE)
    same(redone, changed, FACE, "the toolbar's Redo did not bring the change back")


def scenario_view_zoom_pan(s):
    """The view modes (single, side by side, stacked), zoom 1:1 and fit, and a pan at 1:1 by dragging."""
    e, opened = s.open()
    step(s, "change", lambda: drag_knob("skin details amount", 0.8), FACE, 2)
    drive.xdo("mousemove", "--sync", *drive.PARKED)
    single = drive.wait_still(DISPLAY_AREA)
    side = step(s, "side-by-side", lambda: click(*VIEW_SIDE, park=True), DISPLAY_AREA)
    stacked = step(s, "stacked", lambda: click(*VIEW_STACKED, park=True), DISPLAY_AREA)
    differ(side, stacked, DISPLAY_AREA, "side by side and stacked show the same")
    back = step(s, "single", lambda: click(*VIEW_SINGLE, park=True), DISPLAY_AREA)
    alike(back, single, DISPLAY_AREA, "the single view did not come back")
    one = step(s, "zoom-1-1", lambda: click(*ZOOM_ONE, park=True), DISPLAY_AREA)
    panned = step(s, "pan", lambda: drag([(620, 360), (560, 330), (500, 300)]), DISPLAY_AREA)
    differ(one, panned, DISPLAY_AREA, "the pan moved nothing")
    fit = step(s, "fit", lambda: click(*ZOOM_FIT, park=True), DISPLAY_AREA)
    alike(fit, single, DISPLAY_AREA, "fit did not bring the whole photo back")


def scenario_snapshots(s):
    """A snapshot (N) takes the current state; choosing its row brings that state back; the + button
    takes another."""
    e, opened = s.open()
    changed = step(s, "change", lambda: drag_knob("skin details amount", 0.8), FACE, 2)
    before = drive.grab()
    key("n")
    s.shots.take("snapshot", drive.wait_change(before, SNAPSHOT_ROWS[0], 10, "a snapshot row"))
    step(s, "undo", lambda: key("ctrl+z"), FACE)
    restored = step(s, "snapshot-chosen", lambda: click(*SNAPSHOT_ROW_POINT), FACE)
    same(restored, changed, FACE, "the snapshot did not bring its state back")
    before = drive.grab()
    click(*SNAPSHOT_ADD, park=True)
    s.shots.take("second-snapshot", drive.wait_change(before, SNAPSHOT_ROWS[1], 10, "the + button's snapshot row"))


def save_options_path(s, path, typed=True):
    """Save as: the save options (Enter: Save), then the file dialog with the path typed (or, without
    `typed`, the folder and name the dialog proposes taken as they are)."""
    e = s.editors[-1]
    e.activate()
    key("ctrl+shift+s")
    drive.wait_window("Save", 30)
    options = s.shots.take("save-options", drive.wait_still(None, 10))
    key("Return")
    screen = drive.wait_change(options, None, 30, "the file dialog to show")
    if typed:
        type_text(path)
        screen = drive.wait_still(None, 10)
    s.shots.take("save-file", screen)
    key("Return")
    drive.wait_file(path, 120)


def scenario_save(s):
    """Save over the photo (Ctrl+S, asked once), Save as JPEG and Save as 16-bit TIFF, each file
    measured: the photo's size, its bits, and the face smoothed against the background. The first Save
    as proposes the photo's own folder (not the folder last opened in an earlier run) and its name with
    the suffix, which brings its own separator."""
    photo = s.photo()
    source = os.path.join(TESTDATA, PHOTO)
    elsewhere = os.path.join(s.work, "elsewhere")
    os.makedirs(elsewhere)
    s.settings(
        "<save_format>jpeg</save_format><save_quality>95</save_quality>"
        "<save_filename_suffix>_retouched</save_filename_suffix><last_open_path>%s</last_open_path>" % elsewhere
    )
    e, opened = s.open(photo)
    step(s, "change", lambda: drag_knob("skin details amount", 1.0), FACE, 2)
    face, background = (200, 200, 330, 330), (20, 20, 120, 180)
    # Ctrl+S over the photo: asked once, then written.
    before, screen = os.stat(photo).st_mtime_ns, drive.grab()
    key("ctrl+s")
    s.shots.take("save-question", drive.wait_change(screen, None, 30, "Ctrl+S to ask before writing over the photo"))
    key("Return")
    drive.poll(lambda: os.stat(photo).st_mtime_ns != before, 60, "Ctrl+S to write the photo")
    drive.wait_file(photo)
    out = measured_photo(photo, source, face, background)
    check(out.format == "JPEG", "Ctrl+S wrote %s over a JPEG photo" % out.format)
    s.shots.take("saved-over", drive.wait_still(None, 20))
    proposed = os.path.join(os.path.dirname(photo), "grace_hopper_retouched.jpg")
    save_options_path(s, proposed, typed=False)
    check(not os.listdir(elsewhere), "Save as wrote into the folder last opened: %s" % os.listdir(elsewhere))
    measured_photo(proposed, source, face, background)
    jpeg = os.path.join(s.work, "saved.jpg")
    save_options_path(s, jpeg)
    out = measured_photo(jpeg, source, face, background)
    check(out.format == "JPEG" and out.mode == "RGB", "Save as JPEG wrote %s %s" % (out.format, out.mode))
    s.shots.take("saved-jpeg")


def scenario_save_tiff(s):
    """Save as a 16-bit TIFF in Adobe RGB through the save options, measured."""
    s.settings(
        "<save_format>tiff</save_format><save_compression>none</save_compression>"
        "<save_bit_depth>16</save_bit_depth><save_color_space>Adobe RGB (1998)</save_color_space>"
    )
    e, opened = s.open()
    step(s, "change", lambda: drag_knob("skin details amount", 1.0), FACE, 2)
    tiff = os.path.join(s.work, "saved.tif")
    save_options_path(s, tiff)
    check(tiff_bits(tiff) == [16, 16, 16], "the TIFF holds %s bits per sample" % tiff_bits(tiff))
    measured_photo(tiff, os.path.join(TESTDATA, PHOTO), (200, 200, 330, 330), (20, 20, 120, 180))
    s.shots.take("saved-tiff")


# Facts of a photo tagged in every EXIF, IPTC and XMP group: (group, name, value, kind), kind 2 camera,
# 4 creator and copyright, 8 location, 0 none.
TAGGED_FACTS = [
    ("GPS", "GPSLatitude", "51.5", 8), ("GPS", "GPSLatitudeRef", "N", 8), ("GPS", "GPSLongitude", "0.125", 8),
    ("GPS", "GPSLongitudeRef", "W", 8), ("GPS", "GPSAltitude", "12", 8), ("IPTC", "City", "Oslo", 8),
    ("IPTC", "Sub-location", "Harbour", 8), ("IPTC", "Province-State", "Viken", 8),
    ("IPTC", "Country-PrimaryLocationName", "Norway", 8), ("XMP-exif", "GPSLatitude", "59.9 N", 8),
    ("XMP-exif", "GPSLongitude", "10.7 E", 8), ("XMP-photoshop", "City", "Oslo", 8),
    ("XMP-photoshop", "State", "Viken", 8), ("XMP-photoshop", "Country", "Norway", 8),
    ("XMP-iptcCore", "Location", "Harbour", 8), ("XMP-iptcExt", "LocationCreatedCity", "Oslo", 8),
    ("IFD0", "Artist", "Ann Artist", 4), ("IFD0", "Copyright", "(c) Ann", 4), ("IFD0", "XPAuthor", "Ann Author", 4),
    ("IPTC", "By-line", "Ann Byline", 4), ("IPTC", "CopyrightNotice", "(c) Ann IPTC", 4),
    ("XMP-dc", "Creator", "Ann DC", 4), ("XMP-dc", "Rights", "(c) Ann DC", 4), ("XMP-tiff", "Artist", "Ann Tiff", 4),
    ("XMP-xmpRights", "Owner", "Ann Rights", 4), ("IFD0", "Make", "Canon", 2), ("IFD0", "Model", "Z1", 2),
    ("ExifIFD", "SerialNumber", "SN123", 2), ("ExifIFD", "DateTimeOriginal", "2021:05:06 07:08:09", 2),
    ("XMP-tiff", "Make", "Canon", 2), ("XMP-aux", "SerialNumber", "SN123", 2),
    ("IFD0", "ImageDescription", "Dawn at sea", 0), ("IPTC", "Keywords", "sea", 0), ("XMP-dc", "Title", "Dawn", 0),
]


def photo_tags(path):
    """exiftool's listing of the photo's own tags: {"group:name": value}."""
    out = subprocess.run(["exiftool", "-a", "-G1", "-s", path], capture_output=True, text=True, check=True).stdout
    tags = {}
    for line in out.splitlines():
        match = re.match(r"\[([^\]]+)\]\s+(\S+)\s+: (.*)$", line)
        if match and match.group(1) not in ("System", "File", "ExifTool", "Composite"):
            tags.setdefault(match.group(1) + ":" + match.group(2), match.group(3))
    return tags


def removed_left(tags, kinds):
    """The tags that hold a fact of the kinds (0: of every kind): a fact's name in any group, a fact's value
    (of four characters or more), and with the location every GPS tag."""
    facts = [f for f in TAGGED_FACTS if kinds == 0 or f[3] & kinds]
    return sorted(k for k, v in tags.items()
                  if ((kinds & 8) and k.startswith("GPS:"))
                  or any(k.split(":", 1)[1] == f[1] or (len(v) >= 4 and v == f[2]) for f in facts))


def save_removal_round(s, name, settings, kinds, typed, written):
    """One photo tagged with every fact, saved as under a name typed with another format's extension and
    a removal from the settings, then changed and saved over with Ctrl+S: the file is named by its format,
    and after each save no tag of the removed kinds is left (after remove-all Ctrl+S adds no tag)."""
    s.settings("<save_format>jpeg</save_format>" + settings)
    photo = s.photo(saved_as=name)
    subprocess.run(["exiftool", "-q", "-overwrite_original"] +
                   ["-%s:%s=%s" % (g, n, v) for g, n, v, _ in TAGGED_FACTS] + [photo], check=True)
    check(removed_left(photo_tags(photo), 0), "the photo was not tagged")
    e, opened = s.open(photo)
    step(s, name + "-change", lambda: drag_knob("skin details amount", 1.0), FACE, 2)
    e.activate()
    key("ctrl+shift+s")
    drive.wait_window("Save", 30)
    options = s.shots.take(name + "-save-options", drive.wait_still(None, 10))
    key("Return")
    drive.wait_change(options, None, 30, "the file dialog to show")
    type_text(typed)
    s.shots.take(name + "-save-file", drive.wait_still(None, 10))
    key("Return")
    drive.poll(lambda: os.path.exists(written), 120, "Save as to write %s" % written)
    check(not os.path.exists(typed), "Save as wrote %s under the name typed" % typed)
    check(Image.open(written).format == "JPEG", "%s holds %s" % (written, Image.open(written).format))
    first = photo_tags(written)
    left = removed_left(first, kinds)
    check(not left, "Save as left %d tags of the removed kinds: %s" % (len(left), left))
    s.shots.take(name + "-saved-as", drive.wait_still(None, 20))
    step(s, name + "-change-again", lambda: drag_knob("skin details amount", 0.5), FACE)
    before = os.stat(written).st_ino
    key("ctrl+s")
    drive.poll(lambda: os.stat(written).st_ino != before, 120, "Ctrl+S to write %s" % written)
    again = photo_tags(written)
    left = removed_left(again, kinds)
    check(not left, "Ctrl+S left %d tags of the removed kinds: %s" % (len(left), left))
    if kinds == 0:
        check(set(again) <= set(first), "Ctrl+S after remove-all wrote %s" % sorted(set(again) - set(first)))
    else:
        check(again.get("IFD0:Make") == "Canon", "Ctrl+S lost the camera's make, which was not removed")
    s.shots.take(name + "-saved-over", drive.wait_still(None, 20))
    e.kill()


def scenario_save_removal(s):
    """Save as with creator and location removed, then with all metadata removed, each followed by Ctrl+S:
    what was removed stays removed, and a name typed with ".tif" for a JPEG is saved as ".jpg"."""
    for name, settings, kinds in (("some", "<save_remove_metadata>12</save_remove_metadata>", 12),
                                  ("all", "<save_remove_all_metadata>1</save_remove_all_metadata>", 0)):
        folder = os.path.join(s.work, "out-" + name)
        os.makedirs(folder)
        save_removal_round(s, name + ".jpg", settings, kinds, os.path.join(folder, "clean.tif"),
                           os.path.join(folder, "clean.jpg"))


def scenario_restart(s):
    """An editor ended by its close box leaves whole settings; the next start keeps the state: the
    window's place, the browser's folder and the photo's folder for the next open."""
    photo = s.photo()
    e, opened = s.open(photo)
    e.activate()
    drive.xdo("windowclose", e.window, check=False)
    status = e.end(signal.SIGTERM)
    check(status == 0, "the editor ended with %d" % status)
    check(s.setting("mainwnd_rect") is not None, "settings.xml holds no window place")
    folder = s.setting("last_open_path")
    check(folder is not None and os.path.dirname(photo).rstrip("/") in folder, "the last open path is %r" % folder)
    place = s.setting("mainwnd_rect")
    again = s.editor()
    again.start(title="Lumiderma")
    drive.wait_still(BROWSER, 60)
    screen = wait_thumbnail(
        opened, BROWSER_FIRST_THUMB, 30, "the photo browser does not show the last folder after a restart"
    )
    s.shots.take("restarted", screen)
    drive.xdo("windowclose", again.window, check=False)
    check(again.end() == 0, "the restarted editor did not end with 0")
    check(s.setting("mainwnd_rect") == place, "the window's place changed over a restart")


def leftovers(folder):
    """The files in the data folder's temp and cache."""
    found = set()
    for part in ("temp", "cache"):
        for where, _, files in os.walk(os.path.join(folder, part)):
            found.update(os.path.join(where, f) for f in files)
    return found


def scenario_kill_restart(s):
    """kill -9 while a photo is open and edited; the next start is clean: no message, the settings
    whole, the photo opens as on a fresh start, and the temporary files of the killed run are gone."""
    # The starts are compared whole: the photo browser's thumbnails and the navigator settle after the
    # photo itself, so each start is awaited until the whole screen holds still.
    e, _ = s.open()
    opened = drive.wait_still(None, 60)
    drive.xdo("windowclose", e.window, check=False)
    e.end()
    second, _ = s.open()
    step(s, "change", lambda: drag_knob("skin details amount", 0.8), FACE, 2)
    second.kill()
    check(second.process.returncode == -signal.SIGKILL, "the editor was not killed")
    s.shots.take("killed")
    left = leftovers(second.folder)
    third, _ = s.open()
    screen = s.shots.take("settled", drive.wait_still(None, 60))
    kept = left & leftovers(third.folder)
    check(not kept, "the killed run's files are still in temp and cache: %s" % sorted(kept))
    same(screen, opened, (0, 0, 1280, 800), "the start after kill -9 does not look like a clean start")
    check(not os.path.exists(os.path.join(third.folder, "settings.xml.damaged")), "settings were taken for damaged")
    ElementTree.parse(os.path.join(third.folder, "settings.xml"))


def scenario_unsaved_question(s):
    """Ctrl+W, the window's close box and opening another photo from the browser with unsaved edits
    ask Save / Don't save / Cancel; Cancel keeps the photo and its edits. Answered No, opening another
    photo shows it with its own history, and quitting ends the editor without writing the photo."""
    s.photo("tulips.jpg")
    e, opened = s.open()
    changed = step(s, "change", lambda: drag_knob("skin details amount", 0.8), FACE, 2)

    def browse():
        x = BROWSER_TILE_X0 + BROWSER_TILE_STEP
        drive.click(x, BROWSER_TILE_Y, repeat=2)

    for what, action in (
        ("ctrl-w", lambda: key("ctrl+w")),
        ("close", lambda: drive.close_box(e.window)),
        ("browser", browse),
    ):
        action()
        question = drive.wait_change(changed, (0, 0, 1280, 800), 10, "%s to ask about the unsaved edits" % what)
        s.shots.take("question-" + what, question)
        key("Escape")
        kept = drive.wait_still(None, 10)
        check(e.alive(), "the editor ended after Cancel")
        same(kept, changed, FACE, "Cancel did not keep the edited photo")
    # Another photo opened by the file dialog, the question answered No: the new photo with one row.
    key("ctrl+o")
    drive.wait_window("^Open$", 30)
    type_text(s.photo("tulips.jpg"))
    key("Return")
    drive.message_box(s.shots.folder, 10, "opening another photo to ask")
    question = drive.wait_change(changed, (0, 0, 1280, 800), 10, "opening another photo to ask")
    s.shots.take("question-open", question)
    click(*QUESTION_NO)
    drive.wait_window("tulips.jpg", 120)
    screen = wait_rows(1, 60, "the new photo's single history row")
    s.shots.take("opened-after-no", drive.wait_still(DISPLAY_AREA, 60))
    check(history_rows(screen) == 1, "the new photo keeps history rows of the edited one")
    # Quit by the close box with an edit, the question answered No: the editor ends with 0 and the
    # photo stays as it was.
    tulips = s.photo("tulips.jpg")
    stamp = (os.stat(tulips).st_mtime_ns, os.path.getsize(tulips))
    # (The new photo keeps the adjustments: the knob stands at 80 %, a click at 30 % moves it.)
    click(*slider_point("skin details amount", 0.3))
    edited = wait_rows(2, 30, "the tulips' change")
    drive.close_box(e.window)
    drive.message_box(s.shots.folder, 10, "quitting to ask about the unsaved edits")
    s.shots.take("question-quit", drive.wait_change(edited, None, 10, "quitting to ask about the unsaved edits"))
    click(*QUESTION_NO)
    status = e.wait_end(30)
    check(status == 0, "the editor quit with %d" % status)
    check((os.stat(tulips).st_mtime_ns, os.path.getsize(tulips)) == stamp, "quitting without saving wrote the photo")


def preset_files(folder):
    return sorted(f for f in os.listdir(folder) if f.endswith(".lmpreset")) if os.path.isdir(folder) else []


def manage(s, button, what):
    """Opens the presets manage dialog (Ctrl+P) and presses one of its buttons; returns the screen
    before the press."""
    before = drive.grab()
    key("ctrl+p")
    drive.placed_dialog("^Manage presets$", s.shots.folder, 10, "the presets manage dialog")
    shown = s.shots.take("manage-" + what, drive.wait_change(before, None, 10, "the presets manage dialog"))
    click(*button)
    return shown


def scenario_presets(s):
    """Presets: the bundled preset is offered on a fresh install and applied by the mouse and by keys
    (a history row each); P creates a preset; the manage dialog imports, exports, renames and deletes
    one, each seen in the presets folder."""
    e, opened = s.open()
    folder = os.path.join(e.folder, "presets")
    bundled = preset_files(folder)
    check(bundled, "a fresh install offers no preset")
    # By the mouse: the drop-down's first preset.
    click(*PRESETS_BOX)
    s.shots.take("presets-list", drive.wait_change(opened, RIGHT_COLUMN, 10, "the presets list"))
    applied = step(s, "preset-by-mouse", lambda: click(*PRESET_FIRST_ITEM), FACE, 2)
    step(s, "undo", lambda: key("ctrl+z"), FACE)
    # By keys: the drop-down opened, Down and Enter.
    click(*PRESETS_BOX)
    keyed = step(s, "preset-by-keys", lambda: key("Down", "Return"), FACE, 2)
    same(keyed, applied, FACE, "the preset applied by keys differs from the one applied by the mouse")
    # Create: P, a name, Enter, and Enter on the choice of the sections the preset keeps; then the
    # same by the strip's + button.
    for what, action, name in (
        ("create", lambda: key("p"), "scenario made"),
        ("create-button", lambda: click(*PRESET_CREATE), "scenario made again"),
    ):
        count = len(preset_files(folder))
        before = drive.grab()
        action()
        named = drive.wait_change(before, None, 10, "the create-preset dialog (%s)" % what)
        s.shots.take(what, named)
        type_text(name)
        key("Return")
        s.shots.take(what + "-sections", drive.wait_change(named, None, 10, "the preset's choice of sections"))
        key("Return")
        drive.poll(lambda: name + ".lmpreset" in preset_files(folder), 10, "the created preset's file")
        check(len(preset_files(folder)) == count + 1, "creating %r made %s" % (name, preset_files(folder)))
    # Import the test preset through the file dialog.
    count = len(preset_files(folder))
    before = manage(s, MANAGE_IMPORT, "import")
    s.shots.take("import-dialog", drive.wait_change(before, None, 10, "the import's file dialog"))
    type_text(os.path.join(TESTDATA, "all_on.lmpreset"))
    key("Return")
    drive.poll(lambda: len(preset_files(folder)) == count + 1, 10, "the imported preset's file")
    # Export the first preset of the list.
    exported = os.path.join(s.work, "exported.lmpreset")
    click(*MANAGE_FIRST_ROW)
    before = drive.wait_still(None, 10)
    click(*MANAGE_EXPORT)
    s.shots.take("export-dialog", drive.wait_change(before, None, 10, "the export's file dialog"))
    type_text(exported)
    key("Return")
    drive.wait_file(exported, 10)
    ElementTree.parse(exported)
    # The export says where it wrote the preset, in a box found by its title and placed in the middle; OK
    # closes it.
    drive.message_box(s.shots.folder, 10, "the export's message")
    told = s.shots.take("exported", drive.wait_still(None, 10))
    key("Return")
    drive.wait_change(told, MESSAGE_BOX, 10, "the export's message to close")
    # Rename the first preset, then delete it.
    names = preset_files(folder)
    click(*MANAGE_FIRST_ROW)
    chosen = drive.wait_still(None, 10)
    click(*MANAGE_RENAME)
    x, y = MANAGE_FIRST_ROW
    drive.wait_change(chosen, (x - 80, y - 10, x + 80, y + 10), 10, "the preset's name to open for editing")
    key("ctrl+a")
    type_text("scenario renamed")
    key("Return")
    drive.poll(lambda: "scenario renamed.lmpreset" in preset_files(folder), 10, "the renamed preset's file")
    check(len(preset_files(folder)) == len(names), "renaming changed the number of presets")
    click(*MANAGE_FIRST_ROW)
    click(*MANAGE_DELETE)
    s.shots.take("delete-question", drive.wait_still(None, 10))
    key("Return")
    drive.poll(lambda: len(preset_files(folder)) == len(names) - 1, 10, "the deleted preset's file to go")
    s.shots.take("managed")


def scenario_pickers(s):
    """The skin-colour pickers change the range and the rendered mask (shown in black), each a history
    row: Shift+S arms add (a drag across the face expands the automatic range) and pressed again
    disarms it; S arms pick (a click sets the range, after which further picks add); Alt+S arms
    subtract (a click takes a colour out)."""
    e, opened = s.open()
    last = show_mask(s, MASK_BLACK)
    s.shots.take("mask", last)
    rows = 1
    for name, keys, points in (
        ("add", ["shift+s"], [(560, 330), (580, 340), (620, 350), (660, 340)]),
        ("pick", ["shift+s", "s"], [(590, 335)]),
        ("subtract", ["alt+s"], [(655, 330)]),
    ):
        for k in keys:
            key(k)
        if len(points) == 1:
            click(*points[0])
        else:
            drag(points)
        rows += 1
        wait_rows(rows, 20, "%s: %d history rows" % (name, rows))
        now = drive.wait_still(PHOTO_AREA, 20)
        # A subtraction moves one edge of the range's box by a few pixels.
        moved = drive.changed_share(now, last, SKIN_RANGE)
        check(moved > 0.0005, "%s did not change the skin-colour range (%.3f %%)" % (name, 100 * moved))
        differ(now, last, PHOTO_AREA, "%s did not change the rendered mask" % name)
        s.shots.take(name, now)
        last = now
    # Hovering with a picker armed previews in the navigator the mask a click would give.
    drive.xdo("mousemove", "--sync", 600, 300)
    drive.poll(lambda: drive.changed_share(drive.grab(), opened, NAVIGATOR) > 0.3, 10, "the navigator's preview")
    s.shots.take("hover-preview", drive.wait_still(NAVIGATOR, 10))
    # Alt+S again puts the subtract picker away, and the next key reaches the window, not the menu bar:
    # X hides the mask.
    hidden = step(s, "alt-s-then-x", lambda: key("alt+s", "x"), PHOTO_AREA)
    same(hidden, opened, PICKER_BUTTONS, "Alt+S again did not put the subtract picker away")
    # Armed again, and seen armed before the slider: a grab taken before the lit button is drawn would
    # show no change when the slider puts it out.
    key("alt+s")
    drive.wait_change(hidden, PICKER_BUTTONS, 10, "Alt+S to arm the subtract picker again")
    # A slider of another section takes the pickers away: their buttons go out, the preview ends.
    rows += 1
    # (With the mask shown, smoothing does not change the picture: the buttons going out are seen.)
    slid = step(s, "other-section", lambda: drag_knob("skin details amount", 0.8), PICKER_BUTTONS, rows)
    drive.xdo("mousemove", "--sync", *drive.PARKED)
    slid = drive.wait_still(None, 10)
    same(slid, opened, PICKER_BUTTONS, "the picker buttons stay lit after another section's slider")
    same(slid, opened, NAVIGATOR, "the navigator still previews the mask after the pickers went")


def scenario_refine(s):
    """Refine skin mask: the wheel over the image sizes the brush (seen on the panel), a stroke paints
    over the flag, the eraser takes part of it back, Apply keeps the painted area in the mask and in
    the retouch as one history row, Ctrl+Z takes it back, and Cancel drops a stroke."""
    e, opened = s.open()
    step(s, "change", lambda: drag_knob("skin details amount", 1.0), FACE, 2)
    plain = drive.grab()
    masked = show_mask(s, MASK_BLACK)
    step(s, "refine", lambda: click(*REFINE), RIGHT_COLUMN)
    step(s, "size-by-wheel", lambda: wheel(620, 420, up=True, steps=6), REFINE_SIZE_VALUE)
    # A loop over the flag's stars, whose edges the smoothing softens once they are in the mask.
    loop = [(420, 140), (470, 140), (520, 140), (520, 175), (470, 175), (420, 175)]
    step(s, "paint", lambda: drag(loop), FLAG)
    painted = drive.wait_still(FLAG, 20)
    # The whole loop is painted, not only the dab where the stroke began.
    for x, y in loop:
        share = drive.changed_share(painted, masked, (x - 4, y - 4, x + 5, y + 5))
        check(share > 0.5, "the stroke did not paint its point (%d, %d) (%.0f %% changed)" % (x, y, 100 * share))
    # Undo and redo in refine mode take the stroke back and bring it again (keys and the toolbar).
    undone = step(s, "stroke-undo-key", lambda: key("ctrl+z"), FLAG)
    same(undone, masked, FLAG, "Ctrl+Z in refine mode did not take the stroke back")
    redone = step(s, "stroke-redo-toolbar", lambda: click(*TOOLBAR_REDO, park=True), FLAG)
    same(redone, painted, FLAG, "the toolbar's Redo in refine mode did not bring the stroke back")
    click(*REFINE_ERASER)
    step(s, "erase", lambda: drag([(416, 146), (420, 150)]), FLAG)
    # Apply leaves refine mode with the mask hidden: shown again, it holds the painted area.
    step(s, "apply", lambda: click(*REFINE_APPLY), RIGHT_COLUMN, 3)
    in_mask = show_mask(s, MASK_BLACK)
    s.shots.take("applied-mask", in_mask)
    differ(in_mask, masked, FLAG, "the painted area is not in the mask")
    retouched = show_mask(s, MASK_NONE)
    differ(retouched, plain, FLAG, "the painted area is not in the retouch")
    # With the mask hidden again, the navigator shows the photo, not the mask.
    same(retouched, plain, NAVIGATOR, "the navigator shows the mask after refine with the mask display off")
    undone = step(s, "undo", lambda: key("ctrl+z"), FLAG)
    same(undone, plain, FLAG, "undo did not take the refined mask back")
    # Cancel: a stroke painted and dropped.
    show_mask(s, MASK_BLACK)
    step(s, "refine-again", lambda: click(*REFINE), RIGHT_COLUMN)
    step(s, "paint-again", lambda: drag([(420, 150), (520, 170)]), FLAG)
    cancelled = step(s, "cancel", lambda: click(*REFINE_CANCEL), RIGHT_COLUMN)
    # The panel changes at once; the photo is drawn again after it.
    cancelled = wait_same(cancelled, masked, FLAG, 20)
    same(cancelled, masked, FLAG, "Cancel kept the stroke")
    # Escape over the image leaves refine mode and drops the stroke too.
    step(s, "refine-for-escape", lambda: click(*REFINE), RIGHT_COLUMN)
    step(s, "paint-for-escape", lambda: drag([(420, 150), (520, 170)]), FLAG)
    escaped = step(s, "escape", lambda: key("Escape"), RIGHT_COLUMN)
    # As after Cancel, the photo is drawn again a moment after the panel.
    escaped = wait_same(escaped, masked, FLAG, 20)
    same(escaped, masked, FLAG, "Escape kept the stroke")


def add_to_batch(paths):
    """Adds photos to the open batch dialog's list one by one through Add files, each path typed."""
    for path in paths:
        before = drive.grab()
        click(*BATCH_ADD_FILES)
        drive.wait_change(before, None, 10, "the Add files dialog")
        type_text(path)
        key("Return")
        drive.wait_change(before, BATCH_LIST, 20, "the added photo in the batch list")


def scenario_snapshot_refine(s):
    """A snapshot keeps the refined skin mask: M, a stroke over the flag, Apply, N, Ctrl+Z (the painted
    area leaves the mask), then a click on the snapshot brings the painted area back."""
    e, opened = s.open()
    masked = show_mask(s, MASK_BLACK)
    step(s, "refine", lambda: key("m"), RIGHT_COLUMN)
    step(s, "paint", lambda: drag([(420, 140), (520, 140), (520, 175), (420, 175)]), FLAG)
    step(s, "apply", lambda: click(*REFINE_APPLY), RIGHT_COLUMN, 2)
    refined = show_mask(s, MASK_BLACK)
    differ(refined, masked, FLAG, "the painted area is not in the mask")
    before = drive.grab()
    key("n")
    s.shots.take("snapshot", drive.wait_change(before, SNAPSHOT_ROWS[0], 10, "a snapshot row"))
    undone = step(s, "undo", lambda: key("ctrl+z"), FLAG)
    same(undone, masked, FLAG, "undo did not take the painted area out of the mask")
    restored = step(s, "snapshot-chosen", lambda: click(*SNAPSHOT_ROW_POINT), FLAG)
    same(restored, refined, FLAG, "the snapshot did not bring the painted area back")


def scenario_batch(s):
    """A batch of three photos (the toolbar's Batch, Add files, the output folder typed, Start) writes
    three photos of the inputs' sizes, the two portraits retouched, and says so at the end. Run again
    into the source folder with Overwrite, it says first that the sources are kept, leaves them as they
    were and gives the outputs that would replace them a number."""
    e, opened = s.open()
    names = [PHOTO, "astronaut.png", "tulips.jpg"]
    inputs = [s.photo(n) for n in names]
    output = os.path.join(s.work, "batch-out")
    os.makedirs(output)
    click(*TOOLBAR_BATCH)
    drive.wait_window("^Batch$", 30)
    s.shots.take("batch", drive.wait_still(None, 10))
    add_to_batch(inputs)
    added = s.shots.take("added", drive.wait_still(None, 10))
    click(*BATCH_OUTPUT)
    key("ctrl+a")
    type_text(output)
    click(*BATCH_SHOW_OUTPUT)
    click(*BATCH_START)
    # The writer's temporary files start with a dot and are renamed when whole.
    def outputs():
        return sorted(f for f in os.listdir(output) if not f.startswith("."))

    drive.poll(lambda: len(outputs()) == 3 and len(os.listdir(output)) == 3, 120, "three batch outputs")
    for name in outputs():
        drive.wait_file(os.path.join(output, name))
    drive.message_box(s.shots.folder, 20, "the end of the run")
    done = s.shots.take("batch-done", drive.wait_still(None, 20))
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        written = [f for f in os.listdir(output) if f.startswith(stem)]
        check(len(written) == 1, "the batch wrote %s for %s" % (written, stem))
        out, src = Image.open(os.path.join(output, written[0])), Image.open(path)
        check(out.size == src.size, "%s: %s written for %s" % (stem, out.size, src.size))
        if stem != "tulips":  # a photo without a person keeps its pixels
            pixels = [np.asarray(i.convert("RGB")) for i in (out, src)]
            differ(*pixels, None, "%s came out unretouched" % stem)
    # The end of the run says what it wrote; OK closes the message.
    same(done, added, BATCH_SUMMARY_SPARE, "the batch's dialog changed beside its summary")
    differ(done, added, BATCH_SUMMARY, "the end of the run said nothing")
    key("Return")
    drive.wait_change(done, BATCH_SUMMARY, 10, "the summary to close")
    # Into the source folder with Overwrite: the dialog says first that the sources are kept, and the
    # outputs get a number.
    stamps = {path: (os.stat(path).st_mtime_ns, os.path.getsize(path)) for path in inputs}
    click(*BATCH_SOURCE_FOLDER)
    click(*BATCH_EXISTS)
    s.shots.take("exists-list", drive.wait_still(None, 10))
    click(*BATCH_OVERWRITE)
    before = drive.wait_still(None, 10)
    click(*BATCH_START)
    warned = s.shots.take("sources-kept", drive.wait_change(before, BATCH_SUMMARY, 10, "the word that sources are kept"))
    key("Return")
    folder = os.path.dirname(inputs[0])
    # JPEG outputs: the two JPEG sources' outputs get a number, the PNG's has a name of its own.
    numbered = ["grace_hopper(1).jpg", "tulips(1).jpg", "astronaut.jpg"]
    drive.poll(lambda: all(os.path.exists(os.path.join(folder, n)) for n in numbered), 120, "the numbered outputs")
    for name in numbered:
        drive.wait_file(os.path.join(folder, name))
    told = s.shots.take("source-folder-done", drive.wait_change(warned, BATCH_SUMMARY, 60, "the second summary"))
    differ(told, before, BATCH_SUMMARY, "the end of the second run said nothing")
    for path, stamp in stamps.items():
        check((os.stat(path).st_mtime_ns, os.path.getsize(path)) == stamp, "the batch wrote over %s" % path)
    key("Return")


def scenario_batch_no_file_manager(s):
    """"Show the output folder afterwards" (on by default) where no file manager can be started (the desktop
    opener finds none): after the run's summary a message says that the folder cannot be shown."""
    opener = os.path.join(s.work, "bin")
    os.makedirs(opener)
    with open(os.path.join(opener, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nexit 3\n")  # as xdg-open ends where it finds no application
    os.chmod(os.path.join(opener, "xdg-open"), 0o755)
    path = os.environ["PATH"]
    os.environ["PATH"] = opener + os.pathsep + path
    try:
        s.open()
    finally:
        os.environ["PATH"] = path
    photo = s.photo("tulips.jpg")
    output = os.path.join(s.work, "batch-out")
    os.makedirs(output)
    click(*TOOLBAR_BATCH)
    drive.wait_window("^Batch$", 30)
    add_to_batch([photo])
    click(*BATCH_OUTPUT)
    key("ctrl+a")
    type_text(output)
    click(*BATCH_START)
    drive.poll(lambda: [f for f in os.listdir(output) if not f.startswith(".")], 120, "the batch output")
    drive.message_box(s.shots.folder, 60, "the end of the run")
    done = s.shots.take("batch-done", drive.wait_still(None, 20))
    key("Return")
    told = drive.wait_change(done, MESSAGE_BOX, 20, "the word that the folder is not shown")
    s.shots.take("folder-not-shown", told)
    drive.wait_still(None, 10)
    key("Return")
    drive.wait_change(told, MESSAGE_BOX, 10, "the message to close")
    check(s.editors[0].alive(), "the editor ended")


def scenario_batch_reopen(s):
    """The batch dialog closed and opened again still lists the photos collected before."""
    e = s.editor()
    e.start()
    inputs = [s.photo(n) for n in ("astronaut.png", "tulips.jpg")]
    click(*TOOLBAR_BATCH)
    drive.wait_window("^Batch$", 30)
    empty = s.shots.take("batch", drive.wait_still(None, 10))
    add_to_batch(inputs)
    listed = s.shots.take("listed", drive.wait_still(None, 10))
    key("Escape")
    drive.wait_no_window("^Batch$", 10)
    click(*TOOLBAR_BATCH)
    drive.wait_window("^Batch$", 30)
    # The thumbnails are made again after the opening: wait for the pictures the list showed.
    again = wait_thumbnail(listed, BATCH_LIST, 30, "the reopened batch list to show its photos")
    s.shots.take("reopened", again)
    differ(again, empty, BATCH_LIST, "the reopened batch list is empty")
    check(e.alive(), "the editor ended")


def scenario_installer(s):
    """The plug-in install dialog keeps its folder and its shortcut tick from one opening to the next;
    a folder the user may not write says why Install is off."""
    e = s.editor()
    e.start()
    folder = os.path.join(s.work, "plugins")
    os.makedirs(folder)
    click(*TOOLBAR_PLUGIN, park=True)
    drive.wait_window(INSTALL_TITLE, 30)
    empty = s.shots.take("install", drive.wait_still(INSTALL_DIALOG, 10))
    type_text("/proc")
    refused = s.shots.take("not-writable", drive.wait_change(empty, INSTALL_NOTE, 10, "the not-writable note"))
    key("ctrl+a")
    type_text(folder)
    chosen = drive.wait_change(refused, INSTALL_NOTE, 10, "the note to go for a folder of the user's")
    same(chosen, empty, INSTALL_NOTE, "the note stayed for a writable folder")
    click(*INSTALL_SHORTCUT, park=True)
    closing = s.shots.take("chosen", drive.wait_change(chosen, INSTALL_SHORTCUT_BOX, 10, "the unticked shortcut box"))
    key("Escape")
    drive.wait_no_window(INSTALL_TITLE, 10)
    click(*TOOLBAR_PLUGIN, park=True)
    drive.wait_window(INSTALL_TITLE, 30)
    s.shots.take("reopened", drive.wait_still(INSTALL_DIALOG, 10))
    # The folder comes back selected in its field: End shows it as it was typed.
    key("End")
    reopened = drive.wait_still(INSTALL_DIALOG, 10)
    alike(reopened, closing, INSTALL_FOLDER, "the reopened dialog lost its folder")
    same(reopened, closing, INSTALL_SHORTCUT_BOX, "the reopened dialog lost the unticked shortcut box")
    same(reopened, closing, INSTALL_BUTTON, "Install is not on again for the kept folder")
    differ(reopened, empty, INSTALL_FOLDER, "the reopened dialog's folder field is empty")
    key("Escape")
    drive.wait_no_window(INSTALL_TITLE, 10)
    check(e.alive(), "the editor ended")


# File names as users have them: capitals, mixed case with several dots, spaces, non-ASCII, and bytes
# that are no UTF-8 (the last, a Latin-1 name, as Python keeps such bytes in a str).
ODD_NAMES = ["IMG_1234.JPG", "Several.Dots.In.It.JpEg", "with  spaces .jpg", "Caf\u00e9 \u65e5\u672c.jpg",
             "latin1\udce9\udcff.JPG"]


def odd_named_photos(s):
    """The test photo copied under each odd name into a folder of its own; their paths in name order."""
    folder = os.path.join(s.work, "odd names")
    os.makedirs(folder)
    paths = [os.path.join(folder, name) for name in ODD_NAMES]
    for path in paths:
        shutil.copyfile(os.path.join(TESTDATA, "tulips.jpg"), os.fsencode(path))
    return paths


def batch_writes_every_odd_name(s, output):
    """Types the output folder, starts the batch and checks one whole output per odd name."""
    batch = drive.wait_window("^Batch$", 10)
    click(*BATCH_OUTPUT)
    # The keys go where the display's keyboard is: after the Add files dialog it comes back to the batch
    # window a moment later, and a Ctrl+A sent before would select nothing.
    drive.poll(lambda: drive.focused_window() == batch, 10, "the batch window to have the keyboard")
    key("ctrl+a")
    type_text(output)
    before = drive.wait_still(None, 10)
    click(*BATCH_START)
    stems = [os.path.splitext(name)[0] for name in ODD_NAMES]

    def written():
        return sorted(f for f in os.listdir(output) if not f.startswith("."))

    drive.poll(lambda: len(written()) == len(stems) and len(os.listdir(output)) == len(stems), 120,
               "an output for every odd name")
    for name in written():
        drive.wait_file(os.path.join(output, name))
    check(sorted(os.path.splitext(f)[0] for f in written()) == sorted(stems),
          "the batch wrote %r for %r" % (written(), stems))
    for name in written():
        check(Image.open(os.path.join(output, name)).size == Image.open(os.path.join(TESTDATA, "tulips.jpg")).size,
              "%r is not the whole photo" % name)
    drive.message_box(s.shots.folder, 60, "the end of the run")
    done = s.shots.take("batch-done", drive.wait_change(before, BATCH_SUMMARY, 60, "the end of the run"))
    key("Return")
    return done


def scenario_batch_names(s):
    """Photos named with capitals, mixed case and several dots, spaces, non-ASCII letters and bytes
    that are no UTF-8 go into a batch from the photo browser (all selected, the tile menu's Batch) and
    through Add files (the folder typed, its photos selected in the list); each run writes every one."""
    paths = odd_named_photos(s)
    e, opened = s.open(paths[0])
    s.shots.take("browser", drive.wait_still(BROWSER, 20))
    # From the browser: the first tile, Shift and the last, then the menu of a selected tile.
    first, last = BROWSER_TILE_X0, BROWSER_TILE_X0 + (len(paths) - 1) * BROWSER_TILE_STEP
    click(first, BROWSER_TILE_Y)
    xdo_shift_click(last, BROWSER_TILE_Y)
    before = drive.wait_still(None, 10)
    click(first, BROWSER_TILE_Y, button=3)
    s.shots.take("tile-menu", drive.wait_change(before, None, 10, "the tile's menu"))
    click(*TILE_MENU_BATCH)
    drive.wait_window("^Batch$", 30)
    s.shots.take("from-browser", drive.wait_still(None, 10))
    output = os.path.join(s.work, "from browser")
    os.makedirs(output)
    batch_writes_every_odd_name(s, output)
    # Through Add files, in an editor of its own (a fresh batch dialog): the folder typed, then every
    # photo of its list selected (the first, Shift and the last).
    e.kill()
    e = s.editor()
    e.start(paths[0], title=re.escape(os.path.basename(paths[0])))
    wait_rows(1, what="the Open row of the history")
    drive.wait_still(None, 60)
    click(*TOOLBAR_BATCH)
    drive.wait_window("^Batch$", 30)
    before = drive.wait_still(None, 10)
    click(*BATCH_ADD_FILES)
    drive.wait_change(before, None, 10, "the Add files dialog")
    type_text(os.path.dirname(paths[0]))
    key("Return")
    s.shots.take("add-files", drive.wait_still(None, 10))
    click(*FILE_LIST_FIRST)
    xdo_shift_click(FILE_LIST_FIRST[0], FILE_LIST_FIRST[1] + (len(paths) - 1) * FILE_LIST_ROW)
    s.shots.take("add-files-selected", drive.wait_still(None, 10))
    before = drive.grab()
    click(*FILE_OPEN)
    s.shots.take("added", drive.wait_change(before, BATCH_LIST, 20, "the added photos in the batch list"))
    output = os.path.join(s.work, "from add files")
    os.makedirs(output)
    batch_writes_every_odd_name(s, output)


def scenario_browser(s):
    """The photo browser's tile commands: rename (the file gets the typed name), rotate (the file's
    width and height swap) and delete (the file goes to the trash)."""
    first, second, third = s.photo("astronaut.png"), s.photo(), s.photo("tulips.jpg")
    e, opened = s.open(second)
    x = BROWSER_TILE_X0 + 2 * BROWSER_TILE_STEP
    size = Image.open(third).size
    # Rotate right: hover the tile, its rotate icon.
    drive.xdo("mousemove", "--sync", x, BROWSER_TILE_Y)
    click(x + TILE_ROTATE_RIGHT, TILE_ICON_Y)
    drive.poll(lambda: Image.open(third).size == size[::-1], 30, "the rotated file")
    s.shots.take("rotated", drive.wait_still(BROWSER, 10))
    # Rename: the pencil, the new name typed.
    drive.xdo("mousemove", "--sync", x, BROWSER_TILE_Y)
    click(x + TILE_RENAME, TILE_ICON_Y)
    s.shots.take("rename", drive.wait_still(None, 10))
    key("ctrl+a")
    type_text("renamed")
    key("Return")
    renamed = os.path.join(os.path.dirname(third), "renamed.jpg")
    drive.poll(lambda: os.path.exists(renamed) and not os.path.exists(third), 10, "the renamed file")
    # Delete: the bin, the question answered.
    # The first tile: astronaut.png.
    tile = BROWSER_TILE_X0
    drive.xdo("mousemove", "--sync", tile, BROWSER_TILE_Y)
    click(tile + TILE_DELETE, TILE_ICON_Y)
    s.shots.take("delete", drive.wait_still(None, 10))
    key("Return")
    drive.poll(lambda: not os.path.exists(first), 10, "the deleted file to go")
    trash = os.path.join(s.data, "Trash", "files")
    check(os.path.isdir(trash) and os.listdir(trash), "the deleted photo is not in the trash")
    s.shots.take("deleted", drive.wait_still(BROWSER, 10))


def scenario_help(s):
    """Help by F1 and by the toolbar's button, with no web site configured, says so in a message box
    (the same for both) that Enter closes; the editor goes on."""
    e, opened = s.open()
    drive.xdo("mousemove", "--sync", *drive.PARKED)
    shown = []
    for what, action in (("f1", lambda: key("F1")), ("toolbar", lambda: click(*TOOLBAR_HELP, park=True))):
        before = drive.wait_still(None, 10)
        action()
        told = s.shots.take("help-" + what, drive.wait_change(before, NO_WEB_SITE_BOX, 10, "%s to say something" % what))
        shown.append(told)
        key("Return")
        back = drive.wait_change(told, NO_WEB_SITE_BOX, 10, "the message of %s to close" % what)
        same(back, before, NO_WEB_SITE_BOX, "the message of %s left something behind" % what)
        check(e.alive(), "the editor ended after %s" % what)
    same(shown[0], shown[1], NO_WEB_SITE_BOX, "F1 and the toolbar's Help say different things")


def scenario_session_cancel(s):
    """A Photoshop session whose editor cannot start (another editor runs) ends with the cancel code
    (-128) at the host stand-in, not with success."""
    e, opened = s.open()
    host = os.path.join(os.path.dirname(s.program), "host_filter_run")
    plugin = os.path.join(os.path.dirname(s.program), "Lumiderma.8bf")
    check(os.path.exists(host) and os.path.exists(plugin), "host_filter_run or the filter is not built")
    with open(os.path.join(e.folder, "appinfo.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" ?>\n<appinfo>\n    <path>%s</path>\n'
                "    <version>5.8</version>\n</appinfo>\n" % os.path.dirname(s.program))
    run = subprocess.Popen([host, plugin], env=e.environment(), stdout=subprocess.PIPE, text=True)
    # The second editor may say that one is running already (a message box answered with Enter).
    drive.poll(lambda: run.poll() is not None or drive.changed(drive.grab(), opened), 60, "the session to end")
    if run.poll() is None:
        s.shots.take("session-message", drive.wait_still(None, 10))
        key("Return")
    try:
        out, _ = run.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        raise Failure("the host's filter run did not end")
    s.shots.take("session-ended")
    check("result -128" in out, "the host heard %r, not the cancel code" % out.strip())


# name, scenario, known-broken reason (None: expected to pass)

# ---- under a window manager ----

# Points of the editor's window, from its top left corner inside any frame: the Navigator section's header
# (a click folds the section or opens it again) and the left column below it.
NAVIGATOR_HEADER = (60, 110)
LEFT_COLUMN = (36, 120, 263, 330)
# The main window's place before it was maximised, as the settings keep it.
NORMAL_PLACE = (160, 120, 900, 600)


def window_manager():
    """The window manager the scenarios run under (None on a bare display)."""
    return WINDOW_MANAGER[0]


def settle_geometry(window, timeout=15):
    """Waits until the window's place on the screen holds still; returns it."""
    last = [None]

    def still():
        now = drive.geometry(window)
        same_place = now == last[0]
        last[0] = now
        return same_place

    drive.poll(still, timeout, "the window's place to settle", step=0.4)
    drive.wait_still(None, timeout)
    return last[0]


def relative_box(origin, box):
    x, y = origin
    return (box[0] + x, box[1] + y, box[2] + x, box[3] + y)


def click_navigator_header(s, window, what):
    """Clicks the Navigator's header where the window draws it and checks that the section folded; a
    second click opens it again."""
    x, y, width, height = settle_geometry(window)
    box = relative_box((x, y), LEFT_COLUMN)
    check(box[2] <= 1280 and box[3] <= 800, "%s: the left column is off the screen (%s)" % (what, (x, y)))
    before = drive.grab()
    click(x + NAVIGATOR_HEADER[0], y + NAVIGATOR_HEADER[1])
    folded = drive.wait_change(before, box, 10, "%s: the click on the Navigator's header to fold it" % what)
    s.shots.take(what.replace(" ", "-") + "-folded", folded)
    click(x + NAVIGATOR_HEADER[0], y + NAVIGATOR_HEADER[1])
    opened = drive.wait_change(folded, box, 10, "%s: the second click to open it again" % what)
    same(opened, before, box, "%s: the Navigator did not come back as it was" % what)


def scenario_wm_geometry(s):
    """Moved, maximised, restored and resized by the window manager (wmctrl), the window keeps its
    clicks where it draws: a click on the Navigator's drawn header folds the section each time."""
    manager = window_manager()
    manager.decorate(True)
    x, y, w, h = NORMAL_PLACE
    s.settings('<mainwnd_rect x="%d" y="%d" width="%d" height="%d" maximized="0"/>' % (x, y, w, h))
    photo = s.photo()
    e = s.editor()
    window = e.start(photo, title=re.escape(os.path.basename(photo)))
    click_navigator_header(s, window, "started")
    for what, args in (
        ("moved", ("-e", "0,260,90,-1,-1")),
        ("maximised", ("-b", "add,maximized_vert,maximized_horz")),
        ("restored", ("-b", "remove,maximized_vert,maximized_horz")),
        ("resized", ("-e", "0,-1,-1,1000,680")),
        ("moved again", ("-e", "0,40,30,-1,-1")),
    ):
        drive.wmctrl("-i", "-r", window, *args)
        s.shots.take(what.replace(" ", "-"), drive.wait_still(None, 15))
        check(drive.maximised(window) == (what == "maximised"),
              "%s: the window manager's maximised state is %s" % (what, drive.maximised(window)))
        click_navigator_header(s, window, what)


def scenario_wm_maximised_restart(s):
    """A window saved maximised starts maximised by the window manager (its _NET_WM_STATE), with its
    frame's title on the screen; restored it takes its saved place, and the settings keep it."""
    manager = window_manager()
    manager.decorate(True)
    x, y, w, h = NORMAL_PLACE
    s.settings('<mainwnd_rect x="%d" y="%d" width="%d" height="%d" maximized="1"/>' % (x, y, w, h))
    photo = s.photo()
    for start in ("first", "second"):
        e = s.editor()
        window = e.start(photo, title=re.escape(os.path.basename(photo)))
        place = settle_geometry(window)
        s.shots.take("%s-start" % start)
        check(drive.maximised(window), "%s start: the window manager does not hold the window maximised" % start)
        left, right, top, bottom = drive.frame_extents(window)
        # icewm lays the borders of a maximised window off the screen (its title stays on it).
        border = left if manager.kind == "icewm" else 0
        check(place[1] - top + border >= 0 and place[0] - left + border >= 0,
              "%s start: the frame's title is off the screen (window at %s, frame %s)" % (start, place, (left, top)))
        check(place[1] + place[3] <= 800 and place[0] + place[2] <= 1280,
              "%s start: the window reaches past the screen (%s)" % (start, place))
        click_navigator_header(s, window, "%s start" % start)
        drive.wmctrl("-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
        restored = settle_geometry(window)
        s.shots.take("%s-restored" % start)
        check(abs(restored[2] - w) <= 2 and abs(restored[3] - h) <= 2,
              "%s start: restored the window is %s, not its saved %d x %d" % (start, restored, w, h))
        left, right, top, bottom = drive.frame_extents(window)
        check(restored[0] - left >= 0 and restored[1] - top >= 0 and restored[0] + restored[2] + right <= 1280
              and restored[1] + restored[3] + bottom <= 800,
              "%s start: restored the window's frame lies off the screen (window at %s, frame %s)"
              % (start, restored, (left, right, top, bottom)))
        drive.wmctrl("-i", "-r", window, "-b", "add,maximized_vert,maximized_horz")
        settle_geometry(window)
        check(e.end() == 0, "the editor did not end cleanly")
        kept = ElementTree.parse(os.path.join(s.data, "Lumiderma", "settings.xml")).getroot().find("mainwnd_rect")
        check(kept is not None and kept.get("maximized") == "1", "the settings do not keep the maximised state")
        check(kept.get("width") == str(w) and kept.get("height") == str(h),
              "the settings keep %sx%s, not the normal size %dx%d" % (kept.get("width"), kept.get("height"), w, h))


def question_on_owner(s, owner, what, ask, answer=("Escape",)):
    """Asks a question (the action `ask`) and checks that its window has the keyboard, sits on its owner's
    centre and is answered (closed) by the keys `answer` (Esc)."""
    before = set(drive.windows("."))
    ask()
    found = drive.poll(lambda: [w for w in drive.windows(".") if w not in before], 15, "%s: the question" % what)
    question = found[-1]
    place = settle_geometry(question)
    s.shots.take("question-" + what)
    focus = drive.poll(lambda: drive.focused_window() == question, 10,
                       "%s: the question to take the keyboard (focus on %s)" % (what, drive.focused_window()))
    check(focus, "%s: the question has no keyboard" % what)
    ox, oy, ow, oh = drive.geometry(owner)
    centre = (place[0] + place[2] / 2, place[1] + place[3] / 2)
    if not (abs(centre[0] - (ox + ow / 2)) <= 2 and abs(centre[1] - (oy + oh / 2)) <= 2):
        check(False, "%s: the question's centre %s is not its owner's %s (see %s)"
              % (what, centre, (ox + ow / 2, oy + oh / 2), drive.record_placement(question, what, s.shots.folder)))
    for k in answer:
        key(k)
    drive.poll(lambda: question not in drive.windows("."), 10, "%s: %s to answer the question" % (what, "+".join(answer)))
    # The keyboard goes back as the display hears of the question's end, a moment after the window has gone.
    drive.poll(lambda: drive.focused_window() == owner, 10, "%s: the owner to get the keyboard back" % what)


def scenario_question_dialogs(s):
    """Every question takes the keyboard, sits on its owner's centre and Esc answers it: the unsaved edits'
    question (Ctrl+W, the close box, a browser tile), the photo's deletion in the browser; after each the
    editor has the keyboard again (Ctrl+Z undoes the edit)."""
    s.photo("tulips.jpg")
    s.photo("astronaut.png")
    e, _ = s.open()
    step(s, "change", lambda: drag_knob("skin details amount", 0.8), FACE, 2)

    def browse():
        x = BROWSER_TILE_X0 + 2 * BROWSER_TILE_STEP
        drive.click(x, BROWSER_TILE_Y, repeat=2)

    def delete():
        drive.xdo("mousemove", "--sync", BROWSER_TILE_X0, BROWSER_TILE_Y)
        click(BROWSER_TILE_X0 + TILE_DELETE, TILE_ICON_Y)

    for what, ask, answer in (("ctrl-w", lambda: key("ctrl+w"), ("Escape",)),
                              ("close-box", lambda: drive.close_box(e.window), ("Escape",)),
                              ("browser", browse, ("Escape",)), ("delete", delete, ("Escape",))):
        question_on_owner(s, e.window, what, ask, answer)
        check(e.alive(), "%s: the editor ended after the answer" % what)
    check(os.path.exists(os.path.join(os.path.dirname(s.photo()), "astronaut.png")), "No deleted the photo")
    step(s, "undone by the keyboard", lambda: key("ctrl+z"), FACE)


def big_photo(s, name, size):
    """A large JPEG (the test portrait enlarged to `size`) in the scenario's photo folder."""
    path = os.path.join(s.work, "photos", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    Image.open(os.path.join(TESTDATA, PHOTO)).convert("RGB").resize(size).save(path, quality=90)
    return path


# The History section's title and first row, below the snapshot list; each snapshot row moves it down.
HISTORY_SECTION, SNAPSHOT_ROW_HEIGHT = (36, 396, 263, 446), 17


def snapshots_added(before, after):
    """How many snapshot rows `after` shows more than `before` (None when the History section is not found
    one to three rows lower)."""
    x0, y0, x1, y1 = HISTORY_SECTION
    section = before[y0:y1, x0:x1].astype(np.int16)
    for rows in range(4):
        y = y0 + rows * SNAPSHOT_ROW_HEIGHT
        if np.abs(after[y : y + y1 - y0, x0:x1].astype(np.int16) - section).mean() < 1:
            return rows
    return None


def scenario_keys_during_load(s):
    """Ctrl+S and N pressed the moment a double-click in the browser starts loading a large photo act on
    nothing, neither on the photo shown then nor on the one loading: no question to write over it, no file
    written, no snapshot. Once the photo is shown, N makes its one snapshot."""
    big = big_photo(s, "BIG_3072.JPG", (3072, 3600))
    folder = os.path.dirname(big)
    e, opened = s.open(s.photo())
    files = {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in os.listdir(folder)}
    # The tiles in name order: BIG_3072.JPG, grace_hopper.jpg. The keys follow the double-click at once.
    x = BROWSER_TILE_X0
    drive.space_press(x, BROWSER_TILE_Y, 1)
    drive.xdo("mousemove", "--sync", x, BROWSER_TILE_Y, "click", "--repeat", 2, "--delay", 80, 1,
              "key", "--clearmodifiers", "ctrl+s", "n")
    drive.pressed(x, BROWSER_TILE_Y, 1)
    drive.wait_window(re.escape(os.path.basename(big)), 180, "the large photo's title")
    shown = s.shots.take("shown", drive.wait_still(None, 30))
    check(not drive.windows("^Lumiderma$"), "a message box showed after the load (Ctrl+S acted on the new photo)")
    now = {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in os.listdir(folder)}
    check(now == files, "the photos' folder changed: %s, was %s" % (sorted(now), sorted(files)))
    check(history_rows(shown) == 1, "the large photo's history holds %d rows, not its Open" % history_rows(shown))
    added = snapshots_added(opened, shown)
    check(added == 0, "N made %s snapshot rows of the large photo before it was shown" % added)
    # N now, with the photo shown: its one snapshot.
    key("n")
    snapped = s.shots.take("snapshot", drive.wait_change(shown, SNAPSHOT_ROWS[0], 30, "N's snapshot row"))
    added = snapshots_added(shown, snapped)
    check(added == 1, "one N after the load made %s snapshot rows" % added)
    check(not drive.windows("^Lumiderma$"), "a message box showed after N")
    check(e.alive(), "the editor ended")


# The face of a tooltip (the system's info colour): no other part of the editor shows it.
TIP_FACE = (255, 255, 225)
# The toolbar's About button, right of Help.
TOOLBAR_ABOUT = (260, 75)


def tip_pixels(screen):
    return int(np.all(screen == TIP_FACE, axis=2).sum())


def scenario_tooltip_press(s):
    """A button's tooltip goes when the button is pressed, and one still waiting for its delay never shows:
    none stands over what the press opens (the toolbar's Help with its message and About with its dialog,
    the new-preset button with its name dialog), whether the tip showed before the click or not yet."""
    e, _ = s.open()
    middle = (400, 250, 880, 550)  # where the dialogs open, on the window's centre
    for what, point, answer, tip_first in (("help", TOOLBAR_HELP, "Return", True),
                                           ("about", TOOLBAR_ABOUT, "Escape", True),
                                           ("about-quick", TOOLBAR_ABOUT, "Escape", False),
                                           ("new-preset-quick", PRESET_CREATE, "Escape", False)):
        drive.xdo("mousemove", "--sync", *drive.PARKED)
        before = drive.wait_still(None, 10)
        if tip_first:
            drive.xdo("mousemove", "--sync", *point)
            last = [None]

            def tip_shown():
                last[0] = drive.grab()
                return tip_pixels(last[0]) > 50

            drive.poll(tip_shown, 10, "%s: the button's tooltip" % what)
            before = s.shots.take("tip-" + what, last[0])
        click(*point)  # without a tip first: at once, within the tip's delay
        drive.wait_change(before, middle, 15, "%s: the dialog the button opens" % what)
        shown = s.shots.take("dialog-" + what, drive.wait_still(None, 10))
        check(tip_pixels(shown) == 0, "%s: a tooltip stands over the dialog" % what)
        key(answer)
        drive.wait_change(shown, middle, 15, "%s: the dialog to close" % what)
    check(e.alive(), "the editor ended")


def scenario_question_keys(s):
    """The unsaved-changes question is answered by the letters of its buttons, shown underlined: N (No) to
    Ctrl+W closes the photo without saving it, and Alt+N to the close box ends the editor without saving."""
    photo = s.photo()
    stamp = (os.stat(photo).st_mtime_ns, os.path.getsize(photo))
    e, _ = s.open(photo)
    for what, ask, answer, fraction in (("ctrl-w", lambda: key("ctrl+w"), "n", 0.8),
                                        ("close-box", lambda: drive.close_box(e.window), "alt+n", 0.3)):
        changed = step(s, "change-" + what, lambda: drag_knob("skin details amount", fraction), FACE)
        ask()
        drive.message_box(s.shots.folder, 10, "%s to ask about the unsaved edits" % what)
        s.shots.take("question-" + what, drive.wait_change(changed, None, 10, "%s: the question" % what))
        key(answer)
        if what == "ctrl-w":
            # The photo closed: the title names no photo; it is opened again for the next round.
            drive.wait_window(r"\]$", 30, "N to close the photo")
            check(e.alive(), "N to Ctrl+W ended the editor")
            e.second_start(photo)
            drive.wait_window(re.escape(os.path.basename(photo)), 120)
            wait_rows(1, 60, "the photo opened again")
            # Presses before the open has ended are dropped: the window holds still first.
            drive.wait_still(None, 60)
    status = e.wait_end(30)
    check(status == 0, "the editor quit with %d" % status)
    check((os.stat(photo).st_mtime_ns, os.path.getsize(photo)) == stamp, "an answer of No wrote the photo")


def scenario_alt_f4(s):
    """Alt+F4, which the File menu shows, ends the editor (on a bare display the window layer closes the
    window; a window manager may close it first)."""
    e, _ = s.open()
    key("alt+F4")
    status = e.wait_end(30)
    check(status == 0, "the editor ended with %d after Alt+F4" % status)


DISPLAY_LOST_LINE = "the connection to the X display was lost: the program ends"


def stay_open_children(parent):
    """The stay-open exiftool processes whose parent is `parent`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                line = f.read()
        except OSError:
            continue
        if int(stat[stat.rfind(")") + 2:].split()[1]) == parent and b"-stay_open\0" in line:
            found.append(int(entry))
    return found


class ExifToolStopper:
    """Stops every stay-open exiftool of a process as soon as it is there: a save that copies tags waits."""

    def __init__(self, parent):
        self.parent, self.stopped, self.ended = parent, set(), threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.ended.is_set():
            for pid in stay_open_children(self.parent):
                if pid not in self.stopped:
                    try:
                        os.kill(pid, signal.SIGSTOP)
                        self.stopped.add(pid)
                    except OSError:
                        pass
            self.ended.wait(0.01)

    def end(self):
        self.ended.set()
        self.thread.join()


def save_as_begun(s, e, path):
    """Save as into `path` through the save options and the file dialog, until the save has made its temporary
    file beside it."""
    e.activate()
    key("ctrl+shift+s")
    drive.wait_window("Save", 30)
    options = s.shots.take("save-options", drive.wait_still(None, 10))
    key("Return")
    drive.wait_change(options, None, 30, "the file dialog to show")
    type_text(path)
    s.shots.take("save-file", drive.wait_still(None, 10))
    key("Return")
    folder = os.path.dirname(path)
    drive.poll(lambda: any(n.startswith(".lumiderma-save_") for n in os.listdir(folder)), 60, "the save to begin")


def scenario_display_lost(s):
    """The X display goes away under a running editor (its server killed), idle, with the menu bar holding
    the keyboard (File highlighted by an Alt tap) and during a Save as that waits for exiftool (stopped as it
    starts): the editor ends with status 1 and says why in its log, the save leaves nothing in the folder
    and its log says the file was not written, and the next start opens its window. The display that goes
    away is one of the scenario's own, under the window manager of the run."""
    shown = os.environ["DISPLAY"]
    log = os.path.join(s.shots.folder, "editor.log")
    photo = s.photo()
    # Tags that the save copies through exiftool.
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Dawn", photo], check=True)
    saved = os.path.join(s.work, "lost-save", "saved.jpg")
    os.makedirs(os.path.dirname(saved))
    for state in ("idle", "menu bar", "save as"):
        started = start_server()
        check(started is not None, "Xvfb cannot start")
        server, name = started
        os.environ["DISPLAY"] = name
        manager = stopper = None
        try:
            if window_manager() is not None:
                folder = os.path.join(s.work, "wm-" + state.replace(" ", "-"))
                manager = drive.WindowManager(window_manager().kind, folder)
                manager.start()
            if state == "save as":
                e, _ = s.open(photo)
                stopper = ExifToolStopper(e.process.pid)
                save_as_begun(s, e, saved)
                drive.poll(lambda: stopper.stopped, 60, "the save to wait for exiftool")
                screen = drive.grab()
            else:
                e = s.editor()
                e.start()
                screen = drive.wait_still(None, 60)
            if state == "menu bar":  # (a window manager's frame moves the menu bar: the whole screen is watched)
                key("alt")
                try:
                    screen = drive.wait_change(screen, None, 10, "File to be highlighted")
                except Failure:
                    # Where the Alt tap does not reach the menu bar (kwin now and then), File's menu opened by
                    # a click holds the keyboard as well.
                    x, y, _, _ = drive.geometry(e.window)
                    click(x + 27, y + 10)
                    screen = drive.wait_change(screen, None, 30, "File's menu to open")
            s.shots.take(state, screen)
            drive.forget_display(name)
            lines = open(log).read().count(DISPLAY_LOST_LINE)
            server.kill()
            server.wait(30)
        finally:
            os.environ["DISPLAY"] = shown
            if manager is not None:
                manager.end()
            if server.poll() is None:  # the scenario failed before
                server.kill()
                server.wait(30)
        try:
            status = e.process.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("the editor (%s) did not end within 30 s of its display going away" % state)
        finally:
            if stopper is not None:
                stopper.end()
        check(status == 1, "the editor (%s) ended with %d when its display went away" % (state, status))
        said = open(log).read()
        check(said.count(DISPLAY_LOST_LINE) == lines + 1, "the editor's log does not say why it ended (%s)" % state)
        if state == "save as":
            left = os.listdir(os.path.dirname(saved))
            check(not left, "the save stopped by the lost display left %s" % left)
            check(saved + " was not written: its save was stopped as the program ended" in said,
                  "the editor's log does not say that %s was not written" % saved)
    again = s.editor()
    again.start()
    s.shots.take("started again", drive.wait_still(None, 60))
    drive.xdo("windowclose", again.window, check=False)
    check(again.end() == 0, "the editor started after a lost display did not end with 0")


# The Options... button of the batch dialog's output format.
BATCH_FORMAT_OPTIONS = (369, 271)
# The skin-details amount's row (its label, slider and value) and the two rows below it (Fine and Medium),
# from the main window's top left: a click aimed at Amount that lands low moves one of those instead.
DETAILS_AMOUNT_ROW = (975, 562, 1245, 592)
DETAILS_BELOW_AMOUNT = (975, 592, 1245, 630)


def scenario_handover_maximised(s):
    """A photo handed to a maximised editor by a second start (as a file manager opens one more photo),
    with no question first, keeps the clicks where the window draws: the editor, minimised and restored to
    its maximised state by the hand-over, shows the photo, and a click aimed at Skin Details > Amount moves
    Amount and nothing else (the window layer took the place of the restored window from the display, not
    the work area, and the click landed a title bar's height low)."""
    manager = window_manager()
    if manager is not None:
        manager.decorate(True)
    x, y, w, h = NORMAL_PLACE
    s.settings('<mainwnd_rect x="%d" y="%d" width="%d" height="%d" maximized="1"/>' % (x, y, w, h))
    first, other = s.photo(), s.photo("tulips.jpg")
    e = s.editor()
    window = e.start(first, title=re.escape(os.path.basename(first)))
    if manager is not None:
        # The title bar the window manager draws over the maximised window is what the clicks missed by.
        drive.poll(lambda: drive.frame_extents(window)[2] > 0, 15, "the maximised window's title bar")
    place = settle_geometry(window)
    origin = place[:2]
    wait_rows(1, 120, "the Open row of the history", origin)
    s.shots.take("started", drive.wait_still(None, 60))
    status = e.second_start(other)
    check(status == 0, "the second start ended with %d" % status)
    drive.wait_window(re.escape(os.path.basename(other)), 120, "the handed photo in the title")
    wait_rows(1, 60, "the handed photo's Open row", origin)
    check(drive.maximised(window) or manager is None, "the window is no longer maximised after the hand-over")
    now = settle_geometry(window)
    check(now == place, "the hand-over moved the window from %s to %s" % (place, now))
    # Presses before the open has ended are dropped: the window holds still first.
    handed = s.shots.take("handed-over", drive.wait_still(None, 60))
    amount = slider_point("skin details amount", 0.7)
    click(origin[0] + amount[0], origin[1] + amount[1])
    drive.wait_change(handed, relative_box(origin, DETAILS_VALUE), 15, "the click aimed at Amount to move Amount")
    clicked = s.shots.take("amount-clicked", drive.wait_still(None, 60))
    rows = history_rows(clicked, origin)
    check(rows == 2, "the click made %d history rows, not Open and Amount" % rows)
    # Nothing else of the right column changed: the sections above Amount's row and the rows below it.
    above = relative_box(origin, (RIGHT_COLUMN[0], RIGHT_COLUMN[1], RIGHT_COLUMN[2], DETAILS_AMOUNT_ROW[1]))
    same(clicked, handed, above, "the click changed the right column above Amount")
    same(clicked, handed, relative_box(origin, DETAILS_BELOW_AMOUNT), "the click moved a slider below Amount")
    check(e.end() == 0, "the editor did not end cleanly")


def scenario_alt_f4_dialogs(s):
    """Dialogs closed by Alt+F4 leave no Alt held, whichever window the release of Alt went to (a window
    manager closes the dialog on F4, and xfwm4 gave the release to a window that was gone): ten rounds of the
    batch dialog's Options... (Add files in every second round) closed by Alt+F4, after which Esc closes the
    batch dialog; then the batch dialog itself closed by Alt+F4, after which Ctrl+O in the main window opens
    the open dialog."""
    e = s.editor()
    e.start()
    drive.wait_still(None, 30)
    for number in range(1, 11):
        inner_button, inner = (BATCH_ADD_FILES, "Add files") if number % 2 == 0 else (BATCH_FORMAT_OPTIONS, "Options...")
        what = "round %d (%s)" % (number, inner)
        before = set(drive.windows("."))
        click(*TOOLBAR_BATCH, park=True)
        batch = new_window(before, "%s: the batch dialog" % what, 30)
        keyboard_on(batch, "%s: the batch dialog to take the keyboard" % what)
        before = set(drive.windows("."))
        click(*inner_button, park=True)
        dialog = new_window(before, "%s: the dialog" % what)
        keyboard_on(dialog, "%s: the dialog to take the keyboard" % what)
        if number == 1:
            s.shots.take("inner-dialog", drive.wait_still(None, 10))
        key("alt+F4")
        drive.poll(lambda: dialog not in drive.windows("."), 10, "%s: Alt+F4 to close the dialog" % what)
        keyboard_on(batch, "%s: the batch dialog to get the keyboard back" % what)
        key("Escape")
        drive.poll(lambda: batch not in drive.windows("."), 10, "%s: Esc after Alt+F4 to close the batch dialog" % what)
        keyboard_on(e.window, "%s: the main window to get the keyboard back" % what)
    before = set(drive.windows("."))
    click(*TOOLBAR_BATCH, park=True)
    batch = new_window(before, "the batch dialog", 30)
    keyboard_on(batch, "the batch dialog to take the keyboard")
    key("alt+F4")
    drive.poll(lambda: batch not in drive.windows("."), 10, "Alt+F4 to close the batch dialog")
    keyboard_on(e.window, "the main window to get the keyboard back")
    ctrl_o_and_escape(s, "after Alt+F4", "open-dialog")
    check(e.alive(), "the editor ended")


def ctrl_o_and_escape(s, what, shot=None):
    """Ctrl+O opens the open dialog, which takes the keyboard (a screenshot named `shot` kept of it), and Esc
    closes it."""
    before = set(drive.windows("."))
    key("ctrl+o")
    chooser = new_window(before, "%s: Ctrl+O to open the open dialog" % what)
    keyboard_on(chooser, "%s: the open dialog to take the keyboard" % what)
    if shot:
        s.shots.take(shot, drive.wait_still(None, 10))
    key("Escape")
    drive.poll(lambda: chooser not in drive.windows("."), 10, "%s: Esc to close the open dialog" % what)


def alt_f4_at_a_persons_pace(window, what):
    """Closes `window` by Alt+F4 as a person presses it: Alt held, F4 pressed, and Alt let go a third of a
    second later, when the window is gone and another one has the keyboard (the pace is the point here;
    what the program did is waited for as everywhere else)."""
    drive.xdo("keydown", "alt")
    try:
        drive.xdo("key", "F4")
        time.sleep(0.35)
    finally:
        drive.xdo("keyup", "alt")
    drive.poll(lambda: window not in drive.windows("."), 10, "%s: Alt+F4 to close it" % what)


def scenario_alt_held_dialogs(s):
    """Alt let go after Alt+F4 closed a dialog goes to the window that has the keyboard then, which never
    saw its press: it does nothing there (the main window's menu bar took the keyboard from it and the next
    shortcut did nothing). Five rounds of the batch dialog's Options... closed that way, after which Esc
    closes the batch dialog, and of the batch dialog itself, after which Ctrl+O opens the open dialog."""
    e = s.editor()
    e.start()
    # Points from the windows' places, so that the scenario runs where the main window has a frame (kwin).
    origin = settle_geometry(e.window)[:2]
    toolbar_batch = (origin[0] + TOOLBAR_BATCH[0], origin[1] + TOOLBAR_BATCH[1])
    for number in range(1, 6):
        what = "round %d" % number
        before = set(drive.windows("."))
        click(*toolbar_batch, park=True)
        batch = new_window(before, "%s: the batch dialog" % what, 30)
        keyboard_on(batch, "%s: the batch dialog to take the keyboard" % what)
        # The batch dialog's points are measured with it centred on the screen.
        x, y, width, height = drive.geometry(batch)
        options_button = (x + BATCH_FORMAT_OPTIONS[0] - (drive.SCREEN[0] - width) // 2,
                          y + BATCH_FORMAT_OPTIONS[1] - (drive.SCREEN[1] - height) // 2)
        before = set(drive.windows("."))
        click(*options_button, park=True)
        options = new_window(before, "%s: the output format's options" % what)
        keyboard_on(options, "%s: the options to take the keyboard" % what)
        alt_f4_at_a_persons_pace(options, "%s: the options" % what)
        keyboard_on(batch, "%s: the batch dialog to get the keyboard back" % what)
        if number == 1:
            s.shots.take("options-closed", drive.wait_still(None, 10))
        key("Escape")
        drive.poll(lambda: batch not in drive.windows("."), 10, "%s: Esc to close the batch dialog" % what)
        keyboard_on(e.window, "%s: the main window to get the keyboard back" % what)
        before = set(drive.windows("."))
        click(*toolbar_batch, park=True)
        batch = new_window(before, "%s: the batch dialog again" % what, 30)
        keyboard_on(batch, "%s: the batch dialog to take the keyboard again" % what)
        alt_f4_at_a_persons_pace(batch, "%s: the batch dialog" % what)
        keyboard_on(e.window, "%s: the main window to get the keyboard back after Alt+F4" % what)
        if number == 1:
            s.shots.take("batch-closed", drive.wait_still(None, 10))
        ctrl_o_and_escape(s, what, "open-dialog" if number == 1 else None)
    check(e.alive(), "the editor ended")


# The menu bar's first items, where File shows highlighted.
MENU_BAR = (0, 0, 300, 20)


def scenario_term_modal(s):
    """TERM (INT for the last) ends the editor with status 0 whatever holds the keyboard or the pointer: the
    menu bar selected by a tap of Alt (File highlighted), the File menu open, the batch dialog up, a message
    box up (Help with no web site), the pointer held down on a button (captured)."""
    for what in ("menu-bar", "file-menu", "batch-dialog", "message-box", "button-held"):
        e = s.editor()
        e.start()
        # Points from the window's place, for window managers that frame it (kwin).
        origin = settle_geometry(e.window)[:2]
        before = drive.wait_still(None, 30)
        batch = (origin[0] + TOOLBAR_BATCH[0], origin[1] + TOOLBAR_BATCH[1])
        ids = set(drive.windows("."))
        if what == "menu-bar":
            key("alt")
            shown = drive.wait_change(before, relative_box(origin, MENU_BAR), 10, "a tap of Alt to highlight File")
        elif what == "file-menu":
            click(origin[0] + 25, origin[1] + 10)
            shown = drive.wait_change(before, None, 10, "a click on File to open its menu")
        elif what == "batch-dialog":
            click(*batch, park=True)
            keyboard_on(new_window(ids, "the batch dialog", 30), "the batch dialog to take the keyboard")
            shown = drive.wait_still(None, 10)
        elif what == "message-box":
            key("F1")
            keyboard_on(new_window(ids, "Help's message box"), "the message box to take the keyboard")
            shown = drive.wait_still(None, 10)
        else:
            drive.xdo("mousemove", "--sync", *batch, "mousedown", 1, "mousemove", "--sync", batch[0] + 2, batch[1])
            around = (batch[0] - 40, batch[1] - 12, batch[0] + 40, batch[1] + 12)
            shown = drive.wait_change(before, around, 10, "the Batch button to show pressed")
        s.shots.take(what, shown)
        try:
            status = e.end(signal.SIGINT if what == "button-held" else signal.SIGTERM, 30)
        finally:
            if what == "button-held":
                drive.xdo("mouseup", 1)
        check(status == 0, "%s: the signal ended the editor with %d" % (what, status))


# Left of a message box centred on the window, where the busy bar over the photo shows (a dark band 20 rows high
# on the grey beside the photo, in the middle of the display area, which a window manager's frame moves) and
# nothing else does: its columns, and the rows it may be found in.
BUSY_BAR_COLUMNS, BUSY_BAR_ROWS = (290, 410), (100, 600)


def busy_bar_shown(screen, origin):
    x0, x1 = BUSY_BAR_COLUMNS[0] + origin[0], BUSY_BAR_COLUMNS[1] + origin[0]
    y0, y1 = BUSY_BAR_ROWS[0] + origin[1], min(BUSY_BAR_ROWS[1] + origin[1], screen.shape[0])
    part = screen[y0:y1, x0:x1].astype(np.float64)
    dark = (part.mean(axis=(1, 2)) < 80) & (part.std(axis=(1, 2)) < 5)
    run = 0
    for row in dark:
        run = run + 1 if row else 0
        if run >= 15:
            return True
    return False


class SaveTooQuick(Exception):
    """The save ended before the busy bar was seen: the round cannot end the editor during it."""


def saving_big_photo(s, e, photo, how, origin):
    """Starts saving the large photo `photo` open in `e` (Ctrl+S answered Yes, or Save as into a path typed) and
    returns once its render is under way (the busy bar shows over the photo); the path the save writes. Raises
    SaveTooQuick when the save was written before the bar was seen."""
    before = os.stat(photo).st_mtime_ns
    e.activate()
    screen = drive.grab()
    if how == "save":
        key("ctrl+s")
        drive.wait_change(screen, None, 30, "Ctrl+S to ask before writing over the photo")
        target = photo
    else:
        key("ctrl+shift+s")
        drive.wait_window("Save", 30)
        options = drive.wait_still(None, 10)
        key("Return")
        drive.wait_change(options, None, 30, "the file dialog to show")
        target = os.path.join(os.path.dirname(photo), "saved-as.jpg")
        type_text(target)
        drive.wait_still(None, 10)
    key("Return")

    def written():
        if target == photo:
            return os.stat(photo).st_mtime_ns != before
        return os.path.exists(target)

    drive.poll(lambda: busy_bar_shown(drive.grab(), origin) or written(), 60, "the busy bar of the save's render",
               step=0.05)
    if written():
        raise SaveTooQuick()
    return target


def end_during_save_once(s, big, number, how, end, cpus=None, folder_gone=False):
    """One round of scenario_end_during_save on a copy of the large photo `big`: saved `how` ("save" or
    "save as") and ended by `end` ("TERM", "INT", "close box" or "Alt+F4") while the save renders. With
    `folder_gone` the photo's folder is moved away as the end comes: the save cannot be written, and the editor
    ends without it and says so in its log."""
    what = "%s, %s" % (how, end)
    photo = os.path.join(s.work, "photos", "big-%d.jpg" % number)
    shutil.copy(big, photo)
    before = os.stat(photo).st_mtime_ns
    e = s.editor()
    e.start(photo, title=re.escape(os.path.basename(photo)), cpus=cpus)
    origin = settle_geometry(e.window)[:2]
    wait_rows(1, 300, "%s: the Open row of the history" % what, origin)
    drive.wait_still(None, 60)
    try:
        target = saving_big_photo(s, e, photo, how, origin)
    except SaveTooQuick:
        check(e.end() == 0, "%s: the editor did not end cleanly after a save" % what)
        for path in (photo, os.path.join(os.path.dirname(photo), "saved-as.jpg")):
            if os.path.exists(path):
                os.remove(path)
        raise
    s.shots.take("%d-%s-%s" % (number, how.replace(" ", "-"), end.replace(" ", "-").replace("+", "")))
    check(target == photo or not os.path.exists(target), "%s: the save ended before the end came" % what)
    folder = os.path.dirname(photo)
    if folder_gone:
        os.rename(folder, folder + "-away")
    if end == "TERM":
        e.process.send_signal(signal.SIGTERM)
    elif end == "INT":
        e.process.send_signal(signal.SIGINT)
    elif end == "close box":
        drive.close_box(e.window)
    else:
        key("alt+F4")
    status = e.wait_end(300)
    if folder_gone:
        os.rename(folder + "-away", folder)
    try:
        check(not os.path.exists(os.path.join(e.folder, "crash.dmp")), "%s: the editor crashed" % what)
        check(status == 0, "%s: the editor ended with %d" % (what, status))
        said = open(os.path.join(s.shots.folder, "editor.log")).read()
        if folder_gone:
            check(os.stat(photo).st_mtime_ns == before, "%s, the folder gone: the photo changed" % what)
            check(target + " was not written" in said, "%s, the folder gone: the log does not say so" % what)
            return
        check(os.path.exists(target), "%s: %s was not written" % (what, target))
        if target == photo:
            check(os.stat(photo).st_mtime_ns != before, "%s: the photo was not written over" % what)
        with Image.open(target) as written:
            check(written.format == "JPEG" and written.size == (8000, 10000),
                  "%s: the save wrote %s %s" % (what, written.format, written.size))
            written.load()
        check("was not written" not in said, "%s: the log says a save was not written" % what)
    finally:
        for path in {target, photo, os.path.join(e.folder, "crash.dmp")}:
            if os.path.exists(path):
                os.remove(path)


def scenario_end_during_save(s):
    """The editor ended while a save of an 80 MP JPEG renders (Ctrl+S answered Yes, or Save as), by TERM, INT,
    its close box or Alt+F4: the save is finished first, the editor ends with 0 right after, leaves no crash
    dump, and the photo written is a whole JPEG of the photo's size. A save whose folder went meanwhile ends
    without it, and the log says it was not written. Before, the close ran in the render's busy
    wait and shut the document under the render: a crash, or the save lost without a word."""
    big = big_photo(s, "BIG_80MP.JPG", (8000, 10000))
    ways = [("save", "TERM"), ("save", "INT"), ("save", "close box"), ("save", "Alt+F4"), ("save as", "TERM"),
            ("save as", "close box")]
    # On two processors the render outlasts the look for its busy bar also on an idle machine with many.
    two = set(sorted(os.sched_getaffinity(0))[:2])
    # A save that cannot be written: the editor ends without it (TERM answers no question) and its log says so.
    for number, (how, end, gone) in enumerate([(h, e, False) for h, e in ways] + [("save", "TERM", True)]):
        # A save that is written before its busy bar is seen (a machine with nothing else to do) is tried again.
        for attempt in range(3):
            try:
                end_during_save_once(s, big, 10 * number + attempt, how, end, cpus=two, folder_gone=gone)
                break
            except SaveTooQuick:
                check(attempt < 2, "%s, %s: three saves were written before their busy bar was seen" % (how, end))


def scenario_close_under_dialog(s):
    """While Save as's options are up over a changed photo whose folder went away (a file manager), the main
    window takes no close, Ctrl+W, Ctrl+O or menu click: no window shows for any of them (before, the close box
    asked to save the changes, the failed save's busy wait gave the main window back, and its menu, Ctrl+W and
    Ctrl+O worked under the dialog, which then saved another photo stretched to this one's size). With the folder
    back, the options' Save then writes the photo shown, at its own size."""
    folder = os.path.join(s.work, "going")
    photo = s.photo(folder="going")
    e, _ = s.open(photo)
    origin = settle_geometry(e.window)[:2]
    step(s, "change", lambda: drag_knob("skin details amount", 1.0), relative_box(origin, FACE), 2)
    ids = set(drive.windows("."))
    key("ctrl+shift+s")
    options = new_window(ids, "Save as's options", 30)
    up = set(drive.windows("."))
    os.rename(folder, folder + "-away")
    screen = s.shots.take("options", drive.wait_still(None, 10))
    for what, action in (("the close box", lambda: drive.close_box(e.window)), ("Ctrl+W", lambda: key("ctrl+w")),
                         ("Ctrl+O", lambda: key("ctrl+o")), ("File", lambda: click(origin[0] + 27, origin[1] + 10)),
                         ("the close box again", lambda: drive.close_box(e.window))):
        action()
        screen = drive.wait_still(None, 10)
        shown = set(drive.windows(".")) - up
        if shown:
            s.shots.take("after-" + what.replace(" ", "-").replace("+", ""), screen)
        check(not shown, "%s under the options showed a window" % what)
        check(e.alive(), "%s under the options ended the editor" % what)
    s.shots.take("still-options", screen)
    # The folder comes back: the save copies the photo's tags from its file.
    os.rename(folder + "-away", folder)
    drive.xdo("windowactivate", "--sync", options, check=False)
    keyboard_on(options, "the options to have the keyboard")
    key("Return")
    drive.wait_change(screen, None, 30, "the file dialog to show")
    saved = os.path.join(s.work, "saved.jpg")
    type_text(saved)
    drive.wait_still(None, 10)
    key("Return")
    drive.wait_file(saved, 120)
    with Image.open(saved) as out, Image.open(os.path.join(TESTDATA, PHOTO)) as source:
        check(out.size == source.size, "the options saved a photo of %s, the photo shown is %s" % (out.size, source.size))
    check(e.end() == 0, "the editor did not end cleanly")


def recent_files(s):
    """The editor's recent-file list as its profile keeps it, newest first."""
    found = [os.path.join(folder, "profile.ini") for folder, _, names in os.walk(s.data) if "profile.ini" in names]
    check(len(found) == 1, "%d profile.ini files in the data folder" % len(found))
    entries, section = {}, None
    with open(found[0]) as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                section = line.strip("[]")
            elif section == "Recent File List" and re.match(r"File\d+=", line):
                name, value = line.split("=", 1)
                entries[int(name[4:])] = value
    return [entries[n] for n in sorted(entries)]


def scenario_handover_during_load(s, handed=("tulips.jpg",)):
    """A photo handed over by a second start while the editor loads and analyses a large one (80 MP, as a file
    manager opens one more photo meanwhile) is taken at once and opened once the load has ended: the second
    start ends with 0 and shows nothing, the large photo is opened and then the handed one. Before, the editor
    refused it while its window was disabled for the load (the second start said only that Lumiderma is already
    running), or took it and dropped it. With more than one photo handed over (one start after the other) each
    is opened in turn, in the order they came."""
    big = big_photo(s, "BIG_80MP.JPG", (8000, 10000))
    others = [s.photo(name) for name in handed]
    e = s.editor()
    # On one processor the load lasts some seconds beyond the window's showing (and costs the run less): the
    # second starts, started the moment the window shows, hand over within them.
    e.start(big, cpus={min(os.sched_getaffinity(0))})
    s.shots.take("loading")
    for n, other in enumerate(others):
        ids = set(drive.windows("."))
        second = subprocess.Popen([e.program, other], env=e.environment())
        try:
            drive.poll(lambda: second.poll() is not None or [w for w in drive.windows(".") if w not in ids], 60,
                       "second start %d to end or show a window" % (n + 1))
            if second.poll() is None:
                s.shots.take("second-start-window")
                raise Failure("second start %d shows a window and waits (its photo was not taken)" % (n + 1))
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
        check(second.returncode == 0, "second start %d ended with %d" % (n + 1, second.returncode))
    check(not drive.windows(re.escape(os.path.basename(big))),
          "the large photo was shown before the second starts were answered: the hand-overs were not during its load")
    s.shots.take("handed-over")
    drive.wait_window(re.escape(os.path.basename(others[-1])), 300, "the last handed photo in the title")
    # Window managers that frame the window move its points by the frame.
    wait_rows(1, 120, "the handed photo's Open row", settle_geometry(e.window)[:2])
    s.shots.take("handed-photo-open", drive.wait_still(None, 60))
    check(not drive.windows("^Lumiderma$"), "a message box showed")
    recent = recent_files(s)
    expected = others[::-1] + [big]
    check(recent[:len(expected)] == expected,
          "the recent files are %s, not the handed photos in turn after the large one" % recent)
    check(e.end() == 0, "the editor did not end cleanly")


def scenario_handover_twice_during_load(s):
    """Two photos handed over one after the other during the large photo's load: both are opened, in turn."""
    scenario_handover_during_load(s, ("tulips.jpg", "blossoms.jpg"))


def heic_folder(s, count):
    """A folder of `count` large HEIC photos (12 MP, one encode copied under `count` names)."""
    folder = os.path.join(s.work, "heic")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(s.work, "heic-source.jpg")
    Image.open(os.path.join(TESTDATA, PHOTO)).convert("RGB").resize((4000, 3000)).save(source, quality=90)
    first = os.path.join(folder, "IMG_0001.HEIC")
    subprocess.run(["heif-enc", "-q", "50", "-p", "preset=ultrafast", "-o", first, source], check=True,
                   stdout=subprocess.DEVNULL)
    for n in range(2, count + 1):
        shutil.copy(first, os.path.join(folder, "IMG_%04d.HEIC" % n))
    return folder


def scenario_end_during_thumbnails(s):
    """TERM while the photo browser reads the thumbnails of a folder of 200 large HEICs, on one processor that a
    busy program shares: the editor ends with 0 without waiting for the thumbnail under way (at the browser's
    low priority it takes tens of seconds there), and a start the moment its window has gone opens its window.
    Before, the end waited for that thumbnail, and the start said the running editor did not answer (status 1)."""
    folder = heic_folder(s, 200)
    s.settings("<browser_folders><folder>%s</folder></browser_folders>" % folder)
    cpu = {min(os.sched_getaffinity(0))}
    busy = subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"],
                            preexec_fn=lambda: os.sched_setaffinity(0, cpu))
    try:
        e = s.editor()
        e.start(cpus=cpu)
        # The tiles with their file pictures, then the first tile's thumbnail: the loader is at work on the
        # folder, one thumbnail after the other.
        listed = s.shots.take("listed", drive.wait_still(None, 60))
        s.shots.take("browsing", drive.wait_change(listed, BROWSER_FIRST_THUMB, 180, "the first thumbnail"))
        e.process.send_signal(signal.SIGTERM)
        drive.wait_no_window("^Lumiderma$", 60)
        second = s.editor()
        window = second.start()
        s.shots.take("second-start", drive.wait_still(None, 60))
        # Its main window, not the box that says the running editor does not answer.
        check(drive.geometry(window)[2] >= 800 and second.alive(), "the second start shows a message box")
        status = e.wait_end(30)
        check(status == 0, "the first editor ended with %d" % status)
        check(second.end() == 0, "the second editor did not end cleanly")
    finally:
        busy.kill()
        busy.wait()


# Where scenario_handover_refused moves the main window: well away from the middle of the screen.
CORNER_PLACE = (20, 50)


def scenario_handover_refused(s):
    """A second start that cannot hand its photo over says so in a box centred over the running editor's
    uppermost window: over its message box (the running editor refuses while a dialog is open; the second
    start ends with 0), and over its main window when it is stopped and does not answer (it ends with 1)."""
    s.settings('<mainwnd_rect x="200" y="100" width="860" height="560" maximized="0"/>')
    e = s.editor()
    e.start()
    settle_geometry(e.window)
    drive.xdo("windowmove", "--sync", e.window, *CORNER_PLACE)
    settle_geometry(e.window)
    for what in ("dialog-open", "stopped"):
        ids = set(drive.windows("."))
        if what == "dialog-open":
            # Help with no web site configured says so in a message box over the main window.
            key("F1")
            over = new_window(ids, "Help's message box")
            keyboard_on(over, "Help's message box to take the keyboard")
        else:
            over = e.window
            e.process.send_signal(signal.SIGSTOP)
        ox, oy, ow, oh = settle_geometry(over)
        ids = set(drive.windows("."))
        second = subprocess.Popen([e.program], env=e.environment())
        try:
            box = new_window(ids, "%s: the second start's message box" % what, 30)
            bx, by, bw, bh = settle_geometry(box)
            s.shots.take(what, drive.wait_still(None, 10))
            shift = (bx + bw // 2 - (ox + ow // 2), by + bh // 2 - (oy + oh // 2))
            # Within a title bar's height: window managers may place the frame, not the window, in the middle.
            if abs(shift[0]) > 40 or abs(shift[1]) > 40:
                raise Failure("%s: the second start's box at %d, %d (%d x %d) is not centred over the editor's "
                              "window at %d, %d (%d x %d); what the window manager saw: %s"
                              % (what, bx, by, bw, bh, ox, oy, ow, oh,
                                 drive.record_placement(box, what, s.shots.folder)))
            click(bx + bw // 2, by + bh // 4)
            keyboard_on(box, "%s: the second start's box to take the keyboard" % what)
            key("Return")
            status = second.wait(30)
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
            if what == "stopped":
                e.process.send_signal(signal.SIGCONT)
        check(status == (0 if what == "dialog-open" else 1),
              "%s: the second start ended with %d" % (what, status))
        if what == "dialog-open":
            click(ox + ow // 8, oy + oh // 3)
            keyboard_on(over, "Help's message box to take the keyboard back")
            key("Escape")
            drive.poll(lambda: over not in drive.windows("."), 10, "Esc to close Help's message box")
    status = e.end()
    check(status == 0, "the editor ended with %d" % status)


def new_window(before, what, timeout=15):
    """Waits for a window that was not among `before` (ids) and returns it."""
    return drive.poll(lambda: [w for w in drive.windows(".") if w not in before], timeout, what)[-1]


def keyboard_on(window, what, timeout=10):
    drive.poll(lambda: drive.focused_window() == window, timeout,
               "%s (the keyboard is on %s, not %s)" % (what, drive.focused_window(), window))


def scenario_nested_dialogs_keyboard(s):
    """A dialog opened from the batch dialog gives the keyboard back to the batch dialog when it closes,
    under every window manager (xfwm4 gave it to the main window, where keys did nothing): Options... of
    the output format five times closed by Esc and five times by Enter (OK), then Add files with three
    photos chosen and Enter; the batch dialog's own keys act afterwards (Esc closes it and the main
    window has the keyboard again)."""
    folder = os.path.dirname(s.photo())
    for name in ("astronaut.png", "tulips.jpg"):
        s.photo(name)
    e = s.editor()
    e.start()
    drive.wait_still(None, 30)
    before = set(drive.windows("."))
    click(*TOOLBAR_BATCH)
    batch = new_window(before, "the batch dialog", 30)
    keyboard_on(batch, "the batch dialog to take the keyboard")
    s.shots.take("batch", drive.wait_still(None, 10))
    for number, answer in enumerate(["Escape"] * 5 + ["Return"] * 5, 1):
        what = "round %d (%s)" % (number, answer)
        before = set(drive.windows("."))
        click(*BATCH_FORMAT_OPTIONS, park=True)  # a move to the same point would wait for motion
        options = new_window(before, "%s: the output format's options" % what)
        keyboard_on(options, "%s: the options to take the keyboard" % what)
        key(answer)
        drive.poll(lambda: options not in drive.windows("."), 10, "%s: %s to close the options" % (what, answer))
        keyboard_on(batch, "%s: the batch dialog to get the keyboard back" % what)
    listed = s.shots.take("options-closed", drive.wait_still(None, 10))
    # Add files: the photos' folder typed, its three photos chosen (a click and a Shift+click), Enter.
    before = set(drive.windows("."))
    click(*BATCH_ADD_FILES)
    chooser = new_window(before, "the Add files dialog")
    keyboard_on(chooser, "the Add files dialog to take the keyboard")
    type_text(folder)
    key("Return")
    shown = drive.wait_still(None, 10)  # the photos' folder (where the dialog may have opened already)
    click(*FILE_LIST_FIRST)
    xdo_shift_click(FILE_LIST_FIRST[0], FILE_LIST_FIRST[1] + 2 * FILE_LIST_ROW)
    s.shots.take("three-chosen", drive.wait_change(shown, None, 10, "the three photos chosen"))
    key("Return")
    drive.poll(lambda: chooser not in drive.windows("."), 10, "Enter to close the Add files dialog")
    keyboard_on(batch, "the batch dialog to get the keyboard back after Add files")
    added = s.shots.take("added", drive.wait_change(listed, BATCH_LIST, 20, "the chosen photos in the batch list"))
    differ(added, listed, BATCH_LIST, "the batch list did not take the chosen photos")
    key("Escape")
    drive.poll(lambda: batch not in drive.windows("."), 10, "Esc to close the batch dialog")
    keyboard_on(e.window, "the main window to get the keyboard back")


def set_screen_dpi(dpi):
    """Sets the desktop's text scale (Xft.dpi of the root window's resources; None takes it away)."""
    if dpi is None:
        subprocess.run(["xprop", "-root", "-remove", "RESOURCE_MANAGER"], capture_output=True)
    else:
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                        "Xft.dpi:\t%d\n" % dpi], capture_output=True, check=True)


def work_area():
    """The work area the window manager publishes (x0, y0, x1, y1), the screen without one."""
    values = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True, text=True).stdout
    try:
        x, y, w, h = [int(v) for v in values.split("=", 1)[1].split(",")[:4]]
        return (x, y, x + w, y + h)
    except (IndexError, ValueError):
        return (0, 0) + drive.SCREEN


def check_on_work_area(window, what):
    """The window's frame (its title bar included) lies on the work area; returns the window's place."""
    x, y, w, h = settle_geometry(window)
    left, right, top, bottom = drive.frame_extents(window)
    frame = (x - left, y - top, x + w + right, y + h + bottom)
    area = work_area()
    check(frame[0] >= area[0] and frame[1] >= area[1] and frame[2] <= area[2] and frame[3] <= area[3],
          "%s: its frame %s reaches beyond the work area %s" % (what, frame, area))
    return x, y, w, h


# At 144 DPI: the toolbar's Batch button from the main window's top left, and the batch dialog's Add files
# from its top left, its output folder and the two option boxes from its bottom left and Start from its
# bottom right, when the dialog fills a 1280 x 800 screen's work area (the left column is too high for it:
# the options and the Start row sit below the photo list).
BATCH_BUTTON_144 = (532, 110)
BATCH_ADD_FILES_144, BATCH_START_144_FROM_END = (717, 59), (349, 25)
BATCH_OUTPUT_144_FROM_FOOT, BATCH_OPTIONS_144_FROM_FOOT = (171, 179), ((497, 69), (839, 69))


def scenario_small_screen_144(s):
    """On a 1280 x 800 screen at 144 DPI every window keeps to the work area with its frame: the main
    window maximised and restored (its least size kept to the work area, its title bar on the screen),
    and the batch dialog, which opens at the work area's size with its options and Start on the screen
    (each option box takes a click): a photo added, an output folder typed and a click on Start writes
    the photo. Under a window manager that tells a window's frame only once it is mapped (kwin) too."""
    manager = window_manager()
    if manager is not None:
        manager.decorate(True)
    set_screen_dpi(144)
    try:
        photo = s.photo()
        output = os.path.join(s.work, "batch-out")
        os.makedirs(output)
        e = s.editor()
        window = e.start()
        s.shots.take("started", drive.wait_still(None, 30))
        check_on_work_area(window, "the main window as started")
        if manager is not None:
            drive.wmctrl("-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
            s.shots.take("restored", drive.wait_still(None, 15))
        x, y, _, _ = check_on_work_area(window, "the main window restored")
        before = set(drive.windows("."))
        click(x + BATCH_BUTTON_144[0], y + BATCH_BUTTON_144[1])
        batch = new_window(before, "the batch dialog", 30)
        keyboard_on(batch, "the batch dialog to take the keyboard")
        bx, by, bw, bh = check_on_work_area(batch, "the batch dialog")
        area = work_area()
        check(bw >= (area[2] - area[0]) * 0.9 and bh >= (area[3] - area[1]) * 0.9,
              "the batch dialog (%d x %d) does not open at the work area's size %s" % (bw, bh, area))
        opened = s.shots.take("batch", drive.wait_still(None, 10))
        before = set(drive.windows("."))
        click(bx + BATCH_ADD_FILES_144[0], by + BATCH_ADD_FILES_144[1])
        chooser = new_window(before, "the Add files dialog")
        keyboard_on(chooser, "the Add files dialog to take the keyboard")
        check_on_work_area(chooser, "the Add files dialog")
        type_text(photo)
        key("Return")
        drive.poll(lambda: chooser not in drive.windows("."), 10, "Enter to close the Add files dialog")
        s.shots.take("added", drive.wait_change(opened, None, 20, "the photo in the batch list"))
        click(bx + BATCH_OUTPUT_144_FROM_FOOT[0], by + bh - BATCH_OUTPUT_144_FROM_FOOT[1])
        key("ctrl+a")
        type_text(output)
        typed = drive.wait_still(None, 10)
        # The options: "Show the output folder afterwards" is turned off, "Remove processed photos" on.
        for number, (ox, oy) in enumerate(BATCH_OPTIONS_144_FROM_FOOT, 1):
            box = (bx + ox - 12, by + bh - oy - 12, bx + ox + 12, by + bh - oy + 12)
            check(box[3] <= work_area()[3], "option %d of the batch dialog lies below the work area" % number)
            click(bx + ox, by + bh - oy, park=True)
            typed = drive.wait_change(typed, box, 10, "option %d of the batch dialog to take the click" % number)
        ready = s.shots.take("ready", typed)
        click(bx + bw - BATCH_START_144_FROM_END[0], by + bh - BATCH_START_144_FROM_END[1])
        drive.poll(lambda: [f for f in os.listdir(output) if not f.startswith(".")], 120,
                   "Start to write the photo into %s" % output)
        s.shots.take("started-batch", drive.wait_change(ready, None, 60, "the batch's run"))
    finally:
        set_screen_dpi(None)


SCENARIOS = [
    ("open", scenario_open, None),
    ("sliders_drag_click", scenario_sliders_drag_click, None),
    ("sliders_keys_wheel", scenario_sliders_keys_wheel, None),
    ("sliders_sections", scenario_sliders_sections, None),
    ("undo_redo", scenario_undo_redo, None),
    ("undo_redo_toolbar", scenario_undo_redo_toolbar, None),
    ("view_zoom_pan", scenario_view_zoom_pan, None),
    ("snapshots", scenario_snapshots, None),
    ("save", scenario_save, None),
    ("save_tiff", scenario_save_tiff, None),
    ("save_removal", scenario_save_removal, None),
    ("restart", scenario_restart, None),
    ("kill_restart", scenario_kill_restart, None),
    ("unsaved_question", scenario_unsaved_question, None),
    ("presets", scenario_presets, None),
    ("pickers", scenario_pickers, None),
    ("browser", scenario_browser, None),
    ("batch", scenario_batch, None),
    ("batch_reopen", scenario_batch_reopen, None),
    ("batch_no_file_manager", scenario_batch_no_file_manager, None),
    ("installer", scenario_installer, None),
    ("batch_names", scenario_batch_names, None),
    ("refine", scenario_refine, None),
    ("snapshot_refine", scenario_snapshot_refine, None),
    ("session_cancel", scenario_session_cancel, None),
    ("help", scenario_help, None),
    ("question_dialogs", scenario_question_dialogs, None),
    ("wm_geometry", scenario_wm_geometry, None),
    ("wm_maximised_restart", scenario_wm_maximised_restart, None),
    ("keys_during_load", scenario_keys_during_load, None),
    ("tooltip_press", scenario_tooltip_press, None),
    ("question_keys", scenario_question_keys, None),
    ("alt_f4", scenario_alt_f4, None),
    ("nested_dialogs_keyboard", scenario_nested_dialogs_keyboard, None),
    ("small_screen_144", scenario_small_screen_144, None),
    ("handover_maximised", scenario_handover_maximised, None),
    ("alt_f4_dialogs", scenario_alt_f4_dialogs, None),
    ("alt_held_dialogs", scenario_alt_held_dialogs, None),
    ("term_modal", scenario_term_modal, None),
    ("display_lost", scenario_display_lost, None),
    ("handover_refused", scenario_handover_refused, None),
    ("handover_during_load", scenario_handover_during_load, None),
    ("handover_twice_during_load", scenario_handover_twice_during_load, None),
    ("end_during_thumbnails", scenario_end_during_thumbnails, None),
    ("end_during_save", scenario_end_during_save, None),
    ("close_under_dialog", scenario_close_under_dialog, None),
]
# Scenarios of the window manager's own doings: skipped on a bare display.
NEEDS_WINDOW_MANAGER = {"wm_geometry", "wm_maximised_restart"}
# The window manager of this run (a list, so that the scenarios see the one main() started).
WINDOW_MANAGER = [None]


class SecondDisplay:
    """A virtual display of its own (Xvfb) with a run of some scenarios on it."""

    def __init__(self, server, run):
        self.server, self.run = server, run

    def finish(self):
        try:
            status = self.run.wait(600)
        except subprocess.TimeoutExpired:
            self.run.kill()
            status = 1
        self.server.terminate()
        self.server.wait(30)
        return status


def start_server():
    """Starts Xvfb on a free display of the scenarios' size; (the server's process, ":number"), or None
    without Xvfb."""
    if shutil.which("Xvfb") is None:
        return None
    read, write = os.pipe()
    # -noreset: see tools/display_stage.sh.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        return None
    return server, ":" + number


def second_display(names, out, wm):
    """Starts Xvfb on a free display and runs the scenarios `names` there; None without Xvfb."""
    started = start_server()
    if started is None:
        return None
    server, name = started
    env = dict(os.environ, DISPLAY=name)
    env.pop("XAUTHORITY", None)
    extra = ["--wm", wm] if wm else []
    run = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--one-display", "--out", out, *extra, *names],
                           env=env)
    return SecondDisplay(server, run)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=None)
    parser.add_argument("--one-display", action="store_true", help="run every scenario on this display")
    parser.add_argument("--wm", choices=drive.WINDOW_MANAGERS, default=os.environ.get("EDITOR_WM") or None,
                        help="start this window manager on the display(s) first")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    build = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
    out = os.path.abspath(args.out or os.path.join(build, "editor-scenarios"))
    tool = drive.missing_tool()
    if tool or not os.environ.get("DISPLAY"):
        reason = "%s is not installed (tools/setup.sh installs it)" % tool if tool else "no X display"
        print("editor scenarios skipped: %s" % reason)
        return 77
    names = args.names or [n for n in os.environ.get("EDITOR_SCENARIO", "").split(",") if n]
    known = {name for name, _, _ in SCENARIOS}
    unknown = [n for n in names if n not in known]
    if unknown:
        print("unknown scenarios: %s (known: %s)" % (", ".join(unknown), ", ".join(sorted(known))))
        return 2
    run_broken = os.environ.get("EDITOR_SCENARIOS_BROKEN") == "1"
    if args.wm:
        why = drive.WindowManager.missing(args.wm)
        if why:
            print("editor scenarios skipped: the window manager %s cannot run: %s" % (args.wm, why))
            return 77
    program = os.path.join(build, "bin", "Lumiderma")
    results = []
    # Half of the scenarios run at once on a second display of their own.
    chosen = [n for n, _, broken in SCENARIOS if (not names or n in names) and (run_broken or not broken)]
    others = chosen[1::2]
    helper = None if args.one_display or len(chosen) < 4 else second_display(others, out, args.wm)
    if args.wm:
        display = os.environ["DISPLAY"].lstrip(":").replace(":", "-")
        WINDOW_MANAGER[0] = drive.WindowManager(args.wm, os.path.join(out, "wm-%s-display-%s" % (args.wm, display)))
        WINDOW_MANAGER[0].start()
        print("under the window manager %s" % args.wm)
    for name, scenario, broken in SCENARIOS:
        if names and name not in names:
            continue
        if helper is not None and name in others:
            continue
        if broken and not run_broken:
            print("SKIPPED %s: known broken: %s" % (name, broken))
            results.append((name, "skipped"))
            continue
        if name in NEEDS_WINDOW_MANAGER and window_manager() is None:
            print("SKIPPED %s: needs a window manager (--wm)" % name)
            results.append((name, "skipped"))
            continue
        if window_manager() is not None:
            window_manager().decorate(False)
        work = tempfile.mkdtemp(prefix="lm-scenario-")
        s = Scenario(name, out, program, work)
        started = time.monotonic()
        try:
            scenario(s)
            results.append((name, "passed"))
            print("PASSED %s (%.0f s)" % (name, time.monotonic() - started))
        except Exception as error:  # a scenario's fault is reported and the next one runs
            try:
                s.shots.take("failure")
            except Exception:
                pass
            detail = str(error) if isinstance(error, Failure) else traceback.format_exc()
            print("FAILED %s (%.0f s): %s" % (name, time.monotonic() - started, detail))
            results.append((name, "failed"))
        finally:
            s.close()
            shutil.rmtree(work, ignore_errors=True)
        sys.stdout.flush()
    if window_manager() is not None:
        window_manager().end()
    if helper is not None:
        status = helper.finish()
        if status not in (0, 77):
            results.append(("second display", "failed"))
        elif status == 0:
            results.append(("second display", "passed"))
    print("screenshots in %s" % out)
    if any(r == "failed" for _, r in results):
        return 1
    return 0 if any(r == "passed" for _, r in results) else 77


if __name__ == "__main__":
    sys.exit(main())
