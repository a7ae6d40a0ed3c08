// The dialog manager: templates, the dialog window's default handling, keyboard navigation and
// the default push button, and CDialog's modal run.
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <unordered_map>

#include "windowsystem/mfc/AfxControls.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/controls_pvt.h"

using namespace afx_detail;

// Dialog windows here live from a template lookup to an end code. createFromTemplate turns a
// registered template into a hidden window, initDialog sends WM_INITDIALOG to it, and DoModal runs
// a loop until EndDialog stops it, while Create leaves the window modeless. Meanwhile
// PreTranslateMessage feeds keyboard and mouse messages to IsDialogMessage, which turns them into
// WM_NEXTDLGCTL, WM_COMMAND or BM_CLICK, and DefDlgProc carries out the focus moves. A table keyed
// by window handle, guarded by a mutex, holds each dialog's default button id and last focused
// control. The message box at the end is a CDialog that builds its controls in OnInitDialog.
const char16_t* const kDialogClassName = u"LmDialog";

namespace {

struct Templates {
    std::mutex lock;
    std::map<UINT, DialogTemplate> byId;
};
// The object is allocated once and never deleted, so it can still be used while static objects are
// being destroyed at exit. The same holds for states().
Templates& templates() {
    static Templates* t = new Templates;
    return *t;
}

/// What the dialog manager keeps of a dialog window.
struct DialogState {
    // An id of 0 means that no default button was set; DM_GETDEFID then answers 0.
    UINT defId = 0;
    // Only a remembered handle: the control may have been destroyed, disabled or moved elsewhere
    // since, so WM_SETFOCUS checks it before use.
    HWND savedFocus = nullptr;
};
struct DialogStates {
    // Not recursive. Code that holds it must not send messages or move the focus, because the
    // handlers reached that way lock it again through isDialog, defIdOf and saveFocus.
    std::mutex lock;
    std::unordered_map<HWND, DialogState> byWindow;
};
DialogStates& states() {
    static DialogStates* s = new DialogStates;
    return *s;
}
// A window counts as a dialog from WM_NCCREATE to WM_NCDESTROY, the span during which DefDlgProc
// keeps an entry for it, whatever its class name.
bool isDialog(HWND h) {
    std::lock_guard<std::mutex> g(states().lock);
    return states().byWindow.count(h) != 0;
}
UINT defIdOf(HWND dialog) {
    std::lock_guard<std::mutex> g(states().lock);
    auto it = states().byWindow.find(dialog);
    return it == states().byWindow.end() ? 0 : it->second.defId;
}
// Unlike operator[], the find adds no entry, so a focus report that arrives after WM_NCDESTROY
// cannot bring a dead dialog back into the table.
void saveFocus(HWND dialog, HWND control) {
    std::lock_guard<std::mutex> g(states().lock);
    auto it = states().byWindow.find(dialog);
    if (it != states().byWindow.end())
        it->second.savedFocus = control;
}

// Guards g_autoAnswer. DoModal copies the function under this lock and calls the copy after
// letting go, so the callback may itself open dialogs or set another answer.
std::mutex g_answerLock;
std::function<std::optional<int>(CDialog&)> g_autoAnswer;

DWORD styleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
}
DWORD exStyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE));
}
// Asks a control which keys it wants and what kind it is. A null window answers 0, which callers
// read as a control that wants nothing and is no button.
LRESULT dlgCode(HWND h, WPARAM key = 0, MSG* msg = nullptr) {
    return h ? SendMessage(h, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg)) : 0;
}
// A push button reports one of these two codes depending on whether it has the default look now;
// check boxes and radio buttons are meant to report neither.
bool isPushButton(LRESULT code) {
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

/// Visible inside the dialog: WS_VISIBLE on the control and every window between it and the
/// dialog (the dialog itself may still be hidden, as while WM_INITDIALOG runs).
bool shownIn(HWND dialog, HWND h) {
    for (; h && h != dialog; h = GetParent(h))
        if (!(styleOf(h) & WS_VISIBLE))
            return false;
    return true;
}
bool enabledIn(HWND dialog, HWND h) {
    for (; h && h != dialog; h = GetParent(h))
        if (styleOf(h) & WS_DISABLED)
            return false;
    return true;
}

/// The dialog's controls in tab order, WS_EX_CONTROLPARENT children followed by their own controls.
void collectControls(HWND dialog, HWND parent, std::vector<HWND>& out) {
    // Hidden and disabled controls are listed too, so that a search can start from their position;
    // callers filter the list. Only the inside of a hidden or disabled container is left out.
    for (HWND c : GetChildWindows(parent)) {
        out.push_back(c);
        if ((exStyleOf(c) & WS_EX_CONTROLPARENT) && shownIn(dialog, c) && enabledIn(dialog, c))
            collectControls(dialog, c, out);
    }
}

/// The control a window belongs to in the dialog's tab order: itself, or the ancestor that is a
/// child of the dialog or of a WS_EX_CONTROLPARENT window (the edit field of a combo box gives
/// the combo box).
HWND controlOf(HWND dialog, HWND h) {
    while (h && h != dialog) {
        HWND parent = GetParent(h);
        if (!parent || parent == dialog || (exStyleOf(parent) & WS_EX_CONTROLPARENT))
            return h;
        h = parent;
    }
    return h;
}

bool isTabStop(HWND dialog, HWND h) {
    // A container with children is passed over in favour of those children. One that has no child
    // window can still be a stop itself if it has WS_TABSTOP.
    const bool container = (exStyleOf(h) & WS_EX_CONTROLPARENT) != 0 && GetWindow(h, GW_CHILD) != nullptr;
    return !container && (styleOf(h) & WS_TABSTOP) && shownIn(dialog, h) && enabledIn(dialog, h);
}

/// The dialog a control belongs to: the nearest ancestor that is a dialog window.
HWND dialogOf(HWND control) {
    for (HWND h = control; h; h = GetParent(h)) {
        if (isDialog(h))
            return h;
        // For a window that is not a child, GetParent gives its owner. Without this stop, a
        // control in a popup would be taken for part of the dialog that owns the popup.
        if (!(styleOf(h) & WS_CHILD))
            break;
    }
    return nullptr;
}

/// The default push button follows the focus: a focused push button looks like the default,
/// otherwise the dialog's default button does.
void checkDefPushButton(HWND dialog, HWND oldFocus, HWND newFocus) {
    if (oldFocus == newFocus)
        return;
    const LRESULT codeNew = dlgCode(newFocus);
    // The window that lost the focus may be gone or belong to another window; it then counts as no
    // button and gets no style message.
    const LRESULT codeOld = IsWindow(oldFocus) && IsChild(dialog, oldFocus) ? dlgCode(oldFocus) : 0;
    const UINT defId = defIdOf(dialog);
    HWND def = defId ? GetDlgItem(dialog, static_cast<int>(defId)) : nullptr;
    // Say OK is the default and the focus goes from an edit field to Cancel: OK is made plain and
    // Cancel gets the default look. When the focus returns to the field, the other branch makes
    // Cancel plain and gives the look back to OK. The codes are asked for anew on each call, so
    // reporting the same move twice changes nothing more.
    if (isPushButton(codeNew)) {
        if (codeOld & DLGC_DEFPUSHBUTTON)
            SendMessage(oldFocus, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        else if (def && def != newFocus && (dlgCode(def) & DLGC_DEFPUSHBUTTON))
            SendMessage(def, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        if (codeNew & DLGC_UNDEFPUSHBUTTON)
            SendMessage(newFocus, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
    } else {
        if ((codeOld & DLGC_DEFPUSHBUTTON) && oldFocus != def)
            SendMessage(oldFocus, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        if (def && (dlgCode(def) & DLGC_UNDEFPUSHBUTTON))
            SendMessage(def, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
    }
}

/// The access key of a control's text: the character after a single "&" ("&&" stands for "&"); 0 when
/// it has none.
char16_t accessKeyOf(const std::u16string& text) {
    // Stopping one short of the end ignores a trailing "&". In "Save && &Exit" the doubled sign is
    // skipped as a pair and the result is "E".
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return text[i + 1];
            ++i;
        }
    return 0;
}

char16_t foldCase(char16_t c) {
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

/// A typed character that is the access key of one of the dialog's shown and enabled controls acts on
/// it: a push button is clicked, a check box or radio button gets the focus and is clicked, a label
/// hands the focus to the control after it. False when no control has that key.
bool useAccessKey(HWND dialog, char16_t typed) {
    if (!typed)
        return false;
    std::vector<HWND> all;
    collectControls(dialog, dialog, all);
    for (HWND h : all) {
        if (!shownIn(dialog, h) || !enabledIn(dialog, h))
            continue;
        const LRESULT code = dlgCode(h);
        // With SS_NOPREFIX an "&" in a label is plain text, so it gives no access key. The message
        // box's label is made this way.
        if ((code & DLGC_STATIC) && (styleOf(h) & SS_NOPREFIX))
            continue;
        // Other controls, such as edit fields, are passed over because their text is content: an
        // "&" typed there must not become a key.
        if (!(code & (DLGC_BUTTON | DLGC_STATIC)) && !isPushButton(code))
            continue;
        const char16_t key = accessKeyOf(GetWindowTextString(h));
        if (!key || foldCase(key) != foldCase(typed))
            continue;
        if (code & DLGC_STATIC) {
            // The search starts at the label's own place in the list, so the focus goes to the
            // next tab stop after it. The key counts as used even when there is no such stop.
            if (HWND next = GetNextDlgTabItem(dialog, h, 0))
                AfxDialogSetFocus(dialog, next);
        } else {
            // A push button is clicked without taking the focus, which stays where the user was
            // working.
            if (!isPushButton(code))
                AfxDialogSetFocus(dialog, h);
            SendMessage(h, BM_CLICK, 0, 0);
        }
        // The first match in tab order wins; a second control with the same key is not reached
        // this way.
        return true;
    }
    return false;
}

constexpr UINT kMessageBoxTemplate = 0x7F01;

} // namespace

// ---- templates ----

void AfxRegisterDialogTemplate(UINT id, const DialogTemplate& tmpl) {
    std::lock_guard<std::mutex> g(templates().lock);
    templates().byId[id] = tmpl;
}

// Registers an untitled template of the given size unless the id already has one. The test and the
// insertion share one lock, so a template registered from another thread is not overwritten in
// between.
void AfxEnsureDialogTemplate(UINT id, int cx, int cy) {
    std::lock_guard<std::mutex> g(templates().lock);
    if (templates().byId.count(id))
        return;
    DialogTemplate t;
    t.cx = cx;
    t.cy = cy;
    templates().byId[id] = t;
}

bool AfxGetDialogTemplate(UINT id, DialogTemplate* tmpl) {
    std::lock_guard<std::mutex> g(templates().lock);
    auto it = templates().byId.find(id);
    if (it == templates().byId.end())
        return false;
    // With a null pointer the call only tells whether the template exists. Otherwise the caller
    // gets a copy, which later registrations do not affect.
    if (tmpl)
        *tmpl = it->second;
    return true;
}

SIZE AfxDialogUnitsToPixels(int cx, int cy, UINT dpi) {
    // One horizontal unit is 7/4 pixel and one vertical unit 15/8 pixel at 96 DPI; the added 2 and
    // 4 round to the nearest pixel before scaling. A size of 100 x 100 gives 702 / 4 = 175 by 1504
    // / 8 = 188.
    return SIZE{scaleForDpi((cx * 7 + 2) / 4, dpi), scaleForDpi((cy * 15 + 4) / 8, dpi)};
}

HMONITOR AfxDialogMonitor(HWND owner) {
    return owner ? MonitorFromWindow(GetAncestor(owner, GA_ROOT), MONITOR_DEFAULTTONEAREST)
                 : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

BOOL MessageBeep(UINT) {
    return 1;
}

// ---- the dialog manager ----

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    // The focus may be inside a compound control, such as the edit field of a combo box, which is
    // not in the list itself; the search has to start from the control that is.
    control = controlOf(dialog, control);
    std::vector<HWND> all;
    collectControls(dialog, dialog, all);
    std::vector<HWND> stops;
    for (HWND h : all)
        if (isTabStop(dialog, h))
            stops.push_back(h);
    if (stops.empty())
        return nullptr;
    auto at = std::find(all.begin(), all.end(), control);
    // With no starting control, or with the dialog itself as the start, the search begins at the
    // matching end: the first stop going forward, the last going back.
    if (!control || at == all.end())
        return previous ? stops.back() : stops.front();
    const size_t n = all.size();
    size_t i = static_cast<size_t>(at - all.begin());
    // Walks the full list rather than the stops, so it can start from a label or a disabled
    // control. Adding n before subtracting keeps the unsigned index from wrapping below zero. The
    // last step, n, comes back to the start, so a dialog's only tab stop finds itself.
    for (size_t step = 1; step <= n; ++step) {
        const size_t j = previous ? (i + n - step) % n : (i + step) % n;
        if (isTabStop(dialog, all[j]))
            return all[j];
    }
    return nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    control = controlOf(dialog, control);
    if (!control || !IsChild(dialog, control))
        return GetNextDlgTabItem(dialog, nullptr, previous);
    std::vector<HWND> siblings = GetChildWindows(GetParent(control));
    auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end())
        return control;
    size_t first = static_cast<size_t>(at - siblings.begin());
    // A group runs from the nearest sibling at or before the control that has WS_GROUP up to, but
    // not including, the next one that has it. The first and last siblings bound it where the
    // style is missing.
    while (first > 0 && !(styleOf(siblings[first]) & WS_GROUP))
        --first;
    size_t last = static_cast<size_t>(at - siblings.begin()) + 1;
    while (last < siblings.size() && !(styleOf(siblings[last]) & WS_GROUP))
        ++last;
    const size_t n = last - first;
    const size_t i = static_cast<size_t>(at - siblings.begin()) - first;
    // Moves round inside the group. For siblings A, B, C and D with WS_GROUP on A and D, going
    // forward from C gives i = 2, n = 3 and index (2 + 1) % 3 = 0, which is A. WS_TABSTOP is not
    // needed here, so radio buttons without it are reached too. When nothing else can be used, the
    // control itself is returned.
    for (size_t step = 1; step < n; ++step) {
        HWND h = siblings[first + (previous ? (i + n - step) % n : (i + step) % n)];
        if (shownIn(dialog, h) && enabledIn(dialog, h))
            return h;
    }
    return control;
}

void AfxDialogSetFocus(HWND /*dialog*/, HWND control) {
    if (!control)
        return;
    // Read before SetFocus, since afterwards the window that had the focus can no longer be asked
    // for.
    HWND old = GetFocus();
    // Selects the whole text of an edit field on arrival, so that typing replaces it. This happens
    // for moves made through here, not for a plain SetFocus.
    if (dlgCode(control) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    // Controls of the class layer report their focus themselves; others are followed here.
    if (GetFocus() == control)
        AfxDialogFocusChanged(control, old);
}

// Both ways of moving the focus meet here: controls call it from WM_SETFOCUS, and
// AfxDialogSetFocus calls it for the rest. It records the control for the dialog's next activation
// and then updates the default button.
void AfxDialogFocusChanged(HWND control, HWND previous) {
    HWND dialog = dialogOf(control);
    if (!dialog || control == dialog)
        return;
    saveFocus(dialog, control);
    checkDefPushButton(dialog, previous, control);
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        std::lock_guard<std::mutex> g(states().lock);
        // The entry must exist before child controls are created, because dialogOf recognises the
        // dialog by it.
        states().byWindow[dialog] = DialogState{};
        break;
    }
    case WM_NCDESTROY: {
        std::lock_guard<std::mutex> g(states().lock);
        states().byWindow.erase(dialog);
        break;
    }
    case DM_GETDEFID: {
        const UINT id = defIdOf(dialog);
        return id ? MAKELONG(static_cast<WORD>(id), DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
        // The old id is read before it is overwritten, because the old button has to lose the
        // default look below. The inner block ends the lock before any message is sent.
        const UINT old = defIdOf(dialog);
        {
            std::lock_guard<std::mutex> g(states().lock);
            states().byWindow[dialog].defId = static_cast<UINT>(wParam);
        }
        // While a push button has the focus it keeps the default look; otherwise it moves.
        HWND focus = GetFocus();
        if (!(focus && IsChild(dialog, focus) && isPushButton(dlgCode(focus))) && old != wParam) {
            HWND before = old ? GetDlgItem(dialog, static_cast<int>(old)) : nullptr;
            HWND after = wParam ? GetDlgItem(dialog, static_cast<int>(wParam)) : nullptr;
            if (before && (dlgCode(before) & DLGC_DEFPUSHBUTTON))
                SendMessage(before, BM_SETSTYLE, BS_PUSHBUTTON, 1);
            if (after && (dlgCode(after) & DLGC_UNDEFPUSHBUTTON))
                SendMessage(after, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
        }
        return 1;
    }
    case WM_NEXTDLGCTL: {
        // lParam chooses the meaning of wParam: non-zero makes it the handle of the control to go
        // to, zero makes it a direction, with non-zero for backwards.
        HWND target =
            lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        AfxDialogSetFocus(dialog, target);
        return 0;
    }
    case WM_CLOSE: {
        // Closing is turned into the Cancel command, so both go through the same handler. A
        // disabled Cancel button blocks closing; a dialog without one still gets the command.
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_SETFOCUS: {
        // When the dialog window itself gets the focus, it hands it to the control that had it
        // last, or to the first tab stop if that one is gone or disabled. The handle is copied out
        // under the lock, since AfxDialogSetFocus takes the lock again.
        HWND saved = nullptr;
        {
            std::lock_guard<std::mutex> g(states().lock);
            saved = states().byWindow[dialog].savedFocus;
        }
        if (!(saved && IsWindow(saved) && IsChild(dialog, saved) && IsWindowEnabled(saved)))
            saved = GetNextDlgTabItem(dialog, nullptr, 0);
        if (saved)
            AfxDialogSetFocus(dialog, saved);
        return 0;
    }
    case WM_GETDLGCODE:
        // The dialog wants no keys for itself, so Tab, Enter and the rest still work as navigation
        // while it has the focus.
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the client area
    case WM_PAINT:
        paintWindow(dialog, nullptr,
                    [](draw::GdiDc& dc, const RECT& r) { paint::fill(dc, r, COLOR_BTNFACE); });
        return 0;
    default:
        break;
    }
    return DefWindowProc(dialog, message, wParam, lParam);
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    // Messages for windows outside the dialog are left to the caller. For the others the result is
    // 1, and they must not be dispatched again, since whatever is not used as a key is dispatched
    // here.
    if (!dialog || !msg || !msg->hwnd || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return 0;
    if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
        HWND focus = msg->hwnd;
        const LRESULT code = dlgCode(focus, msg->wParam, msg);
        // A control that wants every key, such as a multi-line edit, keeps Tab, Enter, Escape and
        // the arrows: they skip the switch and are dispatched to it.
        const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
        if (msg->message == WM_KEYDOWN && !wantsAll) {
            switch (static_cast<int>(msg->wParam)) {
            case VK_TAB:
                if (code & DLGC_WANTTAB)
                    break;
                SendMessage(dialog, WM_NEXTDLGCTL, keyDown(VK_SHIFT) ? 1 : 0, 0);
                // Returning before TranslateMessage means that no WM_CHAR is made from the key, so
                // the control that just got the focus does not receive a tab character.
                return 1;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS)
                    break;
                HWND next = GetNextDlgGroupItem(dialog, focus,
                                                msg->wParam == static_cast<WPARAM>(VK_LEFT) ||
                                                    msg->wParam == static_cast<WPARAM>(VK_UP));
                if (next && next != focus) {
                    SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), 1);
                    // Arriving at a radio button with an arrow key also selects it, so the focus
                    // and the choice move together.
                    if (dlgCode(next) & DLGC_RADIOBUTTON)
                        SendMessage(next, BM_CLICK, 0, 0);
                }
                return 1;
            }
            case VK_RETURN: {
                // Enter presses the focused button if it has the default look, else the button
                // named by DM_GETDEFID, else IDOK. The command is sent even if the dialog has no
                // control with that id, with a null handle in lParam.
                UINT id = IDOK;
                HWND button = nullptr;
                if (code & DLGC_DEFPUSHBUTTON) {
                    button = focus;
                    id = static_cast<UINT>(GetDlgCtrlID(focus));
                } else {
                    const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
                    if (HIWORD(def) == DC_HASDEFID)
                        id = LOWORD(def);
                    button = GetDlgItem(dialog, static_cast<int>(id));
                }
                // Enter on a disabled button is used up with a beep, so it neither acts nor
                // reaches the focused control.
                if (button && !IsWindowEnabled(button)) {
                    MessageBeep(0);
                    return 1;
                }
                SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                            reinterpret_cast<LPARAM>(button));
                return 1;
            }
            case VK_ESCAPE: {
                HWND cancel = GetDlgItem(dialog, IDCANCEL);
                if (cancel && !IsWindowEnabled(cancel)) {
                    MessageBeep(0);
                    return 1;
                }
                SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                            reinterpret_cast<LPARAM>(cancel));
                return 1;
            }
            default:
                break;
            }
        }
        // A letter typed where the focus takes no characters may be a control's access key.
        if (msg->message == WM_CHAR && !wantsAll && !(code & DLGC_WANTCHARS) &&
            useAccessKey(dialog, static_cast<char16_t>(msg->wParam)))
            return 1;
    }
    // Alt and a letter: a control's access key wherever the focus is.
    if (msg->message == WM_SYSCHAR && useAccessKey(dialog, static_cast<char16_t>(msg->wParam)))
        return 1;
    TranslateMessage(msg);
    DispatchMessage(msg);
    return 1;
}

void AfxSetDialogAutoAnswer(std::function<std::optional<int>(CDialog& dialog)> answer) {
    std::lock_guard<std::mutex> g(g_answerLock);
    g_autoAnswer = std::move(answer);
}

// ---- CDialog ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
afx::onMessage(WM_INITDIALOG, &CDialog::OnInitDialogMessage), afx::onCommand(IDOK, &CDialog::OnOK),
    afx::onCommand(IDCANCEL, &CDialog::OnCancel),
    END_MESSAGE_MAP()

        CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

// Shared by DoModal and Create. Returns 0 without making a window when the id has no template,
// which DoModal reports as -1.
BOOL CDialog::createFromTemplate(bool modal, HWND* ownerOut) {
    DialogTemplate t;
    if (!AfxGetDialogTemplate(m_nIDTemplate, &t))
        return 0;
    afx_detail::registerClasses();
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : AfxGetSafeHwnd(AfxGetMainWnd());
    // A parent may be a control deep inside a window; its top-level window becomes the owner,
    // because that is the one to be disabled and centred on.
    if (owner)
        owner = GetAncestor(owner, GA_ROOT);
    if (owner == m_hWnd)
        owner = nullptr;
    // Made inside the monitor it opens on, so that it starts at that monitor's DPI.
    const HMONITOR monitor = AfxDialogMonitor(owner);
    UINT dpi = USER_DEFAULT_SCREEN_DPI, dpiY = USER_DEFAULT_SCREEN_DPI;
    GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, &dpiY);
    MONITORINFO info;
    if (!GetMonitorInfo(monitor, &info))
        info.rcWork = RECT{0, 0, 0, 0};
    const SIZE px = AfxDialogUnitsToPixels(t.cx, t.cy, dpi);
    _modal = modal;
    // WS_VISIBLE is held back so that WM_INITDIALOG can fill and size a window nobody sees yet.
    // Create looks at the template's bit again afterwards.
    if (!CreateEx(t.exStyle, kDialogClassName, t.title.c_str(), t.style & ~WS_VISIBLE, info.rcWork.left,
                  info.rcWork.top, px.cx, px.cy, owner, 0, nullptr))
        return 0;
    CenterWindow();
    if (ownerOut)
        *ownerOut = owner;
    return 1;
}

INT_PTR CDialog::DoModal() {
    HWND owner = nullptr;
    if (!createFromTemplate(true, &owner))
        return -1;
    // The handle is kept because handlers may destroy the window while they run; later steps
    // compare against it or test it instead of relying on m_hWnd.
    HWND self = m_hWnd;
    const LRESULT setFocus = initDialog();
    if (!IsWindow(self))
        return -1;
    // As is usual for WM_INITDIALOG, a non-zero result asks for the focus to go to the first tab
    // stop; zero means that the handler has placed it already.
    if (setFocus)
        AfxDialogSetFocus(self, ::GetNextDlgTabItem(self, nullptr, 0));
    std::function<std::optional<int>(CDialog&)> answer;
    {
        std::lock_guard<std::mutex> g(g_answerLock);
        answer = g_autoAnswer;
    }
    // An automatic answer is given from inside the loop, when the dialog is up and its owner
    // disabled, as a click on the answer's button (the dialog's own handling decides how it ends).
    if (answer)
        ::PostMessage(self, WM_NULL, 0, 0);
    const INT_PTR result = ::RunModalLoop(self, [this, self, &answer](MSG& m) {
        if (answer) {
            // The function is moved out and cleared before it is called, so it is asked once per
            // dialog, even if the call brings further messages through this loop. A moved-from
            // std::function has no defined content, hence the explicit reset.
            auto ask = std::move(answer);
            answer = nullptr;
            if (std::optional<int> id = ask(*this)) {
                HWND button = ::GetDlgItem(self, *id);
                if (button)
                    ::PostMessage(button, BM_CLICK, 0, 0);
                else
                    ::PostMessage(self, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*id), BN_CLICKED), 0);
            }
        }
        return AfxPreTranslateMessage(&m) != 0;
    });
    _modal = false;
    // A handler may already have destroyed the window or attached this object to another one; only
    // the window made by this call is destroyed.
    if (IsWindow(self) && m_hWnd == self)
        DestroyWindow();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    if (!createFromTemplate(false, nullptr))
        return 0;
    HWND self = m_hWnd;
    if (initDialog() && IsWindow(self))
        AfxDialogSetFocus(self, ::GetNextDlgTabItem(self, nullptr, 0));
    DialogTemplate t;
    // The style comes from the template, since the window was created with WS_VISIBLE removed.
    // Without that bit the dialog stays hidden until the caller shows it.
    if (IsWindow(self) && AfxGetDialogTemplate(templateId, &t) && (t.style & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    return IsWindow(self);
}

LRESULT CDialog::initDialog() {
    HWND self = m_hWnd;
    // The position before WM_INITDIALOG is the reference for telling whether the handler moved the
    // window. Only the top-left corner is compared, so a mere change of size still leads to
    // centring.
    CRect before;
    GetWindowRect(&before);
    const LRESULT result =
        SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(::GetNextDlgTabItem(self, nullptr, 0)), 0);
    // A dialog that did not place itself while initialising (it may have sized itself, keeping its
    // top-left corner) is centred on its owner at its final size; one that moved itself stays.
    if (IsWindow(self) && m_hWnd == self && !IsWindowVisible() && !(GetStyle() & WS_CHILD)) {
        CRect after;
        GetWindowRect(&after);
        if (after.TopLeft() == before.TopLeft())
            CenterWindow();
    }
    return result;
}

LRESULT CDialog::OnInitDialogMessage(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    // Copies the members into the controls; OnOK does the reverse with 1. An override that skips
    // the base call starts with controls that have not been filled.
    UpdateData(0);
    return 1;
}

void CDialog::OnOK() {
    // When the exchange fails, for example because a value does not pass validation, the dialog
    // stays open.
    if (!UpdateData(1))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// A modal dialog leaves its loop with this result, and DoModal then destroys the window. A
// modeless one is only hidden and the result is dropped; its owner has to destroy it.
void CDialog::EndDialog(int result) {
    if (!m_hWnd)
        return;
    if (_modal)
        ::EndModalLoop(m_hWnd, result);
    else
        ShowWindow(SW_HIDE);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (!m_hWnd || !msg)
        return 0;
    // Only input messages go through the dialog manager; paint, timer and other messages take the
    // normal dispatch path.
    const bool keys = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    const bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
    if (!keys && !mouse)
        return 0;
    return ::IsDialogMessage(m_hWnd, msg);
}

void CDialog::SetDefID(UINT id) {
    SendMessage(DM_SETDEFID, id, 0);
}

DWORD CDialog::GetDefID() const {
    // The low word is the id and the high word DC_HASDEFID; the whole value is 0 when no default
    // is set.
    return static_cast<DWORD>(SendMessage(DM_GETDEFID, 0, 0));
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    // The 1 in lParam marks wParam as a window handle rather than a direction.
    if (control)
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}

void CDialog::NextDlgCtrl() const {
    SendMessage(WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const {
    SendMessage(WM_NEXTDLGCTL, 1, 0);
}

// ---- the message box ----

BEGIN_MESSAGE_MAP(CAfxMessageBox, CDialog)
afx::onCommandRange(IDOK, IDCONTINUE, &CAfxMessageBox::OnButton), afx::onClose(&CAfxMessageBox::OnClose),
    afx::onMessage(WM_PAINT, &CAfxMessageBox::OnPaintMessage),
    END_MESSAGE_MAP()

        std::vector<int> AfxMessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return {IDOK};
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
        // An empty list marks a type without a button set; buttonsOf turns it into a single OK.
        return {};
    }
}

namespace {

/// The box's buttons; OK for a type word without a set of its own.
std::vector<int> buttonsOf(UINT type) {
    std::vector<int> buttons = AfxMessageBoxButtons(type);
    if (buttons.empty())
        buttons.push_back(IDOK);
    return buttons;
}

const char16_t* buttonText(int id) {
    switch (id) {
    case IDOK:
        return u"OK";
    case IDCANCEL:
        return u"Cancel";
    case IDABORT:
        return u"&Abort";
    case IDRETRY:
        return u"&Retry";
    case IDIGNORE:
        return u"&Ignore";
    case IDYES:
        return u"&Yes";
    case IDNO:
        return u"&No";
    case IDTRYAGAIN:
        return u"&Try Again";
    case IDCONTINUE:
        return u"&Continue";
    default:
        return u"";
    }
}

} // namespace

CAfxMessageBox::CAfxMessageBox(LPCWSTR text, LPCWSTR title, UINT type, CWnd* owner)
    : CDialog(kMessageBoxTemplate, owner), _text(text), _title(title), _type(type) {
    // The size is only a placeholder, because OnInitDialog computes the real one from the text and
    // the buttons. A template registered earlier under this id is kept and supplies the style.
    AfxEnsureDialogTemplate(kMessageBoxTemplate, 40, 20);
}

BOOL CAfxMessageBox::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(_title);
    const std::vector<int> buttons = buttonsOf(_type);
    // Sizes at 96 DPI, scaled to the box's: margins 11, buttons 75 x 23 and 6 apart, the icon of the
    // type's icon bits 32 square left of the text (none without them), the text measured by lines in
    // the UI font of that DPI.
    const UINT dpi = GetDpiForWindow(m_hWnd);
    const SIZE text = afx_detail::measureText(_text.view(), uiFontForDpi(dpi));
    const int margin = scaleForDpi(11, dpi), bw = scaleForDpi(75, dpi), bh = scaleForDpi(23, dpi),
              gap = scaleForDpi(6, dpi);
    const int icon = (_type & MB_ICONMASK) ? scaleForDpi(32, dpi) : 0;
    // At 96 DPI with an icon the text starts at 11 + 32 + 11 = 54, without one at 11. The taller
    // of icon and text sets the content height and the other is centred in it: text 16 high beside
    // the icon starts at 11 + (32 - 16) / 2 = 19.
    const int textLeft = margin + (icon ? icon + margin : 0);
    const int content = std::max<int>(icon, text.cy);
    _icon = CRect(margin, margin + (content - icon) / 2, margin + icon, margin + (content - icon) / 2 + icon);
    // Two buttons at 96 DPI take 2 * 75 + 6 = 156, so the box is at least 156 + 22 = 178 wide;
    // longer text widens it and the row stays centred.
    const int row = static_cast<int>(buttons.size()) * bw + static_cast<int>(buttons.size() - 1) * gap;
    const int width = std::max<int>(row + 2 * margin, textLeft + text.cx + margin);
    const int height = margin + content + margin + bh + margin;
    RECT r{0, 0, width, height};
    // The size worked out so far is that of the client area; this adds the title bar and borders
    // of the window's style.
    AdjustWindowRectEx(&r, GetStyle(), 0, GetExStyle());
    SetWindowPos(nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
    const int textTop = margin + (content - text.cy) / 2;
    _label.Create(_text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                  CRect(textLeft, textTop, textLeft + text.cx, textTop + text.cy), this, 0xFFFF);
    int x = (width - row) / 2;
    // The default-button bits count from 0 after the shift, so MB_DEFBUTTON2 gives 1. A number
    // beyond the last button falls back to the last one: MB_DEFBUTTON3 on an OK and Cancel box
    // gives Cancel.
    const int defIndex =
        std::min<int>(static_cast<int>((_type & MB_DEFMASK) >> 8), static_cast<int>(buttons.size()) - 1);
    _buttons.clear();
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto b = std::make_unique<CButton>();
        const bool isDefault = static_cast<int>(i) == defIndex;
        b->Create(buttonText(buttons[i]),
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                      (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                  CRect(x, height - margin - bh, x + bw, height - margin), this,
                  static_cast<UINT>(buttons[i]));
        x += bw + gap;
        if (isDefault) {
            SetDefID(static_cast<UINT>(buttons[i]));
            // Must come before the move into _buttons, which leaves b empty.
            GotoDlgCtrl(b.get());
        }
        _buttons.push_back(std::move(b));
    }
    // Zero keeps DoModal from moving the focus to the first tab stop, which would undo the choice
    // of the default button above.
    return 0;
}

LRESULT CAfxMessageBox::OnPaintMessage(WPARAM, LPARAM) {
    paintWindow(m_hWnd, nullptr, [this](draw::GdiDc& dc, const RECT& client) {
        paint::fill(dc, client, COLOR_BTNFACE);
        // Without icon bits the icon rectangle has no width, so it is empty and nothing is drawn.
        if (!_icon.IsRectEmpty())
            paint::messageIcon(dc, _icon, _type);
    });
    return 0;
}

void CAfxMessageBox::OnButton(UINT id) {
    // The id of the pressed button is the result of the box; no data exchange is run, unlike in
    // CDialog::OnOK.
    EndDialog(static_cast<int>(id));
}

void CAfxMessageBox::OnClose() {
    // The title bar's close answers Cancel when there is one, else the only button.
    const std::vector<int> buttons = buttonsOf(_type);
    // A box with several buttons and no Cancel ignores the title bar's close, because no answer
    // could be assumed for it.
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        EndDialog(IDCANCEL);
    else if (buttons.size() == 1)
        EndDialog(buttons.front());
}

int AfxMessageBox(LPCWSTR text, UINT type, CWnd* owner) {
    CString title;
    if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName)
        title = app->m_pszAppName;
    CAfxMessageBox box(text, title, type, owner);
    const INT_PTR r = box.DoModal();
    // DoModal's negative failure value becomes 0, which is not the id of any button.
    return r < 0 ? 0 : static_cast<int>(r);
}
