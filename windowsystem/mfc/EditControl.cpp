// The edit control: single- and multi-line text with a caret and a selection, typing (also
// characters of the input method), limits, read-only and number-only boxes, one level of undo,
// the clipboard keys (Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z as their control characters) and
// the EM_ messages; EN_UPDATE and EN_CHANGE after every change of the text.
#include <algorithm>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Keeps an edit box's text as one UTF-16 string and handles editing, selection, scrolling and
// painting on it. Messages enter through editProc and reach EditBody::proc; keys, characters and
// clipboard commands that edit end in replaceSelection, which applies the limit, takes the undo
// snapshot and then runs mirror, scrollToCaret and changed in that order. Lines are worked out
// from the text on each call, and pointOf and hit convert between indexes and pixels with the same
// margin and scroll offset. CEdit at the end holds no text of its own and only sends messages to
// the window.
bool isLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool isHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
// A word is a run of anything but space, tab and line breaks, so punctuation belongs to it: "a,b"
// is one word for double clicks and Ctrl+arrows.
bool isWordChar(char16_t c) {
    return !(c == u' ' || c == u'\t' || c == u'\r' || c == u'\n');
}

// Counted in UTF-16 units, so a character beyond U+FFFF uses two. WM_SETTEXT does not apply the
// limit.
constexpr size_t kDefaultLimit = 32767;
// Pixels left free at the sides of the text. pointOf adds it, while hit and the Up and Down keys
// take it off again; they must agree or clicks land on the wrong character.
constexpr int kMargin = 2;

// State and behaviour of one edit window. anchor is the fixed end of the selection and caret the
// moving one; either may be the larger, and equal values mean no selection. Both are indexes in
// UTF-16 units and must not exceed the text's size, so code that changes the text has to set or
// clamp them.
class EditBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    bool multiline() const { return (style() & ES_MULTILINE) != 0; }
    bool readOnly() const { return (style() & ES_READONLY) != 0; }
    size_t selStart() const { return std::min(anchor, caret); }
    size_t selEnd() const { return std::max(anchor, caret); }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_CREATE: {
            const CREATESTRUCT* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            // The initial text is taken over without notifications, since the parent did not
            // change anything yet.
            if (cs && cs->lpszName)
                text = cs->lpszName;
            // Decided once, at creation, from the parent's class. It sends list keys to the combo
            // box and leaves out the parent's colour choice when painting.
            inCombo = classNameOf(parent()) == u"combobox";
            mirror();
            return 0;
        }
        case WM_SYSKEYDOWN:
            // Alt+Down and Alt+Up open and close a combo box's list.
            if (inCombo && (wParam == static_cast<WPARAM>(VK_DOWN) || wParam == static_cast<WPARAM>(VK_UP)))
                return SendMessage(parent(), message, wParam, lParam);
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_SETTEXT: {
            // Replaces everything as given: neither the limit nor the filter for typing applies.
            // Undo is cleared too, so the user cannot return to the text before it.
            text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            anchor = caret = 0;
            scrollX = 0;
            firstLine = 0;
            modified = false;
            undo.valid = false;
            typingRun = false;
            // The copy is updated before the notifications, so a parent that reads the window text
            // in its EN_CHANGE handler gets the new one.
            mirror();
            changed();
            return 1;
        }
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // With this flag IsDialogMessage leaves Tab, Enter and Escape to the box. A
            // single-line box keeps only characters and arrows, so Tab there moves on to the next
            // control.
            if (multiline())
                code |= DLGC_WANTALLKEYS;
            return code;
        }
        case EM_GETSEL: {
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(selStart());
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(selEnd());
            // The packed result holds 16 bits for each end, so larger positions are reported as
            // 65535. The two pointers receive the full values.
            return MAKELONG(static_cast<WORD>(std::min<size_t>(selStart(), 0xFFFF)),
                            static_cast<WORD>(std::min<size_t>(selEnd(), 0xFFFF)));
        }
        case EM_SETSEL: {
            const intptr_t start = static_cast<intptr_t>(wParam);
            const intptr_t end = static_cast<intptr_t>(lParam);
            if (start == -1) {
                anchor = caret; // deselect, the caret stays
            } else {
                // Any negative end means the end of the text, so (0, -1) selects everything with
                // the caret last. A start behind the end is allowed and puts the caret at the
                // front of the selection. Nothing scrolls here; EM_SCROLLCARET does that.
                anchor = clampIndex(start < 0 ? text.size() : static_cast<size_t>(start));
                caret = clampIndex(end < 0 ? text.size() : static_cast<size_t>(end));
            }
            typingRun = false;
            invalidate();
            return 0;
        }
        case EM_SCROLLCARET:
            scrollToCaret();
            return 1;
        case EM_REPLACESEL:
            // Sent by the program, not the user: it also works on a read-only box, skips the
            // filter and sends no EN_MAXTEXT. The length limit still applies.
            replaceSelection(lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", false, wParam != 0);
            return 0;
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. Text that is already longer is not cut; it can then
            // only shrink until it fits again.
            limit = wParam == 0 ? 0x7FFFFFFE : static_cast<size_t>(wParam);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(limit);
        case EM_SETREADONLY: {
            // Read-only is kept as the window's style bit and not in a field, so a change of the
            // style made from outside counts as well.
            const DWORD s = wParam ? (style() | ES_READONLY) : (style() & ~ES_READONLY);
            SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(s));
            invalidate();
            return 1;
        }
        case EM_GETMODIFY:
            return modified ? 1 : 0;
        case EM_SETMODIFY:
            modified = wParam != 0;
            return 0;
        case EM_CANUNDO:
            return undo.valid ? 1 : 0;
        case EM_UNDO:
        case WM_UNDO:
            return doUndo() ? 1 : 0;
        case EM_EMPTYUNDOBUFFER:
            undo.valid = false;
            return 0;
        case EM_SETPASSWORDCHAR:
            passwordChar = static_cast<char16_t>(wParam);
            invalidate();
            return 0;
        case EM_GETLINECOUNT:
            return multiline() ? static_cast<LRESULT>(lineStarts().size()) : 1;
        case EM_LINEINDEX: {
            const auto starts = lineStarts();
            const intptr_t line = static_cast<intptr_t>(wParam);
            // A negative line number stands for the line with the caret; a line past the last one
            // gives -1.
            const size_t l = line < 0 ? lineOf(caret) : static_cast<size_t>(line);
            return l < starts.size() ? static_cast<LRESULT>(starts[l]) : -1;
        }
        case EM_LINEFROMCHAR: {
            const intptr_t at = static_cast<intptr_t>(wParam);
            return static_cast<LRESULT>(lineOf(at < 0 ? caret : clampIndex(static_cast<size_t>(at))));
        }
        case EM_LINELENGTH: {
            const intptr_t at = static_cast<intptr_t>(wParam);
            const size_t l = lineOf(at < 0 ? caret : clampIndex(static_cast<size_t>(at)));
            return static_cast<LRESULT>(lineText(l).size());
        }
        case EM_GETLINE: {
            if (!lParam)
                return 0;
            LPWSTR out = reinterpret_cast<LPWSTR>(lParam);
            // The first unit of the buffer carries its capacity on entry, so it has to be read
            // before the copy overwrites it. No terminating zero is written; the caller goes by
            // the returned count.
            const size_t room = *reinterpret_cast<const WORD*>(out);
            const size_t line = static_cast<size_t>(wParam);
            if (line >= lineStarts().size())
                return 0;
            const std::u16string t = lineText(line);
            const size_t n = std::min(room, t.size());
            std::copy(t.begin(), t.begin() + static_cast<ptrdiff_t>(n), out);
            return static_cast<LRESULT>(n);
        }
        case EM_POSFROMCHAR: {
            const POINT p = pointOf(clampIndex(static_cast<size_t>(wParam)));
            return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
        }
        case EM_CHARFROMPOS: {
            const size_t i = hit(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return MAKELONG(static_cast<WORD>(std::min<size_t>(i, 0xFFFF)),
                            static_cast<WORD>(std::min<size_t>(lineOf(i), 0xFFFF)));
        }
        case WM_COPY:
            copy();
            return 0;
        case WM_CUT:
            // Text is removed only after it has reached the clipboard, so a failed copy loses
            // nothing. In a read-only box a cut is just a copy.
            if (copy() && !readOnly())
                replaceSelection(u"", true, true);
            return 0;
        case WM_PASTE:
            paste();
            return 0;
        case WM_CLEAR:
            if (!readOnly())
                replaceSelection(u"", true, true);
            return 0;
        case WM_KEYDOWN:
            keyDown(static_cast<int>(wParam));
            return 0;
        case WM_CHAR:
        case WM_IME_CHAR:
            character(static_cast<char16_t>(wParam));
            return 0;
        case WM_SETFOCUS:
            invalidate();
            notifyCommand(EN_SETFOCUS);
            // wParam is the window that lost the focus; the dialog manager needs it to take the
            // default look off a button there.
            AfxDialogFocusChanged(hwnd, reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_KILLFOCUS:
            invalidate();
            notifyCommand(EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN: {
            // The focus is taken first, so a selection that an EN_SETFOCUS handler makes is
            // replaced by the clicked position.
            if (GetFocus() != hwnd)
                SetFocus(hwnd);
            caret = hit(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            if (!(wParam & MK_SHIFT)) // Shift extends the selection
                anchor = caret;
            selecting = true;
            typingRun = false;
            SetCapture(hwnd);
            invalidate();
            return 0;
        }
        case WM_MOUSEMOVE:
            if (selecting) {
                // Only the caret follows the mouse while the anchor stays where the button went
                // down, so dragging back past it turns the selection round. Scrolling lets the
                // drag go beyond the visible text.
                caret = hit(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                scrollToCaret();
                invalidate();
            }
            return 0;
        case WM_LBUTTONUP:
            if (selecting) {
                selecting = false;
                ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Reached when another window takes the mouse. Without it the box would go on
            // selecting on later moves with no button held.
            selecting = false;
            return 0;
        case WM_LBUTTONDBLCLK: {
            const size_t at = hit(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            size_t a = at, b = at;
            // Grows to both sides of the clicked index, so a click at either edge of a word
            // selects it as well. Between two blanks nothing is selected.
            while (a > 0 && isWordChar(text[a - 1]))
                --a;
            while (b < text.size() && isWordChar(text[b]))
                ++b;
            anchor = a;
            caret = b;
            invalidate();
            return 0;
        }
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    // ---- the text ----

    size_t clampIndex(size_t i) const {
        i = std::min(i, text.size());
        // For "a" followed by a surrogate pair, index 2 lies between the halves and becomes 1.
        // Cutting there would leave half a character on each side.
        if (i > 0 && i < text.size() && isLow(text[i]) && isHigh(text[i - 1]))
            --i; // never between the halves of a surrogate pair
        return i;
    }

    /// Keeps the layer's copy of the window text in step (WM_GETTEXT answers from it).
    void mirror() { DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); }

    void changed() {
        invalidate();
        notifyCommand(EN_UPDATE);
        // The parent's EN_UPDATE handler may destroy the window, so the second notification goes
        // out only while it exists.
        if (IsWindow(hwnd))
            notifyCommand(EN_CHANGE);
    }

    void snapshotForUndo() {
        undo.text = text;
        undo.anchor = anchor;
        undo.caret = caret;
        // One snapshot is kept, and it holds the whole text; a new one replaces the last.
        undo.valid = true;
    }

    bool doUndo() {
        if (!undo.valid || readOnly())
            return false;
        // The undone state becomes the next undo: a second undo redoes.
        std::swap(text, undo.text);
        std::swap(anchor, undo.anchor);
        std::swap(caret, undo.caret);
        anchor = clampIndex(anchor);
        caret = clampIndex(caret);
        modified = true;
        typingRun = false;
        mirror();
        scrollToCaret();
        changed();
        return true;
    }

    /// Puts `insert` in place of the selection within the limit (a user's typing is filtered by
    /// the caller). `typing` merges consecutive typed characters into one undo step.
    void replaceSelection(std::u16string insert, bool byUser, bool canUndo, bool typing = false) {
        const size_t start = selStart(), end = selEnd();
        // The selected part is about to go, so it does not count against the limit. With a limit
        // of 10 and 3 of 8 units selected, kept is 5 and room is 5, and a paste of 7 units is cut
        // to 5.
        const size_t kept = text.size() - (end - start);
        const size_t room = limit > kept ? limit - kept : 0;
        bool cut = false;
        if (insert.size() > room) {
            size_t n = room;
            // If the cut would fall inside a surrogate pair, the first half is dropped too.
            if (n > 0 && isHigh(insert[n - 1]))
                --n;
            insert.resize(n);
            cut = true;
        }
        // Nothing would change, so there is no undo step and no EN_CHANGE; a full box only tells
        // the parent that input was refused.
        if (insert.empty() && start == end) {
            if (cut && byUser)
                notifyCommand(EN_MAXTEXT);
            return;
        }
        // While a typing run lasts, the snapshot from its first character is kept, so one undo
        // removes the whole run. Typing over a selection takes a new one, since the replaced text
        // would be lost otherwise.
        if (canUndo && !(typing && typingRun && end == start))
            snapshotForUndo();
        // Any edit that is not typing ends the run, as do caret moves and clicks, which clear the
        // flag themselves.
        typingRun = typing;
        text.replace(start, end - start, insert);
        caret = anchor = start + insert.size();
        modified = true;
        mirror();
        scrollToCaret();
        // Comes after the text, caret and scroll position are settled, because the parent's
        // handlers run inside it and may query or change the box.
        changed();
        if (cut && byUser && IsWindow(hwnd))
            notifyCommand(EN_MAXTEXT);
    }

    /// What typing or pasting may put in: one line for a single-line box, digits only for a
    /// number box, upper or lower case as the style says.
    std::u16string filter(std::u16string in, bool typed) const {
        if (!multiline()) {
            // A paste of several lines into a single-line box keeps only what stands before the
            // first break: "ab\r\ncd" becomes "ab".
            const size_t br = in.find_first_of(u"\r\n");
            if (br != std::u16string::npos)
                in.resize(br);
        }
        // Only typing is held to digits; pasted text goes in with its other characters, because
        // paste passes false.
        if (typed && (style() & ES_NUMBER)) {
            std::u16string digits;
            for (char16_t c : in)
                if (c >= u'0' && c <= u'9')
                    digits += c;
            in = digits;
        }
        for (char16_t& c : in) {
            // Only the letters a to z and A to Z change case; accented and other letters stay as
            // typed.
            if ((style() & ES_UPPERCASE) && c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
            if ((style() & ES_LOWERCASE) && c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        }
        return in;
    }

    bool copy() {
        // A masked box refuses to copy, and since WM_CUT depends on this result it refuses to cut
        // as well.
        if (selStart() == selEnd() || passwordChar)
            return false;
        return SetClipboardText(std::u16string_view(text).substr(selStart(), selEnd() - selStart())) != 0;
    }

    void paste() {
        std::u16string clip;
        if (readOnly() || !GetClipboardText(&clip))
            return;
        replaceSelection(filter(clip, false), true, true);
    }

    // ---- lines ----

    std::vector<size_t> lineStarts() const {
        // The list has at least the entry 0, even for empty text, so size() - 1 is a valid line
        // number. "a\r\nb" gives 0 and 3. Without ES_MULTILINE there is one line, whatever the
        // text contains.
        std::vector<size_t> starts{0};
        if (multiline())
            for (size_t i = 0; i < text.size(); ++i)
                if (text[i] == u'\n')
                    starts.push_back(i + 1);
        return starts;
    }
    size_t lineOf(size_t index) const {
        const auto starts = lineStarts();
        return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) -
               1;
    }
    /// A line's text without its line break.
    std::u16string lineText(size_t line) const {
        const auto starts = lineStarts();
        if (line >= starts.size())
            return {};
        size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
        if (end > starts[line] && text[end - 1] == u'\r')
            --end;
        return text.substr(starts[line], end - starts[line]);
    }
    std::u16string shown(const std::u16string& s) const {
        // The masked text has one mark for each unit of the real one, so indexes measured on it
        // are valid in the text.
        return passwordChar ? std::u16string(s.size(), passwordChar) : s;
    }

    POINT pointOf(size_t index) const {
        const size_t line = lineOf(index);
        const size_t start = lineStarts()[line];
        const int x = textWidth(shown(text.substr(start, index - start)), uiFont()) + kMargin - scrollX;
        // Lines above the first visible one give 0 instead of letting the unsigned difference wrap
        // round. The vertical offset that paint uses is not included.
        const int y = static_cast<int>(line - std::min(line, firstLine)) * lineHeight(uiFont());
        return POINT{x, y};
    }

    size_t hit(int x, int y) const {
        size_t line = 0;
        if (multiline()) {
            const int row = std::max(0, y) / std::max(1, lineHeight(uiFont()));
            // A point below the last line counts as being on it, and one above the box as being on
            // the first visible line.
            line = std::min(firstLine + static_cast<size_t>(row), lineStarts().size() - 1);
        }
        const std::u16string t = lineText(line);
        return clampIndex(lineStarts()[line] +
                          static_cast<size_t>(charIndexAt(shown(t), x - kMargin + scrollX, uiFont())));
    }

    void scrollToCaret() {
        const RECT r = clientRect();
        const int width = std::max(1, static_cast<int>(r.right - r.left) - 2 * kMargin);
        const size_t line = lineOf(caret);
        // The caret's distance from the start of its line, before scrolling. With a width of 100
        // and a caret at 130, scrollX becomes 30; when the caret then goes back to 10, it becomes
        // 10. The text moves no further than needed.
        const int caretX =
            textWidth(shown(text.substr(lineStarts()[line], caret - lineStarts()[line])), uiFont());
        if (caretX - scrollX > width)
            scrollX = caretX - width;
        if (caretX < scrollX)
            scrollX = caretX;
        if (multiline()) {
            const size_t rows =
                static_cast<size_t>(std::max(1, static_cast<int>(r.bottom - r.top) / lineHeight(uiFont())));
            if (line < firstLine)
                firstLine = line;
            if (line >= firstLine + rows)
                firstLine = line - rows + 1;
        }
        invalidate();
    }

    // ---- keyboard ----

    size_t prevIndex(size_t i) const {
        if (i == 0)
            return 0;
        --i;
        if (i > 0 && isLow(text[i]) && isHigh(text[i - 1]))
            --i;
        // From index 3 in "a\r\nb" the result is 1, so Backspace at the start of a line removes
        // both characters of the break.
        if (i > 0 && text[i] == u'\n' && text[i - 1] == u'\r')
            --i; // a line break is one step
        return i;
    }
    size_t nextIndex(size_t i) const {
        if (i >= text.size())
            return text.size();
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            return i + 2;
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1]))
            return i + 2;
        return i + 1;
    }
    // Skips blanks first and then the word before them, so it stops at the start of a word. From 5
    // in "foo  bar" it goes to 0.
    size_t wordLeft(size_t i) const {
        while (i > 0 && !isWordChar(text[i - 1]))
            --i;
        while (i > 0 && isWordChar(text[i - 1]))
            --i;
        return i;
    }
    // Skips the rest of the word and the blanks after it, so it stops where the next word starts.
    // From 0 in "foo  bar" it goes to 5.
    size_t wordRight(size_t i) const {
        while (i < text.size() && isWordChar(text[i]))
            ++i;
        while (i < text.size() && !isWordChar(text[i]))
            ++i;
        return i;
    }

    void moveCaret(size_t to, bool extend) {
        caret = clampIndex(to);
        if (!extend)
            anchor = caret;
        // Moving the caret ends the typing run, so text typed afterwards becomes an undo step of
        // its own.
        typingRun = false;
        scrollToCaret();
    }

    void keyDown(int key) {
        // The keys that move through a combo box's items go to the combo box.
        if (inCombo &&
            (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT || key == VK_F4)) {
            SendMessage(parent(), WM_KEYDOWN, static_cast<WPARAM>(key), 0);
            return;
        }
        // The qualified name is needed: inside the class, keyDown alone means this method.
        const bool shift = afx_detail::keyDown(VK_SHIFT);
        const bool ctrl = afx_detail::keyDown(VK_CONTROL);
        const size_t line = lineOf(caret);
        const auto starts = lineStarts();
        switch (key) {
        case VK_LEFT:
            // An arrow without Shift drops a selection and puts the caret at its matching edge,
            // without going a further character.
            if (!shift && anchor != caret)
                moveCaret(selStart(), false);
            else
                moveCaret(ctrl ? wordLeft(caret) : prevIndex(caret), shift);
            break;
        case VK_RIGHT:
            if (!shift && anchor != caret)
                moveCaret(selEnd(), false);
            else
                moveCaret(ctrl ? wordRight(caret) : nextIndex(caret), shift);
            break;
        case VK_HOME:
            moveCaret(ctrl ? 0 : starts[line], shift);
            break;
        case VK_END:
            moveCaret(ctrl ? text.size() : starts[line] + lineText(line).size(), shift);
            break;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            if (!multiline())
                break;
            const RECT r = clientRect();
            const size_t page =
                static_cast<size_t>(std::max(1, static_cast<int>(r.bottom - r.top) / lineHeight(uiFont())));
            const size_t step = (key == VK_UP || key == VK_DOWN) ? 1 : page;
            const bool up = key == VK_UP || key == VK_PRIOR;
            const size_t target =
                up ? (line >= step ? line - step : 0) : std::min(line + step, starts.size() - 1);
            // The caret keeps its pixel position rather than its character count, which suits
            // proportional fonts. It is measured anew for each key, so crossing a short line moves
            // the column to that line's end for good.
            const int x = pointOf(caret).x;
            const std::u16string t = lineText(target);
            moveCaret(starts[target] +
                          static_cast<size_t>(charIndexAt(shown(t), x - kMargin + scrollX, uiFont())),
                      shift);
            break;
        }
        case VK_DELETE:
            if (readOnly())
                break;
            if (shift) {
                SendMessage(hwnd, WM_CUT, 0, 0);
            } else if (anchor != caret) {
                replaceSelection(u"", true, true);
            } else if (caret < text.size()) {
                // Stretches the selection over the next character so that replaceSelection deletes
                // it; a surrogate pair or a line break goes as a whole.
                anchor = nextIndex(caret);
                replaceSelection(u"", true, true);
            }
            break;
        case VK_INSERT:
            if (ctrl)
                SendMessage(hwnd, WM_COPY, 0, 0);
            else if (shift)
                SendMessage(hwnd, WM_PASTE, 0, 0);
            break;
        default:
            break;
        }
    }

    void character(char16_t c) {
        switch (c) {
        case 0x01: // Ctrl+A
            // These control characters are handled before the read-only test, so selecting all and
            // copying work in a read-only box; each command that edits makes its own check.
            anchor = 0;
            caret = text.size();
            typingRun = false;
            invalidate();
            return;
        case 0x03: // Ctrl+C
            SendMessage(hwnd, WM_COPY, 0, 0);
            return;
        case 0x16: // Ctrl+V
            SendMessage(hwnd, WM_PASTE, 0, 0);
            return;
        case 0x18: // Ctrl+X
            SendMessage(hwnd, WM_CUT, 0, 0);
            return;
        case 0x1A: // Ctrl+Z
            SendMessage(hwnd, EM_UNDO, 0, 0);
            return;
        case 0x08: // Backspace
            if (readOnly())
                return;
            if (anchor == caret) {
                if (caret == 0)
                    return;
                // Backspace deletes by selecting the previous character first. It does not count
                // as typing, so each one takes its own snapshot.
                anchor = prevIndex(caret);
            }
            replaceSelection(u"", true, true);
            return;
        case u'\r':
            // Enter is stored as two characters and ends the typing run; the tab below joins the
            // run like any letter.
            if (multiline() && !readOnly())
                replaceSelection(u"\r\n", true, true);
            return;
        case u'\t':
            if (multiline() && !readOnly())
                replaceSelection(u"\t", true, true, true);
            return;
        default:
            break;
        }
        if (c < 0x20 || readOnly())
            return;
        // A character beyond U+FFFF comes as two units: it goes in whole.
        if (isHigh(c)) {
            // Held back until the second half arrives: U+1F600 comes as 0xD83D and then 0xDE00 and
            // is inserted as one string, so the limit takes or refuses both together.
            pendingHigh = c;
            return;
        }
        std::u16string typed(1, c);
        if (isLow(c)) {
            // A second half without a first is dropped, since it is no character on its own.
            if (!pendingHigh)
                return;
            typed.insert(typed.begin(), pendingHigh);
        }
        // Cleared after any other character too, so a first half left over cannot join a later,
        // unrelated second half.
        pendingHigh = 0;
        const std::u16string in = filter(typed, true);
        // The filter took the character away, such as a letter in a number box; the beep tells the
        // user that the key was refused.
        if (in.empty()) {
            MessageBeep(0);
            return;
        }
        replaceSelection(in, true, true, true);
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        const bool live = enabled() && !readOnly();
        // The parent may choose the colours: WM_CTLCOLOREDIT carries the DC being painted (a
        // draw::GdiDc*); a non-zero answer means it set the DC's text and background colours, and
        // the field is then filled plainly in that background colour.
        dc.setTextColor(GetSysColor(enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        dc.setBkColor(GetSysColor(live ? COLOR_WINDOW : COLOR_BTNFACE));
        const bool chosen = !inCombo && parent() &&
                            SendMessage(parent(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&dc),
                                        reinterpret_cast<LPARAM>(hwnd)) != 0;
        const uint32_t textRgb = dc.textColor();
        if (chosen)
            paint::fillRgb(dc, r, dc.bkColor());
        else if (inCombo)
            paint::fill(dc, r, live ? COLOR_WINDOW : COLOR_BTNFACE);
        else
            paint::field(dc, r, live);
        const int h = lineHeight(uiFont());
        // A single line sits in the middle of the field; lines of a multi-line edit start at the top.
        const int offsetY = multiline() ? 1 : std::max(0, static_cast<int>(r.bottom - r.top) - h) / 2;
        dc.saveDc();
        dc.intersectClipRect(paint::rectI(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}));
        const auto starts = lineStarts();
        // One row more than fits whole, so that a line partly visible at the bottom is drawn as
        // well.
        const size_t rows = multiline() ? static_cast<size_t>((r.bottom - r.top) / std::max(1, h) + 1) : 1;
        // The selection is hidden while the box lacks the focus, unless ES_NOHIDESEL asks for it;
        // the positions themselves are kept.
        const bool showSelection = selStart() != selEnd() && (focused() || (style() & ES_NOHIDESEL));
        for (size_t line = multiline() ? firstLine : 0; line < starts.size() && line < firstLine + rows;
             ++line) {
            const std::u16string t = shown(lineText(line));
            const POINT at = pointOf(starts[line]);
            const RECT row{at.x, at.y + offsetY, r.right + textWidth(t, uiFont()), at.y + offsetY + h};
            paint::textRgb(dc, t, row, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP, textRgb);
            if (!showSelection)
                continue;
            const size_t from = std::max(selStart(), starts[line]);
            const size_t to = std::min(selEnd(), starts[line] + lineText(line).size());
            if (from >= to)
                continue;
            const int x0 = pointOf(from).x, x1 = pointOf(to).x;
            const RECT band{x0, row.top, x1, row.bottom};
            paint::fill(dc, band, COLOR_HIGHLIGHT);
            // The selected part is drawn a second time over the band, in the highlight colour, at
            // the position where the normal text already stands.
            paint::text(dc, shown(text.substr(from, to - from)), RECT{x0, row.top, x1 + 1, row.bottom},
                        DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP, COLOR_HIGHLIGHTTEXT);
        }
        if (focused()) {
            const POINT c = pointOf(caret);
            paint::fillRgb(dc, RECT{c.x, c.y + offsetY, c.x + 1, c.y + offsetY + h},
                           chosen ? textRgb : GetSysColor(COLOR_WINDOWTEXT));
        }
        // Undoes the clipping set above; the DC belongs to the caller, so each path has to reach
        // this.
        dc.restoreDc(-1);
    }

    std::u16string text;
    size_t anchor = 0;
    size_t caret = 0;
    size_t limit = kDefaultLimit;
    bool modified = false;
    struct {
        // The state before the last undoable edit or, after an undo, the state that was undone.
        std::u16string text;
        size_t anchor = 0, caret = 0;
        bool valid = false;
    } undo;
    bool typingRun = false;
    // Zero means that the text is shown as it is.
    char16_t passwordChar = 0;
    // Pixels by which the text is shifted to the left; shared by all lines of the box.
    int scrollX = 0;
    size_t firstLine = 0;
    bool selecting = false;
    bool inCombo = false;
    // The first half of a surrogate pair waiting for its second; 0 when there is none.
    char16_t pendingHigh = 0;
};

} // namespace

LRESULT editProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<EditBody>(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, WC_EDIT, u"", style | WS_CHILD, rect, parent, id);
}
void CEdit::SetSel(int start, int end, BOOL noScroll) {
    // The step through intptr_t keeps the sign, so -1 arrives as -1 and not as a large positive
    // index on a 64-bit system.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(start)), end);
    if (!noScroll)
        SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
    // Uses the pointer form of the message, which gives full positions. The overload below returns
    // the packed form, limited to 16 bits for each end.
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}
DWORD CEdit::GetSel() const {
    return static_cast<DWORD>(SendMessage(EM_GETSEL));
}
void CEdit::ReplaceSel(LPCWSTR text, BOOL canUndo) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
}
void CEdit::SetLimitText(UINT max) {
    SendMessage(EM_LIMITTEXT, max);
}
UINT CEdit::GetLimitText() const {
    return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT));
}
BOOL CEdit::SetReadOnly(BOOL readOnly) {
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly)));
}
BOOL CEdit::CanUndo() const {
    return static_cast<BOOL>(SendMessage(EM_CANUNDO));
}
BOOL CEdit::Undo() {
    return static_cast<BOOL>(SendMessage(EM_UNDO));
}
void CEdit::EmptyUndoBuffer() {
    SendMessage(EM_EMPTYUNDOBUFFER);
}
BOOL CEdit::GetModify() const {
    return static_cast<BOOL>(SendMessage(EM_GETMODIFY));
}
void CEdit::SetModify(BOOL modified) {
    SendMessage(EM_SETMODIFY, static_cast<WPARAM>(modified));
}
int CEdit::GetLineCount() const {
    return static_cast<int>(SendMessage(EM_GETLINECOUNT));
}
int CEdit::LineIndex(int line) const {
    return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(static_cast<intptr_t>(line))));
}
int CEdit::LineLength(int charIndex) const {
    return static_cast<int>(
        SendMessage(EM_LINELENGTH, static_cast<WPARAM>(static_cast<intptr_t>(charIndex))));
}
int CEdit::LineFromChar(int charIndex) const {
    return static_cast<int>(
        SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(static_cast<intptr_t>(charIndex))));
}
int CEdit::GetLine(int line, LPWSTR buffer, int maxCount) const {
    if (!buffer || maxCount <= 0)
        return 0;
    *reinterpret_cast<WORD*>(buffer) = static_cast<WORD>(std::min(maxCount, 0xFFFF));
    return static_cast<int>(
        SendMessage(EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer)));
}
void CEdit::Cut() {
    SendMessage(WM_CUT);
}
void CEdit::Copy() {
    SendMessage(WM_COPY);
}
void CEdit::Paste() {
    SendMessage(WM_PASTE);
}
void CEdit::Clear() {
    SendMessage(WM_CLEAR);
}
void CEdit::SetPasswordChar(char16_t ch) {
    SendMessage(EM_SETPASSWORDCHAR, ch);
}
