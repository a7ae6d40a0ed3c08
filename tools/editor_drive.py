#!/usr/bin/python3
"""Driving the real editor on an X display (Xvfb) through the X test extension (xdotool): its process
with a data folder of its own, its windows, screenshots and the waits that poll for a condition (a
window, a file, a change of pixels) rather than sleeping a fixed time.

The screenshots are read with tools/xwd2png.py and compared with tools/editor_session_check.py, the
same code the scripted session (tools/editor_session.sh) uses. Points are screen pixels of the 1280 x
800 display that tools/display_stage.sh makes, where the editor's window fills the screen.
"""
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import tempfile
import time

import numpy as np
from PIL import Image

from xwd2png import pixels_to_rgb, read_xwd, write_png

NEEDED_TOOLS = ("xdotool", "xwd")


class Failure(Exception):
    """A scenario's check that did not hold."""


def missing_tool():
    """The first tool the drive needs that is not installed, else None."""
    for tool in NEEDED_TOOLS:
        if shutil.which(tool) is None:
            return tool
    return None


# The size of the virtual screens the scenarios run on (tools/display_stage.sh, second displays).
SCREEN = (1280, 800)

def xdo(*args, check=True):
    """Runs xdotool; returns its standard output."""
    done = subprocess.run(["xdotool", *[str(a) for a in args]], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise Failure("xdotool %s: %s" % (" ".join(str(a) for a in args), done.stderr.strip()))
    return done.stdout


def windows(name):
    """The ids of the shown windows whose title matches the regular expression `name`."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    return [int(w) for w in out.stdout.split()]


def poll(condition, timeout, what, step=0.1):
    """Calls `condition` until it gives a true value (returned) or `timeout` seconds passed (Failure)."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("waited %.0f s for %s" % (timeout, what))
        time.sleep(step)


def wait_window(name, timeout=60, what=None):
    """Waits until a window whose title matches `name` shows (`what` names it in a failure); returns its id."""
    return poll(lambda: (windows(name) or [None])[0], timeout, what or "a window titled %r" % name)


def record_placement(box, what, folder):
    """Keeps in `folder` what the window manager was told of the window `box`, whether it manages it, and
    the windows then on the screen; returns the file's path."""
    x, y, width, height = geometry(box)
    names = ("_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR", "WM_NORMAL_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_STATE")
    report = ["%s at %d, %d (%d x %d)" % (what, x, y, width, height)]
    report += subprocess.run(["xprop", "-id", str(box), *names], capture_output=True, text=True).stdout.splitlines()
    report += subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                             text=True).stdout.splitlines()
    report += subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout.splitlines()
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "message-box-placement.txt")
    with open(path, "w") as f:
        f.write("\n".join(report) + "\n")
    return path


def message_box(folder, timeout=60, what="the message box"):
    """Waits for one of the program's message boxes (titled with the program's name) and returns its id,
    as placed_dialog does."""
    return placed_dialog("^Lumiderma$", folder, timeout, what)


def placed_dialog(name, folder, timeout=60, what="the dialog"):
    """Waits for a dialog of the program whose title matches `name` and returns its id. The program
    centres its dialogs on its main window, which the scenarios keep maximised: a dialog shown away from
    the middle of the screen fails the scenario, with what the window manager was told of it and the
    windows then on the screen kept in `folder`."""
    box = wait_window(name, timeout, what)
    x, y, width, height = geometry(box)
    if abs(x + width // 2 - SCREEN[0] // 2) > 48 or abs(y + height // 2 - SCREEN[1] // 2) > 48:
        raise Failure("%s showed at %d, %d, not in the middle of the screen (what the window manager saw: %s)"
                      % (what, x, y, record_placement(box, what, folder)))
    return box


def wait_no_window(name, timeout=30):
    poll(lambda: not windows(name), timeout, "the window titled %r to close" % name)


class _XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, those a grab reads."""

    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x11_library = None


def _x11():
    """Xlib with the calls the drive makes declared (None where it cannot be loaded). Protocol errors
    are ignored instead of ending the process: each call checks its own result."""
    global _x11_library
    if _x11_library is None:
        name = ctypes.util.find_library("X11")
        if not name:
            _x11_library = False
            return None
        x11 = ctypes.CDLL(name)
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XAllPlanes.restype = ctypes.c_ulong
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x11.ignore_errors = _X_ERROR_HANDLER(lambda display, event: 0)
        x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler(x11.ignore_errors)
        _x11_library = x11
    return _x11_library or None


# One connection for the grabs of each display this process drives.
_grab_connections = {}


def _grab_in_process():
    """The whole screen through this process's own connection (no xwd process, no dump through a pipe
    and a file: a tenth of the time); None where Xlib or the display cannot give it."""
    x11 = _x11()
    name = os.environ.get("DISPLAY", "")
    if x11 is None or not name:
        return None
    display = _grab_connections.get(name)
    if display is None:
        display = x11.XOpenDisplay(name.encode())
        if not display:
            return None
        _grab_connections[name] = display
    screen = x11.XDefaultScreen(display)
    width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, width, height, x11.XAllPlanes(), 2)
    if not image:
        return None
    try:
        i = image.contents
        if i.bits_per_pixel not in (24, 32) or i.width != width or i.height != height:
            return None
        # Read where Xlib holds them: the RGB array made from them is a new array of its own.
        data = (ctypes.c_uint8 * (i.bytes_per_line * height)).from_address(i.data)
        rows = np.frombuffer(data, dtype=np.uint8).reshape(height, i.bytes_per_line)
        masks = (i.red_mask, i.green_mask, i.blue_mask)
        return pixels_to_rgb(rows, width, i.bits_per_pixel, i.byte_order, masks)
    finally:
        x11.XDestroyImage(image)


def forget_display(name):
    """Closes this process's grab connection to the display `name` (before that display goes away: Xlib
    would end this process at the next grab over a dead connection)."""
    display = _grab_connections.pop(name, None)
    if display is not None:
        _x11().XCloseDisplay(display)


def grab(tries=5):
    """The whole screen as an RGB array (the pixels xwd -root dumps). Where this process cannot read
    it itself, xwd is run; a busy server can turn xwd's connection away for a moment: it is tried again
    a few times before the grab fails with xwd's reason."""
    screen = _grab_in_process()
    if screen is not None:
        return screen
    for attempt in range(tries):
        done = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
        if done.returncode == 0 and done.stdout:
            break
        if attempt == tries - 1:
            reason = done.stderr.decode(errors="replace").strip() or "exit status %d" % done.returncode
            raise Failure("xwd could not grab the screen: %s" % reason)
        time.sleep(0.2 * (attempt + 1))
    dump = done.stdout
    with tempfile.NamedTemporaryFile(suffix=".xwd") as f:
        f.write(dump)
        f.flush()
        return read_xwd(f.name)


def difference(a, b, box=None):
    """The mean absolute difference of two screen arrays inside box (x0, y0, x1, y1), in levels."""
    if box is not None:
        x0, y0, x1, y1 = box
        a, b = a[y0:y1, x0:x1], b[y0:y1, x0:x1]
    return float(np.abs(a.astype(np.int16) - b.astype(np.int16)).mean())


def changed_share(a, b, box=None):
    """The share of the pixels inside box whose channels differ by more than 6 levels."""
    if box is not None:
        x0, y0, x1, y1 = box
        a, b = a[y0:y1, x0:x1], b[y0:y1, x0:x1]
    return float((np.abs(a.astype(np.int16) - b.astype(np.int16)).max(axis=2) > 6).mean())


def changed(a, b, box=None):
    """Whether the screen inside box changed: over 0.5 % of its pixels by more than 6 levels."""
    return changed_share(a, b, box) > 0.005


def wait_change(before, box, timeout=30, what="the screen to change"):
    """Waits until the screen inside box changed from `before` and then holds still for two grabs in a
    row; returns the settled screen."""
    poll(lambda: changed(grab(), before, box), timeout, what)
    return wait_still(box, timeout)


def wait_still(box=None, timeout=30, quiet=1.0):
    """Waits until the screen inside box held still for `quiet` seconds (a render can show a quick
    copy first and the finished picture a moment later); returns the last grab."""
    last = [grab(), time.monotonic()]

    def still():
        # The grabs are spaced about as far apart as an xwd dump of the screen takes: parts of the window
        # that settle after the part watched (thumbnails, panels painted after the photo) are given that
        # time before a screen counts as still.
        time.sleep(0.75)
        now = grab()
        if difference(now, last[0], box) >= 0.05:
            last[0], last[1] = now, time.monotonic()
            return False
        return time.monotonic() - last[1] >= quiet

    poll(still, timeout, "the screen to hold still", step=0)
    return last[0]


def list_rows(screen, box, row):
    """How many rows a list inside box (x0, y0, x1, y1) shows, `row` pixels apart: row slots holding text
    (ink far from the slot's median)."""
    x0, y0, x1, y1 = box
    rows = 0
    for top in range(y0, y1 - row + 1, row):
        slot = screen[top + 3 : top + row - 3, x0 + 2 : x1 - 2].astype(np.int16)
        median = np.median(slot.reshape(-1, 3), axis=0)
        if (np.abs(slot - median).max(axis=2) > 60).sum() < 8:
            break
        rows += 1
    return rows


def wait_file(path, timeout=60):
    """Waits until a file exists and its size held for half a second."""
    sizes = []

    def written():
        size = os.path.getsize(path) if os.path.exists(path) else -1
        sizes.append(size)
        return size > 0 and len(sizes) > 5 and sizes[-6] == size

    poll(written, timeout, "%s to be written" % os.path.basename(path))


class Shots:
    """The screenshots of one scenario, kept as numbered PNG files in its folder."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.endswith((".png", ".log")):
                os.remove(os.path.join(folder, name))

    def take(self, name, screen=None):
        screen = grab() if screen is None else screen
        self.count += 1
        write_png(os.path.join(self.folder, "%02d-%s.png" % (self.count, name)), screen)
        return screen


class Editor:
    """One `Lumiderma` process. `data` is its XDG_DATA_HOME and `run` its runtime folder; both are kept
    when the editor is started again on them (a restart)."""

    def __init__(self, program, data, run, log=None):
        self.program, self.data, self.run, self.log = program, data, run, log
        self.process = None
        self.window = None

    @property
    def folder(self):
        return os.path.join(self.data, "Lumiderma")

    def environment(self):
        env = dict(os.environ)
        env.update(XDG_DATA_HOME=self.data, LUMIDERMA_RUNTIME_DIR=self.run)
        return env

    def start(self, *arguments, title=None, timeout=240, cpus=None):
        """Starts the editor and waits for its main window (titled `title`, else "Lumiderma"); `cpus` (a set of
        processor numbers) pins it and the programs it starts to those."""
        output = open(self.log, "a") if self.log else None
        pin = None if cpus is None else lambda: os.sched_setaffinity(0, cpus)
        self.process = subprocess.Popen([self.program, *arguments], env=self.environment(), stdout=output,
                                        stderr=subprocess.STDOUT if output else None, preexec_fn=pin)
        if output:
            output.close()
        self.window = wait_window(title or "Lumiderma", timeout)
        self.activate()
        return self.window

    def second_start(self, *arguments, timeout=60):
        """Runs another start beside this one; returns its exit status."""
        return subprocess.run([self.program, *arguments], env=self.environment(), timeout=timeout).returncode

    def activate(self):
        xdo("windowactivate", "--sync", self.window, check=False)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def end(self, sig=signal.SIGTERM, timeout=60):
        """Sends a signal and waits for the end; returns the exit status."""
        if self.alive():
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the editor did not end within %d s" % timeout)

    def wait_end(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the editor did not end")

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()


def key(*keys):
    """Types keys through the X test extension to the focused window (a key sent to a window with
    --window can leave xdotool's keyboard mapping changed for the next key)."""
    xdo("key", "--clearmodifiers", *keys)


def type_text(text):
    xdo("type", "--delay", 15, text)


PARKED = (900, 45)


_double_click = None
_last_press = None


def double_click():
    """The window layer's double-click time (seconds) and rectangle (width, height), as the program
    window_metrics of the build prints them."""
    global _double_click
    if _double_click is None:
        build = os.environ.get("BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
        done = subprocess.run([os.path.join(build, "bin", "window_metrics")], capture_output=True, text=True,
                              check=True)
        values = dict(line.split("=", 1) for line in done.stdout.split())
        _double_click = (int(values["DOUBLE_CLICK_MS"]) / 1000.0, int(values["DOUBLE_CLICK_WIDTH"]),
                         int(values["DOUBLE_CLICK_HEIGHT"]))
    return _double_click


def space_press(x, y, button):
    """Waits, where the last press of the button lay within the double-click rectangle of this point,
    until the double-click time has passed since it: the press to come is a press of its own, not the
    second of a double-click (the time the window layer compares is the X server's, stamped no earlier
    than the press was sent)."""
    global _last_press
    if _last_press is not None:
        lx, ly, lbutton, at = _last_press
        seconds, width, height = double_click()
        if lbutton == button and abs(x - lx) <= width // 2 and abs(y - ly) <= height // 2:
            wait = at + seconds + 0.05 - time.monotonic()
            if wait > 0:
                time.sleep(wait)


def pressed(x, y, button):
    global _last_press
    _last_press = (x, y, button, time.monotonic())


def click(x, y, button=1, repeat=1, park=False):
    """Clicks at a point (`repeat` presses make one double- or triple-click); with `park` the pointer then
    moves to an empty place of the toolbar, so that no tooltip or hover look stays in the screenshots. A
    click on the point of the last one waits out the double-click time first."""
    space_press(x, y, button)
    xdo("mousemove", "--sync", x, y, "click", "--repeat", repeat, "--delay", 80, button)
    pressed(x, y, button)
    if park:
        xdo("mousemove", "--sync", *PARKED)


def drag(points, button=1):
    """Presses at the first point, moves through the others and releases at the last."""
    (x, y), rest = points[0], points[1:]
    space_press(x, y, button)
    args = ["mousemove", "--sync", x, y, "mousedown", button]
    for px, py in rest:
        args += ["mousemove", "--sync", px, py]
    xdo(*args, "mouseup", button)
    pressed(x, y, button)


def wheel(x, y, up=True, steps=1):
    xdo("mousemove", "--sync", x, y, "click", "--repeat", steps, "--delay", 60, 4 if up else 5)


def image_array(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_box(window):
    """Asks a window to close as its close box does: a WM_DELETE_WINDOW message (xdotool's windowclose
    destroys the window instead)."""
    x11 = _x11()
    if x11 is None:
        raise Failure("Xlib cannot be loaded")
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("cannot open the X display")
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.send_event = 1
    event.client.display = display
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


# ---- a window manager on the display ----

# Openbox as the scenarios run it: the editor's main window without a frame, so that maximised it fills the
# screen as it does on a bare display and the scenarios' screen points hold; dialogs keep their frames.
# With `decorated` every window has its frame and title (Openbox's own defaults).
_OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <applications>%s</applications>
</openbox_config>
"""
_OPENBOX_UNDECORATED = '<application class="Lumiderma" type="normal"><decor>no</decor></application>'
WINDOW_MANAGERS = ("openbox", "xfwm4", "kwin", "icewm")


class WindowManager:
    """A window manager started on this display (openbox, xfwm4, kwin or icewm); `end` stops it."""

    def __init__(self, kind, folder):
        self.kind, self.folder = kind, folder
        self.process = None
        self.decorated = None
        self.rc = os.path.join(folder, "openbox-rc.xml")
        self.bus = os.path.join(folder, "xfwm4-bus")

    @staticmethod
    def missing(kind):
        """Why the window manager `kind` cannot run here (None when it can)."""
        needed = {"openbox": ("openbox", "wmctrl", "xprop", "xwininfo"),
                  "xfwm4": ("xfwm4", "xfconf-query", "dbus-run-session", "wmctrl", "xprop", "xwininfo"),
                  "kwin": ("kwin_x11", "dbus-run-session", "wmctrl", "xprop", "xwininfo"),
                  "icewm": ("icewm", "wmctrl", "xprop", "xwininfo")}.get(kind)
        if needed is None:
            return "unknown window manager %s" % kind
        for tool in needed:
            if shutil.which(tool) is None:
                return "%s is not installed (tools/setup.sh installs it)" % tool
        return None

    def start(self, decorated=False):
        os.makedirs(self.folder, exist_ok=True)
        log = open(os.path.join(self.folder, "%s.log" % self.kind), "a")
        env = dict(os.environ, NO_AT_BRIDGE="1")
        if self.kind == "openbox":
            self.decorate(decorated, reconfigure=False)
            command = ["openbox", "--config-file", self.rc]
        elif self.kind == "kwin":
            # KDE's window manager without its compositor (none runs on Xvfb), its settings in a folder of
            # this run's own; it frames every window, maximised ones too, and tells the frame's size only
            # once a window is mapped.
            env.update(KWIN_COMPOSE="N", XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                       QT_QPA_PLATFORM="xcb")
            command = ["dbus-run-session", "--", "kwin_x11"]
        elif self.kind == "icewm":
            # icewm alone (no session, no background), its settings in a folder of this run's own; it frames
            # every window and keeps a task bar at the screen's bottom.
            env.update(ICEWM_PRIVCFG=os.path.join(self.folder, "icewm"))
            os.makedirs(env["ICEWM_PRIVCFG"], exist_ok=True)
            command = ["icewm"]
        else:
            # xfwm4 reads its settings over a session bus of its own; without a compositor it runs on
            # Xvfb. Its maximised windows are set to have no frame or title, as the scenarios' screen points want,
            # unless `decorated`; the session bus's address is kept for `decorate`, which changes that later.
            self.decorated = decorated
            script = ("echo \"$DBUS_SESSION_BUS_ADDRESS\" > '%s'; "
                      "xfconf-query -c xfwm4 -p /general/borderless_maximize -n -t bool -s %s; "
                      "xfconf-query -c xfwm4 -p /general/titleless_maximize -n -t bool -s %s; "
                      "exec xfwm4 --compositor=off --sm-client-disable"
                      % (self.bus, "false" if decorated else "true", "false" if decorated else "true"))
            command = ["dbus-run-session", "--", "sh", "-c", script]
        self.process = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        log.close()
        # A window manager that ends before it runs fails the start at once, its log named (its own words).
        poll(lambda: self.process.poll() is not None or self.running(), 30,
             "the window manager %s to start" % self.kind, step=0.2)
        if self.process.poll() is not None:
            raise Failure("the window manager %s ended at its start with status %s (its log: %s)"
                          % (self.kind, self.process.returncode, log.name))
        return self

    def decorate(self, decorated, reconfigure=True):
        """Openbox: frames on every window (True) or not on the editor's main window; for windows mapped
        from now on. Openbox is told to read its settings again only when they change: no scenario needs the
        window manager to reload itself under its windows. xfwm4: maximised windows keep their frame and title
        (True) or have none; xfwm4 takes the change up over its session bus."""
        if self.decorated == decorated:
            return
        self.decorated = decorated
        if self.kind == "xfwm4":
            with open(self.bus) as f:
                env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=f.read().strip())
            for name in ("borderless_maximize", "titleless_maximize"):
                subprocess.run(["xfconf-query", "-c", "xfwm4", "-p", "/general/" + name, "-s",
                                "false" if decorated else "true"], env=env, capture_output=True, check=True)
            return
        if self.kind != "openbox":
            return
        with open(self.rc, "w") as f:
            f.write(_OPENBOX_RC % ("" if decorated else _OPENBOX_UNDECORATED))
        if reconfigure:
            subprocess.run(["openbox", "--reconfigure"], capture_output=True)
            time.sleep(0.3)

    def running(self):
        done = subprocess.run(["wmctrl", "-m"], capture_output=True, text=True)
        return done.returncode == 0 and "Name:" in done.stdout

    def end(self):
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def wmctrl(*args):
    done = subprocess.run(["wmctrl", *[str(a) for a in args]], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("wmctrl %s: %s" % (" ".join(str(a) for a in args), done.stderr.strip()))
    return done.stdout


def geometry(window):
    """The window's rectangle on the screen (x, y, width, height) as the display shows it (inside any
    frame of a window manager)."""
    done = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True)
    values = {}
    for line in done.stdout.splitlines():
        if ":" in line:
            name, value = line.split(":", 1)
            values[name.strip()] = value.strip()
    try:
        return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    except (KeyError, ValueError):
        raise Failure("xwininfo cannot tell the place of window %s" % window)


def window_property(window, name):
    """The values of a window's property as xprop prints them (after the "=" or ":"), "" when unset."""
    done = subprocess.run(["xprop", "-id", str(window), name], capture_output=True, text=True)
    line = done.stdout.strip()
    for mark in (" = ", ": "):
        if mark in line:
            return line.split(mark, 1)[1]
    return ""


def maximised(window):
    state = window_property(window, "_NET_WM_STATE")
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def frame_extents(window):
    """The frame's left, right, top and bottom widths around the window (zeros when it has none)."""
    values = window_property(window, "_NET_FRAME_EXTENTS")
    try:
        parts = [int(v) for v in values.split(",")]
    except ValueError:
        return (0, 0, 0, 0)
    return tuple(parts) if len(parts) == 4 else (0, 0, 0, 0)


def focused_window():
    out = xdo("getwindowfocus", "-f", check=False).strip()
    return int(out) if out.isdigit() else None
