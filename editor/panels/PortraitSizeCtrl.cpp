/*
 * Paints the portrait-size pictogram inside a thin frame. LayoutChildren derives the content
 * rectangle from the frame's line widths, and OnDraw scales the figure to that rectangle on each
 * paint, so no figure geometry is kept between draws. A new size reaches the screen only through
 * SetPortraitSize, which asks for a redraw when the clamped value differs.
 */
#include "editor/panels/PortraitSizeCtrl.h"

#include "controls/paint/DrawHelpers.h"
#include "render/RenderContext.h"

using namespace PECTRL;

CPortraitSizeCtrl::CPortraitSizeCtrl() : CD2DBaseWnd(0) {}

CPortraitSizeCtrl::~CPortraitSizeCtrl() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CPortraitSizeCtrl::Create(const RECT& rect, CWnd* parent) {
    return CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, rect,
                    u"PortraitSizeCtrl", parent, 0xFFFF);
}

void CPortraitSizeCtrl::SetPortraitSize(double value) {
    if (!m_value.SetPortraitSize(value))
        return;
    // The value may be set before the window exists; the first paint then picks it up.
    if (m_hWnd)
        Redraw(1);
}

void CPortraitSizeCtrl::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    DRAW_HELPER_CONTEXT window;
    // Without metrics the frame widths are worked out for 96 dpi.
    window.xDpi = m ? m->xDpi : 96;
    window.yDpi = m ? m->yDpi : 96;
    RECT widths;
    GetDpiLineWidths(window, &widths);
    m_content = {widths.left, widths.top, cx - widths.right, cy - widths.bottom};
    Redraw(0);
}

void CPortraitSizeCtrl::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                               const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    const float W = static_cast<float>(m_content.right - m_content.left);
    const float H = static_cast<float>(m_content.bottom - m_content.top);
    if (W > 0 && H > 0 && m_brush) {
        ++m_draws;
        // Created on the first draw and kept for later ones; the round caps shape the ends of the
        // arms and legs.
        if (!m_stroke) {
            draw::StrokeStyleProperties p;
            p.startCap = draw::CapStyle::round;
            p.endCap = draw::CapStyle::round;
            GetD2DFactory()->createStrokeStyle(p, nullptr, 0, m_stroke);
        }
        const PortraitFigure f = LayoutPortraitFigure(W, H, static_cast<float>(m_value.PortraitSize()));
        const float x0 = static_cast<float>(m_content.left), y0 = static_cast<float>(m_content.top);
        // A large portrait size makes the legs longer than the content area, so the clip keeps
        // them off the frame.
        dc->pushAxisAlignedClip({x0, y0, x0 + W, y0 + H}, draw::AntialiasMode::aliased);
        m_brush->setColor((*theme)[41]);
        const float r = f.headDiameter / 2;
        dc->fillEllipse({{x0 + f.headCentreX, y0 + f.headCentreY}, r, r}, *m_brush);
        dc->fillRectangle({x0 + f.bodyLeft, y0 + f.bodyTop, x0 + f.bodyRight, y0 + f.bodyBottom}, *m_brush);
        for (const FigureLine* lines : {f.arms, f.legs})
            for (int i = 0; i < 2; ++i)
                dc->drawLine({x0 + lines[i].x0, y0 + lines[i].y0}, {x0 + lines[i].x1, y0 + lines[i].y1},
                             *m_brush, lines[i].width, m_stroke.get());
        dc->popAxisAlignedClip();
    }
    // The frame lies outside the content rectangle, so it is drawn after the clip is popped, and
    // even when the content is empty.
    DRAW_HELPER_CONTEXT window;
    window.xDpi = m->xDpi;
    window.yDpi = m->yDpi;
    window.theme = theme;
    draw::RectF inner;
    DrawFrameLines(&inner, window, dc, {0, 0, static_cast<float>(cx), static_cast<float>(cy)}, 1);
}
