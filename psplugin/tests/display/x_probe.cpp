/*
 * Asks the X server which viewable top-level window carries a process's id, and reads that
 * window's title and pixels. Callers check isOpen first, because the queries use the display
 * pointer unchecked, then pass the id from shownWindowOf to title and pixels. The error handler
 * belongs to the whole process, not to one connection; while it is installed, a query on a
 * vanished window fails quietly instead of ending the process.
 */
#include "x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "windowsystem/xlib/XlibPresenter.h"

namespace xprobe {

namespace {

int quietErrors(Display*, XErrorEvent*) {
    return 0; // windows looked at may go meanwhile
}

} // namespace

Connection::Connection() : _display(OpenXDisplay(nullptr)) {}

Connection::~Connection() {
    if (_display)
        XCloseDisplay(static_cast<Display*>(_display));
}

unsigned long Connection::shownWindowOf(long pid) {
    auto* dpy = static_cast<Display*>(_display);
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
        return 0;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes at{};
        if (!XGetWindowAttributes(dpy, children[i], &at) || at.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data) {
            // Xlib returns 32-bit property items as an array of long, 8 bytes each on 64-bit
            // Linux, hence the cast to long.
            if (items == 1 && *reinterpret_cast<long*>(data) == pid)
                found = children[i];
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

std::string Connection::title(unsigned long window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(static_cast<Display*>(_display), window, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

WindowPixels Connection::pixels(unsigned long window) {
    auto* dpy = static_cast<Display*>(_display);
    WindowPixels p;
    XWindowAttributes at{};
    if (!XGetWindowAttributes(dpy, window, &at))
        return p;
    XImage* image = XGetImage(dpy, window, 0, 0, unsigned(at.width), unsigned(at.height), AllPlanes, ZPixmap);
    if (!image)
        return p;
    p.width = at.width;
    p.height = at.height;
    p.pixels.reserve(size_t(at.width) * size_t(at.height));
    // The mask keeps the low 24 bits, so 0xFF102030 is stored as 0x102030.
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x)
            p.pixels.push_back(uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return p;
}

void installQuietErrorHandler() {
    XSetErrorHandler(&quietErrors);
}

bool quietErrorHandlerInPlace() {
    // Xlib reveals the current handler only by replacing it; null restores the default, so a
    // second call returns false until the handler is installed again.
    const XErrorHandler now = XSetErrorHandler(nullptr);
    return now == &quietErrors;
}

} // namespace xprobe
