// The hot-area tool and the show-text tool.
#include "display/tools/HotAreaTools.h"

#include <cmath>

#include "display/imagewnd/ImageWnd.h"
#include "render/RenderContext.h"

namespace PECTRL::IMGWND_TOOL {

namespace {

/// The rectangle's corners from image to client coordinates, rounded half away from zero.
RECT toClient(CImageWnd* w, const RECT& r) {
    // Both corners go through the same conversion, so areas that share an edge in the image still
    // meet in the window. Rounding matters here because a plain cast truncates: 12.7 becomes 13,
    // where a cast would give 12.
    float l, t, rr, b;
    w->ImageToClient(static_cast<float>(r.left), static_cast<float>(r.top), &l, &t);
    w->ImageToClient(static_cast<float>(r.right), static_cast<float>(r.bottom), &rr, &b);
    return {static_cast<LONG>(std::lround(l)), static_cast<LONG>(std::lround(t)),
            static_cast<LONG>(std::lround(rr)), static_cast<LONG>(std::lround(b))};
}

} // namespace

// ---- hot areas ----

CHotAreaTool::CHotAreaTool() {
    m_name = "hotarea_tool";
    m_eventMask = 0x83D;
}

// The rectangle is copied, so the caller keeps its own. Without an owner or an image the area
// waits in m_areas until UpdateDisplayRects runs with both present.
void CHotAreaTool::AddArea(const RECT* area) {
    if (!area || ::IsRectEmpty(area))
        return;
    m_areas.push_back(*area);
    if (m_pOwner && m_pOwner->HasImage())
        UpdateDisplayRects();
}

void CHotAreaTool::ClearAreas() {
    m_areas.clear();
    m_display.clear();
    // The hot index must go together with the lists: OnLButtonUp tests only its sign and would
    // otherwise report an area that is gone.
    m_hot = -1;
}

void CHotAreaTool::UpdateDisplayRects() {
    if (!m_pOwner || !m_pOwner->HasImage())
        return;
    // The list is rebuilt in the order of m_areas, so one index names the same area in both lists
    // and m_hot stays valid across a zoom or a scroll.
    m_display.clear();
    for (const RECT& r : m_areas)
        m_display.push_back(toClient(m_pOwner, r));
}

void CHotAreaTool::OnMouseMove(UINT, POINT point) {
    int64_t hot = -1;
    // The first hit wins, so where areas overlap the one added earlier is hot. PtInRect leaves out
    // the right and bottom edges: an area from 10 to 20 is hit from 10 to 19.
    for (size_t i = 0; i < m_display.size(); ++i)
        if (::PtInRect(&m_display[i], point)) {
            hot = static_cast<int64_t>(i);
            break;
        }
    // Moves within the same area cause no redraw; only a change of the hot index does.
    if (hot != m_hot) {
        m_hot = hot;
        if (m_pOwner)
            m_pOwner->Redraw(0);
    }
}

BOOL CHotAreaTool::OnSetCursor(POINT) {
    if (m_hot < 0 || !m_pOwner)
        return 0;
    m_pOwner->m_hToolCursor = ::LoadCursor(nullptr, IDC_HAND);
    return 1;
}

BOOL CHotAreaTool::OnLButtonUp(UINT, POINT) {
    if (m_hot < 0)
        return 0;
    // The message carries the address of m_hot, not its value, so the receiver has to read a
    // 64-bit index through the pointer.
    Notify(102, reinterpret_cast<LPARAM>(&m_hot));
    return 1;
}

void CHotAreaTool::OnDraw(draw::DeviceContext* dc, int, int, const RECT*, DPI_METRICS*,
                          const THEME_COLORS* theme) {
    if (m_hot < 0 || m_hot >= static_cast<int64_t>(m_display.size()) || !m_pOwner || !m_pOwner->GetBrush())
        return;
    draw::ColorF c = (*theme)[1];
    // One eighth opacity lets the image show through the highlight.
    c.a = 0.125f;
    m_pOwner->GetBrush()->setColor(c);
    const RECT& r = m_display[static_cast<size_t>(m_hot)];
    dc->fillRectangle({static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                       static_cast<float>(r.bottom)},
                      *m_pOwner->GetBrush());
}

// ---- text items ----

CShowTextTool::CShowTextTool() {
    m_name = "showtext_tool";
    m_eventMask = 0x9;
}

CShowTextTool::~CShowTextTool() = default;

void CShowTextTool::AddText(const RECT* rect, int fontSize, LPCWSTR text, int64_t colorIndex, UINT flags) {
    if (!text || !*text || fontSize < 1 || !rect || ::IsRectEmpty(rect))
        return;
    auto item = std::make_unique<ITEM>();
    item->imageRect = *rect;
    // Only the index is stored; OnDraw looks the colour up in the theme it is given, so an item
    // follows a theme change.
    item->color = colorIndex;
    item->text = text;
    // The window's default text format at the given size.
    const DPI_METRICS* m = m_pOwner && m_pOwner->m_hWnd ? m_pOwner->GetDpiContext()->metrics : nullptr;
    draw::TextFormat* base = m ? m->TextFormat(0) : nullptr;
    draw::Ref<draw::TextFormat> format;
    draw::Ref<draw::TextLayout> layout;
    // Each step needs the result of the one before. The layout is made nowhere else, so the tool
    // needs an owner with a window before texts are added.
    if (base &&
        draw::succeeded(GetDWriteFactory()->createTextFormat(
            base->family(), base->weight(), base->style(), draw::FontStretch::normal,
            static_cast<float>(fontSize), base->locale(), format)) &&
        draw::succeeded(GetDWriteFactory()->createTextLayout(
            item->text, format, static_cast<float>(rect->right - rect->left),
            static_cast<float>(rect->bottom - rect->top), layout)) &&
        layout) {
        SetTextFormatFlags(layout.get(), flags);
        item->layout = layout;
    }
    m_items.push_back(std::move(item));
    if (m_pOwner && m_pOwner->HasImage())
        UpdateDisplayRects();
}

void CShowTextTool::ClearTexts() {
    m_items.clear();
}

void CShowTextTool::UpdateDisplayRects() {
    if (!m_pOwner || !m_pOwner->HasImage())
        return;
    for (auto& item : m_items)
        item->displayRect = toClient(m_pOwner, item->imageRect);
}

void CShowTextTool::OnDraw(draw::DeviceContext* dc, int, int, const RECT*, DPI_METRICS*,
                           const THEME_COLORS* theme) {
    if (!m_pOwner || !m_pOwner->GetBrush())
        return;
    for (auto& item : m_items) {
        if (!item->layout)
            continue;
        m_pOwner->GetBrush()->setColor((*theme)[static_cast<int>(item->color)]);
        // Only the top left corner follows the view; the layout keeps the size it was made with,
        // so zooming moves a text without scaling it.
        dc->drawTextLayout(
            {static_cast<float>(item->displayRect.left), static_cast<float>(item->displayRect.top)},
            *item->layout, *m_pOwner->GetBrush());
    }
}

} // namespace PECTRL::IMGWND_TOOL
