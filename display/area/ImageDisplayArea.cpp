// The image display area: its two image windows, their layout by display mode, the separator lines,
// labels and images, and the synchronous render requests of the after window.
#include "display/area/ImageDisplayArea.h"

#include <cmath>

#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"

namespace PECTRL {

namespace {

// The ids matter beyond creation: OnMsgNotifyArea compares a notification's idFrom with kAfterId,
// so a render request with the before window's id falls through to the base class.
constexpr UINT kBeforeId = 1000, kAfterId = 1001, kPanelId = 1002;

} // namespace

BEGIN_MESSAGE_MAP(CImageDisplayArea, CD2DBaseWnd)
afx::onMessage(WM_NOTIFY, &CImageDisplayArea::OnMsgNotifyArea), END_MESSAGE_MAP()

                                                                    CImageDisplayArea::CImageDisplayArea()
    : CD2DBaseWnd(0) {}

CImageDisplayArea::~CImageDisplayArea() {
    // The children go in this order: the bar, the after window, the before window.
    if (m_panel.m_hWnd)
        m_panel.DestroyWindow();
    if (m_after.m_hWnd)
        m_after.DestroyWindow();
    if (m_before.m_hWnd)
        m_before.DestroyWindow();
}

// One layout unit in whole pixels, never a fraction, so gaps and lines stay sharp: 96 DPI gives 1,
// 120 DPI (1.25) still 1, 144 DPI (1.5) rounds up to 2. Without metrics it counts as 96 DPI.
int CImageDisplayArea::Unit() const {
    const DPI_CONTEXT* ctx = m_pDpiContext ? m_pDpiContext : &m_ownDpiContext;
    const int dpi = ctx->metrics ? static_cast<int>(ctx->metrics->xDpi) : 96;
    return static_cast<int>(std::lround(dpi / 96.0));
}

BOOL CImageDisplayArea::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CBaseWnd::Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect,
                            u"ImageDisplayArea", parent, id);
}

// Builds the children from the after window outward, since the link and the bar both refer to it.
// A child that cannot be created makes the whole initialisation return 0.
BOOL CImageDisplayArea::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    // Both image windows start left of and above the client area, so nothing of them shows until
    // LayoutChildren gives them a real place.
    const RECT off{-100, -100, 0, 0};
    if (!m_after.Create(off, this, kAfterId) || !m_before.Create(off, this, kBeforeId))
        return 0;
    // CImageWnd's constructor sets this flag to 1; it is cleared for the before window alone, so
    // the after window keeps it.
    m_before.m_bTakesFocus = 0;
    if (!m_panel.Create(this, kPanelId))
        return 0;
    // One call joins both sides, because LinkWindow with 1 calls back on the other window.
    m_before.LinkWindow(&m_after, 1);
    m_panel.BindImageWnd(&m_after);
    // The mode starts at -1, so this runs on first creation and takes the same steps as
    // SetDisplayMode(IDA_SINGLE). The layout waits until a size is known.
    if (m_nDisplayMode != IDA_SINGLE) {
        m_before.ShowWindow(SW_HIDE);
        m_after.ClearTags();
        m_panel.CheckViewButton(IDA_SINGLE);
        m_nDisplayMode = IDA_SINGLE;
        if (m_storedSize.cx > 0 && m_storedSize.cy > 0)
            LayoutChildren(m_storedSize.cx, m_storedSize.cy, GetDpiContext()->metrics);
    }
    return 1;
}

// Splits the space above the bar, leaving three units before it. At 96 DPI with 900 x 560 and a 36
// px bar, h is 521: side by side each window is 448 wide, stacked each is 259 high. If the bar has
// no window, the full height cy is used instead.
void CImageDisplayArea::LayoutChildren(int cx, int cy, DPI_METRICS*) {
    const int s = Unit();
    const int g = 3 * s;
    // Read before the windows move, because a new size changes what lies in the middle; the last
    // step brings this image point back to the centre.
    const POINT centre = m_after.GetCenterPoint();
    const int barTop = m_panel.PlaceAtBottom();
    const int h = (barTop >= 0 ? barTop : cy) - g;
    const auto place = [](CImageWnd& w, int x, int y, int width, int height) {
        if (w.m_hWnd)
            w.MoveWindow(x, y, width, height, 1);
    };
    switch (m_nDisplayMode) {
    case IDA_SINGLE:
        place(m_after, 0, 0, cx, h);
        break;
    case IDA_SIDE_BY_SIDE: {
        // Integer halving can lose a pixel. The after window is anchored to the far edge, so the
        // spare pixel lands in the gap: 900 wide gives 448 + 4 + 448. OnDraw widens the line to
        // match.
        const int w = (cx - g) / 2;
        place(m_before, 0, 0, w, h);
        place(m_after, cx - w, 0, w, h);
        break;
    }
    case IDA_STACKED: {
        const int v = (h - g) / 2;
        place(m_before, 0, 0, cx, v);
        place(m_after, 0, h - v, cx, v);
        break;
    }
    default:
        break;
    }
    if (m_after.HasImage())
        m_after.CenterOnImagePoint(centre.x, centre.y);
}

// Draws only into the gaps LayoutChildren leaves, so the offsets in both methods must change
// together.
void CImageDisplayArea::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                               const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const int s = Unit();
    const int b = m_panel.BarHeight();
    m_brush->setColor((*theme)[27]);
    const auto fill = [&](double l, double t, double r, double bottom) {
        dc->fillRectangle(
            {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(bottom)},
            *m_brush);
    };
    // The middle unit of the three above the bar: with cy 560, a 36 px bar and unit 1 it covers
    // 522 to 523, between the windows ending at 521 and the bar starting at 524.
    fill(0, cy - b - 2 * s, cx, cy - b - s);
    if (!m_before.m_hWnd || !m_after.m_hWnd)
        return;
    // These are screen coordinates, but only sizes and differences are taken from them, so they
    // need no conversion to client coordinates.
    CRect before, after;
    m_before.GetWindowRect(&before);
    m_after.GetWindowRect(&after);
    if (m_nDisplayMode == IDA_SIDE_BY_SIDE) {
        const int w = before.Width(), d = after.left - before.right;
        // A gap of 3 px gets a 1 px line and a gap of 4 a 2 px line, which leaves one unit free on
        // either side in both cases.
        fill(w + s, 0, w + 2 * s + (d % 3 ? 1 : 0), cy - b - 3 * s);
    } else if (m_nDisplayMode == IDA_STACKED) {
        const int hb = before.Height(), d = after.top - before.bottom;
        fill(0, hb + s, cx, hb + 2 * s + (d % 3 ? 1 : 0));
    }
}

void CImageDisplayArea::SetDisplayMode(int mode) {
    if (mode == m_nDisplayMode)
        return;
    switch (mode) {
    case IDA_SINGLE:
        m_before.ShowWindow(SW_HIDE);
        m_after.ClearTags();
        m_panel.CheckViewButton(IDA_SINGLE);
        break;
    case IDA_SIDE_BY_SIDE:
    case IDA_STACKED:
        m_before.ShowWindow(SW_SHOW);
        // Labels are cleared before they are added, otherwise switching between side by side and
        // stacked would pile them up.
        m_after.ClearTags();
        m_after.AddTag(1, GetLangString(u"IDS_AFTER"), 0, -1);
        m_before.ClearTags();
        // Side by side both labels sit next to the dividing line; stacked both at the top left.
        m_before.AddTag(mode == IDA_STACKED ? 1 : 0, GetLangString(u"IDS_BEFORE"), 0, -1);
        m_panel.CheckViewButton(mode);
        break;
    default:
        break;
    }
    // Must be set before the layout, which chooses the windows' places from this field.
    m_nDisplayMode = mode;
    if (m_storedSize.cx > 0 && m_storedSize.cy > 0)
        LayoutChildren(m_storedSize.cx, m_storedSize.cy, GetDpiContext()->metrics);
}

// When neither a before nor a source image is given, the before window keeps what it has. If the
// before window refuses its image, the after window is not touched and 0 is returned.
BOOL CImageDisplayArea::SetImages(CImageDataInfo* display, CImageDataInfo* source, CImageDataInfo* before,
                                  CImageDataInfo* mask) {
    // The link is cut on both sides while images change; otherwise the first window's new zoom and
    // scroll would be pushed into a partner still holding its old image. It is restored whatever
    // the result.
    m_before.LinkWindow(nullptr, 0);
    m_after.LinkWindow(nullptr, 0);
    BOOL result = 1;
    CImageDataInfo* shown = before ? before : source;
    if (shown) {
        // SetImage is the call that accepts a mask and it starts the view afresh; UpdateImage
        // keeps zoom and scroll when the size is unchanged.
        result = mask ? m_before.SetImage(shown, nullptr, nullptr, mask)
                      : m_before.UpdateImage(shown, nullptr, nullptr, 1);
    }
    if (result)
        result = mask ? m_after.SetImage(display, source, before, mask)
                      : m_after.UpdateImage(display, source, before, 1);
    m_before.LinkWindow(&m_after, 1);
    return result;
}

void CImageDisplayArea::ClearImages() {
    if (m_before.IsValidWindow())
        m_before.ClearImage(1);
    if (m_after.IsValidWindow())
        m_after.ClearImage(1);
}

void CImageDisplayArea::SetImageColorSpace(const XColorSpace& space) {
    m_before.SetImageColorSpace(space);
    m_after.SetImageColorSpace(space);
}

void CImageDisplayArea::SetDisplayFlags(int flags) {
    m_before.SetDisplayFlags(static_cast<uint32_t>(flags));
    m_after.SetDisplayFlags(static_cast<uint32_t>(flags));
}

// Cancels in both windows, but the result is that of the after window alone, 0 if it does not
// exist.
int CImageDisplayArea::CancelPreparation(BOOL wait) {
    if (m_before.IsValidWindow())
        m_before.CancelPreparation(wait);
    return m_after.IsValidWindow() ? m_after.CancelPreparation(wait) : 0;
}

void CImageDisplayArea::SetRenderCallback(ImageWndRenderCallback callback) {
    // The area keeps its own copy because OnMsgNotifyArea answers the after window's render
    // notifications with it.
    m_pRenderCallback = callback;
    m_after.SetRenderCallback(callback);
}

void CImageDisplayArea::AddTool(IImageWndTool* tool, BOOL toBefore, BOOL toAfter) {
    if (toBefore)
        m_before.AddTool(tool);
    if (toAfter)
        m_after.AddTool(tool);
}

void CImageDisplayArea::RemoveTool(IImageWndTool* tool, BOOL fromBefore, BOOL fromAfter) {
    if (fromBefore)
        m_before.RemoveTool(tool, 1);
    if (fromAfter)
        m_after.RemoveTool(tool, 1);
}

void CImageDisplayArea::EnablePanel(BOOL enable) {
    if (m_panel.m_hWnd)
        m_panel.EnableWindow(enable);
}

LRESULT CImageDisplayArea::OnMsgNotifyArea(WPARAM wParam, LPARAM lParam) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    // The code and the sender are checked first, since only then may the header be read as the
    // larger NMIMGWND_RENDER. The notification counts as handled even with no callback installed.
    if (nm && nm->code == NC_IMAGE_RENDERED && nm->idFrom == kAfterId) {
        if (m_pRenderCallback) {
            const auto* r = reinterpret_cast<const NMIMGWND_RENDER*>(nm);
            m_pRenderCallback(r->window, r->buffer, r->region, r->scale, r->x, r->y, r->fullSource);
        }
        return 0;
    }
    return CBaseWnd::OnMsgNotify(wParam, lParam);
}

} // namespace PECTRL
