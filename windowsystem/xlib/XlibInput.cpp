// Input from the display: keys (through the input method unless the focus window switched it
// off), the pointer and its buttons, the capture as a pointer grab, and cursors.
#include <X11/XKBlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "foundation/log/XLog.h"
#include "foundation/text/XStringConversion.h"
#include "windowsystem/xlib/xlib_pvt.h"

using namespace xlibpresenter;

namespace {

/// The virtual key of a key symbol; 0 when none fits.
int virtualKeyOf(KeySym ks) {
    // Both cases fold onto one virtual key, since the letter symbols and the virtual keys each run
    // without gaps: XK_c and XK_C both give 'A' + 2, which is 'C'.
    if (ks >= XK_a && ks <= XK_z)
        return 'A' + static_cast<int>(ks - XK_a);
    if (ks >= XK_A && ks <= XK_Z)
        return 'A' + static_cast<int>(ks - XK_A);
    if (ks >= XK_0 && ks <= XK_9)
        return '0' + static_cast<int>(ks - XK_0);
    if (ks >= XK_F1 && ks <= XK_F24)
        return VK_F1 + static_cast<int>(ks - XK_F1);
    // Keypad digits stay apart from the digit row: XK_KP_5 gives VK_NUMPAD0 + 5, while XK_5 gives
    // '5' above.
    if (ks >= XK_KP_0 && ks <= XK_KP_9)
        return VK_NUMPAD0 + static_cast<int>(ks - XK_KP_0);
    switch (ks) {
    case XK_BackSpace:
        return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Escape:
        return VK_ESCAPE;
    case XK_space:
        return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior:
        return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next:
        return VK_NEXT;
    case XK_End:
    case XK_KP_End:
        return VK_END;
    case XK_Home:
    case XK_KP_Home:
        return VK_HOME;
    case XK_Left:
    case XK_KP_Left:
        return VK_LEFT;
    case XK_Up:
    case XK_KP_Up:
        return VK_UP;
    case XK_Right:
    case XK_KP_Right:
        return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
        return VK_DOWN;
    case XK_Insert:
    case XK_KP_Insert:
        return VK_INSERT;
    case XK_Delete:
        return VK_DELETE;
    case XK_KP_Delete:
    case XK_KP_Decimal:
        return VK_DECIMAL;
    case XK_Print:
        return VK_SNAPSHOT;
    case XK_Pause:
        return VK_PAUSE;
    case XK_Caps_Lock:
        return VK_CAPITAL;
    case XK_Num_Lock:
        return VK_NUMLOCK;
    case XK_Scroll_Lock:
        return VK_SCROLL;
    case XK_Shift_L:
        return VK_LSHIFT;
    case XK_Shift_R:
        return VK_RSHIFT;
    case XK_Control_L:
        return VK_LCONTROL;
    case XK_Control_R:
        return VK_RCONTROL;
    case XK_Alt_L:
    case XK_Meta_L:
        return VK_LMENU;
    case XK_Alt_R:
    case XK_Meta_R:
        return VK_RMENU;
    case XK_Super_L:
        return VK_LWIN;
    case XK_Super_R:
        return VK_RWIN;
    case XK_Menu:
        return VK_APPS;
    case XK_KP_Multiply:
        return VK_MULTIPLY;
    case XK_KP_Add:
        return VK_ADD;
    case XK_KP_Subtract:
        return VK_SUBTRACT;
    case XK_KP_Divide:
        return VK_DIVIDE;
    case XK_semicolon:
        return VK_OEM_1;
    case XK_equal:
        return VK_OEM_PLUS;
    case XK_comma:
        return VK_OEM_COMMA;
    case XK_minus:
        return VK_OEM_MINUS;
    case XK_period:
        return VK_OEM_PERIOD;
    case XK_slash:
        return VK_OEM_2;
    case XK_grave:
        return VK_OEM_3;
    case XK_bracketleft:
        return VK_OEM_4;
    case XK_backslash:
        return VK_OEM_5;
    case XK_bracketright:
        return VK_OEM_6;
    case XK_apostrophe:
        return VK_OEM_7;
    case XK_less:
        return VK_OEM_102;
    default:
        return 0;
    }
}

/// The character of a key symbol without an input method (Latin-1 and Unicode symbols).
char32_t characterOf(KeySym ks) {
    // Latin-1 symbols have the value of their character. The gap from 0x7F to 0x9F holds control
    // codes, which are not text.
    if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF))
        return static_cast<char32_t>(ks);
    // Other Unicode symbols are the code point plus 0x01000000, so 0x010020AC yields U+20AC, the
    // euro sign.
    if (ks >= 0x01000100 && ks <= 0x0110FFFF)
        return static_cast<char32_t>(ks - 0x01000000);
    // Zero means no text; keyEvent relies on it to add nothing for arrows, function keys and the
    // like.
    return 0;
}

// The result has one element per character, even where UTF-16 needs a surrogate pair. keyEvent
// depends on this when it tests for a text of size 1.
std::u32string utf8ToCodePoints(const std::string& s) {
    std::u16string units = utf8ToUTF16(s);
    std::u32string out;
    utf16_to_utf32(units.data(), units.size(), out);
    return out;
}

/// The X cursor font shape standing in for a stock cursor when the theme has none.
unsigned fontShape(int stockId) {
    // The shapes are coarser than the names in themeName: 32642 and 32643 share one shape here but
    // have a name each there. An id without a case becomes the left arrow, so the fallback still
    // has a shape to load.
    switch (stockId) {
    case 32513:
        return XC_xterm;
    case 32514:
    case 32650:
        return XC_watch;
    case 32515:
        return XC_crosshair;
    case 32516:
        return XC_sb_up_arrow;
    case 32642:
    case 32643:
        return XC_sizing;
    case 32644:
        return XC_sb_h_double_arrow;
    case 32645:
        return XC_sb_v_double_arrow;
    case 32646:
        return XC_fleur;
    case 32648:
        return XC_X_cursor;
    case 32649:
        return XC_hand2;
    case 32651:
        return XC_question_arrow;
    default:
        return XC_left_ptr;
    }
}

/// The cursor theme's name of a stock cursor.
const char* themeName(int stockId) {
    switch (stockId) {
    case 32513:
        return "xterm";
    case 32514:
        return "watch";
    case 32515:
        return "crosshair";
    case 32516:
        return "sb_up_arrow";
    case 32642:
        return "size_fdiag";
    case 32643:
        return "size_bdiag";
    case 32644:
        return "sb_h_double_arrow";
    case 32645:
        return "sb_v_double_arrow";
    case 32646:
        return "fleur";
    case 32648:
        return "crossed_circle";
    case 32649:
        return "hand2";
    case 32650:
        return "left_ptr_watch";
    case 32651:
        return "question_arrow";
    default:
        return "left_ptr";
    }
}

} // namespace

// On any failure im stays null. makeInputContext then returns no context and keyEvent falls back
// to the plain lookup, so typing goes on without an input method.
void XlibPresenter::Impl::openInputMethod() {
    // The input method works in the locale's character set; keys are read back as UTF-8.
    if (!XSupportsLocale())
        return;
    XSetLocaleModifiers("");
    im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (!im) {
        // The second attempt asks for Xlib's built-in method, which needs no input method server
        // to be running.
        XSetLocaleModifiers("@im=none");
        im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    }
    if (!im)
        return;
    XIMStyles* styles = nullptr;
    // XGetIMValues returns null on success and otherwise the name of the argument that failed, so
    // a non-null result is the error case.
    if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) || !styles) {
        XCloseIM(im);
        im = nullptr;
        return;
    }
    // The input method shows its own composition: none of its windows is ours to draw.
    for (XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone})
        for (unsigned short i = 0; i < styles->count_styles && !imStyle; ++i)
            if (styles->supported_styles[i] == wanted)
                imStyle = wanted;
    XFree(styles);
    // With neither style on offer the method is closed again. Hence a non-null im after this
    // method also means that imStyle is usable for XCreateIC.
    if (!imStyle) {
        XCloseIM(im);
        im = nullptr;
    }
}

// A null result is an ordinary outcome: the window then has no context and keyEvent reads its keys
// by the plain lookup.
XIC XlibPresenter::Impl::makeInputContext(Window xid) {
    if (!im)
        return nullptr;
    XIC ic = XCreateIC(im, XNInputStyle, imStyle, XNClientWindow, xid, XNFocusWindow, xid, nullptr);
    if (!ic)
        return nullptr;
    // The input method may need events the window has not selected. XSelectInput replaces the
    // client's whole mask for the window instead of adding to it, so the window's own events have
    // to be listed again with the filter; one left out would stop arriving.
    long filter = 0;
    if (!XGetICValues(ic, XNFilterEvents, &filter, nullptr) && filter)
        XSelectInput(dpy, xid,
                     filter | ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                         LeaveWindowMask | FocusChangeMask | PropertyChangeMask);
    return ic;
}

// Turns the X modifier state into Shift, Ctrl and Alt. With only ControlMask set it feeds false,
// true, false; with only the third level's bit set it feeds false, true, true.
void XlibPresenter::Impl::modifiersFrom(unsigned state) {
    // Alt is the modifier the Alt key sets (the first without a mapping); AltGr, the third level's
    // shift, counts as Ctrl and the right Alt together (see keyEvent).
    unsigned alt = XkbKeysymToModifiers(dpy, XK_Alt_L);
    if (!alt)
        alt = Mod1Mask;
    // This is zero when no modifier carries the third level's shift, and the tests below then see
    // just Ctrl and Alt.
    const unsigned level3 = XkbKeysymToModifiers(dpy, XK_ISO_Level3_Shift);
    FeedModifiers((state & ShiftMask) != 0, (state & (ControlMask | level3)) != 0,
                  (state & (alt | level3)) != 0);
}

void XlibPresenter::Impl::keyEvent(XKeyEvent& ev) {
    // The event's state says which modifiers were held before it: a release of one that went to
    // another window (closed, or the window manager's) is not waited for.
    modifiersFrom(ev.state);
    const bool down = ev.type == KeyPress;
    XIC ic = nullptr;
    bool viaMethod = false;
    {
        // The lock covers only the lookup; the context and the flag are copied out so that the
        // Feed calls below run without it. The null test matters because tops[top] would insert an
        // entry for a null window.
        std::lock_guard<std::mutex> g(lock);
        if (HWND top = [&] {
                auto w = byWindow.find(ev.window);
                return w == byWindow.end() ? nullptr : w->second;
            }())
            ic = tops[top].ic;
        viaMethod = inputMethod && ic;
    }
    // The key's own symbol (first level of the current group) names the virtual key; the typed
    // text comes through the input method or the plain lookup.
    const KeySym plain = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(ev.keycode),
                                            static_cast<int>(XkbGroupForCoreState(ev.state)), 0);
    KeySym typed = NoSymbol;
    std::u32string text;
    if (down) {
        char buffer[64];
        if (viaMethod) {
            Status status = 0;
            int n = Xutf8LookupString(ic, &ev, buffer, sizeof buffer - 1, &typed, &status);
            std::string utf8;
            // On overflow n is the number of bytes needed and nothing has been delivered yet, so a
            // second call with a buffer of that size fetches the whole text. A long commit is
            // therefore not cut at 63 bytes.
            if (status == XBufferOverflow) {
                utf8.resize(static_cast<size_t>(n));
                n = Xutf8LookupString(ic, &ev, utf8.data(), n, &typed, &status);
                utf8.resize(static_cast<size_t>(std::max(n, 0)));
            } else if (status == XLookupChars || status == XLookupBoth) {
                utf8.assign(buffer, static_cast<size_t>(std::max(n, 0)));
            }
            // Xlib sets the symbol only for these two statuses. For the others the variable must
            // be reset before it is used below.
            if (status != XLookupKeySym && status != XLookupBoth)
                typed = NoSymbol;
            text = utf8ToCodePoints(utf8);
        } else {
            // XLookupString returns Latin-1 bytes, so only a control character is taken from the
            // buffer, such as 0x03 for Ctrl+C. Other text comes from the symbol, which also covers
            // characters beyond Latin-1.
            int n = XLookupString(&ev, buffer, sizeof buffer - 1, &typed, nullptr);
            if (n == 1 && static_cast<unsigned char>(buffer[0]) < 0x20)
                text.push_back(static_cast<char32_t>(buffer[0])); // Ctrl with a letter, Return ...
            else if (char32_t c = characterOf(typed))
                text.push_back(c);
        }
    } else {
        // Xutf8LookupString is defined for key presses only, so a release takes the plain symbol
        // and carries no text.
        typed = XLookupKeysym(&ev, 0);
    }
    if (plain == XK_ISO_Level3_Shift || typed == XK_ISO_Level3_Shift) {
        // The AltGr key counts as Ctrl and the right Alt together.
        FeedKey(VK_LCONTROL, down);
        FeedKey(VK_RMENU, down);
        return;
    }
    // The unshifted symbol keeps the key's identity apart from its text. On a US layout Shift+1
    // has plain XK_1 and typed XK_exclam, so the key is '1' and the character '!'.
    int vk = virtualKeyOf(plain);
    if (!vk || (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) || vk == VK_DECIMAL)
        if (int v = virtualKeyOf(typed != NoSymbol ? typed : plain))
            vk = v;
    // Where the server numbers keys as PC scan codes plus 8, keycode 38 becomes 30 (0x1E), the
    // place of A on a US keyboard. This serves layouts whose letters have no virtual key above,
    // such as Cyrillic. The test also keeps the unsigned subtraction from wrapping.
    if (!vk && ev.keycode >= 8)
        vk = static_cast<int>(MapVirtualKey(ev.keycode - 8, MAPVK_VSC_TO_VK)); // by position
    // Both Enter keys map to VK_RETURN; this flag is what tells the keypad's one apart, on press
    // and release alike.
    const bool extended = plain == XK_KP_Enter;
    if (vk == VK_DELETE || vk == VK_DECIMAL)
        std::erase(text, U'\x7F'); // the delete key types nothing
    // An input method can deliver committed text in a press with keycode 0. Such an event has no
    // symbol and is too low for the lookup by position, so it ends here as text alone.
    if (!vk) {
        if (down && !text.empty())
            FeedText(text); // a composed or committed text without a key of its own
        return;
    }
    if (!down) {
        FeedKey(vk, false, 0, extended);
        return;
    }
    // A single character travels with its key press. Longer text does not fit there, so the key
    // goes first with no character and the whole text follows.
    if (text.size() == 1) {
        FeedKey(vk, true, text[0], extended);
    } else {
        FeedKey(vk, true, 0, extended);
        if (!text.empty())
            FeedText(text);
    }
}

// Positions are passed on in root coordinates, so they mean the same whichever window reports
// them; the origin names that window separately.
void XlibPresenter::Impl::pointerEvent(XEvent& ev) {
    bool grab;
    {
        std::lock_guard<std::mutex> g(lock);
        grab = grabbed;
    }
    switch (ev.type) {
    case MotionNotify: {
        const FeedOrigin origin{windowOf(ev.xmotion.window), false};
        FeedMouseMove(POINT{ev.xmotion.x_root, ev.xmotion.y_root}, origin);
        return;
    }
    case EnterNotify: {
        const FeedOrigin origin{windowOf(ev.xcrossing.window), false};
        FeedMouseMove(POINT{ev.xcrossing.x_root, ev.xcrossing.y_root}, origin);
        return;
    }
    // Crossings caused by a grab starting or ending have another mode, and NotifyInferior means
    // the pointer only went into a child window. Neither counts as leaving.
    case LeaveNotify:
        // Leaving for another window of ours comes with its enter; a grab keeps the pointer ours.
        if (ev.xcrossing.mode == NotifyNormal && ev.xcrossing.detail != NotifyInferior && !grab)
            FeedPointerLeft();
        return;
    default:
        break;
    }
    // Every type not handled above is read as a button event, so callers may pass only motion,
    // crossing and button events.
    const XButtonEvent& b = ev.xbutton;
    modifiersFrom(b.state);
    const bool down = ev.type == ButtonPress;
    const POINT at{b.x_root, b.y_root};
    const FeedOrigin origin{windowOf(b.window), false};
    switch (b.button) {
    case Button1:
        FeedMouseButton(MouseButton::left, down, at, origin);
        return;
    case Button2:
        FeedMouseButton(MouseButton::middle, down, at, origin);
        return;
    case Button3:
        FeedMouseButton(MouseButton::right, down, at, origin);
        return;
    // X reports a wheel notch as a press and a release of a button. Counting the press alone gives
    // one WHEEL_DELTA per notch instead of two.
    case Button4:
    case Button5:
        if (down)
            FeedMouseWheel(b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, false, at, origin);
        return;
    case 6:
    case 7:
        if (down)
            FeedMouseWheel(b.button == 7 ? WHEEL_DELTA : -WHEEL_DELTA, true, at, origin);
        return;
    case 8:
        FeedMouseButton(MouseButton::x1, down, at, origin);
        return;
    case 9:
        FeedMouseButton(MouseButton::x2, down, at, origin);
        return;
    default:
        return;
    }
}

// Looks in the cache first, then builds the cursor with the lock released and takes it again to
// store the result. Callers must not hold the lock, as std::mutex is not recursive.
Cursor XlibPresenter::Impl::cursorFor(HCURSOR cursor) {
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = cursors.find(cursor);
        if (it != cursors.end())
            return it->second;
    }
    CursorPictures pictures;
    // None makes a window show its parent's cursor.
    if (!cursor || !GetCursorPictures(cursor, &pictures))
        return None;
    Cursor made = None;
    if (pictures.stockId) {
        made = XcursorLibraryLoadCursor(dpy, themeName(pictures.stockId));
        if (!made)
            made = XCreateFontCursor(dpy, fontShape(pictures.stockId));
    } else if (!pictures.pictures.empty()) {
        // The picture nearest the display's cursor size at the primary monitor's DPI.
        const int wanted = XcursorGetDefaultSize(dpy) > 0
                               ? XcursorGetDefaultSize(dpy)
                               : GetSystemMetricsForDpi(SM_CXCURSOR, GetDpiForSystem());
        // Only the width is compared, and a tie keeps the earlier picture: with widths 16, 32 and
        // 48 and 40 wanted, the distances are 24, 8 and 8, so 32 is chosen.
        const CursorPictures::Picture* best = &pictures.pictures.front();
        for (const auto& p : pictures.pictures)
            if (std::abs(p.width - wanted) < std::abs(best->width - wanted))
                best = &p;
        if (XcursorImage* image = XcursorImageCreate(best->width, best->height)) {
            image->xhot = static_cast<XcursorDim>(best->hotX);
            image->yhot = static_cast<XcursorDim>(best->hotY);
            // The image has room for exactly width times height pixels, so the picture must hold
            // that many. Xcursor reads them as ARGB with premultiplied alpha.
            std::copy(best->pixels.begin(), best->pixels.end(), image->pixels);
            made = XcursorImageLoadCursor(dpy, image);
            // The image is only client memory; the cursor made from it lives in the server and
            // outlasts it.
            XcursorImageDestroy(image);
        }
    }
    // Only a success is cached, so a cursor that could not be made is tried again on the next
    // call.
    if (made) {
        std::lock_guard<std::mutex> g(lock);
        cursors[cursor] = made;
    }
    return made;
}

void XlibPresenter::setCursor(HCURSOR cursor) {
    Impl& m = *_shared;
    RoundTrip roundTrip(m); // input contexts, cursors and properties wait for their answers
    if (m.dead)
        return;
    // This has to come before the lock below, because cursorFor takes the same lock itself.
    const Cursor c = m.cursorFor(cursor);
    std::lock_guard<std::mutex> g(m.lock);
    // Kept so that captureChanged can give a later grab the same cursor.
    m.shownCursor = c;
    for (auto& [h, t] : m.tops)
        XDefineCursor(m.dpy, t.xid, c);
    // During a grab the display shows the grab's cursor, not the window's, so defining it on the
    // windows alone would change nothing on screen until the grab ends.
    if (m.grabbed)
        XChangeActivePointerGrab(m.dpy, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, c,
                                 CurrentTime);
    XFlush(m.dpy);
}

void XlibPresenter::captureChanged(HWND capture) {
    Impl& m = *_shared;
    if (m.dead)
        return;
    // The grab is made on the top-level window that contains the capturing one. No capture, or a
    // window without an X window, gives 0 and leads to the release below.
    const Window xid = capture ? m.xidOf(GetAncestor(capture, GA_ROOT)) : 0;
    RoundTrip roundTrip(m);
    std::lock_guard<std::mutex> g(m.lock);
    // The flag records whether the server granted the grab, which it refuses for instance when the
    // window is not viewable. pointerEvent and setCursor then act as if there were no capture.
    if (xid) {
        // Every pointer event comes to the capturing window, wherever the pointer is.
        m.grabbed =
            XGrabPointer(m.dpy, xid, False,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                             LeaveWindowMask,
                         GrabModeAsync, GrabModeAsync, None, m.shownCursor, CurrentTime) == GrabSuccess;
    } else if (m.grabbed) {
        XUngrabPointer(m.dpy, CurrentTime);
        m.grabbed = false;
    }
    XFlush(m.dpy);
}

void XlibPresenter::focusChanged(HWND focus, bool inputMethod) {
    Impl& m = *_shared;
    RoundTrip roundTrip(m); // input contexts, cursors and properties wait for their answers
    if (m.dead)
        return;
    HWND top = focus ? GetAncestor(focus, GA_ROOT) : nullptr;
    std::lock_guard<std::mutex> g(m.lock);
    // keyEvent reads this flag under the same lock, so the choice between input method and plain
    // lookup follows the focus window.
    m.inputMethod = inputMethod;
    // All contexts are visited so that at most one keeps the input focus. With the input method
    // switched off, the focus window's own context loses it too.
    for (auto& [h, t] : m.tops) {
        if (!t.ic)
            continue;
        if (h == top && inputMethod)
            XSetICFocus(t.ic);
        else
            XUnsetICFocus(t.ic);
    }
}
