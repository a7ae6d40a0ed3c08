// The push button, the text button and the glyph button.
#include "controls/buttons/PushButton.h"

#include <algorithm>

#include "controls/DpiScale.h"
#include "controls/paint/DrawHelpers.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

namespace {

// Paints and runs three kinds of button on top of a shared base: a bevelled one that can open a
// menu, a text-only one and a small glyph one. Each OnDraw lets the base paint first and then adds
// its own layers, choosing theme slots from the inherited disabled, pressed and hover flags. The
// bevelled button's release handler has the parent fill and answer the menu before it passes the
// release on to the base.
constexpr UINT kMenuTrackFlags = TPM_VERPOSANIMATION | TPM_RETURNCMD | TPM_RIGHTALIGN; // 0x1108

draw::RectF rectF(int l, int t, int r, int b) {
    return {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(b)};
}

} // namespace

// ---- the push button ----

BEGIN_MESSAGE_MAP(CPushButton, CBaseButton)
afx::onMessage(WM_LBUTTONUP, &CPushButton::OnMsgPushButtonUp), END_MESSAGE_MAP()

                                                                   CPushButton::CPushButton()
    : CBaseButton(0, 0) {
    m_bDisabledVeil = 1;
}

CPushButton::~CPushButton() = default;

void CPushButton::SetMenuButton(BOOL menu) {
    if (menu == m_bMenuButton)
        return;
    m_bMenuButton = menu;
    Redraw();
}

std::pair<int, int> CPushButton::GetTextPaddingX(DPI_METRICS* m) {
    const int padding = m ? m->Size(DPI_SIZE_TEXT_PADDING) : 8;
    if (!m_bMenuButton)
        return {padding, padding};
    const UINT dpi = m ? m->xDpi : 96;
    // The scaled 8 px are the side of the arrow in OnDraw, so the text leaves room for it. Without
    // metrics a menu button gets {8, 12}.
    return {padding, ScaleByDpi(8, dpi) + (m ? m->Size(DPI_SIZE_GAP) : 4)};
}

void CPushButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                         const THEME_COLORS* theme) {
    CBaseButton::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush || !m)
        return;
    const int s = DpiUnit(m->xDpi);
    // Covers the base's painting with the parent's colour; the two fills below then make the upper
    // and lower half of the face, meeting at cy / 2.
    FillRect(dc, ParentBkColor(theme), 0, 0, static_cast<float>(cx), static_cast<float>(cy));
    FillRect(dc, (*theme)[38], static_cast<float>(s), static_cast<float>(s), static_cast<float>(cx - s),
             static_cast<float>(cy / 2));
    FillRect(dc, (*theme)[39], static_cast<float>(s), static_cast<float>(cy / 2), static_cast<float>(cx - s),
             static_cast<float>(cy - s));
    draw::RectF text = rectF(s, 0, cx - s, cy - 2 * s); // the face, moved up by s
    draw::RectF arrow{};
    if (m_bMenuButton) {
        const int a = ScaleByDpi(8, m->xDpi), g = m->Size(DPI_SIZE_GAP);
        // The arrow's box ends g + s before the right edge and is centred in the height. With cx =
        // 80, cy = 24, s = 1, a = 8 and g = 4 it starts at x = 67, y = 8.
        const int x = cx - s - a - g, y = (cy - 2 * s - a) / 2 + s;
        arrow = rectF(x, y, x + a, y + a);
        text.right -= static_cast<float>(g);
    }
    const draw::RectF face = rectF(s, s, cx - s, cy - s);
    draw::ColorF textColour = (*theme)[41];
    // One state layer at most is drawn: disabled goes before pressed, pressed before hover.
    // Pressing also moves the text by s, while the arrow stays where it is.
    if (m_bDisabledLook) {
        FillRect(dc, (*theme)[36], face.left, face.top, face.right, face.bottom);
    } else if (m_bPressedLook) {
        FillRect(dc, (*theme)[35], face.left, face.top, face.right, face.bottom);
        text = {text.left + s, text.top + s, text.right + s, text.bottom + s};
        textColour = (*theme)[42];
    } else if (m_bHover) {
        FillRect(dc, (*theme)[34], face.left, face.top, face.right, face.bottom);
        textColour = (*theme)[42];
    }
    const CString label = windowText(*this);
    DrawTextLayoutColored(&m_layoutCache, dc, label, m_nFontIndex, GetDrawTextFlags(), &text, &textColour, m,
                          0);
    if (m_bMenuButton)
        DrawArrow(dc, textColour, arrow, ARROW_DOWN);
    // The bevel is two L shapes just inside the border, slot 29 at the top and left, slot 31 at
    // the bottom and right. Their ends are cut so that no pixel is filled twice.
    if (!m_bDisabledLook) {
        FillRect(dc, (*theme)[29], 2.0f * s, s, cx - s, 2.0f * s);
        FillRect(dc, (*theme)[29], s, s, 2.0f * s, cy - 2.0f * s);
        FillRect(dc, (*theme)[31], s, cy - 2.0f * s, cx - 2.0f * s, cy - s);
        FillRect(dc, (*theme)[31], cx - 2.0f * s, 2.0f * s, cx - s, cy - s);
    }
    // The stroke is centred on its path, so h moves the path half a line width inwards to fill
    // whole pixels. For cx = 80 the right line is centred at 78.5 when s = 1 and at 79 when s = 2.
    const float k = s == 1 ? 1.0f : 0.0f, h = s / 2.0f;
    m_brush->setColor((*theme)[28]);
    dc->drawRectangle({h, h, cx - k - h, cy - k - h}, *m_brush, static_cast<float>(s));
}

LRESULT CPushButton::OnMsgPushButtonUp(WPARAM wParam, LPARAM lParam) {
    if (m_bMenuButton) {
        // The parent's handlers and the menu's own message loop can destroy this button, so the
        // handle is copied and checked with IsWindow before the object is used again.
        const HWND self = m_hWnd;
        CMenu menu;
        menu.CreatePopupMenu();
        ::SendMessage(::GetParent(self), WMP_BUTTON_MENU, 0, reinterpret_cast<LPARAM>(&menu));
        if (::IsWindow(self) && menu.GetMenuItemCount() > 0) {
            // The press's capture would keep the pointer from the menu: only its keys would reach it.
            if (::GetCapture() == self)
                ::ReleaseCapture();
            CRect r;
            GetWindowRect(&r);
            // TPM_RETURNCMD makes the call return the chosen item's id, or 0 when the menu is
            // dismissed. The menu's right edge lines up with the button's.
            const int chosen = menu.TrackPopupMenu(kMenuTrackFlags, r.right, r.bottom, this);
            if (chosen > 0 && ::IsWindow(self))
                ::SendMessage(::GetParent(self), WMP_BUTTON_MENU_COMMAND, static_cast<WPARAM>(chosen), 0);
        }
        menu.DestroyMenu();
        if (!::IsWindow(self))
            return 0;
    }
    // The base gets the release after an empty or dismissed menu too; only a destroyed window ends
    // the handling earlier.
    return CBaseButton::OnMsgButtonUp(wParam, lParam);
}

// ---- the text button ----

CTextPushButton::CTextPushButton(int hoverFill, int pressedFill) : CBaseButton(hoverFill, pressedFill) {}

CTextPushButton::~CTextPushButton() = default;

void CTextPushButton::SetHighlighted(BOOL highlighted) {
    if (highlighted == m_bHighlighted)
        return;
    m_bHighlighted = highlighted;
    if (m_hWnd) {
        InvalidateRect(nullptr, 0);
        UpdateWindow();
    }
}

UINT CTextPushButton::GetDrawTextFlags() {
    // The alignment is read from the window's style, so before creation the base's flags apply.
    if (!m_hWnd)
        return CBaseButton::GetDrawTextFlags();
    const DWORD style = GetStyle();
    UINT flags = DT_END_ELLIPSIS | DT_SINGLELINE;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value tells the cases apart: both
    // bits or neither centre the text. BS_VCENTER combines BS_TOP and BS_BOTTOM in the same way.
    const DWORD horizontal = style & BS_CENTER;
    if (horizontal == BS_RIGHT)
        flags |= DT_RIGHT;
    else if (horizontal != BS_LEFT)
        flags |= DT_CENTER;
    const DWORD vertical = style & BS_VCENTER;
    if (vertical == BS_BOTTOM)
        flags |= DT_BOTTOM;
    else if (vertical != BS_TOP)
        flags |= DT_VCENTER;
    return flags;
}

void CTextPushButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                             const THEME_COLORS* theme) {
    CBaseButton::OnDraw(dc, cx, cy, update, m, theme);
    const CString label = windowText(*this);
    if (label.IsEmpty() || !m)
        return;
    draw::RectF rect = rectF(0, 0, cx, cy);
    const UINT flags = GetDrawTextFlags();
    // Disabled wins over highlighted, and a highlighted text shows neither press nor hover.
    if (m_bDisabledLook) {
        const draw::ColorF c = (*theme)[43];
        DrawTextLayoutColored(&m_layoutCache, dc, label, m_nFontIndex, flags, &rect, &c, m, 0);
    } else if (m_bHighlighted) {
        const draw::ColorF c = (*theme)[45];
        DrawTextLayoutColored(&m_layoutCache, dc, label, m_nFontIndex, flags, &rect, &c, m, 1);
    } else {
        if (m_bPressedLook)
            rect = {1, 1, cx + 1.0f, cy + 1.0f};
        const draw::ColorF c = (*theme)[m_bPressedLook || m_bHover ? 42 : 41];
        DrawTextScaledColored(&m_layoutCache, dc, label, m_nFontIndex, flags, &rect, &c, m, theme, 0);
    }
}

// ---- the glyph button ----

CCustomPushButton::CCustomPushButton(int drawId) : CBaseButton(1, 0), m_nDrawId(drawId) {
    m_bHoverFill = 0;
}

CCustomPushButton::~CCustomPushButton() = default;

BOOL CCustomPushButton::Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) {
    const BOOL created = CBaseButton::Create(name, rect, parent, id);
    if (created && name && *name)
        SetToolTipText(name);
    return created;
}

void CCustomPushButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                               const THEME_COLORS* theme) {
    CBaseButton::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush || !m)
        return;
    const int s = DpiUnit(m->xDpi);
    const int p = m_bPressedLook ? s : 0;
    const draw::ColorF colour = (*theme)[m_bHover ? 42 : 41];
    if (m_nDrawId == GLYPH_UP || m_nDrawId == GLYPH_DOWN) {
        // The triangle's box is three fifths of the shorter side wide and three quarters of that
        // high: in 20 x 20 it is 12 x 9, placed at 4, 5.
        const int side = std::min(cx, cy) * 3 / 5;
        const int x0 = (cx - side) / 2, y0 = (cy - side * 3 / 4) / 2 + p;
        DrawArrow(dc, colour, rectF(x0, y0, x0 + side, y0 + side * 3 / 4),
                  m_nDrawId == GLYPH_UP ? ARROW_UP : ARROW_DOWN);
    } else if (m_nDrawId == GLYPH_PLUS || m_nDrawId == GLYPH_MINUS) {
        // Each bar is c thick and 7 * c long, and u is where its middle seventh starts, so the two
        // cross in the centre. With c = 2, s = 1 and a 20 x 20 button, the horizontal bar covers x
        // 3 to 17 and y 9 to 11, the vertical one x 9 to 11 and y 3 to 17.
        const int c = ScaleByDpi(2, m->xDpi), o = 7 * c;
        const int y = (cy - o - 2 * s) / 2 + p, w = (cx - o - 2 * s) / 2, u = s + 3 * c;
        FillRect(dc, colour, static_cast<float>(s + w), static_cast<float>(y + u),
                 static_cast<float>(s + w + o), static_cast<float>(y + u + c));
        if (m_nDrawId == GLYPH_PLUS)
            FillRect(dc, colour, static_cast<float>(u + w), static_cast<float>(y + s),
                     static_cast<float>(u + w + c), static_cast<float>(y + o + s));
    }
    // Drawn last so that it lies over the glyph, which has no disabled colour of its own.
    DrawDisabledVeilRect(this, dc, cx, cy, (*theme)[18]);
}

} // namespace PECTRL
