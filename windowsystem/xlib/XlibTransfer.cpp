// Data between programs through selections: clipboard text both ways and files dropped on our
// windows (XDND). Received data is plain text; a drop keeps only local file paths.
#include <algorithm>

#include "foundation/text/XStringConversion.h"
#include "windowsystem/xlib/xlib_pvt.h"

using namespace xlibpresenter;

namespace {

constexpr size_t kClipboardLimit = 16u << 20; // bytes of clipboard text we take
constexpr size_t kDropLimit = 1u << 20;       // bytes of a dropped URI list
constexpr int kClipboardWaitMs = 1000;

/// True when the window at a point, or an ancestor inside its top-level window, takes files.
bool acceptsFiles(HWND w) {
    for (HWND h = w; h;) {
        if (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)
            return true;
        if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD))
            return false;
        h = GetParent(h);
    }
    return false;
}

} // namespace

bool XlibPresenter::Impl::readProperty(Window w, Atom property, bool remove, size_t limit, Atom* type,
                                       std::string* data) {
    RoundTrip roundTrip(*this);
    data->clear();
    long offset = 0;
    for (;;) {
        Atom t = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        if (XGetWindowProperty(dpy, w, property, offset, 1 << 16, False, AnyPropertyType, &t, &format, &count,
                               &after, &bytes) != Success)
            return false;
        *type = t;
        const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        if (bytes) {
            data->append(reinterpret_cast<const char*>(bytes), count * unit);
            XFree(bytes);
        }
        if (data->size() > limit)
            return false;
        if (after == 0 || t == None)
            break;
        offset += static_cast<long>(count * unit / 4);
    }
    if (remove)
        XDeleteProperty(dpy, w, property);
    return true;
}

void XlibPresenter::Impl::receive(std::shared_ptr<Incoming> in, Time time) {
    {
        std::lock_guard<std::mutex> g(lock);
        incoming.push_back(in);
    }
    XDeleteProperty(dpy, hidden, in->property);
    XConvertSelection(dpy, in->selection, in->target, in->property, hidden, time);
    XFlush(dpy);
    wakeLoop();
}

void XlibPresenter::Impl::finish(const std::shared_ptr<Incoming>& in, bool ok) {
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = std::find(incoming.begin(), incoming.end(), in);
        if (it == incoming.end())
            return; // given up meanwhile
        incoming.erase(it);
    }
    in->done(ok, std::move(in->data));
}

std::shared_ptr<Incoming> XlibPresenter::Impl::incomingFor(Atom property) {
    std::lock_guard<std::mutex> g(lock);
    for (auto& in : incoming)
        if (in->property == property)
            return in;
    return nullptr;
}

void XlibPresenter::Impl::selectionNotify(XSelectionEvent& ev) {
    if (ev.requestor != hidden)
        return;
    std::shared_ptr<Incoming> in;
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto& i : incoming)
            if (i->selection == ev.selection && i->target == ev.target)
                in = i;
    }
    if (!in)
        return;
    if (ev.property == None) {
        finish(in, false); // the owner refused
        return;
    }
    Atom type = 0;
    std::string data;
    const bool read = readProperty(hidden, in->property, true, in->limit, &type, &data);
    if (read && type == atoms.incr) {
        in->incr = true; // the owner sends it in parts, each announced by a property change
        return;
    }
    in->data = std::move(data);
    finish(in, read);
}

void XlibPresenter::Impl::propertyNotify(XPropertyEvent& ev) {
    if (ev.window == root) {
        if (std::find(iccAtoms.begin(), iccAtoms.end(), ev.atom) != iccAtoms.end() ||
            ev.atom == atoms.netWorkarea || ev.atom == atoms.resourceManager)
            readMonitors();
        if (ev.atom == atoms.netSupportingWmCheck) {
            const bool before = wmPresent;
            readManager();
            if (wmPresent && !before)
                askFrameExtents(false);
            learnedFrame = RECT{}; // another window manager frames windows its own way
            readMonitors();
        }
        return;
    }
    if (ev.window == hidden && ev.atom == atoms.netFrameExtents) {
        readMonitors();
        return;
    }
    if (ev.window != hidden || ev.state != PropertyNewValue)
        return;
    std::shared_ptr<Incoming> in = incomingFor(ev.atom);
    if (!in || !in->incr)
        return;
    Atom type = 0;
    std::string part;
    if (!readProperty(hidden, ev.atom, true, in->limit, &type, &part) ||
        in->data.size() + part.size() > in->limit) {
        finish(in, false);
        return;
    }
    if (part.empty()) {
        finish(in, true); // the empty part ends it
        return;
    }
    in->data += part;
}

void XlibPresenter::Impl::selectionRequest(XSelectionRequestEvent& ev) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = ev.requestor;
    reply.xselection.selection = ev.selection;
    reply.xselection.target = ev.target;
    reply.xselection.time = ev.time;
    reply.xselection.property = None;
    const Atom property = ev.property != None ? ev.property : ev.target;
    std::string text;
    bool owned;
    {
        std::lock_guard<std::mutex> g(lock);
        owned = ownsClipboard;
        text = clipboard;
    }
    const long maxRequest =
        XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
    const size_t maxBytes = static_cast<size_t>(maxRequest) * 4 - 1024;
    if (ev.selection == atoms.clipboard && owned) {
        if (ev.target == atoms.targets) {
            Atom list[] = {atoms.targets, atoms.utf8String, atoms.textPlainUtf8};
            XChangeProperty(dpy, ev.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 3);
            reply.xselection.property = property;
        } else if ((ev.target == atoms.utf8String || ev.target == atoms.textPlainUtf8) &&
                   text.size() <= maxBytes) {
            XChangeProperty(dpy, ev.requestor, property, ev.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(dpy, ev.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

bool XlibPresenter::setClipboardText(const std::u16string& text) {
    Impl& m = *_shared;
    if (m.dead)
        return false;
    {
        std::lock_guard<std::mutex> g(m.lock);
        m.clipboard = utf16ToUTF8(text);
        m.ownsClipboard = true;
    }
    XSetSelectionOwner(m.dpy, m.atoms.clipboard, m.hidden, CurrentTime);
    const bool owner = XGetSelectionOwner(m.dpy, m.atoms.clipboard) == m.hidden;
    m.wakeLoop();
    if (!owner) {
        std::lock_guard<std::mutex> g(m.lock);
        m.ownsClipboard = false;
    }
    return owner;
}

int XlibPresenter::getClipboardText(std::u16string* text) {
    Impl& m = *_shared;
    if (m.dead)
        return -1;
    const Window owner = XGetSelectionOwner(m.dpy, m.atoms.clipboard);
    m.wakeLoop();
    if (owner == None)
        return 0;
    if (owner == m.hidden) {
        std::lock_guard<std::mutex> g(m.lock);
        if (!m.ownsClipboard)
            return 0;
        *text = utf8ToUTF16(m.clipboard);
        return 1;
    }
    struct Result {
        bool done = false;
        bool ok = false;
        std::string data;
    };
    auto result = std::make_shared<Result>();
    auto in = std::make_shared<Incoming>();
    in->selection = m.atoms.clipboard;
    in->target = m.atoms.utf8String;
    in->property = m.atoms.lmClipboard;
    in->limit = kClipboardLimit;
    std::weak_ptr<Impl> self = m.weak_from_this();
    in->done = [self, result](bool ok, std::string data) {
        auto s = self.lock();
        if (!s)
            return;
        std::lock_guard<std::mutex> g(s->lock);
        result->done = true;
        result->ok = ok;
        result->data = std::move(data);
        s->changed.notify_all();
    };
    m.receive(in, CurrentTime);
    std::unique_lock<std::mutex> g(m.lock);
    m.changed.wait_for(g, std::chrono::milliseconds(kClipboardWaitMs), [&] { return result->done; });
    if (!result->done) {
        m.incoming.erase(std::remove(m.incoming.begin(), m.incoming.end(), in), m.incoming.end());
        return 0;
    }
    if (!result->ok)
        return 0;
    *text = utf8ToUTF16(result->data);
    return 1;
}

void XlibPresenter::Impl::dndMessage(XClientMessageEvent& ev) {
    const Window source = static_cast<Window>(ev.data.l[0]);
    if (ev.message_type == atoms.xdndEnter) {
        DropState d;
        d.source = source;
        d.target = ev.window;
        std::vector<Atom> types;
        if (ev.data.l[1] & 1) {
            // More than three types: the source lists them on itself.
            Atom type = 0;
            std::string list;
            if (readProperty(source, atoms.xdndTypeList, false, 4096, &type, &list))
                for (size_t i = 0; i + sizeof(long) <= list.size(); i += sizeof(long))
                    types.push_back(static_cast<Atom>(*reinterpret_cast<const long*>(list.data() + i)));
        } else {
            for (int i = 2; i < 5; ++i)
                types.push_back(static_cast<Atom>(ev.data.l[i]));
        }
        d.offersUris = std::find(types.begin(), types.end(), atoms.textUriList) != types.end();
        std::lock_guard<std::mutex> g(lock);
        drop = d;
        return;
    }
    DropState d;
    {
        std::lock_guard<std::mutex> g(lock);
        if (drop.source != source || !source)
            return;
        d = drop;
    }
    if (ev.message_type == atoms.xdndPosition) {
        const POINT at{static_cast<int16_t>((ev.data.l[2] >> 16) & 0xFFFF),
                       static_cast<int16_t>(ev.data.l[2] & 0xFFFF)};
        const bool accept = d.offersUris && acceptsFiles(WindowFromPoint(at));
        {
            std::lock_guard<std::mutex> g(lock);
            drop.point = at;
            drop.accepted = accept;
        }
        // Bit 1: we want a position message for every move.
        sendClientMessage(source, source, atoms.xdndStatus, static_cast<long>(d.target), accept ? 3 : 2, 0, 0,
                          accept ? static_cast<long>(atoms.xdndActionCopy) : 0);
    } else if (ev.message_type == atoms.xdndLeave) {
        std::lock_guard<std::mutex> g(lock);
        drop = DropState{};
    } else if (ev.message_type == atoms.xdndDrop) {
        auto finished = [this, d](bool done) {
            sendClientMessage(d.source, d.source, atoms.xdndFinished, static_cast<long>(d.target),
                              done ? 1 : 0, done ? static_cast<long>(atoms.xdndActionCopy) : 0, 0, 0);
            std::lock_guard<std::mutex> g(lock);
            drop = DropState{};
        };
        if (!d.accepted) {
            finished(false);
            return;
        }
        auto in = std::make_shared<Incoming>();
        in->selection = atoms.xdndSelection;
        in->target = atoms.textUriList;
        in->property = atoms.lmDrop;
        in->limit = kDropLimit;
        in->done = [this, d, finished](bool ok, std::string data) {
            bool delivered = false;
            if (ok) {
                // Only local files are taken; nothing dropped is ever opened or run here.
                DroppedPaths parsed = ParseDroppedUriList(data, hostName);
                if (!parsed.paths.empty()) {
                    FeedDrop(d.point, parsed.paths);
                    delivered = true;
                }
            }
            finished(delivered);
        };
        receive(in, static_cast<Time>(ev.data.l[2]));
    }
}
