// Sizing windows to their texts.
#include "controls/window/WindowFitting.h"

#include <algorithm>

#include "controls/window/BaseWnd.h"

namespace PECTRL {

namespace {

// Looks up the permanent window object behind the handle and cross-casts that, so a caller may
// pass any CWnd that wraps the handle. Null when the handle has no permanent object or the object
// carries no text mix-in.
CTextCtrlBase* textMixIn(CWnd* window) {
    return dynamic_cast<CTextCtrlBase*>(CWnd::FromHandlePermanent(window->m_hWnd));
}

// The font handle a window answers with is a pointer to a GdiFont object here. It is only
// borrowed, and it is null when the window has no font set.
draw::GdiFont* fontOf(HWND h) {
    return reinterpret_cast<draw::GdiFont*>(::SendMessage(h, WM_GETFONT, 0, 0));
}

/// A font's GDI width of a text; with no font the dialog-control font at 96 DPI stands in.
int textExtent(std::u16string_view text, draw::GdiFont* font) {
    draw::Ref<draw::GdiDc> dc = draw::GdiDc::createMemoryDc();
    draw::Ref<draw::GdiFont> selected;
    // A second font is created from the description, so the object the window holds is not itself
    // selected into this DC.
    if (font)
        draw::GdiFont::create(font->logFont(), selected);
    else
        selected = GetDpiMetrics(96, 96)->fonts[5];
    dc->selectFont(selected);
    draw::SizeU size;
    dc->getTextExtent(text, size);
    return static_cast<int>(size.width);
}

} // namespace

int CalcTextWidth(CWnd* window, LPCWSTR text, draw::GdiFont* font, int padding) {
    if (!window || !window->m_hWnd)
        return 0;
    // Has to live as long as text, which points into it once the window text is used.
    CString own;
    if (!text) {
        window->GetWindowText(own);
        text = own;
    }
    if (!font)
        font = fontOf(window->m_hWnd);
    // A text 80 pixels wide with padding 12 gives 80 + 24 + 1 = 105 for an enabled window and 104
    // for a disabled one.
    return textExtent(text, font) + 2 * padding + (window->IsWindowEnabled() ? 1 : 0);
}

int FitWindowToText(CWnd* window, int padding, BOOL anchorLeft, int maxWidth) {
    if (!window || !window->m_hWnd)
        return 0;
    // The mix-in does its own measuring, so padding plays no part on this path.
    if (CTextCtrlBase* mixIn = textMixIn(window))
        return mixIn->FitOwnerToText(GetWndDpiContext(window)->metrics, anchorLeft, 0,
                                     maxWidth != 0 ? maxWidth : 0xFFFF);
    draw::GdiFont* font = fontOf(window->m_hWnd);
    CWnd* parent = window->GetParent();
    if (!font && parent)
        font = fontOf(parent->m_hWnd);
    const int w = CalcTextWidth(window, nullptr, font, padding);
    CRect r;
    window->GetWindowRect(&r);
    CRect parentClient(0, 0, 0, 0);
    if (parent) {
        // GetWindowRect gives screen coordinates, but MoveWindow places a child in its parent's
        // client coordinates.
        parent->ScreenToClient(&r);
        parent->GetClientRect(&parentClient);
    }
    if (anchorLeft) {
        if (maxWidth < 1)
            maxWidth = std::max(0, static_cast<int>(parentClient.right - r.left));
        r.right = r.left + std::min(maxWidth, w);
    } else {
        // Without a maximum the limit is the distance to the parent's left edge: with the right
        // edge at 120 and a text of 150, the left edge stops at 0.
        const int limit = maxWidth >= 1 ? maxWidth : std::max(0, static_cast<int>(r.right));
        r.left = r.right - std::min(limit, w);
    }
    window->MoveWindow(r, 1);
    // The width the text needs, even where the window was held to a smaller limit.
    return w;
}

int FitWindowToTextPadded(CWnd* window, BOOL anchorLeft) {
    return FitWindowToText(window, GetWndDpiContext(window)->metrics->Size(DPI_SIZE_TEXT_PADDING), anchorLeft,
                           0);
}

int FitCheckBoxToText(CWnd* window, BOOL anchorLeft) {
    return FitWindowToText(window, ::GetSystemMetrics(SM_CXMENUCHECK) / 2 + 1, anchorLeft, 0);
}

int FitComboDropWidth(CWnd* combo) {
    if (!combo || !combo->m_hWnd)
        return 0;
    CRect r;
    combo->GetWindowRect(&r);
    // Starting from the current width means the list never becomes narrower than the box.
    int width = r.Width();
    draw::GdiFont* font = fontOf(combo->m_hWnd);
    const int gap = GetWndDpiContext(combo)->metrics->Size(DPI_SIZE_GAP);
    const int count = static_cast<int>(::SendMessage(combo->m_hWnd, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const int length = static_cast<int>(::SendMessage(combo->m_hWnd, CB_GETLBTEXTLEN, i, 0));
        // A negative length is the list's error answer, so the item is skipped.
        if (length < 0)
            continue;
        // One character more than the length, for the terminator that CB_GETLBTEXT writes; it is
        // cut off again before measuring.
        std::u16string item(static_cast<size_t>(length) + 1, u'\0');
        ::SendMessage(combo->m_hWnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<size_t>(length));
        width = std::max(width, textExtent(item, font) + gap);
    }
    ::SendMessage(combo->m_hWnd, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
    return width;
}

int LayoutTextPair(CWnd* first, CWnd* second, int y, int x) {
    DPI_METRICS* m = GetWndDpiContext(first)->metrics;
    const int rowHeight = m->Size(DPI_SIZE_ROW_HEIGHT);
    first->MoveWindow(x, y, 0, rowHeight, 1);
    const int w1 = textMixIn(first)->FitOwnerToText(m, 1, 0, 0xFFFF);
    // The width w1 is provisional, as the fit that follows sets the real one. With x = 10, w1 = 40
    // and w2 = 60, the second control starts at 50 and the result is 110.
    second->MoveWindow(x + w1, y, w1, rowHeight, 1);
    const int w2 = textMixIn(second)->FitOwnerToText(m, 1, 0, 0xFFFF);
    return x + w1 + w2;
}

} // namespace PECTRL
