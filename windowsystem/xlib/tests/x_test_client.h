#pragma once
// A second client of the test display: it plays the other programs the presenter meets (an XDND
// drag source, a clipboard peer, a window manager moving and closing windows) and reads back
// what the display shows.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "windowsystem/xlib/XlibPresenter.h"

class XTestClient {
public:
    XTestClient() {
        dpy = OpenXDisplay(nullptr);
        if (dpy) {
            root = DefaultRootWindow(dpy);
            self = XCreateSimpleWindow(dpy, root, -20, -20, 1, 1, 0, 0, 0);
            XSelectInput(dpy, self, PropertyChangeMask);
        }
    }
    ~XTestClient() {
        if (dpy)
            XCloseDisplay(dpy);
    }
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

    /// Waits for an event of ours that `want` accepts (serving selection requests meanwhile),
    /// at most `timeoutMs` and while `going` (when given) stays true.
    bool waitFor(const std::function<bool(XEvent&)>& want, int timeoutMs = 3000,
                 const std::atomic<bool>* going = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end && (!going || *going)) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == SelectionRequest) {
                    serve(ev.xselectionrequest);
                    continue;
                }
                if (want(ev))
                    return true;
            }
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        return false;
    }

    /// What this client hands out for a selection (target, bytes).
    void offer(Atom selection, Atom target, std::string data) {
        _selection = selection;
        _target = target;
        _data = std::move(data);
        XSetSelectionOwner(dpy, selection, self, CurrentTime);
        XSync(dpy, False); // owner once this returns, for every client that asks after it
    }

    /// Reads a selection as `target`; false when refused or late.
    bool read(Atom selection, Atom target, std::string* out) {
        const Atom property = atom("_TEST_READ");
        XConvertSelection(dpy, selection, target, property, self, CurrentTime);
        XFlush(dpy);
        bool got = false;
        if (!waitFor([&](XEvent& ev) {
                if (ev.type != SelectionNotify)
                    return false;
                got = ev.xselection.property != None;
                return true;
            }))
            return false;
        if (!got)
            return false;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy, self, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after,
                           &data);
        out->assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        return true;
    }

    /// Drags a URI list from this client onto `target` at a root point and drops it. Returns
    /// whether the target accepted the position (*finished: whether it took the drop).
    bool drop(Window target, int x, int y, const std::string& uriList, bool* finished) {
        const Atom uri = atom("text/uri-list"), copy = atom("XdndActionCopy");
        offer(atom("XdndSelection"), uri, uriList);
        send(target, atom("XdndEnter"), static_cast<long>(self), 5l << 24, static_cast<long>(uri), 0, 0);
        send(target, atom("XdndPosition"), static_cast<long>(self), 0, (static_cast<long>(x) << 16) | y,
             CurrentTime, static_cast<long>(copy));
        bool accepted = false;
        const Atom status = atom("XdndStatus"), done = atom("XdndFinished");
        if (!waitFor([&](XEvent& ev) {
                if (ev.type != ClientMessage || ev.xclient.message_type != status)
                    return false;
                accepted = ev.xclient.data.l[1] & 1;
                return true;
            }))
            return false;
        *finished = false;
        if (!accepted) {
            send(target, atom("XdndLeave"), static_cast<long>(self), 0, 0, 0, 0);
            return false;
        }
        send(target, atom("XdndDrop"), static_cast<long>(self), 0, CurrentTime, 0, 0);
        waitFor([&](XEvent& ev) {
            if (ev.type != ClientMessage || ev.xclient.message_type != done)
                return false;
            *finished = ev.xclient.data.l[1] & 1;
            return true;
        });
        return true;
    }

    /// Sends a client message about `window` to it.
    void send(Window window, Atom type, long a, long b, long c, long d, long e) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = a;
        ev.xclient.data.l[1] = b;
        ev.xclient.data.l[2] = c;
        ev.xclient.data.l[3] = d;
        ev.xclient.data.l[4] = e;
        XSendEvent(dpy, window, False, NoEventMask, &ev);
        // Sent once this returns: the server has queued the event for the window's client before the
        // caller's next round trip with that client, however busy the machine (a flush only writes it).
        XSync(dpy, False);
    }

    /// The pixel at a window point as 0xRRGGBB.
    unsigned long pixel(Window w, int x, int y) {
        XImage* image = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xFFFFFFFFul;
        unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    Display* dpy = nullptr;
    Window root = 0;
    Window self = 0;

private:
    void serve(XSelectionRequestEvent& req) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        reply.xselection.property = None;
        if (req.selection == _selection && req.target == _target) {
            XChangeProperty(dpy, req.requestor, req.property, _target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(_data.data()),
                            static_cast<int>(_data.size()));
            reply.xselection.property = req.property;
        }
        XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
    }
    Atom _selection = 0;
    Atom _target = 0;
    std::string _data;
};
